// The clause runners the clause loop dispatches to. Each takes the loop's
// rows and returns the rows that replace them; every row is evaluated
// against `base` (the parameters and, inside EXISTS, the caller's bindings)
// with the row on top. Updating runners change the store only through the
// recording operations (the undo log) and record what they did in the
// statement's change set.
#pragma once

#include <vector>

#include "ast/ast.hpp"
#include "executor/changes/change_set.hpp"
#include "executor/changes/touched.hpp"
#include "executor/clauses/match.hpp"
#include "executor/pipeline/context.hpp"

namespace quarl {

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_create(ExecutionContext<S>& cx, const CreateClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes);
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_merge(ExecutionContext<S>& cx, const MergeClause& c,
                                                      std::vector<Row> rows, const Bindings& base,
                                                      ChangeSet& changes, Touched* touched = nullptr);
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_delete(ExecutionContext<S>& cx, const DeleteClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes);
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_set(ExecutionContext<S>& cx, const SetClause& c,
                                                    std::vector<Row> rows, const Bindings& base,
                                                    ChangeSet& changes, Touched* touched = nullptr);
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_remove(ExecutionContext<S>& cx, const RemoveClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes, Touched* touched = nullptr);
// SET, REMOVE, MERGE and FOREACH add the entities they changed to
// `touched` when given one.
//
// The rows and elements of the FOREACH runs a nested FOREACH sits in,
// innermost first: it refreshes the entities they hold directly after each
// of its updates, since its clauses read them.
struct ForeachRows {
  Row* row;
  Value* element;
  const ForeachRows* up;
};
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_foreach(ExecutionContext<S>& cx,
                                                        const ForeachClause& c, std::vector<Row> rows,
                                                        const Bindings& base, ChangeSet& changes,
                                                        const ForeachRows* enclosing = nullptr,
                                                        Touched* touched = nullptr);
// CALL; `standalone` when it is the single query's only clause.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_call(ExecutionContext<S>& cx, const CallClause& c,
                                                     std::vector<Row> rows, const Bindings& base,
                                                     bool standalone);

}  // namespace quarl

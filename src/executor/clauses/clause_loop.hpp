// The clause loop of one single query (one part of a UNION), and the
// statement runner around it.
#pragma once

#include "ast/ast.hpp"
#include "executor/changes/change_set.hpp"
#include "executor/pipeline/context.hpp"

namespace quarl {

// Runs the clauses of one single query from one empty row. `base` holds the
// parameters (and, inside EXISTS, the caller's bindings).
template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_single_query(ExecutionContext<S>& cx,
                                                            const SingleQuery& q,
                                                            const Bindings& base);

// One statement: index commands, or a query with its UNION parts.
template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_statement(ExecutionContext<S>& cx,
                                                         const Statement& s);

// The column names a single query will return, when they are known before
// it runs (an explicit final RETURN, or none at all); none for RETURN * and
// a lone CALL, whose columns come from their rows.
std::optional<std::vector<NameId>> static_columns(NameTable& names, const SingleQuery& q);

}  // namespace quarl

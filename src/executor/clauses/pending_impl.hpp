// Clause runners that are not part of the engine yet: they fail clearly.
// Each is replaced by its real definition as it lands.
#pragma once

#include "executor/clauses/runners.hpp"

namespace quarl {

// Turns an updating clause into an internal error when it runs. Each runner ignores its arguments
// and returns the error that one shared helper builds from the clause's keyword. The failure is a
// returned Result, not an exception, so it reaches the caller the way any runner's error does,
// with nothing written to the store or the change set.
inline ExecutorError clause_unavailable(const char* what) {
  // The std::string comes first because two C strings cannot be joined with +; "MERGE" gives
  // "MERGE is not supported yet".
  return ExecutorError::Internal(std::string(what) + " is not supported yet");
}

// The rows are taken by value, so rows moved in are destroyed on return and the caller cannot go
// on with them after the error.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_create(ExecutionContext<S>&, const CreateClause&,
                                                       std::vector<Row>, const Bindings&, ChangeSet&) {
  return err(clause_unavailable("CREATE"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_merge(ExecutionContext<S>&, const MergeClause&,
                                                      std::vector<Row>, const Bindings&, ChangeSet&) {
  return err(clause_unavailable("MERGE"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_delete(ExecutionContext<S>&, const DeleteClause&,
                                                       std::vector<Row>, const Bindings&, ChangeSet&) {
  // The row count is not looked at, so zero input rows fail too.
  return err(clause_unavailable("DELETE"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_set(ExecutionContext<S>&, const SetClause&,
                                                    std::vector<Row>, const Bindings&, ChangeSet&) {
  return err(clause_unavailable("SET"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_remove(ExecutionContext<S>&, const RemoveClause&,
                                                       std::vector<Row>, const Bindings&, ChangeSet&) {
  return err(clause_unavailable("REMOVE"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_foreach(ExecutionContext<S>&, const ForeachClause&,
                                                        std::vector<Row>, const Bindings&, ChangeSet&) {
  // The clauses inside are not visited: a FOREACH around a SET reports FOREACH, not SET.
  return err(clause_unavailable("FOREACH"));
}

}  // namespace quarl

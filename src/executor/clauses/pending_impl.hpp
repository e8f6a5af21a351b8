// Clause runners that are not part of the engine yet: they fail clearly.
// Each is replaced by its real definition as it lands.
#pragma once

#include "executor/clauses/runners.hpp"
#include "executor/projection/projection.hpp"

namespace quarl {

inline ExecutorError clause_unavailable(const char* what) {
  return ExecutorError::Internal(std::string(what) + " is not supported yet");
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>&, const MatchClause&, bool,
                                                      std::vector<Row>, const Bindings&) {
  return err(clause_unavailable("MATCH"));
}
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_call(ExecutionContext<S>&, const CallClause&,
                                                     std::vector<Row>, const Bindings&, bool) {
  return err(clause_unavailable("CALL"));
}
template <GraphBackend S>
Result<GroupedOutput, ExecutorError> project_grouped(const EvalContext<S>&, const Projection&,
                                                     const std::vector<Row>&, const Bindings&) {
  return err(clause_unavailable("Aggregation"));
}

}  // namespace quarl

// The pattern forms of expressions (pattern predicates, pattern
// comprehensions, EXISTS subqueries). They run the pattern matcher, which
// is not part of the engine yet: until it is, they fail clearly.
#pragma once

#include "executor/evaluator/evaluator.hpp"

namespace quarl {

inline ExecutorError pattern_forms_unavailable() {
  return ExecutorError::Internal("pattern expressions are not supported yet");
}

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_predicate(const EvalContext<S>&,
                                                        const Expression::PatternPredicate&,
                                                        const Bindings&) {
  return err(pattern_forms_unavailable());
}

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_comprehension(const EvalContext<S>&,
                                                            const PatternComprehension&,
                                                            const Bindings&) {
  return err(pattern_forms_unavailable());
}

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_exists_subquery(const EvalContext<S>&, const Query&,
                                                      const Bindings&) {
  return err(pattern_forms_unavailable());
}

}  // namespace quarl

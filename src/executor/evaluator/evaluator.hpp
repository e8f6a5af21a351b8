// Expression evaluation: one Expression against one set of bindings gives
// one Value or an ExecutorError.
//
// The evaluator is generic over the store (it reads the store only to check
// that an entity still exists and to fetch startNode/endNode) and is
// instantiated once per store in src/executor/stores/. Callers include this
// header; the definitions live in evaluator_impl.hpp.
//
// Expressions must have been prepared (prepare_query / prepare_expression)
// against the same QueryState; unprepared names still resolve, by hashing.
#pragma once

#include <span>

#include "ast/ast.hpp"
#include "executor/evaluator/bindings.hpp"
#include "executor/evaluator/query_state.hpp"
#include "graph/graph_backend.hpp"
#include "result/error.hpp"
#include "result/value.hpp"

namespace quarl {

template <GraphBackend S>
struct EvalContext {
  const S& store;
  QueryState& state;
};

// The one entry of expression evaluation. An allocation failure becomes
// "Internal error: out of memory".
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_expression(const EvalContext<S>& cx, const Expression& e,
                                                 const Bindings& b);

// A call with its arguments already evaluated: startNode/endNode from the
// store, the labels() store check, then the function table. The group
// evaluation of aggregating projections calls it too.
template <GraphBackend S>
Result<Value, ExecutorError> call_function(const EvalContext<S>& cx, const FunctionCall& call,
                                           std::span<Value> args);

// Truthiness of a WHERE or filter result, evaluated.
template <GraphBackend S>
Result<bool, ExecutorError> evaluate_predicate(const EvalContext<S>& cx, const Expression& e,
                                               const Bindings& b) {
  auto r = evaluate_expression(cx, e, b);
  if (!r.ok()) return err(std::move(r).error());
  return is_truthy(*r);
}

// The pattern forms: pattern_forms_impl.hpp and exists_impl.hpp, which run
// the pattern matcher.
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_predicate(const EvalContext<S>& cx,
                                                        const Expression::PatternPredicate& p,
                                                        const Bindings& b);
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_comprehension(const EvalContext<S>& cx,
                                                            const PatternComprehension& p,
                                                            const Bindings& b);
// size() of a pattern comprehension: its matches counted, without the
// list, where nothing but their number can show.
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_pattern_comprehension_size(const EvalContext<S>& cx,
                                                                 const PatternComprehension& p,
                                                                 const Bindings& b);
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_exists_subquery(const EvalContext<S>& cx, const Query& q,
                                                      const Bindings& b);

}  // namespace quarl

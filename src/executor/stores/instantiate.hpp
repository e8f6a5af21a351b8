// Everything of the executor that is generic over the store, instantiated
// for one store by QUARL_INSTANTIATE_EXECUTOR(Store) in that store's own
// translation unit (so the four compile in parallel).
#pragma once

#include "executor/evaluator/evaluator_impl.hpp"
#include "executor/evaluator/pattern_forms_impl.hpp"
#include "graph/all_stores.hpp"

#define QUARL_INSTANTIATE_EXECUTOR(S)                                                             \
  namespace quarl {                                                                               \
  template Result<Value, ExecutorError> evaluate_expression<S>(const EvalContext<S>&,             \
                                                               const Expression&,                 \
                                                               const Bindings&);                  \
  template Result<Value, ExecutorError> call_function<S>(const EvalContext<S>&,                   \
                                                         const FunctionCall&, std::span<Value>);  \
  }

// Everything of the executor that is generic over the store, instantiated
// for one store by QUARL_INSTANTIATE_EXECUTOR(Store) in that store's own
// translation unit (so the four compile in parallel).
#pragma once

#include "executor/clauses/clause_loop_impl.hpp"
#include "executor/clauses/pending_impl.hpp"
#include "executor/evaluator/evaluator_impl.hpp"
#include "executor/evaluator/pattern_forms_impl.hpp"
#include "executor/pipeline/pipeline_impl.hpp"
#include "executor/projection/projection_impl.hpp"
#include "graph/all_stores.hpp"

#define QUARL_INSTANTIATE_EXECUTOR(S)                                                             \
  namespace quarl {                                                                               \
  template Result<Value, ExecutorError> evaluate_expression<S>(const EvalContext<S>&,             \
                                                               const Expression&,                 \
                                                               const Bindings&);                  \
  template Result<Value, ExecutorError> call_function<S>(const EvalContext<S>&,                   \
                                                         const FunctionCall&, std::span<Value>);  \
  template class QueryRun<S>;                                                                     \
  template Result<StatementResult, ExecutorError> execute_single_query<S>(                        \
      ExecutionContext<S>&, const SingleQuery&, const Bindings&);                                 \
  template Result<ProjectionOutput, ExecutorError> project_rows<S>(                               \
      const EvalContext<S>&, const Projection&, const std::vector<Row>&, const Bindings&,         \
      ProjectionOptions);                                                                         \
  template Status<ExecutorError> rollback<S>(UndoLog&, S&);                                       \
  }

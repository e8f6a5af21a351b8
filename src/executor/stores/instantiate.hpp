// Everything of the executor that is generic over the store, instantiated
// for one store by QUARL_INSTANTIATE_EXECUTOR(Store) in that store's own
// translation unit (so the four compile in parallel).
#pragma once

#include "executor/clauses/clause_loop_impl.hpp"
#include "executor/clauses/create_impl.hpp"
#include "executor/clauses/delete_impl.hpp"
#include "executor/clauses/foreach_impl.hpp"
#include "executor/clauses/merge_impl.hpp"
#include "executor/clauses/pending_impl.hpp"
#include "executor/clauses/remove_impl.hpp"
#include "executor/clauses/set_impl.hpp"
#include "executor/evaluator/evaluator_impl.hpp"
#include "executor/evaluator/pattern_forms_impl.hpp"
#include "executor/pipeline/pipeline_impl.hpp"
#include "executor/projection/projection_impl.hpp"
#include "graph/all_stores.hpp"

// One updating clause runner (execute_<name>) for store S.
#define QUARL_INSTANTIATE_UPDATE_RUNNER(S, name, ClauseType)                                      \
  template Result<std::vector<Row>, ExecutorError> execute_##name<S>(                             \
      ExecutionContext<S>&, const ClauseType&, std::vector<Row>, const Bindings&, ChangeSet&);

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
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, create, CreateClause)                                        \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, merge, MergeClause)                                          \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, delete, DeleteClause)                                        \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, set, SetClause)                                              \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, remove, RemoveClause)                                        \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, foreach, ForeachClause)                                      \
  }

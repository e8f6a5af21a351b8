// Everything of the executor that is generic over the store, instantiated
// for one store by QUARL_INSTANTIATE_EXECUTOR(Store) in that store's own
// translation unit (so the four compile in parallel).
#pragma once

#include "executor/clauses/call_impl.hpp"
#include "executor/clauses/clause_loop_impl.hpp"
#include "executor/clauses/create_impl.hpp"
#include "executor/clauses/delete_impl.hpp"
#include "executor/clauses/foreach_impl.hpp"
#include "executor/clauses/match_impl.hpp"
#include "executor/clauses/merge_impl.hpp"
#include "executor/clauses/remove_impl.hpp"
#include "executor/clauses/set_impl.hpp"
#include "executor/evaluator/evaluator_impl.hpp"
#include "executor/evaluator/exists_impl.hpp"
#include "executor/evaluator/pattern_forms_impl.hpp"
#include "executor/matcher/matcher_impl.hpp"
#include "executor/pipeline/pipeline_impl.hpp"
#include "executor/procedures/procedures_impl.hpp"
#include "executor/projection/grouping_impl.hpp"
#include "executor/projection/projection_impl.hpp"
#include "graph/all_stores.hpp"

// One updating clause runner (execute_<name>) for store S.
#define QUARL_INSTANTIATE_UPDATE_RUNNER(S, name, ClauseType)                                      \
  template Result<std::vector<Row>, ExecutorError> execute_##name<S>(                             \
      ExecutionContext<S>&, const ClauseType&, std::vector<Row>, const Bindings&, ChangeSet&);
// One that reports the entities it changed.
#define QUARL_INSTANTIATE_CHANGING_RUNNER(S, name, ClauseType)                                    \
  template Result<std::vector<Row>, ExecutorError> execute_##name<S>(                             \
      ExecutionContext<S>&, const ClauseType&, std::vector<Row>, const Bindings&, ChangeSet&,     \
      Touched*);

// Makes the compiler emit the executor's templates for store S in the one source file that uses
// the macro; callers elsewhere can link to them with declarations alone. Use it once per store, at
// global scope, because it opens namespace quarl itself. Each signature must match its template's
// declaration, so a changed parameter list has to be changed here as well. Create and delete go
// through the plain runner macro, while merge, set and remove also take a Touched pointer; foreach
// is written out because it takes ForeachRows too. Line comments can't go inside: the joined lines
// would become part of them.
#define QUARL_INSTANTIATE_EXECUTOR(S)                                                             \
  namespace quarl {                                                                               \
  template Result<Value, ExecutorError> evaluate_expression<S>(const EvalContext<S>&,             \
                                                               const Expression&,                 \
                                                               const Bindings&);                  \
  template Result<Value, ExecutorError> call_function<S>(const EvalContext<S>&,                   \
                                                         const FunctionCall&, std::span<Value>);  \
  template Status<ExecutorError> match_pattern_part<S>(const EvalContext<S>&, PatternPlan&,       \
                                                       const Bindings&, MatchEmit);               \
  template Result<Value, ExecutorError> evaluate_pattern_predicate<S>(                            \
      const EvalContext<S>&, const Expression::PatternPredicate&, const Bindings&);               \
  template Result<Value, ExecutorError> evaluate_pattern_comprehension<S>(                        \
      const EvalContext<S>&, const PatternComprehension&, const Bindings&);                       \
  template Result<Value, ExecutorError> evaluate_pattern_comprehension_size<S>(                   \
      const EvalContext<S>&, const PatternComprehension&, const Bindings&);                       \
  template Result<Value, ExecutorError> evaluate_exists_subquery<S>(const EvalContext<S>&,        \
                                                                    const Query&, const Bindings&); \
  template Result<std::vector<Row>, ExecutorError> execute_match<S>(                              \
      const EvalContext<S>&, const MatchClause&, bool, std::vector<Row>, const Bindings&,         \
      const MatchUsage*);                                                                         \
  template class QueryRun<S>;                                                                     \
  template Result<std::string, QueryError> explain_query<S>(const S&, std::string_view, const ValueMap&); \
  template Result<StatementResult, ExecutorError> execute_single_query<S>(                        \
      ExecutionContext<S>&, const SingleQuery&, const Bindings&);                                 \
  template Result<ProjectionOutput, ExecutorError> project_rows<S>(                               \
      const EvalContext<S>&, const Projection&, const std::vector<Row>&, const Bindings&,         \
      ProjectionOptions);                                                                         \
  template Status<ExecutorError> rollback<S>(UndoLog&, S&);                                       \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, create, CreateClause)                                        \
  QUARL_INSTANTIATE_CHANGING_RUNNER(S, merge, MergeClause)                                        \
  QUARL_INSTANTIATE_UPDATE_RUNNER(S, delete, DeleteClause)                                        \
  QUARL_INSTANTIATE_CHANGING_RUNNER(S, set, SetClause)                                            \
  QUARL_INSTANTIATE_CHANGING_RUNNER(S, remove, RemoveClause)                                      \
  template Result<std::vector<Row>, ExecutorError> execute_foreach<S>(                            \
      ExecutionContext<S>&, const ForeachClause&, std::vector<Row>, const Bindings&, ChangeSet&,  \
      const ForeachRows*, Touched*);                                                              \
  template Result<GroupedOutput, ExecutorError> project_grouped<S>(                               \
      const EvalContext<S>&, const Projection&, const std::vector<Row>&, const Bindings&);        \
  template Result<Value, ExecutorError> evaluate_over_group<S>(                                   \
      const EvalContext<S>&, const GroupPlan&, std::uint32_t, const Bindings&,                    \
      const std::vector<Row>&, std::span<const std::uint32_t>);                                   \
  template Result<std::vector<Row>, ExecutorError> execute_call<S>(                               \
      ExecutionContext<S>&, const CallClause&, std::vector<Row>, const Bindings&, bool);          \
  template Result<std::vector<Record>, ExecutorError> call_procedure<S>(                          \
      std::string_view, std::span<const Value>, const S&);                                        \
  }

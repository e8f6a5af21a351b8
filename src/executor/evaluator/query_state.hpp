// The evaluator's per-query state: interned names and row layouts, the
// parameters, compiled patterns and the function table. One per query,
// made before its statements run and only grown while they run; everything
// evaluated in the query (EXISTS subqueries included) shares it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/regex_cache.hpp"
#include "executor/evaluator/scalar_program.hpp"
#include "executor/functions/registry.hpp"
#include "executor/matcher/match_cache.hpp"
#include "executor/plans/plan_mode.hpp"
#include "executor/rows/row.hpp"
#include "result/value.hpp"
#include "support/interrupt.hpp"

namespace quarl {

struct FormPlan;  // executor/evaluator/form_plan.hpp

// Codes of FunctionCall::resolved beyond the function table's indices.
inline constexpr std::uint32_t kCallStartNode = 0xFFFFFF00u;
inline constexpr std::uint32_t kCallEndNode = 0xFFFFFF01u;
inline constexpr std::uint32_t kCallLabels = 0xFFFFFF02u;
inline constexpr std::uint32_t kCallUnknown = 0xFFFFFF03u;
// Parameter::index of a name the query's parameters lack.
inline constexpr std::uint32_t kMissingParameter = 0xFFFFFFFEu;

struct QueryState {
  explicit QueryState(ValueMap params = {}) : parameters(std::move(params)) {}
  QueryState(const QueryState&) = delete;
  QueryState& operator=(const QueryState&) = delete;

  NameTable names;
  LayoutTable layouts{names};
  ValueMap parameters;
  RegexCache regexes;
  // Compiled operator subtrees, reached by BinaryOp / UnaryOp::program.
  std::vector<ScalarProgram> programs;
  // Values of constant list literals, reached by List::constant.
  std::vector<Value> constants;
  const FunctionRegistry& functions = builtin_functions();
  // The table's labels(), reached after the evaluator's own store check
  // (looked up once per process: the table is constant).
  const FunctionEntry* labels_function = builtin_labels_function();
  // Entity values the matcher built, shared until the store changes.
  MatchCache match_cache;
  // Plans of the pattern forms and EXISTS subqueries, by resolution slot.
  std::vector<std::shared_ptr<FormPlan>> forms;
  // Rows the clauses inside EXISTS subqueries made (it shows where their
  // evaluation stopped).
  std::uint64_t subquery_rows = 0;
  // Relationships the single-hop and variable-length steps listed: how far
  // a MATCH clause prefetches the lists its WHERE's subqueries will walk,
  // and a measure of a query's work (see last_walked_relationships).
  std::uint64_t hops_listed = 0;
  // Of those, the relationships walked without reading the nodes they lead
  // to (the prefetch then leaves the nodes alone).
  std::uint64_t hops_blind = 0;
  // The last single-hop EXISTS that walked blind: its node answers by slot
  // (1: a walk stops there) and the relationship types it walks, for the
  // read-ahead to stop where its walks will. A hint only.
  const std::vector<std::uint8_t>* hop_stops = nullptr;
  const std::vector<std::string>* hop_types = nullptr;
  // Some expression of the query names a hidden column ("__last_node__"):
  // rows that nothing but expressions read must keep them.
  bool hidden_names_read = false;
  // The plans the query may use (plan_mode()); the written order alone
  // when its text calls a function whose value changes from call to call
  // (a plan that evaluates again must see the same values).
  PlanMode plans = PlanMode::All;
  // The clause loop chooses the plans (legacy_plans()), not the planner.
  bool legacy = false;
  // Where the result rows of the statement being run may go as they are
  // made (see RowSink); taken by the outermost query part that returns them.
  RowSink* result_sink = nullptr;
  // The interrupt poll of the thread that runs the query, looked up once:
  // the loops that poll copy it instead of looking the thread-local up.
  Poll poll;

 private:
  static const FunctionEntry* builtin_labels_function() {
    static const FunctionEntry* const entry = builtin_functions().find("labels");
    return entry;
  }
};

// Fills the resolution slots of an expression tree (and of the patterns and
// subqueries inside it) for this query. Idempotent. Fails only when the
// tree is too deep for the calling thread's stack.
[[nodiscard]] Status<ExecutorError> prepare_expression(QueryState& state, Expression& e);
// The same for every expression of a query's clauses.
[[nodiscard]] Status<ExecutorError> prepare_query(QueryState& state, Query& q);
[[nodiscard]] Status<ExecutorError> prepare_pattern(QueryState& state, Pattern& p);

// "Internal error: expression nested too deeply for this thread's stack"
ExecutorError stack_exhausted_error();

// How a call resolves: a function table index or one of the kCall* codes.
std::uint32_t resolve_function(const QueryState& state, const FunctionCall& call);
// The qualified name ("date.truncate"), as written.
std::string qualified_name(const FunctionCall& call);

}  // namespace quarl

// Definitions of the query pipeline; see pipeline.hpp.
#pragma once

#include <new>

#include "ast/builder.hpp"
#include "parser/parser.hpp"
#include "executor/changes/undo_log_impl.hpp"
#include "executor/clauses/clause_loop.hpp"
#include "executor/functions/registry.hpp"
#include "executor/plans/store_statistics.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/pipeline/pipeline.hpp"
#include "planner/equal_lists.hpp"
#include "planner/inline_with.hpp"
#include "support/graveyard.hpp"
#include "support/trace.hpp"

namespace quarl {

template <GraphBackend S>
QueryRun<S>::QueryRun(S& store, ValueMap params)
    : store_(store), state_(std::move(params)) {}

template <GraphBackend S>
QueryRun<S>::~QueryRun() {
  // A stopped query's cache can hold a value of every node it met, and
  // its rows may be made already.
  bury_if_stopped(result_.rows);
  bury_if_stopped(state_.match_cache.nodes);
  bury_if_stopped(state_.match_cache.relationships);
}

template <GraphBackend S>
Status<ExecutorError> QueryRun<S>::rollback() {
  return quarl::rollback(undo_, store_);
}

template <GraphBackend S>
Status<QueryError> QueryRun<S>::run(std::string_view text, RowSink* sink) {
  // Running out of memory anywhere (parsing, merging a statement's changes,
  // an event's fields) ends the query like any failure: everything undone.
  // The rows go first, so the undo has their memory to work with.
  try {
    return run_statements(text, sink);
  } catch (const std::bad_alloc&) {
    state_.result_sink = nullptr;
    result_ = StatementResult{};
    (void)rollback();
    return err(QueryError(out_of_memory_error()));
  }
}

template <GraphBackend S>
Status<QueryError> QueryRun<S>::run_statements(std::string_view text, RowSink* sink) {
  using trace::Field;
  using trace::Level;
  const Field span_fields[] = {{"query_length", std::uint64_t(text.size())},
                               {"param_count", std::uint64_t(state_.parameters.size())}};
  trace::SpanScope span("execute_with_params", span_fields);
  // The receiver is fixed for the whole run: its level is read once, and
  // the debug events' fields are built only when they are delivered.
  const bool debug = trace::enabled(Level::Debug);
  if (debug) trace::event("quarl", Level::Debug, "Parsing query");
  auto tree = parse(Rule::script, text);
  if (!tree.ok()) return err(QueryError(BuildError::Parse(std::move(tree).error())));
  if (debug) trace::event("quarl", Level::Debug, "Building AST");
  auto built = build_statements(tree->pairs());
  if (!built.ok()) return err(QueryError(std::move(built).error()));
  statements_ = std::move(built).value();
  const std::size_t n = statements_.size();
  if (debug) {
    trace::event("quarl", Level::Debug, "AST built", {{"statement_count", std::uint64_t(n)}});
    trace::event("quarl", Level::Debug, "Executing statements");
  }
  if (n == 0) return Unit{};

  ExecutionContext<S> cx{store_, state_, undo_};
  state_.plans = plan_mode();
  state_.legacy = legacy_plans();
  for (std::size_t i = 0; i < n; ++i) {
    Statement& st = statements_[i];
    state_.result_sink = i + 1 == n ? sink : nullptr;
    const std::uint64_t listed_before = state_.hops_listed;
    auto r = [&]() -> Result<StatementResult, ExecutorError> {
      try {
        QUARL_POLL(state_.poll());
        if (st.kind() == Statement::Kind::Query) {
          Query& q = std::get<Query>(st.v);
          if (state_.plans == PlanMode::All && !state_.legacy)
            for (SingleQuery& part : q.parts) {
              plan::inline_projections(part, &projection_aggregates);
              plan::lists_from_equalities(part);
            }
          QUARL_CHECK(prepare_query(state_, q));
        }
        return execute_statement(cx, st);
      } catch (const std::bad_alloc&) {
        return err(out_of_memory_error());
      }
    }();
    state_.result_sink = nullptr;
    last_walked_relationships.store(state_.hops_listed - listed_before, std::memory_order_relaxed);
    // A loop that could not return the error ended early: its statement's
    // result is incomplete, and the stop is the statement's error, whatever
    // else went wrong after it.
    if (!r.ok() || state_.poll.requested()) {
      ExecutorError e = state_.poll.requested() ? interrupted_error() : std::move(r).error();
      if (trace::enabled(Level::Warn)) {
        std::string text_e = fmt_executor_error(e);
        trace::event("quarl", Level::Warn, "statement failed; rolling back prior mutations",
                     {{"statement", std::uint64_t(i + 1)},
                      {"total", std::uint64_t(n)},
                      {"error", std::string_view(text_e)}});
      }
      (void)rollback();
      result_ = StatementResult{};
      return err(QueryError(std::move(e)));
    }
    StatementResult& sr = *r;
    stats_.add(sr.changes.stats);
    merge_change_set(result_.changes, std::move(sr.changes));
    result_.columns = std::move(sr.columns);
    result_.rows = std::move(sr.rows);
  }
  result_.changes.stats = stats_;
  if (debug)
    trace::event("quarl", Level::Debug, "Query completed",
                 {{"rows", std::uint64_t(result_.rows.size() + (sink ? sink->taken : 0))},
                  {"nodes_created", std::uint64_t(stats_.nodes_created)},
                  {"relationships_created", std::uint64_t(stats_.relationships_created)},
                  {"statements_executed", std::uint64_t(n)}});
  return Unit{};
}

template <GraphBackend S>
Result<std::string, QueryError> explain_query(const S& store, std::string_view text, const ValueMap& params) {
  const StoreStatistics<S> stats(store);
  return explain_query_with(stats, text, params);
}

}  // namespace quarl

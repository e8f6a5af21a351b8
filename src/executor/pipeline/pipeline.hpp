// The query pipeline: parse, build, prepare, run the statements in order,
// gather the result. A query is atomic: every store change it makes is
// recorded in its undo log, and any failure undoes all of them, so a failed
// query leaves the graph exactly as it was. A successful run stays
// uncommitted until its caller has converted the rows (and, on a durable
// graph, logged the changes): only then does commit() forget the undo log.
// Every loop polls for a stop (support/interrupt.hpp); a stop is a failure
// like any other, with the error "interrupted".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "executor/changes/change_set.hpp"
#include "executor/changes/undo_log.hpp"
#include "executor/evaluator/query_state.hpp"
#include "graph/graph_backend.hpp"
#include "planner/statistics.hpp"
#include "result/error.hpp"

namespace quarl {

// The relationships the steps of the last statement run in this process
// listed (QueryState::hops_listed): a debug measure for benchmarks.
inline std::atomic<std::uint64_t> last_walked_relationships{0};

template <GraphBackend S>
class QueryRun {
 public:
  QueryRun(S& store, ValueMap params);
  ~QueryRun();
  QueryRun(const QueryRun&) = delete;
  QueryRun& operator=(const QueryRun&) = delete;

  // Runs the whole query text. On failure everything is rolled back first.
  // With a sink, the last statement's rows may go to it as they are made
  // (then result().rows holds only those it did not take, which come after).
  Status<QueryError> run(std::string_view text, RowSink* sink = nullptr);

  // The last statement's columns and rows, the merged change set, and the
  // counters summed over the statements.
  const StatementResult& result() const { return result_; }
  StatementResult& result() { return result_; }
  const QueryStatistics& stats() const { return stats_; }
  const QueryState& state() const { return state_; }
  const UndoLog& undo() const { return undo_; }

  // Undoes every change of the query (after a later failure of the caller).
  Status<ExecutorError> rollback();
  // Keeps the changes: the undo log is dropped.
  void commit() { undo_.clear(); }

 private:
  Status<QueryError> run_statements(std::string_view text, RowSink* sink);

  S& store_;
  QueryState state_;
  UndoLog undo_;
  std::vector<Statement> statements_;
  StatementResult result_;
  QueryStatistics stats_;
};

// The plans of a query's statements as text, made without running them
// (the store's counts give the estimates). Fails as running it would fail
// before its first clause: the parse and build errors.
template <GraphBackend S>
Result<std::string, QueryError> explain_query(const S& store, std::string_view text, const ValueMap& params);
// The same over the store's statistics (compiled once for every store).
Result<std::string, QueryError> explain_query_with(const plan::Statistics& stats, std::string_view text,
                                                   const ValueMap& params);

}  // namespace quarl

// Definitions of the clause loop and the statement runner; see
// clause_loop.hpp.
#pragma once

#include "support/graveyard.hpp"
#include "ast/walk.hpp"
#include "executor/clauses/clause_loop.hpp"
#include "executor/clauses/runners.hpp"
#include "executor/clauses/segment_impl.hpp"
#include "executor/functions/clock.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/plans/count_impl.hpp"
#include "executor/plans/reverse_impl.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/projection.hpp"

namespace quarl {

template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_single_query(ExecutionContext<S>& cx,
                                                            const SingleQuery& q,
                                                            const Bindings& base) {
  using namespace clause_detail;
  StatementResult result;
  ChangeSet& changes = result.changes;
  // Only this, the outermost part, may hand its rows over as they are made.
  RowSink* const sink = std::exchange(cx.state.result_sink, nullptr);
  std::vector<Row> rows = initial_rows(cx.state.layouts);
  // A stop leaves the rows between clauses to be freed later.
  BuryOnStop bury_stopped(rows);
  const Projection* pending_return = nullptr;
  const EvalContext<S> ev = cx.eval();
  const bool lone_call = q.clauses.size() == 1 && q.clauses[0].kind() == Clause::Kind::Call;
  // The last RETURN, and where the clauses after which only RETURNs follow begin.
  const Projection* last_return = nullptr;
  std::size_t tail = q.clauses.size();
  for (std::size_t i = 0; i < q.clauses.size(); ++i)
    if (q.clauses[i].kind() == Clause::Kind::Return)
      last_return = &q.clauses[i].get<Clause::Kind::Return>().projection;
  while (tail > 0 && q.clauses[tail - 1].kind() == Clause::Kind::Return) --tail;
  // An UNWIND whose rows go straight into a projection: its rows are made
  // one at a time as the projection reads them.
  std::optional<UnwoundRows> unwound;
  // Reading clauses whose rows go straight into a projection (segment_impl.hpp).
  const bool streaming = cx.state.plans != PlanMode::Written;
  std::optional<Segment<S>> open;
  // The final RETURN's rows, when a plan made them with its MATCH.
  std::optional<ProjectionOutput> returned;

  for (std::size_t ci = 0; ci < q.clauses.size(); ++ci) {
    QUARL_POLL(cx.state.poll());
    const Clause& c = q.clauses[ci];
    if (unwound && c.kind() == Clause::Kind::With) {
      rows = QUARL_TRY(with_unwound(cx, c.get<Clause::Kind::With>(), *unwound, base));
      unwound.reset();
      continue;
    }
    if (open && c.kind() == Clause::Kind::With) {
      const WithClause& w = c.get<Clause::Kind::With>();
      auto each = [&](auto&& f) { return open->for_each(f); };
      auto reversed = QUARL_TRY(project_reversed(ev, *open, w.projection, each, base));
      ProjectionOutput p = reversed ? std::move(*reversed) : QUARL_TRY(project_row_stream(ev, w.projection, 0, each, base));
      open.reset();
      rows = w.where_clause ? QUARL_TRY(where_on_projected(ev, *w.where_clause, std::move(p.rows), base))
                            : std::move(p.rows);
      continue;
    }
    if (!open && c.kind() == Clause::Kind::Match) {
      // Straight into an aggregating WITH or the RETURN: maybe counted
      // without listing the matches.
      const Clause* next = ci + 1 < q.clauses.size() ? &q.clauses[ci + 1] : nullptr;
      const WithClause* with =
          next && next->kind() == Clause::Kind::With ? &next->get<Clause::Kind::With>() : nullptr;
      const Projection* into = with && !with->where_clause ? &with->projection
                               : ci + 1 == tail        ? last_return
                                                       : nullptr;
      if (into) {
        if (auto counted = QUARL_TRY(count_matches(ev, *c.match(), *into, rows, base))) {
          if (with) {
            rows = std::move(counted->rows);
            ++ci;
          } else {
            returned = std::move(counted);
            rows.clear();
          }
          continue;
        }
      }
    }
    if (streaming && !open && streams(c)) {
      // The reading clauses from here, when a projection reads their rows
      // (a lone UNWIND streams its own way, below).
      std::size_t end = ci;
      while (end < q.clauses.size() && streams(q.clauses[end])) ++end;
      const bool consumed = (end < q.clauses.size() && consumes(q.clauses[end])) || (end == tail && last_return);
      const bool lone_unwind = end == ci + 1 && c.kind() == Clause::Kind::Unwind;
      if (consumed && !lone_unwind && end - ci <= Segment<S>::kMaxClauses) {
        open.emplace(ev, std::span<const Clause>(q.clauses), ci, end, std::move(rows), base);
        rows.clear();
        ci = end - 1;
        continue;
      }
    }
    switch (c.kind()) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch: {
        // The matcher builds no more of its values than the clauses after it read.
        const MatchUsage reads = match_usage(*c.match(), std::span<const Clause>(q.clauses).subspan(ci + 1),
                                             cx.state.plans == PlanMode::All);
        rows = QUARL_TRY(execute_match(ev, *c.match(), c.kind() == Clause::Kind::OptionalMatch, std::move(rows),
                                       base, &reads));
        break;
      }
      case Clause::Kind::Create:
        rows = QUARL_TRY(execute_create(cx, c.get<Clause::Kind::Create>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::Merge:
        rows = QUARL_TRY(execute_merge(cx, c.get<Clause::Kind::Merge>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::Delete:
        rows = QUARL_TRY(execute_delete(cx, c.get<Clause::Kind::Delete>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::Set:
        rows = QUARL_TRY(execute_set(cx, c.get<Clause::Kind::Set>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::Remove:
        rows = QUARL_TRY(execute_remove(cx, c.get<Clause::Kind::Remove>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::Foreach:
        rows = QUARL_TRY(execute_foreach(cx, c.get<Clause::Kind::Foreach>(), std::move(rows), base, changes));
        break;
      case Clause::Kind::With:
        rows = QUARL_TRY(with_clause(ev, c.get<Clause::Kind::With>(), std::move(rows), base));
        break;
      case Clause::Kind::Return:
        pending_return = &c.get<Clause::Kind::Return>().projection;
        break;
      case Clause::Kind::Unwind: {
        const Clause* next = ci + 1 < q.clauses.size() ? &q.clauses[ci + 1] : nullptr;
        // (Any projection reads them so; a WITH with WHERE keeps its own path.)
        const bool into_with = next && next->kind() == Clause::Kind::With &&
                               !next->get<Clause::Kind::With>().where_clause;
        const bool into_return = ci + 1 == tail && last_return;
        if (into_with || into_return) {
          unwound = QUARL_TRY(unwind_lists(ev, c.get<Clause::Kind::Unwind>(), std::move(rows), base));
          rows.clear();
        } else {
          rows = QUARL_TRY(unwind(ev, c.get<Clause::Kind::Unwind>(), std::move(rows), base));
        }
        break;
      }
      case Clause::Kind::Call:
        rows = QUARL_TRY(execute_call(cx, c.get<Clause::Kind::Call>(), std::move(rows), base, lone_call));
        break;
    }
  }
  changes.recount();

  if (pending_return) {
    ProjectionOutput p;
    // Columns known before the rows: the rows may go to the sink.
    ProjectionOptions opts;
    if (!pending_return->items.has_star()) opts.sink = sink;
    if (returned) {
      p = std::move(*returned);
    } else if (unwound) {
      auto each = [&](auto&& f) { return unwound->for_each(cx.state.layouts, f); };
      p = QUARL_TRY(project_row_stream(ev, *pending_return, unwound->count, each, base, opts));
    } else if (open) {
      auto each = [&](auto&& f) { return open->for_each(f); };
      auto reversed = QUARL_TRY(project_reversed(ev, *open, *pending_return, each, base));
      p = reversed ? std::move(*reversed) : QUARL_TRY(project_row_stream(ev, *pending_return, 0, each, base, opts));
    } else {
      p = QUARL_TRY(project_rows(ev, *pending_return, rows, base, opts));
    }
    if (pending_return->items.has_star()) {
      if (!p.rows.empty()) {
        auto names = p.rows.front().layout()->names();
        result.columns.assign(names.begin(), names.end());
      } else if (!pending_return->items.is_all()) {
        // No row tells which columns the star stood for: the items alone.
        result.columns = explicit_columns(cx.state.names, *pending_return);
      }
    } else {
      result.columns = explicit_columns(cx.state.names, *pending_return);
    }
    result.rows = std::move(p.rows);
  } else if (lone_call && !rows.empty()) {
    auto names = rows.front().layout()->names();
    result.columns.assign(names.begin(), names.end());
    result.rows = std::move(rows);
  }
  return result;
}

template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_statement(ExecutionContext<S>& cx,
                                                         const Statement& s) {
  switch (s.kind()) {
    case Statement::Kind::CreateIndex:
    case Statement::Kind::DropIndex: {
      if constexpr (SchemaBackend<S>) {
        if (s.kind() == Statement::Kind::CreateIndex) {
          const auto& c = std::get<Statement::CreateIndex>(s.v);
          cx.writes.set_property_index(c.label, c.property, true);
        } else {
          const auto& d = std::get<Statement::DropIndex>(s.v);
          cx.writes.set_property_index(d.label, d.property, false);
        }
      }
      return StatementResult{};
    }
    case Statement::Kind::Query:
      break;
  }
  reset_statement_clock();
  const Query& q = std::get<Query>(s.v);
  Bindings base{&cx.state.parameters, nullptr, nullptr, nullptr};
  if (q.parts.size() == 1) return execute_single_query(cx, q.parts[0], base);

  // Parts with explicit columns must agree before any part runs; a part
  // whose columns come from its rows is compared once it has run.
  auto mismatch = [] {
    return ExecutorError::InvalidArgument("All sub queries in an UNION must have the same column names");
  };
  std::optional<std::vector<NameId>> columns;
  for (const SingleQuery& part : q.parts) {
    auto cols = static_columns(cx.state.names, part);
    if (!cols) continue;
    if (!columns) columns = std::move(cols);
    else if (*columns != *cols) return err(mismatch());
  }
  // The parts' rows are gathered (and made distinct) before they are the result.
  cx.state.result_sink = nullptr;
  StatementResult acc;
  std::optional<std::vector<NameId>> first_compared;
  for (const SingleQuery& part : q.parts) {
    StatementResult r = QUARL_TRY(execute_single_query(cx, part, base));
    bool known = static_columns(cx.state.names, part).has_value();
    if (known || !r.rows.empty()) {
      if (!first_compared) first_compared = r.columns;
      else if (*first_compared != r.columns) return err(mismatch());
    }
    acc.rows.insert(acc.rows.end(), std::make_move_iterator(r.rows.begin()),
                    std::make_move_iterator(r.rows.end()));
    merge_change_set(acc.changes, std::move(r.changes));
    acc.changes.stats.properties_set += r.changes.stats.properties_set;
    acc.changes.stats.labels_added += r.changes.stats.labels_added;
    acc.changes.stats.labels_removed += r.changes.stats.labels_removed;
  }
  if (first_compared) acc.columns = std::move(*first_compared);
  if (!q.union_all) acc.rows = distinct_rows(std::move(acc.rows));
  return acc;
}

}  // namespace quarl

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
#include "executor/plans/block_steps.hpp"
#include "executor/plans/count_impl.hpp"
#include "executor/plans/store_statistics.hpp"
#include "executor/plans/reverse_impl.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/projection.hpp"
#include "planner/planner.hpp"

namespace quarl {

namespace clause_detail {

// A clause other than RETURN over the complete rows of the clauses before
// it (q.clauses[ci]), as the written order runs it.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> apply_clause(ExecutionContext<S>& cx, const SingleQuery& q, std::size_t ci,
                                                     std::vector<Row> rows, const Bindings& base, ChangeSet& changes,
                                                     bool lone_call) {
  const EvalContext<S> ev = cx.eval();
  const Clause& c = q.clauses[ci];
  switch (c.kind()) {
    case Clause::Kind::Match:
    case Clause::Kind::OptionalMatch: {
      // The matcher builds no more of its values than the clauses after it read.
      const MatchUsage reads = match_usage(*c.match(), std::span<const Clause>(q.clauses).subspan(ci + 1),
                                           cx.state.plans == PlanMode::All);
      return execute_match(ev, *c.match(), c.kind() == Clause::Kind::OptionalMatch, std::move(rows), base, &reads);
    }
    case Clause::Kind::Create:
      return execute_create(cx, c.get<Clause::Kind::Create>(), std::move(rows), base, changes);
    case Clause::Kind::Merge:
      return execute_merge(cx, c.get<Clause::Kind::Merge>(), std::move(rows), base, changes);
    case Clause::Kind::Delete:
      return execute_delete(cx, c.get<Clause::Kind::Delete>(), std::move(rows), base, changes);
    case Clause::Kind::Set:
      return execute_set(cx, c.get<Clause::Kind::Set>(), std::move(rows), base, changes);
    case Clause::Kind::Remove:
      return execute_remove(cx, c.get<Clause::Kind::Remove>(), std::move(rows), base, changes);
    case Clause::Kind::Foreach:
      return execute_foreach(cx, c.get<Clause::Kind::Foreach>(), std::move(rows), base, changes);
    case Clause::Kind::With:
      return with_clause(ev, c.get<Clause::Kind::With>(), std::move(rows), base);
    case Clause::Kind::Unwind:
      return unwind(ev, c.get<Clause::Kind::Unwind>(), std::move(rows), base);
    case Clause::Kind::Call:
      return execute_call(cx, c.get<Clause::Kind::Call>(), std::move(rows), base, lone_call);
    case Clause::Kind::Return:
      break;
  }
  return rows;
}

// Columns known before the rows: the rows may go to the sink.
inline ProjectionOptions return_options(const Projection& ret, RowSink* sink) {
  ProjectionOptions opts;
  if (!ret.items.has_star()) opts.sink = sink;
  return opts;
}

// The statement's columns and rows: the RETURN's (`made`, or projected from
// `rows` when nothing made them yet), or a lone CALL's rows.
template <GraphBackend S>
Status<ExecutorError> finish_statement(ExecutionContext<S>& cx, StatementResult& result, const Projection* ret,
                                       std::vector<Row> rows, std::optional<ProjectionOutput> made,
                                       const Bindings& base, RowSink* sink, bool lone_call) {
  result.changes.recount();
  if (ret) {
    ProjectionOutput p = made ? std::move(*made) : QUARL_TRY(project_rows(cx.eval(), *ret, rows, base,
                                                                          return_options(*ret, sink)));
    if (ret->items.has_star()) {
      if (!p.rows.empty()) {
        auto names = p.rows.front().layout()->names();
        result.columns.assign(names.begin(), names.end());
      } else if (!ret->items.is_all()) {
        // No row tells which columns the star stood for: the items alone.
        result.columns = explicit_columns(cx.state.names, *ret);
      }
    } else {
      result.columns = explicit_columns(cx.state.names, *ret);
    }
    result.rows = std::move(p.rows);
  } else if (lone_call && !rows.empty()) {
    auto names = rows.front().layout()->names();
    result.columns.assign(names.begin(), names.end());
    result.rows = std::move(rows);
  }
  return Unit{};
}

inline bool is_lone_call(const SingleQuery& q) {
  return q.clauses.size() == 1 && q.clauses[0].kind() == Clause::Kind::Call;
}

// A WITH whose rows are its input rows with the same names bound to the
// same values, `*` or bare variables, none renamed, and nothing else,
// keeping every name of `keep`. (A name it leaves out is free again
// after it: a pattern there would match it anew.)
inline bool passes_rows_on(const Clause& c, const std::vector<std::string>& keep) {
  if (c.kind() != Clause::Kind::With) return false;
  const WithClause& w = c.get<Clause::Kind::With>();
  const Projection& p = w.projection;
  if (w.where_clause || p.distinct || p.order_by || p.skip || p.limit) return false;
  if (p.items.is_all()) return true;
  const auto names = bare_variables(p);
  if (!names) return false;
  for (const std::string& k : keep)
    if (std::find(names->begin(), names->end(), k) == names->end()) return false;
  return true;
}

}  // namespace clause_detail

template <GraphBackend S>
Result<StatementResult, ExecutorError> run_written_plan(ExecutionContext<S>& cx, const SingleQuery& q,
                                                        const plan::Op& top, const Bindings& base) {
  using namespace clause_detail;
  StatementResult result;
  RowSink* const sink = std::exchange(cx.state.result_sink, nullptr);
  std::vector<Row> rows = initial_rows(cx.state.layouts);
  BuryOnStop bury_stopped(rows);
  // The operators from the first to run; those of one clause run together,
  // through that clause's runner, over the complete rows of the one before.
  std::vector<const plan::Op*> ops;
  for (const plan::Op* op = &top;; op = op->inputs[0].get()) {
    ops.push_back(op);
    if (op->inputs.empty()) break;
  }
  const Projection* pending_return = nullptr;
  const Clause* done = nullptr;
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const Clause* c = (*it)->clause;
    if (!c || c == done) continue;
    done = c;
    QUARL_POLL(cx.state.poll());
    if (c->kind() == Clause::Kind::Return) {
      pending_return = &c->get<Clause::Kind::Return>().projection;
      continue;
    }
    rows = QUARL_TRY(apply_clause(cx, q, std::size_t(c - q.clauses.data()), std::move(rows), base, result.changes,
                                  is_lone_call(q)));
  }
  QUARL_CHECK(finish_statement(cx, result, pending_return, std::move(rows), {}, base, sink, is_lone_call(q)));
  return result;
}

namespace clause_detail {

// The clauses of q from `from` on over `rows`, as the clause loop runs them.
template <GraphBackend S>
Result<StatementResult, ExecutorError> clause_loop(ExecutionContext<S>& cx, const SingleQuery& q, const Bindings& base,
                                                   std::size_t from, std::vector<Row> start);

// The block of reading clauses q starts with, run on the planner's plan
// into its consumer, and the clauses after that through the clause loop;
// none when the planner has no better plan for it or the plan's rows must
// not be taken (then nothing has been changed).
template <GraphBackend S>
Result<std::optional<StatementResult>, ExecutorError> run_planned_block(ExecutionContext<S>& cx, const SingleQuery& q,
                                                                        const Bindings& base) {
  using None = std::optional<StatementResult>;
  const StoreStatistics<S> stats(cx.store);
  const ValueMap& params = base.parameters ? *base.parameters : cx.state.parameters;
  // (A consumer showing its rows' order is planned only where the walk of
  // the last step may serve it: it aggregates.)
  auto aggregating = +[](const SingleQuery& sq, std::size_t i) {
    const Clause& c = sq.clauses[i];
    if (c.kind() == Clause::Kind::Return) return projection_aggregates(c.get<Clause::Kind::Return>().projection);
    return c.kind() == Clause::Kind::With && projection_aggregates(c.get<Clause::Kind::With>().projection);
  };
  const std::optional<plan::BlockPlan> b =
      plan::plan_first_block(q, stats, params, &consumer_hides_order, aggregating);
  // (Clauses joined through a WITH that passes rows on, and the parts of
  // one clause, may still be counted as one chain, below, in the written
  // order.)
  const bool parts = b && b->end == 1 && q.clauses[0].match()->pattern.parts.size() > 1;
  if (!b) return None();
  const Clause& consumer = q.clauses[b->end];
  const bool returns = consumer.kind() == Clause::Kind::Return;
  // (RETURN is applied once, the last one: a RETURN before it consumes nothing.)
  if (returns && b->end + 1 != q.clauses.size()) return None();
  const Projection& p = returns ? consumer.get<Clause::Kind::Return>().projection
                                : consumer.get<Clause::Kind::With>().projection;
  const EvalContext<S> ev = cx.eval();
  std::optional<ProjectionOutput> out;
  if (b->order_seen) {
    // (A consumer that shows the order of its rows: only the walk of the
    // last step serves, in the written order, its groups in first-seen
    // order; the clause loop counts what the counting plan takes.)
    if (b->end != 1 || parts || !b->as_written || !tail_walkable(*b, nullptr, p)) return None();
    auto counted = plan_count(cx.state, *q.clauses[0].match(), p, &params, &stats);
    if (!counted.ok() || *counted) return None();
    auto steps = planned_steps(ev.state, *b);
    if (!steps.ok() || !tail_walkable(*b, &*steps, p)) return None();
    clause_detail::Segment<S> planned(ev, std::move(steps).value(), base,
                                      std::span<const Clause>(q.clauses).subspan(b->end));
    out = QUARL_TRY(project_tail(ev, planned, *b, p, base));
    if (!out) return None();
  }
  // One clause the counting plan takes counts better than a walk, unless
  // the walk starts at a selective node the count would not (then the
  // walk runs even in the written order, where the clause loop would count).
  bool walk_first = false;
  const bool tail = tail_walkable(*b, nullptr, p);
  if (b->end == 1 && !out) {
    auto counted = plan_count(cx.state, *q.clauses[0].match(), p, &params, &stats);
    if (!counted.ok() || (*counted && !walk_beats_count(*b, **counted, stats, tail))) return None();
    walk_first = *counted && b->as_written;
    if (!*counted)
      out = QUARL_TRY(count_detail::count_by_pairs(ev, *q.clauses[0].match(), p, initial_rows(cx.state.layouts), base,
                                                   true, stats));
    if (!*counted && !out)
      out = QUARL_TRY(count_detail::sums_by_pairs(ev, *q.clauses[0].match(), p, initial_rows(cx.state.layouts), base,
                                                  true, stats));
    // Items computing over aggregates: their aggregates counted as the
    // projection's would be.
    if (!*counted && !out)
      if (auto over = over_aggregates(cx.state, p)) {
        auto inner = plan_count(cx.state, *q.clauses[0].match(), over->inner, &params, &stats);
        if (!inner.ok() || (*inner && !walk_beats_count(*b, **inner, stats, tail))) return None();
      }
  }
  // In the written order, only the projection walking the last step itself
  // does better than the clause loop.
  if (!out && b->as_written && b->end == 1 && !parts && !tail && !walk_first) return None();
  // Clauses that join into one chain the counting plan takes are counted
  // (the same way).
  if (!out && (b->end > 1 || parts) && counted_projection(p)) {
    bool unique = true;
    if (auto merged = merged_chain(*b, unique)) {
      // (Items computing over aggregates: planned as their aggregates.)
      const auto over = over_aggregates(cx.state, p);
      auto counted = plan_count(cx.state, *merged, over ? over->inner : p, &params, &stats);
      if (counted.ok() && *counted && !walk_beats_count(*b, **counted, stats, tail))
        out = QUARL_TRY(count_matches(ev, *merged, p, initial_rows(cx.state.layouts), base, unique));
    }
  }
  if (!out && b->as_written && !tail && !walk_first) return None();
  if (!out) {
    // Steps too many to nest their calls, or clauses that fail to prepare:
    // as written.
    if (b->steps.size() > clause_detail::Segment<S>::kMaxClauses * 2) return None();
    auto steps = planned_steps(ev.state, *b);
    if (!steps.ok()) return None();
    const bool walked = tail && tail_walkable(*b, &*steps, p);
    if (b->as_written && !walked && !walk_first) return None();
    clause_detail::Segment<S> planned(ev, std::move(steps).value(), base,
                                      std::span<const Clause>(q.clauses).subspan(b->end));
    if (walked) out = QUARL_TRY(project_tail(ev, planned, *b, p, base));
    if (!out && b->as_written && !walk_first) return None();
    if (!out) out = QUARL_TRY(project_segment(ev, planned, p, base));
  }
  if (!out) return None();
  if (returns) {
    StatementResult result;
    RowSink* const sink = std::exchange(cx.state.result_sink, nullptr);
    QUARL_CHECK(finish_statement(cx, result, &p, {}, std::move(out), base, sink, false));
    return None(std::move(result));
  }
  const WithClause& w = consumer.get<Clause::Kind::With>();
  if (b->order_seen || order_hidden(p)) {
    std::vector<Row> rows = w.where_clause ? QUARL_TRY(where_on_projected(ev, *w.where_clause, std::move(out->rows), base))
                                           : std::move(out->rows);
    return None(QUARL_TRY(clause_loop(cx, q, base, b->end + 1, std::move(rows))));
  }
  // The WITH's rows are in the plan's order, which the RETURN after it must hide.
  const Projection& r = q.clauses[b->end + 1].get<Clause::Kind::Return>().projection;
  auto made = QUARL_TRY(return_after_unordered_with(ev, w, std::move(out->rows), r, base));
  if (!made) return None();
  StatementResult result;
  RowSink* const sink = std::exchange(cx.state.result_sink, nullptr);
  QUARL_CHECK(finish_statement(cx, result, &r, {}, std::move(made), base, sink, false));
  return None(std::move(result));
}

}  // namespace clause_detail

template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_single_query(ExecutionContext<S>& cx,
                                                            const SingleQuery& q,
                                                            const Bindings& base) {
  using namespace clause_detail;
  if (cx.state.plans == PlanMode::All && !cx.state.legacy && !cx.state.hidden_names_read) {
    auto planned = QUARL_TRY(run_planned_block(cx, q, base));
    if (planned) return std::move(*planned);
  }
  return clause_loop(cx, q, base, 0, initial_rows(cx.state.layouts));
}

namespace clause_detail {

template <GraphBackend S>
Result<StatementResult, ExecutorError> clause_loop(ExecutionContext<S>& cx, const SingleQuery& q, const Bindings& base,
                                                   std::size_t from, std::vector<Row> start) {
  StatementResult result;
  ChangeSet& changes = result.changes;
  // Only this, the outermost part, may hand its rows over as they are made.
  RowSink* const sink = std::exchange(cx.state.result_sink, nullptr);
  std::vector<Row> rows = std::move(start);
  // A stop leaves the rows between clauses to be freed later.
  BuryOnStop bury_stopped(rows);
  const Projection* pending_return = nullptr;
  const EvalContext<S> ev = cx.eval();
  const bool lone_call = is_lone_call(q);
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

  for (std::size_t ci = from; ci < q.clauses.size(); ++ci) {
    QUARL_POLL(cx.state.poll());
    const Clause& c = q.clauses[ci];
    if (unwound && c.kind() == Clause::Kind::With) {
      rows = QUARL_TRY(with_unwound(cx, c.get<Clause::Kind::With>(), *unwound, base));
      unwound.reset();
      continue;
    }
    if (open && c.kind() == Clause::Kind::With) {
      const WithClause& w = c.get<Clause::Kind::With>();
      ProjectionOutput p = std::move(*QUARL_TRY(project_segment(ev, *open, w.projection, base)));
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
      // (An aggregating WITH tests its WHERE on the projected rows alone.)
      const Projection* into = with ? &with->projection : ci + 1 == tail ? last_return : nullptr;
      if (into) {
        // Into a WITH: its groups' nodes hold what the clauses from it on read.
        std::optional<MatchUsage> reads;
        if (with && cx.state.plans == PlanMode::All)
          reads = match_usage(*c.match(), std::span<const Clause>(q.clauses).subspan(ci + 1), true);
        // Groups the RETURN after the WITH puts in order: counted in any
        // order, and counted again in the written one when that RETURN
        // meets a tie (or an error).
        if (with && !order_hidden(with->projection) && cx.state.plans == PlanMode::All && !cx.state.legacy &&
            consumer_hides_order(q, ci + 1)) {
          if (auto counted = QUARL_TRY(count_matches(ev, *c.match(), *into, rows, base, true,
                                                     reads ? &*reads : nullptr, true))) {
            auto made =
                QUARL_TRY(return_after_unordered_with(ev, *with, std::move(counted->rows), *last_return, base));
            if (made) {
              returned = std::move(made);
              rows.clear();
              ++ci;  // (and the RETURN takes the rows made)
              continue;
            }
          }
        }
        if (auto counted =
                QUARL_TRY(count_matches(ev, *c.match(), *into, rows, base, true, reads ? &*reads : nullptr))) {
          if (with) {
            rows = with->where_clause
                       ? QUARL_TRY(where_on_projected(ev, *with->where_clause, std::move(counted->rows), base))
                       : std::move(counted->rows);
            ++ci;
          } else {
            returned = std::move(counted);
            rows.clear();
          }
          continue;
        }
      }
      // The same with an OPTIONAL MATCH of one step from the node matched,
      // WITHs that pass variables on as they are allowed around it.
      // (Those before it keep what the MATCH binds; those after, whatever
      // is read later, else the query fails as written.)
      const std::vector<std::string> matched = pattern_variables(c.match()->pattern.parts);
      std::size_t opt = ci + 1;
      while (opt < q.clauses.size() && passes_rows_on(q.clauses[opt], matched)) ++opt;
      if (opt < q.clauses.size() && q.clauses[opt].kind() == Clause::Kind::OptionalMatch) {
        std::size_t end = opt + 1;
        while (end < q.clauses.size() && passes_rows_on(q.clauses[end], {})) ++end;
        const Clause* after = end < q.clauses.size() ? &q.clauses[end] : nullptr;
        const WithClause* with2 =
            after && after->kind() == Clause::Kind::With ? &after->get<Clause::Kind::With>() : nullptr;
        const Projection* into2 = with2 && !with2->where_clause ? &with2->projection
                                  : end == tail                ? last_return
                                                               : nullptr;
        if (into2) {
          if (auto counted =
                  QUARL_TRY(count_optional_matches(ev, *c.match(), *q.clauses[opt].match(), *into2, rows, base))) {
            if (with2) {
              rows = std::move(counted->rows);
              ci = end;
            } else {
              returned = std::move(counted);
              rows.clear();
              ci = end - 1;
            }
            continue;
          }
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
    if (c.kind() == Clause::Kind::Return) {
      pending_return = &c.get<Clause::Kind::Return>().projection;
      continue;
    }
    if (c.kind() == Clause::Kind::Unwind) {
      const Clause* next = ci + 1 < q.clauses.size() ? &q.clauses[ci + 1] : nullptr;
      // (Any projection reads them so; a WITH with WHERE keeps its own path.)
      const bool into_with = next && next->kind() == Clause::Kind::With &&
                             !next->get<Clause::Kind::With>().where_clause;
      const bool into_return = ci + 1 == tail && last_return;
      if (into_with || into_return) {
        unwound = QUARL_TRY(unwind_lists(ev, c.get<Clause::Kind::Unwind>(), std::move(rows), base));
        rows.clear();
        continue;
      }
    }
    rows = QUARL_TRY(apply_clause(cx, q, ci, std::move(rows), base, changes, lone_call));
  }
  std::optional<ProjectionOutput> made;
  if (pending_return) {
    const ProjectionOptions opts = return_options(*pending_return, sink);
    if (returned) {
      made = std::move(*returned);
    } else if (unwound) {
      auto each = [&](RowVisit f) { return unwound->for_each(cx.state.layouts, f); };
      made = QUARL_TRY(project_row_stream(ev, *pending_return, unwound->count, each, base, opts));
    } else if (open) {
      made = QUARL_TRY(project_segment(ev, *open, *pending_return, base, opts));
    }
  }
  QUARL_CHECK(finish_statement(cx, result, pending_return, std::move(rows), std::move(made), base, sink, lone_call));
  return result;
}

}  // namespace clause_detail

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
  // The written order runs on the planner's written plan.
  std::optional<plan::LogicalPlan> planned;
  if (cx.state.plans == PlanMode::Written && !cx.state.legacy) planned = plan::written_plan(q, &projection_aggregates);
  auto run_part = [&](std::size_t i) {
    if (!planned) return execute_single_query(cx, q.parts[i], base);
    const plan::Op& top = q.parts.size() == 1 ? *planned->root : *planned->root->inputs[i];
    return run_written_plan(cx, q.parts[i], top, base);
  };
  if (q.parts.size() == 1) return run_part(0);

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
  for (std::size_t i = 0; i < q.parts.size(); ++i) {
    const SingleQuery& part = q.parts[i];
    StatementResult r = QUARL_TRY(run_part(i));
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

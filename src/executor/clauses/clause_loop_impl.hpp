// Definitions of the clause loop and the statement runner; see
// clause_loop.hpp.
#pragma once

#include "ast/walk.hpp"
#include "executor/clauses/clause_loop.hpp"
#include "executor/clauses/runners.hpp"
#include "executor/functions/clock.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/plans/count_impl.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/projection.hpp"
#include "support/large_buffer.hpp"

namespace quarl {
namespace clause_detail {

// The lists of an UNWIND, evaluated for every input row first (so its
// errors come before those of whatever reads its rows), and the rows they
// make, produced one at a time: a projection right after the UNWIND reads
// them without a vector of rows in between.
struct UnwoundRows {
  // The items of one input row: its list, or the integers of a range()
  // that is never built (start, start + step, ... count of them).
  struct Items {
    std::uint32_t input;
    Value list;  // Null for a range
    std::int64_t start = 0, step = 0;
    std::uint64_t count = 0;
  };
  std::vector<Row> inputs;
  std::vector<Items> lists;
  std::size_t count = 0;  // rows made
  NameId variable = kNoName;

  // f(row, index) for every row made; the row lives for the call only.
  template <class F>
  Status<ExecutorError> for_each(LayoutTable& layouts, F&& f) const {
    const Poll poll;
    std::uint64_t index = 0;
    for (const Items& items : lists) {
      const Row& in = inputs[items.input];
      int slot = in.layout()->slot_of(variable);
      Row row(slot >= 0 ? in.layout() : layouts.extend(in.layout(), variable),
              Row::Values(in.values().begin(), in.values().end()));
      if (slot < 0) {
        slot = int(in.size());
        row.mutable_values().emplace_back();
      }
      Value& at = row.at(std::size_t(slot));
      if (items.list.is_null()) {
        QUARL_CHECK(for_each_polled(poll, items.count, [&](std::uint64_t i) {
          at = Value::integer(range_item(items, i));
          return f(static_cast<const Row&>(row), index++);
        }));
        continue;
      }
      const std::vector<Value>& list = items.list.as_list();
      QUARL_CHECK(for_each_polled(poll, list.size(), [&](std::uint64_t i) {
        at = list[i];
        return f(static_cast<const Row&>(row), index++);
      }));
    }
    return Unit{};
  }

  static std::int64_t range_item(const Items& items, std::uint64_t i) {
    // Every item lies between the bounds, so the 128-bit value fits.
    return std::int64_t(__int128(items.start) + __int128(i) * items.step);
  }
};

// An UNWIND over range(start, end[, step]) whose arguments are integers
// within the size limit: its integers, counted but not built (`range`).
// Anything else (Null, other kinds, a zero step, too many elements) calls
// range() itself with the evaluated arguments, for its exact result or
// error (`result`). False when the expression is not a call of range().
template <GraphBackend S>
Result<bool, ExecutorError> unwind_range(const EvalContext<S>& ev, const Expression& e,
                                         const Bindings& b,
                                         std::optional<UnwoundRows::Items>& range,
                                         Value& result) {
  const auto* call = e.get_if<FunctionCall>();
  static const FunctionEntry* const range_entry = builtin_functions().find("range");
  if (!call || !range_entry || call->resolved >= ev.state.functions.size() ||
      &ev.state.functions.entries()[call->resolved] != range_entry)
    return false;
  absl::InlinedVector<Value, 3> args;
  for (const Expression& a : call->arguments) args.push_back(QUARL_TRY(evaluate_expression(ev, a, b)));
  bool integers = args.size() == 2 || args.size() == 3;
  for (const Value& v : args) integers = integers && v.is(ValueKind::Integer);
  if (integers) {
    const __int128 start = args[0].as_int(), end = args[1].as_int();
    const __int128 step = args.size() == 3 ? args[2].as_int() : 1;
    __int128 count = 0;
    if (step > 0 && end >= start) count = (end - start) / step + 1;
    if (step < 0 && start >= end) count = (start - end) / -step + 1;
    if (step != 0 && count <= kMaxRangeElements) {
      range = UnwoundRows::Items{0, Value(), std::int64_t(start), std::int64_t(step),
                                 std::uint64_t(count)};
      return true;
    }
  }
  result = QUARL_TRY(call_function(ev, *call, std::span<Value>(args.data(), args.size())));
  return true;
}

// UNWIND, WITH and its WHERE only evaluate: they take the evaluation
// context, so EXISTS subqueries run them too.
template <GraphBackend S>
Result<UnwoundRows, ExecutorError> unwind_lists(const EvalContext<S>& ev, const UnwindClause& u,
                                                std::vector<Row> rows, const Bindings& base) {
  UnwoundRows out;
  out.variable = ev.state.names.intern(u.variable);
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    QUARL_POLL(ev.state.poll());
    Bindings b{base.parameters, &rows[i], nullptr, base.outer};
    Value v;
    std::optional<UnwoundRows::Items> range;
    if (!QUARL_TRY(unwind_range(ev, u.expression, b, range, v)))
      v = QUARL_TRY(evaluate_expression(ev, u.expression, b));
    if (range) {
      range->input = i;
      out.count += range->count;
      out.lists.push_back(std::move(*range));
      continue;
    }
    if (v.is_null()) continue;
    if (!v.is(ValueKind::List))
      return err(ExecutorError::Type("UNWIND requires a list, got " + std::string(type_name(v))));
    out.count += v.as_list().size();
    out.lists.push_back(UnwoundRows::Items{i, std::move(v)});
  }
  out.inputs = std::move(rows);
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> unwind(const EvalContext<S>& ev, const UnwindClause& u,
                                               std::vector<Row> rows, const Bindings& base) {
  UnwoundRows unwound = QUARL_TRY(unwind_lists(ev, u, std::move(rows), base));
  LayoutTable& layouts = ev.state.layouts;
  const Poll poll = ev.state.poll;
  std::vector<Row> out;
  reserve_large(out, unwound.count);
  for (auto& items : unwound.lists) {
    Value& v = items.list;
    const Row& in = unwound.inputs[items.input];
    const int slot = in.layout()->slot_of(unwound.variable);
    const Layout* layout = slot >= 0 ? in.layout() : layouts.extend(in.layout(), unwound.variable);
    // A list held elsewhere too (a parameter, a row) is read in place:
    // copying its elements one by one costs no more than taking it.
    auto emit = [&](auto&& item) {
      Row::Values values(in.values().begin(), in.values().end());
      if (slot >= 0) values[std::size_t(slot)] = std::forward<decltype(item)>(item);
      else values.push_back(std::forward<decltype(item)>(item));
      out.emplace_back(layout, std::move(values));
    };
    if (v.is_null()) {  // a range, never built
      QUARL_CHECK(for_each_polled(poll, items.count, [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(Value::integer(UnwoundRows::range_item(items, i)));
        return Unit{};
      }));
    } else if (v.is_unique()) {
      std::vector<Value> taken = std::move(v).take_list();
      QUARL_CHECK(for_each_polled(poll, taken.size(), [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(std::move(taken[i]));
        return Unit{};
      }));
    } else {
      const std::vector<Value>& list = v.as_list();
      QUARL_CHECK(for_each_polled(poll, list.size(), [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(list[i]);
        return Unit{};
      }));
    }
  }
  return out;
}

// The WHERE of a WITH over a plain projection: each projected row stays
// with the first of its source rows for which the condition holds, and
// takes along the variables the condition used that it does not project.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_where(const EvalContext<S>& ev, const Expression& where,
                                                   const std::vector<Row>& input,
                                                   ProjectionOutput projected, const Bindings& base) {
  std::vector<NameId> carried;
  for (const std::string& n : collect_variables(where)) carried.push_back(ev.state.names.intern(n));
  std::vector<Row> out;
  for (std::size_t i = 0; i < projected.rows.size(); ++i) {
    QUARL_POLL(ev.state.poll());
    Row& row = projected.rows[i];
    for (std::uint32_t src : projected.sources[i]) {
      const Row& in = input[src];
      Bindings source{base.parameters, &in, nullptr, base.outer};
      Bindings b{base.parameters, &row, nullptr, &source};
      Value keep = QUARL_TRY(evaluate_expression(ev, where, b));
      if (!is_truthy(keep)) continue;
      for (NameId n : carried)
        if (!row.contains(n))
          if (const Value* v = in.find(n)) row.push_new(ev.state.layouts, n, *v);
      out.push_back(std::move(row));
      break;
    }
  }
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_unwound(ExecutionContext<S>& cx, const WithClause& w,
                                                     const UnwoundRows& unwound,
                                                     const Bindings& base) {
  auto each = [&](auto&& f) { return unwound.for_each(cx.state.layouts, f); };
  ProjectionOutput p =
      QUARL_TRY(project_row_stream(cx.eval(), w.projection, unwound.count, each, base));
  return std::move(p.rows);
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_clause(const EvalContext<S>& ev, const WithClause& w,
                                                    std::vector<Row> rows, const Bindings& base) {
  const bool aggregating = projection_aggregates(w.projection);
  if (!w.where_clause || aggregating) {
    ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base));
    if (!w.where_clause) return std::move(p.rows);
    std::vector<Row> out;
    for (Row& r : p.rows) {
      QUARL_POLL(ev.state.poll());
      Bindings b{base.parameters, &r, nullptr, base.outer};
      Value keep = QUARL_TRY(evaluate_expression(ev, *w.where_clause, b));
      if (is_truthy(keep)) out.push_back(std::move(r));
    }
    return out;
  }
  ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base, {.track_sources = true}));
  return with_where(ev, *w.where_clause, rows, std::move(p), base);
}

}  // namespace clause_detail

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
    switch (c.kind()) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch: {
        // Straight into an aggregating WITH or the RETURN: maybe counted
        // without listing the matches.
        const Clause* next = ci + 1 < q.clauses.size() ? &q.clauses[ci + 1] : nullptr;
        const WithClause* with = next && next->kind() == Clause::Kind::With ? &next->get<Clause::Kind::With>() : nullptr;
        const Projection* into = with && !with->where_clause ? &with->projection
                                 : ci + 1 == tail ? last_return : nullptr;
        if (into && c.kind() == Clause::Kind::Match) {
          if (auto counted = QUARL_TRY(count_matches(ev, *c.match(), *into, rows, base))) {
            if (with) {
              rows = std::move(counted->rows);
              ++ci;
            } else {
              returned = std::move(counted);
              rows.clear();
            }
            break;
          }
        }
        // The matcher builds no more of its values than the clauses after it read.
        const MatchUsage reads = match_usage(*c.match(), std::span<const Clause>(q.clauses).subspan(ci + 1));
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

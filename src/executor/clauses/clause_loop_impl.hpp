// Definitions of the clause loop and the statement runner; see
// clause_loop.hpp.
#pragma once

#include "ast/walk.hpp"
#include "executor/clauses/clause_loop.hpp"
#include "executor/clauses/runners.hpp"
#include "executor/functions/clock.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/projection.hpp"

namespace quarl {
namespace clause_detail {

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> unwind(ExecutionContext<S>& cx, const UnwindClause& u,
                                               std::vector<Row> rows, const Bindings& base) {
  const EvalContext<S> ev = cx.eval();
  LayoutTable& layouts = cx.state.layouts;
  const NameId var = cx.state.names.intern(u.variable);
  std::vector<Row> out;
  const Layout* last_in = nullptr;
  const Layout* last_out = nullptr;
  int slot = -1;
  for (const Row& in : rows) {
    Bindings b{base.parameters, &in, nullptr, base.outer};
    Value v = QUARL_TRY(evaluate_expression(ev, u.expression, b));
    if (v.is_null()) continue;
    if (!v.is(ValueKind::List))
      return err(ExecutorError::Type("UNWIND requires a list, got " + std::string(type_name(v))));
    if (in.layout() != last_in) {
      last_in = in.layout();
      slot = last_in->slot_of(var);
      last_out = slot >= 0 ? last_in : layouts.extend(last_in, var);
    }
    // A list held elsewhere too (a parameter, a row) is read in place:
    // copying its elements one by one costs no more than taking it.
    auto emit = [&](auto&& item) {
      Row::Values values(in.values().begin(), in.values().end());
      if (slot >= 0) values[std::size_t(slot)] = std::forward<decltype(item)>(item);
      else values.push_back(std::forward<decltype(item)>(item));
      out.emplace_back(last_out, std::move(values));
    };
    const std::size_t n = v.as_list().size();
    if (rows.size() == 1) out.reserve(n);
    if (v.is_unique()) {
      std::vector<Value> items = std::move(v).take_list();
      for (Value& item : items) emit(std::move(item));
    } else {
      for (const Value& item : v.as_list()) emit(item);
    }
  }
  return out;
}

// The WHERE of a WITH over a plain projection: each projected row stays
// with the first of its source rows for which the condition holds, and
// takes along the variables the condition used that it does not project.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_where(ExecutionContext<S>& cx, const Expression& where,
                                                   const std::vector<Row>& input,
                                                   ProjectionOutput projected, const Bindings& base) {
  const EvalContext<S> ev = cx.eval();
  std::vector<NameId> carried;
  for (const std::string& n : collect_variables(where)) carried.push_back(cx.state.names.intern(n));
  std::vector<Row> out;
  for (std::size_t i = 0; i < projected.rows.size(); ++i) {
    Row& row = projected.rows[i];
    for (std::uint32_t src : projected.sources[i]) {
      const Row& in = input[src];
      Bindings source{base.parameters, &in, nullptr, base.outer};
      Bindings b{base.parameters, &row, nullptr, &source};
      Value keep = QUARL_TRY(evaluate_expression(ev, where, b));
      if (!is_truthy(keep)) continue;
      for (NameId n : carried)
        if (!row.contains(n))
          if (const Value* v = in.find(n)) row.push_new(cx.state.layouts, n, *v);
      out.push_back(std::move(row));
      break;
    }
  }
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_clause(ExecutionContext<S>& cx, const WithClause& w,
                                                    std::vector<Row> rows, const Bindings& base) {
  const EvalContext<S> ev = cx.eval();
  const bool aggregating = projection_aggregates(w.projection);
  if (!w.where_clause || aggregating) {
    ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base));
    if (!w.where_clause) return std::move(p.rows);
    std::vector<Row> out;
    for (Row& r : p.rows) {
      Bindings b{base.parameters, &r, nullptr, base.outer};
      Value keep = QUARL_TRY(evaluate_expression(ev, *w.where_clause, b));
      if (is_truthy(keep)) out.push_back(std::move(r));
    }
    return out;
  }
  ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base, {.track_sources = true}));
  return with_where(cx, *w.where_clause, rows, std::move(p), base);
}

}  // namespace clause_detail

template <GraphBackend S>
Result<StatementResult, ExecutorError> execute_single_query(ExecutionContext<S>& cx,
                                                            const SingleQuery& q,
                                                            const Bindings& base) {
  using namespace clause_detail;
  StatementResult result;
  ChangeSet& changes = result.changes;
  std::vector<Row> rows = initial_rows(cx.state.layouts);
  const Projection* pending_return = nullptr;
  const EvalContext<S> ev = cx.eval();
  const bool lone_call = q.clauses.size() == 1 && q.clauses[0].kind() == Clause::Kind::Call;

  for (const Clause& c : q.clauses) {
    switch (c.kind()) {
      case Clause::Kind::Match:
        rows = QUARL_TRY(execute_match(ev, std::get<0>(c.v), false, std::move(rows), base));
        break;
      case Clause::Kind::OptionalMatch:
        rows = QUARL_TRY(execute_match(ev, std::get<1>(c.v), true, std::move(rows), base));
        break;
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
        rows = QUARL_TRY(with_clause(cx, c.get<Clause::Kind::With>(), std::move(rows), base));
        break;
      case Clause::Kind::Return:
        pending_return = &c.get<Clause::Kind::Return>().projection;
        break;
      case Clause::Kind::Unwind:
        rows = QUARL_TRY(unwind(cx, c.get<Clause::Kind::Unwind>(), std::move(rows), base));
        break;
      case Clause::Kind::Call:
        rows = QUARL_TRY(execute_call(cx, c.get<Clause::Kind::Call>(), std::move(rows), base, lone_call));
        break;
    }
  }
  changes.recount();

  if (pending_return) {
    ProjectionOutput p = QUARL_TRY(project_rows(ev, *pending_return, rows, base));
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
        bool create = s.kind() == Statement::Kind::CreateIndex;
        const std::string& label = create ? std::get<Statement::CreateIndex>(s.v).label
                                          : std::get<Statement::DropIndex>(s.v).label;
        const std::string& key = create ? std::get<Statement::CreateIndex>(s.v).property
                                        : std::get<Statement::DropIndex>(s.v).property;
        if (cx.store.has_property_index(label, key) != create) {
          UndoEntry entry = create ? UndoEntry{UndoEntry::IndexCreated{label, key}}
                                   : UndoEntry{UndoEntry::IndexDropped{label, key}};
          cx.undo.reserve_one();
          if (create) cx.store.create_property_index(label, key);
          else cx.store.drop_property_index(label, key);
          cx.undo.push(std::move(entry));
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

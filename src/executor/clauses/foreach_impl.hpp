// FOREACH: every row's list is evaluated first (all lists see the graph as
// it was when the clause began); then, for each element, the nested
// clauses run in order, each once, on one empty row, seeing the row, the
// element and whatever the caller's bindings reach. After each nested
// clause that changed an existing entity, the element and the entities the
// row holds directly are refreshed from the store, and each element is
// refreshed as it is bound, so the next clause and element read what is
// stored now. The same rows pass on, showing at any depth the entities as
// the nested clauses left them; nothing bound inside is visible after.
//
// The element is an overlay on the row (O(1) per element); nested runners
// record into the FOREACH's own change set, so a nested DELETE withdraws
// what an earlier nested clause of the same FOREACH created.
#pragma once

#include "executor/clauses/refresh_impl.hpp"

namespace quarl {

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_foreach(ExecutionContext<S>& cx,
                                                        const ForeachClause& c, std::vector<Row> rows,
                                                        const Bindings& base, ChangeSet& changes,
                                                        const ForeachRows* enclosing, Touched* touched) {
  const EvalContext<S> ev = cx.eval();
  struct Work {
    Row* row;
    std::vector<Value> items;
  };
  std::vector<Work> work;
  for (Row& row : rows) {
    QUARL_POLL(interrupted());
    Value v = QUARL_TRY(evaluate_expression(ev, c.expression, update_detail::row_bindings(base, row)));
    if (v.is(ValueKind::List)) work.push_back({&row, std::move(v).take_list()});
  }
  if (work.empty()) return rows;

  ChangeSet own;
  const NameId var = cx.state.names.intern(c.variable);
  Touched all;  // every entity this run has changed so far
  for (Work& w : work) {
    // An earlier row's run may have changed what this row holds.
    refresh_top_level(cx.store, all, *w.row);
    Value element;
    const ForeachRows here{w.row, &element, enclosing};
    const Overlay overlay{var, &element, nullptr};
    const Bindings working{base.parameters, w.row, &overlay, base.outer};
    const Bindings nested{base.parameters, nullptr, nullptr, &working};
    for (Value& item : w.items) {
      QUARL_POLL(interrupted());
      element = std::move(item);
      // The list was made before anything changed (an element may repeat an
      // entity an earlier element's clauses changed).
      if (!all.empty()) Refresher<S>(cx.store, all).refresh(element);
      for (const UpdateClause& u : c.clauses) {
        std::vector<Row> one = initial_rows(cx.state.layouts);
        Touched t;
        switch (u.kind()) {
          case UpdateClause::Kind::Create:
            QUARL_CHECK(execute_create(cx, std::get<CreateClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Merge:
            QUARL_CHECK(execute_merge(cx, std::get<MergeClause>(u.v), std::move(one), nested, own, &t));
            break;
          case UpdateClause::Kind::Set:
            QUARL_CHECK(execute_set(cx, std::get<SetClause>(u.v), std::move(one), nested, own, &t));
            break;
          case UpdateClause::Kind::Delete:
            QUARL_CHECK(execute_delete(cx, std::get<DeleteClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Remove:
            QUARL_CHECK(execute_remove(cx, std::get<RemoveClause>(u.v), std::move(one), nested, own, &t));
            break;
          case UpdateClause::Kind::Foreach:
            QUARL_CHECK(execute_foreach(cx, std::get<ForeachClause>(u.v), std::move(one), nested, own,
                                        &here, &t));
            break;
        }
        if (t.empty()) continue;
        // The element is refreshed through and through; the rows (and the
        // enclosing runs' elements), which may hold large values the clauses
        // seldom read, only where they hold entities directly until the end.
        Refresher<S>(cx.store, t).refresh(element);
        for (const ForeachRows* r = &here; r; r = r->up) {
          refresh_top_level(cx.store, t, *r->row);
          if (r != &here) refresh_top_level(cx.store, t, *r->element);
        }
        all.add(t);
      }
    }
  }
  merge_change_set(changes, std::move(own));
  refresh_rows(cx.store, all, rows);
  if (touched) touched->add(all);
  return rows;
}

}  // namespace quarl

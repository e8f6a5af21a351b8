// FOREACH: every row's list is evaluated first (all lists see the graph as
// it was when the clause began); then, for each element, the nested
// clauses run in order, each once, on one empty row, seeing the row, the
// element and whatever the caller's bindings reach. After each nested
// clause that can change an existing entity, the row is refreshed from the
// store (as after SET), so the next clause and element read what is stored
// now. The same rows pass on, holding the entities as the nested clauses
// left them; nothing bound inside is visible after.
//
// The element is an overlay on the row (O(1) per element); nested runners
// record into the FOREACH's own change set, so a nested DELETE withdraws
// what an earlier nested clause of the same FOREACH created.
#pragma once

#include "executor/clauses/updating_impl.hpp"

namespace quarl {

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_foreach(ExecutionContext<S>& cx,
                                                        const ForeachClause& c, std::vector<Row> rows,
                                                        const Bindings& base, ChangeSet& changes,
                                                        const ForeachRows* enclosing) {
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
  bool updated = false;  // an existing entity may have changed since the lists were made
  for (Work& w : work) {
    // An earlier row's run may have changed what this row holds.
    if (updated) update_detail::refresh_row(cx.store, *w.row);
    const ForeachRows here{w.row, enclosing};
    Value element;
    const Overlay overlay{var, &element, nullptr};
    const Bindings working{base.parameters, w.row, &overlay, base.outer};
    const Bindings nested{base.parameters, nullptr, nullptr, &working};
    for (Value& item : w.items) {
      QUARL_POLL(interrupted());
      element = std::move(item);
      for (const UpdateClause& u : c.clauses) {
        std::vector<Row> one = initial_rows(cx.state.layouts);
        switch (u.kind()) {
          case UpdateClause::Kind::Create:
            QUARL_CHECK(execute_create(cx, std::get<CreateClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Merge:
            QUARL_CHECK(execute_merge(cx, std::get<MergeClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Set:
            QUARL_CHECK(execute_set(cx, std::get<SetClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Delete:
            QUARL_CHECK(execute_delete(cx, std::get<DeleteClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Remove:
            QUARL_CHECK(execute_remove(cx, std::get<RemoveClause>(u.v), std::move(one), nested, own));
            break;
          case UpdateClause::Kind::Foreach:
            QUARL_CHECK(execute_foreach(cx, std::get<ForeachClause>(u.v), std::move(one), nested, own,
                                        &here));
            break;
        }
        if (u.kind() != UpdateClause::Kind::Create && u.kind() != UpdateClause::Kind::Delete) {
          updated = true;
          for (const ForeachRows* r = &here; r; r = r->up) update_detail::refresh_row(cx.store, *r->row);
        }
      }
    }
  }
  merge_change_set(changes, std::move(own));
  update_detail::refresh_rows(cx.store, rows);
  return rows;
}

}  // namespace quarl

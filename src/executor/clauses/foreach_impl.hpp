// FOREACH: every row's list is evaluated first (all lists see the graph as
// it was when the clause began); then, for each element, the nested
// clauses run in order, each once, on one empty row, seeing the row, the
// element and whatever the caller's bindings reach. The rows pass on
// unchanged; nothing bound inside is visible after.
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
                                                        const Bindings& base, ChangeSet& changes) {
  const EvalContext<S> ev = cx.eval();
  struct Work {
    const Row* row;
    std::vector<Value> items;
  };
  std::vector<Work> work;
  for (const Row& row : rows) {
    Value v = QUARL_TRY(evaluate_expression(ev, c.expression, update_detail::row_bindings(base, row)));
    if (v.is(ValueKind::List)) work.push_back({&row, std::move(v).take_list()});
  }
  if (work.empty()) return rows;

  ChangeSet own;
  const NameId var = cx.state.names.intern(c.variable);
  for (Work& w : work) {
    Value element;
    const Overlay overlay{var, &element, nullptr};
    const Bindings working{base.parameters, w.row, &overlay, base.outer};
    const Bindings nested{base.parameters, nullptr, nullptr, &working};
    for (Value& item : w.items) {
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
            QUARL_CHECK(execute_foreach(cx, std::get<ForeachClause>(u.v), std::move(one), nested, own));
            break;
        }
      }
    }
  }
  merge_change_set(changes, std::move(own));
  return rows;
}

}  // namespace quarl

// REMOVE: gather the properties and labels every row names (each once),
// remove node properties, then relationship properties, then labels, record
// what was really there, and refresh the entities it changed in the rows.
#pragma once

#include <string_view>

#include "support/graveyard.hpp"
#include "support/hash_tables.hpp"

#include "executor/clauses/refresh_impl.hpp"

namespace quarl {
namespace remove_detail {

// (id, key or label) pairs in the order first named, each once; the names
// belong to the clause.
struct Targets {
  using Pair = std::pair<std::uint64_t, std::string_view>;
  std::vector<Pair> order;
  FlatHashSet<Pair> seen;
  void add(std::uint64_t id, std::string_view name) {
    if (seen.emplace(id, name).second) order.emplace_back(id, name);
  }
};

}  // namespace remove_detail

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_remove(ExecutionContext<S>& cx, const RemoveClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes, Touched* touched) {
  BuryOnStop bury_stopped(rows);
  const EvalContext<S> ev = cx.eval();
  remove_detail::Targets node_props, rel_props, labels;
  for (const Row& row : rows) {
    QUARL_POLL(interrupted());
    const Bindings b = update_detail::row_bindings(base, row);
    for (const RemoveItem& item : c.items) {
      if (const auto* l = std::get_if<RemoveItem::Labels>(&item.v)) {
        // The variable is looked up, never evaluated; anything but a node is
        // passed over.
        const Value* v = lookup_variable(cx.state.names, b, l->variable);
        if (v && v->is(ValueKind::Node))
          for (const std::string& label : l->labels) labels.add(v->as_node().id, label);
        continue;
      }
      const auto& p = std::get<RemoveItem::Property>(item.v);
      Value target = QUARL_TRY(evaluate_expression(ev, p.target, b));
      if (target.is(ValueKind::Node)) node_props.add(target.as_node().id, p.key);
      else if (target.is(ValueKind::Relationship)) rel_props.add(target.as_relationship().id, p.key);
    }
  }
  Touched own;
  Touched& t = touched ? *touched : own;
  for (const auto& [id, key] : node_props.order) {
    QUARL_POLL(interrupted());
    if (QUARL_TRY(cx.writes.remove_node_property(id, key))) {
      changes.node_property_pairs.emplace(id, key);
      t.nodes.insert(id);
    }
  }
  for (const auto& [id, key] : rel_props.order) {
    QUARL_POLL(interrupted());
    if (QUARL_TRY(cx.writes.remove_relationship_property(id, key))) {
      changes.relationship_property_pairs.emplace(id, key);
      t.relationships.insert(id);
    }
  }
  for (const auto& [id, label] : labels.order) {
    QUARL_POLL(interrupted());
    if (QUARL_TRY(cx.writes.remove_label(id, label))) {
      changes.removed_label_names.emplace(label);
      changes.removed_node_labels.emplace(id, label);
      t.nodes.insert(id);
    }
  }
  refresh_rows(cx.store, t, rows);
  return rows;
}

}  // namespace quarl

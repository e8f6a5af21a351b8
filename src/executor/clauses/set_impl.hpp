// SET: every item of every row is evaluated and planned before the first
// change, so all of them see the graph and the rows as they were when the
// clause began (SET a.x = a.y, a.y = a.x swaps). The plan is then applied
// in order (a later update of the same property wins) and the entities it
// changed are refreshed in the rows.
#pragma once

#include <span>

#include "support/graveyard.hpp"
#include "executor/clauses/refresh_impl.hpp"

namespace quarl {
namespace set_detail {

struct PlannedUpdate {
  enum class Kind : std::uint8_t {
    NodeProperty,
    RelationshipProperty,
    NodeReplaceAll,
    NodeMerge,
    RelationshipReplaceAll,
    RelationshipMerge,
    NodeLabel,
  };
  Kind kind;
  std::uint64_t id;
  const std::string* name;  // the key or label, owned by the clause
  PropertyValue value;
  PropertyMap map;
};

// The properties a SET n = x / n += x item gives: a map's entries, or an
// entity's properties; none for any other value.
inline std::optional<PropertyMap> properties_of(Value v) {
  PropertyMap out;
  switch (v.kind()) {
    case ValueKind::Map:
      for (const auto& [k, x] : v.as_map()) out.insert_or_assign(k, value_to_property_value(x));
      return out;
    case ValueKind::Node:
      for (const auto& [k, x] : v.as_node().properties)
        out.insert_or_assign(k, value_to_property_value(x));
      return out;
    case ValueKind::Relationship:
      for (const auto& [k, x] : v.as_relationship().properties)
        out.insert_or_assign(k, value_to_property_value(x));
      return out;
    default:
      return std::nullopt;
  }
}

template <GraphBackend S>
Status<ExecutorError> plan_row(const EvalContext<S>& ev, const std::vector<SetItem>& items,
                               const Bindings& b, std::vector<PlannedUpdate>& plan) {
  using K = PlannedUpdate::Kind;
  for (const SetItem& item : items) {
    switch (item.kind()) {
      case SetItem::Kind::Property: {
        const auto& p = std::get<SetItem::Property>(item.v);
        Value target = QUARL_TRY(evaluate_expression(ev, p.target, b));
        Value value = QUARL_TRY(evaluate_expression(ev, p.value, b));
        QUARL_CHECK(update_detail::check_storable_value(value));
        if (target.is(ValueKind::Node))
          plan.push_back({K::NodeProperty, target.as_node().id, &p.key,
                          value_to_property_value(std::move(value)), {}});
        else if (target.is(ValueKind::Relationship))
          plan.push_back({K::RelationshipProperty, target.as_relationship().id, &p.key,
                          value_to_property_value(std::move(value)), {}});
        break;
      }
      case SetItem::Kind::AllProperties:
      case SetItem::Kind::MergeProperties: {
        const bool all = item.kind() == SetItem::Kind::AllProperties;
        const std::string& var = all ? std::get<SetItem::AllProperties>(item.v).variable
                                     : std::get<SetItem::MergeProperties>(item.v).variable;
        const Expression& e = all ? std::get<SetItem::AllProperties>(item.v).value
                                  : std::get<SetItem::MergeProperties>(item.v).value;
        Value value = QUARL_TRY(evaluate_expression(ev, e, b));
        std::optional<PropertyMap> map = properties_of(std::move(value));
        if (!map) break;
        const Value* holder = lookup_variable(ev.state.names, b, var);
        if (!holder) break;
        if (holder->is(ValueKind::Node))
          plan.push_back({all ? K::NodeReplaceAll : K::NodeMerge, holder->as_node().id, nullptr, {},
                          std::move(*map)});
        else if (holder->is(ValueKind::Relationship))
          plan.push_back({all ? K::RelationshipReplaceAll : K::RelationshipMerge,
                          holder->as_relationship().id, nullptr, {}, std::move(*map)});
        break;
      }
      case SetItem::Kind::Labels: {
        const auto& l = std::get<SetItem::Labels>(item.v);
        const Value* holder = lookup_variable(ev.state.names, b, l.variable);
        if (!holder || !holder->is(ValueKind::Node)) break;
        for (const std::string& label : l.labels)
          plan.push_back({K::NodeLabel, holder->as_node().id, &label, {}, {}});
        break;
      }
    }
  }
  return Unit{};
}

template <GraphBackend S>
Status<ExecutorError> apply(ExecutionContext<S>& cx, PlannedUpdate& u, ChangeSet& changes) {
  using K = PlannedUpdate::Kind;
  Mutations<S>& w = cx.writes;
  switch (u.kind) {
    case K::NodeProperty:
      QUARL_CHECK(w.set_node_property(u.id, *u.name, std::move(u.value)));
      changes.node_property_pairs.emplace(u.id, *u.name);
      return Unit{};
    case K::RelationshipProperty:
      QUARL_CHECK(w.set_relationship_property(u.id, *u.name, std::move(u.value)));
      changes.relationship_property_pairs.emplace(u.id, *u.name);
      return Unit{};
    case K::NodeReplaceAll: {
      // An entity that is gone is passed over silently.
      const NodeRecord* n = cx.store.get_node(u.id);
      if (!n) return Unit{};
      for (const auto& [k, v] : n->properties) changes.node_property_pairs.emplace(u.id, std::string_view(k));
      for (const auto& [k, v] : u.map) changes.node_property_pairs.emplace(u.id, std::string_view(k));
      return w.replace_node_properties(u.id, std::move(u.map));
    }
    case K::RelationshipReplaceAll: {
      const RelationshipRecord* r = cx.store.get_relationship(u.id);
      if (!r) return Unit{};
      for (const auto& [k, v] : r->properties.map())
        changes.relationship_property_pairs.emplace(u.id, std::string_view(k));
      for (const auto& [k, v] : u.map)
        changes.relationship_property_pairs.emplace(u.id, std::string_view(k));
      return w.replace_relationship_properties(u.id, std::move(u.map));
    }
    case K::NodeMerge:
      for (auto& [k, v] : u.map) {
        QUARL_CHECK(w.set_node_property(u.id, k, std::move(v)));
        changes.node_property_pairs.emplace(u.id, std::string_view(k));
      }
      return Unit{};
    case K::RelationshipMerge:
      for (auto& [k, v] : u.map) {
        QUARL_CHECK(w.set_relationship_property(u.id, k, std::move(v)));
        changes.relationship_property_pairs.emplace(u.id, std::string_view(k));
      }
      return Unit{};
    case K::NodeLabel:
      // Recorded whether or not the node had the label already.
      changes.added_label_names.insert(*u.name);
      changes.added_node_labels.emplace(u.id, *u.name);
      return w.add_label(u.id, *u.name);
  }
  return Unit{};
}

}  // namespace set_detail

// Plans the items over the rows and applies them, adding every entity an
// update names to `touched`; the rows are left as they are. MERGE runs its
// ON MATCH / ON CREATE items through this one row at a time.
template <GraphBackend S>
Status<ExecutorError> apply_set_items(ExecutionContext<S>& cx, const std::vector<SetItem>& items,
                                      std::span<const Row> rows, const Bindings& base,
                                      ChangeSet& changes, Touched& touched) {
  using K = set_detail::PlannedUpdate::Kind;
  const EvalContext<S> ev = cx.eval();
  std::vector<set_detail::PlannedUpdate> plan;
  plan.reserve(rows.size() * items.size());
  for (const Row& row : rows) {
    QUARL_POLL(interrupted());
    QUARL_CHECK(set_detail::plan_row(ev, items, update_detail::row_bindings(base, row), plan));
  }
  for (set_detail::PlannedUpdate& u : plan) {
    QUARL_POLL(interrupted());
    QUARL_CHECK(set_detail::apply(cx, u, changes));
    const bool relationship = u.kind == K::RelationshipProperty || u.kind == K::RelationshipReplaceAll ||
                              u.kind == K::RelationshipMerge;
    (relationship ? touched.relationships : touched.nodes).insert(u.id);
  }
  changes.recount();
  return Unit{};
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_set(ExecutionContext<S>& cx, const SetClause& c,
                                                    std::vector<Row> rows, const Bindings& base,
                                                    ChangeSet& changes, Touched* touched) {
  BuryOnStop bury_stopped(rows);
  Touched own;
  Touched& t = touched ? *touched : own;
  QUARL_CHECK(apply_set_items(cx, c.items, rows, base, changes, t));
  refresh_rows(cx.store, t, rows);
  return rows;
}

}  // namespace quarl

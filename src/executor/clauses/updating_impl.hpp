// What the updating runners share: the bindings of one row, property maps
// written in patterns, the rule for storable property values, entity values
// read from the store, and the refresh of rows after SET and REMOVE.
#pragma once

#include <string>

#include "support/hash_tables.hpp"

#include "executor/clauses/runners.hpp"

namespace quarl::update_detail {

// A row evaluated against the caller's base: the parameters, the row, then
// whatever the base itself reaches (EXISTS or FOREACH bindings). O(1).
inline Bindings row_bindings(const Bindings& base, const Row& row) {
  return Bindings{base.parameters, &row, nullptr, base.outer};
}

inline const ValueMap& parameters_of(const QueryState& state, const Bindings& b) {
  return b.parameters ? *b.parameters : state.parameters;
}

// The properties written in a node or relationship pattern, as stored
// values. A parameter map that is missing, not a map or empty gives no
// properties.
template <GraphBackend S>
Result<PropertyMap, ExecutorError> evaluate_property_map(const EvalContext<S>& ev,
                                                         const std::optional<PatternProperties>& p,
                                                         const Bindings& b) {
  PropertyMap out;
  if (!p) return out;
  if (const auto* m = std::get_if<PatternProperties::Map>(&p->v)) {
    out.reserve(m->entries.size());
    for (const auto& [key, e] : m->entries) {
      Value v = QUARL_TRY(evaluate_expression(ev, e, b));
      out.insert_or_assign(key, value_to_property_value(std::move(v)));
    }
    return out;
  }
  const auto& name = std::get<PatternProperties::Parameter>(p->v).name;
  const Value* v = parameters_of(ev.state, b).find(name);
  if (!v || !v->is(ValueKind::Map)) return out;
  const ValueMap& map = v->as_map();
  out.reserve(map.size());
  for (const auto& [key, x] : map) out.insert_or_assign(key, value_to_property_value(x));
  return out;
}

// Which values one property may hold: no maps and no entities, at any depth
// of a list.
inline Status<ExecutorError> check_storable_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::List:
      for (const Value& x : v.as_list()) QUARL_CHECK(check_storable_value(x));
      return Unit{};
    case ValueKind::Map:
      return err(ExecutorError::Type("Cannot store map as property value"));
    case ValueKind::Node:
    case ValueKind::Relationship:
    case ValueKind::Path:
      return err(ExecutorError::Type("Cannot store " + std::string(type_name(v)) +
                                     " as property value"));
    default:
      return Unit{};
  }
}

// The node as stored now.
inline Value node_value(const NodeRecord& n) {
  return Value::node(node_value_from_record(n.id, n.labels, n.properties));
}
// The relationship as stored now (endpoints 0 and 0 when the store cannot
// tell them).
template <GraphBackend S>
Value relationship_value(const S& store, const RelationshipRecord& r) {
  auto ends = store.relationship_endpoints(r.id);
  return Value::relationship(relationship_value_from_record(
      r.id, r.rel_type.str(), ends ? ends->start : 0, ends ? ends->end : 0, r.properties.map()));
}

// One row's nodes and relationships as they now stand in the store (see
// refresh_rows; values are not shared with other rows).
template <GraphBackend S>
void refresh_row(const S& store, Row& row) {
  for (Value& v : row.mutable_values()) {
    if (v.is(ValueKind::Node)) {
      if (const NodeRecord* n = store.get_node(v.as_node().id)) v = node_value(*n);
    } else if (v.is(ValueKind::Relationship)) {
      if (const RelationshipRecord* r = store.get_relationship(v.as_relationship().id))
        v = relationship_value(store, *r);
    }
  }
}

// Replaces every node and relationship a row holds directly by the entity as
// it now stands in the store. Each entity's value is built once per run and
// shared (a reference) by all rows holding it; an entity the store no
// longer holds keeps the row's old value. Lists, maps and paths are left
// alone.
template <GraphBackend S>
void refresh_rows(const S& store, std::vector<Row>& rows) {
  FlatHashMap<std::uint64_t, Value> nodes, rels;
  for (Row& row : rows) {
    if (interrupted()) return;  // the statement fails at its end
    for (Value& v : row.mutable_values()) {
      if (v.is(ValueKind::Node)) {
        NodeId id = v.as_node().id;
        auto [it, fresh] = nodes.try_emplace(id);
        if (fresh) {
          if (const NodeRecord* n = store.get_node(id)) it->second = node_value(*n);
        }
        if (!it->second.is_null()) v = it->second;
      } else if (v.is(ValueKind::Relationship)) {
        RelId id = v.as_relationship().id;
        auto [it, fresh] = rels.try_emplace(id);
        if (fresh) {
          if (const RelationshipRecord* r = store.get_relationship(id))
            it->second = relationship_value(store, *r);
        }
        if (!it->second.is_null()) v = it->second;
      }
    }
  }
}

}  // namespace quarl::update_detail

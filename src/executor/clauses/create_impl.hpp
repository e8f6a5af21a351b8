// CREATE: for every row, walk the pattern, reuse the nodes its variables
// already hold and create every other node and every relationship, binding
// the new entities into the row. MERGE creates through the same walk.
//
// A new node's variable is visible to the rest of the clause; a new
// relationship's only to the clauses after it (it goes into the output row,
// not into the row the clause's own expressions see).
#pragma once

#include <span>

#include "executor/clauses/updating_impl.hpp"

namespace quarl {
namespace create_detail {

using update_detail::row_bindings;

inline NameId name_of(QueryState& st, const std::optional<std::string>& var) {
  return var ? st.names.intern(*var) : kNoName;
}

// The variables of the parts' chains in walk order (start node, then each
// relationship and node), interned once per call rather than per row.
inline std::vector<NameId> walk_names(QueryState& st, std::span<const PatternPart> parts) {
  std::vector<NameId> out;
  for (const PatternPart& part : parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (!chain) continue;
    out.push_back(name_of(st, chain->start.variable));
    for (const auto& [rp, np] : chain->chain) {
      out.push_back(name_of(st, rp.variable));
      out.push_back(name_of(st, np.variable));
    }
  }
  return out;
}

// True when no node of the store carries the label; stops at the first one.
template <GraphBackend S>
bool label_is_new(const S& store, std::string_view label) {
  bool found = false;
  store.for_each_node_with_label(label, [&](const NodeRecord&) {
    found = true;
    return false;
  });
  return !found;
}

template <GraphBackend S>
struct ChainWalk {
  ExecutionContext<S>& cx;
  const Bindings& base;
  ChangeSet& changes;
  const NameId* names;  // walk_names, consumed in order
  Row& out;             // the output row
  Row* seen;            // the row the clause's expressions see (== &out until a relationship is bound)
  Row shadow;           // backs `seen` once they differ

  Bindings bindings() const { return row_bindings(base, *seen); }

  void bind_node(NameId name, Value v) {
    if (seen != &out) seen->insert(cx.state.layouts, name, v);
    out.insert(cx.state.layouts, name, std::move(v));
  }
  void bind_relationship(NameId name, Value v) {
    if (seen == &out) {
      shadow = out;
      seen = &shadow;
    }
    out.insert(cx.state.layouts, name, std::move(v));
  }

  Result<NodeId, ExecutorError> resolve(const NodePattern& np) {
    const NameId name = *names++;
    if (name != kNoName) {
      const Value* v = bindings().lookup(name);
      if (v && v->is(ValueKind::Node)) return v->as_node().id;
    }
    const EvalContext<S> ev = cx.eval();
    PropertyMap props = QUARL_TRY(update_detail::evaluate_property_map(ev, np.properties, bindings()));
    if constexpr (SchemaBackend<S>) QUARL_CHECK(cx.store.check_unique_constraints(np.labels, props));
    // Asked before the node exists: labels no node carried yet count as added.
    for (const std::string& l : np.labels)
      if (label_is_new(cx.store, l)) changes.added_label_names.insert(l);
    NodeId id = cx.writes.create_node(np.labels, std::move(props));
    changes.created_node_ids.insert(id);
    ++changes.stats.nodes_created;
    const NodeRecord& rec = *cx.store.get_node(id);
    // A property holding the stored null is kept but not counted.
    for (const auto& [key, value] : rec.properties)
      if (!value.is_null()) changes.node_property_pairs.emplace(id, std::string_view(key));
    if (name != kNoName) bind_node(name, update_detail::node_value(rec));
    return id;
  }

  Status<ExecutorError> walk(const PatternChain& chain) {
    NodeId prev = QUARL_TRY(resolve(chain.start));
    const EvalContext<S> ev = cx.eval();
    for (const auto& [rp, np] : chain.chain) {
      const NameId rel_name = *names++;
      // The relationship's properties are evaluated before the node after it
      // exists, so they cannot refer to it.
      PropertyMap props = QUARL_TRY(update_detail::evaluate_property_map(ev, rp.properties, bindings()));
      NodeId next = QUARL_TRY(resolve(np));
      const bool incoming = rp.direction == Direction::Incoming;
      const NodeId start = incoming ? next : prev;
      const NodeId end = incoming ? prev : next;
      const std::string_view type = rp.types.empty() ? std::string_view("RELATED") : rp.types[0];
      RelId id = QUARL_TRY(cx.writes.create_relationship(start, end, type, std::move(props)));
      changes.created_relationship_ids.insert(id);
      ++changes.stats.relationships_created;
      if (const RelationshipRecord* r = cx.store.get_relationship(id)) {
        for (const auto& [key, value] : r->properties.map())
          if (!value.is_null()) changes.relationship_property_pairs.emplace(id, std::string_view(key));
        if (rel_name != kNoName) bind_relationship(rel_name, update_detail::relationship_value(cx.store, *r));
      }
      prev = next;
    }
    return Unit{};
  }
};

// Room in the change set and the undo log for what the rows will create,
// judged by the first row (a variable it binds to a node is reused): one
// large CREATE then fills its sets without regrowing them.
template <GraphBackend S>
void expect_creations(ExecutionContext<S>& cx, std::span<const PatternPart> parts,
                      const std::vector<Row>& rows, const Bindings& base, ChangeSet& changes) {
  if (rows.size() < 2) return;
  std::size_t nodes = 0, props = 0, rels = 0;
  const Bindings first = row_bindings(base, rows.front());
  auto count_node = [&](const NodePattern& np) {
    if (np.variable) {
      const Value* v = lookup_variable(cx.state.names, first, *np.variable);
      if (v && v->is(ValueKind::Node)) return;
    }
    ++nodes;
    if (np.properties)
      if (const auto* m = std::get_if<PatternProperties::Map>(&np.properties->v)) props += m->entries.size();
  };
  for (const PatternPart& part : parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (!chain) continue;
    count_node(chain->start);
    for (const auto& [rp, np] : chain->chain) {
      ++rels;
      count_node(np);
    }
  }
  const std::size_t n = rows.size();
  changes.created_node_ids.reserve(changes.created_node_ids.size() + n * nodes);
  changes.node_property_pairs.reserve(changes.node_property_pairs.size() + n * props);
  changes.created_relationship_ids.reserve(changes.created_relationship_ids.size() + n * rels);
  cx.writes.expect(n * (nodes + rels));
}

}  // namespace create_detail

// The CREATE walk over given pattern parts (MERGE passes its one part).
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> create_pattern(ExecutionContext<S>& cx,
                                                       std::span<const PatternPart> parts,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes) {
  const std::vector<NameId> names = create_detail::walk_names(cx.state, parts);
  create_detail::expect_creations(cx, parts, rows, base, changes);
  for (Row& row : rows) {
    create_detail::ChainWalk<S> w{cx, base, changes, names.data(), row, &row, Row()};
    for (const PatternPart& part : parts)
      if (const auto* chain = std::get_if<PatternChain>(&part.element.v)) QUARL_CHECK(w.walk(*chain));
  }
  changes.recount();
  return rows;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_create(ExecutionContext<S>& cx, const CreateClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes) {
  return create_pattern(cx, std::span<const PatternPart>(c.pattern.parts), std::move(rows), base,
                        changes);
}

}  // namespace quarl

// CREATE: for every row, walk the pattern, reuse the nodes its variables
// already hold and create every other node and every relationship, binding
// the new entities into the row. MERGE creates through the same walk, but
// refuses to reuse a node that lacks the pattern's labels or properties:
// CREATE leaves such a node as it is, and MERGE would then report a pattern
// that does not exist.
//
// A new node's variable is visible to the rest of the clause; a new
// relationship's only to the clauses after it (it goes into the output row,
// not into the row the clause's own expressions see).
#pragma once

#include <span>

#include "support/graveyard.hpp"
#include "executor/clauses/updating_impl.hpp"
#include "executor/matcher/conditions.hpp"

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

// Whether a node passes a node pattern, as the matcher tests it: every
// label present, then each property equal by values_equal, an absent one
// reading as Null (a parameter that is no map places no condition).
template <GraphBackend S>
Result<bool, ExecutorError> node_fits(const EvalContext<S>& ev, const NodeValue& node,
                                      const NodePattern& np, const Bindings& b) {
  if (!labels_hold(node, np.labels)) return false;
  auto equal = [&](std::string_view key, const Value& want) {
    const Value* have = node.properties.find(key);
    return have ? values_equal(want, *have) : want.is_null();
  };
  if (!np.properties) return true;
  if (const auto* m = std::get_if<PatternProperties::Map>(&np.properties->v)) {
    for (const auto& [key, e] : m->entries)
      if (!equal(key, QUARL_TRY(evaluate_expression(ev, e, b)))) return false;
    return true;
  }
  const auto& name = std::get<PatternProperties::Parameter>(np.properties->v).name;
  const Value* v = update_detail::parameters_of(ev.state, b).find(name);
  if (!v || !v->is(ValueKind::Map)) return true;
  for (const auto& [key, want] : v->as_map())
    if (!equal(key, want)) return false;
  return true;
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
  bool merging = false; // a reused node must pass its node pattern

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
      if (v && v->is(ValueKind::Node)) {
        if (merging && !QUARL_TRY(node_fits(cx.eval(), v->as_node(), np, bindings())))
          return err(ExecutorError::ConstraintViolation(
              "MERGE cannot add labels or properties to the bound node " + *np.variable));
        return v->as_node().id;
      }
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
    changes.node_property_pairs.add_created(id, rec.properties);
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
        changes.relationship_property_pairs.add_created(id, r->properties.map());
        if (rel_name != kNoName) bind_relationship(rel_name, update_detail::relationship_value(cx.store, *r));
      }
      prev = next;
    }
    return Unit{};
  }
};

// The nodes a row ahead will link, for stores that can be asked for them
// early (step 0: the value, 1 and 2: the store's steps): rows are created
// one after the other, and their waits on memory then overlap.
template <GraphBackend S>
void prefetch_links(const S& store, const std::vector<NameId>& names, const Row& row, int step) {
  if constexpr (requires { store.prefetch_node(NodeId{}, 0); }) {
    for (NameId n : names) {
      const Value* v = n == kNoName ? nullptr : row.find(n);
      if (!v || !v->is(ValueKind::Node)) continue;
      if (step == 0)
        __builtin_prefetch(&v->as_node());
      else
        store.prefetch_node(v->as_node().id, step - 1);
    }
  }
}

}  // namespace create_detail

// The CREATE walk over given pattern parts (MERGE passes its one part,
// `merging`).
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> create_pattern(ExecutionContext<S>& cx,
                                                       std::span<const PatternPart> parts,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes, bool merging = false) {
  BuryOnStop bury_stopped(rows);
  const std::vector<NameId> names = create_detail::walk_names(cx.state, parts);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QUARL_POLL(interrupted());
    // Rows 6, 4 and 2 ahead: the nodes they will link, one step further each.
    for (int step = 0; step < 3; ++step)
      if (i + 6 - 2 * step < rows.size()) create_detail::prefetch_links(cx.store, names, rows[i + 6 - 2 * step], step);
    Row& row = rows[i];
    create_detail::ChainWalk<S> w{cx, base, changes, names.data(), row, &row, Row(), merging};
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

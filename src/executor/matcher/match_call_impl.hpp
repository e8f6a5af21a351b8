// One call of the matcher: the caller's bindings looked up once, the
// property maps evaluated once, entity values from the query's cache, and
// the start nodes of a chain (the node test on stored records, candidates
// from a property index, the smallest label set or the whole store).
#pragma once

#include <algorithm>

#include "executor/evaluator/evaluator.hpp"
#include "executor/matcher/conditions.hpp"
#include "executor/matcher/pattern_plan.hpp"
#include "graph/graph_backend.hpp"

namespace quarl {
namespace match_detail {

// One relationship of a match: its endpoints and the node it leads to
// along the chain (the end other than the node before it; a self-loop stays).
// It comes from the store (rec) or, for a list the caller bound, is that
// list's value.
struct Hop {
  RelId id = 0;
  NodeId start = 0;
  NodeId end = 0;
  NodeId to = 0;
  const RelationshipRecord* rec = nullptr;
  const Value* value = nullptr;
};

// One node of a match and the relationships of the step that reached it.
struct LevelView {
  NodeId node = 0;
  const Value* bound = nullptr;  // the caller's value for a bound end
  std::span<const Hop> hops;
  // When set, one slot per hop where its value is kept once made (Null
  // until then): the rows of one prefix share them.
  Value* hop_values = nullptr;
};

template <GraphBackend S>
struct MatchCall {
  const EvalContext<S>& cx;
  PatternPlan& plan;
  const Bindings* b = nullptr;  // the call's bindings
  std::vector<EntryValue> entries;
  std::vector<const Value*> bound;  // per pattern variable: the caller's value, or null
  bool can_fail = false;

  const S& store() const { return cx.store; }
  QueryState& state() const { return cx.state; }
  const ValueMap& parameters() const { return b->parameters ? *b->parameters : cx.state.parameters; }

  // Starts a call against these bindings.
  void prepare(const Bindings& bindings) {
    b = &bindings;
    entries.clear();
    entries.resize(plan.entry_count);
    bound.assign(plan.vars.size(), nullptr);
    for (std::size_t i = 0; i < plan.vars.size(); ++i) bound[i] = b->lookup(plan.vars[i]);
    can_fail = false;
    for (const PartPlan& part : plan.parts) {
      if (part.malformed) can_fail = true;
      evaluate(part.start.props);
      for (const StepPlan& s : part.steps) {
        evaluate(s.rel.props);
        evaluate(s.node.props);
      }
    }
  }

  void evaluate(const PropertyPlan& p) {
    if (p.kind != PropertyPlan::Kind::Map) return;
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
      EntryValue& e = entries[p.first_entry + i];
      auto r = evaluate_expression(cx, *p.values[i], *b);
      if (r.ok()) {
        e.value = std::move(r).value();
      } else {
        e.error = std::move(r).error();
        can_fail = true;
      }
    }
  }

  const Value* bound_value(std::uint32_t var_index) const {
    return var_index == kNoVar ? nullptr : bound[var_index];
  }

  // A parameter map that is no map places no condition.
  Conditions conditions(const PropertyPlan& p) const {
    Conditions c;
    switch (p.kind) {
      case PropertyPlan::Kind::None:
        break;
      case PropertyPlan::Kind::Map:
        c.keys = p.keys.data();
        c.entries = entries.data() + p.first_entry;
        c.count = p.keys.size();
        for (std::size_t i = 0; i < c.count; ++i)
          if (c.entries[i].error) c.has_error = true;
        break;
      case PropertyPlan::Kind::Parameter:
        if (const Value* v = parameters().find(p.parameter); v && v->is(ValueKind::Map)) {
          c.map = &v->as_map();
          c.count = c.map->size();
        }
        break;
    }
    return c;
  }

  // ---- Entity values, built once per id ----------------------------------

  Value node_value(const NodeRecord& rec) {
    auto [it, fresh] = state().match_cache.nodes.try_emplace(rec.id);
    if (fresh) it->second = Value::node(node_value_from_record(rec.id, rec.labels, rec.properties));
    return it->second;
  }
  Value node_value(NodeId id) {
    auto& nodes = state().match_cache.nodes;
    auto [it, fresh] = nodes.try_emplace(id);
    if (!fresh) return it->second;
    const NodeRecord* rec = store().get_node(id);
    if (!rec) {
      nodes.erase(it);
      return Value();
    }
    it->second = Value::node(node_value_from_record(rec->id, rec->labels, rec->properties));
    return it->second;
  }
  Value node_value(const LevelView& l) { return l.bound ? *l.bound : node_value(l.node); }

  // A relationship's value, made anew (for callers that keep it).
  static Value make_relationship_value(const Hop& h) {
    if (h.value) return *h.value;
    return Value::relationship(relationship_value_from_record(
        h.id, std::string(h.rec->rel_type.view()), h.start, h.end, h.rec->properties));
  }
  // The same through the query's cache.
  Value relationship_value(const Hop& h) {
    if (h.value) return *h.value;
    auto [it, fresh] = state().match_cache.relationships.try_emplace(h.id);
    if (fresh)
      it->second = Value::relationship(relationship_value_from_record(
          h.id, std::string(h.rec->rel_type.view()), h.start, h.end, h.rec->properties));
    return it->second;
  }

  // ---- Node test -----------------------------------------------------------

  Result<bool, ExecutorError> node_test(const NodeRecord& rec, const NodePlan& n, const Conditions& c,
                                        const std::string* skip_label = nullptr) {
    if (!labels_hold(rec, n.labels, skip_label)) return false;
    if (c.empty()) return true;
    return conditions_hold(c, rec.properties);
  }

  // ---- Start nodes ---------------------------------------------------------

  // Calls f(const NodeRecord&) -> Result<bool (go on), ExecutorError> for
  // every stored node that passes the node pattern, in candidate order.
  template <class F>
  Result<bool, ExecutorError> for_each_start(const NodePlan& n, F&& f) {
    Conditions c = conditions(n.props);
    std::optional<ExecutorError> failure;
    bool go_on = true;
    auto visit = [&](const NodeRecord& rec, const std::string* skip) -> bool {
      auto t = node_test(rec, n, c, skip);
      if (!t.ok()) {
        failure = std::move(t).error();
        return false;
      }
      if (!*t) return true;
      auto r = f(rec);
      if (!r.ok()) {
        failure = std::move(r).error();
        return false;
      }
      go_on = *r;
      return go_on;
    };
    if (n.labels.empty()) {
      for (const NodeRecord& rec : store().all_nodes())
        if (!visit(rec, nullptr)) break;
    } else if (!indexed_candidates(n, c, visit)) {
      // The smallest label set; the node test checks the other labels.
      const std::string* best = &n.labels[0];
      std::size_t best_size = store().count_nodes_with_label(*best);
      for (const std::string& l : n.labels) {
        if (best_size == 0) break;
        std::size_t size = store().count_nodes_with_label(l);
        if (size < best_size) {
          best = &l;
          best_size = size;
        }
      }
      store().for_each_node_with_label(*best, [&](const NodeRecord& rec) { return visit(rec, best); });
    }
    if (failure) return err(std::move(*failure));
    return go_on;
  }

  // Candidates from a property index of (label, key) for an entry of the
  // map, when the store keeps one and no entry is in error (an entry in
  // error must be met by the same candidates as without index). False when
  // no index serves.
  template <class Visit>
  bool indexed_candidates(const NodePlan& n, const Conditions& c, Visit& visit) {
    if constexpr (!SchemaBackend<S>) {
      return false;
    } else {
      if (c.empty() || c.has_error) return false;
      std::vector<PropertyValue> forms, best_forms;
      const std::string* best_label = nullptr;
      std::string_view best_key;
      std::size_t best_count = 0;
      for (const std::string& l : n.labels) {
        for (std::size_t i = 0; i < c.count; ++i) {
          std::string_view key = c.key(i);
          if (!store().has_property_index(l, key)) continue;
          if (!index_probe_forms(c.value(i), forms)) continue;
          std::size_t count = 0;
          for (const PropertyValue& f : forms) count += store().indexed_count(l, key, f);
          if (!best_label || count < best_count) {
            best_label = &l;
            best_key = key;
            best_count = count;
            best_forms = forms;
          }
        }
      }
      if (!best_label) return false;
      // The index lists nodes in no order of its own: take them by id so
      // runs agree.
      std::vector<const NodeRecord*> found;
      found.reserve(best_count);
      for (const PropertyValue& f : best_forms)
        store().for_each_indexed_node(*best_label, best_key, f,
                                      [&](const NodeRecord& rec) { found.push_back(&rec); });
      std::sort(found.begin(), found.end(),
                [](const NodeRecord* x, const NodeRecord* y) { return x->id < y->id; });
      for (const NodeRecord* rec : found)
        if (!visit(*rec, nullptr)) break;
      return true;
    }
  }
};

}  // namespace match_detail
}  // namespace quarl

// One relationship step of a chain: the neighbours of a node by direction,
// and the single hop, as a generator the chain drivers pull matches from.
//
// Tests that cannot fail (uniqueness, type, a bound relationship) are made
// while the neighbours are listed; the node test and the relationship's
// property map follow in that order, so an entry in error is met exactly
// when a candidate reaches it.
#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "executor/matcher/match_call_impl.hpp"

namespace quarl {
namespace match_detail {

// The relationships of a node for one direction, in the store's list
// order: outgoing, incoming, or both (outgoing first, then the incoming
// ones that are no self-loop, which the outgoing list holds already).
// f(const Hop&) -> bool (go on); false when f stopped the walk.
template <GraphBackend S, class F>
bool for_each_hop(const S& store, NodeId from, Direction d, F&& f) {
  bool go = true;
  if (d != Direction::Incoming)
    store.for_each_outgoing(from, [&](NodeId other, const RelationshipRecord& r) {
      go = f(Hop{r.id, from, other, other, &r, nullptr});
      return go;
    });
  if (!go) return false;
  if (d != Direction::Outgoing)
    store.for_each_incoming(from, [&](NodeId other, const RelationshipRecord& r) {
      if (d == Direction::Both && other == from) return true;
      go = f(Hop{r.id, other, from, other, &r, nullptr});
      return go;
    });
  return go;
}

// The same hops into a list, those `keep(const Hop&)` accepts.
template <GraphBackend S, class Keep>
void list_hops(const S& store, NodeId from, Direction d, std::vector<Hop>& out, Keep&& keep) {
  out.clear();
  for_each_hop(store, from, d, [&](const Hop& h) {
    if (keep(h)) out.push_back(h);
    return true;
  });
}

// The direction that walks a pattern's relationships back to front.
inline Direction reversed(Direction d) {
  return d == Direction::Outgoing ? Direction::Incoming
                                  : d == Direction::Incoming ? Direction::Outgoing : Direction::Both;
}

// Whether the rows keep the value of the node a step reaches: its variable
// is named, it is the chain's last node, or a path lists it.
inline bool needs_node_values(const PartPlan& part, std::size_t step) {
  return part.steps[step].node.var != kNoName || step + 1 == part.steps.size() || part.path_var != kNoName;
}

// Asks the memory for a node's properties ahead of building its value
// (the rows of a step are made soon after its candidates are listed, and
// their misses then overlap).
template <GraphBackend S>
void prefetch_properties(const S& store, NodeId id) {
  if (const NodeRecord* r = store.get_node(id)) __builtin_prefetch(r->properties.entries().data());
}

// The relationship ids a partial match has used. Few: a short list; many
// (long variable-length paths): a hash set.
class UsedIds {
 public:
  void clear() {
    small_.clear();
    big_.clear();
    big_mode_ = false;
  }
  void add(RelId id) {
    if (!big_mode_) {
      if (small_.size() < 16) {
        small_.push_back(id);
        return;
      }
      big_.insert(small_.begin(), small_.end());
      small_.clear();
      big_mode_ = true;
    }
    big_.insert(id);
  }
  // Removes an id added once (the last hop of a path being backtracked).
  void remove(RelId id) {
    if (big_mode_) {
      big_.erase(id);
      return;
    }
    for (std::size_t i = small_.size(); i-- > 0;)
      if (small_[i] == id) {
        small_.erase(small_.begin() + std::ptrdiff_t(i));
        return;
      }
  }
  bool contains(RelId id) const {
    if (big_mode_) return big_.contains(id);
    for (RelId x : small_)
      if (x == id) return true;
    return false;
  }
  void add_levels(std::span<const LevelView> levels) {
    for (const LevelView& l : levels)
      for (const Hop& h : l.hops) add(h.id);
  }

 private:
  absl::InlinedVector<RelId, 16> small_;
  absl::flat_hash_set<RelId> big_;
  bool big_mode_ = false;
};

// What a step's variable is held to: nothing, an id, or no match at all (a
// binding of the wrong kind, Null included: there is no wildcard).
struct Held {
  bool none_match = false;
  bool by_id = false;
  std::uint64_t id = 0;
};

template <GraphBackend S>
Held held_node(MatchCall<S>& call, const NodePlan& n, const EarlierBinding& earlier,
               std::span<const LevelView> levels) {
  Held h;
  if (earlier.kind == EarlierBinding::Kind::Node) {
    h.by_id = true;
    h.id = levels[earlier.level].node;
  } else if (earlier.kind != EarlierBinding::Kind::None) {
    h.none_match = true;
  } else if (const Value* v = call.bound_value(n.var_index)) {
    if (v->is(ValueKind::Node)) {
      h.by_id = true;
      h.id = v->as_node().id;
    } else {
      h.none_match = true;
    }
  }
  return h;
}

// A single hop from the last node of a partial match.
template <GraphBackend S>
class HopStep {
 public:
  // Lists the candidates; the views are read here only.
  void start(MatchCall<S>& call, const PartPlan& part, std::uint32_t index, std::span<const LevelView> levels) {
    const StepPlan& step = part.steps[index];
    call_ = &call;
    step_ = &step;
    pos_ = 0;
    candidates_.clear();
    node_conds_ = call.conditions(step.node.props);
    rel_conds_ = call.conditions(step.rel.props);
    want_ = held_node(call, step.node, step.node_earlier, levels);
    if (want_.none_match) return;
    used_.clear();
    used_.add_levels(levels);
    TypeTest type{&step.rel.types};
    NodeId from = levels.back().node;
    auto keep = [&](const Hop& h) { return !used_.contains(h.id) && type(h.rec->rel_type); };

    const EarlierBinding& e = step.rel_earlier;
    if (e.kind != EarlierBinding::Kind::None) return;  // a relationship of this chain cannot recur; others are the wrong kind
    const Value* bound = call.bound_value(step.rel.var_index);
    if (!bound) {
      list_hops(call.store(), from, step.rel.direction, candidates_, keep);
      if (needs_node_values(part, index))
        for (const Hop& h : candidates_) prefetch_properties(call.store(), h.to);
      return;
    }
    if (!bound->is(ValueKind::Relationship)) return;
    // The caller's relationship is the only candidate: check it joins `from`
    // in the pattern's direction instead of listing the node's neighbours.
    RelId id = bound->as_relationship().id;
    const RelationshipRecord* rec = call.store().get_relationship(id);
    auto ends = call.store().relationship_endpoints(id);
    if (!rec || !ends) return;
    Hop h{id, ends->start, ends->end, 0, rec, nullptr};
    Direction d = step.rel.direction;
    if (d != Direction::Incoming && ends->start == from)
      h.to = ends->end;
    else if (d != Direction::Outgoing && ends->end == from)
      h.to = ends->start;
    else
      return;
    if (keep(h)) candidates_.push_back(h);
  }

  // The next candidate that passes; false when there is none left.
  Result<bool, ExecutorError> next() {
    const S& store = call_->store();
    while (pos_ < candidates_.size()) {
      const Hop& h = candidates_[pos_++];
      // A bound node decides first when nothing can fail (cheaper than the
      // node test; the order only matters for errors).
      if (want_.by_id && !call_->can_fail && h.to != want_.id) continue;
      // A node the adjacency led to exists: its record is read only when
      // there is something to test.
      if (!step_->node.labels.empty() || !node_conds_.empty()) {
        const NodeRecord* rec = store.get_node(h.to);
        if (!rec) continue;
        bool ok = QUARL_TRY(call_->node_test(*rec, step_->node, node_conds_));
        if (!ok) continue;
      }
      if (want_.by_id && h.to != want_.id) continue;
      if (!rel_conds_.empty() && !QUARL_TRY(conditions_hold(rel_conds_, h.rec->properties))) continue;
      current_ = h;
      current_value_ = Value();
      return true;
    }
    return false;
  }

  std::span<const Hop> hops() const { return {&current_, 1}; }
  Value* hop_values() { return &current_value_; }
  NodeId node() const { return current_.to; }

 private:
  MatchCall<S>* call_ = nullptr;
  const StepPlan* step_ = nullptr;
  std::vector<Hop> candidates_;
  std::size_t pos_ = 0;
  Conditions node_conds_;
  Conditions rel_conds_;
  Held want_;
  UsedIds used_;
  Hop current_;
  Value current_value_;
};

}  // namespace match_detail
}  // namespace quarl

// A variable-length step (-[*min..max]->) as a generator of paths.
//
// The search is an iterative backtracking depth-first walk holding one path
// and one used-relationship set: each frame lists its passing extensions in
// neighbour order when it is first reached and takes them last first, so a
// path comes before its extensions and the results come in the order of a
// stack of copied paths, without the copies. The depth is bounded only by
// the relationships reachable, never by the call stack.
//
// A list the caller bound to the variable is walked instead (an empty list
// is the zero-length walk); a binding of any other kind matches nothing.
// With direction Both a path and its reverse (a cycle through the start
// found both ways round) count once: the first found stays.
#pragma once

#include "support/hash_tables.hpp"

#include "executor/matcher/expand_impl.hpp"

namespace quarl {
namespace match_detail {

template <GraphBackend S>
class VarStep {
 public:
  void start(MatchCall<S>& call, const PartPlan& part, std::uint32_t index, std::span<const LevelView> levels) {
    const StepPlan& step = part.steps[index];
    prefetch_ = needs_node_values(part, index);
    call_ = &call;
    step_ = &step;
    poll_ = call.state().poll;
    from_ = levels.back().node;
    mode_ = Mode::Done;
    path_.clear();
    values_.clear();
    frames_.clear();
    children_.clear();
    child_lists_.clear();
    listed_.hops.clear();
    seen_.clear();
    node_conds_ = call.conditions(step.node.props);
    filtered_ = call.filtered(step.node.var);
    // A parameter map is tested on every relationship of the path like a
    // map literal.
    rel_conds_ = call.conditions(step.rel.props);
    want_ = held_node(call, step.node, step.node_earlier, levels);
    if (want_.none_match) return;

    const EarlierBinding& e = step.rel_earlier;
    if (e.kind == EarlierBinding::Kind::RelationshipList) {
      for (const Hop& h : levels[e.level].hops) path_.push_back(h);
      mode_ = Mode::Walk;
      return;
    }
    if (e.kind != EarlierBinding::Kind::None) return;
    if (const Value* bound = call.bound_value(step.rel.var_index)) {
      if (!bound->is(ValueKind::List)) return;
      for (const Value& v : bound->as_list()) {
        if (!v.is(ValueKind::Relationship)) {
          path_.clear();
          return;
        }
        const RelationshipValue& r = v.as_relationship();
        path_.push_back(Hop{r.id, r.start_node_id, r.end_node_id, 0, nullptr, &v});
      }
      mode_ = Mode::Walk;
      return;
    }

    used_.clear();
    used_.add_levels(levels);
    for (RelId id : call.excluded) used_.add(id);
    for (const auto& [later, var] : part.rel_vars)
      if (later > index)
        if (const Value* v = call.bound_value(var); v && v->is(ValueKind::Relationship))
          used_.add(v->as_relationship().id);
    mode_ = Mode::Zero;
  }

  // The next path; false when there is none left. node() and hops() then
  // describe it until the next call.
  Result<bool, ExecutorError> next() {
    switch (mode_) {
      case Mode::Done:
        return false;
      case Mode::Walk: {
        mode_ = Mode::Done;
        return walk();
      }
      case Mode::Zero: {
        mode_ = Mode::Search;
        frames_.push_back(Frame{from_});
        if (step_->rel.min == 0) {
          end_ = from_;
          if (QUARL_TRY(emit_test(from_)) && accept()) return true;
        }
        return search();
      }
      case Mode::Search:
        return search();
    }
    return false;
  }

  NodeId node() const { return end_; }
  std::span<const Hop> hops() const { return path_; }
  // Values of the path's relationships once made: a prefix's are made once
  // for all the paths that extend it.
  Value* hop_values() {
    values_.resize(path_.size());
    return values_.data();
  }

 private:
  enum class Mode : std::uint8_t { Done, Walk, Zero, Search };
  static constexpr std::uint32_t kNotListed = ~std::uint32_t{0};
  struct Frame {
    NodeId node;
    std::uint32_t child_begin = 0;
    std::uint32_t child_end = 0;
    std::uint32_t cursor = 0;
    bool expanded = false;
    // The node's hops when its parent listed them already (see expand), and
    // where the hops this frame lists for its children begin.
    std::uint32_t listed_begin = kNotListed;
    std::uint32_t listed_end = 0;
    std::uint32_t listed_mark = 0;
  };

  // The end node of a path passes the node pattern. A node the store's
  // adjacency led to exists: without labels or properties to test, its
  // record is not read.
  Result<bool, ExecutorError> emit_test(NodeId id, bool listed = false) {
    if (want_.by_id && !call_->can_fail && id != want_.id) return false;
    if (listed && step_->node.labels.empty() && node_conds_.empty() && !filtered_) return true;
    const NodeRecord* rec = call_->store().get_node(id);
    if (!rec) return false;
    return call_->node_test(*rec, step_->node, node_conds_);
  }

  // Held to a bound end node; with direction Both, not the reverse of a
  // path found before.
  bool accept() {
    if (want_.by_id && end_ != want_.id) return false;
    if (step_->rel.direction != Direction::Both) return true;
    std::vector<RelId> key;
    key.reserve(path_.size() + 1);
    key.push_back(end_);
    bool reversed = false;
    for (std::size_t i = 0, n = path_.size(); i < n; ++i) {
      RelId f = path_[i].id, r = path_[n - 1 - i].id;
      if (f != r) {
        reversed = r < f;
        break;
      }
    }
    if (reversed)
      for (std::size_t i = path_.size(); i-- > 0;) key.push_back(path_[i].id);
    else
      for (const Hop& h : path_) key.push_back(h.id);
    return seen_.insert(std::move(key)).second;
  }

  Result<bool, ExecutorError> walk() {
    NodeId cur = from_;
    Direction d = step_->rel.direction;
    for (Hop& h : path_) {
      if (d != Direction::Incoming && h.start == cur)
        h.to = h.end;
      else if (d != Direction::Outgoing && h.end == cur)
        h.to = h.start;
      else
        return false;
      cur = h.to;
      // The path's nodes must be in the store (a path variable lists them).
      if (!call_->store().get_node(cur)) return false;
    }
    end_ = cur;
    if (!QUARL_TRY(emit_test(cur))) return false;
    return !want_.by_id || cur == want_.id;
  }

  // Lists the passing extensions of the top frame. When they will be
  // expanded in turn, their own hops are listed too, all at once (the
  // store walks the lists side by side); the tests that depend on the path
  // (used relationships, the property map) wait for each one's turn.
  Status<ExecutorError> expand() {
    Frame& f = frames_.back();
    f.expanded = true;
    f.child_begin = f.child_end = f.cursor = std::uint32_t(children_.size());
    f.listed_mark = std::uint32_t(listed_.hops.size());
    if (path_.size() >= step_->rel.max) return Unit{};
    TypeTest type{&step_->rel.types};
    types_.resolve(call_->store(), step_->rel.types);
    std::optional<ExecutorError> failure;
    std::uint64_t listed = 0;
    auto consider = [&](const Hop& h) {
      ++listed;
      if (used_.contains(h.id)) return true;
      if (!rel_conds_.empty()) {
        auto ok = conditions_hold(rel_conds_, h.rec->properties);
        if (!ok.ok()) {
          failure = std::move(ok).error();
          return false;
        }
        if (!*ok) return true;
      }
      children_.push_back(h);
      return true;
    };
    if (f.listed_begin != kNotListed) {
      for (std::uint32_t i = f.listed_begin; i < f.listed_end; ++i)
        if (!consider(listed_.hops[i])) break;
    } else {
      for_each_hop(
          call_->store(), f.node, step_->rel.direction,
          [&](const Hop& h) { return !type(h.rec->rel_type) || consider(h); }, &types_);
    }
    call_->state().hops_listed += listed;
    Frame& top = frames_.back();
    std::uint32_t end = std::uint32_t(children_.size());
    child_lists_.resize(end, {kNotListed, 0});
    if (failure) return err(std::move(*failure));
    if (end - top.child_begin > 1 && path_.size() + 1 < step_->rel.max) {
      next_nodes_.clear();
      for (std::uint32_t i = top.child_begin; i < end; ++i) next_nodes_.push_back(children_[i].to);
      listed_.ranges.clear();
      list_hops_of(
          call_->store(), std::span<const NodeId>(next_nodes_), step_->rel.direction, listed_,
          [&](const Hop& h) { return type(h.rec->rel_type); }, &types_);
      for (std::uint32_t i = top.child_begin; i < end; ++i) child_lists_[i] = listed_.ranges[i - top.child_begin];
    }
    // The paths these extensions end will become rows that hold the end
    // node's value: ask for the nodes' properties now, all at once.
    if (prefetch_ && path_.size() + 1 >= step_->rel.min)
      for (std::uint32_t i = top.child_begin; i < end; ++i) prefetch_properties(call_->store(), children_[i].to);
    top.child_end = top.cursor = end;
    return Unit{};
  }

  Result<bool, ExecutorError> search() {
    while (!frames_.empty()) {
      QUARL_POLL(poll_());
      if (!frames_.back().expanded) QUARL_CHECK(expand());
      Frame& f = frames_.back();
      if (f.cursor > f.child_begin) {
        std::uint32_t at = --f.cursor;
        Hop h = children_[at];
        if (values_.size() > path_.size()) values_.resize(path_.size());
        path_.push_back(h);
        used_.add(h.id);
        Frame next{h.to};
        next.listed_begin = child_lists_[at].first;
        next.listed_end = child_lists_[at].second;
        frames_.push_back(next);
        if (path_.size() >= step_->rel.min) {
          end_ = h.to;
          if (QUARL_TRY(emit_test(h.to, true)) && accept()) return true;
        }
        continue;
      }
      children_.resize(f.child_begin);
      child_lists_.resize(f.child_begin);
      listed_.hops.resize(f.listed_mark);
      frames_.pop_back();
      if (!frames_.empty()) {
        used_.remove(path_.back().id);
        path_.pop_back();
      }
    }
    return false;
  }

  MatchCall<S>* call_ = nullptr;
  const StepPlan* step_ = nullptr;
  Poll poll_{nullptr};  // the query's, from start()
  bool prefetch_ = false;
  Mode mode_ = Mode::Done;
  NodeId from_ = 0;
  NodeId end_ = 0;
  Conditions node_conds_;
  bool filtered_ = false;  // the caller filters the end node
  Conditions rel_conds_;
  StepTypes types_;
  Held want_;
  UsedIds used_;
  std::vector<Hop> path_;
  std::vector<Value> values_;  // of path_'s first hops, Null where not made
  std::vector<Frame> frames_;
  std::vector<Hop> children_;
  // Per entry of children_: its hops in listed_, when listed ahead.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> child_lists_;
  HopLists listed_;
  std::vector<NodeId> next_nodes_;
  FlatHashSet<std::vector<RelId>> seen_;
};

}  // namespace match_detail
}  // namespace quarl

// Shortest paths of a shortestPath / allShortestPaths part: one
// breadth-first search per first node serves every last node.
//
// The search follows the relationship pattern (direction, types, property
// map), level by level, in the order the store lists each node's
// relationships; the first discovery of a node sets its parent, and for
// allShortestPaths every relationship from the level before is kept as a
// further parent, in the order found. It stops once every last node is
// settled or the next level would pass the length bound. Visited nodes sit
// in a hash map (no table sized by the largest id) and the paths are read
// back with an explicit stack.
#pragma once

#include "support/hash_tables.hpp"

#include "executor/matcher/expand_impl.hpp"

namespace quarl {
namespace match_detail {

template <GraphBackend S>
class ShortestSearch {
 public:
  // Searches from `from` towards the `targets` (which do not hold `from`).
  Status<ExecutorError> run(MatchCall<S>& call, const StepPlan& step, NodeId from,
                            const FlatHashSet<NodeId>& targets, bool all) {
    clear();
    add_node(from, 0);
    call_ = &call;
    step_ = &step;
    poll_ = call.state().poll;
    all_ = all;
    rel_conds_ = call.conditions(step.rel.props);
    type_ = TypeTest{&step.rel.types};
    types_.resolve(call.store(), step.rel.types);
    // One target: search from both ends (an entry in error keeps the plain
    // search, whose order decides which hop meets it first).
    if (targets.size() == 1 && !call.can_fail) return run_two_sided(*targets.begin());
    std::size_t remaining = targets.size();
    std::uint32_t settle = 0;  // the greatest distance of a target found
    bool stop = false;
    for (std::size_t head = 0; head < nodes_.size() && !stop; ++head) {
      std::uint32_t d = dist_[head];
      // allShortestPaths: a target is settled once the whole level before
      // it has been expanded.
      if (remaining == 0 && d >= settle) break;
      if (d >= step.rel.max) break;
      QUARL_CHECK(expand(head, [&](std::uint32_t, NodeId to, bool fresh) {
        if (fresh && targets.contains(to)) {
          --remaining;
          settle = d + 1;
          if (remaining == 0 && !all) stop = true;
        }
        return !stop;
      }));
    }
    return Unit{};
  }

  bool reached(NodeId id) const { return index_.contains(id); }

  // The path of first discoveries to a reached node.
  void path_to(NodeId id, std::vector<Hop>& out) const {
    out.clear();
    for (std::uint32_t v = index_.at(id); v != 0;) {
      const Pred& p = preds_[head_[v]];
      out.push_back(p.hop);
      v = p.from;
    }
    std::reverse(out.begin(), out.end());
  }

  // Every shortest path to a reached node: the last parents in the order
  // found, and for each, recursively, its own, the choices nearest the
  // start changing fastest. f(span<const Hop>) -> bool (go on).
  template <class F>
  bool for_each_path(NodeId id, F&& f) {
    struct Frame {
      std::uint32_t node;
      std::uint32_t pred;  // the parent being followed
    };
    std::vector<Frame> stack{{index_.at(id), 0}};
    stack.back().pred = head_[stack.back().node];
    std::vector<Hop> path;
    auto advance = [&] {
      stack.pop_back();
      if (!stack.empty()) stack.back().pred = preds_[stack.back().pred].next;
    };
    while (!stack.empty()) {
      if (poll_()) return false;  // the statement fails at its end
      Frame top = stack.back();
      if (top.node == 0) {
        path.clear();
        for (std::size_t i = stack.size() - 1; i-- > 0;) path.push_back(preds_[stack[i].pred].hop);
        if (!f(std::span<const Hop>(path))) return false;
        advance();
        continue;
      }
      if (top.pred == kNone) {
        advance();
        continue;
      }
      std::uint32_t parent = preds_[top.pred].from;
      stack.push_back(Frame{parent, head_[parent]});
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Pred {
    std::uint32_t from;
    Hop hop;
    std::uint32_t next;
  };

  void clear() {
    index_.clear();
    nodes_.clear();
    dist_.clear();
    head_.clear();
    tail_.clear();
    preds_.clear();
    back_.clear();
  }

  // Whether a hop passes the relationship pattern.
  Result<bool, ExecutorError> passes(const Hop& h) const {
    if (!type_(h.rec->rel_type)) return false;
    if (rel_conds_.empty()) return true;
    return conditions_hold(rel_conds_, h.rec->properties);
  }

  // Expands the node at `head` one level: every passing hop discovers its
  // node (first discovery sets the parent; allShortestPaths keeps every
  // parent from the level before). seen(index, node, fresh) -> bool (go
  // on); `admit(node)` may refuse a node.
  template <class Seen, class Admit>
  Status<ExecutorError> expand(std::size_t head, Seen&& seen, Admit&& admit) {
    QUARL_POLL(poll_());
    std::uint32_t d = dist_[head];
    std::optional<ExecutorError> failure;
    for_each_hop(call_->store(), nodes_[head], step_->rel.direction, [&](const Hop& h) {
      auto ok = passes(h);
      if (!ok.ok()) {
        failure = std::move(ok).error();
        return false;
      }
      if (!*ok || !admit(h.to)) return true;
      auto [it, fresh] = index_.try_emplace(h.to, std::uint32_t(nodes_.size()));
      std::uint32_t at = it->second;
      if (fresh) {
        add_node(h.to, d + 1);
        add_pred(at, std::uint32_t(head), h);
      } else if (all_ && dist_[at] == d + 1) {
        add_pred(at, std::uint32_t(head), h);
      } else {
        return true;
      }
      return seen(at, h.to, fresh);
    }, &types_);
    if (failure) return err(std::move(*failure));
    return Unit{};
  }
  template <class Seen>
  Status<ExecutorError> expand(std::size_t head, Seen&& seen) {
    return expand(head, seen, [](NodeId) { return true; });
  }

  // The search from both ends for one target: whole levels, the smaller
  // side first, until the sides meet (at distance d = forward radius +
  // backward radius). The forward levels are those of the one-sided
  // search, parents included; past them the forward search goes on only
  // through nodes at the right distance from the target, which are exactly
  // the nodes of shortest paths, met in the same order as the one-sided
  // search meets them. So parents, paths and their order stay the same.
  Status<ExecutorError> run_two_sided(NodeId target) {
    std::vector<NodeId> back_level{target}, next;
    back_.emplace(target, 0);
    std::uint32_t rf = 0, rb = 0;
    std::size_t level_begin = 0;  // first node of forward level rf
    bool met = false;
    Direction back_dir = reversed(step_->rel.direction);
    while (!met) {
      std::size_t fsize = nodes_.size() - level_begin;
      if (fsize == 0 || back_level.empty()) return Unit{};
      if (std::uint64_t(rf) + rb >= step_->rel.max) return Unit{};
      if (fsize <= back_level.size()) {
        std::size_t end = nodes_.size();
        for (std::size_t head = level_begin; head < end; ++head)
          QUARL_CHECK(expand(head, [&](std::uint32_t, NodeId to, bool fresh) {
            if (fresh && back_.contains(to)) met = true;
            return true;
          }));
        level_begin = end;
        ++rf;
      } else {
        next.clear();
        std::optional<ExecutorError> failure;
        for (NodeId u : back_level) {
          QUARL_POLL(poll_());
          for_each_hop(call_->store(), u, back_dir, [&](const Hop& h) {
            auto ok = passes(h);
            if (!ok.ok()) {
              failure = std::move(ok).error();
              return false;
            }
            if (*ok && back_.try_emplace(h.to, rb + 1).second) {
              next.push_back(h.to);
              if (index_.contains(h.to)) met = true;
            }
            return true;
          }, &types_);
          if (failure) return err(std::move(*failure));
        }
        back_level.swap(next);
        ++rb;
      }
    }
    std::uint32_t d = rf + rb;
    auto at = [&](NodeId n, std::uint32_t dist_to_target) {
      auto it = back_.find(n);
      return it != back_.end() && it->second == dist_to_target;
    };
    for (std::uint32_t k = rf; k < d; ++k) {
      std::size_t end = nodes_.size();
      for (std::size_t head = level_begin; head < end; ++head) {
        if (!at(nodes_[head], d - k)) continue;
        QUARL_CHECK(expand(
            head, [](std::uint32_t, NodeId, bool) { return true; },
            [&](NodeId n) { return at(n, d - k - 1); }));
      }
      level_begin = end;
    }
    return Unit{};
  }

  void add_node(NodeId id, std::uint32_t d) {
    if (nodes_.empty()) index_.emplace(id, 0);
    nodes_.push_back(id);
    dist_.push_back(d);
    head_.push_back(kNone);
    tail_.push_back(kNone);
  }
  void add_pred(std::uint32_t node, std::uint32_t from, const Hop& h) {
    std::uint32_t i = std::uint32_t(preds_.size());
    preds_.push_back(Pred{from, h, kNone});
    if (head_[node] == kNone)
      head_[node] = i;
    else
      preds_[tail_[node]].next = i;
    tail_[node] = i;
  }

  FlatHashMap<NodeId, std::uint32_t> index_;
  std::vector<NodeId> nodes_;
  std::vector<std::uint32_t> dist_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> tail_;
  std::vector<Pred> preds_;
  FlatHashMap<NodeId, std::uint32_t> back_;  // distance to the target
  MatchCall<S>* call_ = nullptr;
  const StepPlan* step_ = nullptr;
  Poll poll_{nullptr};  // the query's, from run()
  bool all_ = false;
  Conditions rel_conds_;
  TypeTest type_;
  StepTypes types_;
};

}  // namespace match_detail
}  // namespace quarl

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

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "executor/matcher/expand_impl.hpp"

namespace quarl {
namespace match_detail {

template <GraphBackend S>
class ShortestSearch {
 public:
  // Searches from `from` towards the `targets` (which do not hold `from`).
  Status<ExecutorError> run(MatchCall<S>& call, const StepPlan& step, NodeId from,
                            const absl::flat_hash_set<NodeId>& targets, bool all) {
    index_.clear();
    nodes_.clear();
    dist_.clear();
    head_.clear();
    tail_.clear();
    preds_.clear();
    add_node(from, 0);
    std::size_t remaining = targets.size();
    std::uint32_t settle = 0;  // the greatest distance of a target found
    Conditions rel_conds = call.conditions(step.rel.props);
    TypeTest type{&step.rel.types};
    for (std::size_t head = 0; head < nodes_.size(); ++head) {
      std::uint32_t d = dist_[head];
      // allShortestPaths: a target is settled once the whole level before
      // it has been expanded.
      if (remaining == 0 && d >= settle) break;
      if (d >= step.rel.max) break;
      list_hops(call.store(), nodes_[head], step.rel.direction, scratch_,
                [&](const Hop& h) { return type(h.rec->rel_type); });
      for (const Hop& h : scratch_) {
        if (!rel_conds.empty() && !QUARL_TRY(conditions_hold(rel_conds, h.rec->properties))) continue;
        auto [it, fresh] = index_.try_emplace(h.to, std::uint32_t(nodes_.size()));
        if (fresh) {
          add_node(h.to, d + 1);
          add_pred(it->second, std::uint32_t(head), h);
          if (targets.contains(h.to)) {
            --remaining;
            settle = d + 1;
            if (remaining == 0 && !all) return Unit{};
          }
        } else if (all && dist_[it->second] == d + 1) {
          add_pred(it->second, std::uint32_t(head), h);
        }
      }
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

  absl::flat_hash_map<NodeId, std::uint32_t> index_;
  std::vector<NodeId> nodes_;
  std::vector<std::uint32_t> dist_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> tail_;
  std::vector<Pred> preds_;
  std::vector<Hop> scratch_;
};

}  // namespace match_detail
}  // namespace quarl

// AlgorithmGraph: the graph the algorithms of a table store (PropertyGraph,
// RustworkxCoreBackend, GraphrsBackend) run on, with its id tables.
//
// Node slots are walked in ascending order, each live node taking the next
// index; relationship slots likewise, each live relationship becoming one
// edge, so out- and in-lists run in relationship-slot order. Each list
// direction is offsets plus one array of neighbours, built by a counting
// sort of the edges. The "weight" property (an Integer or Float, else 1.0)
// is read once per relationship.
//
// The graph is made of parts: the out-lists with the id tables, and, as
// the algorithms ask for them, the weights, the in-lists (with their
// weights) and each out-entry's rank by relationship id. A part once made
// is never changed; a graph with more parts shares those it already had.
// The graph a Python object keeps between calls (AlgorithmGraphCache) is
// stamped with the store's change count and used only while the store
// still has it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "graph/backends/networkit/algorithms/view.hpp"
#include "graph/huge_page_allocator.hpp"
#include "graph/id_map.hpp"
#include "graph/record.hpp"

namespace quarl {

// The edge weight a relationship's properties give: an Integer or Float
// "weight" (exact key), 1.0 otherwise.
inline double relationship_weight(const CompactPropertyMap& props) {
  const PropertyValue* w = props.find("weight");
  if (w == nullptr) return 1.0;
  if (w->is(PropertyKind::Integer)) return static_cast<double>(w->as_int());
  if (w->is(PropertyKind::Float)) return w->as_float();
  return 1.0;
}

class AlgorithmGraph {
 public:
  // Arrays on huge pages where large: fewer faults to make them, fewer
  // translation misses when the algorithms read them at random.
  template <class T>
  using Array = std::vector<T, HugePageAllocator<T>>;

  // What one walk over the store collected, per edge in slot order (only
  // the columns the missing parts need).
  struct Edges {
    Array<std::uint32_t> u, v;
    Array<double> w;
    Array<RelId> ids;
    bool ids_ascending = true;
  };

  // A graph with the parts `needs` asks for.
  template <class Store>
  static std::shared_ptr<const AlgorithmGraph> build(const Store& s, algo::FlatNeeds needs) {
    return AlgorithmGraph().extended(s, needs);
  }
  // This graph with the parts `needs` asks for added, sharing the parts it
  // has; the store must be as it was when this was built.
  template <class Store>
  std::shared_ptr<const AlgorithmGraph> extended(const Store& s, algo::FlatNeeds needs) const;

  // Whether every part `needs` asks for is here.
  bool has(algo::FlatNeeds needs) const;
  // The store's change count when this was built.
  std::uint64_t stamp() const { return stamp_; }
  // A view reading what `needs` asks for (has(needs) must hold).
  algo::FlatGraph view(algo::FlatNeeds needs) const;
  std::optional<NodeId> id_of(std::uint64_t index) const {
    const auto& ids = base_->node_ids;
    return index < ids.size() ? std::optional<NodeId>(ids[index]) : std::nullopt;
  }
  std::optional<std::uint64_t> index_of(NodeId id) const;
  // Bytes held by the parts.
  std::size_t memory_bytes() const;

 private:
  struct Lists {
    Array<std::uint64_t> offsets;
    Array<std::uint32_t> nb;
  };
  struct Base {
    Array<NodeId> node_ids;  // index -> id
    // (id, index) ascending by id, when node_ids itself is not ascending.
    Array<std::pair<NodeId, std::uint32_t>> by_id;
    Lists out;
  };
  using Weights = Array<double>;
  using Ranks = Array<std::uint32_t>;

  // What is still to make for `needs`.
  struct Missing {
    bool base, out_w, in, in_w, order;
    bool any() const { return base || out_w || in || in_w || order; }
  };
  Missing missing(algo::FlatNeeds needs) const;
  // The parts of `todo` from the collected edges (base: with its nodes).
  void make(Missing todo, Edges& edges, Base* base);

  std::uint64_t stamp_ = 0;
  std::shared_ptr<const Base> base_;
  std::shared_ptr<const Weights> out_w_;
  std::shared_ptr<const Lists> in_;
  std::shared_ptr<const Weights> in_w_;
  std::shared_ptr<const Ranks> order_;
};

template <class Store>
std::shared_ptr<const AlgorithmGraph> AlgorithmGraph::extended(const Store& s,
                                                               algo::FlatNeeds needs) const {
  const Missing todo = missing(needs);
  auto g = std::make_shared<AlgorithmGraph>(*this);
  if (!todo.any()) return g;
  if (todo.base) g->stamp_ = s.change_count();
  // Node slots -> indexes (and, for a new base, the id tables).
  const auto& nodes = s.node_slots();
  Array<std::uint32_t> slot_to_index(nodes.size(), kNoSlot);
  std::unique_ptr<Base> base;
  if (todo.base) base = std::make_unique<Base>();
  std::uint32_t next = 0;
  for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
    if (!nodes[slot].live()) continue;
    slot_to_index[slot] = next++;
    if (base) base->node_ids.push_back(nodes[slot].rec.id);
  }
  // One walk over the relationships for every column the new parts read.
  const bool want_v = todo.base || todo.in || todo.in_w;
  const bool want_w = todo.out_w || todo.in_w;
  const std::size_t m = s.relationship_count();
  Edges edges;
  edges.u.reserve(m);
  if (want_v) edges.v.reserve(m);
  if (want_w) edges.w.reserve(m);
  if (todo.order) edges.ids.reserve(m);
  for (const auto& r : s.relationship_slots()) {
    if (!r.live()) continue;
    edges.u.push_back(slot_to_index[r.start]);
    if (want_v) edges.v.push_back(slot_to_index[r.end]);
    if (want_w) edges.w.push_back(relationship_weight(r.rec.properties));
    if (todo.order) {
      if (!edges.ids.empty() && r.rec.id <= edges.ids.back()) edges.ids_ascending = false;
      edges.ids.push_back(r.rec.id);
    }
  }
  g->make(todo, edges, base.get());
  if (base) g->base_ = std::move(base);
  return g;
}

template <class Store>
std::shared_ptr<const AlgorithmGraph> AlgorithmGraphCache::get(const Store& s,
                                                               algo::FlatNeeds needs) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!graph_ || graph_->stamp() != s.change_count()) {
    // A stale graph goes first, so that the two are not held at once
    // (unless a call still running holds the old one).
    graph_.reset();
    graph_ = AlgorithmGraph::build(s, needs);
  } else if (!graph_->has(needs)) {
    graph_ = graph_->extended(s, needs);
  }
  return graph_;
}

}  // namespace quarl

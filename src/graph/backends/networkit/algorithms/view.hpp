// The read-only graph views every algorithm is written against, once.
//
// Two graphs are read: the NetworKit store's own AdjacencyGraph (which may
// have deleted indexes) and FlatGraph, a view of the graph built from a table
// store (indexes 0..n-1, none deleted). Both answer the same questions:
// index bound, live test, live count, entry count, each index's out- and
// in-list as entries with neighbour() and weight_or_one(), and each
// out-entry's place in relationship id order. Lists keep their order:
// insertion order in the store's graph, relationship-slot order in the built
// graph.
//
// The built graph keeps each direction as offsets plus one array of
// neighbours (and one of weights): building it is two passes over the
// relationships, and it costs a fraction of per-node vectors. A view reads
// only what its algorithm asked for: weights left unread are 1.0.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "graph/backends/networkit/graph.hpp"

namespace quarl::algo {

// The store's graph as it is.
class AdjacencyView {
 public:
  // Edge order keys are relationship ids: unique, but not dense.
  static constexpr bool kDenseEdgeOrder = false;

  explicit AdjacencyView(const AdjacencyGraph& g) : g_(&g) {}
  std::uint64_t bound() const { return g_->index_bound(); }
  bool is_live(std::uint64_t i) const { return g_->graph_has_node(i); }
  std::size_t live_count() const { return g_->graph_node_count(); }
  // Edge entries of the directed graph: one per edge.
  std::size_t edge_entries() const { return g_->entry_count(); }
  std::span<const AdjacencyEntry> out(std::uint64_t u) const { return g_->graph_out_entries(u); }
  std::span<const AdjacencyEntry> in(std::uint64_t u) const { return g_->graph_in_entries(u); }
  std::size_t out_degree(std::uint64_t u) const { return g_->graph_out_degree(u); }
  // The place of u's k-th out-entry among all edges: its relationship id.
  std::uint64_t edge_order(std::uint64_t u, std::size_t k) const {
    return g_->graph_out_entries(u)[k].raw_edge_id();
  }
  const AdjacencyGraph& graph() const { return *g_; }

 private:
  const AdjacencyGraph* g_;
};

// One entry of a FlatGraph list.
struct FlatEntry {
  std::uint32_t nb;
  double w;
  std::uint64_t neighbour() const { return nb; }
  double weight_or_one() const { return w; }
};

// The entries of one list: neighbours, and weights when the graph has them.
class FlatRange {
 public:
  class iterator {
   public:
    iterator(const std::uint32_t* nb, const double* w) : nb_(nb), w_(w) {}
    FlatEntry operator*() const { return FlatEntry{*nb_, w_ ? *w_ : 1.0}; }
    iterator& operator++() {
      ++nb_;
      if (w_) ++w_;
      return *this;
    }
    bool operator==(const iterator& o) const { return nb_ == o.nb_; }

   private:
    const std::uint32_t* nb_;
    const double* w_;
  };
  FlatRange(const std::uint32_t* nb, const double* w, std::size_t n) : nb_(nb), w_(w), n_(n) {}
  iterator begin() const { return iterator(nb_, w_); }
  iterator end() const { return iterator(nb_ + n_, w_ ? w_ + n_ : nullptr); }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  FlatEntry operator[](std::size_t i) const { return FlatEntry{nb_[i], w_ ? w_[i] : 1.0}; }

 private:
  const std::uint32_t* nb_;
  const double* w_;
  std::size_t n_;
};

// What a graph built from a table store keeps besides the out-lists.
struct FlatNeeds {
  bool weights = false;
  bool in_lists = false;
  // The place of every out-entry among all edges in relationship id order.
  bool edge_order = false;
};

// The arrays a FlatGraph reads, kept elsewhere (they outlive it): each
// direction's offsets (n + 1) and neighbours, the weights in the same
// places, and each out-entry's rank by relationship id. Null: not kept, or
// not to be read (a weight not read is 1.0).
struct FlatArrays {
  const std::uint64_t* out_offsets = nullptr;
  const std::uint32_t* out_nb = nullptr;
  const double* out_w = nullptr;
  const std::uint64_t* in_offsets = nullptr;
  const std::uint32_t* in_nb = nullptr;
  const double* in_w = nullptr;
  const std::uint32_t* order = nullptr;
};

// A view of a graph built from a table store: what an algorithm reads.
class FlatGraph {
 public:
  // Edge order keys are the edges' ranks 0..m-1.
  static constexpr bool kDenseEdgeOrder = true;

  FlatGraph(std::uint32_t n, std::size_t m, FlatArrays a) : n_(n), m_(m), a_(a) {}

  std::uint64_t bound() const { return n_; }
  bool is_live(std::uint64_t i) const { return i < n_; }
  std::size_t live_count() const { return n_; }
  std::size_t edge_entries() const { return m_; }
  FlatRange out(std::uint64_t u) const { return range(a_.out_offsets, a_.out_nb, a_.out_w, u); }
  // Empty when in-lists were not asked for.
  FlatRange in(std::uint64_t u) const { return range(a_.in_offsets, a_.in_nb, a_.in_w, u); }
  std::size_t out_degree(std::uint64_t u) const {
    return u < n_ ? a_.out_offsets[u + 1] - a_.out_offsets[u] : 0;
  }
  // The place of u's k-th out-entry among all edges in relationship id order.
  std::uint64_t edge_order(std::uint64_t u, std::size_t k) const {
    return a_.order[a_.out_offsets[u] + k];
  }

 private:
  FlatRange range(const std::uint64_t* off, const std::uint32_t* nb, const double* w,
                  std::uint64_t u) const {
    if (nb == nullptr || u >= n_) return FlatRange(nullptr, nullptr, 0);
    const std::uint64_t b = off[u], e = off[u + 1];
    return FlatRange(nb + b, w ? w + b : nullptr, e - b);
  }

  std::uint32_t n_;
  std::size_t m_;
  FlatArrays a_;
};

template <class G>
concept GraphView = requires(const G g, std::uint64_t u) {
  { g.bound() } -> std::convertible_to<std::uint64_t>;
  { g.is_live(u) } -> std::convertible_to<bool>;
  { g.live_count() } -> std::convertible_to<std::size_t>;
  { g.edge_entries() } -> std::convertible_to<std::size_t>;
  { g.out_degree(u) } -> std::convertible_to<std::size_t>;
  { (*g.out(u).begin()).neighbour() } -> std::convertible_to<std::uint64_t>;
  { (*g.in(u).begin()).weight_or_one() } -> std::convertible_to<double>;
  { g.edge_order(u, std::size_t{0}) } -> std::convertible_to<std::uint64_t>;
  { G::kDenseEdgeOrder } -> std::convertible_to<bool>;
};

static_assert(GraphView<AdjacencyView> && GraphView<FlatGraph>);

// Live node indexes in ascending order.
template <GraphView G>
std::vector<std::uint64_t> live_nodes(const G& g) {
  std::vector<std::uint64_t> out;
  out.reserve(g.live_count());
  for (std::uint64_t i = 0; i < g.bound(); ++i)
    if (g.is_live(i)) out.push_back(i);
  return out;
}

}  // namespace quarl::algo

// The read-only graph views every algorithm is written against, once.
//
// Two graphs are read: the NetworKit store's own AdjacencyGraph (which may
// have deleted indexes) and FlatGraph, the graph built for one call from a
// table store (indexes 0..n-1, none deleted). Both answer the same questions:
// index bound, live test, live count, entry count, and each index's out- and
// in-list as entries with neighbour() and weight_or_one(). Lists keep their
// order: insertion order in the store's graph, relationship-slot order in the
// per-call graph.
//
// FlatGraph keeps each direction as offsets plus one array of neighbours
// (and, only when the algorithm reads them, one of weights): building it is
// two passes over the relationships, and it costs a fraction of per-node
// vectors. What an algorithm never reads (weights, in-lists) is left out.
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
  explicit AdjacencyView(const AdjacencyGraph& g) : g_(&g) {}
  std::uint64_t bound() const { return g_->index_bound(); }
  bool is_live(std::uint64_t i) const { return g_->graph_has_node(i); }
  std::size_t live_count() const { return g_->graph_node_count(); }
  // Edge entries of the directed graph: one per edge.
  std::size_t edge_entries() const { return g_->entry_count(); }
  std::span<const AdjacencyEntry> out(std::uint64_t u) const { return g_->graph_out_entries(u); }
  std::span<const AdjacencyEntry> in(std::uint64_t u) const { return g_->graph_in_entries(u); }
  std::size_t out_degree(std::uint64_t u) const { return g_->graph_out_degree(u); }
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

// What a per-call graph keeps besides the out-lists.
struct FlatNeeds {
  bool weights = false;
  bool in_lists = false;
};

class FlatGraph {
 public:
  // Lists: offsets (n + 1) and entries, in the order the edges are given.
  struct Lists {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> nb;
    std::vector<double> w;  // empty when weights are not kept
  };

  FlatGraph() = default;
  // Builds from edges (source, target, weight) given in order; both list
  // directions keep that order (a counting sort by endpoint).
  struct Edge {
    std::uint32_t u, v;
    double w;
  };
  static FlatGraph from_edges(std::uint32_t n, const std::vector<Edge>& edges, FlatNeeds needs);

  std::uint64_t bound() const { return n_; }
  bool is_live(std::uint64_t i) const { return i < n_; }
  std::size_t live_count() const { return n_; }
  std::size_t edge_entries() const { return m_; }
  FlatRange out(std::uint64_t u) const { return range(out_, u); }
  // Empty when in-lists were not built.
  FlatRange in(std::uint64_t u) const { return range(in_, u); }
  std::size_t out_degree(std::uint64_t u) const {
    return u < n_ ? out_.offsets[u + 1] - out_.offsets[u] : 0;
  }

 private:
  FlatRange range(const Lists& l, std::uint64_t u) const {
    if (u >= n_ || l.offsets.empty()) return FlatRange(nullptr, nullptr, 0);
    std::uint64_t b = l.offsets[u], e = l.offsets[u + 1];
    return FlatRange(l.nb.data() + b, l.w.empty() ? nullptr : l.w.data() + b, e - b);
  }

  std::uint32_t n_ = 0;
  std::size_t m_ = 0;
  Lists out_;
  Lists in_;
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

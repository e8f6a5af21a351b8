// Distance computations (see distance.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/distance.hpp"

#include <algorithm>
#include <limits>

#include "support/interrupt.hpp"
#include "graph/backends/networkit/algorithms/path.hpp"

namespace quarl::algo {

namespace {
// Lowers distances along out-lists in three ways, with +infinity standing for "not reached" in
// each. DistanceSearch keeps its arrays between runs and resets only the entries the last run
// changed, so a run costs what it reaches, not the size of the graph; its runs share that state
// and must not overlap. Bellman-Ford sweeps all live nodes until nothing changes, then checks for
// a negative cycle. Floyd-Warshall works on a dense table addressed by position among the live
// nodes, not by index.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

template <GraphView G>
DistanceSearch<G>::DistanceSearch(const G& g)
    : g_(g), dist_(g.bound(), kInf), edges_(g.bound(), 0), marked_(g.bound(), 0) {}

template <GraphView G>
DistanceList DistanceSearch<G>::run(std::uint64_t source) {
  // edges_ needs no reset, because it is written with each new distance before it is read.
  for (std::uint64_t i : touched_) dist_[i] = kInf;
  for (std::uint64_t i : marked_list_) marked_[i] = 0;
  touched_.clear();
  marked_list_.clear();
  heap_.clear();
  if (source >= g_.bound()) return DistanceList{{source, 0.0}};
  const std::uint64_t live = g_.live_count();
  dist_[source] = 0.0;
  edges_[source] = 0;
  touched_.push_back(source);
  heap_.push({0.0, source});
  while (!heap_.empty()) {
    KeyNode top = heap_.pop();
    const std::uint64_t u = top.node;
    const double d = top.key;
    // An improved node is pushed again rather than moved in the heap, so older entries with a
    // larger key are skipped here. A node may be expanded more than once, which negative weights
    // require.
    if (marked_[u] || d > dist_[u]) continue;
    if (interrupted(g_.out_degree(u) + 1)) break;
    const std::uint64_t next_edges = edges_[u] + 1;
    for (const auto& e : g_.out(u)) {
      const std::uint64_t v = e.neighbour();
      if (marked_[v]) continue;
      const double c = d + e.weight_or_one();
      if (!(c < dist_[v])) continue;
      // A route without a repeated node has at most live - 1 edges. With 3 live nodes, a third
      // edge that still shortens the distance means a negative cycle was walked, so v is marked
      // instead of lowered; without this the loop would not end.
      if (next_edges >= live) {
        mark_reachable(g_, v, marked_, scratch_);
        marked_list_.insert(marked_list_.end(), scratch_.begin(), scratch_.end());
        continue;
      }
      if (dist_[v] == kInf) touched_.push_back(v);
      dist_[v] = c;
      edges_[v] = next_edges;
      heap_.push({c, v});
    }
  }
  DistanceList out;
  out.reserve(touched_.size());
  for (std::uint64_t i : touched_)
    if (!marked_[i]) out.emplace_back(i, dist_[i]);
  std::sort(out.begin(), out.end());
  return out;
}

template <GraphView G>
std::optional<DistanceList> bellman_ford_distances(const G& g, std::uint64_t source) {
  const std::uint64_t n = g.bound();
  std::vector<double> dist(n, kInf);
  if (source < n) dist[source] = 0.0;
  const std::size_t live = g.live_count();
  // At most live - 1 rounds: a shortest path among 4 live nodes has no more than 3 edges.
  for (std::size_t round = 1; round < live; ++round) {
    bool changed = false;
    for (std::uint64_t u = 0; u < n; ++u) {
      if (!g.is_live(u)) continue;
      const double du = dist[u];
      if (du == kInf) continue;
      if (interrupted(g.out_degree(u) + 1)) return std::nullopt;
      for (const auto& e : g.out(u)) {
        const std::uint64_t v = e.neighbour();
        const double c = e.weight_or_one() + du;
        if (c < dist[v]) {
          dist[v] = c;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  // Any entry that can still shorten a distance after those rounds proves a negative cycle within
  // reach of the source.
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u) || dist[u] == kInf) continue;
    for (const auto& e : g.out(u))
      if (e.weight_or_one() + dist[u] < dist[e.neighbour()]) return std::nullopt;
  }
  DistanceList out;
  out.reserve(g.live_count() + 1);
  for (std::uint64_t u = 0; u < n; ++u)
    if (g.is_live(u) || u == source) out.emplace_back(u, dist[u]);
  // Such a source is larger than every index listed, so the list stays ascending.
  if (source >= n) out.emplace_back(source, 0.0);
  return out;
}

template <GraphView G>
std::optional<DistanceTable> floyd_warshall_distances(const G& g) {
  DistanceTable t;
  t.nodes = live_nodes(g);
  const std::size_t n = t.nodes.size();
  // The product is formed in double, so a large n cannot wrap round and pass the check.
  if (n != 0 && !fits_in_memory(static_cast<double>(n) * static_cast<double>(n) * sizeof(double)))
    return std::nullopt;
  t.cells.assign(n * n, kInf);
  // Maps an index to its row: with live nodes 2, 5 and 7, pos[5] is 1.
  std::vector<std::uint64_t> pos(g.bound(), ~std::uint64_t{0});
  for (std::size_t i = 0; i < n; ++i) {
    pos[t.nodes[i]] = i;
    t.cells[i * n + i] = 0.0;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& e : g.out(t.nodes[i])) {
      const std::uint64_t j = pos[e.neighbour()];
      double& cell = t.cells[i * n + j];
      // Parallel entries keep the smallest weight. The diagonal already holds 0, so a self-loop
      // counts only if negative.
      if (e.weight_or_one() < cell) cell = e.weight_or_one();
    }
  // k has to be the outermost loop: after its round, each cell accounts for routes through the
  // first k + 1 nodes. With 2 from i to k and 3 from k to j, a cell of 9 drops to 5.
  for (std::size_t k = 0; k < n; ++k) {
    if (interrupted(n * n)) return t;
    const double* row_k = &t.cells[k * n];
    for (std::size_t i = 0; i < n; ++i) {
      double* row_i = &t.cells[i * n];
      if (row_i[k] == kInf) continue;
      for (std::size_t j = 0; j < n; ++j) {
        // Row k may be row i itself: read both cells as they are now.
        const double c = row_i[k] + row_k[j];
        if (c < row_i[j]) row_i[j] = c;
      }
    }
  }
  return t;
}

#define QUARL_ALGO_DISTANCE_INSTANTIATE(G)                                                      \
  template class DistanceSearch<G>;                                                            \
  template std::optional<DistanceList> bellman_ford_distances<G>(const G&, std::uint64_t);     \
  template std::optional<DistanceTable> floyd_warshall_distances<G>(const G&);
QUARL_ALGO_DISTANCE_INSTANTIATE(AdjacencyView)
QUARL_ALGO_DISTANCE_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

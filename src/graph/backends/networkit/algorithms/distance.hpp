// Distance computations: single-source Dijkstra distances (the building
// block of all-pairs distances), Bellman-Ford and Floyd-Warshall.
//
// Results are lists of (index, distance) in ascending index order rather than
// hash maps: their order is not promised, and a fixed one costs nothing.
// Single-source Dijkstra bounds negative cycles as the point-to-point search
// does (path.hpp): nodes found unbounded are left out of its result.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/heap.hpp"
#include "graph/backends/networkit/algorithms/limits.hpp"
#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

using DistanceList = std::vector<std::pair<std::uint64_t, double>>;

// Repeated single-source searches on one graph, reusing their buffers.
template <GraphView G>
class DistanceSearch {
 public:
  explicit DistanceSearch(const G& g);
  // Every node reached with a finite distance, the source at 0.0 (unless it
  // lies on a negative cycle), ascending by index.
  DistanceList run(std::uint64_t source);

 private:
  const G& g_;
  std::vector<double> dist_;
  std::vector<std::uint64_t> edges_;
  std::vector<std::uint8_t> marked_;
  std::vector<std::uint64_t> touched_;
  std::vector<std::uint64_t> marked_list_;
  std::vector<std::uint64_t> scratch_;
  SearchHeap<KeyNode, KeyNodePrio> heap_;
};

template <GraphView G>
DistanceList dijkstra_distances(const G& g, std::uint64_t source) {
  return DistanceSearch<G>(g).run(source);
}

// Every live node (unreachable ones at +infinity) and the source; nothing
// when a negative cycle is reachable from the source.
template <GraphView G>
std::optional<DistanceList> bellman_ford_distances(const G& g, std::uint64_t source);

// The n-by-n table over the live nodes (ascending), row i for nodes[i].
struct DistanceTable {
  std::vector<std::uint64_t> nodes;
  std::vector<double> cells;
  double at(std::size_t i, std::size_t j) const { return cells[i * nodes.size() + j]; }
};
// Nothing when the table would not fit in memory.
template <GraphView G>
std::optional<DistanceTable> floyd_warshall_distances(const G& g);

#define QUARL_ALGO_DISTANCE_EXTERN(G)                                                        \
  extern template class DistanceSearch<G>;                                                  \
  extern template std::optional<DistanceList> bellman_ford_distances<G>(const G&,           \
                                                                        std::uint64_t);     \
  extern template std::optional<DistanceTable> floyd_warshall_distances<G>(const G&);
QUARL_ALGO_DISTANCE_EXTERN(AdjacencyView)
QUARL_ALGO_DISTANCE_EXTERN(FlatGraph)
#undef QUARL_ALGO_DISTANCE_EXTERN

}  // namespace quarl::algo

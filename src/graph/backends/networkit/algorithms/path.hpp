// Path searches along edge direction: breadth-first search, point-to-point
// Dijkstra with predecessors, path rebuilding and A*.
//
// Breadth-first search and path rebuilding are small and also serve the
// NetworKit store's shortest path, so they live here as inline templates; the
// weighted searches are instantiated once per graph view in path.cpp.
//
// Negative weights are taken as they come. Dijkstra has no finished set, so a
// negative cycle would make it relax forever: each recorded distance carries
// the number of edges of its route, and a relaxation that would record a
// route of live-count edges or more (such a route repeats a node, and can
// only have got cheaper around a negative cycle) marks the node and all it
// reaches as unbounded instead; those nodes are never touched again.
// rebuild_path follows at most live-count links, so a chain that runs in a
// circle gives no path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/interrupt.hpp"
#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

struct ShortestPathTree {
  std::optional<std::uint64_t> target;
  std::uint64_t source = 0;
  // One slot per index below the bound: none = not reached.
  std::vector<std::optional<double>> distances;
  // One slot per index below the bound when recorded, else empty.
  std::vector<std::optional<std::uint64_t>> predecessors;
  // True when the search stopped at its target, or when it had none.
  bool target_reached = false;
  // rebuild_path follows at most this many links (the live node count).
  std::uint64_t link_limit = 0;
};

template <GraphView G>
ShortestPathTree bfs_shortest_paths(const G& g, std::uint64_t source,
                                    std::optional<std::uint64_t> target, bool record_predecessors) {
  ShortestPathTree r;
  const std::uint64_t n = g.bound();
  r.target = target;
  r.source = source;
  r.link_limit = g.live_count();
  r.distances.assign(n, std::nullopt);
  if (record_predecessors) r.predecessors.assign(n, std::nullopt);
  r.target_reached = !target;
  if (source >= n) return r;
  r.distances[source] = 0.0;
  std::vector<std::uint64_t> queue{source};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    std::uint64_t u = queue[head];
    if (target && u == *target) {
      r.target_reached = true;
      break;
    }
    if (interrupted(g.out_degree(u) + 1)) break;
    double next = *r.distances[u] + 1.0;
    for (const auto& e : g.out(u)) {
      std::uint64_t v = e.neighbour();
      if (r.distances[v]) continue;
      r.distances[v] = next;
      if (record_predecessors) r.predecessors[v] = u;
      queue.push_back(v);
    }
  }
  return r;
}

// The indexes from the source to the target along the recorded
// predecessors; nothing unless the target was reached and has a distance,
// or when the chain is longer than the link limit (it runs in a circle).
inline std::optional<std::vector<std::uint64_t>> rebuild_path(const ShortestPathTree& t,
                                                              std::uint64_t target) {
  if (!t.target_reached || target >= t.distances.size() || !t.distances[target])
    return std::nullopt;
  std::vector<std::uint64_t> path{target};
  std::uint64_t links = 0;
  for (std::uint64_t v = target; v < t.predecessors.size() && t.predecessors[v];) {
    if (++links > t.link_limit) return std::nullopt;
    v = *t.predecessors[v];
    path.push_back(v);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

template <GraphView G>
ShortestPathTree dijkstra_shortest_paths(const G& g, std::uint64_t source,
                                         std::optional<std::uint64_t> target,
                                         bool record_predecessors);

// The A* estimate: nullopt means the estimate failed and the search must
// stop (the caller holds the reason). No function means the zero estimate.
struct Heuristic {
  std::optional<double> (*fn)(void* ctx, std::uint64_t index) = nullptr;
  void* ctx = nullptr;
  std::optional<double> operator()(std::uint64_t i) const {
    return fn ? fn(ctx, i) : std::optional<double>(0.0);
  }
};

struct WeightedPath {
  double cost = 0.0;
  std::vector<std::uint64_t> path;
};

// Nothing when there is no path, when an index is not a live node, or when
// the heuristic failed (then the heuristic's context says so).
template <GraphView G>
std::optional<WeightedPath> astar_path(const G& g, std::uint64_t source, std::uint64_t target,
                                       const Heuristic& h);

// Marks `from` and every unmarked node it reaches (breadth-first).
template <GraphView G>
void mark_reachable(const G& g, std::uint64_t from, std::vector<std::uint8_t>& marked,
                    std::vector<std::uint64_t>& queue) {
  if (marked[from]) return;
  queue.clear();
  marked[from] = 1;
  queue.push_back(from);
  for (std::size_t head = 0; head < queue.size(); ++head)
    for (const auto& e : g.out(queue[head])) {
      std::uint64_t v = e.neighbour();
      if (!marked[v]) {
        marked[v] = 1;
        queue.push_back(v);
      }
    }
}

#define QUARL_ALGO_PATH_EXTERN(G)                                                             \
  extern template ShortestPathTree dijkstra_shortest_paths<G>(                               \
      const G&, std::uint64_t, std::optional<std::uint64_t>, bool);                          \
  extern template std::optional<WeightedPath> astar_path<G>(const G&, std::uint64_t,         \
                                                            std::uint64_t, const Heuristic&);
QUARL_ALGO_PATH_EXTERN(AdjacencyView)
QUARL_ALGO_PATH_EXTERN(FlatGraph)
#undef QUARL_ALGO_PATH_EXTERN

}  // namespace quarl::algo

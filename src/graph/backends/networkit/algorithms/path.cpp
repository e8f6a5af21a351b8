// Point-to-point Dijkstra and A* (see path.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/path.hpp"

#include <limits>

#include "graph/backends/networkit/algorithms/heap.hpp"

namespace quarl::algo {

// An improved node is pushed again, so the heap may hold several entries for it and the outdated
// ones are dropped when popped. A node whose distance falls after its expansion is expanded again,
// so negative weights still take effect.
template <GraphView G>
ShortestPathTree dijkstra_shortest_paths(const G& g, std::uint64_t source,
                                         std::optional<std::uint64_t> target,
                                         bool record_predecessors) {
  ShortestPathTree r;
  const std::uint64_t n = g.bound();
  const std::uint64_t live = g.live_count();
  r.target = target;
  r.source = source;
  r.link_limit = live;
  r.distances.assign(n, std::nullopt);
  if (record_predecessors) r.predecessors.assign(n, std::nullopt);
  // With a target this stays false until the target is popped, so an out-of-range source, an
  // emptied heap or an interruption leaves rebuild_path with nothing to return.
  r.target_reached = !target;
  if (source >= n) return r;
  // Edges of the route behind each recorded distance; unbounded nodes.
  std::vector<std::uint64_t> edges(n, 0);
  std::vector<std::uint8_t> marked(n, 0);
  std::vector<std::uint64_t> scratch;
  SearchHeap<NodeDist, NodeDistPrio> heap;
  r.distances[source] = 0.0;
  heap.push({source, 0.0});
  while (!heap.empty()) {
    NodeDist top = heap.pop();
    const std::uint64_t u = top.node;
    const double d = top.dist;
    if (marked[u]) continue;
    // If a node was queued at 5.0 and then improved to 3.0, the 3.0 entry pops first and the 5.0
    // one ends here.
    if (r.distances[u] && d > *r.distances[u]) continue;
    if (target && u == *target) {
      r.target_reached = true;
      break;
    }
    if (interrupted(g.out_degree(u) + 1)) break;
    const std::uint64_t next_edges = edges[u] + 1;
    for (const auto& e : g.out(u)) {
      const std::uint64_t v = e.neighbour();
      if (marked[v]) continue;
      const double c = d + e.weight_or_one();
      if (r.distances[v] && !(c < *r.distances[v])) continue;
      // With 3 live nodes a route without repeats has at most 2 edges, so a third edge marks v.
      // Testing this after the comparison keeps long routes that improve nothing from marking
      // nodes.
      if (next_edges >= live) {
        mark_reachable(g, v, marked, scratch);
        continue;
      }
      r.distances[v] = c;
      edges[v] = next_edges;
      if (record_predecessors) r.predecessors[v] = u;
      heap.push({v, c});
    }
  }
  // Unbounded nodes have no distance: nothing is reported for them.
  for (std::uint64_t i = 0; i < n; ++i)
    if (marked[i]) r.distances[i].reset();
  return r;
}

// A node is closed at its first pop and never reopened, so the cost is sure to be the least only
// if the estimate never drops along an edge by more than its weight.
template <GraphView G>
std::optional<WeightedPath> astar_path(const G& g, std::uint64_t source, std::uint64_t target,
                                       const Heuristic& h) {
  if (!g.is_live(source) || !g.is_live(target)) return std::nullopt;
  if (source == target) return WeightedPath{0.0, {source}};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  const std::uint64_t n = g.bound();
  // +infinity stands for "no score": no relaxation ever records it.
  std::vector<double> score(n, kInf);
  std::vector<std::uint64_t> came_from(n, kNone);
  std::vector<std::uint8_t> closed(n, 0);
  SearchHeap<KeyNode, KeyNodePrio> heap;
  score[source] = 0.0;
  std::optional<double> hs = h(source);
  if (!hs) return std::nullopt;
  heap.push({*hs, source});
  while (!heap.empty()) {
    const std::uint64_t u = heap.pop().node;
    if (u == target) {
      WeightedPath out;
      out.cost = score[target] == kInf ? 0.0 : score[target];
      // The source is closed before any relaxation, so its link stays kNone and ends this walk.
      for (std::uint64_t v = target; v != kNone; v = came_from[v]) out.path.push_back(v);
      std::reverse(out.path.begin(), out.path.end());
      return out;
    }
    if (closed[u]) continue;
    closed[u] = 1;
    if (interrupted(g.out_degree(u) + 1)) return std::nullopt;
    const double gu = score[u];
    for (const auto& e : g.out(u)) {
      const std::uint64_t v = e.neighbour();
      if (closed[v]) continue;
      const double t = e.weight_or_one() + gu;
      // The negated test also rejects a NaN sum, and +infinity is never below a score, so neither
      // is recorded.
      if (!(t < score[v])) continue;
      came_from[v] = u;
      score[v] = t;
      std::optional<double> hv = h(v);
      if (!hv) return std::nullopt;
      heap.push({t + *hv, v});
    }
  }
  return std::nullopt;
}

// The header declares these instantiations extern, so each view listed there needs its line here
// or linking fails.
#define QUARL_ALGO_PATH_INSTANTIATE(G)                                                  \
  template ShortestPathTree dijkstra_shortest_paths<G>(                                \
      const G&, std::uint64_t, std::optional<std::uint64_t>, bool);                    \
  template std::optional<WeightedPath> astar_path<G>(const G&, std::uint64_t,          \
                                                     std::uint64_t, const Heuristic&);
QUARL_ALGO_PATH_INSTANTIATE(AdjacencyView)
QUARL_ALGO_PATH_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

// Matchings (see matching.hpp), once per graph view.
//
// The greedy matching pops edges from a binary max-heap built in place and
// popped by one fixed procedure: among equal weights that procedure decides
// which edges match. The augmenting search keeps its own stack of frames
// instead of recursing; a node enters the visited set before its entries are
// followed, and a partner is followed only when unvisited, so no path repeats
// a node and the partner map stays a matching.
#include "graph/backends/networkit/algorithms/matching.hpp"

#include <algorithm>
#include <limits>

#include "graph/backends/networkit/algorithms/heap.hpp"
#include "support/interrupt.hpp"

namespace quarl::algo {

namespace {

struct WeightedEdge {
  double w;
  std::uint64_t a, b;
};
struct HeavierFirst {
  bool operator()(const WeightedEdge& x, const WeightedEdge& y) const { return x.w > y.w; }
};

// Sift-down of the entry at `pos` within a[0..n): the hole follows the right
// child unless the left one is heavier, while the entry is lighter than it.
void sift_down(std::vector<WeightedEdge>& a, std::size_t pos, std::size_t n) {
  WeightedEdge e = a[pos];
  std::size_t hole = pos;
  std::size_t child = 2 * hole + 1;
  while (n >= 2 && child <= n - 2) {
    if (!(a[child].w > a[child + 1].w)) ++child;
    if (!(e.w < a[child].w)) {
      a[hole] = e;
      return;
    }
    a[hole] = a[child];
    hole = child;
    child = 2 * hole + 1;
  }
  if (child == n - 1 && e.w < a[child].w) {
    a[hole] = a[child];
    hole = child;
  }
  a[hole] = e;
}

}  // namespace

template <GraphView G>
IndexPairs max_weight_matching(const G& g, bool cardinality) {
  if (cardinality) return max_cardinality_matching(g);
  std::vector<WeightedEdge> edges;
  edges.reserve(g.edge_entries());
  for (std::uint64_t u = 0; u < g.bound(); ++u)
    if (g.is_live(u))
      for (const auto& e : g.out(u)) edges.push_back({e.weight_or_one(), u, e.neighbour()});
  const std::size_t n = edges.size();
  for (std::size_t p = n / 2; p-- > 0;) sift_down(edges, p, n);
  // The heap's pop is the path searches' pop with "heavier" as priority.
  SearchHeap<WeightedEdge, HeavierFirst> heap;
  heap.adopt(std::move(edges));
  std::vector<std::uint8_t> matched(g.bound(), 0);
  IndexPairs out;
  while (!heap.empty()) {
    if (interrupted()) break;
    WeightedEdge e = heap.pop();
    if (matched[e.a] || matched[e.b]) continue;
    matched[e.a] = matched[e.b] = 1;
    out.emplace_back(std::min(e.a, e.b), std::max(e.a, e.b));
  }
  std::sort(out.begin(), out.end());
  return out;
}

template <GraphView G>
IndexPairs max_cardinality_matching(const G& g) {
  const std::uint64_t n = g.bound();
  constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> partner(n, kFree);
  std::vector<std::uint64_t> seen(n, kFree);  // start node of the search that visited it
  struct Frame {
    std::uint64_t u;
    std::size_t next;
    std::uint64_t chosen;
  };
  std::vector<Frame> frames;
  for (std::uint64_t start = 0; start < n; ++start) {
    if (!g.is_live(start) || partner[start] != kFree) continue;
    frames.clear();
    frames.push_back({start, 0, kFree});
    seen[start] = start;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const auto out = g.out(f.u);
      if (f.next >= out.size()) {
        frames.pop_back();
        continue;
      }
      if (interrupted()) return {};
      const std::uint64_t v = out[f.next++].neighbour();
      if (seen[v] == start) continue;
      seen[v] = start;
      f.chosen = v;
      if (partner[v] == kFree) {
        // An augmenting path: every frame takes the node it chose.
        for (const Frame& x : frames) {
          partner[x.u] = x.chosen;
          partner[x.chosen] = x.u;
        }
        frames.clear();
        break;
      }
      const std::uint64_t w = partner[v];
      if (seen[w] == start) continue;
      seen[w] = start;
      frames.push_back({w, 0, kFree});
    }
  }
  IndexPairs out;
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    if (partner[u] == kFree) {
      // A node left free pairs with itself through a self-loop.
      for (const auto& e : g.out(u))
        if (e.neighbour() == u) {
          partner[u] = u;
          break;
        }
    }
    if (partner[u] != kFree && u <= partner[u]) out.emplace_back(u, partner[u]);
  }
  return out;
}

#define QUARL_ALGO_MATCHING_INSTANTIATE(G)                       \
  template IndexPairs max_weight_matching<G>(const G&, bool);   \
  template IndexPairs max_cardinality_matching<G>(const G&);
QUARL_ALGO_MATCHING_INSTANTIATE(AdjacencyView)
QUARL_ALGO_MATCHING_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

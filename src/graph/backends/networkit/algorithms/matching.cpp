// Matchings (see matching.hpp), once per graph view.
//
// The greedy matching pops edges from a binary max-heap built in place and
// popped by one fixed procedure: among equal weights that procedure decides
// which edges match.
//
// The cardinality matching starts greedy and then searches for augmenting
// paths in phases of depth-first searches with lookahead (Pothen and Fan):
// an alternating path leaves a free node along an out-edge, and from a
// matched node goes on from its partner's out-edges. When every edge runs
// from one node set to another this is the bipartite search and the
// matching is maximum; on other graphs the paths are still kept simple, so
// the result is a matching, and it stays maximal because a matched node
// never becomes free. The searches keep their own stack instead of
// recursing.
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

constexpr std::uint32_t kFree = ~std::uint32_t{0};

// What the cardinality searches read of a node at once, side by side.
struct MatchNode {
  std::uint32_t partner = kFree;
  std::uint32_t visited = 0;  // the phase that last stepped on the node
  std::uint32_t ahead = 0;    // the lookahead's next out-entry
};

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
  std::vector<MatchNode> node(n);
  auto pair_up = [&](std::uint64_t a, std::uint64_t b) {
    node[a].partner = static_cast<std::uint32_t>(b);
    node[b].partner = static_cast<std::uint32_t>(a);
  };
  // Greedy start: each free node takes its first free out-neighbour.
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u) || node[u].partner != kFree) continue;
    if (interrupted(g.out_degree(u) + 1)) return {};
    for (const auto& e : g.out(u)) {
      const std::uint64_t v = e.neighbour();
      if (v != u && node[v].partner == kFree) {
        pair_up(u, v);
        break;
      }
    }
  }
  // Phases of depth-first searches, one from each free node with out-edges,
  // sharing one visited mark per phase so that a phase costs O(n + m); each
  // node first looks ahead for a free out-neighbour (a pointer per node that
  // only moves forward, since a matched node stays matched). A phase that
  // augments nothing ends the search: the matching did not change during
  // it, so nothing it marked could have led to a free node.
  std::vector<std::uint32_t> starts;
  struct Frame {
    std::uint32_t u;
    std::uint32_t via;  // the out-neighbour whose partner u is (unused at the start)
    std::size_t next;
  };
  std::vector<Frame> stack;
  for (std::uint32_t phase = 1;; ++phase) {
    starts.clear();
    for (std::uint64_t u = 0; u < n; ++u)
      if (g.is_live(u) && node[u].partner == kFree && g.out_degree(u) > 0)
        starts.push_back(static_cast<std::uint32_t>(u));
    bool augmented = false;
    for (std::uint32_t s : starts) {
      if (node[s].partner != kFree || node[s].visited == phase) continue;
      node[s].visited = phase;
      stack.assign(1, Frame{s, kFree, 0});
      while (!stack.empty()) {
        Frame& f = stack.back();
        const auto out = g.out(f.u);
        std::uint64_t found = kFree;
        std::uint32_t& ahead = node[f.u].ahead;
        while (ahead < out.size()) {
          const std::uint64_t v = out[ahead++].neighbour();
          if (v != f.u && v != s && node[v].partner == kFree) {
            found = v;
            break;
          }
        }
        if (found == kFree) {
          if (f.next >= out.size()) {
            stack.pop_back();
            continue;
          }
          if (interrupted()) return {};
          const std::uint64_t v = out[f.next++].neighbour();
          if (v == f.u || v == s || node[v].visited == phase) continue;
          const std::uint32_t w = node[v].partner;
          if (w == kFree) {
            found = v;
          } else {
            if (node[w].visited == phase) continue;
            node[v].visited = node[w].visited = phase;
            stack.push_back(Frame{w, static_cast<std::uint32_t>(v), 0});
            continue;
          }
        }
        // Every node on the path takes the out-neighbour it stepped to.
        pair_up(stack.back().u, found);
        for (std::size_t i = stack.size() - 1; i > 0; --i) pair_up(stack[i - 1].u, stack[i].via);
        stack.clear();
        augmented = true;
      }
    }
    if (!augmented) break;
  }
  IndexPairs out;
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    std::uint32_t& p = node[u].partner;
    if (p == kFree) {
      // A node left free pairs with itself through a self-loop.
      for (const auto& e : g.out(u))
        if (e.neighbour() == u) {
          p = static_cast<std::uint32_t>(u);
          break;
        }
    }
    if (p != kFree && u <= p) out.emplace_back(u, p);
  }
  return out;
}

#define QUARL_ALGO_MATCHING_INSTANTIATE(G)                       \
  template IndexPairs max_weight_matching<G>(const G&, bool);   \
  template IndexPairs max_cardinality_matching<G>(const G&);
QUARL_ALGO_MATCHING_INSTANTIATE(AdjacencyView)
QUARL_ALGO_MATCHING_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

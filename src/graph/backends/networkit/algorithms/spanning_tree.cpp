// Kruskal's spanning forest (see spanning_tree.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/spanning_tree.hpp"

#include <algorithm>
#include <cmath>

#include "support/interrupt.hpp"

namespace quarl::algo {

template <GraphView G>
std::vector<TreeEdge> spanning_tree(const G& g, bool maximum) {
  std::vector<TreeEdge> cand;
  cand.reserve(g.edge_entries());
  for (std::uint64_t u = 0; u < g.bound(); ++u)
    if (g.is_live(u))
      for (const auto& e : g.out(u)) cand.push_back({u, e.neighbour(), e.weight_or_one()});
  // Equal weights keep edge order; NaN weights go after all others.
  std::stable_sort(cand.begin(), cand.end(), [maximum](const TreeEdge& a, const TreeEdge& b) {
    const bool an = std::isnan(a.weight), bn = std::isnan(b.weight);
    if (an || bn) return !an && bn;
    return maximum ? a.weight > b.weight : a.weight < b.weight;
  });
  // Union-find by height with path compression, over node indexes.
  const std::uint64_t n = g.bound();
  std::vector<std::uint64_t> parent(n);
  std::vector<std::uint32_t> height(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::uint64_t x) {
    std::uint64_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) x = std::exchange(parent[x], root);
    return root;
  };
  std::vector<TreeEdge> out;
  for (const TreeEdge& c : cand) {
    if (interrupted()) break;
    std::uint64_t ru = find(c.source), rv = find(c.target);
    if (ru == rv) continue;
    if (height[ru] > height[rv]) {
      parent[rv] = ru;
    } else if (height[ru] < height[rv]) {
      parent[ru] = rv;
    } else {
      parent[rv] = ru;
      ++height[ru];
    }
    out.push_back(c);
  }
  return out;
}

template std::vector<TreeEdge> spanning_tree<AdjacencyView>(const AdjacencyView&, bool);
template std::vector<TreeEdge> spanning_tree<FlatGraph>(const FlatGraph&, bool);

}  // namespace quarl::algo

// Node centralities (see centrality.hpp), once per graph view.
//
// The per-source searches of closeness and betweenness reuse their arrays
// across sources (only the nodes a search visited are reset). PageRank
// gathers each node's share over a transposed copy of the out-lists whose
// entries are sorted by source: the shares then reach each node in the same
// order as when every source scatters them, so the sums are the same to the
// last bit, with reads in place of scattered writes.
#include "graph/backends/networkit/algorithms/centrality.hpp"

#include <cmath>

#include "support/interrupt.hpp"

namespace quarl::algo {

// The divisor is the index bound minus one, so deleted indexes count towards it: a bound of 5 with
// three live nodes still divides by 4.
template <GraphView G>
std::vector<double> degree_centrality(const G& g, bool normalized) {
  const std::uint64_t b = g.bound();
  std::vector<double> score(b, 0.0);
  const double c = (normalized && b > 1) ? static_cast<double>(b - 1) : 1.0;
  for (std::uint64_t i = 0; i < b; ++i)
    if (g.is_live(i)) score[i] = static_cast<double>(g.out_degree(i)) / c;
  return score;
}

// Runs one breadth-first search along out-edges per live node; level holds the hop distance and
// doubles as the visited mark, with -1 for not reached.
template <GraphView G>
std::vector<double> closeness_centrality(const G& g, bool normalized, bool harmonic) {
  const std::uint64_t b = g.bound();
  std::vector<double> score(b, 0.0);
  std::vector<std::int64_t> level(b, -1);
  std::vector<std::uint64_t> queue;
  queue.reserve(b);
  const double others = static_cast<double>(b) - 1.0;
  for (std::uint64_t i = 0; i < b; ++i) {
    if (!g.is_live(i)) continue;
    queue.clear();
    queue.push_back(i);
    level[i] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint64_t u = queue[head];
      // On an interrupt the sources not yet finished keep 0.0.
      if (interrupted(g.out_degree(u) + 1)) return score;
      for (const auto& e : g.out(u)) {
        const std::uint64_t v = e.neighbour();
        if (level[v] >= 0) continue;
        level[v] = level[u] + 1;
        queue.push_back(v);
      }
    }
    if (!harmonic) {
      // Hop distances are small integers: their sum is exact in any order.
      double r = static_cast<double>(queue.size());
      double s = 0.0;
      for (std::uint64_t v : queue) s += static_cast<double>(level[v]);
      // For a chain 0->1->2 with bound 3, node 0 has r = 3 and s = 0 + 1 + 2 = 3, giving 1.0, or
      // 1.0 * 3/2 = 1.5 when normalized. The size test keeps s from being zero.
      if (queue.size() > 1) score[i] = normalized ? (r / s) * (r / others) : r / s;
    } else if (queue.size() > 1) {
      double h = 0.0;
      // Adds in index order, not visiting order, since a sum of fractions can change with the
      // order. The test skips the start (0) and unreached nodes (-1).
      for (std::uint64_t v = 0; v < b; ++v)
        if (level[v] > 0) h += 1.0 / static_cast<double>(level[v]);
      score[i] = normalized ? h / others : h;
    }
    for (std::uint64_t v : queue) level[v] = -1;
  }
  return score;
}

// For each source a forward search counts shortest paths in sigma, then a backward sweep gathers
// in delta how much each node lies between the source and the nodes beyond it.
template <GraphView G>
std::vector<double> betweenness_centrality(const G& g, bool normalized) {
  const std::uint64_t b = g.bound();
  std::vector<double> score(b, 0.0);
  std::vector<double> sigma(b, 0.0), delta(b, 0.0);
  std::vector<std::int64_t> level(b, -1);
  std::vector<std::vector<std::uint32_t>> preds(b);
  std::vector<std::uint64_t> order;  // visiting order: the stack, bottom first
  order.reserve(b);
  for (std::uint64_t s = 0; s < b; ++s) {
    if (!g.is_live(s)) continue;
    order.clear();
    order.push_back(s);
    sigma[s] = 1.0;
    level[s] = 0;
    for (std::size_t head = 0; head < order.size(); ++head) {
      const std::uint64_t v = order[head];
      if (interrupted(g.out_degree(v) + 1)) return score;
      const std::int64_t next = level[v] + 1;
      for (const auto& e : g.out(v)) {
        const std::uint64_t w = e.neighbour();
        if (level[w] < 0) {
          level[w] = next;
          order.push_back(w);
        }
        // Also true for a node found just above, so its first path is counted too. Parallel edges
        // count as separate paths and put v in preds more than once.
        if (level[w] == next) {
          sigma[w] += sigma[v];
          preds[w].push_back(static_cast<std::uint32_t>(v));
        }
      }
    }
    // Farthest nodes first, so delta[w] is complete before it is passed back. With 0->1, 0->2,
    // 1->3, 2->3 and source 0, sigma[3] is 2, so nodes 1 and 2 each get 1/2 * 1 = 0.5.
    for (std::size_t k = order.size(); k-- > 0;) {
      const std::uint64_t w = order[k];
      const double coeff = 1.0 + delta[w];
      for (std::uint32_t v : preds[w]) delta[v] += (sigma[v] / sigma[w]) * coeff;
      if (w != s) score[w] += delta[w];
    }
    for (std::uint64_t v : order) {
      sigma[v] = 0.0;
      delta[v] = 0.0;
      level[v] = -1;
      preds[v].clear();
    }
  }
  // With a bound below 3 the divisor would be zero.
  if (normalized && b >= 3) {
    const double d = static_cast<double>(b - 1) * static_cast<double>(b - 2);
    for (double& x : score) x /= d;
  }
  return score;
}

template <GraphView G>
std::vector<double> pagerank(const G& g, double damping, double tolerance, std::uint32_t max_iter) {
  const std::uint64_t b = g.bound();
  const std::size_t live = g.live_count();
  if (live == 0) return {};
  // Sources of each node, ascending, one entry per edge.
  std::vector<std::uint64_t> off(b + 1, 0);
  // Counts go one slot to the right, so the running sum makes off[t] and off[t + 1] the bounds of
  // t's sources. Edges 0->2 and 1->2 with bound 3 give off = 0, 0, 0, 2.
  for (std::uint64_t j = 0; j < b; ++j)
    if (g.is_live(j))
      for (const auto& e : g.out(j)) ++off[e.neighbour() + 1];
  for (std::uint64_t i = 0; i < b; ++i) off[i + 1] += off[i];
  std::vector<std::uint32_t> src(off[b]);
  {
    // Write cursors, copied so that off keeps the list starts for the rounds below.
    std::vector<std::uint64_t> fill(off.begin(), off.end() - 1);
    for (std::uint64_t j = 0; j < b; ++j)
      if (g.is_live(j))
        for (const auto& e : g.out(j)) src[fill[e.neighbour()]++] = static_cast<std::uint32_t>(j);
  }
  std::vector<double> outdeg(b, 0.0);
  for (std::uint64_t j = 0; j < b; ++j)
    if (g.is_live(j)) outdeg[j] = static_cast<double>(g.out_degree(j));

  const double n = static_cast<double>(live);
  std::vector<double> old_v(b, 1.0 / n), new_v(b, 0.0), share(b, 0.0);
  const double base = (1.0 - damping) / n;
  for (std::uint32_t round = 0; round < max_iter; ++round) {
    if (interrupted(off[b] + b)) break;
    for (std::uint64_t j = 0; j < b; ++j)
      share[j] = outdeg[j] > 0.0 ? (damping * old_v[j]) / outdeg[j] : 0.0;
    double diff = 0.0;
    // With one edge 0->1, two nodes and damping 0.85, base is 0.075 and share[0] is 0.425, so the
    // first round gives 0.075 and 0.5.
    for (std::uint64_t t = 0; t < b; ++t) {
      double acc = base;
      for (std::uint64_t k = off[t]; k < off[t + 1]; ++k) acc += share[src[k]];
      new_v[t] = acc;
    }
    for (std::uint64_t k = 0; k < b; ++k) diff += std::fabs(old_v[k] - new_v[k]);
    if (diff < tolerance) return new_v;
    // After the swap old_v is the latest round, which the final return hands back, on an interrupt
    // too; with max_iter 0 it is still the uniform start.
    old_v.swap(new_v);
  }
  return old_v;
}

#define QUARL_ALGO_CENTRALITY_INSTANTIATE(G)                                         \
  template std::vector<double> degree_centrality<G>(const G&, bool);                \
  template std::vector<double> closeness_centrality<G>(const G&, bool, bool);       \
  template std::vector<double> betweenness_centrality<G>(const G&, bool);           \
  template std::vector<double> pagerank<G>(const G&, double, double, std::uint32_t);
// A further view type needs a line here and one in the header's extern list.
QUARL_ALGO_CENTRALITY_INSTANTIATE(AdjacencyView)
QUARL_ALGO_CENTRALITY_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

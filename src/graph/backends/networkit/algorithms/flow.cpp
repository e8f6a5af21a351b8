// Maximum flow and minimum cut (see flow.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/flow.hpp"

#include <limits>

#include "graph/backends/networkit/algorithms/interrupt.hpp"

namespace quarl::algo {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Arc 2i runs from pair i's first node to its second, arc 2i + 1 back.
struct Residual {
  std::vector<std::uint64_t> to;
  std::vector<double> cap, flow;
  std::vector<std::uint64_t> off, adj;  // each node's arcs

  template <GraphView G>
  explicit Residual(const G& g) {
    const std::uint64_t n = g.bound();
    std::vector<std::uint64_t> seen(n, kNone), arc_of(n, 0);
    std::vector<std::uint64_t> from;
    std::vector<std::uint64_t> degree(n, 0);
    auto pair_arc = [&](std::uint64_t u, std::uint64_t z) {
      if (seen[z] != u) {
        seen[z] = u;
        arc_of[z] = to.size();
        from.push_back(u), to.push_back(z);
        from.push_back(z), to.push_back(u);
        cap.push_back(0.0), cap.push_back(0.0);
        ++degree[u], ++degree[z];
      }
      return arc_of[z];
    };
    for (std::uint64_t u = 0; u < n; ++u) {
      if (!g.is_live(u)) continue;
      for (const auto& e : g.out(u))
        if (e.neighbour() > u) cap[pair_arc(u, e.neighbour())] += e.weight_or_one();
      for (const auto& e : g.in(u))
        if (e.neighbour() > u) cap[pair_arc(u, e.neighbour()) + 1] += e.weight_or_one();
    }
    flow.assign(to.size(), 0.0);
    off.assign(n + 1, 0);
    for (std::uint64_t u = 0; u < n; ++u) off[u + 1] = off[u] + degree[u];
    adj.resize(to.size());
    std::vector<std::uint64_t> fill(off.begin(), off.end() - 1);
    for (std::uint64_t a = 0; a < to.size(); ++a) adj[fill[from[a]]++] = a;
  }
};

// Breadth-first search over arcs with residual capacity, from `source`.
// Stops when `stop_at` is taken from the queue; marks what it reached.
template <class Usable>
bool search(const Residual& r, std::uint64_t source, std::uint64_t stop_at,
            std::vector<std::uint64_t>& parent_arc, std::vector<std::uint8_t>& reached,
            std::vector<std::uint64_t>& queue, Usable usable) {
  std::fill(reached.begin(), reached.end(), 0);
  queue.assign(1, source);
  reached[source] = 1;
  for (std::size_t h = 0; h < queue.size(); ++h) {
    const std::uint64_t u = queue[h];
    if (u == stop_at) return true;
    if (interrupted(r.off[u + 1] - r.off[u] + 1)) return false;
    for (std::uint64_t i = r.off[u]; i < r.off[u + 1]; ++i) {
      const std::uint64_t a = r.adj[i];
      const std::uint64_t z = r.to[a];
      if (reached[z] || !usable(a)) continue;
      reached[z] = 1;
      parent_arc[z] = a;
      queue.push_back(z);
    }
  }
  return false;
}

template <GraphView G>
FlowResult run_max_flow(const G& g, Residual& r, std::uint64_t source, std::uint64_t sink) {
  FlowResult out;
  const std::uint64_t n = g.bound();
  std::vector<std::uint64_t> parent_arc(n, kNone), queue;
  std::vector<std::uint8_t> reached(n, 0);
  auto usable = [&](std::uint64_t a) { return r.cap[a] > r.flow[a]; };
  while (search(r, source, sink, parent_arc, reached, queue, usable)) {
    double bottleneck = std::numeric_limits<double>::infinity();
    for (std::uint64_t v = sink; v != source; v = r.to[parent_arc[v] ^ 1]) {
      const std::uint64_t a = parent_arc[v];
      const double residual = r.cap[a] - r.flow[a];
      if (residual < bottleneck) bottleneck = residual;
    }
    if (!(bottleneck > 0.0)) break;
    for (std::uint64_t v = sink; v != source; v = r.to[parent_arc[v] ^ 1]) {
      const std::uint64_t a = parent_arc[v];
      r.flow[a] += bottleneck;
      r.flow[a ^ 1] -= bottleneck;
    }
    out.value += bottleneck;
  }
  for (std::uint64_t a = 0; a < r.to.size(); ++a)
    if (r.flow[a] > 0.0) out.flows.emplace_back(r.to[a ^ 1], r.to[a], r.flow[a]);
  return out;
}

}  // namespace

template <GraphView G>
FlowResult max_flow(const G& g, std::uint64_t source, std::uint64_t sink) {
  if (source == sink) return {};
  Residual r(g);
  return run_max_flow(g, r, source, sink);
}

template <GraphView G>
double min_cut_capacity(const G& g, std::uint64_t source, std::uint64_t sink) {
  if (source == sink) return 0.0;
  Residual r(g);
  run_max_flow(g, r, source, sink);
  const std::uint64_t n = g.bound();
  std::vector<std::uint64_t> parent_arc(n, kNone), queue;
  std::vector<std::uint8_t> side(n, 0);
  search(r, source, kNone, parent_arc, side, queue,
         [&](std::uint64_t a) { return r.cap[a] - r.flow[a] > 0.0; });
  double capacity = 0.0;
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u) || !side[u]) continue;
    for (const auto& e : g.out(u))
      if (!side[e.neighbour()]) capacity += e.weight_or_one();
  }
  return capacity;
}

#define QUARL_ALGO_FLOW_INSTANTIATE(G)                                                  \
  template FlowResult max_flow<G>(const G&, std::uint64_t, std::uint64_t);            \
  template double min_cut_capacity<G>(const G&, std::uint64_t, std::uint64_t);
QUARL_ALGO_FLOW_INSTANTIATE(AdjacencyView)
QUARL_ALGO_FLOW_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

// Maximum flow and minimum cut (see flow.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/flow.hpp"

#include <algorithm>
#include <limits>

#include "support/interrupt.hpp"

namespace quarl::algo {

namespace {

constexpr std::uint64_t kNoArc = std::numeric_limits<std::uint64_t>::max();

// The residual arcs, each node's arcs side by side (scanned in one sweep):
// an arc knows its head and the position of its reverse.
struct Arc {
  std::uint64_t to;
  std::uint64_t rev;
  double cap;
  double flow;
};
struct Residual {
  std::vector<Arc> arcs;
  std::vector<std::uint64_t> off;  // node u's arcs: arcs[off[u] .. off[u + 1])

  template <GraphView G>
  explicit Residual(const G& g) {
    const std::uint64_t n = g.bound();
    // Pairs of joined nodes in the order first met (the lower node's lists),
    // with the summed weights of both directions.
    struct Pair {
      std::uint64_t u, z;
      double uz, zu;
    };
    std::vector<Pair> pairs;
    std::vector<std::uint64_t> seen(n, kNoArc), pair_of(n, 0), degree(n, 0);
    auto pair_at = [&](std::uint64_t u, std::uint64_t z) -> Pair& {
      if (seen[z] != u) {
        seen[z] = u;
        pair_of[z] = pairs.size();
        pairs.push_back({u, z, 0.0, 0.0});
        ++degree[u], ++degree[z];
      }
      return pairs[pair_of[z]];
    };
    for (std::uint64_t u = 0; u < n; ++u) {
      if (!g.is_live(u)) continue;
      for (const auto& e : g.out(u))
        if (e.neighbour() > u) pair_at(u, e.neighbour()).uz += e.weight_or_one();
      for (const auto& e : g.in(u))
        if (e.neighbour() > u) pair_at(u, e.neighbour()).zu += e.weight_or_one();
    }
    off.assign(n + 1, 0);
    for (std::uint64_t u = 0; u < n; ++u) off[u + 1] = off[u] + degree[u];
    arcs.resize(off[n]);
    std::vector<std::uint64_t> fill(off.begin(), off.end() - 1);
    for (const Pair& p : pairs) {
      const std::uint64_t a = fill[p.u]++, b = fill[p.z]++;
      arcs[a] = {p.z, b, p.uz, 0.0};
      arcs[b] = {p.u, a, p.zu, 0.0};
    }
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
    for (std::uint64_t a = r.off[u]; a < r.off[u + 1]; ++a) {
      const Arc& arc = r.arcs[a];
      if (reached[arc.to] || !usable(arc)) continue;
      reached[arc.to] = 1;
      parent_arc[arc.to] = a;
      queue.push_back(arc.to);
    }
  }
  return false;
}

// A shortest augmenting path, found breadth-first from both ends at once
// (level by level, always growing the smaller side): as short as a search
// from the source alone finds, while exploring far less of a large graph.
// Fills `path` with the arcs from source to sink; false when none exists.
class PathSearch {
 public:
  explicit PathSearch(const Residual& r) : r_(r), fseen_(r.off.size(), 0), bseen_(r.off.size(), 0),
                                           fparent_(r.off.size()), bparent_(r.off.size()),
                                           fdist_(r.off.size()), bdist_(r.off.size()) {}

  bool find(std::uint64_t s, std::uint64_t t, std::vector<std::uint64_t>& path) {
    ++stamp_;
    ffront_.assign(1, s);
    bfront_.assign(1, t);
    fseen_[s] = stamp_, fdist_[s] = 0;
    bseen_[t] = stamp_, bdist_[t] = 0;
    for (;;) {
      if (ffront_.empty() || bfront_.empty()) return false;
      std::uint64_t meet = kNoArc, best = kNoArc;
      if (ffront_.size() <= bfront_.size())
        grow(ffront_, true, meet, best);
      else
        grow(bfront_, false, meet, best);
      if (interrupted()) return false;
      if (meet == kNoArc) continue;
      path.clear();
      for (std::uint64_t v = meet; v != s;) {
        path.push_back(fparent_[v]);
        v = r_.arcs[r_.arcs[fparent_[v]].rev].to;
      }
      std::reverse(path.begin(), path.end());
      for (std::uint64_t v = meet; v != t;) {
        path.push_back(bparent_[v]);
        v = r_.arcs[bparent_[v]].to;
      }
      return true;
    }
  }

 private:
  // One level of one side; a node seen by both sides is a meeting point, and
  // the one with the shortest total route wins.
  void grow(std::vector<std::uint64_t>& front, bool forward, std::uint64_t& meet,
            std::uint64_t& best) {
    next_.clear();
    auto& seen = forward ? fseen_ : bseen_;
    auto& other = forward ? bseen_ : fseen_;
    auto& dist = forward ? fdist_ : bdist_;
    auto& other_dist = forward ? bdist_ : fdist_;
    auto& parent = forward ? fparent_ : bparent_;
    for (std::uint64_t u : front) {
      interrupted(r_.off[u + 1] - r_.off[u] + 1);
      for (std::uint64_t a = r_.off[u]; a < r_.off[u + 1]; ++a) {
        const Arc& arc = r_.arcs[a];
        // Forward: the arc u -> z itself; backward: its reverse z -> u.
        const Arc& used = forward ? arc : r_.arcs[arc.rev];
        if (seen[arc.to] == stamp_ || !(used.cap > used.flow)) continue;
        seen[arc.to] = stamp_;
        dist[arc.to] = dist[u] + 1;
        parent[arc.to] = forward ? a : arc.rev;
        next_.push_back(arc.to);
        if (other[arc.to] == stamp_) {
          const std::uint64_t len = dist[arc.to] + other_dist[arc.to];
          if (len < best) best = len, meet = arc.to;
        }
      }
    }
    front.swap(next_);
  }

  const Residual& r_;
  std::uint64_t stamp_ = 0;
  std::vector<std::uint64_t> fseen_, bseen_, fparent_, bparent_, fdist_, bdist_;
  std::vector<std::uint64_t> ffront_, bfront_, next_;
};

template <GraphView G>
FlowResult run_max_flow(const G& g, Residual& r, std::uint64_t source, std::uint64_t sink) {
  FlowResult out;
  PathSearch search(r);
  std::vector<std::uint64_t> path;
  auto tail = [&](std::uint64_t a) { return r.arcs[r.arcs[a].rev].to; };
  while (search.find(source, sink, path)) {
    double bottleneck = std::numeric_limits<double>::infinity();
    for (std::uint64_t a : path) {
      const double residual = r.arcs[a].cap - r.arcs[a].flow;
      if (residual < bottleneck) bottleneck = residual;
    }
    if (!(bottleneck > 0.0)) break;
    for (std::uint64_t a : path) {
      r.arcs[a].flow += bottleneck;
      r.arcs[r.arcs[a].rev].flow -= bottleneck;
    }
    out.value += bottleneck;
  }
  for (std::uint64_t a = 0; a < r.arcs.size(); ++a)
    if (r.arcs[a].flow > 0.0) out.flows.emplace_back(tail(a), r.arcs[a].to, r.arcs[a].flow);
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
  std::vector<std::uint64_t> parent_arc(n, kNoArc), queue;
  std::vector<std::uint8_t> side(n, 0);
  search(r, source, kNoArc, parent_arc, side, queue,
         [](const Arc& a) { return a.cap - a.flow > 0.0; });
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

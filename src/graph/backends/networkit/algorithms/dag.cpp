// Order and reachability functions (see dag.hpp), once per graph view.
//
// Johnson's circuit search and its unblocking keep their own stacks instead
// of recursing: the nodes and entries are visited in the recursive order, and
// the blocked sets end the same whatever order unblocking takes.
#include "graph/backends/networkit/algorithms/dag.hpp"

#include <algorithm>

#include "support/interrupt.hpp"
#include "graph/backends/networkit/algorithms/limits.hpp"

namespace quarl::algo {

// Four kinds of walk along out-lists, all over arrays sized by the bound and indexed by node. The
// topological sort repeatedly takes nodes without remaining incoming entries; longest_path runs it
// first and needs its order, since a node's distance must be final before its entries are read.
// The closure runs one breadth-first search per source, and the cycle search one depth-first
// search per start. These last two charge their output to a budget before storing it, and on
// refusal set too_large and return what they have.
template <GraphView G>
TopoOrder topological_sort(const G& g) {
  const std::uint64_t n = g.bound();
  // Counts entries, not distinct neighbours: two parallel entries 0 -> 1 give node 1 a count of 2,
  // and taking node 0 lowers it twice. A self-loop keeps its node's count above 0 for good, so it
  // makes the graph cyclic.
  std::vector<std::uint32_t> indeg(n, 0);
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    if (interrupted(g.out_degree(u) + 1)) return {};
    for (const auto& e : g.out(u)) ++indeg[e.neighbour()];
  }
  TopoOrder r;
  std::vector<std::uint64_t>& order = r.nodes;
  order.reserve(g.live_count());
  for (std::uint64_t u = 0; u < n; ++u)
    if (g.is_live(u) && indeg[u] == 0) order.push_back(u);
  // Taking u lowers the count of each neighbour once per entry, and the
  // neighbours whose count reaches 0 join the queue in ascending order: the
  // order of the lowering does not matter, only that of those that reach 0.
  std::vector<std::uint64_t> freed;
  for (std::size_t head = 0; head < order.size(); ++head) {
    const std::uint64_t u = order[head];
    if (interrupted(g.out_degree(u) + 1)) return r;
    freed.clear();
    for (const auto& e : g.out(u))
      if (--indeg[e.neighbour()] == 0) freed.push_back(e.neighbour());
    if (freed.size() > 1) std::sort(freed.begin(), freed.end());
    order.insert(order.end(), freed.begin(), freed.end());
  }
  if (order.size() == g.live_count()) return r;
  r.acyclic = false;
  order.clear();
  // For 0 -> 1 -> 2 -> 1 and 2 -> 3, only node 0 is taken; 1, 2 and 3 keep a count of 1 and are
  // returned.
  for (std::uint64_t u = 0; u < n; ++u)
    if (g.is_live(u) && indeg[u] > 0) order.push_back(u);
  return r;
}

namespace {

// Longest paths over a topological order; `step` gives an entry's length.
template <class D, GraphView G, class Step>
std::optional<std::pair<D, std::vector<std::uint64_t>>> longest_path(const G& g, Step step) {
  TopoOrder t = topological_sort(g);
  if (!t.acyclic || t.nodes.empty()) return std::nullopt;
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::vector<D> dist(g.bound(), D{});
  std::vector<std::uint64_t> pred(g.bound(), kNone);
  for (std::uint64_t u : t.nodes)
    for (const auto& e : g.out(u)) {
      const std::uint64_t v = e.neighbour();
      const D cand = dist[u] + step(e);
      // Distances start at 0, so a path may begin at any node and a negative prefix is dropped:
      // with a single entry 0 -> 1 of weight -2, node 1 stays at 0 without a predecessor. On equal
      // candidates the first one met stays.
      if (dist[v] < cand) {
        dist[v] = cand;
        pred[v] = u;
      }
    }
  std::uint64_t end = kNone;
  for (std::uint64_t u = 0; u < g.bound(); ++u) {
    if (!g.is_live(u)) continue;
    // Written as "not greater" so that a tie moves the end to the later, larger index.
    if (end == kNone || !(dist[end] > dist[u])) end = u;
  }
  std::vector<std::uint64_t> path{end};
  if (dist[end] == D{}) return std::pair{dist[end], path};
  // The chain ends at a node whose distance no entry raised, which is where the path starts.
  for (std::uint64_t v = end; pred[v] != kNone; v = pred[v]) path.push_back(pred[v]);
  std::reverse(path.begin(), path.end());
  return std::pair{dist[end], path};
}

}  // namespace

template <GraphView G>
std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> dag_longest_path(const G& g) {
  return longest_path<std::uint64_t>(g, [](const auto&) { return std::uint64_t{1}; });
}

template <GraphView G>
std::optional<std::pair<double, std::vector<std::uint64_t>>> dag_longest_path_weighted(
    const G& g) {
  return longest_path<double>(g, [](const auto& e) { return e.weight_or_one(); });
}

template <GraphView G>
PairList transitive_closure(const G& g) {
  const std::uint64_t n = g.bound();
  PairList r;
  OutputBudget budget(160.0);
  // Holds the last source that reached each node, so it needs no clearing between sources. The
  // initial value equals no source, as sources are below n.
  std::vector<std::uint64_t> seen(n, ~std::uint64_t{0});
  std::vector<std::uint64_t> queue;
  for (std::uint64_t s = 0; s < n; ++s) {
    if (!g.is_live(s)) continue;
    queue.clear();
    queue.push_back(s);
    seen[s] = s;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint64_t u = queue[head];
      if (interrupted(g.out_degree(u) + 1)) return r;
      for (const auto& e : g.out(u)) {
        const std::uint64_t v = e.neighbour();
        if (v == s) continue;
        if (seen[v] == s) continue;
        seen[v] = s;
        queue.push_back(v);
        if (!budget.take(1)) {
          r.too_large = true;
          return r;
        }
        r.pairs.emplace_back(s, v);
      }
    }
  }
  return r;
}

template <GraphView G>
CycleList find_cycles(const G& g) {
  const std::uint64_t n = g.bound();
  CycleList r;
  OutputBudget budget(40.0);
  std::vector<std::uint8_t> blocked(n, 0);
  // Blocked map: for each node, the nodes to unblock with it (no duplicates).
  std::vector<std::vector<std::uint64_t>> bmap(n);
  // Nodes whose state the current start changed, reset before the next one.
  std::vector<std::uint64_t> touched, touched_by(n, ~std::uint64_t{0});
  // Must be called for every node whose blocked flag or bmap list changes, otherwise stale state
  // leaks into the next start. The stamp keeps each node in touched once per start.
  auto touch = [&](std::uint64_t x, std::uint64_t s) {
    if (touched_by[x] != s) {
      touched_by[x] = s;
      touched.push_back(x);
    }
  };
  struct Frame {
    std::uint64_t v;
    std::size_t next;
    bool found;
  };
  std::vector<Frame> frames;
  std::vector<std::uint64_t> path, unblock_stack;
  auto unblock = [&](std::uint64_t u) {
    unblock_stack.clear();
    unblock_stack.push_back(u);
    blocked[u] = 0;
    while (!unblock_stack.empty()) {
      std::uint64_t x = unblock_stack.back();
      unblock_stack.pop_back();
      // The list is taken out before it is walked, which empties the node's entry; clear() is
      // there because a moved-from vector has no promised content.
      std::vector<std::uint64_t> list = std::move(bmap[x]);
      bmap[x].clear();
      for (std::uint64_t w : list)
        if (blocked[w]) {
          blocked[w] = 0;
          unblock_stack.push_back(w);
        }
    }
  };
  // Nodes below s are not excluded, so a cycle turns up from each of its members: 0 -> 1 -> 0 is
  // listed as {0, 1, 0} and as {1, 0, 1}. Frames and path are both empty again when a start is
  // done.
  for (std::uint64_t s = 0; s < n; ++s) {
    if (!g.is_live(s)) continue;
    for (std::uint64_t x : touched) {
      blocked[x] = 0;
      bmap[x].clear();
    }
    touched.clear();
    frames.push_back({s, 0, false});
    path.push_back(s);
    blocked[s] = 1;
    touch(s, s);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const auto out = g.out(f.v);
      if (f.next < out.size()) {
        if (interrupted()) return r;
        const std::uint64_t w = out[f.next++].neighbour();
        if (w == s) {
          // One more than the path, since the start is stored again at the end: the path {0, 1, 2}
          // costs 4.
          if (!budget.take(path.size() + 1)) {
            r.too_large = true;
            return r;
          }
          r.cycles.push_back(path);
          r.cycles.back().push_back(s);
          f.found = true;
        } else if (!blocked[w]) {
          // Growing frames may invalidate f, so f.next has already been advanced and f is not used
          // after this.
          frames.push_back({w, 0, false});
          path.push_back(w);
          blocked[w] = 1;
          touch(w, s);
        }
        continue;
      }
      const std::uint64_t v = f.v;
      const bool found = f.found;
      // A node that led back to s may lie on further cycles by another route, so it is freed with
      // all that waited for it. A node that did not stays blocked, and is entered in the list of
      // each neighbour so that it is freed once one of them is; this spares searching the same
      // dead end again.
      if (found) {
        unblock(v);
      } else {
        for (const auto& e : out) {
          auto& list = bmap[e.neighbour()];
          if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
          touch(e.neighbour(), s);
        }
      }
      frames.pop_back();
      path.pop_back();
      // The parent lies on the same cycle as its child, so it has to be unblocked in its turn too.
      if (!frames.empty() && found) frames.back().found = true;
    }
  }
  return r;
}

#define QUARL_ALGO_DAG_INSTANTIATE(G)                                                            \
  template TopoOrder topological_sort<G>(const G&);                                             \
  template std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>>                  \
  dag_longest_path<G>(const G&);                                                                \
  template std::optional<std::pair<double, std::vector<std::uint64_t>>>                         \
  dag_longest_path_weighted<G>(const G&);                                                       \
  template PairList transitive_closure<G>(const G&);                                            \
  template CycleList find_cycles<G>(const G&);
QUARL_ALGO_DAG_INSTANTIATE(AdjacencyView)
QUARL_ALGO_DAG_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo

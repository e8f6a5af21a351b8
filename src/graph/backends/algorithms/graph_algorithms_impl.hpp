// The suite operations (see graph_algorithms.hpp), written once over the
// store; included by one translation unit per store, which instantiates
// GraphAlgorithms for it.
#pragma once

#include <limits>

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "graph/backends/algorithms/hosts.hpp"
#include "graph/backends/networkit/algorithms/centrality.hpp"
#include "graph/backends/networkit/algorithms/distance.hpp"
#include "graph/backends/networkit/algorithms/path.hpp"

namespace quarl {

namespace suite_detail {

inline constexpr algo::FlatNeeds kOutOnly{false, false};
inline constexpr algo::FlatNeeds kWeighted{true, false};

// Scores by index -> (id, score) for every live index with an id.
template <class Host>
IdScores scores_by_id(const Host& h, const std::vector<double>& v) {
  IdScores out;
  const auto& g = h.view();
  out.reserve(g.live_count());
  for (std::uint64_t i = 0; i < g.bound(); ++i) {
    if (!g.is_live(i)) continue;
    if (auto id = h.id_of(i)) out.emplace_back(*id, i < v.size() ? v[i] : 0.0);
  }
  return out;
}

// Indexes -> ids, same order, indexes without an id left out.
template <class Host>
IdPath path_ids(const Host& h, const std::vector<std::uint64_t>& p) {
  IdPath out;
  out.reserve(p.size());
  for (std::uint64_t i : p)
    if (auto id = h.id_of(i)) out.push_back(*id);
  return out;
}

template <class Host>
IdScores distances_by_id(const Host& h, const algo::DistanceList& d) {
  IdScores out;
  out.reserve(d.size());
  for (const auto& [i, x] : d)
    if (auto id = h.id_of(i)) out.emplace_back(*id, x);
  return out;
}

// The estimate by index, through the caller's estimate by id. An index
// without an id is asked about as the largest id.
template <class Host>
struct IndexHeuristic {
  const Host* host;
  const IdHeuristic* by_id;
  static std::optional<double> call(void* ctx, std::uint64_t index) {
    auto* self = static_cast<IndexHeuristic*>(ctx);
    NodeId id = self->host->id_of(index).value_or(std::numeric_limits<NodeId>::max());
    return self->by_id->fn(self->by_id->ctx, id);
  }
};

}  // namespace suite_detail

template <class Store>
IdScores GraphAlgorithms<Store>::degree_centrality(const Store& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::degree_centrality(h.view(), false));
}

template <class Store>
IdScores GraphAlgorithms<Store>::closeness_centrality(const Store& s, bool normalized) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::closeness_centrality(h.view(), normalized, false));
}

template <class Store>
IdScores GraphAlgorithms<Store>::betweenness_centrality(const Store& s, bool normalized) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::betweenness_centrality(h.view(), normalized));
}

template <class Store>
IdScores GraphAlgorithms<Store>::pagerank(const Store& s, double damping, std::uint32_t max_iter) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::pagerank(h.view(), damping, 1e-9, max_iter));
}

template <class Store>
std::optional<IdPath> GraphAlgorithms<Store>::bfs_path(const Store& s, NodeId source,
                                                       NodeId target) {
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  auto tree = algo::bfs_shortest_paths(h.view(), *si, *ti, true);
  auto path = algo::rebuild_path(tree, *ti);
  if (!path) return std::nullopt;
  return suite_detail::path_ids(h, *path);
}

template <class Store>
std::optional<CostPath> GraphAlgorithms<Store>::dijkstra_path(const Store& s, NodeId source,
                                                              NodeId target) {
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  auto tree = algo::dijkstra_shortest_paths(h.view(), *si, *ti, true);
  if (*ti >= tree.distances.size() || !tree.distances[*ti]) return std::nullopt;
  auto path = algo::rebuild_path(tree, *ti);
  if (!path) return std::nullopt;
  return CostPath{*tree.distances[*ti], suite_detail::path_ids(h, *path)};
}

template <class Store>
std::optional<CostPath> GraphAlgorithms<Store>::astar_path(const Store& s, NodeId source,
                                                           NodeId target,
                                                           const IdHeuristic* heuristic) {
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  using Host = typename HostOf<Store>::type;
  Host h(s, suite_detail::kWeighted, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  suite_detail::IndexHeuristic<Host> adaptor{&h, heuristic};
  algo::Heuristic est;
  if (heuristic != nullptr && heuristic->fn != nullptr) {
    est.fn = &suite_detail::IndexHeuristic<Host>::call;
    est.ctx = &adaptor;
  }
  auto r = algo::astar_path(h.view(), *si, *ti, est);
  if (!r) return std::nullopt;
  return CostPath{r->cost, suite_detail::path_ids(h, r->path)};
}

template <class Store>
std::optional<IdScores> GraphAlgorithms<Store>::bellman_ford_distances(const Store& s,
                                                                        NodeId source) {
  if (!has_node(s, source)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {source});
  auto si = h.wanted(0);
  if (!si) return std::nullopt;
  auto d = algo::bellman_ford_distances(h.view(), *si);
  if (!d) return std::nullopt;
  return suite_detail::distances_by_id(h, *d);
}

template <class Store>
std::optional<IdDistanceTable> GraphAlgorithms<Store>::floyd_warshall_distances(const Store& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  auto t = algo::floyd_warshall_distances(h.view());
  if (!t) return std::nullopt;
  // Rows and columns of indexes without an id are left out.
  std::vector<std::size_t> keep;
  IdDistanceTable out;
  for (std::size_t i = 0; i < t->nodes.size(); ++i)
    if (auto id = h.id_of(t->nodes[i])) {
      keep.push_back(i);
      out.ids.push_back(*id);
    }
  if (keep.size() == t->nodes.size()) {
    out.cells = std::move(t->cells);
    return out;
  }
  out.cells.reserve(keep.size() * keep.size());
  for (std::size_t i : keep)
    for (std::size_t j : keep) out.cells.push_back(t->at(i, j));
  return out;
}

template <class Store>
std::vector<std::pair<NodeId, IdScores>> GraphAlgorithms<Store>::all_pairs_distances(
    const Store& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  const auto& g = h.view();
  std::vector<std::pair<NodeId, IdScores>> out;
  algo::DistanceSearch search(g);
  for (std::uint64_t i = 0; i < g.bound(); ++i) {
    if (!g.is_live(i)) continue;
    if (algo::interrupted()) break;
    auto id = h.id_of(i);
    if (!id) continue;
    out.emplace_back(*id, suite_detail::distances_by_id(h, search.run(i)));
  }
  return out;
}

}  // namespace quarl

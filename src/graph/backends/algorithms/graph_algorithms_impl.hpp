// The suite operations (see graph_algorithms.hpp), written once over the
// store; included by one translation unit per store, which instantiates
// GraphAlgorithms for it.
#pragma once

#include <limits>

#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "graph/backends/algorithms/hosts.hpp"
#include "graph/backends/networkit/algorithms/centrality.hpp"
#include "graph/backends/networkit/algorithms/coloring.hpp"
#include "graph/backends/networkit/algorithms/community.hpp"
#include "graph/backends/networkit/algorithms/components.hpp"
#include "graph/backends/networkit/algorithms/dag.hpp"
#include "graph/backends/networkit/algorithms/distance.hpp"
#include "graph/backends/networkit/algorithms/flow.hpp"
#include "graph/backends/networkit/algorithms/limits.hpp"
#include "graph/backends/networkit/algorithms/matching.hpp"
#include "graph/backends/networkit/algorithms/path.hpp"
#include "graph/backends/networkit/algorithms/spanning_tree.hpp"
#include "support/interrupt.hpp"

namespace quarl {

namespace suite_detail {

// The three flags ask for, in order, weights, in-lists and the ranks by relationship id; out-lists
// come with any graph. The view reads only what was asked for, so an algorithm that starts reading
// another part needs a wider set at its call here.
inline constexpr algo::FlatNeeds kOutOnly{false, false, false};
inline constexpr algo::FlatNeeds kWeighted{true, false, false};
inline constexpr algo::FlatNeeds kBoth{false, true, false};
inline constexpr algo::FlatNeeds kWeightedBoth{true, true, false};
inline constexpr algo::FlatNeeds kTree{true, false, true};

// The helpers below turn an algorithm's result by index into ids. An
// algorithm stopped by a poll returns what it had: that is never read, so
// they make nothing of it. Those whose input can be as large as memory
// allows (closure pairs, listed cycles) poll as they go.

// Scores by index -> (id, score) for every live index with an id.
template <class Host>
IdScores scores_by_id(const Host& h, const std::vector<double>& v) {
  // Indexes are walked upward from 0, which is what puts the pairs in ascending index order.
  IdScores out;
  if (interrupt_requested()) return out;
  const auto& g = h.view();
  out.reserve(g.live_count());
  for (std::uint64_t i = 0; i < g.bound(); ++i) {
    if (!g.is_live(i)) continue;
    // A live index past the end of the scores still gets an entry, with 0.0: with two scores and a
    // live index 2, that node is listed as 0.0 rather than missing.
    if (auto id = h.id_of(i)) out.emplace_back(*id, i < v.size() ? v[i] : 0.0);
  }
  return out;
}

// Indexes -> ids, same order, indexes without an id left out.
template <class Host>
IdPath path_ids(const Host& h, const std::vector<std::uint64_t>& p) {
  // Repeated indexes stay repeated. When an index has no id the result is shorter than the input,
  // so its length must not be taken as the number of steps the algorithm found.
  IdPath out;
  if (interrupt_requested()) return out;
  out.reserve(p.size());
  for (std::uint64_t i : p)
    if (auto id = h.id_of(i)) out.push_back(*id);
  return out;
}

// Translates (index, distance) entries in the order the search listed them. Only listed indexes
// appear: unlike scores_by_id, nothing is filled in for the others.
template <class Host>
IdScores distances_by_id(const Host& h, const algo::DistanceList& d) {
  IdScores out;
  if (interrupt_requested()) return out;
  out.reserve(d.size());
  for (const auto& [i, x] : d)
    if (auto id = h.id_of(i)) out.emplace_back(*id, x);
  return out;
}

// Keeps one output group per input group, in the same order. A group whose indexes all lack ids
// stays as an empty list, so the positions of later groups do not shift.
template <class Host>
IdGroups groups_by_id(const Host& h, const algo::Groups& groups) {
  IdGroups out;
  if (interrupt_requested()) return out;
  out.reserve(groups.size());
  for (const auto& g : groups) {
    // The group's size goes into the poll because one turn costs as much as the group is long.
    // Stopping drops the groups made so far, which nobody will read.
    if (interrupted(g.size())) return {};
    out.push_back(path_ids(h, g));
  }
  return out;
}

// Pairs whose two ends have ids.
template <class Host>
IdPairs pairs_by_id(const Host& h, const algo::IndexPairs& pairs) {
  IdPairs out;
  if (interrupt_requested()) return out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) {
    if (interrupted()) return {};
    // Both ends are looked up before anything is added, so a pair with one unnamed end is dropped
    // whole and never half filled.
    auto x = h.id_of(a), y = h.id_of(b);
    if (x && y) out.emplace_back(*x, *y);
  }
  return out;
}

// Turns tree edges into id edges, with the weight carried over unchanged. One check at the top is
// all the polling here: a spanning forest has no more edges than the graph has nodes.
template <class Host>
std::vector<IdTreeEdge> tree_by_id(const Host& h, const std::vector<algo::TreeEdge>& edges) {
  std::vector<IdTreeEdge> out;
  if (interrupt_requested()) return out;
  out.reserve(edges.size());
  for (const auto& e : edges) {
    auto x = h.id_of(e.source), y = h.id_of(e.target);
    if (x && y) out.push_back({*x, *y, e.weight});
  }
  return out;
}

// Community numbers and the modularity are copied as the algorithm gave them. Leaving out a node
// without an id neither renumbers the communities nor changes the score.
template <class Host>
IdCommunities communities_by_id(const Host& h, const algo::CommunityResult& r) {
  IdCommunities out;
  if (interrupt_requested()) return out;
  out.node_to_community.reserve(r.node_to_community.size());
  for (const auto& [i, c] : r.node_to_community)
    if (auto id = h.id_of(i)) out.node_to_community.emplace_back(*id, c);
  // An interrupt arriving here can leave the groups empty beside a filled node table, so after an
  // interrupt the two need not agree.
  out.communities = groups_by_id(h, r.communities);
  out.modularity = r.modularity;
  return out;
}

// The estimate by index, through the caller's estimate by id. An index
// without an id is asked about as the largest id.
template <class Host>
struct IndexHeuristic {
  // Both pointers are borrowed. The host and the caller's heuristic must outlive the search that
  // uses this adaptor.
  const Host* host;
  const IdHeuristic* by_id;
  // Static, with the object passed through ctx, because the algorithm takes a plain function
  // pointer. The ctx must point to an IndexHeuristic of this same Host type, or the cast is wrong.
  // An empty answer from the caller is passed on unchanged and stops the search.
  static std::optional<double> call(void* ctx, std::uint64_t index) {
    auto* self = static_cast<IndexHeuristic*>(ctx);
    NodeId id = self->host->id_of(index).value_or(std::numeric_limits<NodeId>::max());
    return self->by_id->fn(self->by_id->ctx, id);
  }
};

}  // namespace suite_detail

template <class Store>
IdScores GraphAlgorithms<Store>::degree_centrality(const In& s) {
  // The host is a named local because the view reads the graph it holds: it has to live through
  // both the algorithm and the translation to ids. The empty list says that no node id needs an
  // index.
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::degree_centrality(h.view(), false));
}

template <class Store>
IdScores GraphAlgorithms<Store>::closeness_centrality(const In& s, bool normalized) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::closeness_centrality(h.view(), normalized, false));
}

template <class Store>
IdScores GraphAlgorithms<Store>::betweenness_centrality(const In& s, bool normalized) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::scores_by_id(h, algo::betweenness_centrality(h.view(), normalized));
}

template <class Store>
IdScores GraphAlgorithms<Store>::pagerank(const In& s, double damping, std::uint32_t max_iter) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  // The 1e-9 is fixed here, while damping and the iteration limit are handed on just as the caller
  // gave them.
  return suite_detail::scores_by_id(h, algo::pagerank(h.view(), damping, 1e-9, max_iter));
}

template <class Store>
std::optional<IdPath> GraphAlgorithms<Store>::bfs_path(const In& s, NodeId source,
                                                       NodeId target) {
  // Done before the host is made, since making it may build a whole graph; an unknown id then
  // costs only the lookup.
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  // The order of this list sets the numbers wanted() takes below: 0 is the source and 1 the
  // target.
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  // A second test, after has_node: the store may know an id for which the host has no index, and
  // dereferencing an empty index would be undefined.
  if (!si || !ti) return std::nullopt;
  auto tree = algo::bfs_shortest_paths(h.view(), *si, *ti, true);
  // The search gives a tree, not a path; the path is recovered from it for the target, and an
  // empty result means there is none to give.
  auto path = algo::rebuild_path(tree, *ti);
  if (!path) return std::nullopt;
  return suite_detail::path_ids(h, *path);
}

template <class Store>
std::optional<CostPath> GraphAlgorithms<Store>::dijkstra_path(const In& s, NodeId source,
                                                              NodeId target) {
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  auto tree = algo::dijkstra_shortest_paths(h.view(), *si, *ti, true);
  // The size test must come first, as distances is indexed by node and the target may lie past its
  // end. An empty entry means that no distance was found.
  if (*ti >= tree.distances.size() || !tree.distances[*ti]) return std::nullopt;
  auto path = algo::rebuild_path(tree, *ti);
  if (!path) return std::nullopt;
  // The cost is the search's own distance for the target, not a sum over the translated path, so
  // an index left out of the path does not change it.
  return CostPath{*tree.distances[*ti], suite_detail::path_ids(h, *path)};
}

template <class Store>
std::optional<CostPath> GraphAlgorithms<Store>::astar_path(const In& s, NodeId source,
                                                           NodeId target,
                                                           const IdHeuristic* heuristic) {
  if (!has_node(s, source) || !has_node(s, target)) return std::nullopt;
  using Host = typename HostOf<Store>::type;
  // The host type is named because the adaptor below is a template over it.
  Host h(s, suite_detail::kWeighted, {source, target});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  // Lives on the stack next to the host and is used only during the search below. With a null
  // heuristic it holds a null by_id, which is never read because est.fn is then not set to call.
  suite_detail::IndexHeuristic<Host> adaptor{&h, heuristic};
  algo::Heuristic est;
  // Both the struct and its function may be null; either way est keeps its default, and the search
  // runs without asking the caller.
  if (heuristic != nullptr && heuristic->fn != nullptr) {
    est.fn = &suite_detail::IndexHeuristic<Host>::call;
    est.ctx = &adaptor;
  }
  auto r = algo::astar_path(h.view(), *si, *ti, est);
  if (!r) return std::nullopt;
  return CostPath{r->cost, suite_detail::path_ids(h, r->path)};
}

// An unknown source and an algorithm that gives no distances both come out as nullopt, so the
// caller cannot tell them apart by the result alone.
template <class Store>
std::optional<IdScores> GraphAlgorithms<Store>::bellman_ford_distances(const In& s,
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
std::optional<IdDistanceTable> GraphAlgorithms<Store>::floyd_warshall_distances(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  auto t = algo::floyd_warshall_distances(h.view());
  if (!t) return std::nullopt;
  // An empty table, not nullopt, because nullopt already tells the caller that the table would not
  // fit. The check stands before the first read of the cells.
  if (interrupt_requested()) return IdDistanceTable{};  // stopped part way: never read
  // Rows and columns of indexes without an id are left out.
  std::vector<std::size_t> keep;
  IdDistanceTable out;
  // Here i is a row number of the table and nodes[i] the graph index it stands for; keep collects
  // row numbers, not graph indexes.
  for (std::size_t i = 0; i < t->nodes.size(); ++i)
    if (auto id = h.id_of(t->nodes[i])) {
      keep.push_back(i);
      out.ids.push_back(*id);
    }
  // With every row kept the layout is already right, so the n-by-n cells are moved instead of
  // copied.
  if (keep.size() == t->nodes.size()) {
    out.cells = std::move(t->cells);
    return out;
  }
  out.cells.reserve(keep.size() * keep.size());
  // Copies row by row, so that row and column numbers match positions in ids. With three rows of
  // which row 1 has no id, keep is {0, 2} and the cells are (0,0), (0,2), (2,0), (2,2).
  for (std::size_t i : keep)
    for (std::size_t j : keep) out.cells.push_back(t->at(i, j));
  return out;
}

template <class Store>
Bounded<std::vector<std::pair<NodeId, IdScores>>> GraphAlgorithms<Store>::all_pairs_distances(
    const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  const auto& g = h.view();
  Bounded<std::vector<std::pair<NodeId, IdScores>>> out;
  // Each entry becomes a dict item in Python: about 150 bytes in all.
  algo::OutputBudget budget(150.0);
  // One search object serves every source in the loop, so each row must be copied out before the
  // next run.
  algo::DistanceSearch search(g);
  for (std::uint64_t i = 0; i < g.bound(); ++i) {
    if (!g.is_live(i)) continue;
    if (interrupted()) return {};
    auto id = h.id_of(i);
    // Tested before the search, so no run is spent on a source that could not be named.
    if (!id) continue;
    IdScores row = suite_detail::distances_by_id(h, search.run(i));
    // The extra one counts the row itself: a row of 3 distances takes 4 entries, about 600 bytes.
    // A refusal drops the rows already made, so the caller gets either the full result or none.
    if (!budget.take(row.size() + 1)) return {{}, true};
    out.value.emplace_back(*id, std::move(row));
  }
  return out;
}

// ---- spanning trees, DAG functions and cycles ----------------------------------------

template <class Store>
std::vector<IdTreeEdge> GraphAlgorithms<Store>::minimum_spanning_tree(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kTree, {});
  // The flag picks the direction: false for the smallest total weight, true, as in
  // maximum_spanning_tree, for the largest.
  return suite_detail::tree_by_id(h, algo::spanning_tree(h.view(), false));
}

template <class Store>
std::vector<IdTreeEdge> GraphAlgorithms<Store>::maximum_spanning_tree(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kTree, {});
  return suite_detail::tree_by_id(h, algo::spanning_tree(h.view(), true));
}

template <class Store>
IdOrder GraphAlgorithms<Store>::topological_sort(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  algo::TopoOrder t = algo::topological_sort(h.view());
  // Unlike path_ids, this keeps one output entry per index, so the order's length is preserved;
  // several indexes without an id would show up as the same repeated id.
  IdOrder out;
  out.acyclic = t.acyclic;
  out.nodes.reserve(t.nodes.size());
  // An index without an id is named by the largest id.
  for (std::uint64_t i : t.nodes)
    out.nodes.push_back(h.id_of(i).value_or(std::numeric_limits<NodeId>::max()));
  return out;
}

template <class Store>
bool GraphAlgorithms<Store>::is_dag(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  // Runs the whole sort and keeps only its flag, so no ids are translated.
  return algo::topological_sort(h.view()).acyclic;
}

template <class Store>
Bounded<IdGroups> GraphAlgorithms<Store>::find_cycles(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  algo::CycleList c = algo::find_cycles(h.view());
  // Tested before translating, so that no ids are made for a list that is being refused; the
  // caller sees an empty value with the flag set.
  if (c.too_large) return {{}, true};
  return {suite_detail::groups_by_id(h, c.cycles), false};
}

template <class Store>
std::optional<std::pair<std::uint64_t, IdPath>> GraphAlgorithms<Store>::dag_longest_path(
    const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  auto r = algo::dag_longest_path(h.view());
  if (!r) return std::nullopt;
  // The length comes from the algorithm as a whole number and is not recounted from the translated
  // path.
  return std::pair{r->first, suite_detail::path_ids(h, r->second)};
}

template <class Store>
std::optional<CostPath> GraphAlgorithms<Store>::dag_longest_path_weighted(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  auto r = algo::dag_longest_path_weighted(h.view());
  if (!r) return std::nullopt;
  return CostPath{r->first, suite_detail::path_ids(h, r->second)};
}

// The result can be far larger than the graph, hence the refusal flag: a chain of 1,000 nodes has
// 999 edges but 499,500 pairs in which one node reaches a later one.
template <class Store>
Bounded<IdPairs> GraphAlgorithms<Store>::transitive_closure(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  algo::PairList p = algo::transitive_closure(h.view());
  if (p.too_large) return {{}, true};
  return {suite_detail::pairs_by_id(h, p.pairs), false};
}

// ---- flow, colouring, matching ----------------------------------------------------------

template <class Store>
std::optional<IdFlow> GraphAlgorithms<Store>::max_flow(const In& s, NodeId source,
                                                      NodeId sink) {
  if (!has_node(s, source) || !has_node(s, sink)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kWeightedBoth, {source, sink});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  algo::FlowResult r = algo::max_flow(h.view(), *si, *ti);
  IdFlow out;
  // The total is the algorithm's own and is not summed from the list below, so it still counts
  // flow on edges that are dropped for want of an id.
  out.value = r.value;
  for (const auto& [a, b, f] : r.flows) {
    auto x = h.id_of(a), y = h.id_of(b);
    if (x && y) out.flows.emplace_back(*x, *y, f);
  }
  return out;
}

template <class Store>
std::optional<double> GraphAlgorithms<Store>::min_cut_capacity(const In& s, NodeId source,
                                                               NodeId sink) {
  // Without these tests an unknown end could not be told from a cut of capacity 0; nullopt keeps
  // the two apart.
  if (!has_node(s, source) || !has_node(s, sink)) return std::nullopt;
  typename HostOf<Store>::type h(s, suite_detail::kWeightedBoth, {source, sink});
  auto si = h.wanted(0), ti = h.wanted(1);
  if (!si || !ti) return std::nullopt;
  return algo::min_cut_capacity(h.view(), *si, *ti);
}

template <class Store>
std::vector<std::pair<NodeId, std::uint64_t>> GraphAlgorithms<Store>::node_coloring(
    const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kBoth, {});
  std::vector<std::pair<NodeId, std::uint64_t>> out;
  // Entries follow the order the algorithm lists them in, and its colour numbers are kept as they
  // are.
  for (const auto& [i, c] : algo::node_coloring(h.view()))
    if (auto id = h.id_of(i)) out.emplace_back(*id, c);
  return out;
}

template <class Store>
std::vector<IdEdgeColour> GraphAlgorithms<Store>::edge_coloring(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kBoth, {});
  std::vector<IdEdgeColour> out;
  for (const auto& e : algo::edge_coloring(h.view())) {
    auto x = h.id_of(e.source), y = h.id_of(e.target);
    // An edge needs both ends named to be listed, so the list can be shorter than the algorithm's.
    if (x && y) out.push_back({*x, *y, e.colour});
  }
  return out;
}

template <class Store>
std::uint64_t GraphAlgorithms<Store>::chromatic_number(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kBoth, {});
  // A bare number, so there is nothing to translate and nothing is left out for lacking an id.
  return algo::chromatic_number(h.view());
}

template <class Store>
IdPairs GraphAlgorithms<Store>::max_weight_matching(const In& s) {
  typename HostOf<Store>::type h(s, suite_detail::kWeighted, {});
  return suite_detail::pairs_by_id(h, algo::max_weight_matching(h.view(), false));
}

template <class Store>
IdPairs GraphAlgorithms<Store>::max_cardinality_matching(const In& s) {
  // Asks for no weights, unlike max_weight_matching, since only the number of matched pairs
  // counts.
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::pairs_by_id(h, algo::max_cardinality_matching(h.view()));
}

// ---- communities and components ----------------------------------------------------------

template <class Store>
IdCommunities GraphAlgorithms<Store>::louvain_communities(const In& s,
                                                         std::optional<double> resolution) {
  typename HostOf<Store>::type h(s, suite_detail::kWeightedBoth, {});
  // An absent resolution is passed on as absent, leaving the default to the algorithm; the 100 is
  // fixed here and callers cannot change it.
  return suite_detail::communities_by_id(h, algo::louvain_communities(h.view(), resolution, 100));
}

template <class Store>
IdCommunities GraphAlgorithms<Store>::label_propagation_communities(const In& s) {
  // Weights for the modularity of the result.
  typename HostOf<Store>::type h(s, suite_detail::kWeightedBoth, {});
  return suite_detail::communities_by_id(h, algo::label_propagation_communities(h.view(), 50));
}

template <class Store>
IdCommunities GraphAlgorithms<Store>::girvan_newman_communities(const In& s, std::uint64_t k) {
  typename HostOf<Store>::type h(s, suite_detail::kWeightedBoth, {});
  // The caller's k goes through unchanged, with no range check at this level.
  return suite_detail::communities_by_id(h, algo::girvan_newman_communities(h.view(), k));
}

template <class Store>
IdGroups GraphAlgorithms<Store>::connected_components(const In& s) {
  // In-lists are needed because direction is ignored here. With a->b and c->b, out-lists alone
  // lead from a to b but not on to c; the in-list of b does, which makes one component of three
  // nodes.
  typename HostOf<Store>::type h(s, suite_detail::kBoth, {});
  return suite_detail::groups_by_id(h, algo::connected_components(h.view()));
}

template <class Store>
IdGroups GraphAlgorithms<Store>::strongly_connected_components(const In& s) {
  // Direction counts here, and the out-lists are enough. The same a->b and c->b give three groups
  // of one node each, since no two of them reach each other both ways.
  typename HostOf<Store>::type h(s, suite_detail::kOutOnly, {});
  return suite_detail::groups_by_id(h, algo::strongly_connected_components(h.view()));
}

}  // namespace quarl

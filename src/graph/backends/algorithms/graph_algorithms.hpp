// GraphAlgorithms<Store>: the algorithm suite of one store, the operations
// behind the Python algorithm methods.
//
// Each operation is one short pipeline written once for all four stores:
// look up the node ids it was given (an unknown id gives no result before any
// search runs), get a graph view, run one implementation of
// graph/backends/networkit/algorithms, and translate node indexes back into
// node ids. Where the graph comes from is the store's host (hosts.hpp): the
// three table stores use the AlgorithmGraph built from them
// (algorithm_graph.hpp: indexes in node-slot order, lists in
// relationship-slot order, weights from an Integer or Float "weight"
// property), kept between calls when the caller gives a cache and built for
// the one call otherwise; the NetworKit store lends its own adjacency graph,
// whose edges carry no weight, and translates through its id tables, leaving
// out indexes without an id.
//
// Results keyed by node are lists of (id, value) pairs in ascending index
// order: the Python dicts made from them promise no order, and a fixed one
// makes results repeat.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"
#include "graph/record.hpp"

namespace quarl {

using IdScores = std::vector<std::pair<NodeId, double>>;
using IdPath = std::vector<NodeId>;

struct CostPath {
  double cost = 0.0;
  IdPath path;
};

// Floyd-Warshall: the n-by-n table over `ids` (row i for ids[i]).
struct IdDistanceTable {
  std::vector<NodeId> ids;
  std::vector<double> cells;
};

using IdPairs = std::vector<std::pair<NodeId, NodeId>>;
using IdGroups = std::vector<IdPath>;

struct IdTreeEdge {
  NodeId source;
  NodeId target;
  double weight;
};

// A topological order, or (acyclic false) the nodes left on and after cycles.
struct IdOrder {
  bool acyclic = true;
  IdPath nodes;
};

struct IdFlow {
  double value = 0.0;
  std::vector<std::tuple<NodeId, NodeId, double>> flows;
};

struct IdEdgeColour {
  NodeId source;
  NodeId target;
  std::uint64_t colour;
};

struct IdCommunities {
  std::vector<std::pair<NodeId, std::uint64_t>> node_to_community;
  IdGroups communities;
  double modularity = 0.0;
};

// A result that can outgrow memory (closure pairs, listed cycles):
// too_large means it was refused.
template <class T>
struct Bounded {
  T value;
  bool too_large = false;
};

// The A* estimate as the caller gives it: by node id; nullopt stops the
// search (the caller keeps the reason, e.g. a pending Python exception).
struct IdHeuristic {
  std::optional<double> (*fn)(void* ctx, NodeId id) = nullptr;
  void* ctx = nullptr;
};

class AlgorithmGraph;

// The algorithm graph a table store's Python object keeps between calls,
// with the store's change count it was built at: get() hands it out while
// the store still has that count (adding the parts a call asks for that it
// lacks) and builds a new one otherwise. Calls share it under the object's
// shared borrow, each holding a reference for as long as it runs (an A*
// heuristic calling another algorithm on the same object gets the same
// graph); the mutex makes the check and the install one step. No algorithm
// changes it.
class AlgorithmGraphCache {
 public:
  template <class Store>
  std::shared_ptr<const AlgorithmGraph> get(const Store& s,
                                            algo::FlatNeeds needs);  // algorithm_graph.hpp

 private:
  std::mutex mu_;
  std::shared_ptr<const AlgorithmGraph> graph_;
};

// What an operation reads: the store, and where the algorithm graph built
// from it is kept (none: built for the call, keeping only what it reads).
// The NetworKit store keeps no cache: it lends its own graph.
template <class Store>
struct AlgorithmInput {
  AlgorithmInput(const Store& s, AlgorithmGraphCache* c = nullptr) : store(s), cache(c) {}
  const Store& store;
  AlgorithmGraphCache* cache;
};

template <class Store>
class GraphAlgorithms {
 public:
  using In = AlgorithmInput<Store>;

  static IdScores degree_centrality(const In& s);
  static IdScores closeness_centrality(const In& s, bool normalized);
  static IdScores betweenness_centrality(const In& s, bool normalized);
  static IdScores pagerank(const In& s, double damping, std::uint32_t max_iter);

  static std::optional<IdPath> bfs_path(const In& s, NodeId source, NodeId target);
  static std::optional<CostPath> dijkstra_path(const In& s, NodeId source, NodeId target);
  // Without a heuristic (null) the estimate is 0.0 everywhere.
  static std::optional<CostPath> astar_path(const In& s, NodeId source, NodeId target,
                                            const IdHeuristic* heuristic);
  static std::optional<IdScores> bellman_ford_distances(const In& s, NodeId source);
  // Nothing when the table would not fit in memory.
  static std::optional<IdDistanceTable> floyd_warshall_distances(const In& s);
  static Bounded<std::vector<std::pair<NodeId, IdScores>>> all_pairs_distances(const In& s);

  static std::vector<IdTreeEdge> minimum_spanning_tree(const In& s);
  static std::vector<IdTreeEdge> maximum_spanning_tree(const In& s);
  static IdOrder topological_sort(const In& s);
  static bool is_dag(const In& s);
  static Bounded<IdGroups> find_cycles(const In& s);
  static std::optional<std::pair<std::uint64_t, IdPath>> dag_longest_path(const In& s);
  static std::optional<CostPath> dag_longest_path_weighted(const In& s);
  static Bounded<IdPairs> transitive_closure(const In& s);
  static std::optional<IdFlow> max_flow(const In& s, NodeId source, NodeId sink);
  static std::optional<double> min_cut_capacity(const In& s, NodeId source, NodeId sink);
  static std::vector<std::pair<NodeId, std::uint64_t>> node_coloring(const In& s);
  static std::vector<IdEdgeColour> edge_coloring(const In& s);
  static std::uint64_t chromatic_number(const In& s);
  static IdPairs max_weight_matching(const In& s);
  static IdPairs max_cardinality_matching(const In& s);
  static IdCommunities louvain_communities(const In& s, std::optional<double> resolution);
  static IdCommunities label_propagation_communities(const In& s);
  static IdCommunities girvan_newman_communities(const In& s, std::uint64_t k);
  static IdGroups connected_components(const In& s);
  static IdGroups strongly_connected_components(const In& s);
};

}  // namespace quarl

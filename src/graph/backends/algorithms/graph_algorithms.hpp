// GraphAlgorithms<Store>: the algorithm suite of one store, the operations
// behind the Python algorithm methods.
//
// Each operation is one short pipeline written once for all four stores:
// look up the node ids it was given (an unknown id gives no result before any
// search runs), get a graph view, run one implementation of
// graph/backends/networkit/algorithms, and translate node indexes back into
// node ids. Where the graph comes from is the store's host (hosts.hpp): the
// three table stores build a flat graph for the one call (indexes in node-slot
// order, lists in relationship-slot order, weights from an Integer or Float
// "weight" property), keeping only what the algorithm reads; the NetworKit
// store lends its own adjacency graph, whose edges carry no weight, and
// translates through its id tables, leaving out indexes without an id.
//
// Results keyed by node are lists of (id, value) pairs in ascending index
// order: the Python dicts made from them promise no order, and a fixed one
// makes results repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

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

template <class Store>
class GraphAlgorithms {
 public:
  static IdScores degree_centrality(const Store& s);
  static IdScores closeness_centrality(const Store& s, bool normalized);
  static IdScores betweenness_centrality(const Store& s, bool normalized);
  static IdScores pagerank(const Store& s, double damping, std::uint32_t max_iter);

  static std::optional<IdPath> bfs_path(const Store& s, NodeId source, NodeId target);
  static std::optional<CostPath> dijkstra_path(const Store& s, NodeId source, NodeId target);
  // Without a heuristic (null) the estimate is 0.0 everywhere.
  static std::optional<CostPath> astar_path(const Store& s, NodeId source, NodeId target,
                                            const IdHeuristic* heuristic);
  static std::optional<IdScores> bellman_ford_distances(const Store& s, NodeId source);
  // Nothing when the table would not fit in memory.
  static std::optional<IdDistanceTable> floyd_warshall_distances(const Store& s);
  static Bounded<std::vector<std::pair<NodeId, IdScores>>> all_pairs_distances(const Store& s);

  static std::vector<IdTreeEdge> minimum_spanning_tree(const Store& s);
  static std::vector<IdTreeEdge> maximum_spanning_tree(const Store& s);
  static IdOrder topological_sort(const Store& s);
  static bool is_dag(const Store& s);
  static Bounded<IdGroups> find_cycles(const Store& s);
  static std::optional<std::pair<std::uint64_t, IdPath>> dag_longest_path(const Store& s);
  static std::optional<CostPath> dag_longest_path_weighted(const Store& s);
  static Bounded<IdPairs> transitive_closure(const Store& s);
  static std::optional<IdFlow> max_flow(const Store& s, NodeId source, NodeId sink);
  static std::optional<double> min_cut_capacity(const Store& s, NodeId source, NodeId sink);
  static std::vector<std::pair<NodeId, std::uint64_t>> node_coloring(const Store& s);
  static std::vector<IdEdgeColour> edge_coloring(const Store& s);
  static std::uint64_t chromatic_number(const Store& s);
  static IdPairs max_weight_matching(const Store& s);
  static IdPairs max_cardinality_matching(const Store& s);
  static IdCommunities louvain_communities(const Store& s, std::optional<double> resolution);
  static IdCommunities label_propagation_communities(const Store& s);
  static IdCommunities girvan_newman_communities(const Store& s, std::uint64_t k);
  static IdGroups connected_components(const Store& s);
  static IdGroups strongly_connected_components(const Store& s);
};

}  // namespace quarl

// Order and reachability along edge direction: topological sort (Kahn),
// longest paths of a DAG by edge count and by weight, transitive closure and
// the listing of every elementary cycle (Johnson's circuit search).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

// The order, or (acyclic false) the nodes left over: those on cycles and all
// they reach, ascending.
struct TopoOrder {
  bool acyclic = true;
  std::vector<std::uint64_t> nodes;
};
template <GraphView G>
TopoOrder topological_sort(const G& g);

// Nothing on a cycle or without live nodes. Among ends of equal length the
// one of the largest index.
template <GraphView G>
std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>> dag_longest_path(const G& g);
template <GraphView G>
std::optional<std::pair<double, std::vector<std::uint64_t>>> dag_longest_path_weighted(const G& g);

// (s, t) for every t reachable from s by one edge or more, t != s; sources
// ascending, targets in breadth-first order. too_large: the pairs would not
// fit in memory (the list is then incomplete).
struct PairList {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  bool too_large = false;
};
template <GraphView G>
PairList transitive_closure(const G& g);

// Each elementary cycle once per member (as the rotation starting there),
// starts ascending; each cycle ends with its first node again.
struct CycleList {
  std::vector<std::vector<std::uint64_t>> cycles;
  bool too_large = false;
};
template <GraphView G>
CycleList find_cycles(const G& g);

#define QUARL_ALGO_DAG_EXTERN(G)                                                                 \
  extern template TopoOrder topological_sort<G>(const G&);                                      \
  extern template std::optional<std::pair<std::uint64_t, std::vector<std::uint64_t>>>           \
  dag_longest_path<G>(const G&);                                                                \
  extern template std::optional<std::pair<double, std::vector<std::uint64_t>>>                  \
  dag_longest_path_weighted<G>(const G&);                                                       \
  extern template PairList transitive_closure<G>(const G&);                                     \
  extern template CycleList find_cycles<G>(const G&);
QUARL_ALGO_DAG_EXTERN(AdjacencyView)
QUARL_ALGO_DAG_EXTERN(FlatGraph)
#undef QUARL_ALGO_DAG_EXTERN

}  // namespace quarl::algo

// Matchings: greedy maximum-weight (heaviest edge first) and augmenting-path
// cardinality matching. Edges are followed along their direction; each pair
// is (smaller index, larger index), and (i, i) stands for a matched
// self-loop. Pairs come in ascending order of their first index.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

using IndexPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// With `cardinality` set: max_cardinality_matching instead.
template <GraphView G>
IndexPairs max_weight_matching(const G& g, bool cardinality);

// A proper matching: no node in two pairs. Maximum when every edge runs from
// one node set to another.
template <GraphView G>
IndexPairs max_cardinality_matching(const G& g);

#define QUARL_ALGO_MATCHING_EXTERN(G)                                   \
  extern template IndexPairs max_weight_matching<G>(const G&, bool);   \
  extern template IndexPairs max_cardinality_matching<G>(const G&);
QUARL_ALGO_MATCHING_EXTERN(AdjacencyView)
QUARL_ALGO_MATCHING_EXTERN(FlatGraph)
#undef QUARL_ALGO_MATCHING_EXTERN

}  // namespace quarl::algo

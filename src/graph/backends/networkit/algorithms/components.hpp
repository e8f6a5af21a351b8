// Weakly connected components (edges joining both ends, whichever way they
// point) and strongly connected components (Tarjan, without recursion).
// Each component lists its members in ascending index order; components come
// in the order of their numbers: weak ones by their first node, strong ones in
// the order Tarjan completes them (one that reaches no other comes first).
#pragma once

#include <cstdint>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

using Groups = std::vector<std::vector<std::uint64_t>>;

// Needs in-lists.
template <GraphView G>
Groups connected_components(const G& g);

template <GraphView G>
Groups strongly_connected_components(const G& g);

#define QUARL_ALGO_COMPONENTS_EXTERN(G)                            \
  extern template Groups connected_components<G>(const G&);       \
  extern template Groups strongly_connected_components<G>(const G&);
QUARL_ALGO_COMPONENTS_EXTERN(AdjacencyView)
QUARL_ALGO_COMPONENTS_EXTERN(FlatGraph)
#undef QUARL_ALGO_COMPONENTS_EXTERN

}  // namespace quarl::algo

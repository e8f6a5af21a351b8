// Greedy colourings. An edge is a conflict in both directions (out- and
// in-lists are read, so these need in-lists); a colour is the smallest
// integer not used by the neighbours coloured so far.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

// (index, colour), ascending by index.
using NodeColours = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
struct EdgeColour {
  std::uint64_t source, target, colour;
};

// Live nodes in ascending order.
template <GraphView G>
NodeColours node_coloring(const G& g);

// Node orders: 0 ascending, 1 by out-degree (largest first, stable), any
// other smallest-last (by a bucket queue of remaining out-degrees; ties go
// to the smaller index).
template <GraphView G>
NodeColours greedy_coloring(const G& g, unsigned strategy);

// The fewest colours the three orders reach; 1 for an empty graph.
template <GraphView G>
std::uint64_t chromatic_number(const G& g);

// One colour per (source, target) pair, pairs in the order first met; a pair
// keeps the colour of its last parallel edge.
template <GraphView G>
std::vector<EdgeColour> edge_coloring(const G& g);

#define QUARL_ALGO_COLORING_EXTERN(G)                                             \
  extern template NodeColours node_coloring<G>(const G&);                        \
  extern template NodeColours greedy_coloring<G>(const G&, unsigned);            \
  extern template std::uint64_t chromatic_number<G>(const G&);                   \
  extern template std::vector<EdgeColour> edge_coloring<G>(const G&);
QUARL_ALGO_COLORING_EXTERN(AdjacencyView)
QUARL_ALGO_COLORING_EXTERN(FlatGraph)
#undef QUARL_ALGO_COLORING_EXTERN

}  // namespace quarl::algo

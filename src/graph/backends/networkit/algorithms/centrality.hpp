// Node centralities along edge direction, weights ignored: degree,
// closeness, betweenness (Brandes) and PageRank. Each returns one score per
// index below the bound (0.0 for deleted indexes, except in PageRank).
#pragma once

#include <cstdint>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

template <GraphView G>
std::vector<double> degree_centrality(const G& g, bool normalized);

// r / s with r the nodes reached (the start included) and s the sum of their
// hop distances, times r / (B - 1) when normalized; a node that reaches no
// other node scores 0.0. Harmonic: the sum of 1 / distance.
template <GraphView G>
std::vector<double> closeness_centrality(const G& g, bool normalized, bool harmonic);

// Directed Brandes; normalized divides by (B - 1)(B - 2) when B >= 3.
template <GraphView G>
std::vector<double> betweenness_centrality(const G& g, bool normalized);

// Empty when the graph has no live node. A node without out-edges passes
// nothing on.
template <GraphView G>
std::vector<double> pagerank(const G& g, double damping, double tolerance, std::uint32_t max_iter);

#define QUARL_ALGO_CENTRALITY_EXTERN(G)                                                     \
  extern template std::vector<double> degree_centrality<G>(const G&, bool);                \
  extern template std::vector<double> closeness_centrality<G>(const G&, bool, bool);       \
  extern template std::vector<double> betweenness_centrality<G>(const G&, bool);           \
  extern template std::vector<double> pagerank<G>(const G&, double, double, std::uint32_t);
QUARL_ALGO_CENTRALITY_EXTERN(AdjacencyView)
QUARL_ALGO_CENTRALITY_EXTERN(FlatGraph)
#undef QUARL_ALGO_CENTRALITY_EXTERN

}  // namespace quarl::algo

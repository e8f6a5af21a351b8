// Minimum and maximum spanning forests by Kruskal's method. Direction plays
// no part in the choice; each chosen edge is kept as stored, source first.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

struct TreeEdge {
  std::uint64_t source;
  std::uint64_t target;
  double weight;
};

// The accepted edges in the order they were accepted: the out-entries sorted
// by (weight, relationship id), NaN weights last, each taken when it joins
// two parts. n - c edges for c weakly connected parts.
template <GraphView G>
std::vector<TreeEdge> spanning_tree(const G& g, bool maximum);

extern template std::vector<TreeEdge> spanning_tree<AdjacencyView>(const AdjacencyView&, bool);
extern template std::vector<TreeEdge> spanning_tree<FlatGraph>(const FlatGraph&, bool);

}  // namespace quarl::algo

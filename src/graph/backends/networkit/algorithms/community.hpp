// Community detection: modularity of a partition, Louvain local moving,
// label propagation and Girvan-Newman edge-betweenness splitting. Edges link
// both their ends (out- and in-lists are read), so these need in-lists.
//
// Where a hash container would leave an order to chance (community numbers
// and members, Louvain's candidates, the pick among equal betweenness) a
// fixed order is used instead: ascending index, or the order first met, so
// that results repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

// A partition: one label per index below the bound, kNoLabel for none.
// Labels are below the bound.
inline constexpr std::uint64_t kNoLabel = ~std::uint64_t{0};
using Partition = std::vector<std::uint64_t>;

struct CommunityResult {
  // (index, community) ascending by index.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> node_to_community;
  // Community i's members, ascending.
  std::vector<std::vector<std::uint64_t>> communities;
  double modularity = 0.0;
};

// Directed modularity: (1/W) sum over pairs i, j of one community of
// [A_ij - k_i^out k_j^in / W], A_ij the summed weight of the edges i -> j,
// k the weighted degrees, W the total weight; 0.0 when W is 0. On a graph
// whose edges all come in both directions with equal weights this is
// Newman's modularity. O(n + m).
template <GraphView G>
double modularity(const G& g, const Partition& p);

// Numbers the labels by their first node (ascending index).
template <GraphView G>
CommunityResult community_result(const G& g, const Partition& p);

// Single-level local moving, nodes in ascending order, maximising the
// modularity with the resolution as the factor of its second term. The
// gain of moving u (taken out of its community) into c is
// (w(u -> c) + w(c -> u)) / W - resolution * (k_u^out Sin_c + k_u^in Sout_c)
// / W^2, self-loops left out of the link term; candidates in the order
// first met, a move only when strictly better. The result's modularity is
// at resolution 1.
template <GraphView G>
CommunityResult louvain_communities(const G& g, std::optional<double> resolution,
                                    std::uint32_t max_passes);

template <GraphView G>
CommunityResult label_propagation_communities(const G& g, std::uint32_t max_rounds);

template <GraphView G>
CommunityResult girvan_newman_communities(const G& g, std::uint64_t k);

#define QUARL_ALGO_COMMUNITY_EXTERN(G)                                                         \
  extern template double modularity<G>(const G&, const Partition&);                           \
  extern template CommunityResult community_result<G>(const G&, const Partition&);            \
  extern template CommunityResult louvain_communities<G>(const G&, std::optional<double>,      \
                                                         std::uint32_t);                      \
  extern template CommunityResult label_propagation_communities<G>(const G&, std::uint32_t);  \
  extern template CommunityResult girvan_newman_communities<G>(const G&, std::uint64_t);
QUARL_ALGO_COMMUNITY_EXTERN(AdjacencyView)
QUARL_ALGO_COMMUNITY_EXTERN(FlatGraph)
#undef QUARL_ALGO_COMMUNITY_EXTERN

}  // namespace quarl::algo

// Maximum flow (Edmonds-Karp: shortest augmenting paths by breadth-first
// search) and the capacity of the cut it leaves. Capacities are edge weights
// (1.0 without one); zero and negative capacities are taken as they are.
//
// The residual graph has one arc pair per pair of joined nodes: the arc
// u -> v holds the summed weights of the edges u -> v, its reverse those of
// v -> u (0.0 if none). It is built once per call as arrays; each node's
// arcs are examined in the order their pairs were first met (ascending
// node, out-list then in-list). Needs in-lists.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "graph/backends/networkit/algorithms/view.hpp"

namespace quarl::algo {

struct FlowResult {
  double value = 0.0;
  // (source, target, flow) for every pair with a positive net flow.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> flows;
};

// Source equal to sink: no flow.
template <GraphView G>
FlowResult max_flow(const G& g, std::uint64_t source, std::uint64_t sink);

// The summed weights of the edges from the nodes the source still reaches
// through residual capacity to the others; 0.0 when source equals sink.
template <GraphView G>
double min_cut_capacity(const G& g, std::uint64_t source, std::uint64_t sink);

#define QUARL_ALGO_FLOW_EXTERN(G)                                                         \
  extern template FlowResult max_flow<G>(const G&, std::uint64_t, std::uint64_t);        \
  extern template double min_cut_capacity<G>(const G&, std::uint64_t, std::uint64_t);
QUARL_ALGO_FLOW_EXTERN(AdjacencyView)
QUARL_ALGO_FLOW_EXTERN(FlatGraph)
#undef QUARL_ALGO_FLOW_EXTERN

}  // namespace quarl::algo

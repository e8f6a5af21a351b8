// The algorithm suite of the NetworKitBackend store.
#include "graph/backends/algorithms/graph_algorithms_impl.hpp"

namespace quarl {
template class GraphAlgorithms<NetworKitBackend>;
}  // namespace quarl

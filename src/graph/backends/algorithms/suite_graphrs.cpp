// The algorithm suite of the GraphrsBackend store.
#include "graph/backends/algorithms/graph_algorithms_impl.hpp"

namespace quarl {
template class GraphAlgorithms<GraphrsBackend>;
}  // namespace quarl

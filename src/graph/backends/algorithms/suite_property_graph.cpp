// The algorithm suite of the PropertyGraph store.
#include "graph/backends/algorithms/graph_algorithms_impl.hpp"

namespace quarl {
template class GraphAlgorithms<PropertyGraph>;
}  // namespace quarl

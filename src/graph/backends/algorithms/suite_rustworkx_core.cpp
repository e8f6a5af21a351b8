// The algorithm suite of the RustworkxCoreBackend store.
#include "graph/backends/algorithms/graph_algorithms_impl.hpp"

namespace quarl {
template class GraphAlgorithms<RustworkxCoreBackend>;
}  // namespace quarl

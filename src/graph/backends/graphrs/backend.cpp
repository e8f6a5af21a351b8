/*
 * Compiles the SlotStore<GraphrsBackend> members here, matching the header's extern template
 * declaration.
 */
#include "graph/backends/graphrs/backend.hpp"

namespace quarl {

template class SlotStore<GraphrsBackend>;

}  // namespace quarl

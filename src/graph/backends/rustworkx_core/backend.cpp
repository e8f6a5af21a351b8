/*
 * Emits the one SlotStore<RustworkxCoreBackend> instantiation that the header declares extern.
 */
#include "graph/backends/rustworkx_core/backend.hpp"

namespace quarl {

template class SlotStore<RustworkxCoreBackend>;

}  // namespace quarl

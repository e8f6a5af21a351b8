// The executor instantiated for the RustworkxCoreBackend store.
#include "executor/stores/instantiate.hpp"

QUARL_INSTANTIATE_EXECUTOR(RustworkxCoreBackend)

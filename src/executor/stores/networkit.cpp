// The executor instantiated for the NetworKitBackend store.
#include "executor/stores/instantiate.hpp"

QUARL_INSTANTIATE_EXECUTOR(NetworKitBackend)

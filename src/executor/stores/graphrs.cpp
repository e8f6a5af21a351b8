// The executor instantiated for the GraphrsBackend store.
#include "executor/stores/instantiate.hpp"

QUARL_INSTANTIATE_EXECUTOR(GraphrsBackend)

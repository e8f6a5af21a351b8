// The executor instantiated for the PropertyGraph store.
#include "executor/stores/instantiate.hpp"

QUARL_INSTANTIATE_EXECUTOR(PropertyGraph)

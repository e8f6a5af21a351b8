// Registry entries of the temporal functions.
#include "executor/functions/registry.hpp"

namespace quarl {

std::span<const FunctionEntry> temporal_function_entries() { return {}; }

}  // namespace quarl

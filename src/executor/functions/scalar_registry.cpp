// Registry entries of the scalar functions (graph and conversion, string,
// list and path, mathematical).
#include "executor/functions/registry.hpp"

namespace quarl {

std::span<const FunctionEntry> scalar_function_entries() { return {}; }

}  // namespace quarl

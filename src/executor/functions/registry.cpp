// The static function table and its index.
#include "executor/functions/registry.hpp"

#include <new>
#include <vector>

#include "support/hash_tables.hpp"

#include "executor/functions/unicode.hpp"

namespace quarl {

// by_key points into the elements of `all`, so `all` must not grow or be reordered once by_key is
// filled.
struct FunctionRegistry::Index {
  std::vector<FunctionEntry> all;
  FlatHashMap<std::string_view, const FunctionEntry*> by_key;
};

FunctionRegistry::FunctionRegistry() {
  auto* ix = new Index;  // lives as long as the process
  // Both families are gathered before anything is indexed; an insert after that could reallocate
  // the vector and leave the stored pointers dangling.
  for (auto part : {scalar_function_entries(), temporal_function_entries()})
    ix->all.insert(ix->all.end(), part.begin(), part.end());
  ix->by_key.reserve(ix->all.size());
  for (const FunctionEntry& e : ix->all) ix->by_key.emplace(e.key, &e);
  index_ = ix;
}

const FunctionEntry* FunctionRegistry::find(std::string_view key) const {
  auto it = index_->by_key.find(key);
  return it == index_->by_key.end() ? nullptr : it->second;
}

// Counts distinct keys, while entries() spans the rows as they were contributed.
std::size_t FunctionRegistry::size() const { return index_->by_key.size(); }

std::span<const FunctionEntry> FunctionRegistry::entries() const { return index_->all; }

const FunctionRegistry& builtin_functions() {
  static const FunctionRegistry registry;
  return registry;
}

ExecutorError out_of_memory_error() { return ExecutorError::Internal("out of memory"); }

// Only std::bad_alloc is turned into an error result; other exceptions pass through to the caller.
Result<Value, ExecutorError> invoke_builtin(BuiltinFunction fn, std::span<Value> args) {
  try {
    return fn(args);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

Result<Value, ExecutorError> call_builtin_function(const FunctionRegistry& registry,
                                                   std::string_view name, std::span<Value> args,
                                                   bool /*distinct*/) {
  const FunctionEntry* e;
  // Lower-casing the name can allocate before invoke_builtin is reached, so it needs its own
  // handler. The lookup result is read only when nothing was thrown.
  try {
    e = registry.find(lower_case_full(name));
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
  if (!e) return err(ExecutorError::UnknownFunction(std::string(name)));
  return invoke_builtin(e->fn, args);
}

}  // namespace quarl

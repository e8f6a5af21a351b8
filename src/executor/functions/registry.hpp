// The built-in scalar and temporal functions, reached by lower-case key.
//
// The table is static and constant: every family of functions contributes
// its entries from its own file (scalar_function_entries,
// temporal_function_entries), and the registry indexes them once, on first
// use. A query resolves each call's key to its entry once, while it is
// prepared, so evaluation never hashes a function name per row.
//
// A built-in is value-only: it sees its evaluated arguments and nothing
// else (no store, no bindings), so it is written once and never templated.
#pragma once

#include <span>
#include <string_view>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

// The evaluated arguments of one call, in call order. The callee owns them
// for the call and may move them out.
using BuiltinFunction = Result<Value, ExecutorError> (*)(std::span<Value> args);

struct FunctionEntry {
  std::string_view key;  // lower-case, e.g. "tointeger", "date.truncate"
  BuiltinFunction fn;
};

// Entries of each family (defined beside the functions they name).
std::span<const FunctionEntry> scalar_function_entries();
std::span<const FunctionEntry> temporal_function_entries();

class FunctionRegistry {
 public:
  // The entry of an already lower-cased key, or null.
  const FunctionEntry* find(std::string_view key) const;
  std::size_t size() const;
  // Every entry, in no particular order.
  std::span<const FunctionEntry> entries() const;

 private:
  friend const FunctionRegistry& builtin_functions();
  FunctionRegistry();
  struct Index;
  const Index* index_;
};

// The one registry of the process (built on first use, thread-safe).
const FunctionRegistry& builtin_functions();

// Runs a built-in; an allocation failure becomes the "out of memory" error.
Result<Value, ExecutorError> invoke_builtin(BuiltinFunction fn, std::span<Value> args);

// Looks `name` up (lower-cased again with the full mapping) and runs it;
// an unknown name fails with UnknownFunction carrying `name` as passed.
// The DISTINCT marker has no effect on a scalar function.
Result<Value, ExecutorError> call_builtin_function(const FunctionRegistry& registry,
                                                   std::string_view name, std::span<Value> args,
                                                   bool distinct);

// "Internal error: out of memory".
ExecutorError out_of_memory_error();

}  // namespace quarl

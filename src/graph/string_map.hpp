// Hash containers keyed by std::string with lookups by std::string_view.
#pragma once

#include <string>
#include <string_view>

#include "absl/hash/hash.h"
#include "support/hash_tables.hpp"

namespace quarl {

// Lets containers that store std::string keys be searched with a std::string_view without building
// a string: the hash and the equality both work on views, and is_transparent admits other key
// types in lookups.
struct StrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return absl::Hash<std::string_view>{}(s); }
};
struct StrEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class V>
using StringMap = FlatHashMap<std::string, V, StrHash, StrEq>;
using StringSet = FlatHashSet<std::string, StrHash, StrEq>;

}  // namespace quarl

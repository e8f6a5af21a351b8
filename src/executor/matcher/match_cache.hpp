// The matcher's per-query cache of entity values.
//
// A Node or Relationship value is built from its stored record (labels and
// converted properties) the first time the matcher needs it and then shared
// by every row that holds it (a Value copy is a reference bump). Values
// mirror the store, so whoever changes the store (CREATE, MERGE, SET,
// REMOVE, DELETE, FOREACH, undo) calls clear() before the next match.
#pragma once

#include <cstdint>

#include "support/hash_tables.hpp"

#include "result/value.hpp"

namespace quarl {

struct MatchCache {
  QueryHashMap<std::uint64_t, Value> nodes;
  QueryHashMap<std::uint64_t, Value> relationships;
  // Changes made to the store so far (facts derived from it are stale once
  // this moves).
  std::uint64_t changes = 0;

  void clear() {
    nodes.clear();
    relationships.clear();
  }
};

}  // namespace quarl

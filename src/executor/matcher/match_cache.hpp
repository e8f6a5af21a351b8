// The matcher's per-query cache of entity values.
//
// A Node or Relationship value is built from its stored record (labels and
// converted properties) the first time the matcher needs it and then shared
// by every row that holds it (a Value copy is a reference bump). Values
// mirror the store, so whoever changes the store (CREATE, MERGE, SET,
// REMOVE, DELETE, FOREACH, undo) calls clear() before the next match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>


#include "graph/property_index.hpp"
#include "graph/record.hpp"
#include "support/hash_tables.hpp"

#include "result/value.hpp"

namespace quarl {

// The nodes of one label by their value of one key, for the query only:
// made when a label is scanned a second time for a value of the key (a
// MATCH after many rows, say), so later scans become lookups. Positions
// keep the scan's own order.
struct KeyLookup {
  std::uint32_t scans = 0;
  bool built = false;
  PropertyIndex positions;   // value -> positions in `order`
  std::vector<NodeId> order;  // the label's nodes as the scan meets them
};

struct MatchCache {
  QueryHashMap<std::uint64_t, Value> nodes;
  QueryHashMap<std::uint64_t, Value> relationships;
  FlatHashMap<std::pair<std::string, std::string>, std::unique_ptr<KeyLookup>> lookups;
  // Changes made to the store so far (facts derived from it are stale once
  // this moves).
  std::uint64_t changes = 0;

  void clear() {
    nodes.clear();
    relationships.clear();
    lookups.clear();
  }
};

}  // namespace quarl

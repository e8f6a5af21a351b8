// What a clause, a statement or a query changed: the sets of touched
// entities, properties and labels and the seven counters. Change sets travel
// up from the clause runners and are merged; the write-ahead log reads the
// query's merged set. Empty sets allocate nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hash_tables.hpp"
#include "support/map_key.hpp"

#include "executor/rows/row.hpp"
#include "graph/record.hpp"

namespace quarl {

struct QueryStatistics {
  std::uint32_t nodes_created = 0;
  std::uint32_t nodes_deleted = 0;
  std::uint32_t relationships_created = 0;
  std::uint32_t relationships_deleted = 0;
  std::uint32_t properties_set = 0;
  std::uint32_t labels_added = 0;
  std::uint32_t labels_removed = 0;

  // Every counter added, wrapping at 32 bits.
  void add(const QueryStatistics& o);
};

// The ids a change set created. Id counters only rise, so a change set's
// creations come in increasing order and mostly one after the other: they
// are kept as runs of consecutive ids (one run for a whole UNWIND ...
// CREATE), and the few taken back by a DELETE of the same change set in a
// set of their own. Membership is a binary search, adding is O(1).
class CreatedIds {
 public:
  // Adds an id the change set created; false when it was there already.
  bool insert(std::uint64_t id);
  bool contains(std::uint64_t id) const;
  // Takes a creation back out; false when it was not there.
  bool erase(std::uint64_t id);
  std::size_t size() const { return count_ - withdrawn_.size(); }
  bool empty() const { return size() == 0; }
  // Moves the other's ids in.
  void merge(CreatedIds&& o);

 private:
  struct Run {
    std::uint64_t first, last;
  };
  // The first run ending at or after id.
  std::vector<Run>::const_iterator find(std::uint64_t id) const;
  bool in_runs(std::uint64_t id) const;

  std::vector<Run> runs_;  // ascending, disjoint, not touching
  std::size_t count_ = 0;  // ids in the runs
  FlatHashSet<std::uint64_t> withdrawn_;
};

// The (entity, key) pairs whose property a change set set or removed,
// counted once each. An entity it created brings the keys it was created
// with (those not holding the stored null): consecutive entities created
// with the same keys share one run, so a large CREATE costs no hash insert
// per property. Pairs touched afterwards sit in a hash set unless a run
// holds them already.
class PropertyPairs {
 public:
  using IdKey = std::pair<std::uint64_t, std::string>;

  // The pairs of an entity just created, from its property map.
  template <class Map>
  void add_created(std::uint64_t id, const Map& properties);
  // A pair set or removed; false when it was there already.
  bool emplace(std::uint64_t id, std::string_view key);
  bool contains(std::uint64_t id, std::string_view key) const;
  std::size_t size() const { return created_pairs_ + touched_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return runs_.capacity() + touched_.capacity(); }
  // Moves the other's pairs in. The other's entities were created after
  // everything this set touched (change sets merge in the order they were
  // made), so only its touched pairs are checked against these runs.
  void merge(PropertyPairs&& o);

 private:
  struct Run {
    std::uint64_t first, last;
    std::uint32_t keys;  // index into key_lists_
  };
  bool run_has(const Run& r, std::string_view key) const;
  const Run* find_run(std::uint64_t id) const;
  template <class Map>
  bool same_keys(const std::vector<MapKey>& keys, const Map& properties) const;
  void add_run(std::uint64_t id, std::vector<MapKey> keys);

  std::vector<Run> runs_;  // ascending ids
  std::vector<std::vector<MapKey>> key_lists_;
  std::size_t created_pairs_ = 0;
  FlatHashSet<IdKey> touched_;
};

template <class Map>
bool PropertyPairs::same_keys(const std::vector<MapKey>& keys, const Map& properties) const {
  std::size_t i = 0;
  for (const auto& [key, value] : properties) {
    if (value.is_null()) continue;
    if (i == keys.size() || keys[i].view() != std::string_view(key)) return false;
    ++i;
  }
  return i == keys.size();
}

template <class Map>
void PropertyPairs::add_created(std::uint64_t id, const Map& properties) {
  if (!runs_.empty()) {
    Run& r = runs_.back();
    if (r.last + 1 == id && same_keys(key_lists_[r.keys], properties)) {
      r.last = id;
      created_pairs_ += key_lists_[r.keys].size();
      return;
    }
  }
  std::vector<MapKey> keys;
  for (const auto& [key, value] : properties)
    if (!value.is_null()) keys.emplace_back(std::string_view(key));
  if (keys.empty()) return;
  add_run(id, std::move(keys));
}

struct ChangeSet {
  using IdKey = std::pair<std::uint64_t, std::string>;

  FlatHashSet<std::string> added_label_names;
  FlatHashSet<std::string> removed_label_names;
  CreatedIds created_node_ids;
  CreatedIds created_relationship_ids;
  FlatHashSet<NodeId> deleted_node_ids;
  FlatHashSet<RelId> deleted_relationship_ids;
  PropertyPairs node_property_pairs;
  PropertyPairs relationship_property_pairs;
  FlatHashSet<IdKey> added_node_labels;
  FlatHashSet<IdKey> removed_node_labels;
  QueryStatistics stats;

  // The three derived counters from the sets.
  void recount();
  bool empty() const;
};

// Adds the source's four entity counters and moves its set members into the
// target; the derived counters of the target stay until its next recount.
void merge_change_set(ChangeSet& target, ChangeSet&& source);

// The outcome of one statement or of a whole query: its change set, its
// column names and its rows (whose layouts belong to the query's state).
struct StatementResult {
  ChangeSet changes;
  std::vector<NameId> columns;
  std::vector<Row> rows;
};

// A node's labels as plain names, in the order the set yields them.
std::vector<std::string> collect_labels(const LabelSet& labels);

}  // namespace quarl

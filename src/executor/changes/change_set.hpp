// What a clause, a statement or a query changed: the sets of touched
// entities, properties and labels and the seven counters. Change sets travel
// up from the clause runners and are merged; the write-ahead log reads the
// query's merged set. Empty sets allocate nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/hash_tables.hpp"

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

struct ChangeSet {
  using IdKey = std::pair<std::uint64_t, std::string>;

  FlatHashSet<std::string> added_label_names;
  FlatHashSet<std::string> removed_label_names;
  FlatHashSet<NodeId> created_node_ids;
  FlatHashSet<RelId> created_relationship_ids;
  FlatHashSet<NodeId> deleted_node_ids;
  FlatHashSet<RelId> deleted_relationship_ids;
  FlatHashSet<IdKey> node_property_pairs;
  FlatHashSet<IdKey> relationship_property_pairs;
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

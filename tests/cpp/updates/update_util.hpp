// Running whole queries against a store for the updating clauses' tables:
// the outcome as text (counters, set sizes, the undo log's entry kinds).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "executor/pipeline/pipeline.hpp"
#include "graph/all_stores.hpp"

namespace quarl::test {

// The seven counters, in order: nodes created/deleted, relationships
// created/deleted, properties set, labels added/removed.
inline std::string stats_text(const QueryStatistics& s) {
  return std::to_string(s.nodes_created) + " " + std::to_string(s.nodes_deleted) + " " +
         std::to_string(s.relationships_created) + " " + std::to_string(s.relationships_deleted) +
         " " + std::to_string(s.properties_set) + " " + std::to_string(s.labels_added) + " " +
         std::to_string(s.labels_removed);
}

// The sizes of the ten sets, in declaration order.
inline std::string sets_text(const ChangeSet& c) {
  std::size_t n[] = {c.added_label_names.size(),   c.removed_label_names.size(),
                     c.created_node_ids.size(),    c.created_relationship_ids.size(),
                     c.deleted_node_ids.size(),    c.deleted_relationship_ids.size(),
                     c.node_property_pairs.size(), c.relationship_property_pairs.size(),
                     c.added_node_labels.size(),   c.removed_node_labels.size()};
  std::string out;
  for (std::size_t x : n) out += (out.empty() ? "" : " ") + std::to_string(x);
  return out;
}

inline const char* entry_kind(const UndoEntry& e) {
  static const char* const kNames[] = {
      "NodeCreated",         "RelationshipCreated",         "NodeDeleted",
      "NodeDetachDeleted",   "RelationshipDeleted",         "NodePropertySet",
      "RelationshipPropertySet", "NodePropertyRemoved",     "RelationshipPropertyRemoved",
      "NodePropertiesReplaced",  "RelationshipPropertiesReplaced", "LabelAdded",
      "LabelRemoved",        "IndexCreated",                "IndexDropped"};
  return kNames[e.v.index()];
}

inline std::string undo_text(const UndoLog& log) {
  std::string out;
  for (const UndoEntry& e : log.entries()) {
    // A run of creations reads as one entry per created entity.
    std::uint64_t times = 1;
    if (auto* n = std::get_if<UndoEntry::NodesCreated>(&e.v)) times = n->count;
    if (auto* r = std::get_if<UndoEntry::RelationshipsCreated>(&e.v)) times = r->count;
    for (std::uint64_t i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + std::string(entry_kind(e));
  }
  return out;
}

// Runs a query and keeps it uncommitted for inspection.
template <class S>
struct Ran {
  std::unique_ptr<QueryRun<S>> run;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

template <class S>
Ran<S> run_query(S& store, std::string_view text) {
  Ran<S> r{std::make_unique<QueryRun<S>>(store, ValueMap{}), ""};
  auto st = r.run->run(text);
  if (!st.ok()) r.error = fmt_query_error(st.error());
  return r;
}

// Runs and commits; fails the test on an error.
template <class S>
void must_run(S& store, std::string_view text) {
  Ran<S> r = run_query(store, text);
  ASSERT_TRUE(r.ok()) << text << ": " << r.error;
  r.run->commit();
}

}  // namespace quarl::test

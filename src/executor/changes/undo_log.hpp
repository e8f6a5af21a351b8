// The undo log of one query: every store change, recorded as it is made, so
// that a failed query can be undone exactly (same ids, slots, adjacency and
// index positions, property and label orders) by walking the log backwards.
// Id counters are never lowered.
//
// Runners never change the store directly: they go through the recording
// operations of the updating clauses, which reserve the log's room before
// the change (an allocation failure cannot leave a change unrecorded).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graph/graph_backend.hpp"
#include "graph/record.hpp"

namespace quarl {

struct UndoEntry {
  struct NodeCreated {
    NodeId id;
  };
  struct RelationshipCreated {
    RelId id;
  };
  struct NodeDeleted {
    RemovedNode removed;
  };
  struct NodeDetachDeleted {
    DetachedNode removed;
  };
  struct RelationshipDeleted {
    RemovedRelationship removed;
  };
  // A property set: its old value, none when the key was absent.
  struct NodePropertySet {
    NodeId id;
    std::string key;
    std::optional<PropertyValue> old;
  };
  struct RelationshipPropertySet {
    RelId id;
    std::string key;
    std::optional<PropertyValue> old;
  };
  struct NodePropertyRemoved {
    NodeId id;
    std::string key;
    TakenProperty taken;
  };
  struct RelationshipPropertyRemoved {
    RelId id;
    std::string key;
    TakenProperty taken;
  };
  struct NodePropertiesReplaced {
    NodeId id;
    PropertyMap old;
  };
  struct RelationshipPropertiesReplaced {
    RelId id;
    PropertyMap old;
  };
  // A label the node did not have before.
  struct LabelAdded {
    NodeId id;
    std::string label;
  };
  struct LabelRemoved {
    NodeId id;
    std::string label;
    TakenLabel taken;
  };
  struct IndexCreated {
    std::string label, key;
  };
  struct IndexDropped {
    std::string label, key;
  };

  std::variant<NodeCreated, RelationshipCreated, NodeDeleted, NodeDetachDeleted,
               RelationshipDeleted, NodePropertySet, RelationshipPropertySet, NodePropertyRemoved,
               RelationshipPropertyRemoved, NodePropertiesReplaced, RelationshipPropertiesReplaced,
               LabelAdded, LabelRemoved, IndexCreated, IndexDropped>
      v;
};

class UndoLog {
 public:
  // Room for one more entry, taken before a store change.
  void reserve_one() { entries_.reserve(entries_.size() + 1); }
  // Records a change whose room was reserved (never allocates for the log).
  void push(UndoEntry e) { entries_.push_back(std::move(e)); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<UndoEntry>& entries() const { return entries_; }
  // Forgets everything (the query committed).
  void clear() {
    entries_.clear();
    entries_.shrink_to_fit();
  }
  std::vector<UndoEntry>& mutable_entries() { return entries_; }

 private:
  std::vector<UndoEntry> entries_;
};

// Undoes every recorded change, newest first, and empties the log. Cannot
// fail for a log recorded against this store; a step the store refuses is a
// bug, reported as an internal error after the rest has been undone.
template <GraphBackend S>
Status<ExecutorError> rollback(UndoLog& log, S& store);

}  // namespace quarl

// The undo log of one query: every store change, recorded as it is made, so
// that a failed query can be undone exactly (same ids, slots, adjacency and
// index positions, property and label orders) by walking the log backwards.
// Id counters are never lowered.
//
// Runners never change the store directly: they go through Mutations
// (clauses/mutations.hpp), which reserves the log's room before each change
// (an allocation failure cannot leave a change unrecorded) and records the
// entry after it.
//
// Entries are small (a query that sets a property on a million nodes logs a
// million of them): keys and labels are inline map keys, and the rare, large
// records of deletions sit behind one pointer. Creations of consecutive ids
// share one entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "graph/graph_backend.hpp"
#include "graph/record.hpp"
#include "support/map_key.hpp"

namespace quarl {

struct UndoEntry {
  // Entities created one after the other with consecutive ids, first to
  // first + count - 1: a large CREATE logs one entry, not one per entity.
  struct NodesCreated {
    NodeId first;
    std::uint64_t count;
  };
  struct RelationshipsCreated {
    RelId first;
    std::uint64_t count;
  };
  // What the *_for_undo deletions returned, moved in.
  struct NodeDeleted {
    std::unique_ptr<RemovedNode> removed;
  };
  struct NodeDetachDeleted {
    std::unique_ptr<DetachedNode> removed;
  };
  struct RelationshipDeleted {
    std::unique_ptr<RemovedRelationship> removed;
  };
  // A property set: its old value, none when the key was absent.
  struct NodePropertySet {
    NodeId id;
    MapKey key;
    std::optional<PropertyValue> old;
  };
  struct RelationshipPropertySet {
    RelId id;
    MapKey key;
    std::optional<PropertyValue> old;
  };
  struct NodePropertyRemoved {
    NodeId id;
    MapKey key;
    TakenProperty taken;
  };
  struct RelationshipPropertyRemoved {
    RelId id;
    MapKey key;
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
    MapKey label;
  };
  struct LabelRemoved {
    NodeId id;
    MapKey label;
    TakenLabel taken;
  };
  struct IndexCreated {
    MapKey label, key;
  };
  struct IndexDropped {
    MapKey label, key;
  };

  std::variant<NodesCreated, RelationshipsCreated, NodeDeleted, NodeDetachDeleted,
               RelationshipDeleted, NodePropertySet, RelationshipPropertySet, NodePropertyRemoved,
               RelationshipPropertyRemoved, NodePropertiesReplaced, RelationshipPropertiesReplaced,
               LabelAdded, LabelRemoved, IndexCreated, IndexDropped>
      v;
};

class UndoLog {
 public:
  // Room for one more entry, taken before a store change. Grows
  // geometrically, so recording n changes costs O(n).
  void reserve_one() {
    if (entries_.size() == entries_.capacity())
      entries_.reserve(entries_.empty() ? 16 : entries_.size() * 2);
  }
  // Records a change whose room was reserved (never allocates for the log).
  template <class Kind>
  void push(Kind&& e) {
    entries_.push_back(UndoEntry{std::forward<Kind>(e)});
  }
  // Records a creation (NodesCreated or RelationshipsCreated) whose room
  // was reserved: it extends the newest entry when that one created the id
  // just before.
  template <class Created>
  void push_created(std::uint64_t id) {
    if (!entries_.empty())
      if (auto* run = std::get_if<Created>(&entries_.back().v); run && run->first + run->count == id) {
        ++run->count;
        return;
      }
    entries_.push_back(UndoEntry{Created{id, 1}});
  }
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
// bug (a debug assertion), reported as an internal error after the rest has
// been undone.
template <GraphBackend S>
Status<ExecutorError> rollback(UndoLog& log, S& store);

}  // namespace quarl

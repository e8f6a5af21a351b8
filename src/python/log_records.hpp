// What a committed query writes to the log of a durable graph, worked out
// from its undo log (every store change, in order) and the store as the
// query left it. The records carry final states, so replaying them in file
// order rebuilds exactly the graph the query left:
//
//   CreateNode, CreateRelationship  entities the query created and kept,
//                                   with their final labels and properties
//   DeleteRelationship, DeleteNode  entities that existed before and are
//                                   gone (relationships first, so a node is
//                                   bare when its deletion is replayed)
//   Remove/Set property             for entities that existed before and
//                                   remain: a removal per touched key that
//                                   is gone or was taken out and put back
//                                   (it moved to the end of the map), then a
//                                   set per touched key present, in the
//                                   map's final order
//   AddLabel / RemoveLabel          per touched (node, label) pair, by
//                                   whether the node has the label at the end
//
// An entity both created and deleted by the query leaves no record, so no
// record names something replay cannot find.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "executor/changes/undo_log.hpp"
#include "graph/storage.hpp"
#include "persistence/wal.hpp"
#include "support/hash_tables.hpp"

namespace quarl::py {

class QueryRecords {
 public:
  QueryRecords(const UndoLog& undo, const PropertyGraph& store);

  bool empty() const;
  // Writes the records, in the order above, into the batch.
  void write(WalBatch& batch) const;

 private:
  struct Touched {
    std::string key;
    bool taken = false;  // removed at some point (its place in the map is gone)
  };
  struct Entity {
    std::uint64_t id = 0;
    bool replaced = false;  // the whole map was assigned: every final key was set
    std::vector<Touched> keys;  // in first-touch order
    // By key, once there are too many keys to search in turn.
    std::unique_ptr<FlatHashMap<std::string, std::size_t>> index;

    void touch(std::string_view key, bool taken);
    bool touched(std::string_view key) const;
  };
  // The entities of one kind whose properties were touched, in first-touch order.
  struct PropertyTouches {
    std::vector<Entity> entities;
    FlatHashMap<std::uint64_t, std::size_t> entity_index;
    std::uint64_t last_id = 0;
    std::size_t last = SIZE_MAX;  // the entity last looked up (changes come in runs)

    Entity& entity(std::uint64_t id);
  };

  template <class Write>
  void write_properties(const PropertyTouches& t, bool nodes, Write&& w) const;

  const PropertyGraph& store_;
  std::vector<NodeId> created_nodes_;
  std::vector<RelId> created_rels_;
  FlatHashSet<NodeId> created_node_set_;
  FlatHashSet<RelId> created_rel_set_;
  std::vector<RelId> deleted_rels_;
  std::vector<NodeId> deleted_nodes_;
  PropertyTouches node_props_;
  PropertyTouches rel_props_;
  std::vector<std::pair<NodeId, std::string>> labels_;
};

}  // namespace quarl::py

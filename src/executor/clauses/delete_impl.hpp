// DELETE and DETACH DELETE: gather what every row names (each entity once),
// delete the relationships, then the nodes. The runner records into its
// caller's change set, so an entity that the same change set created is
// taken back out of the created sets instead of counting as deleted.
#pragma once

#include "support/graveyard.hpp"
#include "support/hash_tables.hpp"

#include "executor/clauses/updating_impl.hpp"

namespace quarl {
namespace delete_detail {

// Ids in the order first named, each once.
struct Targets {
  std::vector<std::uint64_t> order;
  FlatHashSet<std::uint64_t> seen;
  void add(std::uint64_t id) {
    if (seen.insert(id).second) order.push_back(id);
  }
};

// Takes a creation back out of the created set; false when it was not there.
inline bool withdraw(CreatedIds& created, std::uint32_t& counter,
                     std::uint64_t id) {
  if (!created.erase(id)) return false;
  if (counter > 0) --counter;
  return true;
}

}  // namespace delete_detail

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_delete(ExecutionContext<S>& cx, const DeleteClause& c,
                                                       std::vector<Row> rows, const Bindings& base,
                                                       ChangeSet& changes) {
  using delete_detail::withdraw;
  BuryOnStop bury_stopped(rows);
  const EvalContext<S> ev = cx.eval();
  delete_detail::Targets rels, nodes;
  for (const Row& row : rows) {
    QUARL_POLL(interrupted());
    const Bindings b = update_detail::row_bindings(base, row);
    for (const Expression& e : c.expressions) {
      Value v = QUARL_TRY(evaluate_expression(ev, e, b));
      switch (v.kind()) {
        case ValueKind::Null:
          break;
        case ValueKind::Node:
          nodes.add(v.as_node().id);
          break;
        case ValueKind::Relationship:
          rels.add(v.as_relationship().id);
          break;
        case ValueKind::Path:
          for (const RelationshipValue& r : v.as_path().relationships) rels.add(r.id);
          for (const NodeValue& n : v.as_path().nodes) nodes.add(n.id);
          break;
        default:
          return err(ExecutorError::Delete("Cannot delete " + std::string(type_name(v))));
      }
    }
  }

  QueryStatistics& stats = changes.stats;
  for (RelId id : rels.order) {
    QUARL_POLL(interrupted());
    QUARL_CHECK(cx.writes.delete_relationship(id));
    if (!withdraw(changes.created_relationship_ids, stats.relationships_created, id)) {
      ++stats.relationships_deleted;
      changes.deleted_relationship_ids.insert(id);
    }
  }

  std::vector<RelId> detached;
  for (NodeId id : nodes.order) {
    QUARL_POLL(interrupted());
    if (const NodeRecord* n = cx.store.get_node(id); n && !changes.created_node_ids.contains(id))
      for (const Symbol& l : n->labels) changes.removed_label_names.emplace(l.view());
    if (c.detach) {
      // Relationships removed with the node count as deleted, also those
      // this change set created.
      detached.clear();
      QUARL_CHECK(cx.writes.detach_delete_node(id, &detached));
      stats.relationships_deleted += std::uint32_t(detached.size());
      changes.deleted_relationship_ids.insert(detached.begin(), detached.end());
    } else {
      QUARL_CHECK(cx.writes.delete_node(id));
    }
    if (!withdraw(changes.created_node_ids, stats.nodes_created, id)) {
      ++stats.nodes_deleted;
      changes.deleted_node_ids.insert(id);
    }
  }
  return rows;
}

}  // namespace quarl

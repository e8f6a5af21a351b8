// The rollback walk of the undo log; see undo_log.hpp.
#pragma once

#include <cassert>

#include "executor/changes/undo_log.hpp"

namespace quarl {

// Undoes one recorded change.
template <GraphBackend S, class Check>
void undo_entry(UndoEntry& entry, S& store, Check& check) {
  std::visit(
      [&](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, UndoEntry::NodesCreated>) {
          // Newest first; the count follows, so a step that runs out of
          // memory is where a retry starts. (The plain deletions: they keep
          // no place to come back to, so they allocate least.)
          for (; e.count > 0; --e.count) check(store.delete_node(e.first + e.count - 1));
        } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipsCreated>) {
          for (; e.count > 0; --e.count) check(store.delete_relationship(e.first + e.count - 1));
        } else if constexpr (std::is_same_v<T, UndoEntry::NodeDeleted>) {
          check(store.undo_delete_node(std::move(*e.removed)));
        } else if constexpr (std::is_same_v<T, UndoEntry::NodeDetachDeleted>) {
          check(store.undo_detach_delete_node(std::move(*e.removed)));
        } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipDeleted>) {
          check(store.undo_delete_relationship(std::move(*e.removed)));
        } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertySet>) {
          if (e.old) check(store.set_node_property(e.id, e.key.str(), std::move(*e.old)));
          else check(store.remove_node_property(e.id, e.key));
        } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertySet>) {
          if (e.old) check(store.set_relationship_property(e.id, e.key.str(), std::move(*e.old)));
          else check(store.remove_relationship_property(e.id, e.key));
        } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertyRemoved>) {
          check(store.put_node_property_back(e.id, e.key.str(), std::move(e.taken)));
        } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertyRemoved>) {
          check(store.put_relationship_property_back(e.id, e.key.str(), std::move(e.taken)));
        } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertiesReplaced>) {
          check(store.replace_node_properties(e.id, std::move(e.old)));
        } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertiesReplaced>) {
          check(store.replace_relationship_properties(e.id, std::move(e.old)));
        } else if constexpr (std::is_same_v<T, UndoEntry::LabelAdded>) {
          check(store.take_label(e.id, e.label));
        } else if constexpr (std::is_same_v<T, UndoEntry::LabelRemoved>) {
          check(store.put_label_back(e.id, e.label, std::move(e.taken)));
        } else if constexpr (std::is_same_v<T, UndoEntry::IndexCreated>) {
          if constexpr (SchemaBackend<S>) store.drop_property_index(e.label, e.key);
        } else if constexpr (std::is_same_v<T, UndoEntry::IndexDropped>) {
          if constexpr (SchemaBackend<S>) store.create_property_index(e.label, e.key);
        }
      },
      entry.v);
}

template <GraphBackend S>
Status<ExecutorError> rollback(UndoLog& log, S& store) {
  std::optional<ExecutorError> first;
  [[maybe_unused]] bool out_of_memory_seen = false;  // after which later steps may be refused
  auto check = [&](auto&& r) {
    assert((r.ok() || out_of_memory_seen) && "undo step refused by the store");
    if (!r.ok() && !first) first = std::move(r).error();
  };
  auto& entries = log.mutable_entries();
  // Undoing a creation allocates before it changes anything, so when it
  // runs out of memory it is tried again (by then the failed query's own
  // memory has mostly been given back). Other steps may have changed the
  // store part way: those are not repeated; the rest of the log is still
  // undone and the rollback reports the failure.
  int out_of_memory = 0;
  while (!entries.empty()) {
    UndoEntry& e = entries.back();
    try {
      undo_entry(e, store, check);
    } catch (const std::bad_alloc&) {
      out_of_memory_seen = true;
      auto* nodes = std::get_if<UndoEntry::NodesCreated>(&e.v);
      auto* rels = std::get_if<UndoEntry::RelationshipsCreated>(&e.v);
      if ((nodes || rels) && ++out_of_memory < 4) continue;
      if (!first) first = ExecutorError::Internal("out of memory");
      // Given up on one creation: the rest of its run is still undone.
      std::uint64_t* left = nodes ? &nodes->count : rels ? &rels->count : nullptr;
      if (left && --*left > 0) continue;
    }
    entries.pop_back();
  }
  log.clear();
  if (first) return err(ExecutorError::Internal("rollback failed: " + fmt_executor_error(*first)));
  return Unit{};
}

}  // namespace quarl

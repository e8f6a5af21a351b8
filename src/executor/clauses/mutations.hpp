// Mutations: the one way the executor changes a store. Every operation
// reserves the undo log's room (and allocates whatever the entry needs)
// before it changes the store, then records the entry, so no change can go
// unrecorded and a failed query can always be undone exactly. The execution
// context hands runners the store read-only; this is its only writable side.
//
// Operations mirror the store's, with the store's errors; a refused change
// records nothing. Every change also drops the matcher's entity values,
// which mirror the store.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "executor/changes/undo_log.hpp"
#include "executor/matcher/match_cache.hpp"
#include "support/graveyard.hpp"
#include "graph/graph_backend.hpp"

namespace quarl {

template <GraphBackend S>
class Mutations {
 public:
  using E = ExecutorError;
  Mutations(S& store, UndoLog& log, MatchCache* cache = nullptr)
      : store_(store), log_(log), cache_(cache) {}

  const S& store() const { return store_; }
  std::size_t recorded() const { return log_.size(); }

  // ---- Creation ----------------------------------------------------------------
  NodeId create_node(std::span<const std::string> labels, PropertyMap properties) {
    changing();
    NodeId id = store_.create_node(labels, std::move(properties));
    log_.push_created<UndoEntry::NodesCreated>(id);
    return id;
  }
  Result<RelId, E> create_relationship(NodeId start, NodeId end, std::string_view type,
                                       PropertyMap properties) {
    changing();
    RelId id = QUARL_TRY(store_.create_relationship(start, end, type, std::move(properties)));
    log_.push_created<UndoEntry::RelationshipsCreated>(id);
    return id;
  }

  // ---- Deletion ----------------------------------------------------------------
  Status<E> delete_relationship(RelId id) {
    auto box = std::make_unique<RemovedRelationship>();
    changing();
    *box = QUARL_TRY(store_.delete_relationship_for_undo(id));
    log_.push(UndoEntry::RelationshipDeleted{std::move(box)});
    return Unit{};
  }
  // Refused while the node has relationships.
  Status<E> delete_node(NodeId id) {
    auto box = std::make_unique<RemovedNode>();
    changing();
    *box = QUARL_TRY(store_.delete_node_for_undo(id));
    log_.push(UndoEntry::NodeDeleted{std::move(box)});
    return Unit{};
  }
  // The node and its relationships; `removed` (if given) receives the ids of
  // the relationships that went with it.
  Status<E> detach_delete_node(NodeId id, std::vector<RelId>* removed = nullptr) {
    auto box = std::make_unique<DetachedNode>();
    if (removed) removed->reserve(removed->size() + store_.node_degree(id));
    changing();
    *box = QUARL_TRY(store_.detach_delete_node_for_undo(id));
    if (removed)
      for (const RemovedRelationship& r : box->relationships) removed->push_back(r.record.id);
    log_.push(UndoEntry::NodeDetachDeleted{std::move(box)});
    return Unit{};
  }

  // ---- Properties ----------------------------------------------------------------
  Status<E> set_node_property(NodeId id, std::string_view key, PropertyValue value) {
    const NodeRecord* n = store_.get_node(id);
    if (!n) return err(E::NodeNotFound(id));
    UndoEntry::NodePropertySet entry{id, MapKey(key), old_value(n->properties.find(key))};
    std::string k(key);
    changing();
    QUARL_CHECK(store_.set_node_property(id, std::move(k), std::move(value)));
    log_.push(std::move(entry));
    return Unit{};
  }
  Status<E> set_relationship_property(RelId id, std::string_view key, PropertyValue value) {
    const RelationshipRecord* r = store_.get_relationship(id);
    if (!r) return err(E::RelationshipNotFound(id));
    UndoEntry::RelationshipPropertySet entry{id, MapKey(key), old_value(r->properties.find(key))};
    std::string k(key);
    changing();
    QUARL_CHECK(store_.set_relationship_property(id, std::move(k), std::move(value)));
    log_.push(std::move(entry));
    return Unit{};
  }
  // True when the property was there.
  Result<bool, E> remove_node_property(NodeId id, std::string_view key) {
    UndoEntry::NodePropertyRemoved entry{id, MapKey(key), {}};
    changing();
    auto taken = QUARL_TRY(store_.take_node_property(id, key));
    if (!taken) return false;
    entry.taken = std::move(*taken);
    log_.push(std::move(entry));
    return true;
  }
  Result<bool, E> remove_relationship_property(RelId id, std::string_view key) {
    UndoEntry::RelationshipPropertyRemoved entry{id, MapKey(key), {}};
    changing();
    auto taken = QUARL_TRY(store_.take_relationship_property(id, key));
    if (!taken) return false;
    entry.taken = std::move(*taken);
    log_.push(std::move(entry));
    return true;
  }
  // The whole map replaced (the old map kept for the undo).
  Status<E> replace_node_properties(NodeId id, PropertyMap properties) {
    changing();
    PropertyMap old = QUARL_TRY(store_.replace_node_properties(id, std::move(properties)));
    log_.push(UndoEntry::NodePropertiesReplaced{id, std::move(old)});
    return Unit{};
  }
  Status<E> replace_relationship_properties(RelId id, PropertyMap properties) {
    changing();
    PropertyMap old = QUARL_TRY(store_.replace_relationship_properties(id, std::move(properties)));
    log_.push(UndoEntry::RelationshipPropertiesReplaced{id, std::move(old)});
    return Unit{};
  }

  // ---- Labels ------------------------------------------------------------------
  // Adding a label the node has changes and records nothing.
  Status<E> add_label(NodeId id, std::string_view label) {
    const NodeRecord* n = store_.get_node(id);
    if (!n) return err(E::NodeNotFound(id));
    if (n->labels.contains(label)) return Unit{};
    UndoEntry::LabelAdded entry{id, MapKey(label)};
    changing();
    QUARL_CHECK(store_.add_label(id, label));
    log_.push(std::move(entry));
    return Unit{};
  }
  // True when the node had the label.
  Result<bool, E> remove_label(NodeId id, std::string_view label) {
    UndoEntry::LabelRemoved entry{id, MapKey(label), {}};
    changing();
    auto taken = QUARL_TRY(store_.take_label(id, label));
    if (!taken) return false;
    entry.taken = *taken;
    log_.push(std::move(entry));
    return true;
  }

  // ---- Schema (stores with property indexes) -------------------------------------
  // Creates (create) or drops the index of (label, key) when that changes
  // anything.
  void set_property_index(std::string_view label, std::string_view key, bool create)
    requires SchemaBackend<S>
  {
    if (store_.has_property_index(label, key) == create) return;
    MapKey l(label), k(key);
    changing();
    if (create) {
      store_.create_property_index(label, key);
      log_.push(UndoEntry::IndexCreated{std::move(l), std::move(k)});
    } else {
      store_.drop_property_index(label, key);
      log_.push(UndoEntry::IndexDropped{std::move(l), std::move(k)});
    }
  }

 private:
  // Room for the entry; the matcher's values are about to be stale.
  void changing() {
    log_.reserve_one();
    if (!cache_) return;
    ++cache_->changes;
    // (The values of a large match go in pieces: a stop may come between.)
    free_polled(cache_->nodes);
    free_polled(cache_->relationships);
    if (!(cache_->nodes.empty() && cache_->relationships.empty() && cache_->lookups.empty())) cache_->clear();
  }
  static std::optional<PropertyValue> old_value(const PropertyValue* v) {
    return v ? std::optional<PropertyValue>(*v) : std::nullopt;
  }

  S& store_;
  UndoLog& log_;
  MatchCache* cache_;
};

}  // namespace quarl

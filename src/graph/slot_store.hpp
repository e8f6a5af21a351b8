// SlotStore: the core shared by the three table-based stores (PropertyGraph,
// RustworkxCoreBackend, GraphrsBackend).
//
// Nodes and relationships live in two vectors of slots. A vacated slot joins
// the front of its table's free list and is the first one reused; slots are
// never renumbered. Each node slot heads, per relationship type present at
// the node, two doubly linked lists (outgoing, incoming) threaded through the
// relationship slots, with their lengths (type_lists.hpp): the relationships
// of one type are listed without passing the others, and degrees per type
// are read, not counted. Every relationship carries a stamp, larger for one
// linked later; a list runs newest first, and a node's relationships of all
// types are its type lists merged by stamp, the order a single list per node
// would have. Unlinking is constant time; an undone removal gets its stamp
// back, so the lists come back in their old order. A long list walked whole
// is also kept as an array until it changes, so that walking it again need
// not wait on each link (walk_copied). Ids map to slots through IdMap;
// labels to node slots through LabelIndex. A label's members read twice by
// one property without a node change in between also get a column of that
// property (scan_label_by_column), kept until the next node change.
//
// The derived store (CRTP) may hook into every change of a node's labels or
// properties (PropertyGraph keeps its property indexes that way); the
// defaults do nothing.
//
// A change counter is raised by every change an algorithm graph built from
// the store can see (nodes and relationships made or removed, relationship
// properties changed), so that such a graph can be kept until the store
// changes.
#pragma once

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/huge_page_allocator.hpp"
#include "graph/id_map.hpp"
#include "graph/label_index.hpp"
#include "graph/record.hpp"
#include "graph/rel_types.hpp"
#include "graph/single_hops.hpp"
#include "graph/symbol.hpp"
#include "graph/type_lists.hpp"
#include "result/error.hpp"
#include "support/reserve_more.hpp"
#include "support/result.hpp"
#include "support/hash_tables.hpp"
#include <absl/container/inlined_vector.h>

namespace quarl {

// A number no other store object of the process had: drawn anew whenever a
// store is made, copied or moved.
struct StoreInstance {
  static std::uint64_t next() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint64_t id = next();
  StoreInstance() = default;
  StoreInstance(const StoreInstance&) : id(next()) {}
  StoreInstance(StoreInstance&&) noexcept : id(next()) {}
  StoreInstance& operator=(const StoreInstance&) {
    id = next();
    return *this;
  }
  StoreInstance& operator=(StoreInstance&&) noexcept {
    id = next();
    return *this;
  }
};


std::string delete_refusal_text(NodeId id);

template <class Derived>
class SlotStore {
 public:
  using Error = ExecutorError;

  // ---- Slots -----------------------------------------------------------------
  struct NodeSlot {
    NodeRecord rec;
    NodeLists lists;  // vacant: the next free slot
    bool live() const { return lists.live(); }
  };
  struct RelSlot {
    RelationshipRecord rec;
    std::uint32_t start = kNoSlot;  // kNoSlot: vacant
    std::uint32_t end = kNoSlot;
    // Neighbours in the start's outgoing list of this type and in the end's
    // incoming one.
    std::uint32_t out_next = kNoSlot;  // vacant: next free slot
    std::uint32_t out_prev = kNoSlot;
    std::uint32_t in_next = kNoSlot;
    std::uint32_t in_prev = kNoSlot;
    std::uint64_t stamp = 0;  // larger: linked later
    bool live() const { return start != kNoSlot; }
  };

  // ---- Construction and creation ---------------------------------------------
  NodeId create_node(std::span<const std::string> labels, PropertyMap properties) {
    std::uint32_t s = alloc_node_slot();
    try {
      NodeSlot& n = nodes_[s];
      n.rec.id = take_node_id();
      for (const std::string& l : labels)
        if (!n.rec.labels.contains(l)) n.rec.labels.insert(symbols_.intern(l));
      n.rec.properties = std::move(properties);
      return finish_node_insert(s);
    } catch (...) {
      abandon_node_slot(s);
      throw;
    }
  }
  NodeId create_node(std::initializer_list<std::string> labels, PropertyMap properties) {
    return create_node(std::span<const std::string>(labels.begin(), labels.size()),
                       std::move(properties));
  }
  // A node from a saved graph: a fresh id from the counter.
  NodeId load_node(const LabelSet& labels, PropertyMap properties) {
    std::uint32_t s = alloc_node_slot();
    try {
      NodeSlot& n = nodes_[s];
      n.rec.id = take_node_id();
      for (const Symbol& l : labels) n.rec.labels.insert(symbols_.intern(l));
      n.rec.properties = std::move(properties);
      return finish_node_insert(s);
    } catch (...) {
      abandon_node_slot(s);
      throw;
    }
  }

  Result<RelId, Error> create_relationship(NodeId start, NodeId end, std::string_view rel_type,
                                           PropertyMap properties) {
    std::uint32_t s = node_slot(start);
    if (s == kNoSlot) return err(Error::NodeNotFound(start));
    std::uint32_t e = node_slot(end);
    if (e == kNoSlot) return err(Error::NodeNotFound(end));
    RelId id = take_rel_id();
    auto [type, key] = types_.intern(rel_type);
    insert_rel(id, s, e, std::move(type), key, std::move(properties), kNoSlot, kNoSlot, kNoSlot, 0);
    return id;
  }

  // ---- Deletion --------------------------------------------------------------
  Result<NodeRecord, Error> delete_node(NodeId id) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    if (has_relationships(s)) return err(Error::ConstraintViolation(delete_refusal_text(id)));
    return remove_node_slot(s, nullptr);
  }
  Result<NodeRecord, Error> detach_delete_node(NodeId id) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    detach_all(s, nullptr);
    return remove_node_slot(s, nullptr);
  }
  Result<RelationshipRecord, Error> delete_relationship(RelId id) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    return remove_rel_slot(r, false).record;
  }

  // ---- Undo support (see record.hpp) ------------------------------------------
  Result<RemovedNode, Error> delete_node_for_undo(NodeId id) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    if (has_relationships(s)) return err(Error::ConstraintViolation(delete_refusal_text(id)));
    RemovedNode out;
    out.record = remove_node_slot(s, &out.place);
    return out;
  }
  Result<DetachedNode, Error> detach_delete_node_for_undo(NodeId id) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    DetachedNode out;
    // Everything the removal keeps is allocated before anything changes.
    out.relationships.reserve(nodes_[s].lists.count(0) + nodes_[s].lists.count(1));
    out.node.place.label_positions.reserve(nodes_[s].rec.labels.size());
    detach_all(s, &out.relationships);
    out.node.record = remove_node_slot(s, &out.node.place);
    return out;
  }
  Result<RemovedRelationship, Error> delete_relationship_for_undo(RelId id) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    return remove_rel_slot(r, true);
  }

  Status<Error> undo_delete_node(RemovedNode removed) {
    NodeId id = removed.record.id;
    if (node_slot(id) != kNoSlot)
      return err(Error::Internal("cannot bring back node " + std::to_string(id) + ": it exists"));
    std::uint32_t s = claim_node_slot(removed.place.slot);
    NodeSlot& n = nodes_[s];
    n.rec = std::move(removed.record);
    intern_labels(n.rec.labels);
    n.lists.reset();
    node_ids_.set(id, s);
    const auto& pos = removed.place.label_positions;
    std::size_t i = n.rec.labels.size();
    for (auto it = n.rec.labels.end(); it != n.rec.labels.begin();) {
      std::string_view l = (--it)->view();
      if (--i < pos.size() && pos[i] != kNoSlot)
        labels_.put_back(l, s, pos[i]);
      else
        labels_.add(l, s);
    }
    self().hook_node_added(s);
    ++node_count_;
    ++change_count_;
    if (id >= next_node_id_) next_node_id_ = id + 1;
    return Unit{};
  }

  Status<Error> undo_delete_relationship(RemovedRelationship removed) {
    RelId id = removed.record.id;
    if (rel_ids_.find(id) != kNoSlot)
      return err(Error::Internal("cannot bring back relationship " + std::to_string(id) +
                                 ": it exists"));
    std::uint32_t s = node_slot(removed.start);
    if (s == kNoSlot) return err(Error::NodeNotFound(removed.start));
    std::uint32_t e = node_slot(removed.end);
    if (e == kNoSlot) return err(Error::NodeNotFound(removed.end));
    // The place: the slot, the neighbours before it in its two lists, its stamp.
    const StorePlace& p = removed.place;
    auto [type, key] = types_.intern(removed.record.rel_type);
    insert_rel(id, s, e, std::move(type), key, removed.record.properties.take(), narrow(p.slot),
               std::uint32_t(p.a), std::uint32_t(p.a >> 32), p.b);
    if (id >= next_rel_id_) next_rel_id_ = id + 1;
    return Unit{};
  }

  // Brings back a detach-deleted node, then its relationships in reverse order.
  Status<Error> undo_detach_delete_node(DetachedNode detached) {
    QUARL_CHECK(undo_delete_node(std::move(detached.node)));
    for (auto it = detached.relationships.rbegin(); it != detached.relationships.rend(); ++it)
      QUARL_CHECK(undo_delete_relationship(std::move(*it)));
    return Unit{};
  }

  // ---- Property and label changes --------------------------------------------
  Status<Error> set_node_property(NodeId id, std::string key, PropertyValue value) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    node_changed();
    PropertyMap& props = nodes_[s].rec.properties;
    if constexpr (Derived::kHasPropertyIndexes) {
      // Each step that allocates comes before the one it would leave wrong:
      // the new value is indexed, then stored, then the old one unindexed.
      if (auto pos = props.index_of(key)) {
        PropertyValue& slot = props.at(*pos).second;
        if (property_identity_equal(slot, value)) {
          slot = std::move(value);
          return Unit{};
        }
        self().hook_property_changing(s, key, nullptr, &value);
        PropertyValue old = std::exchange(slot, std::move(value));
        self().hook_property_changing(s, key, &old, nullptr);
        return Unit{};
      }
      self().hook_property_changing(s, key, nullptr, &value);
      try {
        props.insert_or_assign(key, value);
      } catch (...) {
        self().hook_property_changing(s, key, &value, nullptr);
        throw;
      }
      return Unit{};
    } else {
      props.insert_or_assign(std::move(key), std::move(value));
      return Unit{};
    }
  }
  Status<Error> set_relationship_property(RelId id, std::string key, PropertyValue value) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    ++change_count_;
    rels_[r].rec.properties.insert_or_assign(std::move(key), std::move(value));
    return Unit{};
  }
  Result<std::optional<PropertyValue>, Error> remove_node_property(NodeId id, std::string_view key) {
    auto t = take_node_property(id, key);
    if (!t.ok()) return err(std::move(t).error());
    if (!t.value()) return std::optional<PropertyValue>();
    return std::optional<PropertyValue>(std::move(t.value()->value));
  }
  Result<std::optional<PropertyValue>, Error> remove_relationship_property(RelId id,
                                                                           std::string_view key) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    ++change_count_;
    return rels_[r].rec.properties.erase_ordered(key);
  }
  // Removes a property, reporting its position for put_*_property_back.
  Result<std::optional<TakenProperty>, Error> take_node_property(NodeId id, std::string_view key) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    PropertyMap& props = nodes_[s].rec.properties;
    auto pos = props.index_of(key);
    if (!pos) return std::optional<TakenProperty>();
    node_changed();
    if constexpr (Derived::kHasPropertyIndexes)
      self().hook_property_changing(s, key, &props.at(*pos).second, nullptr);
    return std::optional<TakenProperty>(TakenProperty{std::move(*props.erase_ordered(key)), *pos});
  }
  Result<std::optional<TakenProperty>, Error> take_relationship_property(RelId id,
                                                                         std::string_view key) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    CompactPropertyMap& props = rels_[r].rec.properties;
    auto pos = props.index_of(key);
    if (!pos) return std::optional<TakenProperty>();
    ++change_count_;
    return std::optional<TakenProperty>(TakenProperty{std::move(*props.erase_ordered(key)), *pos});
  }
  // Puts a taken property back at its old position.
  Status<Error> put_node_property_back(NodeId id, std::string key, TakenProperty taken) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    PropertyMap& props = nodes_[s].rec.properties;
    node_changed();
    if constexpr (Derived::kHasPropertyIndexes)
      self().hook_property_changing(s, key, props.find(key), &taken.value);
    property_insert_at(props, taken.position, std::move(key), std::move(taken.value));
    return Unit{};
  }
  Status<Error> put_relationship_property_back(RelId id, std::string key, TakenProperty taken) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    ++change_count_;
    property_insert_at(rels_[r].rec.properties.mut(), taken.position, std::move(key),
                       std::move(taken.value));
    return Unit{};
  }
  // Replaces the whole property map (a map assignment), returning the old one.
  Result<PropertyMap, Error> replace_node_properties(NodeId id, PropertyMap properties) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    node_changed();
    if constexpr (Derived::kHasPropertyIndexes) self().hook_mut_begin(s);
    std::swap(nodes_[s].rec.properties, properties);
    if constexpr (Derived::kHasPropertyIndexes) self().hook_mut_end(s);
    return properties;
  }
  Result<PropertyMap, Error> replace_relationship_properties(RelId id, PropertyMap properties) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
    ++change_count_;
    PropertyMap old = rels_[r].rec.properties.take();
    rels_[r].rec.properties = std::move(properties);
    return old;
  }

  Status<Error> add_label(NodeId id, std::string_view label) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    NodeRecord& rec = nodes_[s].rec;
    if (rec.labels.contains(label)) return Unit{};
    node_changed();
    rec.labels.insert(symbols_.intern(label));
    index_added_label(s, label, kNoSlot);
    return Unit{};
  }
  Result<bool, Error> remove_label(NodeId id, std::string_view label) {
    auto t = take_label(id, label);
    if (!t.ok()) return err(std::move(t).error());
    return t.value().has_value();
  }
  // Removes a label, reporting its positions for put_label_back.
  Result<std::optional<TakenLabel>, Error> take_label(NodeId id, std::string_view label) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    NodeRecord& rec = nodes_[s].rec;
    if (!rec.labels.contains(label)) return std::optional<TakenLabel>();
    node_changed();
    if constexpr (Derived::kHasPropertyIndexes) self().hook_label_changing(s, label, false);
    auto place = rec.labels.erase(label);
    auto index_pos = labels_.remove(label, s);
    return std::optional<TakenLabel>(TakenLabel{std::move(*place), index_pos ? *index_pos : kNoSlot});
  }
  Status<Error> put_label_back(NodeId id, std::string_view label, TakenLabel taken) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return err(Error::NodeNotFound(id));
    NodeRecord& rec = nodes_[s].rec;
    if (rec.labels.contains(label)) return Unit{};
    node_changed();
    rec.labels.insert_at(taken.place, symbols_.intern(label));
    index_added_label(s, label, taken.index_position);
    return Unit{};
  }

  // ---- Lookups ---------------------------------------------------------------
  const NodeRecord* get_node(NodeId id) const {
    std::uint32_t s = node_slot(id);
    return s == kNoSlot ? nullptr : &nodes_[s].rec;
  }
  const RelationshipRecord* get_relationship(RelId id) const {
    std::uint32_t r = rel_ids_.find(id);
    return r == kNoSlot ? nullptr : &rels_[r].rec;
  }
  NodeMut get_node_mut(NodeId id) {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return NodeMut();
    // The node may change until the view ends.
    node_changed();
    if constexpr (Derived::kHasPropertyIndexes) self().hook_mut_begin(s);
    return NodeMut(&nodes_[s].rec, this, &SlotStore::end_node_mut, s);
  }
  RelMut get_relationship_mut(RelId id) {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return RelMut();
    ++change_count_;  // its properties may change through the view
    return RelMut(&rels_[r].rec);
  }
  std::optional<RelEndpoints> relationship_endpoints(RelId id) const {
    std::uint32_t r = rel_ids_.find(id);
    if (r == kNoSlot) return std::nullopt;
    return RelEndpoints{nodes_[rels_[r].start].rec.id, nodes_[rels_[r].end].rec.id};
  }

  // Asks the memory for what linking a new relationship to a node reads,
  // for a caller that knows the node some time ahead: step 0 its slot
  // number, step 1 (that number near by then) the slot's list heads.
  void prefetch_node(NodeId id, int step) const {
    if (step == 0) {
      node_ids_.prefetch(id);
    } else if (std::uint32_t s = node_slot(id); s != kNoSlot) {
      __builtin_prefetch(&nodes_[s].lists);
    }
  }

  // Asks the memory for what testing a node and walking on from it reads,
  // for a caller that knows the node a few steps ahead: step 0 its slot
  // number, step 1 its slot, step 2 its properties and its lists' entries
  // (each step's address read from memory the step before asked for).
  void prefetch_node_record(NodeId id, int step) const {
    if (step == 0) return node_ids_.prefetch(id);
    const std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return;
    if (step == 1) return __builtin_prefetch(&nodes_[s]);
    prefetch_properties_of(nodes_[s].rec);
    nodes_[s].lists.prefetch();
    singles_.prefetch(s);
  }
  // Asks the memory for a node's entries of the single-relationship tables
  // (see single_hop).
  void prefetch_single_hops(NodeId id) const {
    const std::uint32_t s = node_slot(id);
    if (s != kNoSlot) singles_.prefetch(s);
  }

  // Asks the memory for what walking a node's lists reads, for a caller
  // that knows the node some steps ahead (a scan whose nodes walk on):
  // step 0 its lists' entries, step 1 (those near by then) the newest
  // relationship of each list of the types (keys null: of every type), out
  // and/or in.
  void prefetch_walk(NodeId id, int step, bool out, bool in, const std::uint32_t* keys, std::size_t nkeys) const {
    const std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return;
    const NodeLists& lists = nodes_[s].lists;
    if (step == 0) return lists.prefetch();
    auto ask = [&](const TypeLists& e) {
      if (out && e.count[0] != 0) __builtin_prefetch(&rels_[e.head[0]]);
      if (in && e.count[1] != 0) __builtin_prefetch(&rels_[e.head[1]]);
    };
    if (!keys) {
      for (const TypeLists& e : lists.entries()) ask(e);
      return;
    }
    for (std::size_t i = 0; i < nkeys; ++i)
      if (const TypeLists* e = lists.find(keys[i])) ask(*e);
  }

  // Adjacency: f(other node id, const RelationshipRecord&); f may return
  // false to stop early. Newest first.
  template <class F>
  void for_each_outgoing(NodeId id, F&& f) const {
    walk_node<true>(id, nullptr, 0, [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].end].rec.id, rels_[r].rec); });
  }
  template <class F>
  void for_each_incoming(NodeId id, F&& f) const {
    walk_node<false>(id, nullptr, 0, [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].start].rec.id, rels_[r].rec); });
  }
  // The same lists giving the other node's slot (an index into
  // node_slots()) instead of its id: a caller keeping facts per slot reads
  // no node. f(slot, const RelationshipRecord&) -> bool (go on).
  template <class F>
  void for_each_outgoing_slot(NodeId id, F&& f) const {
    walk_node<true>(id, nullptr, 0, [&](std::uint32_t r) { return bool(f(rels_[r].end, rels_[r].rec)); });
  }
  template <class F>
  void for_each_incoming_slot(NodeId id, F&& f) const {
    walk_node<false>(id, nullptr, 0, [&](std::uint32_t r) { return bool(f(rels_[r].start, rels_[r].rec)); });
  }
  template <class F>
  void for_each_outgoing_slot_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_node<true>(id, keys.data(), keys.size(), [&](std::uint32_t r) { return bool(f(rels_[r].end, rels_[r].rec)); });
  }
  template <class F>
  void for_each_incoming_slot_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_node<false>(id, keys.data(), keys.size(), [&](std::uint32_t r) { return bool(f(rels_[r].start, rels_[r].rec)); });
  }
  // The rest of a node's list after one of its relationships (a record this
  // store handed out), for a walk taken up where it stopped (the store
  // unchanged meanwhile). The record gives its slot without a look-up.
  template <class F>
  void for_each_outgoing_after(const RelationshipRecord& after, F&& f) const {
    resume<true>(after, nullptr, 0, [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].end].rec.id, rels_[r].rec); });
  }
  template <class F>
  void for_each_incoming_after(const RelationshipRecord& after, F&& f) const {
    resume<false>(after, nullptr, 0, [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].start].rec.id, rels_[r].rec); });
  }

  // ---- By relationship type ------------------------------------------------------
  // The key of a type (see rel_types.hpp); kNoRelType when the store never
  // held a relationship of it.
  std::uint32_t relationship_type_key(std::string_view type) const { return types_.find(type); }
  // The relationships of some types only (keys; repeated or unknown keys are
  // harmless), in the order the lists above give them.
  template <class F>
  void for_each_outgoing_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_node<true>(id, keys.data(), keys.size(), [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].end].rec.id, rels_[r].rec); });
  }
  template <class F>
  void for_each_incoming_of_types(NodeId id, std::span<const std::uint32_t> keys, F&& f) const {
    walk_node<false>(id, keys.data(), keys.size(), [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].start].rec.id, rels_[r].rec); });
  }
  template <class F>
  void for_each_outgoing_of_type(NodeId id, std::string_view type, F&& f) const {
    std::uint32_t key = types_.find(type);
    if (key != kNoRelType) for_each_outgoing_of_types(id, std::span<const std::uint32_t>(&key, 1), f);
  }
  template <class F>
  void for_each_incoming_of_type(NodeId id, std::string_view type, F&& f) const {
    std::uint32_t key = types_.find(type);
    if (key != kNoRelType) for_each_incoming_of_types(id, std::span<const std::uint32_t>(&key, 1), f);
  }
  // Taken up after one of the relationships these listed (store unchanged).
  template <class F>
  void for_each_outgoing_of_types_after(const RelationshipRecord& after, std::span<const std::uint32_t> keys,
                                        F&& f) const {
    resume<true>(after, keys.data(), keys.size(), [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].end].rec.id, rels_[r].rec); });
  }
  template <class F>
  void for_each_incoming_of_types_after(const RelationshipRecord& after, std::span<const std::uint32_t> keys,
                                        F&& f) const {
    resume<false>(after, keys.data(), keys.size(), [&](std::uint32_t r) { return call_continue(f, nodes_[rels_[r].start].rec.id, rels_[r].rec); });
  }
  std::size_t out_degree_of_type(NodeId id, std::string_view type) const { return degree_of_type(id, type, 0); }
  std::size_t in_degree_of_type(NodeId id, std::string_view type) const { return degree_of_type(id, type, 1); }
  std::size_t relationship_count_of_type(std::string_view type) const { return types_.count(type); }
  std::size_t self_loop_count_of_type(std::string_view type) const { return types_.loops(type); }
  // Degrees counting the relationships of some types only (keys, each
  // given once).
  std::size_t out_degree_of_types(NodeId id, std::span<const std::uint32_t> keys) const {
    return degree_of_types(id, keys, 0);
  }
  std::size_t in_degree_of_types(NodeId id, std::span<const std::uint32_t> keys) const {
    return degree_of_types(id, keys, 1);
  }

  // The same lists for several nodes at once: f(index into ids, other node
  // id, const RelationshipRecord&), each node's list in the order above. The
  // walks of up to 16 lists take turns, so their memory reads overlap
  // instead of waiting on one another down each list.
  template <class F>
  void for_each_outgoing_of(std::span<const NodeId> ids, F&& f) const {
    walk_lists<true>(ids, nullptr, 0, f);
  }
  template <class F>
  void for_each_incoming_of(std::span<const NodeId> ids, F&& f) const {
    walk_lists<false>(ids, nullptr, 0, f);
  }
  // The same for some types only (keys, as for_each_outgoing_of_types).
  template <class F>
  void for_each_outgoing_of(std::span<const NodeId> ids, std::span<const std::uint32_t> keys, F&& f) const {
    walk_lists<true>(ids, keys.data(), keys.size(), f);
  }
  template <class F>
  void for_each_incoming_of(std::span<const NodeId> ids, std::span<const std::uint32_t> keys, F&& f) const {
    walk_lists<false>(ids, keys.data(), keys.size(), f);
  }
  // The lists of several nodes of some types (keys, each given once) in
  // one direction, walked side by side as for_each_outgoing_of walks them:
  // f(index into ids, const RelationshipRecord&, other node's slot) ->
  // bool (false: stop) or ListTurn, each node's relationships in list
  // order, the nodes' turns interleaved. False when f stopped.
  template <bool Out, class F>
  bool for_each_side_by_side(std::span<const NodeId> ids, std::span<const std::uint32_t> keys, F&& f) const {
    if (keys.empty()) return true;  // (no keys is no type here, not every type)
    return walk_side_by_side<Out, false>(ids, keys.data(), keys.size(), f);
  }
  // Asks the memory for the first `depth` relationships of each node's
  // list and, as `reach` says, the nodes at their other ends and those
  // nodes' property entries, for a caller about to walk the lists one after
  // the other: here they are walked side by side, so their misses overlap.
  // A list is left at the first relationship that `stop(other node's slot,
  // const RelationshipRecord&)` accepts (where its walker will stop). With
  // `keys`, the lists of those types only.
  template <bool Out>
  void prefetch_lists(std::span<const NodeId> ids, std::size_t depth, ListReach reach) const {
    prefetch_lists<Out>(ids, depth, reach, [](std::uint32_t, const RelationshipRecord&) { return false; });
  }
  template <bool Out, class Stop>
  void prefetch_lists(std::span<const NodeId> ids, std::size_t depth, ListReach reach, Stop&& stop,
                      const std::uint32_t* keys = nullptr, std::size_t nkeys = 0) const {
    const bool nodes = reach != ListReach::Relationships, properties = reach == ListReach::Properties;
    constexpr std::size_t kLanes = 16;
    Lane lanes[kLanes];
    std::uint32_t left[kLanes], reached[kLanes], prev[kLanes];
    std::size_t live = 0, nprev = 0, next_id = 0;
    // A lane whose list ended takes the next node's, so the walk keeps
    // kLanes lists going whatever their lengths. (A node with more type
    // lists than a lane holds is read ahead in its first ones only.)
    auto fill = [&](std::size_t k) {
      while (next_id < ids.size()) {
        std::uint32_t s = node_slot(ids[next_id++]);
        if (s == kNoSlot || !start_lane<Out>(lanes[k], s, 0, true, keys, nkeys)) continue;
        left[k] = std::uint32_t(depth);
        return true;
      }
      return false;
    };
    prefetch_node_lists(ids);
    while (live < kLanes && fill(live)) ++live;
    while (live > 0) {
      std::size_t nreached = 0;
      for (std::size_t k = 0; k < live;) {
        std::uint32_t r = lanes[k].pick(rels_);
        const RelSlot& x = rels_[r];
        std::uint32_t other = Out ? x.end : x.start;
        if (nodes) {
          __builtin_prefetch(&nodes_[other]);
          reached[nreached++] = other;
        }
        if (--left[k] > 0 && !stop(other, x.rec) && advance_lane<Out>(lanes[k])) {
          ++k;
        } else if (fill(k)) {
          ++k;
        } else {
          --live;
          lanes[k] = lanes[live];
          left[k] = left[live];
        }
      }
      // The nodes reached a round ago are near by now: what a look-up of
      // them reads next.
      prefetch_reached(prev, nprev, properties);
      std::copy(reached, reached + nreached, prev);
      nprev = nreached;
    }
    prefetch_reached(prev, nprev, properties);
  }
  std::vector<AdjacentRel> outgoing_relationships(NodeId id) const {
    std::vector<AdjacentRel> out;
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return out;
    for_each_outgoing(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, &r}); });
    return out;
  }
  std::vector<AdjacentRel> incoming_relationships(NodeId id) const {
    std::vector<AdjacentRel> out;
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return out;
    for_each_incoming(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, &r}); });
    return out;
  }
  // Outgoing then incoming, each newest first; a self-loop appears in both.
  std::vector<IncidentRel> node_relationships(NodeId id) const {
    std::vector<IncidentRel> out;
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return out;
    for_each_outgoing(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({id, o, &r}); });
    for_each_incoming(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, id, &r}); });
    return out;
  }
  // Degrees add up the lengths of the node's type lists.
  std::size_t node_degree(NodeId id) const { return out_degree(id) + in_degree(id); }
  std::size_t out_degree(NodeId id) const {
    std::uint32_t s = node_slot(id);
    return s == kNoSlot ? 0 : nodes_[s].lists.count(0);
  }
  std::size_t in_degree(NodeId id) const {
    std::uint32_t s = node_slot(id);
    return s == kNoSlot ? 0 : nodes_[s].lists.count(1);
  }

  // Nodes carrying a label (in no particular order).
  std::vector<const NodeRecord*> nodes_with_label(std::string_view label) const {
    std::vector<const NodeRecord*> out;
    if (const auto* m = labels_.members(label)) {
      out.reserve(m->size());
      for (std::uint32_t s : *m) out.push_back(&nodes_[s].rec);
    }
    return out;
  }
  // A scan usually reads each node's properties next: those of a node a
  // few places ahead are asked for meanwhile, so their misses overlap.
  template <class F>
  void for_each_node_with_label(std::string_view label, F&& f) const {
    const auto* m = labels_.members(label);
    if (!m) return;
    constexpr std::size_t kAhead = 8;
    const std::uint32_t* slots = m->data();
    const std::size_t n = m->size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetch_properties_of(nodes_[slots[i + kAhead]].rec);
      if (!call_continue(f, nodes_[slots[i]].rec)) return;
    }
  }
  // The nodes among `ids` that carry `label`, in the order
  // for_each_node_with_label lists them (a few of many members, visited
  // without reading the others).
  template <class F>
  void for_each_node_with_label_among(std::string_view label, std::span<const NodeId> ids, F&& f) const {
    const LabelIndex::Members* m = labels_.find(label);
    if (!m) return;
    // Their positions marked in a bitmap of the members, read in order.
    const std::vector<std::uint32_t>& list = m->list();
    std::vector<std::uint64_t> marked((list.size() + 63) / 64, 0);
    for (NodeId id : ids) {
      const std::uint32_t s = node_slot(id);
      const std::uint32_t p = s == kNoSlot ? LabelIndex::Members::kNone : m->pos(s);
      if (p != LabelIndex::Members::kNone) marked[p / 64] |= std::uint64_t(1) << (p % 64);
    }
    for (std::size_t w = 0; w < marked.size(); ++w)
      for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
        const std::size_t p = w * 64 + std::size_t(__builtin_ctzll(bits));
        if (!call_continue(f, nodes_[list[p]].rec)) return;
      }
  }
  // The members of a label as for_each_node_with_label, tested first on
  // their value under one key. `keep` decides the values of one kind:
  // keep.integer(std::int64_t) -> bool is asked of each member whose value
  // is an Integer when keep.strings is false, else
  // keep.string(std::string_view) -> bool of each distinct String (once).
  // f(const NodeRecord&, bool kept) -> bool (go on) is called for the
  // members it keeps (kept true) and for every member holding anything else
  // (false: f tests those in full). stop(std::size_t members) -> bool
  // (stop) is asked before every kColumnChunk members, with their number.
  // False when no column serves: nothing was called, and the caller scans
  // as usual.
  template <class Keep, class Stop, class F>
  bool scan_label_by_column(std::string_view label, std::string_view key, const Keep& keep, Stop&& stop,
                            F&& f) const {
    struct One {
      const Keep& k;
      bool strings(std::size_t) const { return k.strings; }
      bool integer(std::size_t, std::int64_t x) const { return k.integer(x); }
      bool string(std::size_t, std::string_view x) const { return k.string(x); }
    } one{keep};
    std::uint32_t used = 0;
    return scan_label_by_columns(label, std::span<const std::string_view>(&key, 1), one, used, stop, f);
  }
  // The same on the columns of several keys (at most kMaxScanColumns), as
  // conjuncts: keep.strings(j), keep.integer(j, x) and keep.string(j, s)
  // decide the values of keys[j]. A member is dropped when any column
  // decides against it, kept when every column decides for it, and given to
  // f in full otherwise. Bit j of `used` tells whether keys[j] had a column;
  // false (nothing called) when keys[0] has none.
  static constexpr std::size_t kMaxScanColumns = 4;
  template <class Keep, class Stop, class F>
  bool scan_label_by_columns(std::string_view label, std::span<const std::string_view> keys, const Keep& keep,
                             std::uint32_t& used, Stop&& stop, F&& f) const {
    used = 0;
    struct Col {
      std::shared_ptr<const PropertyColumn> column;
      const std::int64_t* values;
      const std::uint8_t* kinds;
      std::uint8_t decided;
      std::size_t key;
      Verdicts verdicts;
    };
    absl::InlinedVector<Col, kMaxScanColumns> cols;
    for (std::size_t j = 0; j < keys.size() && j < kMaxScanColumns; ++j) {
      std::shared_ptr<const PropertyColumn> column = property_column(label, keys[j]);
      if (!column) {
        if (j == 0) return false;
        continue;
      }
      used |= std::uint32_t(1) << j;
      const std::uint8_t decided = keep.strings(j) ? PropertyColumn::kString : PropertyColumn::kInteger;
      cols.push_back(Col{column, column->values.data(), column->kinds.data(), decided, j, {}});
    }
    struct OneKeep {
      const Keep& k;
      std::size_t j;
      bool strings;
      bool integer(std::int64_t x) const { return k.integer(j, x); }
      bool string(std::string_view x) const { return k.string(j, x); }
    };
    const std::uint32_t* slots = labels_.members(label)->data();
    const std::size_t n = cols[0].column->values.size();
    // Nodes are reported some reported ones late, their slots asked for
    // meanwhile, and the properties of those f tests in full (a kept node's
    // are often not read at all: asking for them costs more than it saves).
    constexpr std::size_t kAhead = 32, kMid = 16;
    std::uint64_t ring[kAhead];  // slot << 1 | kept
    std::size_t head = 0, held = 0;
    auto report = [&] {
      const std::uint64_t s = ring[head];
      head = (head + 1) % kAhead;
      --held;
      return bool(f(nodes_[s >> 1].rec, (s & 1) != 0));
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (i % kColumnChunk == 0 && stop(std::min(kColumnChunk, n - i))) return true;
      bool known = true, dropped = false;
      for (Col& c : cols) {
        if (c.kinds[i] != c.decided) {
          known = false;
          continue;
        }
        const OneKeep k{keep, c.key, c.decided == PropertyColumn::kString};
        if (!c.verdicts.keep(*c.column, k, c.values[i])) {
          dropped = true;
          break;
        }
      }
      if (dropped) continue;
      if (held == kAhead && !report()) return true;
      ring[(head + held) % kAhead] = std::uint64_t(slots[i]) << 1 | known;
      ++held;
      __builtin_prefetch(&nodes_[slots[i]]);
      if (held > kMid) {
        const std::uint64_t s = ring[(head + held - 1 - kMid) % kAhead];
        if (!(s & 1)) prefetch_properties_of(nodes_[s >> 1].rec);
      }
    }
    while (held > 0)
      if (!report()) break;
    return true;
  }

  // Per member in label order: its Integer, or the code of its String in
  // `strings` (a label's values of one key are mostly few distinct words),
  // or nothing (anything else: the node is tested in full). kOther: the
  // key is absent or Null; kPresent: it holds a value of another kind.
  struct PropertyColumn {
    static constexpr std::uint8_t kOther = 0, kInteger = 1, kString = 2, kPresent = 3;
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> kinds;
    std::vector<std::string> strings;  // by code
  };
  // A caller's decisions on the distinct Strings of a column, each made once.
  class Verdicts {
   public:
    template <class Keep>
    bool keep(const PropertyColumn& c, const Keep& k, std::int64_t value) {
      if (!k.strings) return k.integer(value);
      if (memo_.empty()) memo_.resize(c.strings.size());
      std::int8_t& m = memo_[std::size_t(value)];
      if (m == 0) m = k.string(c.strings[std::size_t(value)]) ? 1 : -1;
      return m > 0;
    }

   private:
    std::vector<std::int8_t> memo_;  // 1 kept, -1 not, 0 not asked yet
  };
  // A label's column of one key (as scan_label_by_column reads it) for
  // nodes met one at a time, as a walk meets them: whether a node carries
  // the label, and its value when an Integer or a coded String, without
  // reading the node. Valid until the next node change: a caller keeps one
  // for a walk only.
  class ColumnProbe {
   public:
    enum class Found : std::uint8_t { NotMember, Other, Integer, String };
    ColumnProbe(const SlotStore* store, const LabelIndex::Members* members,
                std::shared_ptr<const PropertyColumn> column)
        : store_(store), members_(members), column_(std::move(column)) {}
    // value: the Integer, or the String's code (see string()).
    Found find(NodeId id, std::int64_t& value) const {
      const std::uint32_t s = store_->node_slot(id);
      const std::uint32_t p = s == kNoSlot ? LabelIndex::Members::kNone : members_->pos(s);
      if (p == LabelIndex::Members::kNone) return Found::NotMember;
      const std::uint8_t kind = column_->kinds[p];
      if (kind != PropertyColumn::kInteger && kind != PropertyColumn::kString) return Found::Other;
      value = column_->values[p];
      return kind == PropertyColumn::kInteger ? Found::Integer : Found::String;
    }
    // The same for a node met by its slot (as a walk of passing
    // relationships meets it), without the id's look-up.
    Found find_slot(std::uint32_t s, std::int64_t& value) const {
      const std::uint32_t p = members_->pos(s);
      if (p == LabelIndex::Members::kNone) return Found::NotMember;
      const std::uint8_t kind = column_->kinds[p];
      if (kind != PropertyColumn::kInteger && kind != PropertyColumn::kString) return Found::Other;
      value = column_->values[p];
      return kind == PropertyColumn::kInteger ? Found::Integer : Found::String;
    }
    // The same for the member at `position` in label order (the order
    // for_each_node_with_label lists them in). (Inlined: scans down the
    // columns call it for every member.)
    [[gnu::always_inline]] Found at(std::size_t position, std::int64_t& value) const {
      if (position >= column_->kinds.size()) return Found::NotMember;
      const std::uint8_t kind = column_->kinds[position];
      if (kind != PropertyColumn::kInteger && kind != PropertyColumn::kString) return Found::Other;
      value = column_->values[position];
      return kind == PropertyColumn::kInteger ? Found::Integer : Found::String;
    }
    // Whether the member at `position` holds the key at all.
    bool holds_key_at(std::size_t position) const {
      return position < column_->kinds.size() && column_->kinds[position] != PropertyColumn::kOther;
    }
    // The id of the member at `position` in label order.
    NodeId id_at(std::size_t position) const { return store_->nodes_[members_->list()[position]].rec.id; }
    // The number of distinct Strings (codes are below it).
    std::size_t strings() const { return column_->strings.size(); }
    std::string_view string(std::int64_t code) const { return column_->strings[std::size_t(code)]; }
    // Asks the memory for what find(id) reads, in three stages a few nodes
    // apart (each stage reads what the one before brought near): 0 the
    // node's slot, 1 its place among the label's members, 2 its value.
    void prefetch(NodeId id, int stage) const {
      if (stage == 0) return store_->node_ids_.prefetch(id);
      const std::uint32_t s = store_->node_slot(id);
      if (s == kNoSlot) return;
      if (stage == 1) return members_->prefetch_pos(s);
      const std::uint32_t p = members_->pos(s);
      if (p == LabelIndex::Members::kNone) return;
      __builtin_prefetch(&column_->kinds[p]);
      __builtin_prefetch(&column_->values[p]);
    }

    // The same decided by `keep` (as for scan_label_by_column): Kept or
    // Rejected when the node holds a value of the kind keep decides.
    enum class Verdict : std::uint8_t { NotMember, Other, Kept, Rejected };
    template <class Keep>
    Verdict test(NodeId id, const Keep& keep) {
      std::int64_t x = 0;
      const Found found = find(id, x);
      if (found == Found::NotMember) return Verdict::NotMember;
      if (found != (keep.strings ? Found::String : Found::Integer)) return Verdict::Other;
      return verdicts_.keep(*column_, keep, x) ? Verdict::Kept : Verdict::Rejected;
    }

   private:
    const SlotStore* store_;
    const LabelIndex::Members* members_;
    std::shared_ptr<const PropertyColumn> column_;
    Verdicts verdicts_;
  };
  // What a ColumnProbe's test(id, keep) would say of every node, by node
  // slot (see node_slots()): 0 NotMember or Rejected, 1 Kept, 2 Other.
  // Valid until the next node change; empty when no column serves.
  template <class Keep>
  std::vector<std::uint8_t> slot_verdicts(std::string_view label, std::string_view key, const Keep& keep) const {
    std::vector<std::uint8_t> out;
    std::shared_ptr<const PropertyColumn> column = property_column(label, key);
    if (!column) return out;
    out.assign(nodes_.capacity(), 0);
    const std::uint32_t* slots = labels_.members(label)->data();
    const std::uint8_t decided = keep.strings ? PropertyColumn::kString : PropertyColumn::kInteger;
    Verdicts verdicts;
    for (std::size_t i = 0, n = column->values.size(); i < n; ++i)
      out[slots[i]] = column->kinds[i] != decided ? 2 : verdicts.keep(*column, keep, column->values[i]) ? 1 : 0;
    return out;
  }
  // The relationships of one node's lists of some types (keys) in one
  // direction, in list order, whose other node's slot `pass(slot) -> bool`
  // admits: f(other id, const RelationshipRecord&, other slot) -> bool (go
  // on). Where the list's copy serves (see walk_copied), the relationships
  // of the others are not read at all.
  template <bool Out, class Pass, class F>
  void for_each_passing_of_types(NodeId id, std::span<const std::uint32_t> keys, const Pass& pass, F&& f) const {
    const std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return;
    walk_slot<Out>(s, keys.data(), keys.size(), [&](std::uint32_t r) {
      const std::uint32_t other = Out ? rels_[r].end : rels_[r].start;
      return bool(f(nodes_[other].rec.id, rels_[r].rec, other));
    }, pass);
  }

  // A label's members, to ask whether a node met by its slot carries the
  // label (Members::has(slot)) without reading the node; null when no node
  // has it. Valid until the next node change.
  const LabelIndex::Members* label_members(std::string_view label) const { return labels_.find(label); }

  // None when no column serves; as property_column, an ask counts towards
  // making one.
  std::optional<ColumnProbe> probe_column(std::string_view label, std::string_view key) const {
    std::shared_ptr<const PropertyColumn> column = property_column(label, key);
    if (!column) return std::nullopt;
    return ColumnProbe(this, labels_.find(label), std::move(column));
  }

  // A node's relationships of type `key` in one direction when it has at
  // most one, without walking its lists (see single_hops.hpp): None, or One
  // with the relationship; Many when it has more, or when no table serves
  // (the caller walks the lists then).
  struct SingleHop {
    enum class Kind : std::uint8_t { None, One, Many } kind = Kind::Many;
    RelId id = 0;
    NodeId other = 0;
    const RelationshipRecord* rec = nullptr;
  };
  template <bool Out>
  SingleHop single_hop(NodeId id, std::uint32_t key) const {
    using Kind = typename SingleHop::Kind;
    const std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return {};
    SingleHops::Table* t = singles_.table(key, Out ? 0 : 1, nodes_.capacity());
    if (!t) return {};
    SingleHops::Entry& e = t->entries[s];
    if (e.code == SingleHops::kUnknown) {
      const TypeLists* list = nodes_[s].lists.find(key);
      const std::uint32_t n = list ? list->count[Out ? 0 : 1] : 0;
      if (n == 0) {
        e.code = SingleHops::kNone;
      } else if (n > 1) {
        e.code = SingleHops::kMany;
      } else {
        const std::uint32_t r = list->head[Out ? 0 : 1];
        e = {rels_[r].rec.id, r + 1, Out ? rels_[r].end : rels_[r].start};
      }
    }
    const SingleHops::Entry found = e;  // (counting may turn the table off)
    SingleHops::count(*t, found.code == SingleHops::kMany);
    if (found.code == SingleHops::kMany) return {};
    if (found.code == SingleHops::kNone) return {Kind::None};
    return {Kind::One, found.rel_id, nodes_[found.other].rec.id, &rels_[found.code - 1].rec};
  }

  // How many nodes carry a label (without listing them).
  std::size_t count_nodes_with_label(std::string_view label) const {
    const auto* m = labels_.members(label);
    return m ? m->size() : 0;
  }

  // ---- Iteration (slot order) ------------------------------------------------
  class NodeRange {
   public:
    class iterator {
     public:
      using value_type = NodeRecord;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const NodeSlot* p, const NodeSlot* e) : p_(p), e_(e) { skip(); }
      const NodeRecord& operator*() const { return p_->rec; }
      const NodeRecord* operator->() const { return &p_->rec; }
      iterator& operator++() {
        ++p_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++*this;
        return t;
      }
      bool operator==(const iterator& o) const { return p_ == o.p_; }

     private:
      void skip() {
        while (p_ != e_ && !p_->live()) ++p_;
      }
      const NodeSlot* p_ = nullptr;
      const NodeSlot* e_ = nullptr;
    };
    NodeRange(const NodeSlot* b, const NodeSlot* e) : b_(b), e_(e) {}
    iterator begin() const { return iterator(b_, e_); }
    iterator end() const { return iterator(e_, e_); }

   private:
    const NodeSlot* b_;
    const NodeSlot* e_;
  };
  class RelRange {
   public:
    class iterator {
     public:
      using value_type = IncidentRel;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const RelSlot* p, const RelSlot* e, const NodeSlot* nodes) : p_(p), e_(e), n_(nodes) {
        skip();
      }
      IncidentRel operator*() const { return {n_[p_->start].rec.id, n_[p_->end].rec.id, &p_->rec}; }
      iterator& operator++() {
        ++p_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++*this;
        return t;
      }
      bool operator==(const iterator& o) const { return p_ == o.p_; }

     private:
      void skip() {
        while (p_ != e_ && !p_->live()) ++p_;
      }
      const RelSlot* p_ = nullptr;
      const RelSlot* e_ = nullptr;
      const NodeSlot* n_ = nullptr;
    };
    RelRange(const RelSlot* b, const RelSlot* e, const NodeSlot* n) : b_(b), e_(e), n_(n) {}
    iterator begin() const { return iterator(b_, e_, n_); }
    iterator end() const { return iterator(e_, e_, n_); }

   private:
    const RelSlot* b_;
    const RelSlot* e_;
    const NodeSlot* n_;
  };
  NodeRange all_nodes() const { return NodeRange(nodes_.data(), nodes_.data() + nodes_.size()); }
  RelRange all_relationships() const {
    return RelRange(rels_.data(), rels_.data() + rels_.size(), nodes_.data());
  }

  // Room for more nodes and relationships (bulk loads).
  void reserve(std::size_t more_nodes, std::size_t more_relationships) {
    reserve_more(nodes_, more_nodes);
    reserve_more(rels_, more_relationships);
  }

  std::size_t node_count() const { return node_count_; }
  std::size_t relationship_count() const { return rel_count_; }
  NodeId next_node_id() const { return next_node_id_; }
  RelId next_relationship_id() const { return next_rel_id_; }
  // Raised by every change an algorithm graph can see (see above).
  std::uint64_t change_count() const { return change_count_; }
  // Raised by every change at all, a node's property or label too: what
  // is kept about the store's content (statistics of its values) is kept
  // per (instance, content_count()).
  std::uint64_t content_count() const { return change_count_ + node_changes_; }
  // Which store object this is: (instance, change_count()) names one state
  // of one store for as long as the process runs (a copy or move is another
  // instance).
  std::uint64_t instance() const { return instance_.id; }

  // ---- Shortest paths ----------------------------------------------------------
  // Breadth-first along relationship direction, newest relationship first.
  std::optional<RecordPath> shortest_path(NodeId start, NodeId goal) const {
    std::uint32_t s = node_slot(start);
    std::uint32_t g = node_slot(goal);
    if (s == kNoSlot || g == kNoSlot) return std::nullopt;
    RecordPath path;
    if (s == g) {
      path.nodes.push_back(nodes_[s].rec);
      return path;
    }
    // node slot -> (predecessor node slot, relationship slot)
    FlatHashMap<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pred;
    pred.emplace(s, std::pair{kNoSlot, kNoSlot});
    std::vector<std::uint32_t> queue{s};
    bool found = false;
    for (std::size_t head = 0; head < queue.size() && !found; ++head) {
      std::uint32_t u = queue[head];
      walk_slot<true>(u, nullptr, 0, [&](std::uint32_t r) {
        std::uint32_t t = rels_[r].end;
        if (pred.try_emplace(t, std::pair{u, r}).second) {
          if (t == g) {
            found = true;
            return false;
          }
          queue.push_back(t);
        }
        return true;
      });
    }
    if (!found) return std::nullopt;
    std::vector<std::uint32_t> rel_slots;
    for (std::uint32_t v = g; v != s;) {
      auto [p, r] = pred.at(v);
      rel_slots.push_back(r);
      v = p;
    }
    path.nodes.reserve(rel_slots.size() + 1);
    path.relationships.reserve(rel_slots.size());
    path.nodes.push_back(nodes_[s].rec);
    for (auto it = rel_slots.rbegin(); it != rel_slots.rend(); ++it)
      path_push(path, rels_[*it].rec, nodes_[rels_[*it].end].rec);
    return path;
  }

  // Every shortest path: the goal's predecessors in recorded order, choices
  // nearest the start changing fastest. Collected with an explicit stack.
  std::vector<RecordPath> all_shortest_paths(NodeId start, NodeId goal) const {
    std::vector<RecordPath> out;
    std::uint32_t s = node_slot(start);
    std::uint32_t g = node_slot(goal);
    if (s == kNoSlot || g == kNoSlot) return out;
    if (s == g) {
      RecordPath p;
      p.nodes.push_back(nodes_[s].rec);
      out.push_back(std::move(p));
      return out;
    }
    FlatHashMap<std::uint32_t, std::uint32_t> dist;
    FlatHashMap<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> preds;
    dist.emplace(s, 0);
    std::vector<std::uint32_t> queue{s};
    std::optional<std::uint32_t> goal_dist;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      std::uint32_t u = queue[head];
      std::uint32_t d = dist.at(u);
      if (goal_dist && *goal_dist < d) break;
      walk_slot<true>(u, nullptr, 0, [&](std::uint32_t r) {
        std::uint32_t t = rels_[r].end;
        auto [it, fresh] = dist.try_emplace(t, d + 1);
        if (fresh) {
          preds[t].emplace_back(u, r);
          queue.push_back(t);
          if (t == g) goal_dist = d + 1;
        } else if (it->second == d + 1) {
          preds[t].emplace_back(u, r);
        }
        return true;
      });
    }
    if (!goal_dist) return out;
    struct Frame {
      std::uint32_t node;
      std::uint32_t next;  // index of the predecessor being explored
    };
    std::vector<Frame> stack{{g, 0}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.node == s) {
        RecordPath p;
        p.nodes.reserve(stack.size());
        p.relationships.reserve(stack.size() - 1);
        p.nodes.push_back(nodes_[s].rec);
        for (std::size_t i = stack.size() - 1; i-- > 0;) {
          const auto& choice = preds.at(stack[i].node)[stack[i].next];
          path_push(p, rels_[choice.second].rec, nodes_[stack[i].node].rec);
        }
        out.push_back(std::move(p));
        stack.pop_back();
        if (!stack.empty()) ++stack.back().next;
        continue;
      }
      const auto& list = preds.at(top.node);
      if (top.next < list.size()) {
        stack.push_back(Frame{list[top.next].first, 0});
      } else {
        stack.pop_back();
        if (!stack.empty()) ++stack.back().next;
      }
    }
    return out;
  }

  // ---- Raw access for the algorithm graph and the snapshot writer -------------
  const auto& node_slots() const { return nodes_; }
  const auto& relationship_slots() const { return rels_; }

  // Default hooks (PropertyGraph overrides them).
  static constexpr bool kHasPropertyIndexes = false;
  void hook_node_added(std::uint32_t) {}
  void hook_node_removing(std::uint32_t) {}
  void hook_property_changing(std::uint32_t, std::string_view, const PropertyValue*,
                              const PropertyValue*) {}
  void hook_label_changing(std::uint32_t, std::string_view, bool) {}
  void hook_mut_begin(std::uint32_t) {}
  void hook_mut_end(std::uint32_t) {}

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

  template <class F, class... A>
  static bool call_continue(F& f, A&&... a) {
    if constexpr (std::is_same_v<decltype(f(std::forward<A>(a)...)), bool>)
      return f(std::forward<A>(a)...);
    else {
      f(std::forward<A>(a)...);
      return true;
    }
  }

  // ---- List walks -------------------------------------------------------------------
  // Asks the memory for the list entries of many nodes, side by side: their
  // slots, then the entries of those meeting several types, held apart.
  void prefetch_node_lists(std::span<const NodeId> ids) const {
    for (NodeId id : ids)
      if (std::uint32_t s = node_slot(id); s != kNoSlot) __builtin_prefetch(&nodes_[s].lists);
    for (NodeId id : ids)
      if (std::uint32_t s = node_slot(id); s != kNoSlot) nodes_[s].lists.prefetch();
  }

  template <bool Out>
  std::uint32_t next_of(std::uint32_t r) const {
    return Out ? rels_[r].out_next : rels_[r].in_next;
  }
  using Heads = absl::InlinedVector<std::uint32_t, 8>;

  // The heads of a node's lists in one direction: of every type (keys null)
  // or of the given types. Answers the list when there is exactly one.
  template <bool Out>
  static const TypeLists* gather(const NodeLists& lists, const std::uint32_t* keys, std::size_t nkeys, Heads& at) {
    constexpr int d = Out ? 0 : 1;
    const TypeLists* last = nullptr;
    if (!keys) {
      for (const TypeLists& e : lists.entries())
        if (e.count[d] != 0) {
          at.push_back(e.head[d]);
          last = &e;
        }
    } else {
      for (std::size_t i = 0; i < nkeys; ++i) {
        const TypeLists* e = lists.find(keys[i]);
        if (e && e->count[d] != 0 && std::find(at.begin(), at.end(), e->head[d]) == at.end()) {
          at.push_back(e->head[d]);
          last = e;
        }
      }
    }
    return at.size() == 1 ? last : nullptr;
  }

  // ---- Copied lists -----------------------------------------------------------
  // Walking a linked list waits on memory once per relationship, each read
  // depending on the one before. A long list walked whole is therefore also
  // kept as an array of (relationship slot, other node's slot) in list
  // order, whose later walks ask for the memory of entries further on while
  // they report the current one. A copy is dropped when its list changes
  // (links and unlinks; a list shorter than kCopyMin never has one), so
  // copies cost memory only for long lists walked since they last changed:
  // at most one entry per list entry.
  struct CopyEntry {
    std::uint32_t rel;
    std::uint32_t other;
  };
  using ListCopy = std::vector<CopyEntry>;
  static constexpr std::uint32_t kCopyMin = 64;
  static std::uint64_t copy_key(std::uint32_t s, std::uint32_t type, int d) {
    return std::uint64_t(s) << 32 | std::uint64_t(type) << 1 | std::uint64_t(d);
  }
  // A list is about to change (count: its length before the change).
  void forget_copy(std::uint32_t s, std::uint32_t type, int d, std::uint32_t count) {
    if (count >= kCopyMin && !copies_.empty()) copies_.erase(copy_key(s, type, d));
    singles_.forget(s, type, d);
  }

  // Out of line: it serves long lists only, and would swell every short walk.
  // A pass test that admits every other node.
  struct PassAll {
    bool operator()(std::uint32_t) const { return true; }
  };
  // `pass(other node's slot)`: the relationships it refuses are skipped,
  // from a copy without reading them.
  template <bool Out, class Visit, class Pass = PassAll>
  [[gnu::noinline]] bool walk_copied(std::uint32_t s, const TypeLists& list, Visit& visit, const Pass& pass = {}) const {
    constexpr int d = Out ? 0 : 1;
    const std::uint64_t key = copy_key(s, list.type, d);
    if (auto it = copies_.find(key); it != copies_.end()) {
      // Held here: a visit may copy other lists (the table moves) meanwhile.
      std::shared_ptr<const ListCopy> copy = it->second;
      const CopyEntry* e = copy->data();
      const std::size_t n = copy->size();
      constexpr std::size_t kAhead = 16;
      for (std::size_t i = 0; i < std::min(n, kAhead); ++i)
        if (pass(e[i].other)) __builtin_prefetch(&rels_[e[i].rel]);
      for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && pass(e[i + kAhead].other)) {
          __builtin_prefetch(&rels_[e[i + kAhead].rel]);
          __builtin_prefetch(&nodes_[e[i + kAhead].other]);
        }
        if (pass(e[i].other) && !visit(e[i].rel)) return false;
      }
      return true;
    }
    // Copied as it is walked; a walk stopped early, or short of memory,
    // keeps no copy.
    std::shared_ptr<ListCopy> copy;
    try {
      copy = std::make_shared<ListCopy>();
      copy->reserve(list.count[d]);
    } catch (const std::bad_alloc&) {
      copy.reset();
    }
    for (std::uint32_t r = list.head[d]; r != kNoSlot; r = next_of<Out>(r)) {
      const std::uint32_t other = Out ? rels_[r].end : rels_[r].start;
      if (copy) copy->push_back({r, other});
      if (pass(other) && !visit(r)) return false;
    }
    if (copy && copy->size() == list.count[d]) {
      try {
        copies_.emplace(key, std::move(copy));
      } catch (const std::bad_alloc&) {
      }
    }
    return true;
  }

  // ---- Columns ------------------------------------------------------------------
  // A scan testing one property of a label's members reads each node and
  // its property entries, about two cache lines apart per node. A (label,
  // key) asked for twice with no node changed in between is therefore made
  // into a column: per member in label order, its value when an Integer or
  // one of the first kMaxStrings distinct Strings (9 bytes). Any node
  // change drops every column and every first ask, so a store changing
  // between scans never pays for one. kMaxColumns bounds their number.
  static constexpr std::size_t kColumnMin = 64, kColumnChunk = 4096, kMaxColumns = 16, kMaxStrings = 1024;

  std::shared_ptr<const PropertyColumn> property_column(std::string_view label, std::string_view key) const {
    const auto* m = labels_.members(label);
    if (!m || m->size() < kColumnMin) return nullptr;
    try {
      std::string name;
      name.reserve(label.size() + 1 + key.size());
      name.append(label).push_back('\0');
      name.append(key);
      auto it = columns_.find(name);
      if (it == columns_.end()) {
        // Asked for once: a column only when asked again.
        if (columns_.size() >= kMaxColumns) columns_.clear();
        columns_.emplace(std::move(name), nullptr);
        return nullptr;
      }
      if (it->second) return it->second;
      auto column = std::make_shared<PropertyColumn>();
      const std::size_t n = m->size();
      column->values.resize(n);
      column->kinds.resize(n);
      FlatHashMap<std::string, std::uint32_t> codes;
      const std::uint32_t* slots = m->data();
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 8 < n) prefetch_properties_of(nodes_[slots[i + 8]].rec);
        const PropertyValue* v = nodes_[slots[i]].rec.properties.find(key);
        if (!v || v->is(PropertyKind::Null)) continue;
        column->kinds[i] = PropertyColumn::kPresent;
        if (v->is(PropertyKind::Integer)) {
          column->values[i] = v->as_int();
          column->kinds[i] = PropertyColumn::kInteger;
        } else if (v->is(PropertyKind::String)) {
          const std::string_view text = v->as_string();
          auto code = codes.find(absl::string_view(text.data(), text.size()));
          if (code == codes.end()) {
            if (codes.size() == kMaxStrings) continue;
            code = codes.emplace(std::string(text), std::uint32_t(codes.size())).first;
          }
          column->values[i] = code->second;
          column->kinds[i] = PropertyColumn::kString;
        }
      }
      column->strings.resize(codes.size());
      for (auto& [text, code] : codes) column->strings[code] = text;
      it->second = column;
      return column;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Every change of a node's labels or properties, or of the nodes there
  // are, comes through here first.
  void node_changed() {
    ++node_changes_;
    if (!columns_.empty()) columns_.clear();
  }

  // Walks lists merged newest first from the given positions: visit(slot)
  // -> bool (go on); false when visit stopped the walk. A few lists are
  // compared in turn, many through a heap.
  template <bool Out, class Visit>
  bool merge(Heads& heads, Visit& visit) const {
    std::size_t n = heads.size();
    if (n == 1) {
      // One list: its order is the merged one, and no stamp is read.
      for (std::uint32_t r = heads[0]; r != kNoSlot; r = next_of<Out>(r))
        if (!visit(r)) return false;
      return true;
    }
    if (n <= 8) {
      // Each list's position and its stamp, side by side.
      std::uint32_t at[8];
      std::uint64_t stamp[8];
      for (std::size_t i = 0; i < n; ++i) {
        at[i] = heads[i];
        stamp[i] = rels_[at[i]].stamp;
      }
      while (n > 1) {
        std::size_t b = 0;
        for (std::size_t i = 1; i < n; ++i)
          if (stamp[i] > stamp[b]) b = i;
        std::uint32_t r = at[b], nx = next_of<Out>(r);
        if (nx != kNoSlot) {
          at[b] = nx;
          stamp[b] = rels_[nx].stamp;
        } else {
          --n;
          at[b] = at[n];
          stamp[b] = stamp[n];
        }
        if (!visit(r)) return false;
      }
      if (n == 1)
        for (std::uint32_t r = at[0]; r != kNoSlot; r = next_of<Out>(r))
          if (!visit(r)) return false;
      return true;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> heap;
    heap.reserve(n);
    for (std::uint32_t r : heads) heap.emplace_back(rels_[r].stamp, r);
    std::make_heap(heap.begin(), heap.end());
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end());
      std::uint32_t r = heap.back().second, nx = next_of<Out>(r);
      if (nx != kNoSlot) {
        heap.back() = {rels_[nx].stamp, nx};
        std::push_heap(heap.begin(), heap.end());
      } else {
        heap.pop_back();
      }
      if (!visit(r)) return false;
    }
    return true;
  }

  template <bool Out, class Visit, class Pass = PassAll>
  bool walk_slot(std::uint32_t s, const std::uint32_t* keys, std::size_t nkeys, Visit&& visit,
                 const Pass& pass = {}) const {
    Heads at;
    const TypeLists* one = gather<Out>(nodes_[s].lists, keys, nkeys, at);
    if (one && one->count[Out ? 0 : 1] >= kCopyMin) return walk_copied<Out>(s, *one, visit, pass);
    if constexpr (std::is_same_v<Pass, PassAll>) {
      return merge<Out>(at, visit);
    } else {
      auto passing = [&](std::uint32_t r) { return !pass(Out ? rels_[r].end : rels_[r].start) || visit(r); };
      return merge<Out>(at, passing);
    }
  }
  template <bool Out, class Visit>
  void walk_node(NodeId id, const std::uint32_t* keys, std::size_t nkeys, Visit&& visit) const {
    std::uint32_t s = node_slot(id);
    if (s != kNoSlot) walk_slot<Out>(s, keys, nkeys, visit);
  }
  // The walk after a relationship it gave: in its own list from its
  // successor, in the others from their first one older than it.
  template <bool Out, class Visit>
  void resume(const RelationshipRecord& after, const std::uint32_t* keys, std::size_t nkeys, Visit&& visit) const {
    constexpr int d = Out ? 0 : 1;
    std::uint32_t r0 = slot_of(after);
    const RelSlot& x0 = rels_[r0];
    const NodeLists& lists = nodes_[Out ? x0.start : x0.end].lists;
    const TypeLists* own = lists.size() == 1 ? &lists.entries()[0] : lists.find(types_.find(x0.rec.rel_type));
    std::uint32_t own_head = own ? own->head[d] : kNoSlot;
    Heads at;
    gather<Out>(lists, keys, nkeys, at);
    for (std::uint32_t& h : at) {
      if (h == own_head) {
        h = next_of<Out>(r0);
        continue;
      }
      while (h != kNoSlot && rels_[h].stamp > x0.stamp) h = next_of<Out>(h);
    }
    at.erase(std::remove(at.begin(), at.end(), kNoSlot), at.end());
    merge<Out>(at, visit);
  }

  std::size_t degree_of_types(NodeId id, std::span<const std::uint32_t> keys, int d) const {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return 0;
    std::size_t n = 0;
    for (const TypeLists& e : nodes_[s].lists.entries())
      if (std::find(keys.begin(), keys.end(), e.type) != keys.end()) n += e.count[d];
    return n;
  }
  std::size_t degree_of_type(NodeId id, std::string_view type, int d) const {
    std::uint32_t s = node_slot(id);
    if (s == kNoSlot) return 0;
    const TypeLists* e = nodes_[s].lists.find(types_.find(type));
    return e ? e->count[d] : 0;
  }

  // A walk of up to four lists of one node, merged, one step at a time
  // (the side-by-side walks below).
  struct Lane {
    std::uint32_t at[4];
    std::uint32_t n = 0;
    std::uint32_t cur = 0;  // index into at of the newest
    std::size_t index = 0;
    template <class Rels>
    std::uint32_t pick(const Rels& rels) {
      cur = 0;
      for (std::uint32_t i = 1; i < n; ++i)
        if (rels[at[i]].stamp > rels[at[cur]].stamp) cur = i;
      return at[cur];
    }
  };
  // Starts a lane on a node's lists (of every type, or of the keys'); false
  // when it has none, or (unless `partial`) more than a lane holds.
  template <bool Out>
  bool start_lane(Lane& lane, std::uint32_t s, std::size_t index, bool partial, const std::uint32_t* keys,
                  std::size_t nkeys) const {
    constexpr int d = Out ? 0 : 1;
    lane.n = 0;
    lane.index = index;
    const NodeLists& lists = nodes_[s].lists;
    const std::size_t n = keys ? nkeys : lists.size();
    for (std::size_t i = 0; i < n; ++i) {
      const TypeLists* e = keys ? lists.find(keys[i]) : &lists.entries()[i];
      if (!e || e->count[d] == 0 || std::find(lane.at, lane.at + lane.n, e->head[d]) != lane.at + lane.n)
        continue;
      if (lane.n == 4) {
        if (partial) break;
        return false;
      }
      __builtin_prefetch(&rels_[e->head[d]]);
      lane.at[lane.n++] = e->head[d];
    }
    return lane.n > 0;
  }
  // Moves a lane past its newest relationship (the one pick gave); false
  // when it is done.
  template <bool Out>
  bool advance_lane(Lane& lane) const {
    std::uint32_t nx = next_of<Out>(lane.at[lane.cur]);
    if (nx != kNoSlot) {
      __builtin_prefetch(&rels_[nx]);
      lane.at[lane.cur] = nx;
      return true;
    }
    lane.at[lane.cur] = lane.at[--lane.n];
    return lane.n > 0;
  }

  template <bool Out, class F>
  void walk_lists(std::span<const NodeId> ids, const std::uint32_t* keys, std::size_t nkeys, F& f) const {
    auto report = [&](std::size_t i, const RelationshipRecord& r, std::uint32_t other) {
      f(i, nodes_[other].rec.id, r);
      return true;
    };
    walk_side_by_side<Out, true>(ids, keys, nkeys, report);
  }
  static ListTurn turn_of(bool go) { return go ? ListTurn::Next : ListTurn::Stop; }
  static ListTurn turn_of(ListTurn t) { return t; }
  // The side-by-side walk: f(index into ids, const RelationshipRecord&,
  // other node's slot) -> bool (false: stop); with `Ahead`, the other
  // nodes of a turn are asked for before any is reported (for callers that
  // read them). False when f stopped.
  template <bool Out, bool Ahead, class F>
  bool walk_side_by_side(std::span<const NodeId> ids, const std::uint32_t* keys, std::size_t nkeys, F& f) const {
    constexpr std::size_t kLanes = 16;
    Lane lanes[kLanes];
    for (std::size_t base = 0; base < ids.size(); base += kLanes) {
      std::size_t live = 0;
      prefetch_node_lists(ids.subspan(base, std::min(kLanes, ids.size() - base)));
      for (std::size_t i = base; i < ids.size() && i < base + kLanes; ++i) {
        std::uint32_t s = node_slot(ids[i]);
        if (s == kNoSlot) continue;
        if (start_lane<Out>(lanes[live], s, i, false, keys, nkeys)) {
          ++live;
        } else if (!nodes_[s].lists.empty()) {
          // More type lists than a lane holds (or none): walked on its own.
          bool left = false;
          const bool go = walk_slot<Out>(s, keys, nkeys, [&](std::uint32_t r) {
            const ListTurn t = turn_of(f(i, rels_[r].rec, Out ? rels_[r].end : rels_[r].start));
            left = t == ListTurn::Leave;
            return t == ListTurn::Next;
          });
          if (!go && !left) return false;
        }
      }
      // Each turn takes one relationship of every list: first their other
      // nodes are asked for, then they are reported and the next ones asked
      // for, so a turn waits about twice, not twice per list.
      while (live > 0) {
        for (std::size_t k = 0; k < live; ++k) {
          const RelSlot& x = rels_[lanes[k].pick(rels_)];
          if constexpr (Ahead) __builtin_prefetch(&nodes_[Out ? x.end : x.start].rec.id);
        }
        for (std::size_t k = 0; k < live;) {
          const RelSlot& x = rels_[lanes[k].at[lanes[k].cur]];
          std::size_t index = lanes[k].index;
          bool more = advance_lane<Out>(lanes[k]);
          const ListTurn t = turn_of(f(index, x.rec, Out ? x.end : x.start));
          if (t == ListTurn::Stop) return false;
          if (more && t == ListTurn::Next) {
            ++k;
          } else {
            lanes[k] = lanes[--live];
          }
        }
      }
    }
    return true;
  }

  // The first two lines of a node's property entries (a node without
  // properties has none to ask for).
  static void prefetch_properties_of(const NodeRecord& rec) {
    if (const char* e = reinterpret_cast<const char*>(rec.properties.entries().data())) {
      __builtin_prefetch(e);
      __builtin_prefetch(e + 64);
    }
  }

  void prefetch_reached(const std::uint32_t* slots, std::size_t n, bool properties) const {
    for (std::size_t i = 0; i < n; ++i) {
      const NodeRecord& r = nodes_[slots[i]].rec;
      node_ids_.prefetch(r.id);
      if (properties) __builtin_prefetch(r.properties.entries().data());
    }
  }

  // The slot holding a relationship record of this store.
  std::uint32_t slot_of(const RelationshipRecord& rec) const {
    auto at = reinterpret_cast<std::uintptr_t>(&rec) - reinterpret_cast<std::uintptr_t>(&rels_.data()->rec);
    return static_cast<std::uint32_t>(at / sizeof(RelSlot));
  }

  static std::uint32_t narrow(std::uint64_t v) {
    return v > kNoSlot ? kNoSlot : static_cast<std::uint32_t>(v);
  }

  std::uint32_t node_slot(NodeId id) const { return node_ids_.find(id); }

  // The next id from the counter. Ids restored from outside can sit ahead of
  // the counter (or wrap it at the top of the range): such ids are skipped,
  // so no id is ever held twice.
  NodeId take_node_id() {
    while (node_ids_.contains(next_node_id_)) ++next_node_id_;
    return next_node_id_++;
  }
  RelId take_rel_id() {
    while (rel_ids_.contains(next_rel_id_)) ++next_rel_id_;
    return next_rel_id_++;
  }
  bool has_relationships(std::uint32_t s) const { return !nodes_[s].lists.empty(); }

  // Shares the texts of labels brought in from outside with this store's table.
  void intern_labels(LabelSet& labels) {
    LabelSet fresh;
    for (const Symbol& l : labels) fresh.insert(symbols_.intern(l));
    labels = std::move(fresh);
  }

  NodeId finish_node_insert(std::uint32_t s) {
    NodeSlot& n = nodes_[s];
    n.lists.reset();
    node_ids_.set(n.rec.id, s);
    for (const Symbol& l : n.rec.labels) labels_.add(l.view(), s);
    self().hook_node_added(s);
    ++node_count_;
    ++change_count_;
    return n.rec.id;
  }

  // Indexes a label just added to a node's set: at the end of the label's
  // members, or at its old position (a label put back). Running out of
  // memory undoes it all, the label's place in the set included, without
  // allocating (the label was the last change).
  void index_added_label(std::uint32_t s, std::string_view label, std::uint64_t position) {
    try {
      if (position != kNoSlot)
        labels_.put_back(label, s, static_cast<std::uint32_t>(position));
      else
        labels_.add(label, s);
      if constexpr (Derived::kHasPropertyIndexes) self().hook_label_changing(s, label, true);
    } catch (...) {
      if constexpr (Derived::kHasPropertyIndexes) self().hook_label_changing(s, label, false);
      labels_.remove(label, s);
      nodes_[s].rec.labels.erase(label);
      throw;
    }
  }

  // Undoes whatever a creation that ran out of memory did to a new node's
  // slot (id, label index, property indexes), without allocating, and frees it.
  void abandon_node_slot(std::uint32_t s) noexcept {
    NodeSlot& n = nodes_[s];
    self().hook_node_removing(s);
    for (const Symbol& l : n.rec.labels) labels_.remove(l.view(), s);
    if (n.rec.id != 0 && node_ids_.find(n.rec.id) == s) node_ids_.erase(n.rec.id);
    vacate_node_slot(s);
  }

  // Slot allocation: the most recently vacated slot first (singly linked
  // free lists through the vacant slots).
  std::uint32_t alloc_node_slot() {
    node_changed();
    if (free_node_ != kNoSlot) {
      std::uint32_t s = free_node_;
      free_node_ = nodes_[s].lists.next_free();
      nodes_[s].lists.reset();
      return s;
    }
    nodes_.emplace_back();
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  // Undone in reverse order, the slot a removed node held heads the free
  // list again, so the usual choice is the wanted one.
  std::uint32_t claim_node_slot(std::uint64_t) { return alloc_node_slot(); }
  void vacate_node_slot(std::uint32_t s) {
    node_changed();
    singles_.forget_slot(s);
    NodeSlot& n = nodes_[s];
    n.rec = NodeRecord{};
    n.lists.vacate(free_node_);
    free_node_ = s;
  }

  std::uint32_t alloc_rel_slot() {
    if (free_rel_ != kNoSlot) {
      std::uint32_t r = free_rel_;
      free_rel_ = rels_[r].out_next;
      rels_[r].out_next = kNoSlot;
      return r;
    }
    rels_.emplace_back();
    return static_cast<std::uint32_t>(rels_.size() - 1);
  }
  void vacate_rel_slot(std::uint32_t r) {
    RelSlot& x = rels_[r];
    x.rec = RelationshipRecord{};
    x.start = x.end = kNoSlot;
    x.in_next = x.in_prev = x.out_prev = kNoSlot;
    x.out_next = free_rel_;
    free_rel_ = r;
  }

  // Inserts a relationship into the usual slot (for an undo in reverse order
  // that is the slot it held), after the given list neighbours when they are
  // valid (undo), else where its stamp puts it: a new relationship (stamp 0:
  // a fresh one) at the head of both lists.
  void insert_rel(RelId id, std::uint32_t s, std::uint32_t e, Symbol type, std::uint32_t key, PropertyMap props,
                  std::uint32_t wanted, std::uint32_t out_prev, std::uint32_t in_prev, std::uint64_t stamp) {
    // Undone in reverse order, the wanted slot heads the free list.
    (void)wanted;
    CompactPropertyMap properties(std::move(props));
    std::uint32_t r = alloc_rel_slot();
    try {
      rel_ids_.set(id, r);
      nodes_[s].lists.get_or_add(key);
      nodes_[e].lists.get_or_add(key);
    } catch (...) {
      drop_empty(s, key);
      drop_empty(e, key);
      if (rel_ids_.find(id) == r) rel_ids_.erase(id);
      vacate_rel_slot(r);
      throw;
    }
    // Nothing below allocates.
    RelSlot& x = rels_[r];
    x.rec.id = id;
    x.rec.rel_type = std::move(type);
    x.rec.properties = std::move(properties);
    x.start = s;
    x.end = e;
    // A stamp handed back is one this store gave; anything else is taken for new.
    x.stamp = stamp != 0 && stamp <= next_stamp_ ? stamp : ++next_stamp_;
    link_rel(r, key, out_prev, in_prev);
    types_.added(key, s == e);
    ++rel_count_;
    ++change_count_;
  }

  void drop_empty(std::uint32_t s, std::uint32_t key) {
    if (TypeLists* t = nodes_[s].lists.find(key)) nodes_[s].lists.drop_if_empty(t);
  }

  // Links a relationship into its type's lists at its start (outgoing) and
  // end (incoming), whose entries exist: after the given neighbours when they
  // are valid there, else where its stamp falls.
  void link_rel(std::uint32_t r, std::uint32_t key, std::uint32_t out_prev = kNoSlot,
                std::uint32_t in_prev = kNoSlot) {
    link_into<true>(r, *nodes_[rels_[r].start].lists.find(key), out_prev);
    link_into<false>(r, *nodes_[rels_[r].end].lists.find(key), in_prev);
  }
  template <bool Out>
  void link_into(std::uint32_t r, TypeLists& list, std::uint32_t hint) {
    constexpr int d = Out ? 0 : 1;
    RelSlot& x = rels_[r];
    auto next = [&](std::uint32_t i) -> std::uint32_t& { return Out ? rels_[i].out_next : rels_[i].in_next; };
    auto prev = [&](std::uint32_t i) -> std::uint32_t& { return Out ? rels_[i].out_prev : rels_[i].in_prev; };
    // The list's last relationship newer than r: the hint when it is one of
    // the list (same node, same type) and newer, else found from the head.
    std::uint32_t before = kNoSlot;
    if (hint != kNoSlot && hint < rels_.size() && hint != r && rels_[hint].live() &&
        (Out ? rels_[hint].start == x.start : rels_[hint].end == x.end) &&
        rels_[hint].rec.rel_type.same_as(x.rec.rel_type) && rels_[hint].stamp > x.stamp)
      before = hint;
    std::uint32_t after = before == kNoSlot ? list.head[d] : next(before);
    while (after != kNoSlot && rels_[after].stamp > x.stamp) {
      before = after;
      after = next(after);
    }
    forget_copy(Out ? x.start : x.end, list.type, d, list.count[d]);
    prev(r) = before;
    next(r) = after;
    if (before != kNoSlot)
      next(before) = r;
    else
      list.head[d] = r;
    if (after != kNoSlot) prev(after) = r;
    ++list.count[d];
  }

  // Takes a relationship out of its lists (never allocates), dropping the
  // list entries it leaves empty unless told not to; answers its type's key.
  std::uint32_t unlink_rel(std::uint32_t r, bool drop = true) {
    RelSlot& x = rels_[r];
    NodeLists& at_start = nodes_[x.start].lists;
    std::uint32_t key = at_start.size() == 1 ? at_start.entries()[0].type : types_.find(x.rec.rel_type);
    TypeLists* out = at_start.find(key);
    forget_copy(x.start, key, 0, out->count[0]);
    if (x.out_prev != kNoSlot)
      rels_[x.out_prev].out_next = x.out_next;
    else
      out->head[0] = x.out_next;
    if (x.out_next != kNoSlot) rels_[x.out_next].out_prev = x.out_prev;
    --out->count[0];
    TypeLists* in = nodes_[x.end].lists.find(key);
    forget_copy(x.end, key, 1, in->count[1]);
    if (x.in_prev != kNoSlot)
      rels_[x.in_prev].in_next = x.in_next;
    else
      in->head[1] = x.in_next;
    if (x.in_next != kNoSlot) rels_[x.in_next].in_prev = x.in_prev;
    --in->count[1];
    if (drop) {
      nodes_[x.end].lists.drop_if_empty(in);
      if (x.start != x.end) at_start.drop_if_empty(out);
    }
    return key;
  }

  RemovedRelationship remove_rel_slot(std::uint32_t r, bool record_place) {
    RelSlot& x = rels_[r];
    RemovedRelationship out;
    out.start = nodes_[x.start].rec.id;
    out.end = nodes_[x.end].rec.id;
    if (record_place) {
      out.place.slot = r;
      out.place.a = x.out_prev | std::uint64_t(x.in_prev) << 32;
      out.place.b = x.stamp;
    }
    types_.removed(unlink_rel(r), x.start == x.end);
    rel_ids_.erase(x.rec.id);
    out.record = std::move(x.rec);
    vacate_rel_slot(r);
    --rel_count_;
    ++change_count_;
    return out;
  }

  // The newest relationship of a node's lists in one direction.
  template <bool Out>
  std::uint32_t newest(std::uint32_t s) const {
    std::uint32_t best = kNoSlot;
    for (const TypeLists& e : nodes_[s].lists.entries()) {
      std::uint32_t h = e.head[Out ? 0 : 1];
      if (h != kNoSlot && (best == kNoSlot || rels_[h].stamp > rels_[best].stamp)) best = h;
    }
    return best;
  }

  // Removes every relationship of a node: the outgoing ones newest first,
  // then the incoming ones (a self-loop goes with the outgoing ones).
  void detach_all(std::uint32_t s, std::vector<RemovedRelationship>* removed) {
    for (std::uint32_t r; (r = newest<true>(s)) != kNoSlot;) {
      RemovedRelationship x = remove_rel_slot(r, removed != nullptr);
      if (removed) removed->push_back(std::move(x));
    }
    for (std::uint32_t r; (r = newest<false>(s)) != kNoSlot;) {
      RemovedRelationship x = remove_rel_slot(r, removed != nullptr);
      if (removed) removed->push_back(std::move(x));
    }
  }

  NodeRecord remove_node_slot(std::uint32_t s, StorePlace* place) {
    NodeRecord& rec = nodes_[s].rec;
    // Allocates before anything changes: a failure leaves the node in place.
    if (place) {
      place->slot = s;
      place->label_positions.clear();
      place->label_positions.reserve(rec.labels.size());
    }
    self().hook_node_removing(s);
    for (const Symbol& l : rec.labels) {
      auto p = labels_.remove(l.view(), s);
      if (place) place->label_positions.push_back(p ? *p : kNoSlot);
    }
    node_ids_.erase(rec.id);
    NodeRecord out = std::move(rec);
    vacate_node_slot(s);
    --node_count_;
    ++change_count_;
    return out;
  }

  static void end_node_mut(void* owner, std::uint32_t s) {
    auto* store = static_cast<SlotStore*>(owner);
    store->node_changed();
    if constexpr (Derived::kHasPropertyIndexes) store->self().hook_mut_end(s);
  }

  std::vector<NodeSlot, HugePageAllocator<NodeSlot>> nodes_;
  std::vector<RelSlot, HugePageAllocator<RelSlot>> rels_;
  std::uint32_t free_node_ = kNoSlot;
  std::uint32_t free_rel_ = kNoSlot;
  std::size_t node_count_ = 0;
  std::size_t rel_count_ = 0;
  IdMap node_ids_;
  IdMap rel_ids_;
  LabelIndex labels_;
  SymbolTable symbols_;
  RelTypeTable types_;
  std::uint64_t next_stamp_ = 0;
  NodeId next_node_id_ = 1;
  RelId next_rel_id_ = 1;
  std::uint64_t change_count_ = 0;
  std::uint64_t node_changes_ = 0;  // see node_changed()
  StoreInstance instance_;
  // Copies of long lists (see walk_copied), made by walks, which are reads.
  mutable FlatHashMap<std::uint64_t, std::shared_ptr<const ListCopy>> copies_;
  // Single relationships per node slot (see single_hop), filled by walks.
  mutable SingleHops singles_;
  // Columns by label + '\0' + key (see property_column); null: asked for once.
  mutable FlatHashMap<std::string, std::shared_ptr<const PropertyColumn>> columns_;
};

}  // namespace quarl

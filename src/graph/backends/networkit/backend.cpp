/*
 * Keeps nodes and relationships in slot vectors, with hash tables from public id to slot, a label
 * index, type counts and an adjacency graph that must all change together. A call turns its id
 * into a slot first, and an id without one yields an error or an empty answer. Adjacency entries
 * carry relationship ids, which lead back to the records through rel_ids_. The deletions made for
 * undo also return the positions they emptied, and the undo methods use these to rebuild the old
 * order, so changes have to be undone in reverse.
 */
#include "graph/backends/networkit/backend.hpp"

#include "support/room.hpp"

#include <algorithm>

#include "support/hash_tables.hpp"

namespace quarl {

namespace {

std::string nk_delete_refusal_text(NodeId id) {
  return "Cannot delete node " + std::to_string(id) +
         " because it still has relationships. Use DETACH DELETE.";
}

}  // namespace

// Replaces the labels by the symbols this backend's own table gives for them. undo_delete_node
// does this before the record goes back into nodes_.
void NetworKitBackend::intern_labels(LabelSet& labels) {
  LabelSet fresh;
  for (const Symbol& l : labels) fresh.insert(symbols_.intern(l));
  labels = std::move(fresh);
}

// Steps over ids already in use: with next_node_id_ at 5 and nodes 5 and 6 present, it returns 7
// and leaves the counter at 8. The id is not registered here but in insert_node, and the counter
// does not go back if that fails.
NodeId NetworKitBackend::take_node_id() {
  while (node_index_.contains(next_node_id_)) ++next_node_id_;
  return next_node_id_++;
}

// Works as take_node_id does; a relationship that then fails to be created leaves a gap in the
// ids.
RelId NetworKitBackend::take_rel_id() {
  while (rel_ids_.contains(next_rel_id_)) ++next_rel_id_;
  return next_rel_id_++;
}

NodeId NetworKitBackend::insert_node(NodeRecord rec) {
  // Room first (the record vector, the removal a failure needs), then the
  // steps in order; a later step that runs out of memory undoes the earlier
  // ones without allocating.
  make_room(nodes_);
  graph_.graph_make_room_to_remove_node();
  const std::uint64_t index = graph_.graph_add_node();
  // The graph chooses the index, and nodes_ must follow it, because one index addresses the node
  // in the graph, the record vector and the label index alike.
  if (nodes_.size() <= index) nodes_.resize(index + 1);
  NodeRecord& n = nodes_[index];
  n = std::move(rec);
  const auto i = static_cast<std::uint32_t>(index);
  try {
    node_index_.set(n.id, i);
    for (const Symbol& l : n.labels) labels_.add(l.view(), i);
  } catch (...) {
    // The failure may have come at any label or before the first, so all labels are removed,
    // including those not yet added.
    for (const Symbol& l : n.labels) labels_.remove(l.view(), i);
    // The id entry is erased only if it points to this index, since setting it may be the very
    // step that failed.
    if (node_index_.find(n.id) == i) node_index_.erase(n.id);
    n = NodeRecord{};
    graph_.graph_remove_node(index);
    throw;
  }
  // Read from the stored record, as rec has been moved from.
  return n.id;
}

// A label given twice is taken once: A, B, A gives the labels A and B.
NodeId NetworKitBackend::create_node(std::span<const std::string> labels, PropertyMap properties) {
  NodeRecord rec;
  rec.id = take_node_id();
  for (const std::string& l : labels)
    if (!rec.labels.contains(l)) rec.labels.insert(symbols_.intern(l));
  rec.properties = std::move(properties);
  return insert_node(std::move(rec));
}

NodeId NetworKitBackend::load_node(const LabelSet& labels, PropertyMap properties) {
  NodeRecord rec;
  rec.id = take_node_id();
  // The given symbols may come from another table, so each is interned again here.
  for (const Symbol& l : labels) rec.labels.insert(symbols_.intern(l));
  rec.properties = std::move(properties);
  return insert_node(std::move(rec));
}

// Claims a slot and marks it live: the wanted one if it exists and is free, otherwise one from the
// free list, otherwise a new one at the end. A wanted slot that is not last in the free list stays
// listed there. With free_rels_ 3,7 and 3 wanted, the list is unchanged; later calls pop 7, then
// pop 3 and skip it if it is still live.
std::uint32_t NetworKitBackend::alloc_rel_slot(std::uint64_t wanted) {
  if (wanted < rels_.size() && !rels_[wanted].live) {
    if (!free_rels_.empty() && free_rels_.back() == wanted) free_rels_.pop_back();
    rels_[wanted].live = true;
    return static_cast<std::uint32_t>(wanted);
  }
  while (!free_rels_.empty()) {
    std::uint32_t r = free_rels_.back();
    free_rels_.pop_back();
    if (rels_[r].live) continue;  // stale: claimed by an undo
    rels_[r].live = true;
    return r;
  }
  rels_.emplace_back();
  rels_.back().live = true;
  return static_cast<std::uint32_t>(rels_.size() - 1);
}

Result<RelId, ExecutorError> NetworKitBackend::create_relationship(NodeId start, NodeId end,
                                                                   std::string_view rel_type,
                                                                   PropertyMap properties) {
  // Both ends are resolved before an id is taken or a type interned, so a missing node changes
  // nothing.
  std::uint32_t s = node_index_.find(start);
  if (s == kNoSlot) return err(Error::NodeNotFound(start));
  std::uint32_t e = node_index_.find(end);
  if (e == kNoSlot) return err(Error::NodeNotFound(end));
  RelId id = take_rel_id();
  auto [type, key] = types_.intern(rel_type);
  CompactPropertyMap props(std::move(properties));
  // The slot and its id first (the slot given back when the id cannot be
  // kept), then the adjacency entries: a step that runs out of memory
  // leaves the store as it was.
  make_room(rels_);
  // Gives the push_back in the catch block its room, so that giving the slot back does not
  // allocate.
  make_room(free_rels_);
  // All ones is never below rels_.size(), so no particular slot is asked for.
  std::uint32_t r = alloc_rel_slot(~std::uint64_t{0});
  try {
    rel_ids_.set(id, r);
    // The relationship id is the edge id of its adjacency entries.
    graph_.graph_add_edge_with_id(s, e, std::nullopt, id);
  } catch (...) {
    if (rel_ids_.find(id) == r) rel_ids_.erase(id);
    rels_[r].live = false;
    free_rels_.push_back(r);
    throw;
  }
  // Counted only once the edge is in the graph; the flag marks a self-loop. remove_rel and
  // undo_delete_relationship pass the same flag to keep the counts matched.
  types_.added(key, start == end);
  RelSlot& x = rels_[r];
  x.type = key;
  x.rec.id = id;
  x.rec.rel_type = std::move(type);
  x.rec.properties = std::move(props);
  // The slot keeps the public node ids, not the graph indexes, so remove_rel has to look the ends
  // up again.
  x.start = start;
  x.end = end;
  return id;
}

// ---- Deletion -------------------------------------------------------------------------

NodeRecord NetworKitBackend::remove_node_at(std::uint32_t index, StorePlace* place) {
  // The node's relationships must be gone by now: the callers either refuse a node that has some
  // or remove them first.
  NodeRecord& n = nodes_[index];
  if (place) {
    place->slot = index;
    place->label_positions.clear();
    place->label_positions.reserve(n.labels.size());
  }
  // The steps that allocate come first: a failure leaves the node in place.
  graph_.graph_remove_node(index);
  for (const Symbol& l : n.labels) {
    auto p = labels_.remove(l.view(), index);
    // One entry per label, in the order of the record's labels, with kNoSlot where the index did
    // not hold the node. undo_delete_node pairs positions with labels by this order.
    if (place) place->label_positions.push_back(p ? *p : kNoSlot);
  }
  // The id and the labels are read before the record is moved out.
  node_index_.erase(n.id);
  NodeRecord out = std::move(n);
  // Leaves an empty record behind, so the vacated index keeps no labels or properties of the old
  // node.
  n = NodeRecord{};
  return out;
}

RemovedRelationship NetworKitBackend::remove_rel(std::uint32_t r, bool record_place) {
  // Allocates before anything changes: a failure leaves the relationship.
  if (free_rels_.size() == free_rels_.capacity()) free_rels_.reserve(free_rels_.empty() ? 16 : 2 * free_rels_.size());
  RelSlot& x = rels_[r];
  RemovedRelationship out;
  out.start = x.start;
  out.end = x.end;
  // Both end nodes must still be in node_index_, which is why a detaching deletion removes
  // relationships before the node.
  std::uint32_t u = node_index_.find(x.start);
  std::uint32_t v = node_index_.find(x.end);
  std::optional<EdgePlace> place = graph_.graph_take_edge(u, v, x.rec.id);
  // The type count drops only if the graph really held the edge.
  if (place) types_.removed(x.type, x.start == x.end);
  if (record_place) {
    out.place.slot = r;
    if (place) {
      out.place.a = place->out_pos;
      out.place.b = place->in_pos;
    }
  }
  rel_ids_.erase(x.rec.id);
  out.record = std::move(x.rec);
  x.rec = RelationshipRecord{};
  x.live = false;
  free_rels_.push_back(r);
  return out;
}

// Returns ids rather than views of the entries, because remove_rel changes the very lists they
// come from. A self-loop stands in both lists and is taken from the out-list only: outs e1 (to
// itself) and e2 with ins e1 and e3 give e1, e2, e3.
std::vector<RelId> NetworKitBackend::collect_incident(std::uint32_t index) const {
  std::vector<RelId> ids;
  auto outs = graph_.graph_out_entries(index);
  auto ins = graph_.graph_in_entries(index);
  ids.reserve(outs.size() + ins.size());
  for (const AdjacencyEntry& e : outs) ids.push_back(e.raw_edge_id());
  for (const AdjacencyEntry& e : ins)
    if (e.neighbour() != index) ids.push_back(e.raw_edge_id());  // self-loops once
  return ids;
}

Result<NodeRecord, ExecutorError> NetworKitBackend::delete_node(NodeId id) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  if (graph_.graph_out_degree(i) + graph_.graph_in_degree(i) > 0)
    return err(Error::Delete(nk_delete_refusal_text(id)));
  return remove_node_at(i, nullptr);
}

Result<NodeRecord, ExecutorError> NetworKitBackend::detach_delete_node(NodeId id) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  for (RelId r : collect_incident(i)) {
    // Looked up anew for each id; one that no longer has a slot is passed over.
    std::uint32_t slot = rel_ids_.find(r);
    if (slot != kNoSlot) remove_rel(slot, false);
  }
  return remove_node_at(i, nullptr);
}

Result<RelationshipRecord, ExecutorError> NetworKitBackend::delete_relationship(RelId id) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  return remove_rel(r, false).record;
}

// ---- Undo -------------------------------------------------------------------------------

Result<RemovedNode, ExecutorError> NetworKitBackend::delete_node_for_undo(NodeId id) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  if (graph_.graph_out_degree(i) + graph_.graph_in_degree(i) > 0)
    return err(Error::Delete(nk_delete_refusal_text(id)));
  RemovedNode out;
  // Same conditions as delete_node, but the index and the label positions are kept for
  // undo_delete_node.
  out.record = remove_node_at(i, &out.place);
  return out;
}

Result<DetachedNode, ExecutorError> NetworKitBackend::detach_delete_node_for_undo(NodeId id) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  DetachedNode out;
  std::vector<RelId> ids = collect_incident(i);
  // Everything the removal allocates, before anything changes.
  out.relationships.reserve(ids.size());
  // remove_node_at clears and reserves this vector again, which allocates nothing once the
  // capacity is there.
  out.node.place.label_positions.reserve(nodes_[i].labels.size());
  make_room(free_rels_, ids.size());
  graph_.graph_make_room_to_remove_node();
  // Each place is recorded with the earlier relationships already gone, so it fits only when they
  // are put back last to first.
  for (RelId r : ids) {
    std::uint32_t slot = rel_ids_.find(r);
    if (slot != kNoSlot) out.relationships.push_back(remove_rel(slot, true));
  }
  out.node.record = remove_node_at(i, &out.node.place);
  return out;
}

Result<RemovedRelationship, ExecutorError> NetworKitBackend::delete_relationship_for_undo(RelId id) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  return remove_rel(r, true);
}

Status<ExecutorError> NetworKitBackend::undo_delete_node(RemovedNode removed) {
  NodeId id = removed.record.id;
  if (node_index_.contains(id))
    return err(Error::Internal("cannot bring back node " + std::to_string(id) + ": it exists"));
  std::uint64_t index = removed.place.slot;
  // The old index is preferred; if the graph cannot restore it, the node gets a new one, and
  // everything below uses that index.
  if (!graph_.graph_restore_node(index)) index = graph_.graph_add_node();
  intern_labels(removed.record.labels);
  if (nodes_.size() <= index) nodes_.resize(index + 1);
  NodeRecord& n = nodes_[index];
  n = std::move(removed.record);
  node_index_.set(id, static_cast<std::uint32_t>(index));
  const auto& pos = removed.place.label_positions;
  std::size_t k = n.labels.size();
  // Labels go back last to first, with k counting down beside the iterator. For labels A, B with
  // positions 3, kNoSlot, B (k = 1) is simply added and A (k = 0) returns to position 3. The bound
  // on k also covers a record that came with fewer positions than labels.
  for (auto it = n.labels.end(); it != n.labels.begin();) {
    std::string_view l = (--it)->view();
    if (--k < pos.size() && pos[k] != kNoSlot)
      labels_.put_back(l, static_cast<std::uint32_t>(index), pos[k]);
    else
      labels_.add(l, static_cast<std::uint32_t>(index));
  }
  // Keeps the counter above the restored id: bringing back 9 while the counter is at 9 moves it to
  // 10.
  if (id >= next_node_id_) next_node_id_ = id + 1;
  return Unit{};
}

Status<ExecutorError> NetworKitBackend::undo_delete_relationship(RemovedRelationship removed) {
  RelId id = removed.record.id;
  if (rel_ids_.contains(id))
    return err(Error::Internal("cannot bring back relationship " + std::to_string(id) +
                               ": it exists"));
  // Both end nodes must exist already, so deleted nodes have to be restored before their
  // relationships.
  std::uint32_t u = node_index_.find(removed.start);
  if (u == kNoSlot) return err(Error::NodeNotFound(removed.start));
  std::uint32_t v = node_index_.find(removed.end);
  if (v == kNoSlot) return err(Error::NodeNotFound(removed.end));
  EdgePlace place;
  place.source = u;
  place.target = v;
  // A position above kNoSlot becomes kNoSlot before the narrowing cast, which would otherwise drop
  // its high bits and could name a wrong position.
  place.out_pos = removed.place.a > kNoSlot ? kNoSlot : static_cast<std::uint32_t>(removed.place.a);
  place.in_pos = removed.place.b > kNoSlot ? kNoSlot : static_cast<std::uint32_t>(removed.place.b);
  place.edge_id = id;
  auto [type, key] = types_.intern(removed.record.rel_type);
  // The graph goes first: if it refuses, no slot has been claimed and no type counted.
  if (!graph_.graph_put_edge_back(place))
    return err(Error::Internal("cannot bring back relationship " + std::to_string(id)));
  types_.added(key, removed.start == removed.end);
  // Takes the old slot if it is still free, else another one; rel_ids_ is set to whichever was
  // given.
  std::uint32_t r = alloc_rel_slot(removed.place.slot);
  RelSlot& x = rels_[r];
  x.rec = std::move(removed.record);
  x.rec.rel_type = std::move(type);
  x.type = key;
  x.start = removed.start;
  x.end = removed.end;
  rel_ids_.set(id, r);
  if (id >= next_rel_id_) next_rel_id_ = id + 1;
  return Unit{};
}

Status<ExecutorError> NetworKitBackend::undo_detach_delete_node(DetachedNode detached) {
  // The node comes first because each relationship looks up its ends by id.
  QUARL_CHECK(undo_delete_node(std::move(detached.node)));
  for (auto it = detached.relationships.rbegin(); it != detached.relationships.rend(); ++it)
    QUARL_CHECK(undo_delete_relationship(std::move(*it)));
  return Unit{};
}

// ---- Property and label changes ----------------------------------------------------------

Status<ExecutorError> NetworKitBackend::set_node_property(NodeId id, std::string key,
                                                          PropertyValue value) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  nodes_[i].properties.insert_or_assign(std::move(key), std::move(value));
  return Unit{};
}

Status<ExecutorError> NetworKitBackend::set_relationship_property(RelId id, std::string key,
                                                                  PropertyValue value) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  rels_[r].rec.properties.insert_or_assign(std::move(key), std::move(value));
  return Unit{};
}

Result<std::optional<PropertyValue>, ExecutorError> NetworKitBackend::remove_node_property(
    NodeId id, std::string_view key) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  return nodes_[i].properties.erase_ordered(key);
}

Result<std::optional<PropertyValue>, ExecutorError> NetworKitBackend::remove_relationship_property(
    RelId id, std::string_view key) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  return rels_[r].rec.properties.erase_ordered(key);
}

namespace {
// Shared by node and relationship maps. The position is read before the erase, since afterwards
// the key is no longer there to find, and it is what the put-back methods insert at.
template <class Map>
std::optional<TakenProperty> take_from(Map& props, std::string_view key) {
  auto pos = props.index_of(key);
  if (!pos) return std::nullopt;
  return TakenProperty{std::move(*props.erase_ordered(key)), *pos};
}
}  // namespace

Result<std::optional<TakenProperty>, ExecutorError> NetworKitBackend::take_node_property(
    NodeId id, std::string_view key) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  return take_from(nodes_[i].properties, key);
}

Result<std::optional<TakenProperty>, ExecutorError> NetworKitBackend::take_relationship_property(
    RelId id, std::string_view key) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  return take_from(rels_[r].rec.properties, key);
}

Status<ExecutorError> NetworKitBackend::put_node_property_back(NodeId id, std::string key,
                                                               TakenProperty taken) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  property_insert_at(nodes_[i].properties, taken.position, std::move(key), std::move(taken.value));
  return Unit{};
}

Status<ExecutorError> NetworKitBackend::put_relationship_property_back(RelId id, std::string key,
                                                                       TakenProperty taken) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  property_insert_at(rels_[r].rec.properties.mut(), taken.position, std::move(key),
                     std::move(taken.value));
  return Unit{};
}

Result<PropertyMap, ExecutorError> NetworKitBackend::replace_node_properties(NodeId id,
                                                                             PropertyMap properties) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  // After the swap the parameter holds the old map, which is returned for the caller to restore if
  // needed.
  std::swap(nodes_[i].properties, properties);
  return properties;
}

Result<PropertyMap, ExecutorError> NetworKitBackend::replace_relationship_properties(
    RelId id, PropertyMap properties) {
  std::uint32_t r = rel_ids_.find(id);
  if (r == kNoSlot) return err(Error::RelationshipNotFound(id));
  PropertyMap old = rels_[r].rec.properties.take();
  rels_[r].rec.properties = std::move(properties);
  return old;
}

Status<ExecutorError> NetworKitBackend::add_label(NodeId id, std::string_view label) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  // Stops here for a label the node already has, so the label index is not given the node twice.
  if (nodes_[i].labels.contains(label)) return Unit{};
  nodes_[i].labels.insert(symbols_.intern(label));
  try {
    labels_.add(label, i);
  } catch (...) {
    // Keeps the record and the label index in agreement when the index cannot take the node.
    nodes_[i].labels.erase(label);
    throw;
  }
  return Unit{};
}

Result<bool, ExecutorError> NetworKitBackend::remove_label(NodeId id, std::string_view label) {
  // Uses take_label and drops the positions, keeping only whether the label was there.
  auto t = take_label(id, label);
  if (!t.ok()) return err(std::move(t).error());
  return t.value().has_value();
}

Result<std::optional<TakenLabel>, ExecutorError> NetworKitBackend::take_label(NodeId id,
                                                                              std::string_view label) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  // Two positions are needed to undo this: the label's place in the node's own set and the node's
  // place in the label's index.
  auto place = nodes_[i].labels.erase(label);
  if (!place) return std::optional<TakenLabel>();
  auto index_pos = labels_.remove(label, i);
  return std::optional<TakenLabel>(TakenLabel{std::move(*place), index_pos ? *index_pos : kNoSlot});
}

Status<ExecutorError> NetworKitBackend::put_label_back(NodeId id, std::string_view label,
                                                       TakenLabel taken) {
  std::uint32_t i = node_index_.find(id);
  if (i == kNoSlot) return err(Error::NodeNotFound(id));
  if (nodes_[i].labels.contains(label)) return Unit{};
  nodes_[i].labels.insert_at(taken.place, symbols_.intern(label));
  try {
    // Without a recorded index position the node is added to the index as a new label would be.
    if (taken.index_position != kNoSlot)
      labels_.put_back(label, i, static_cast<std::uint32_t>(taken.index_position));
    else
      labels_.add(label, i);
  } catch (...) {
    nodes_[i].labels.erase(label);
    throw;
  }
  return Unit{};
}

// ---- Lookups ------------------------------------------------------------------------------

std::vector<AdjacentRel> NetworKitBackend::outgoing_relationships(NodeId id) const {
  std::vector<AdjacentRel> out;
  out.reserve(out_degree(id));
  for_each_outgoing(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, &r}); });
  return out;
}

std::vector<AdjacentRel> NetworKitBackend::incoming_relationships(NodeId id) const {
  std::vector<AdjacentRel> out;
  out.reserve(in_degree(id));
  for_each_incoming(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, &r}); });
  return out;
}

std::vector<IncidentRel> NetworKitBackend::node_relationships(NodeId id) const {
  std::vector<IncidentRel> out;
  out.reserve(node_degree(id));
  // Each entry names source, then target, then record, so the given node comes first here and
  // second for the incoming ones.
  for_each_outgoing(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({id, o, &r}); });
  for_each_incoming(id, [&](NodeId o, const RelationshipRecord& r) { out.push_back({o, id, &r}); });
  return out;
}

// The pointers lead into nodes_, so adding a node, which may move the vector, can leave them
// dangling. A label the index does not know gives an empty list.
std::vector<const NodeRecord*> NetworKitBackend::nodes_with_label(std::string_view label) const {
  std::vector<const NodeRecord*> out;
  if (const auto* m = labels_.members(label)) {
    out.reserve(m->size());
    for (std::uint32_t i : *m) out.push_back(&nodes_[i]);
  }
  return out;
}

// ---- Paths -----------------------------------------------------------------------------------

std::optional<RecordPath> NetworKitBackend::shortest_path(NodeId start, NodeId goal) const {
  std::uint32_t s = node_index_.find(start);
  std::uint32_t g = node_index_.find(goal);
  if (s == kNoSlot || g == kNoSlot) return std::nullopt;
  RecordPath path;
  path.nodes.push_back(nodes_[s]);
  // A path from a node to itself is that node alone, without relationships.
  if (s == g) return path;
  // Breadth-first search recording predecessors; stops when the goal leaves the queue.
  FlatHashMap<std::uint64_t, std::uint64_t> pred;
  // The start is its own predecessor, so an edge leading back to it cannot queue it again.
  pred.emplace(s, s);
  std::vector<std::uint64_t> queue{s};
  bool reached = false;
  // The queue is never popped; head walks along it while new nodes are appended.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    std::uint64_t u = queue[head];
    if (u == g) {
      reached = true;
      break;
    }
    // Only out-entries are followed. A node keeps the predecessor that found it first, which lies
    // on a path with the fewest edges.
    for (const AdjacencyEntry& e : graph_.graph_out_entries(u))
      if (pred.try_emplace(e.neighbour(), u).second) queue.push_back(e.neighbour());
  }
  if (!reached) return std::nullopt;
  std::vector<std::uint64_t> chain;
  // Walks back from the goal and leaves out the start: with predecessors 7 from 5 and 5 from 2, a
  // search from 2 to 7 collects 7, 5, then reverses to 5, 7.
  for (std::uint64_t v = g; v != s; v = pred.at(v)) chain.push_back(v);
  std::reverse(chain.begin(), chain.end());
  std::uint64_t prev = s;
  for (std::uint64_t v : chain) {
    // The first relationship of the previous node's out-list that leads here.
    const RelationshipRecord* rel = nullptr;
    for (const AdjacencyEntry& e : graph_.graph_out_entries(prev)) {
      if (e.neighbour() != v) continue;
      std::uint32_t r = rel_ids_.find(e.raw_edge_id());
      if (r != kNoSlot) {
        rel = &rels_[r].rec;
        break;
      }
    }
    // A step for which no relationship record is found voids the whole path.
    if (!rel) return std::nullopt;
    path_push(path, *rel, nodes_[v]);
    prev = v;
  }
  return path;
}

// ---- Id translation ----------------------------------------------------------------------------

void NetworKitBackend::index_groups_to_ids(std::vector<std::vector<std::uint64_t>>& groups) const {
  // Compacts each group in place; w never passes the reading position, so no unread index is
  // overwritten. If index 9 has no node, the group 4, 9, 6 shrinks to the ids of 4 and 6. A group
  // may end up empty but keeps its place in the outer vector.
  for (auto& group : groups) {
    std::size_t w = 0;
    for (std::uint64_t idx : group)
      if (auto id = node_id_of(idx)) group[w++] = *id;
    group.resize(w);
  }
}

std::optional<std::pair<NodeId, NodeId>> NetworKitBackend::index_pair_to_ids(
    std::pair<std::uint64_t, std::uint64_t> edge) const {
  auto a = node_id_of(edge.first);
  auto b = node_id_of(edge.second);
  // A pair with only one translatable end is dropped as a whole.
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace quarl

/*
 * Inserts or replaces nodes and relationships under given ids, keeps the property indexes in step
 * with node changes, and manages indexes and unique constraints by label and key. The hooks take
 * node, label and property changes and pass them on to the indexes. While a node has an open view
 * its entries stay out of the indexes: the first view takes them out and the end of the last one
 * puts them back, so index updates test viewed() first. The unique check reads its counts from the
 * index on the same label and key.
 */
#include "graph/storage.hpp"

namespace quarl {

std::string delete_refusal_text(NodeId id) {
  return "Cannot delete node " + std::to_string(id) +
         " because it still has relationships. Use DETACH DELETE to remove relationships.";
}

// ---- Restore ------------------------------------------------------------------

void PropertyGraph::restore_node(NodeRecord record) {
  // Copied now because record is moved from below, while the id is still needed for next_node_id_.
  NodeId id = record.id;
  intern_labels(record.labels);
  std::uint32_t s = node_slot(id);
  if (s == kNoSlot) {
    s = alloc_node_slot();
    nodes_[s].rec = std::move(record);
    finish_node_insert(s);
  } else {
    // Replace in place: the slot and its relationships stay.
    node_changed();
    bool indexed = !indexes_.empty() && !viewed(s);
    // Old entries must go while the slot still holds the old labels and values, since index_node
    // reads them from the record.
    if (indexed) index_node(s, false);
    NodeRecord& cur = nodes_[s].rec;
    // Only the difference touches the label lists: going from {A, B} to {B, C} removes the slot
    // from A, adds it to C and leaves B alone. Both loops need the two label sets intact, so they
    // run before the moves.
    for (const Symbol& l : cur.labels)
      if (!record.labels.contains(l.view())) labels_.remove(l.view(), s);
    for (const Symbol& l : record.labels)
      if (!cur.labels.contains(l.view())) labels_.add(l.view(), s);
    cur.labels = std::move(record.labels);
    cur.properties = std::move(record.properties);
    if (indexed) index_node(s, true);
  }
  // Keeps the counter above restored ids: with next at 5, restoring 7 makes it 8, while restoring
  // 3 leaves it at 5.
  if (id >= next_node_id_) next_node_id_ = id + 1;
}

// Both end nodes must already exist; otherwise the error returns before the graph's relationships
// change. A known id is updated in its slot, an unknown one inserted.
Result<RelId, ExecutorError> PropertyGraph::restore_relationship(RelId id, NodeId start, NodeId end,
                                                                 std::string_view rel_type,
                                                                 PropertyMap properties) {
  std::uint32_t s = node_slot(start);
  if (s == kNoSlot) return err(Error::NodeNotFound(start));
  std::uint32_t e = node_slot(end);
  if (e == kNoSlot) return err(Error::NodeNotFound(end));
  std::uint32_t r = rel_ids_.find(id);
  auto [type, key] = types_.intern(rel_type);
  if (r == kNoSlot) {
    insert_rel(id, s, e, std::move(type), key, std::move(properties), kNoSlot, kNoSlot, kNoSlot, 0);
  } else {
    ++change_count_;
    RelSlot& x = rels_[r];
    bool moved = x.start != s || x.end != e;
    if (moved || !x.rec.rel_type.same_as(type)) {
      // Moved, it goes to the head of its new lists (a fresh stamp); given
      // another type only, it keeps its place among the node's relationships.
      try {
        // Adding to the lists can throw, so it happens while the relationship is still linked
        // under its old type and ends.
        nodes_[s].lists.get_or_add(key);
        nodes_[e].lists.get_or_add(key);
      } catch (...) {
        drop_empty(s, key);
        drop_empty(e, key);
        throw;
      }
      // Saved because x.start and x.end are overwritten before the old lists are dropped.
      std::uint32_t old_s = x.start, old_e = x.end;
      std::uint32_t old_key = unlink_rel(r, false);
      types_.removed(old_key, old_s == old_e);
      x.start = s;
      x.end = e;
      x.rec.rel_type = std::move(type);
      if (moved) x.stamp = ++next_stamp_;
      link_rel(r, key);
      types_.added(key, s == e);
      // Waits until after link_rel, because an old list may also be a new one: if only the end
      // node moves, the start's list can be empty between unlinking and linking.
      drop_empty(old_s, old_key);
      drop_empty(old_e, old_key);
    }
    x.rec.properties = std::move(properties);
  }
  if (id >= next_rel_id_) next_rel_id_ = id + 1;
  return id;
}

// ---- Index maintenance ------------------------------------------------------------

void PropertyGraph::index_add(PropertyIndex& e, const PropertyValue& v, std::uint32_t slot) {
  e.add(v, nodes_[slot].rec.id);
}

void PropertyGraph::index_remove(PropertyIndex& e, const PropertyValue& v, std::uint32_t slot) {
  e.remove(v, nodes_[slot].rec.id);
}

// Walks the node's current properties and skips keys without an index under this label. For a
// removal, the record must still hold the values that were indexed.
void PropertyGraph::index_label(std::uint32_t slot, std::string_view label, bool add) {
  auto li = indexes_.find(label);
  if (li == indexes_.end()) return;
  for (const auto& [key, value] : nodes_[slot].rec.properties) {
    auto ki = li->second.find(key);
    if (ki == li->second.end()) continue;
    if (add)
      index_add(ki->second, value, slot);
    else
      index_remove(ki->second, value, slot);
  }
}

void PropertyGraph::index_node(std::uint32_t slot, bool add) {
  for (const Symbol& l : nodes_[slot].rec.labels) index_label(slot, l.view(), add);
}

void PropertyGraph::hook_node_added(std::uint32_t slot) {
  if (indexes_.empty() || viewed(slot)) return;
  index_node(slot, true);
}

void PropertyGraph::hook_node_removing(std::uint32_t slot) {
  // A node deleted while viewed is out of the indexes already; its views
  // end without re-indexing (the slot may hold another node by then).
  if (!open_views_.empty() && open_views_.erase(slot)) return;
  if (indexes_.empty()) return;
  index_node(slot, false);
}

// Views nest, and only the step from 0 to 1 removes entries. The count rises even with no indexes,
// so an index created meanwhile skips this node until hook_mut_end adds it.
void PropertyGraph::hook_mut_begin(std::uint32_t slot) {
  if (open_views_[slot]++ == 0 && !indexes_.empty()) index_node(slot, false);
}

void PropertyGraph::hook_mut_end(std::uint32_t slot) {
  auto it = open_views_.find(slot);
  if (it == open_views_.end()) return;
  if (--it->second > 0) return;
  open_views_.erase(it);
  if (!indexes_.empty()) index_node(slot, true);
}

// A null old_value means nothing to remove, a null new_value nothing to add. The values come from
// the arguments, not the record's properties.
void PropertyGraph::hook_property_changing(std::uint32_t slot, std::string_view key,
                                           const PropertyValue* old_value,
                                           const PropertyValue* new_value) {
  if (indexes_.empty() || viewed(slot)) return;
  for (const Symbol& l : nodes_[slot].rec.labels) {
    auto li = indexes_.find(l.view());
    if (li == indexes_.end()) continue;
    auto ki = li->second.find(key);
    if (ki == li->second.end()) continue;
    if (old_value) index_remove(ki->second, *old_value, slot);
    if (new_value) index_add(ki->second, *new_value, slot);
  }
}

void PropertyGraph::hook_label_changing(std::uint32_t slot, std::string_view label, bool added) {
  if (indexes_.empty() || viewed(slot)) return;
  index_label(slot, label, added);
}

// ---- Schema -----------------------------------------------------------------------

void PropertyGraph::create_property_index(std::string_view label, std::string_view key) {
  KeyIndexes& keys = indexes_[label];
  if (keys.contains(key)) return;
  // Starts empty and is filled from the nodes that already carry the label.
  PropertyIndex& e = keys[key];
  if (const auto* members = labels_.members(label))
    for (std::uint32_t s : *members) {
      if (viewed(s)) continue;  // indexed when its views end
      if (const PropertyValue* v = nodes_[s].rec.properties.find(key)) index_add(e, *v, s);
    }
}

void PropertyGraph::drop_property_index(std::string_view label, std::string_view key) {
  auto li = indexes_.find(label);
  if (li == indexes_.end()) return;
  li->second.erase(key);
  // Dropping the emptied label entry keeps indexes_.empty() accurate as the hooks' early exit.
  if (li->second.empty()) indexes_.erase(li);
}

void PropertyGraph::create_unique_constraint(std::string_view label, std::string_view key) {
  // The index comes first because the check counts existing values through it.
  create_property_index(label, key);
  constraints_[label].insert(std::string(key));
}

void PropertyGraph::drop_unique_constraint(std::string_view label, std::string_view key) {
  auto li = constraints_.find(label);
  if (li == constraints_.end()) return;
  li->second.erase(key);
  if (li->second.empty()) constraints_.erase(li);
}

// The pointer refers to the stored index itself, so it must not be used after that index is
// dropped.
const PropertyIndex* PropertyGraph::find_index(std::string_view label,
                                                        std::string_view key) const {
  auto li = indexes_.find(label);
  if (li == indexes_.end()) return nullptr;
  auto ki = li->second.find(key);
  return ki == li->second.end() ? nullptr : &ki->second;
}

bool PropertyGraph::has_property_index(std::string_view label, std::string_view key) const {
  return find_index(label, key) != nullptr;
}

bool PropertyGraph::has_unique_constraint(std::string_view label, std::string_view key) const {
  auto li = constraints_.find(label);
  return li != constraints_.end() && li->second.contains(key);
}

// Zero means either no match or no index; has_property_index tells them apart.
std::size_t PropertyGraph::indexed_count(std::string_view label, std::string_view key,
                                         const PropertyValue& value) const {
  const PropertyIndex* e = find_index(label, key);
  return e ? e->count(value) : 0;
}

// Returns the first violation found. One indexed node with the same value gives a count of 1 and
// fails the check, so a node's own entry would count against it too.
Status<ExecutorError> PropertyGraph::check_unique_constraints(std::span<const std::string> labels,
                                                              const PropertyMap& properties) const {
  if (constraints_.empty() || labels.empty() || properties.empty()) return Unit{};
  for (const std::string& label : labels) {
    auto ci = constraints_.find(label);
    if (ci == constraints_.end()) continue;
    for (const auto& [key, value] : properties) {
      if (!ci->second.contains(key)) continue;
      const PropertyIndex* e = find_index(label, key);
      if (!e || e->count(value) == 0) continue;
      return err(ExecutorError::ConstraintViolation("Unique constraint on (:" + label + " {" + key +
                                                    "}) violated: value " +
                                                    fmt_property_value_debug(value) +
                                                    " already exists"));
    }
  }
  return Unit{};
}

}  // namespace quarl

namespace quarl {
// Explicit instantiation generates the members of SlotStore<PropertyGraph> here, so their
// definitions must be visible at this point.
template class SlotStore<PropertyGraph>;
}  // namespace quarl

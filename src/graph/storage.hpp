// PropertyGraph: the default store. The slot-store core plus restore
// operations (snapshot and log replay), property indexes and unique
// constraints.
//
// Property indexes follow every change: creation, deletion, restore,
// property set/remove, label add/remove and changes made through
// get_node_mut (re-indexed when the view ends).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "graph/property_index.hpp"
#include "graph/slot_store.hpp"
#include "graph/string_map.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

class PropertyGraph : public SlotStore<PropertyGraph> {
 public:
  static constexpr std::string_view kStoreName = "PropertyGraph";
  static constexpr bool kHasRestore = true;
  static constexpr bool kHasSchema = true;
  static constexpr bool kHasAllShortestPaths = true;
  static constexpr bool kHasPropertyIndexes = true;

  PropertyGraph() = default;
  PropertyGraph(PropertyGraph&&) = default;
  PropertyGraph& operator=(PropertyGraph&&) = default;
  static PropertyGraph new_store() { return PropertyGraph(); }

  // ---- Restore (snapshot and log replay) -------------------------------------
  // Inserts the record under its id and raises the node counter past it. A
  // node with that id already present is replaced in place (same slot and
  // relationships; label and property indexes updated).
  void restore_node(NodeRecord record);
  // Inserts a relationship under the given id (NodeNotFound for a missing end
  // node, the start checked first). An existing relationship with that id is
  // replaced in place; when its end points differ it moves to the heads of the
  // new nodes' lists.
  Result<RelId, Error> restore_relationship(RelId id, NodeId start, NodeId end,
                                            std::string_view rel_type, PropertyMap properties);

  // ---- Schema ----------------------------------------------------------------
  void create_property_index(std::string_view label, std::string_view key);
  void drop_property_index(std::string_view label, std::string_view key);
  void create_unique_constraint(std::string_view label, std::string_view key);
  void drop_unique_constraint(std::string_view label, std::string_view key);
  // Refuses a node about to be created whose value under a constrained
  // (label, key) is already held by an indexed node.
  Status<Error> check_unique_constraints(std::span<const std::string> labels,
                                         const PropertyMap& properties) const;
  bool has_property_index(std::string_view label, std::string_view key) const;
  bool has_unique_constraint(std::string_view label, std::string_view key) const;
  // Number of nodes the index of (label, key) holds under a value (0 without index).
  std::size_t indexed_count(std::string_view label, std::string_view key,
                            const PropertyValue& value) const;
  // The nodes the index of (label, key) holds under exactly this stored
  // value (same kind and content: 1 and 1.0 are two entries), in no
  // particular order; f(const NodeRecord&) may return false to stop. Nothing
  // without an index.
  template <class F>
  void for_each_indexed_node(std::string_view label, std::string_view key,
                             const PropertyValue& value, F&& f) const {
    const PropertyIndex* e = find_index(label, key);
    if (!e) return;
    if (const PropertyIndex::Ids* ids = e->find(value))
      ids->for_each([&](NodeId id) { return call_continue(f, nodes_[node_slot(id)].rec); });
  }
  // The index of (label, key), or null: a handle for many lookups, good
  // until an index is created or dropped.
  const PropertyIndex* property_index(std::string_view label, std::string_view key) const {
    return find_index(label, key);
  }

  // ---- Store internals: hooks called by the slot-store core ------------------
  void hook_node_added(std::uint32_t slot);
  void hook_node_removing(std::uint32_t slot);
  void hook_property_changing(std::uint32_t slot, std::string_view key, const PropertyValue* old_value,
                              const PropertyValue* new_value);
  void hook_label_changing(std::uint32_t slot, std::string_view label, bool added);
  // A changeable view takes its node out of the indexes until the last view
  // of it ends; changes meanwhile are caught up then.
  void hook_mut_begin(std::uint32_t slot);
  void hook_mut_end(std::uint32_t slot);

 private:
  using KeyIndexes = StringMap<PropertyIndex>;

  const PropertyIndex* find_index(std::string_view label, std::string_view key) const;
  void index_add(PropertyIndex& e, const PropertyValue& v, std::uint32_t slot);
  void index_remove(PropertyIndex& e, const PropertyValue& v, std::uint32_t slot);
  // Adds (true) or removes the slot under each indexed key of one label.
  void index_label(std::uint32_t slot, std::string_view label, bool add);
  // Adds (true) or removes the slot under every indexed pair of its node.
  void index_node(std::uint32_t slot, bool add);
  bool viewed(std::uint32_t slot) const { return !open_views_.empty() && open_views_.contains(slot); }

  StringMap<KeyIndexes> indexes_;  // label -> key -> entries
  StringMap<StringSet> constraints_;  // label -> keys
  FlatHashMap<std::uint32_t, std::uint32_t> open_views_;  // node slot -> open views
};

extern template class SlotStore<PropertyGraph>;

}  // namespace quarl

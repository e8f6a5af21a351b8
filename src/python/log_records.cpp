// The records of a committed query; see log_records.hpp.
#include "python/log_records.hpp"

#include <type_traits>
#include <variant>
#include "support/hash_tables.hpp"

namespace quarl::py {

namespace {
// Condenses a query's undo log into the changes a write-ahead log batch needs. The constructor
// walks the undo entries once, sorting them into creations, deletions, touched properties and
// touched labels, then drops what concerns entities the query itself created or that are gone.
// Values are not taken from the undo log: `empty` and `write` look them up in the store, held by
// reference, so the store must outlive this object and stay unchanged between construction and
// `write`. Up to 16 touched keys per entity are searched in turn; the 17th brings in a hash index.
constexpr std::size_t kLinearKeys = 16;
}

// Finds or adds the entry for an id, trying the last one used before the hash lookup. The
// reference lasts only until another call adds an entity, as the vector may then move; `last` is a
// position, so it survives that. Positions go stale once the constructor erases entities, so all
// calls must come before that.
QueryRecords::Entity& QueryRecords::PropertyTouches::entity(std::uint64_t id) {
  if (last != SIZE_MAX && last_id == id) return entities[last];
  auto [it, fresh] = entity_index.try_emplace(id, entities.size());
  if (fresh) {
    entities.emplace_back();
    entities.back().id = id;
  }
  last_id = id;
  last = it->second;
  return entities[last];
}

// Records a key once, however often it changes. `taken` is sticky: a key removed and then set
// again stays taken.
void QueryRecords::Entity::touch(std::string_view key, bool taken) {
  if (index) {
    auto [it, fresh] = index->try_emplace(std::string(key), keys.size());
    if (fresh) keys.push_back(Touched{std::string(key), taken});
    else if (taken) keys[it->second].taken = true;
    return;
  }
  for (Touched& t : keys) {
    if (t.key == key) {
      t.taken = t.taken || taken;
      return;
    }
  }
  keys.push_back(Touched{std::string(key), taken});
  if (keys.size() > kLinearKeys) {
    // Built once, covering every key so far including the one just added; from then on `keys` and
    // `index` must grow together.
    index = std::make_unique<FlatHashMap<std::string, std::size_t>>();
    for (std::size_t i = 0; i < keys.size(); ++i) index->emplace(keys[i].key, i);
  }
}

bool QueryRecords::Entity::touched(std::string_view key) const {
  if (index) return index->contains(absl::string_view(key.data(), key.size()));
  for (const Touched& t : keys)
    if (t.key == key) return true;
  return false;
}

QueryRecords::QueryRecords(const UndoLog& undo, const PropertyGraph& store) : store_(store) {
  bool other_changes = false;  // anything but creations
  FlatHashSet<std::pair<NodeId, std::string>> label_seen;
  for (const UndoEntry& entry : undo.entries()) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, UndoEntry::NodesCreated>) {
            // Ids in one entry are consecutive: first 5 with count 3 gives 5, 6, 7.
            for (std::uint64_t i = 0; i < e.count; ++i) created_nodes_.push_back(e.first + i);
            return;
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipsCreated>) {
            for (std::uint64_t i = 0; i < e.count; ++i) created_rels_.push_back(e.first + i);
            return;
          } else if constexpr (std::is_same_v<T, UndoEntry::NodeDeleted>) {
            deleted_nodes_.push_back(e.removed->record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodeDetachDeleted>) {
            for (const RemovedRelationship& r : e.removed->relationships) deleted_rels_.push_back(r.record.id);
            deleted_nodes_.push_back(e.removed->node.record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipDeleted>) {
            deleted_rels_.push_back(e.removed->record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertySet>) {
            node_props_.entity(e.id).touch(e.key.view(), false);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertySet>) {
            rel_props_.entity(e.id).touch(e.key.view(), false);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertyRemoved>) {
            node_props_.entity(e.id).touch(e.key.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertyRemoved>) {
            rel_props_.entity(e.id).touch(e.key.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertiesReplaced>) {
            Entity& n = node_props_.entity(e.id);
            n.replaced = true;
            // Only the old keys are noted here; new ones are found through `replaced`. Replacing
            // {a, b} by {b, c} yields removals of a and b, then sets of b and c.
            for (const auto& kv : e.old) n.touch(kv.first.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertiesReplaced>) {
            Entity& r = rel_props_.entity(e.id);
            r.replaced = true;
            for (const auto& kv : e.old) r.touch(kv.first.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::LabelAdded> ||
                               std::is_same_v<T, UndoEntry::LabelRemoved>) {
            auto pair = std::make_pair(e.id, std::string(e.label.view()));
            // One pair is kept however often the label is flipped; the store decides at write time
            // whether it ends as an add or a remove.
            if (label_seen.insert(pair).second) labels_.push_back(std::move(pair));
          } else {
            return;  // index commands are not logged
          }
          other_changes = true;
        },
        entry.v);
  }
  // A query that only created things has nothing to filter, so the two id sets are never built.
  if (!other_changes) return;
  // Creations withdrawn by the same query leave nothing; the rest of the
  // records concern entities that existed before.
  created_node_set_.insert(created_nodes_.begin(), created_nodes_.end());
  created_rel_set_.insert(created_rels_.begin(), created_rels_.end());
  std::erase_if(deleted_rels_, [&](RelId id) { return created_rel_set_.contains(id); });
  std::erase_if(deleted_nodes_, [&](NodeId id) { return created_node_set_.contains(id); });
  // Beyond saving records, dropping nodes that are gone lets `write` dereference `get_node` here
  // without a null check; the two property filters below do the same for `write_properties`.
  std::erase_if(labels_, [&](const auto& p) {
    return created_node_set_.contains(p.first) || store_.get_node(p.first) == nullptr;
  });
  std::erase_if(node_props_.entities, [&](const Entity& e) {
    return created_node_set_.contains(e.id) || store_.get_node(e.id) == nullptr;
  });
  std::erase_if(rel_props_.entities, [&](const Entity& e) {
    return created_rel_set_.contains(e.id) || store_.get_relationship(e.id) == nullptr;
  });
}

// Creations count only if still in the store, so a query that creates a node and deletes it again
// is empty.
bool QueryRecords::empty() const {
  auto alive_node = [&](NodeId id) { return store_.get_node(id) != nullptr; };
  auto alive_rel = [&](RelId id) { return store_.get_relationship(id) != nullptr; };
  for (NodeId id : created_nodes_)
    if (alive_node(id)) return false;
  for (RelId id : created_rels_)
    if (alive_rel(id)) return false;
  return deleted_rels_.empty() && deleted_nodes_.empty() && node_props_.entities.empty() &&
         rel_props_.entities.empty() && labels_.empty();
}

// Calls `w` with a null value for a removal and a pointer to the stored value for a set. If {a, b}
// has a removed and set again, the map ends as {b, a}: a is removed, then set, so replay also puts
// it last.
template <class Write>
void QueryRecords::write_properties(const PropertyTouches& t, bool nodes, Write&& w) const {
  for (const Entity& e : t.entities) {
    const PropertyMap& props = nodes ? store_.get_node(e.id)->properties
                                     : store_.get_relationship(e.id)->properties.map();
    for (const Touched& k : e.keys)
      if (k.taken || !props.contains(k.key)) w(e.id, k.key, nullptr);
    // Walks the map rather than `keys`, because first-touch order can differ from the map's order.
    for (const auto& [key, value] : props)
      if (e.replaced || e.touched(key.view())) w(e.id, key.view(), &value);
  }
}

void QueryRecords::write(WalBatch& batch) const {
  for (NodeId id : created_nodes_) {
    const NodeRecord* n = store_.get_node(id);
    if (n) batch.create_node(id, n->labels, n->properties);
  }
  // Nodes come first, so a relationship between two new nodes finds both ends on replay.
  for (RelId id : created_rels_) {
    const RelationshipRecord* r = store_.get_relationship(id);
    auto ends = r ? store_.relationship_endpoints(id) : std::nullopt;
    if (r && ends) batch.create_relationship(id, ends->start, ends->end, r->rel_type.view(), r->properties.map());
  }
  for (RelId id : deleted_rels_) batch.delete_relationship(id);
  for (NodeId id : deleted_nodes_) batch.delete_node(id);
  write_properties(node_props_, true, [&](std::uint64_t id, std::string_view key, const PropertyValue* v) {
    if (v) batch.set_node_property(id, key, *v);
    else batch.remove_node_property(id, key);
  });
  write_properties(rel_props_, false, [&](std::uint64_t id, std::string_view key, const PropertyValue* v) {
    if (v) batch.set_edge_property(id, key, *v);
    else batch.remove_edge_property(id, key);
  });
  for (const auto& [id, label] : labels_) {
    if (store_.get_node(id)->labels.contains(label)) batch.add_label(id, label);
    else batch.remove_label(id, label);
  }
}

}  // namespace quarl::py

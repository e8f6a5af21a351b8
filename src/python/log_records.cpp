// The records of a committed query; see log_records.hpp.
#include "python/log_records.hpp"

#include <type_traits>
#include <variant>

namespace quarl::py {

QueryRecords::Entity& QueryRecords::PropertyTouches::entity(std::uint64_t id) {
  auto [it, fresh] = entity_index.try_emplace(id, entities.size());
  if (fresh) entities.push_back(Entity{id, false, {}});
  return entities[it->second];
}

void QueryRecords::PropertyTouches::touch(std::uint64_t id, std::string_view key, bool taken) {
  Entity& e = entity(id);
  auto [it, fresh] = key_index.try_emplace(std::make_pair(id, std::string(key)), e.keys.size());
  if (fresh) e.keys.push_back(Touched{std::string(key), taken});
  else if (taken) e.keys[it->second].taken = true;
}

bool QueryRecords::PropertyTouches::touched(std::uint64_t id, std::string_view key) const {
  return key_index.contains(std::make_pair(id, std::string(key)));
}

QueryRecords::QueryRecords(const UndoLog& undo, const PropertyGraph& store) : store_(store) {
  bool other_changes = false;  // anything but creations
  absl::flat_hash_set<std::pair<NodeId, std::string>> label_seen;
  for (const UndoEntry& entry : undo.entries()) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, UndoEntry::NodeCreated>) {
            created_nodes_.push_back(e.id);
            return;
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipCreated>) {
            created_rels_.push_back(e.id);
            return;
          } else if constexpr (std::is_same_v<T, UndoEntry::NodeDeleted>) {
            deleted_nodes_.push_back(e.removed->record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodeDetachDeleted>) {
            for (const RemovedRelationship& r : e.removed->relationships) deleted_rels_.push_back(r.record.id);
            deleted_nodes_.push_back(e.removed->node.record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipDeleted>) {
            deleted_rels_.push_back(e.removed->record.id);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertySet>) {
            node_props_.touch(e.id, e.key.view(), false);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertySet>) {
            rel_props_.touch(e.id, e.key.view(), false);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertyRemoved>) {
            node_props_.touch(e.id, e.key.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertyRemoved>) {
            rel_props_.touch(e.id, e.key.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::NodePropertiesReplaced>) {
            node_props_.entity(e.id).replaced = true;
            for (const auto& kv : e.old) node_props_.touch(e.id, kv.first.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::RelationshipPropertiesReplaced>) {
            rel_props_.entity(e.id).replaced = true;
            for (const auto& kv : e.old) rel_props_.touch(e.id, kv.first.view(), true);
          } else if constexpr (std::is_same_v<T, UndoEntry::LabelAdded> ||
                               std::is_same_v<T, UndoEntry::LabelRemoved>) {
            auto pair = std::make_pair(e.id, std::string(e.label.view()));
            if (label_seen.insert(pair).second) labels_.push_back(std::move(pair));
          } else {
            return;  // index commands are not logged
          }
          other_changes = true;
        },
        entry.v);
  }
  if (!other_changes) return;
  // Creations withdrawn by the same query leave nothing; the rest of the
  // records concern entities that existed before.
  created_node_set_.insert(created_nodes_.begin(), created_nodes_.end());
  created_rel_set_.insert(created_rels_.begin(), created_rels_.end());
  std::erase_if(deleted_rels_, [&](RelId id) { return created_rel_set_.contains(id); });
  std::erase_if(deleted_nodes_, [&](NodeId id) { return created_node_set_.contains(id); });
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

template <class Write>
void QueryRecords::write_properties(const PropertyTouches& t, bool nodes, Write&& w) const {
  for (const Entity& e : t.entities) {
    const PropertyMap& props = nodes ? store_.get_node(e.id)->properties
                                     : store_.get_relationship(e.id)->properties.map();
    for (const Touched& k : e.keys)
      if (k.taken || !props.contains(k.key)) w(e.id, k.key, nullptr);
    for (const auto& [key, value] : props)
      if (e.replaced || t.touched(e.id, key.view())) w(e.id, key.view(), &value);
  }
}

void QueryRecords::write(WalBatch& batch) const {
  for (NodeId id : created_nodes_) {
    const NodeRecord* n = store_.get_node(id);
    if (n) batch.create_node(id, n->labels, n->properties);
  }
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

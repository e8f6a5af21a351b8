// Change sets; see change_set.hpp.
#include "executor/changes/change_set.hpp"

namespace quarl {

void QueryStatistics::add(const QueryStatistics& o) {
  nodes_created += o.nodes_created;
  nodes_deleted += o.nodes_deleted;
  relationships_created += o.relationships_created;
  relationships_deleted += o.relationships_deleted;
  properties_set += o.properties_set;
  labels_added += o.labels_added;
  labels_removed += o.labels_removed;
}

void ChangeSet::recount() {
  stats.properties_set = std::uint32_t(node_property_pairs.size() + relationship_property_pairs.size());
  stats.labels_added = std::uint32_t(added_label_names.size());
  stats.labels_removed = std::uint32_t(removed_label_names.size());
}

bool ChangeSet::empty() const {
  return added_label_names.empty() && removed_label_names.empty() && created_node_ids.empty() &&
         created_relationship_ids.empty() && deleted_node_ids.empty() &&
         deleted_relationship_ids.empty() && node_property_pairs.empty() &&
         relationship_property_pairs.empty() && added_node_labels.empty() &&
         removed_node_labels.empty();
}

namespace {
template <class Set>
void move_into(Set& target, Set& source) {
  if (source.empty()) return;
  if (target.empty()) {
    target = std::move(source);
    return;
  }
  for (auto it = source.begin(); it != source.end();) {
    auto node = source.extract(it++);
    target.insert(std::move(node));
  }
}
}  // namespace

void merge_change_set(ChangeSet& target, ChangeSet&& source) {
  target.stats.nodes_created += source.stats.nodes_created;
  target.stats.nodes_deleted += source.stats.nodes_deleted;
  target.stats.relationships_created += source.stats.relationships_created;
  target.stats.relationships_deleted += source.stats.relationships_deleted;
  move_into(target.added_label_names, source.added_label_names);
  move_into(target.removed_label_names, source.removed_label_names);
  move_into(target.created_node_ids, source.created_node_ids);
  move_into(target.created_relationship_ids, source.created_relationship_ids);
  move_into(target.deleted_node_ids, source.deleted_node_ids);
  move_into(target.deleted_relationship_ids, source.deleted_relationship_ids);
  move_into(target.node_property_pairs, source.node_property_pairs);
  move_into(target.relationship_property_pairs, source.relationship_property_pairs);
  move_into(target.added_node_labels, source.added_node_labels);
  move_into(target.removed_node_labels, source.removed_node_labels);
}

std::vector<std::string> collect_labels(const LabelSet& labels) { return labels.to_strings(); }

}  // namespace quarl

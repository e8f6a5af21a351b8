// Change sets; see change_set.hpp.
#include "executor/changes/change_set.hpp"

#include <algorithm>
#include <iterator>

namespace quarl {

// Sums the derived counters too, so a property set on both sides counts twice here;
// merge_change_set with a recount counts it once.
void QueryStatistics::add(const QueryStatistics& o) {
  nodes_created += o.nodes_created;
  nodes_deleted += o.nodes_deleted;
  relationships_created += o.relationships_created;
  relationships_deleted += o.relationships_deleted;
  properties_set += o.properties_set;
  labels_added += o.labels_added;
  labels_removed += o.labels_removed;
}

// Overwrites rather than adds, so it may be repeated, and it is needed after a merge. The label
// counters count distinct names, not (node, label) pairs: one label added to three nodes counts as
// one.
void ChangeSet::recount() {
  stats.properties_set = std::uint32_t(node_property_pairs.size() + relationship_property_pairs.size());
  stats.labels_added = std::uint32_t(added_label_names.size());
  stats.labels_removed = std::uint32_t(removed_label_names.size());
}

// The counters in stats are not consulted. A creation that was taken back does not count either,
// as CreatedIds subtracts withdrawn ids from its size.
bool ChangeSet::empty() const {
  return added_label_names.empty() && removed_label_names.empty() && created_node_ids.empty() &&
         created_relationship_ids.empty() && deleted_node_ids.empty() &&
         deleted_relationship_ids.empty() && node_property_pairs.empty() &&
         relationship_property_pairs.empty() && added_node_labels.empty() &&
         removed_node_labels.empty();
}

// With runs 1-5 and 9-9, an id of 7 finds 9-9, which does not hold it. Callers therefore still
// have to compare the run's first id.
std::vector<CreatedIds::Run>::const_iterator CreatedIds::find(std::uint64_t id) const {
  return std::lower_bound(runs_.begin(), runs_.end(), id, [](const Run& r, std::uint64_t v) { return r.last < v; });
}

// Ignores withdrawals: a withdrawn id is still in its run.
bool CreatedIds::in_runs(std::uint64_t id) const {
  auto it = find(id);
  return it != runs_.end() && it->first <= id;
}

bool CreatedIds::contains(std::uint64_t id) const {
  return in_runs(id) && !(!withdrawn_.empty() && withdrawn_.contains(id));
}

bool CreatedIds::insert(std::uint64_t id) {
  if (!runs_.empty() && runs_.back().last < id) {
    // The usual case: the newest id so far.
    if (runs_.back().last + 1 == id) runs_.back().last = id;
    else runs_.push_back(Run{id, id});
    ++count_;
    return true;
  }
  auto it = find(id);
  if (it != runs_.end() && it->first <= id) {
    // Back again after a withdrawal cannot happen (ids are not reused);
    // a withdrawn id stays withdrawn.
    return false;
  }
  // An iterator that allows changes, at the same place as the const one. The run there, if there
  // is one, starts above id, so id + 1 cannot overflow. For the very first id both joins are false
  // and a new run is inserted.
  const auto at = runs_.begin() + (it - runs_.begin());
  const bool joins_prev = at != runs_.begin() && std::prev(at)->last + 1 == id;
  const bool joins_next = at != runs_.end() && at->first == id + 1;
  // The id closes a gap of one: 1-3 and 5-7 with 4 become 1-7. Leaving them as two runs would
  // break the rule that runs do not touch.
  if (joins_prev && joins_next) {
    std::prev(at)->last = at->last;
    runs_.erase(at);
  } else if (joins_prev) {
    std::prev(at)->last = id;
  } else if (joins_next) {
    at->first = id;
  } else {
    runs_.insert(at, Run{id, id});
  }
  ++count_;
  return true;
}

// The run and count_ stay as they are, and size() subtracts the withdrawn ids. This spares
// splitting a run; a second erase of the same id returns false.
bool CreatedIds::erase(std::uint64_t id) {
  if (!in_runs(id)) return false;
  return withdrawn_.insert(id).second;
}

void CreatedIds::merge(CreatedIds&& o) {
  // Looking at the runs is enough, since erase withdraws only ids that a run holds.
  if (o.runs_.empty()) return;
  if (runs_.empty()) {
    *this = std::move(o);
    return;
  }
  if (runs_.back().last < o.runs_.front().first) {
    // The other's ids are all newer (the usual case).
    auto from = o.runs_.begin();
    // Runs 1-4 here and 5-9 there become 1-9, so that no two runs touch.
    if (runs_.back().last + 1 == from->first) {
      runs_.back().last = from->last;
      ++from;
    }
    runs_.insert(runs_.end(), from, o.runs_.end());
    count_ += o.count_;
  } else {
    // Out of order or overlapping: insert places each id and counts only the new ones. The end
    // test sits after the insert because a plain id <= r.last would never turn false for the
    // largest 64-bit id.
    for (const Run& r : o.runs_)
      for (std::uint64_t id = r.first;; ++id) {
        insert(id);
        if (id == r.last) break;
      }
  }
  // Done after the runs are in, so that each withdrawn id is also one that count_ includes, as
  // size() relies on.
  for (std::uint64_t id : o.withdrawn_) withdrawn_.insert(id);
}

bool PropertyPairs::run_has(const Run& r, std::string_view key) const {
  for (const MapKey& k : key_lists_[r.keys])
    if (k.view() == key) return true;
  return false;
}

// Null when id falls into a gap between runs. The pointer is good only until runs_ changes.
const PropertyPairs::Run* PropertyPairs::find_run(std::uint64_t id) const {
  auto it = std::lower_bound(runs_.begin(), runs_.end(), id,
                             [](const Run& r, std::uint64_t v) { return r.last < v; });
  return it != runs_.end() && it->first <= id ? &*it : nullptr;
}

bool PropertyPairs::contains(std::uint64_t id, std::string_view key) const {
  if (const Run* r = find_run(id); r && run_has(*r, key)) return true;
  // The lookup needs an owned string for the key, so an empty set is ruled out first.
  return !touched_.empty() && touched_.contains(std::pair<std::uint64_t, std::string>(id, key));
}

bool PropertyPairs::emplace(std::uint64_t id, std::string_view key) {
  // size() adds the run pairs to the touched ones, so a pair that a run holds must not enter
  // touched_ as well.
  if (const Run* r = find_run(id); r && run_has(*r, key)) return false;
  return touched_.emplace(id, std::string(key)).second;
}

// The entity has to be new to this set: its pairs are not checked against touched_ or the existing
// runs.
void PropertyPairs::add_run(std::uint64_t id, std::vector<MapKey> keys) {
  // Entities created one after the other often alternate between a few
  // shapes (the two ends of a created relationship): their runs share lists.
  std::uint32_t index = std::uint32_t(key_lists_.size());
  // Only the newest four lists are compared, which keeps the cost per run constant. A match
  // further back is stored again, which costs room but changes no result. Key order matters in the
  // comparison.
  for (std::size_t back = 0; back < 4 && back < key_lists_.size(); ++back) {
    const std::size_t i = key_lists_.size() - 1 - back;
    if (key_lists_[i] == keys) {
      index = std::uint32_t(i);
      break;
    }
  }
  if (index == key_lists_.size()) key_lists_.push_back(std::move(keys));
  const Run run{id, id, index};
  // Binary search needs ascending runs, so an id below the last one is inserted at its place.
  if (runs_.empty() || runs_.back().last < id) {
    runs_.push_back(run);
  } else {
    auto it = std::lower_bound(runs_.begin(), runs_.end(), id,
                               [](const Run& r, std::uint64_t v) { return r.last < v; });
    runs_.insert(it, run);
  }
  created_pairs_ += key_lists_[index].size();
}

void PropertyPairs::merge(PropertyPairs&& o) {
  // Nothing to move in (a statement that set no property): nothing to do.
  if (o.runs_.empty() && o.touched_.empty()) return;
  if (runs_.empty() && touched_.empty()) {
    *this = std::move(o);
    return;
  }
  // Runs before the other's runs are appended, so find_run sees only this set's own. A pair they
  // already hold is dropped with its node; the iterator moves on before its element is extracted.
  for (auto it = o.touched_.begin(); it != o.touched_.end();) {
    auto node = o.touched_.extract(it++);
    if (const Run* r = find_run(node.value().first); r && run_has(*r, node.value().second)) continue;
    touched_.insert(std::move(node));
  }
  if (o.runs_.empty()) return;
  // The other's lists go behind these, so its indexes move up by the same amount: with three lists
  // here, its list 1 becomes list 4.
  const auto shift = std::uint32_t(key_lists_.size());
  for (auto& keys : o.key_lists_) key_lists_.push_back(std::move(keys));
  // Has to be worked out before the loop appends to runs_. Where it is false, the sort below
  // restores the order that the searches need.
  const bool after = runs_.empty() || runs_.back().last < o.runs_.front().first;
  for (Run r : o.runs_) {
    r.keys += shift;
    runs_.push_back(r);
  }
  if (!after)
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  created_pairs_ += o.created_pairs_;
}

namespace {
template <class Set>
void move_into(Set& target, Set& source) {
  // Taking over the whole table is cheapest when the target is empty. Otherwise elements move one
  // by one without copying their strings, and one present in both is kept once.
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

// The target should be the older of the two: ids then append at the end, and PropertyPairs::merge
// relies on that order. Only the entity counters are added, because a property set in both sets is
// a single pair after the merge and a sum would count it twice.
void merge_change_set(ChangeSet& target, ChangeSet&& source) {
  target.stats.nodes_created += source.stats.nodes_created;
  target.stats.nodes_deleted += source.stats.nodes_deleted;
  target.stats.relationships_created += source.stats.relationships_created;
  target.stats.relationships_deleted += source.stats.relationships_deleted;
  move_into(target.added_label_names, source.added_label_names);
  move_into(target.removed_label_names, source.removed_label_names);
  target.created_node_ids.merge(std::move(source.created_node_ids));
  target.created_relationship_ids.merge(std::move(source.created_relationship_ids));
  // These are plain unions that cancel nothing: a node created in the target and deleted in the
  // source ends up in both sets.
  move_into(target.deleted_node_ids, source.deleted_node_ids);
  move_into(target.deleted_relationship_ids, source.deleted_relationship_ids);
  target.node_property_pairs.merge(std::move(source.node_property_pairs));
  target.relationship_property_pairs.merge(std::move(source.relationship_property_pairs));
  // Likewise, a label added by one set and removed by the other stays recorded in both.
  move_into(target.added_node_labels, source.added_node_labels);
  move_into(target.removed_node_labels, source.removed_node_labels);
}

std::vector<std::string> collect_labels(const LabelSet& labels) { return labels.to_strings(); }

}  // namespace quarl

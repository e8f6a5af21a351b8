// Combining rows; see join.hpp.
#include "executor/matcher/join.hpp"

#include "support/hash_tables.hpp"
#include "support/interrupt.hpp"
#include <absl/container/inlined_vector.h>

namespace quarl {

// Joins two lists of rows through a plan for each pair of layouts, so that the work per pair of
// rows is comparing and copying slots. join_compatible_rows gets the plan, tests a candidate pair
// with rows_compatible and only then calls merge_rows, which compares nothing itself. Candidates
// come from a hash of the right rows when hash_key finds a usable slot, else from a nested loop.
MergePlan make_merge_plan(LayoutTable& layouts, const Layout* left, const Layout* right) {
  MergePlan p;
  p.left = left;
  p.right = right;
  const Layout* m = left;
  p.target.reserve(right->size());
  for (std::size_t j = 0; j < right->size(); ++j) {
    NameId s = right->name_at(j);
    // Searched in the growing layout, so a name added by this loop is found again. Left (a, b)
    // with right (b, c), none hidden, gives target {1, 2} and shared {(1, 0)}.
    int at = m->slot_of(s);
    if (at >= 0) {
      p.target.push_back(std::uint32_t(at));
      // A slot past the left layout was added by this loop, so the left row holds nothing there to
      // compare. A hidden name keeps its target but is not compared.
      if (std::size_t(at) < left->size() && !layouts.names().is_hidden(s))
        p.shared.emplace_back(std::uint32_t(at), std::uint32_t(j));
      continue;
    }
    m = layouts.extend(m, s);
    p.target.push_back(std::uint32_t(m->size() - 1));
  }
  p.merged = m;
  return p;
}

bool rows_compatible(const MergePlan& p, const Row& left, const Row& right) {
  for (const auto& [l, r] : p.shared)
    if (!values_equal(left.at(l), right.at(r))) return false;
  return true;
}

Row merge_rows(const MergePlan& p, const Row& left, const Row& right) {
  Row::Values v(left.values().begin(), left.values().end());
  v.resize(p.merged->size());
  // On a slot both rows hold, the right value replaces the left one.
  for (std::size_t j = 0; j < p.target.size(); ++j) v[p.target[j]] = right.at(j);
  return Row(p.merged, std::move(v));
}

Row merge_rows(const MergePlan& p, const Row& left, Row&& right) {
  Row::Values v(left.values().begin(), left.values().end());
  v.resize(p.merged->size());
  // Empties the right row's values, so it suits only a row that is not merged again; the join
  // below keeps its right rows and copies.
  for (std::size_t j = 0; j < p.target.size(); ++j) v[p.target[j]] = std::move(right.at(j));
  return Row(p.merged, std::move(v));
}

namespace {

bool one_layout(const std::vector<Row>& rows) {
  for (const Row& r : rows)
    if (r.layout() != rows[0].layout()) return false;
  return true;
}

// A shared slot whose right values are all nodes or all relationships:
// compatible pairs then agree on that id.
std::optional<std::pair<std::uint32_t, std::uint32_t>> hash_key(const MergePlan& p,
                                                                 const std::vector<Row>& right) {
  for (const auto& [l, r] : p.shared) {
    // Needs at least one right row; the join returns early on an empty side.
    ValueKind k = right[0].at(r).kind();
    if (k != ValueKind::Node && k != ValueKind::Relationship) continue;
    bool same = true;
    // One row of another kind rules the slot out, since entity_id reads anything but a node as a
    // relationship.
    for (const Row& row : right)
      if (row.at(r).kind() != k) {
        same = false;
        break;
      }
    if (same) return std::pair{l, r};
  }
  return std::nullopt;
}

std::uint64_t entity_id(const Value& v) {
  return v.is(ValueKind::Node) ? v.as_node().id : v.as_relationship().id;
}

}  // namespace

std::vector<Row> join_compatible_rows(LayoutTable& layouts, std::vector<Row> left,
                                      std::vector<Row> right) {
  std::vector<Row> out;
  if (left.empty() || right.empty()) return out;
  MergePlans plans;
  if (one_layout(left) && one_layout(right)) {
    const MergePlan& p = plans.get(layouts, left[0].layout(), right[0].layout());
    if (auto key = hash_key(p, right)) {
      ValueKind kind = right[0].at(key->second).kind();
      QueryHashMap<std::uint64_t, absl::InlinedVector<std::uint32_t, 2>> index;
      // Ascending positions keep each id's matches in right row order.
      for (std::uint32_t i = 0; i < right.size(); ++i)
        index[entity_id(right[i].at(key->second))].push_back(i);
      for (const Row& l : left) {
        if (interrupted()) return out;  // the statement fails at its end
        const Value& v = l.at(key->first);
        // hash_key looked at right rows only, so the left value's kind is checked before its id is
        // read.
        if (!v.is(kind)) continue;
        auto it = index.find(entity_id(v));
        if (it == index.end()) continue;
        // An equal id settles one slot; the other shared slots may still differ.
        for (std::uint32_t i : it->second)
          if (rows_compatible(p, l, right[i])) out.push_back(merge_rows(p, l, right[i]));
      }
      return out;
    }
  }
  for (const Row& l : left) {
    if (interrupted(right.size())) return out;
    for (const Row& r : right) {
      // Fetched anew for each pair, as layouts may vary and a later get() can invalidate the
      // reference.
      const MergePlan& p = plans.get(layouts, l.layout(), r.layout());
      if (rows_compatible(p, l, r)) out.push_back(merge_rows(p, l, r));
    }
  }
  return out;
}

}  // namespace quarl

// Combining rows: a row extended with another (Row::extend, planned once
// per pair of layouts), and the join of the rows of a pattern's parts.
//
// Two rows join when every name both hold, hidden ones aside, holds equal
// values (values_equal); the joined row is the left row with the right
// row's entries inserted in order. The rows of one part share one layout,
// so the plan of a join (the joined layout, where each right slot lands,
// which slots to compare) is made once, not per pair.
#pragma once

#include <cstdint>
#include <vector>

#include "executor/rows/row.hpp"

namespace quarl {

struct MergePlan {
  const Layout* left = nullptr;
  const Layout* right = nullptr;
  const Layout* merged = nullptr;
  std::vector<std::uint32_t> target;  // per right slot: its slot in the merged row
  // The names both hold that take part in the comparison: (left, right) slots.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shared;
};

MergePlan make_merge_plan(LayoutTable& layouts, const Layout* left, const Layout* right);

// The plans of the few pairs of layouts one join meets (rows after an
// OPTIONAL MATCH come in two shapes, say), each made once.
class MergePlans {
 public:
  // The reference is good until the next get().
  const MergePlan& get(LayoutTable& layouts, const Layout* left, const Layout* right) {
    for (const MergePlan& p : plans_)
      if (p.left == left && p.right == right) return p;
    if (plans_.size() == kKept) plans_.erase(plans_.begin());
    plans_.push_back(make_merge_plan(layouts, left, right));
    return plans_.back();
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<MergePlan> plans_;
};

bool rows_compatible(const MergePlan& p, const Row& left, const Row& right);
// The left row extended with the right one (Row::extend).
Row merge_rows(const MergePlan& p, const Row& left, const Row& right);
Row merge_rows(const MergePlan& p, const Row& left, Row&& right);

// Every compatible pair, left rows first, each with the right rows in
// order. Either side empty gives no row. Pairs are found through a hash of
// a shared entity variable when the rows have one, else by trying all.
std::vector<Row> join_compatible_rows(LayoutTable& layouts, std::vector<Row> left,
                                      std::vector<Row> right);

}  // namespace quarl

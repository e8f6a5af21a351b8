// The insertion-ordered map and the stable merge sort.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/merge_sort.hpp"
#include "support/ordered_map.hpp"

namespace quarl {
namespace {

TEST(OrderedMap, InsertReplaceAndOrderedErase) {
  OrderedMap<int> m;
  EXPECT_TRUE(m.insert_or_assign("b", 1));
  EXPECT_TRUE(m.insert_or_assign("a", 2));
  // False means the key was there: the value is replaced and b keeps its place at index 0.
  EXPECT_FALSE(m.insert_or_assign("b", 3));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(0).first, "b");
  EXPECT_EQ(m.at(0).second, 3);
  EXPECT_EQ(m.erase_ordered("b"), 3);
  EXPECT_EQ(m.erase_ordered("b"), std::nullopt);
  EXPECT_EQ(m.at(0).first, "a");
}

// Against a reference model, across the small (linear) and indexed sizes.
TEST(OrderedMap, MatchesReferenceUnderRandomOperations) {
  // A fixed seed makes a failure repeat.
  std::mt19937 rng(7);
  OrderedMap<int> m;
  std::vector<std::pair<std::string, int>> ref;
  auto ref_find = [&](const std::string& k) {
    for (std::size_t i = 0; i < ref.size(); ++i)
      if (ref[i].first == k) return int(i);
    return -1;
  };
  for (int step = 0; step < 20000; ++step) {
    // Sixty keys, with half the steps inserting and half erasing, pull the size toward 30, so hits
    // and misses are both common.
    std::string key = "k" + std::to_string(rng() % 60);
    int op = int(rng() % 4);
    int pos = ref_find(key);
    if (op <= 1) {
      m.insert_or_assign(key, step);
      if (pos >= 0)
        ref[std::size_t(pos)].second = step;
      else
        ref.emplace_back(key, step);
    } else if (op == 2) {
      auto r = m.erase_ordered(key);
      EXPECT_EQ(r.has_value(), pos >= 0);
      if (pos >= 0) ref.erase(ref.begin() + pos);
    } else {
      auto r = m.erase_swap(key);
      EXPECT_EQ(r.has_value(), pos >= 0);
      if (pos >= 0) {
        // The last entry moves into the gap, which breaks insertion order; if the erased entry is
        // the last, it is assigned to itself and then dropped.
        ref[std::size_t(pos)] = ref.back();
        ref.pop_back();
      }
    }
    ASSERT_EQ(m.size(), ref.size());
    // The full comparison is costly, so it runs on one step in 97; the size is checked on each.
    if (step % 97 == 0) {
      for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(m.at(i).first, ref[i].first);
        ASSERT_EQ(m.at(i).second, ref[i].second);
        ASSERT_EQ(m.index_of(ref[i].first), i);
      }
      ASSERT_FALSE(m.contains("absent"));
    }
  }
}

TEST(MergeSort, StableForEveryLength) {
  std::mt19937 rng(3);
  for (std::size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 100u, 1000u}) {
    std::vector<std::pair<int, std::size_t>> v;
    // Ten possible keys make ties common, and the second member records the starting place.
    // Neither comparator looks at it, so equal vectors mean that ties kept their order.
    for (std::size_t i = 0; i < n; ++i) v.emplace_back(int(rng() % 10), i);
    auto expected = v;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    stable_merge_sort(v, [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(v, expected) << n;
  }
}

TEST(MergeSort, KeepsEveryElementWithInconsistentComparator) {
  std::mt19937 rng(5);
  std::vector<int> v(500);
  for (int i = 0; i < 500; ++i) v[std::size_t(i)] = i;
  // A comparator that answers at random: no order at all.
  stable_merge_sort(v, [&](int, int) { return rng() % 2 == 0; });
  // Sorted by value, the entries must run from 0 to 499, which shows up an element that was lost
  // or doubled.
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 500; ++i) EXPECT_EQ(v[std::size_t(i)], i);
}

}  // namespace
}  // namespace quarl

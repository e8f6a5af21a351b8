/*
 * Tests ordered containers and id lookups, mainly for whether a removed entry can go back exactly
 * where it stood. Erasing a label yields a place (the label before it, and whether it was first),
 * and removing an index member yields a number. Handing these back newest first rebuilds the old
 * order, because each one describes the container as its own removal left it. A plain vector
 * serves as the model for random label changes, while the id map and label index are tried with
 * dense and widely spaced numbers. Each test builds its own containers, so none depends on another
 * having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "graph/record.hpp"

namespace quarl {
namespace {

// The comma follows every label, so an empty label still shows as a lone comma and differs from an
// empty set.
std::string joined(const LabelSet& s) {
  std::string out;
  for (const Symbol& l : s) out += l.str() + ",";
  return out;
}

TEST(LabelSet, SetOperationsKeepOrder) {
  LabelSet s;
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.insert(std::string_view("A")));
  EXPECT_FALSE(s.insert(std::string_view("A")));
  for (const char* l : {"B", "C", "D", "E"}) s.insert(std::string_view(l));
  EXPECT_EQ(joined(s), "A,B,C,D,E,");
  auto place = s.erase("C");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->before.view(), "B");
  EXPECT_FALSE(place->first);
  EXPECT_FALSE(s.erase("C"));
  // The place says "after B, not first", so C returns between B and D instead of at the end.
  s.insert_at(*place, Symbol("C"));
  EXPECT_EQ(joined(s), "A,B,C,D,E,");
  LabelSet copy = s;
  LabelSet moved = std::move(s);
  EXPECT_EQ(joined(copy), joined(moved));
  // Equality ignores order: these labels were given as E to A, the copy holds A to E.
  EXPECT_TRUE(copy == LabelSet({"E", "D", "C", "B", "A"}));
  EXPECT_FALSE(copy == LabelSet({"E"}));
  // One label lives inline; moving and copying it works the same.
  LabelSet one{"X"};
  LabelSet one_copy = one;
  LabelSet one_moved = std::move(one);
  EXPECT_EQ(joined(one_copy), "X,");
  EXPECT_EQ(joined(one_moved), "X,");
  EXPECT_TRUE(one_moved.erase("X")->first);
  EXPECT_TRUE(one_moved.empty());
  // With the flag true there is no label before, so a default Symbol does. Y must then vanish in
  // the assignment below.
  one_moved.insert_at(LabelSet::Place{Symbol(), true}, Symbol("Y"));
  one_moved = copy;
  EXPECT_EQ(joined(one_moved), "A,B,C,D,E,");
  copy = LabelSet{"Z"};
  EXPECT_EQ(joined(copy), "Z,");
  // A label with empty text is a label like any other.
  LabelSet blank{""};
  EXPECT_EQ(blank.size(), 1u);
  EXPECT_TRUE(blank.contains(""));
  blank.insert(std::string_view("Q"));
  EXPECT_TRUE(blank.erase("")->first);
  EXPECT_EQ(joined(blank), "Q,");
  blank.clear();
  EXPECT_TRUE(blank.empty());
  EXPECT_EQ(sizeof(LabelSet), sizeof(void*));
}

// Random adds and removals against a plain vector, across the switch to
// the indexed form (and a set that starts there), each run undone newest
// first: the order is the model's after every step and the original's at
// the end.
TEST(LabelSet, IndexedFormKeepsOrderAndUndoesRemovals) {
  std::mt19937 rng(11);
  for (int run = 0; run < 40; ++run) {
    LabelSet s;
    std::vector<std::string> model;
    // A step adds with chance one in three and otherwise removes, so 80 labels lose about 67 over
    // 200 steps, while odd runs stay small.
    const int start = run % 2 ? 3 : 80;
    for (int i = 0; i < start; ++i) {
      std::string l = i == 5 ? "" : "L" + std::to_string(i);  // the empty label too
      s.insert(std::string_view(l));
      model.push_back(l);
    }
    const std::vector<std::string> original = model;
    struct Step {
      std::string label;
      std::optional<LabelSet::Place> place;  // none: an add
    };
    std::vector<Step> steps;
    for (int k = 0; k < 200; ++k) {
      if (rng() % 3 == 0 || model.empty()) {
        // Run and step numbers make the label new to the set, so the insert must succeed.
        std::string l = "N" + std::to_string(run) + "_" + std::to_string(k);
        ASSERT_TRUE(s.insert(std::string_view(l)));
        model.push_back(l);
        steps.push_back({l, std::nullopt});
      } else {
        std::size_t i = rng() % model.size();
        std::string l = model[i];
        auto place = s.erase(l);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->first, i == 0);
        if (i > 0) {
          EXPECT_EQ(place->before.view(), model[i - 1]);
        }
        model.erase(model.begin() + std::ptrdiff_t(i));
        steps.push_back({l, std::move(place)});
      }
      std::vector<std::string> got;
      for (const Symbol& l : s) got.push_back(l.str());
      ASSERT_EQ(got, model) << "run " << run << " step " << k;
      ASSERT_EQ(s.size(), model.size());
    }
    // Newest first matters: if C was erased after B, and then B itself, B must be back before C
    // can be placed behind it.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (it->place)
        s.insert_at(*it->place, Symbol(it->label));
      else
        ASSERT_TRUE(s.erase(it->label));
    }
    std::vector<std::string> back;
    for (const Symbol& l : s) back.push_back(l.str());
    EXPECT_EQ(back, original);
    std::vector<std::string> backwards;
    // The decrement comes before the read, since end() refers to no label.
    for (auto it = s.end(); it != s.begin();) backwards.push_back((--it)->str());
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, original);
    for (const std::string& l : original) EXPECT_TRUE(s.contains(l));
    EXPECT_FALSE(s.contains("absent"));
    LabelSet copy = s;
    EXPECT_TRUE(copy == s);
  }
}

TEST(PropertyInsertAt, PutsKeysBackWhereTheyWere) {
  PropertyMap m;
  for (int i = 0; i < 12; ++i) m.insert_or_assign("k" + std::to_string(i), PropertyValue::integer(i));
  auto v = m.erase_ordered("k4");
  // Erasing k4 moved k5 to k11 down one position; inserting at 4 moves them up again.
  property_insert_at(m, 4, "k4", *v);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.at(i).first, "k" + std::to_string(i));
  EXPECT_EQ(m.find("k4")->as_int(), 4);
  // A position past the end means the end: 99 with 12 entries lands at 12.
  property_insert_at(m, 99, "end", PropertyValue::null());
  EXPECT_EQ(m.at(12).first, "end");
}

}  // namespace
}  // namespace quarl

#include "graph/id_map.hpp"

namespace quarl {
namespace {

TEST(IdMap, DenseAndScatteredIds) {
  IdMap m;
  for (std::uint64_t i = 0; i < 5000; ++i) m.set(i, std::uint32_t(i * 2));
  // Ids doubling each time must not make the table huge (they go aside).
  for (std::uint64_t id = 1 << 20; id != 0 && id < (std::uint64_t{1} << 62); id <<= 1) m.set(id, 7);
  m.set(~std::uint64_t{0}, 9);
  EXPECT_EQ(m.find(4999), 9998u);
  EXPECT_EQ(m.find(std::uint64_t{1} << 40), 7u);
  EXPECT_EQ(m.find(~std::uint64_t{0}), 9u);
  EXPECT_EQ(m.find(5000), kNoSlot);
  m.erase(std::uint64_t{1} << 40);
  m.erase(17);
  EXPECT_FALSE(m.contains(std::uint64_t{1} << 40));
  EXPECT_FALSE(m.contains(17));
  // Counter ids reaching a set-aside id take it into the table.
  for (std::uint64_t i = 5000; i < (1 << 21) + 10; ++i) m.set(i, 1);
  // This id held 7 from the doubling loop, so reading 7 here would mean the old entry hides the
  // new one.
  EXPECT_EQ(m.find(1 << 21), 1u);
}

}  // namespace
}  // namespace quarl

#include "graph/label_index.hpp"

namespace quarl {
namespace {

TEST(LabelIndex, RemoveAndPutBackRestoreTheOrderSparseAndDense) {
  for (std::uint32_t stride : {1u, 1000u}) {  // dense, then sparse member numbers
    LabelIndex idx;
    for (std::uint32_t i = 0; i < 3000; ++i) idx.add("L", i * stride);
    // A copy, so the removals below can't alter what the result is compared with.
    std::vector<std::uint32_t> before = *idx.members("L");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    for (std::uint32_t i = 0; i < 3000; i += 7) taken.emplace_back(i * stride, *idx.remove("L", i * stride));
    EXPECT_FALSE(idx.has("L", 0));
    EXPECT_FALSE(idx.remove("L", 0));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) idx.put_back("L", it->first, it->second);
    EXPECT_EQ(*idx.members("L"), before);
    EXPECT_TRUE(idx.has("L", 7 * stride));
  }
}

}  // namespace
}  // namespace quarl

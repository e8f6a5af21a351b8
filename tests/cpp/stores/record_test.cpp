#include <gtest/gtest.h>

#include "graph/record.hpp"

namespace quarl {
namespace {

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
  EXPECT_EQ(s.erase("C"), std::optional<std::size_t>(2));
  EXPECT_FALSE(s.erase("C"));
  s.insert_at(2, Symbol("C"));
  EXPECT_EQ(joined(s), "A,B,C,D,E,");
  LabelSet copy = s;
  LabelSet moved = std::move(s);
  EXPECT_EQ(joined(copy), joined(moved));
  EXPECT_TRUE(copy == LabelSet({"E", "D", "C", "B", "A"}));
  EXPECT_FALSE(copy == LabelSet({"E"}));
  // One label lives inline; moving and copying it works the same.
  LabelSet one{"X"};
  LabelSet one_copy = one;
  LabelSet one_moved = std::move(one);
  EXPECT_EQ(joined(one_copy), "X,");
  EXPECT_EQ(joined(one_moved), "X,");
  one_moved.erase("X");
  EXPECT_TRUE(one_moved.empty());
  one_moved.insert_at(0, Symbol("Y"));
  one_moved = copy;
  EXPECT_EQ(joined(one_moved), "A,B,C,D,E,");
  copy = LabelSet{"Z"};
  EXPECT_EQ(joined(copy), "Z,");
  // A label with empty text is a label like any other.
  LabelSet blank{""};
  EXPECT_EQ(blank.size(), 1u);
  EXPECT_TRUE(blank.contains(""));
  blank.insert(std::string_view("Q"));
  EXPECT_EQ(blank.erase(""), std::optional<std::size_t>(0));
  EXPECT_EQ(joined(blank), "Q,");
  blank.clear();
  EXPECT_TRUE(blank.empty());
  EXPECT_EQ(sizeof(LabelSet), sizeof(void*));
}

TEST(PropertyInsertAt, PutsKeysBackWhereTheyWere) {
  PropertyMap m;
  for (int i = 0; i < 12; ++i) m.insert_or_assign("k" + std::to_string(i), PropertyValue::integer(i));
  auto v = m.erase_ordered("k4");
  property_insert_at(m, 4, "k4", *v);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.at(i).first, "k" + std::to_string(i));
  EXPECT_EQ(m.find("k4")->as_int(), 4);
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

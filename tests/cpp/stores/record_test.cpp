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

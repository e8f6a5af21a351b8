// Lists and maps record when made whether they hold a node, relationship or
// path at any depth, however they are made or changed.
#include <gtest/gtest.h>

#include "result/value.hpp"

namespace quarl {
namespace {

// Unwraps the checked constructor directly, so pass only items that make_list accepts.
Value flag_list(std::vector<Value> items) { return Value::make_list(std::move(items)).value(); }
Value flag_map(const char* k, Value v) {
  ValueMap m;
  m.insert_or_assign(k, std::move(v));
  return Value::make_map(std::move(m)).value();
}

TEST(EntityFlag, MadeAndChanged) {
  NodeValue node{7, {"A"}, {}};
  node.properties.insert_or_assign("x", flag_list({Value::integer(1)}));
  const Value n = Value::node(node);
  const Value r = Value::relationship(RelationshipValue{3, "R", 1, 2, {}});
  const Value p = Value::path(PathValue{{node}, {}});
  struct Case {
    const char* what;
    Value v;
    bool entity;
  };
  // The first row is false because the flag speaks of containers, and a bare node is not one. In
  // the deep row the answer must climb from the innermost list through a list and a map to the
  // outermost list.
  const Case cases[] = {
      {"a node itself is no container", n, false},
      {"scalars", flag_list({Value::integer(1), Value(), Value::string("a")}), false},
      {"a map of lists", flag_map("k", flag_list({flag_map("j", Value::integer(1))})), false},
      {"a node", flag_list({Value::integer(1), n}), true},
      {"a relationship in a map", flag_map("r", r), true},
      {"a path", flag_list({p}), true},
      {"deep inside", flag_list({flag_map("k", flag_list({flag_list({n})}))}), true},
      {"unchecked", Value::list_unchecked(std::vector<Value>{n}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.holds_entity(), c.entity) << c.what;

  Value l = flag_list({Value::integer(1)});
  // Copied before the push: the copy must stay false, so a change to one value may not show
  // through the other.
  Value shared = l;
  ASSERT_TRUE(l.list_push_back(n).ok());
  EXPECT_TRUE(l.holds_entity());
  EXPECT_FALSE(shared.holds_entity());
  Value m = flag_map("a", Value::integer(1));
  ASSERT_TRUE(m.map_insert("b", flag_list({r})).ok());
  EXPECT_TRUE(m.holds_entity());
  // With b gone only an integer is left, so the flag has to follow the remaining entries and
  // cannot just stay set.
  ASSERT_TRUE(m.map_erase("b"));
  EXPECT_FALSE(m.holds_entity());
  ASSERT_TRUE(m.map_insert("a", p).ok());
  EXPECT_TRUE(m.holds_entity());
  // Replacing the path under the same key must clear the flag too; an insertion can lower it as
  // well as raise it.
  ASSERT_TRUE(m.map_insert("a", Value::integer(2)).ok());
  EXPECT_FALSE(m.holds_entity());
}

}  // namespace
}  // namespace quarl

// What composite payloads record when made (logical size, Null/NaN,
// unordered contents and entities), the size bound, the kept structural
// hash, and the comparisons of a payload with itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "result/property_value.hpp"
#include "result/value.hpp"

namespace quarl {
namespace {

Value list(std::vector<Value> items) { return Value::make_list(std::move(items)).value(); }
Value map1(const char* k, Value v) {
  ValueMap m;
  m.insert_or_assign(k, std::move(v));
  return Value::make_map(std::move(m)).value();
}
Value i(std::int64_t n) { return Value::integer(n); }
Value nan() { return Value::floating(std::numeric_limits<double>::quiet_NaN()); }

// [a, a] repeated: 2^levels ones, levels + 1 lists.
Value doubled(int levels) {
  Value a = list({i(1)});
  for (int k = 0; k < levels; ++k) a = list({a, a});
  return a;
}

TEST(ValueShape, LogicalSizesAndFlags) {
  NodeValue node{7, {"A", "B"}, {}};
  node.properties.insert_or_assign("x", list({i(1), i(2)}));
  PathValue path{{NodeValue{1, {"A"}, {}}, NodeValue{2, {"A"}, {}}}, {RelationshipValue{3, "R", 1, 2, {}}}};
  path.relationships[0].properties.insert_or_assign("w", i(1));
  struct Row {
    const char* what;
    Value v;
    std::uint32_t size;
    bool null_or_nan;
    bool unordered;
  };
  const Row rows[] = {
      {"scalar", i(5), 0, false, false},
      {"null", Value(), 0, true, false},
      {"NaN", nan(), 0, true, false},
      {"empty list", Value::empty_list(), 0, false, false},
      {"flat list", list({i(1), Value::string("a"), Value::floating(2.5)}), 3, false, false},
      {"nested lists count themselves", list({list({i(1)}), list({i(2), i(3)})}), 5, false, false},
      {"empty lists count too", list({Value::empty_list(), Value::empty_list()}), 2, false, false},
      {"a Null deep inside", list({list({list({Value()})})}), 3, true, false},
      {"a NaN in a map", map1("k", list({nan()})), 2, true, false},
      {"a map inside a list", list({i(1), map1("a", i(1))}), 3, false, true},
      {"labels and properties", Value::node(node), 5, false, false},
      {"a node inside a list", list({Value::node(node)}), 6, false, true},
      {"nodes and relationships", Value::path(path), 6, false, true},
      {"strings are one each", Value::string_list({"a", "b", "c", "d"}), 4, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.v.logical_size(), r.size) << r.what;
    EXPECT_EQ(r.v.weight(), r.v.is_composite() ? r.size + 1u : 1u) << r.what;
    EXPECT_EQ(r.v.holds_null_or_nan(), r.null_or_nan) << r.what;
    EXPECT_EQ(r.v.holds_unordered(), r.unordered) << r.what;
    // The stored form records the same size (entities become maps with
    // their ids, so only values without one are compared).
    if ((r.v.is(ValueKind::List) || r.v.is(ValueKind::Map)) && std::string_view(r.what) != "a node inside a list") {
      EXPECT_EQ(value_to_property_value(r.v).logical_size(), r.size) << r.what;
    }
  }
  EXPECT_EQ(doubled(10).logical_size(), 3u * 1024u - 2u);
}

TEST(ValueShape, ChangesKeepTheShapeAndForgetTheHash) {
  Value v = list({i(1)});
  const std::size_t before = value_identity_hash(v);
  Value w = v;  // shared: the push copies the payload
  ASSERT_TRUE(w.list_push_back(list({Value()})).ok());
  EXPECT_EQ(value_identity_hash(v), before);
  EXPECT_EQ(value_identity_hash(w), value_identity_hash(list({i(1), list({Value()})})));
  EXPECT_EQ(w.logical_size(), 3u);
  EXPECT_TRUE(w.holds_null_or_nan());
  Value m = map1("a", Value());
  const std::size_t with_null = value_identity_hash(m);
  ASSERT_TRUE(m.map_insert("a", i(1)).ok());  // the only Null replaced
  EXPECT_FALSE(m.holds_null_or_nan());
  EXPECT_EQ(m.logical_size(), 1u);
  EXPECT_NE(value_identity_hash(m), with_null);
  EXPECT_EQ(value_identity_hash(m), value_identity_hash(map1("a", i(1))));
  ASSERT_TRUE(m.map_insert("b", list({i(1), i(2)})).ok());
  EXPECT_EQ(m.logical_size(), 4u);
  EXPECT_TRUE(m.map_erase("b"));
  EXPECT_EQ(m.logical_size(), 1u);
  EXPECT_EQ(m.depth(), 1u);
}

TEST(ValueShape, TooLargeIsRefusedWhereMade) {
  const char* text = "Invalid argument: Value too large: more than 100000000 elements";
  Value big = doubled(24);  // 50331646
  EXPECT_EQ(big.logical_size(), 50331646u);
  auto pair = Value::make_list({big, big});
  ASSERT_FALSE(pair.ok());
  EXPECT_EQ(fmt_executor_error(pair.error()), text);
  ValueMap m;
  m.insert_or_assign("a", big);
  m.insert_or_assign("b", big);
  ASSERT_FALSE(Value::make_map(std::move(m)).ok());
  // Pushing and inserting refuse and leave the value as it was.
  Value one = list({big});
  auto pushed = one.list_push_back(big);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(fmt_executor_error(pushed.error()), text);
  EXPECT_EQ(one.as_list().size(), 1u);
  Value held = map1("a", big);
  EXPECT_FALSE(held.map_insert("b", big).ok());
  EXPECT_EQ(held.as_map().size(), 1u);
  EXPECT_TRUE(held.map_insert("a", big).ok());  // a replacement counts once
  // Exactly at the bound is allowed: 99900 lists of 1000 (each counting
  // 1001) and 100 more elements make 100000000.
  Value thousand = Value::make_list(std::vector<Value>(1000, i(0))).value();
  std::vector<Value> items(99900, thousand);
  items.resize(100000, i(0));
  Value at_bound = Value::make_list(items).value();
  EXPECT_EQ(at_bound.logical_size(), 100000000u);
  EXPECT_FALSE(at_bound.list_push_back(i(0)).ok());
  items.push_back(i(0));
  EXPECT_FALSE(Value::make_list(std::move(items)).ok());
}

TEST(ValueShape, SharedPayloadsHashOnceAndEqualThemselves) {
  Value a = doubled(24);
  Value b = doubled(24);  // built apart: equal, other payloads
  // Hashing and identity: a step per distinct payload, so instant here.
  EXPECT_EQ(value_identity_hash(a), value_identity_hash(b));
  EXPECT_TRUE(value_identity_equal(a, a));
  EXPECT_FALSE(value_identity_equal(a, doubled(23)));
  EXPECT_TRUE(values_equal(a, a));
  EXPECT_TRUE(equals_itself(a, a));
  EXPECT_FALSE(equals_itself(a, b));
  EXPECT_EQ(compare_values_for_order(a, a), std::weak_ordering::equivalent);
  EXPECT_EQ(partial_compare_values(a, a), PartialOrder::Equal);
  // With a Null or a NaN inside, the answer is worked out element by element.
  Value with_nan = list({nan()});
  EXPECT_FALSE(values_equal(with_nan, with_nan));
  EXPECT_FALSE(equals_itself(with_nan, with_nan));
  EXPECT_EQ(compare_values_for_order(with_nan, with_nan), std::weak_ordering::equivalent);
  EXPECT_EQ(partial_compare_values(with_nan, with_nan), PartialOrder::Incomparable);
  EXPECT_TRUE(value_identity_equal(with_nan, with_nan));
  Value with_null = list({Value()});
  EXPECT_TRUE(values_equal(with_null, with_null));
  EXPECT_EQ(partial_compare_values(with_null, with_null), PartialOrder::Equal);
  Value with_map = list({map1("a", i(1))});
  EXPECT_TRUE(values_equal(with_map, with_map));
  EXPECT_EQ(partial_compare_values(with_map, with_map), PartialOrder::Incomparable);
  // Stored values keep their hash too, and agree with equality of texts.
  PropertyValue p = value_to_property_value(doubled(12));
  PropertyValue q = value_to_property_value(doubled(12));
  EXPECT_EQ(property_identity_hash(p), property_identity_hash(q));
  EXPECT_TRUE(property_identity_equal(p, q));
  EXPECT_FALSE(property_identity_equal(p, value_to_property_value(doubled(11))));
}

// Lists and maps record whether they hold a node, relationship or path at
// any depth, however they are made or changed.
TEST(ValueShape, HoldsEntityWhereverMade) {
  NodeValue node{7, {"A"}, {}};
  node.properties.insert_or_assign("x", list({i(1)}));
  const Value n = Value::node(node);
  const Value r = Value::relationship(RelationshipValue{3, "R", 1, 2, {}});
  const Value p = Value::path(PathValue{{node}, {}});
  struct Case {
    const char* what;
    Value v;
    bool entity;
  };
  const Case cases[] = {
      {"a node itself is no container", n, false},
      {"scalars", list({i(1), Value(), Value::string("a")}), false},
      {"a map of lists", map1("k", list({map1("j", i(1))})), false},
      {"a node", list({i(1), n}), true},
      {"a relationship in a map", map1("r", r), true},
      {"a path", list({p}), true},
      {"deep inside", list({map1("k", list({list({n})}))}), true},
      {"unchecked", Value::list_unchecked(std::vector<Value>{n}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.holds_entity(), c.entity) << c.what;

  Value l = list({i(1)});
  Value shared = l;
  ASSERT_TRUE(l.list_push_back(n).ok());
  EXPECT_TRUE(l.holds_entity());
  EXPECT_FALSE(shared.holds_entity());
  Value m = map1("a", i(1));
  ASSERT_TRUE(m.map_insert("b", list({r})).ok());
  EXPECT_TRUE(m.holds_entity());
  ASSERT_TRUE(m.map_erase("b"));
  EXPECT_FALSE(m.holds_entity());
  ASSERT_TRUE(m.map_insert("a", p).ok());
  EXPECT_TRUE(m.holds_entity());
  ASSERT_TRUE(m.map_insert("a", i(2)).ok());
  EXPECT_FALSE(m.holds_entity());
}

}  // namespace
}  // namespace quarl

// The nesting limit, and deep values staying within the stack.
#include <gtest/gtest.h>

#include "result/property_value.hpp"
#include "result/value.hpp"

namespace quarl {
namespace {

// The tests build values nested right up to the depth limit, check that one more level is refused
// by each way of adding it, and then run the recursive operations on values of that depth. nest
// wraps the integer 1 in the given number of lists and hands back the error of the first level
// that make_list refuses. The last test goes far past the limit to exercise freeing alone.
Result<Value, ExecutorError> nest(std::uint32_t levels) {
  Value v = Value::integer(1);
  for (std::uint32_t i = 0; i < levels; ++i) {
    auto r = Value::make_list({v});
    if (!r.ok()) return err(r.error());
    v = std::move(r.value());
  }
  return v;
}

TEST(ValueDepth, ThousandLevelsBuildAndTheNextFails) {
  auto ok = nest(kMaxValueDepth);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->depth(), kMaxValueDepth);
  auto too_deep = Value::make_list({ok.value()});
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(fmt_executor_error(too_deep.error()),
            "Invalid argument: value nested deeper than 1000 levels");
  ValueMap m;
  m.insert_or_assign("k", ok.value());
  EXPECT_FALSE(Value::make_map(std::move(m)).ok());
  Value shallow = Value::empty_list();
  EXPECT_FALSE(shallow.list_push_back(ok.value()).ok());
  Value map = Value::empty_map();
  EXPECT_FALSE(map.map_insert("k", ok.value()).ok());
  // The refused insert must leave the map as it was, here empty.
  EXPECT_EQ(map.as_map().size(), 0u);
}

TEST(ValueDepth, DeepValuesPrintCompareHashConvertAndFree) {
  Value a = nest(kMaxValueDepth).value();
  Value b = nest(kMaxValueDepth).value();
  std::string text = fmt_value_debug(a);
  // Each level adds the eight characters of List([]) around the ten of Integer(1), so 1000 levels
  // give 8010.
  EXPECT_EQ(text.size(), kMaxValueDepth * std::string("List([])").size() + std::string("Integer(1)").size());
  EXPECT_TRUE(values_equal(a, b));
  EXPECT_EQ(compare_values_for_order(a, b), std::weak_ordering::equivalent);
  EXPECT_EQ(partial_compare_values(a, b), PartialOrder::Equal);
  EXPECT_TRUE(value_identity_equal(a, b));
  EXPECT_EQ(value_identity_hash(a), value_identity_hash(b));
  // An entity adds levels when stored: still storable and readable.
  ValueMap props;
  // 999 levels plus this one make a property exactly at the limit. The path and node around it
  // come on top, so kMaxPropertyDepth has to leave room for them.
  props.insert_or_assign("deep", Value::make_list({nest(kMaxValueDepth - 1).value()}).value());
  NodeValue n{1, {}, std::move(props)};
  PathValue p{{n}, {}};
  PropertyValue stored = value_to_property_value(Value::path(p));
  EXPECT_LE(stored.depth(), kMaxPropertyDepth);
  Value back = property_value_to_value(stored);
  EXPECT_EQ(back.kind(), ValueKind::Map);
}

TEST(ValueDepth, FreeingVeryLongChainsDoesNotRecurse) {
  // Far deeper than any value a query can build (built through the
  // unchecked builder): freeing it must not exhaust the stack.
  Value v = Value::integer(0);
  for (int i = 0; i < 1000000; ++i) v = Value::list_unchecked({std::move(v)});
  // Dropping the last reference frees the whole chain of a million lists.
  v = Value();
  PropertyValue p;
  for (int i = 0; i < 1000000; ++i) {
    PropertyMap m;
    m.insert_or_assign("k", std::move(p));
    p = PropertyValue::map_unchecked(std::move(m));
  }
  p = PropertyValue();
  // Getting here is the result, as an exhausted stack would have ended the process.
  SUCCEED();
}

}  // namespace
}  // namespace quarl

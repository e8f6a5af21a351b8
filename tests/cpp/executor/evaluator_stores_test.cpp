// What the evaluator reads from the store, on each of the four stores:
// whether an entity still exists, and startNode/endNode.
#include <gtest/gtest.h>

#include "eval_util.hpp"

namespace quarl::test {
namespace {

// The fixture is empty: its type parameter picks the backend, and the test body runs once for each
// type in Stores.
template <class S>
class EvaluatorStores : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(EvaluatorStores, Stores);

TYPED_TEST(EvaluatorStores, EntitiesReadFromValuesCheckedAgainstTheStore) {
  TypeParam s = TypeParam::new_store();
  PropertyMap pa;
  pa.insert_or_assign("name", PropertyValue::string("a"));
  std::vector<std::string> la{"A", "B"};
  NodeId a = s.create_node(la, pa);
  NodeId b = s.create_node({}, {});
  RelId r = s.create_relationship(a, b, "R", {}).value();
  const NodeRecord* ra = s.get_node(a);
  // Both values are built before the store changes and are reused to the end, so the later checks
  // can tell what a value carries from what the store holds.
  Value n = Value::node(node_value_from_record(a, ra->labels, ra->properties));
  const RelationshipRecord* rr = s.get_relationship(r);
  Value rel = Value::relationship(relationship_value_from_record(r, "R", a, b, PropertyMap(rr->properties)));
  Vars vars{{"n", n}, {"r", rel}};

  EXPECT_EQ(eval_text(s, "n.name", vars), "'a'");
  // A label test holds if the node has every listed label: C is missing, so n:A:C is false. The
  // relationship's type is R, so asking for R and S together is false.
  EXPECT_EQ(eval_text(s, "[n:A:B, n:A:C, r:R, r:R:S]", vars), "[true, false, true, false]");
  EXPECT_EQ(eval_text(s, "startNode(r).name", vars), "'a'");
  EXPECT_EQ(eval_text(s, "startNode(n)", vars), "ERROR Type error: startNode() requires a relationship, got NODE");
  EXPECT_EQ(eval_text(s, "endNode(r, r)", vars), "ERROR Invalid argument: endNode() requires exactly 1 argument");
  EXPECT_EQ(eval_text(s, "startNode(null)", vars), "null");

  // The stored node changes: startNode sees the store, n the value it carries.
  ASSERT_TRUE(s.set_node_property(a, "name", PropertyValue::string("a2")).ok());
  EXPECT_EQ(eval_text(s, "[n.name, startNode(r).name]", vars), "['a', 'a2']");

  // The relationship goes with its node. Access by name and labels() now fail because they check
  // the store, while n['name'] still reads the carried property without that check.
  ASSERT_TRUE(s.detach_delete_node(a).ok());
  EXPECT_EQ(eval_text(s, "n.name", vars), "ERROR Node not found: " + std::to_string(a));
  EXPECT_EQ(eval_text(s, "r.x", vars), "ERROR Relationship not found: " + std::to_string(r));
  EXPECT_EQ(eval_text(s, "n['name']", vars), "'a'");
  // A start node that is gone gives null here and not an error, unlike the property access on r
  // above.
  EXPECT_EQ(eval_text(s, "startNode(r)", vars), "null");
  EXPECT_EQ(eval_text(s, "labels(n)", vars), "ERROR Node not found: " + std::to_string(a));
  EXPECT_EQ(eval_text(s, "endNode(r).x", vars), "null");
}

}  // namespace
}  // namespace quarl::test

// Start nodes and the node test: labels, property maps (evaluated once,
// an entry in error failing only when a candidate reaches it), parameter
// maps, and property-index candidates giving the rows a scan gives.
#include <algorithm>

#include "match_util.hpp"

namespace quarl::test {
namespace {

// Runs short MATCH queries over tiny hand-built graphs and compares the rendered rows as text. A
// failed match renders as one line starting with ERROR, so rows and errors go through the same
// comparison. The typed tests repeat for the store types in Stores. The index test instead builds
// two PropertyGraph instances with the same nodes, one of them indexed on the label and property
// queried, and asks both the same questions.
template <class S>
class StartNodes : public ::testing::Test {};
TYPED_TEST_SUITE(StartNodes, Stores);

// Takes its own copy, so the caller's rows keep their order. Duplicates stay in, so a row given
// twice still breaks a comparison.
Lines sorted(Lines l) {
  std::sort(l.begin(), l.end());
  return l;
}

TYPED_TEST(StartNodes, LabelsAndPropertyMaps) {
  TypeParam s = TypeParam::new_store();
  // A holds 30 as a float and B as an integer, so the {age: 30} query below finds both only if
  // numbers compare by value across the two types.
  node(s, {"Person"}, props({{"name", PropertyValue::string("A")}, {"age", PropertyValue::floating(30)}}));
  node(s, {"Person", "Admin"}, props({{"name", PropertyValue::string("B")}, {"age", PropertyValue::integer(30)}}));
  node(s, {"Admin"}, named("C"));
  auto run = [&](const char* q, RunOptions o = {}) { return sorted(run_match(s, q, std::move(o))); };
  EXPECT_EQ(run("MATCH (n:Person {age: 30}) RETURN 1"), (Lines{"n=(A)", "n=(B)"}));
  EXPECT_EQ(run("MATCH (n:Admin:Person) RETURN 1"), (Lines{"n=(B)"}));
  // C has no age at all: a null entry in a property map is met by a missing property, and A and B
  // drop out because theirs is set.
  EXPECT_EQ(run("MATCH (n {age: null}) RETURN 1"), (Lines{"n=(C)"}));
  EXPECT_EQ(run("MATCH (n:person) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (n:Admin {age: 30.0, name: 'B'}) RETURN 1"), (Lines{"n=(B)"}));
  EXPECT_EQ(run("MATCH (n:Admin {name: 'B', age: 31}) RETURN 1"), Lines{});
  // A parameter that is no map places no condition.
  EXPECT_EQ(run("MATCH (n:Admin $p) RETURN 1"), (Lines{"n=(B)", "n=(C)"}));
  ValueMap five;
  five.insert_or_assign("p", Value::integer(5));
  EXPECT_EQ(run("MATCH (n:Admin $p) RETURN 1", {five}), (Lines{"n=(B)", "n=(C)"}));
  ValueMap m;
  ValueMap pm;
  pm.insert_or_assign("name", Value::string("C"));
  m.insert_or_assign("p", Value::make_map(pm).value());
  EXPECT_EQ(run("MATCH (n:Admin $p) RETURN 1", {m}), (Lines{"n=(C)"}));
  // Hidden columns of an unbound start.
  EXPECT_EQ(run("MATCH (:Admin {name: 'C'}) RETURN 1", {.hidden = true}),
            (Lines{"__last_node__=(C) __path_start_node__=(C)"}));
}

TYPED_TEST(StartNodes, EntriesInErrorFailOnlyWhenReached) {
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s, {"L"}, named("A"));
  NodeId b = node(s, {}, named("B"));
  // No node has the label Missing, so the map is not tested against a candidate, and neither the
  // unknown name nor the unset parameter raises its error.
  EXPECT_EQ(run_match(s, "MATCH (n:Missing {k: nope}) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (n:Missing {k: $q}) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (n:L {k: $q}) RETURN 1"), (Lines{"ERROR Variable not found: parameter $q"}));
  // An earlier unequal entry keeps a later one from being reached.
  EXPECT_EQ(run_match(s, "MATCH (n:L {name: 'Z', k: nope}) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (n:L {name: 'A', k: nope}) RETURN 1"), (Lines{"ERROR Variable not found: nope"}));
  // Maps see the caller's bindings only, not the pattern's own variables.
  rel(s, a, b, "R", {});
  EXPECT_EQ(run_match(s, "MATCH (a)-->(b {x: a.x}) RETURN 1"), (Lines{"ERROR Variable not found: a"}));
  // Here a was bound by the first MATCH, so a.name + '' evaluates to 'A'. The one neighbour is
  // named B, which gives no row and no error.
  EXPECT_EQ(run_match(s, "MATCH (a:L) MATCH (a)-->(b {name: a.name + ''}) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (a:L) MATCH (a)-->(b {name: 'B'}) RETURN 1"), (Lines{"a=(A) b=(B)"}));
}

TYPED_TEST(StartNodes, BoundStartIsTestedAsItsValue) {
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s, {"L"}, named("A"));
  const NodeRecord* r = s.get_node(a);
  Value va = Value::node(node_value_from_record(a, r->labels, r->properties));
  auto in = [&](Value v) { return RunOptions{{}, {Vars{{"n", v}}}, true}; };
  EXPECT_EQ(run_match(s, "MATCH (n:L {name: 'A'}) RETURN 1", in(va)), (Lines{"n=(A)"}));
  EXPECT_EQ(run_match(s, "MATCH (n:X) RETURN 1", in(va)), Lines{});
  // A start variable already bound to Null or to an integer gives no rows: it is neither treated
  // as unbound nor reported as an error.
  EXPECT_EQ(run_match(s, "MATCH (n) RETURN 1", in(Value())), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (n) RETURN 1", in(Value::integer(1))), Lines{});
}

// The same rows with and without a property index, for every stored form
// an equal value can take.
TEST(StartNodesIndex, IndexGivesTheRowsOfAScan) {
  auto build = [](bool indexed) {
    PropertyGraph s;
    if (indexed) s.create_property_index("P", "id");
    // The last integer is 2^53 + 1, which a double cannot hold; converted, it rounds to
    // 9007199254740992.
    const PropertyValue ids[] = {PropertyValue::integer(1),    PropertyValue::floating(1.0),
                                 PropertyValue::string("1"),   PropertyValue::floating(0.0),
                                 PropertyValue::floating(-0.0), PropertyValue::integer(0),
                                 PropertyValue::boolean(true), PropertyValue::integer(9007199254740993)};
    // Names follow the array's positions, n0 to n7, and the expected rows below rely on that
    // order.
    int i = 0;
    for (const PropertyValue& id : ids)
      s.create_node({"P"}, props({{"name", PropertyValue::string("n" + std::to_string(i++))}, {"id", id}}));
    s.create_node({"Q"}, props({{"name", PropertyValue::string("q")}, {"id", PropertyValue::integer(1)}}));
    // The plain graph gets an index too, but on a label that no node carries, so it cannot supply
    // candidates for P.
    if (!indexed) s.create_property_index("Other", "id");
    return s;
  };
  PropertyGraph plain = build(false), indexed = build(true);
  ASSERT_TRUE(indexed.has_property_index("P", "id"));
  const char* queries[] = {
      "MATCH (n:P {id: 1}) RETURN 1",          "MATCH (n:P {id: 1.0}) RETURN 1",
      "MATCH (n:P {id: '1'}) RETURN 1",        "MATCH (n:P {id: -0.0}) RETURN 1",
      "MATCH (n:P {id: 0}) RETURN 1",          "MATCH (n:P {id: true}) RETURN 1",
      "MATCH (n:P {id: 0.0 / 0.0}) RETURN 1",  "MATCH (n:P {id: 9007199254740993}) RETURN 1",
      "MATCH (n:P {id: 9007199254740992.0}) RETURN 1", "MATCH (n:P:Q {id: 1}) RETURN 1",
      "MATCH (n:Q:P {id: 1, name: 'n0'}) RETURN 1",    "MATCH (n:P {id: $id}) RETURN 1",
  };
  for (const char* q : queries) {
    ValueMap p;
    p.insert_or_assign("id", Value::integer(0));
    Lines a = sorted(run_match(plain, q, {p})), b = sorted(run_match(indexed, q, {p}));
    EXPECT_EQ(a, b) << q;
  }
  // The string "1" (n2) and the boolean true (n6) are not equal to the number 1.
  EXPECT_EQ(sorted(run_match(indexed, "MATCH (n:P {id: 1}) RETURN 1")), (Lines{"n=(n0)", "n=(n1)"}));
  EXPECT_EQ(sorted(run_match(indexed, "MATCH (n:P {id: 0}) RETURN 1")), (Lines{"n=(n3)", "n=(n4)", "n=(n5)"}));
  // n7 stores 9007199254740993, so this row appears only because an integer is compared with a
  // float after rounding to a double.
  EXPECT_EQ(run_match(indexed, "MATCH (n:P {id: 9007199254740992.0}) RETURN 1"), (Lines{"n=(n7)"}));
  // An entry in error fails with and without the index, though no node
  // holds the indexed value.
  for (PropertyGraph* s : {&plain, &indexed})
    EXPECT_EQ(run_match(*s, "MATCH (n:P {x: nope, id: 99}) RETURN 1"), (Lines{"ERROR Variable not found: nope"}));
}

}  // namespace
}  // namespace quarl::test

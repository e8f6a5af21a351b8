// Single hops: directions in each store's adjacency order, types, bound
// variables (no wildcard), relationship uniqueness along a chain, and the
// hidden columns the steps leave.
#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class Expansion : public ::testing::Test {};
TYPED_TEST_SUITE(Expansion, Stores);

// a -e1:T1-> b, a -e2:T2-> c, c -e3:T1-> a, a -e4:T2-> a (created in this order)
template <class S>
S triangle_with_loop() {
  S s = S::new_store();
  NodeId a = node(s, {}, named("a")), b = node(s, {}, named("b")), c = node(s, {}, named("c"));
  rel(s, a, b, "T1", named("e1"));
  rel(s, a, c, "T2", named("e2"));
  rel(s, c, a, "T1", named("e3"));
  rel(s, a, a, "T2", named("e4"));
  return s;
}

TYPED_TEST(Expansion, DirectionsInAdjacencyOrder) {
  TypeParam s = triangle_with_loop<TypeParam>();
  bool newest = newest_first<TypeParam>();
  auto run = [&](const char* q) { return run_match(s, q); };
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r]->(y) RETURN 1"),
            (newest ? Lines{"x=(a) r=[e4] y=(a)", "x=(a) r=[e2] y=(c)", "x=(a) r=[e1] y=(b)"}
                   : Lines{"x=(a) r=[e1] y=(b)", "x=(a) r=[e2] y=(c)", "x=(a) r=[e4] y=(a)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})<-[r]-(y) RETURN 1"),
            (newest ? Lines{"x=(a) r=[e4] y=(a)", "x=(a) r=[e3] y=(c)"}
                   : Lines{"x=(a) r=[e3] y=(c)", "x=(a) r=[e4] y=(a)"}));
  // Both: the outgoing list, then the incoming one without the self-loop.
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r]-(y) RETURN 1"),
            (newest ? Lines{"x=(a) r=[e4] y=(a)", "x=(a) r=[e2] y=(c)", "x=(a) r=[e1] y=(b)", "x=(a) r=[e3] y=(c)"}
                   : Lines{"x=(a) r=[e1] y=(b)", "x=(a) r=[e2] y=(c)", "x=(a) r=[e4] y=(a)", "x=(a) r=[e3] y=(c)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r:T1]-(y) RETURN 1"), (Lines{"x=(a) r=[e1] y=(b)", "x=(a) r=[e3] y=(c)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r:t1|T3]-(y) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (x {name: 'c'})-[:T1|T2]->(y {name: 'a'}) RETURN 1"), (Lines{"x=(c) y=(a)"}));
  // No relationship twice in one chain; nodes may repeat.
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[p:T2]->(y)-[q:T2]->(z) RETURN 1"),
            (newest ? Lines{"x=(a) p=[e4] y=(a) q=[e2] z=(c)"}
                   : Lines{"x=(a) p=[e4] y=(a) q=[e2] z=(c)"}));
  EXPECT_EQ(run("MATCH (x)-[p]->(x) RETURN 1"), (Lines{"x=(a) p=[e4]"}));
  EXPECT_EQ(run("MATCH (x {name: 'b'})-[p]->(y) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'a'})-[p:T1]->(y) RETURN 1", {.hidden = true}),
            (Lines{"x=(a) __last_node__=(b) __path_start_node__=(a) __path_relationships__=[[e1]] p=[e1] y=(b)"}));
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'c'})-[p]->(y)-[q:T1]->(z) RETURN 1", {.hidden = true}),
            (Lines{"x=(c) __last_node__=(b) __path_start_node__=(c) __path_relationships__=[[e3] [e1]] p=[e3] y=(a) "
                   "q=[e1] z=(b)"}));
}

TYPED_TEST(Expansion, BoundVariablesHoldTheirStepNoWildcard) {
  TypeParam s = triangle_with_loop<TypeParam>();
  auto in = [](Vars v) { return RunOptions{{}, {std::move(v)}, false}; };
  // Bind what a first MATCH finds, then match again with it bound.
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'c'})-[r]->(y) MATCH (u)-[r]->(v) RETURN 1"),
            (Lines{"x=(c) r=[e3] y=(a) u=(c) v=(a)"}));
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'c'})-[r]->(y) MATCH (u)<-[r]-(v) RETURN 1"),
            (Lines{"x=(c) r=[e3] y=(a) u=(a) v=(c)"}));
  EXPECT_EQ(run_match(s, "MATCH (y {name: 'b'}) MATCH (x)-[r]->(y) RETURN 1"), (Lines{"y=(b) x=(a) r=[e1]"}));
  EXPECT_EQ(run_match(s, "MATCH (y {name: 'b'}) MATCH (x)-[r]->(y)-[q]->(z) RETURN 1"), Lines{});
  // Null or a value of another kind matches nothing.
  EXPECT_EQ(run_match(s, "MATCH (x)-[r]->(y) RETURN 1", in({{"r", Value()}})), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (x)-[r]->(y) RETURN 1", in({{"y", Value()}})), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (x)-[r]->(y) RETURN 1", in({{"y", Value::integer(1)}})), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'c'})-[r]->(y) MATCH (u)-[y]->(v) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "OPTIONAL MATCH (x:Missing) MATCH (a)-->(x) RETURN 1"), Lines{});
  EXPECT_EQ(run_match(s, "MATCH (a)-->(b) RETURN 1", in({{"b", Value::integer(1)}})), Lines{});
}

}  // namespace
}  // namespace quarl::test

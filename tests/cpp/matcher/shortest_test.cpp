// shortestPath and allShortestPaths: the relationship pattern's types,
// direction, bounds and variable honoured, one search per first node, the
// stores' own tie-breaks, self-pairs, and the errors of malformed parts.
#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class Shortest : public ::testing::Test {};
TYPED_TEST_SUITE(Shortest, Stores);

// The diamond A->B, A->C (newer), B->D, C->D, and D -X-> A.
template <class S>
S diamond() {
  S s = S::new_store();
  NodeId a = node(s, {"N"}, named("A")), b = node(s, {"N"}, named("B")), c = node(s, {"N"}, named("C")),
         d = node(s, {"N"}, named("D"));
  rel(s, a, b, "R", named("ab"));
  rel(s, a, c, "R", named("ac"));
  rel(s, b, d, "R", named("bd"));
  rel(s, c, d, "R", named("cd"));
  rel(s, d, a, "X", named("da"));
  return s;
}

TYPED_TEST(Shortest, PathsFollowThePattern) {
  TypeParam s = diamond<TypeParam>();
  bool newest = newest_first<TypeParam>();
  auto run = [&](const std::string& q) { return run_match(s, q); };
  auto sp = [&](const char* part) { return run(std::string("MATCH p = ") + part + " RETURN 1"); };
  std::string via_c = "a=(A) d=(D) p=<(A) [ac] (C) [cd] (D)>", via_b = "a=(A) d=(D) p=<(A) [ab] (B) [bd] (D)>";
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[*]->(d {name: 'D'}))"), (Lines{newest ? via_c : via_b}));
  EXPECT_EQ(sp("allShortestPaths((a {name: 'A'})-[*]->(d {name: 'D'}))"),
            (newest ? Lines{via_c, via_b} : Lines{via_b, via_c}));
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[*..1]->(d {name: 'D'}))"), Lines{});
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[:X*]->(d {name: 'D'}))"), Lines{});
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})<-[*]-(d {name: 'D'}))"), (Lines{"a=(A) d=(D) p=<(A) [da] (D)>"}));
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[*]-(d {name: 'D'}))"), (Lines{"a=(A) d=(D) p=<(A) [da] (D)>"}));
  EXPECT_EQ(sp("shortestPath((a {name: 'D'})-[:R*]->(d {name: 'A'}))"), Lines{});
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[:R* {name: 'ab'}]->(d))"), (Lines{"a=(A) d=(B) p=<(A) [ab] (B)>"}));
  // The relationship variable: the path's list, or the one relationship.
  EXPECT_EQ(run("MATCH shortestPath((a {name: 'A'})-[r:R*]->(d {name: 'B'})) RETURN 1"),
            (Lines{"a=(A) d=(B) r=[[ab]]"}));
  EXPECT_EQ(run("MATCH shortestPath((a {name: 'A'})-[r]->(d:N)) RETURN 1").size(), 2u);
  EXPECT_EQ(run("MATCH shortestPath((a {name: 'A'})-[r]->(d {name: 'B'})) RETURN 1"), (Lines{"a=(A) d=(B) r=[ab]"}));
  // Self-pairs: the one-node path when the minimum is 0.
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[*]->(a))"), Lines{});
  EXPECT_EQ(sp("shortestPath((a {name: 'A'})-[*0..]->(a))"), (Lines{"a=(A) p=<(A)>"}));
  EXPECT_EQ(run("MATCH p = shortestPath((a {name: 'A'})-[r*0..]->(b {name: 'A'})) RETURN 1"),
            (Lines{"a=(A) b=(A) r=[] p=<(A)>"}));
  EXPECT_EQ(sp("shortestPath((a:N)-[*]->(a:N))"), Lines{});
  // Every last node from one search; pairs without a path give nothing.
  Lines from_a = sp("shortestPath((a {name: 'A'})-[*]->(d:N))");
  EXPECT_EQ(from_a.size(), 3u);
  EXPECT_EQ(sp("shortestPath((a:N)-[:R*]->(d:N))").size(), 5u);
  EXPECT_EQ(sp("allShortestPaths((a:N)-[:R*]->(d:N))").size(), 6u);
  // Ends bound by an earlier clause, or by an earlier part.
  EXPECT_EQ(run("MATCH (a {name: 'A'}), (d {name: 'D'}) MATCH p = shortestPath((a)-[*]->(d)) RETURN 1"),
            (Lines{newest ? via_c : via_b}));
  EXPECT_EQ(run("MATCH (a {name: 'A'}), (d {name: 'D'}), p = allShortestPaths((a)-[*]->(d)) RETURN 1"),
            (newest ? Lines{via_c, via_b} : Lines{via_b, via_c}));
}

TYPED_TEST(Shortest, MalformedPartsFailBeforeTheStoreIsRead) {
  TypeParam s = diamond<TypeParam>();
  auto run = [&](const char* q) { return run_match(s, q); };
  EXPECT_EQ(run("MATCH p = shortestPath((a)) RETURN 1"),
            (Lines{"ERROR Path error: shortestPath requires at least one relationship"}));
  EXPECT_EQ(run("MATCH p = allShortestPaths((a)-->(b)-->(c)) RETURN 1"),
            (Lines{"ERROR Path error: shortestPath requires exactly one relationship, got 2"}));
  EXPECT_EQ(run("MATCH p = shortestPath((a)-[*2..]->(b)) RETURN 1"),
            (Lines{"ERROR Path error: shortestPath requires a minimum length of 0 or 1, got 2"}));
  EXPECT_EQ(run("MATCH p = shortestPath((a:Missing)-[*2..]->(b)) RETURN 1"),
            (Lines{"ERROR Path error: shortestPath requires a minimum length of 0 or 1, got 2"}));
  // A part without rows before it ends the match first.
  EXPECT_EQ(run("MATCH (x:Missing), p = shortestPath((a)) RETURN 1"), Lines{});
}

}  // namespace
}  // namespace quarl::test

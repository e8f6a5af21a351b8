// What the updating clauses report: the seven counters and the ten sets of
// a query's change set, for CREATE's label counting, DELETE's withdrawal of
// creations of the same change set, SET and REMOVE pairs, and the sums over
// statements and UNION parts; the set of entities a clause changed.
#include <gtest/gtest.h>

#include <set>

#include "executor/changes/touched.hpp"
#include "update_util.hpp"

namespace quarl::test {
namespace {

TEST(ChangeSets, NewMergeAndRecount) {
  ChangeSet a;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(stats_text(a.stats), "0 0 0 0 0 0 0");
  // An empty set holds no memory (FOREACH makes one per run).
  EXPECT_EQ(a.node_property_pairs.capacity(), 0u);
  EXPECT_TRUE(collect_labels(LabelSet()).empty());

  a.node_property_pairs.emplace(5, "name");
  a.stats.nodes_created = 3;
  a.stats.properties_set = 1;
  ChangeSet b;
  b.node_property_pairs.emplace(5, "name");
  b.created_node_ids.insert(7);
  b.stats.nodes_created = 2;
  b.stats.properties_set = 4;
  merge_change_set(a, std::move(b));
  EXPECT_EQ(a.node_property_pairs.size(), 1u);
  EXPECT_EQ(a.created_node_ids.size(), 1u);
  EXPECT_EQ(stats_text(a.stats), "5 0 0 0 1 0 0");  // derived counters wait for the recount
  a.recount();
  EXPECT_EQ(stats_text(a.stats), "5 0 0 0 1 0 0");
}

// Creations arriving out of order, withdrawn, and merged from either side.
TEST(ChangeSets, CreatedIdsAndPairsInAnyOrder) {
  CreatedIds ids;
  for (std::uint64_t id : {5, 3, 9, 4, 8}) EXPECT_TRUE(ids.insert(id));
  EXPECT_FALSE(ids.insert(4));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_TRUE(ids.contains(3) && ids.contains(5) && ids.contains(8) && !ids.contains(6));
  EXPECT_TRUE(ids.erase(4));
  EXPECT_FALSE(ids.erase(4));
  EXPECT_FALSE(ids.erase(7));
  EXPECT_FALSE(ids.contains(4));
  CreatedIds older;
  for (std::uint64_t id : {1, 2, 6}) older.insert(id);
  older.erase(2);
  ids.merge(std::move(older));
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_TRUE(ids.contains(1) && ids.contains(6) && !ids.contains(2) && !ids.contains(4));

  const PropertyValue one = PropertyValue::integer(1);
  const PropertyMap ab{{"a", one}, {"b", one}}, a{{"a", one}, {"n", PropertyValue::null()}};
  PropertyPairs pairs;
  pairs.add_created(10, ab);
  pairs.add_created(11, ab);
  pairs.add_created(12, a);
  EXPECT_EQ(pairs.size(), 5u);
  EXPECT_FALSE(pairs.emplace(11, "b"));
  EXPECT_TRUE(pairs.emplace(12, "b"));
  EXPECT_TRUE(pairs.emplace(12, "n"));
  EXPECT_TRUE(pairs.contains(10, "a") && !pairs.contains(13, "a"));
  PropertyPairs earlier;
  earlier.add_created(3, a);
  earlier.emplace(10, "a");
  earlier.emplace(10, "c");
  pairs.merge(std::move(earlier));
  EXPECT_EQ(pairs.size(), 9u);
  EXPECT_TRUE(pairs.contains(3, "a") && pairs.contains(10, "c") && !pairs.contains(3, "n"));
}

struct Case {
  const char* setup;  // committed first (may be empty)
  const char* query;
  const char* stats;  // see stats_text
  const char* sets;   // see sets_text
};

const Case kCases[] = {
    {"", "CREATE (n:A)", "1 0 0 0 0 1 0", "1 0 1 0 0 0 0 0 0 0"},
    // Label names count once each, and only when no node carried them.
    {"", "CREATE (:A), (:A:B)", "2 0 0 0 0 2 0", "2 0 2 0 0 0 0 0 0 0"},
    {"CREATE (:A)", "CREATE (:A)", "1 0 0 0 0 0 0", "0 0 1 0 0 0 0 0 0 0"},
    {"", "UNWIND [1, 2, 3] AS i CREATE (:P {v: i})", "3 0 0 0 3 1 0", "1 0 3 0 0 0 3 0 0 0"},
    // A stored null is kept but not counted.
    {"", "CREATE (n {p: null, q: 1})", "1 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0 0"},
    {"", "CREATE (a)-[:R {w: 1, z: null}]->(b)", "2 0 1 0 1 0 0", "0 0 2 1 0 0 0 1 0 0"},
    {"", "CREATE ()-[r:R {w: 1}]->() SET r.w = 2, r.v = 3", "2 0 1 0 2 0 0", "0 0 2 1 0 0 0 2 0 0"},
    // Deleting what the same change set created withdraws the creation.
    {"", "CREATE (n:Person) DELETE n", "0 0 0 0 0 1 0", "1 0 0 0 0 0 0 0 0 0"},
    {"", "CREATE (a)-[r:R]->(b) DELETE r", "2 0 0 0 0 0 0", "0 0 2 0 0 0 0 0 0 0"},
    // Relationships removed with a node count as deleted (a self-loop once).
    {"", "CREATE (a)-[:R]->(a) DETACH DELETE a", "0 0 1 1 0 0 0", "0 0 0 1 0 1 0 0 0 0"},
    // A DELETE inside FOREACH records into the FOREACH's own change set.
    {"", "CREATE (n) FOREACH (x IN [1] | DELETE n)", "1 1 0 0 0 0 0", "0 0 1 0 1 0 0 0 0 0"},
    {"", "FOREACH (x IN [1, 2] | CREATE (:F {v: x}))", "2 0 0 0 2 1 0", "1 0 2 0 0 0 2 0 0 0"},
    // SET records every label it applies, new or not.
    {"", "CREATE (a), (b), (c) SET a:A, b:A, c:A", "3 0 0 0 0 1 0", "1 0 3 0 0 0 0 0 3 0"},
    {"", "CREATE (n:Person) SET n:Person", "1 0 0 0 0 1 0", "1 0 1 0 0 0 0 0 1 0"},
    // REMOVE records only what was there.
    {"", "CREATE (n:A:B {p: 1}) REMOVE n:A, n:C, n.p, n.q", "1 0 0 0 1 2 1", "2 1 1 0 0 0 1 0 0 1"},
    {"", "CREATE (n {a: 1, b: 2}) SET n = {}", "1 0 0 0 2 0 0", "0 0 1 0 0 0 2 0 0 0"},
    {"", "CREATE (n {a: 1, b: 2}) SET n = {a: 3, c: 4}", "1 0 0 0 3 0 0", "0 0 1 0 0 0 3 0 0 0"},
    {"", "CREATE (n) SET n.p = null", "1 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0 0"},
    {"", "CREATE (n {a: 1}) SET n += {}, n = null, n += 5", "1 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0 0"},
    // Consecutive creations share their keys; a later touch of one of
    // those keys counts once, a key created as null counts when set.
    {"", "UNWIND [1, 2, 3] AS i CREATE (:A {x: i})-[:R {w: i}]->(:B {y: i, z: null}) "
         "WITH 1 AS one MATCH (a:A {x: 2})-->(b) SET a.x = 5, b.y = 6, b.z = 7",
     "6 0 3 0 10 2 0", "2 0 6 3 0 0 7 3 0 0"},
    {"", "CREATE (n {a: 1}) FOREACH (x IN [1, 2] | SET n.a = x, n.b = x)", "1 0 0 0 2 0 0",
     "0 0 1 0 0 0 2 0 0 0"},
    // A withdrawn creation in the middle of a run; its pairs still count.
    {"", "UNWIND [1, 2, 3] AS i CREATE (n:W {i: i}) WITH n WHERE n.i = 2 DELETE n", "2 0 0 0 3 1 0",
     "1 0 2 0 0 0 3 0 0 0"},
    // Statements and UNION parts: the counters add up, the sets unite.
    {"", "CREATE (:A); CREATE (:B)-[:R]->(:C)", "3 0 1 0 0 3 0", "3 0 3 1 0 0 0 0 0 0"},
    {"", "CREATE (:A) RETURN 1 AS x UNION CREATE (:A) RETURN 1 AS x", "2 0 0 0 0 1 0",
     "1 0 2 0 0 0 0 0 0 0"},
    {"", "CREATE (n:X {p: 1}) SET n.p = 2; CREATE (:X {p: 1})", "2 0 0 0 2 1 0",
     "1 0 2 0 0 0 2 0 0 0"},
    // Each statement counts what it touched, even the same pair again.
    {"CREATE (:X {p: 0})", "MATCH (n:X) SET n.p = 1; MATCH (n:X) SET n.p = 2", "0 0 0 0 2 0 0",
     "0 0 0 0 0 0 1 0 0 0"},
    // A creation is withdrawn only within its own statement.
    {"", "CREATE (:X); MATCH (n:X) DELETE n", "1 1 0 0 0 1 1", "1 1 1 0 1 0 0 0 0 0"},
    {"CREATE (a:A)-[:R]->(b), (a)-[:L]->(a)", "MATCH (a:A) DETACH DELETE a", "0 1 0 2 0 0 1",
     "0 1 0 0 1 2 0 0 0 0"},
};

// Ids dense, far apart, and far ones the bitmap reaches later: each id is
// held and visited, nothing else is.
TEST(ChangeSets, TouchedIds) {
  const std::vector<std::vector<std::uint64_t>> cases = {
      {},
      {0, 1, 2, 63, 64, 65, 1000},
      {1ull << 40, 7, std::uint64_t(-1)},
      {5000, 3, 4},                              // 5000 is far until the bitmap grows to it
      {9000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9000, 4000},
  };
  for (const auto& ids : cases) {
    IdSet s;
    std::set<std::uint64_t> want;
    std::vector<std::uint64_t> more = ids;
    for (std::uint64_t i = 0; !ids.empty() && i < 3000; ++i) more.push_back(i * 3);
    for (std::uint64_t id : more) {
      s.insert(id);
      want.insert(id);
    }
    EXPECT_EQ(s.empty(), want.empty());
    std::set<std::uint64_t> seen;
    s.for_each([&](std::uint64_t id) { seen.insert(id); });
    EXPECT_EQ(seen, want);
    for (std::uint64_t probe : {0ull, 1ull, 2ull, 5ull, 64ull, 4000ull, 5000ull, 9001ull, 1ull << 40})
      EXPECT_EQ(s.contains(probe), want.count(probe) == 1) << probe;
  }
  Touched a, b;
  EXPECT_TRUE(a.empty());
  b.relationships.insert(1u << 30);
  a.add(b);
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a.relationships.contains(1u << 30));
  EXPECT_FALSE(a.nodes.contains(1u << 30));
}

TEST(Counters, Table) {
  for (const Case& c : kCases) {
    PropertyGraph g;
    if (*c.setup) must_run(g, c.setup);
    auto r = run_query(g, c.query);
    ASSERT_TRUE(r.ok()) << c.query << ": " << r.error;
    EXPECT_EQ(stats_text(r.run->result().changes.stats), c.stats) << c.query;
    EXPECT_EQ(sets_text(r.run->result().changes), c.sets) << c.query;
  }
}

}  // namespace
}  // namespace quarl::test

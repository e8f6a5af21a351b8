// The undo log of a query: one entry per store change, none for changes
// that change nothing, none left after commit; and a rollback of any mix of
// changes to a seeded graph (with a freed slot) brings back exactly what
// was there, orders included, without lowering an id counter.
#include <gtest/gtest.h>

#include "executor/changes/undo_log_impl.hpp"
#include "executor/clauses/mutations.hpp"
#include "stores/store_test_util.hpp"
#include "update_util.hpp"

#include <cstdlib>
#include <new>

// This program's allocations: the one numbered fail_at (counted from when it
// is set) throws std::bad_alloc; -1 turns that off.
namespace {
thread_local long fail_at = -1;
}
void* operator new(std::size_t n) {
  if (fail_at >= 0 && fail_at-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quarl::test {
namespace {

struct EntryCase {
  const char* query;
  const char* entries;
};

const EntryCase kEntryCases[] = {
    {"CREATE (n:A {p: 1}) SET n.p = 2, n:B, n:A REMOVE n.p, n:A SET n = {q: 1} DETACH DELETE n",
     "NodeCreated NodePropertySet LabelAdded NodePropertyRemoved LabelRemoved NodePropertiesReplaced "
     "NodeDetachDeleted"},
    {"CREATE (a)-[r:R {w: 1}]->(b) SET r.w = 2 REMOVE r.w SET r = {x: 1} DELETE r",
     "NodeCreated NodeCreated RelationshipCreated RelationshipPropertySet RelationshipPropertyRemoved "
     "RelationshipPropertiesReplaced RelationshipDeleted"},
    {"CREATE (n) DELETE n", "NodeCreated NodeDeleted"},
    // Changes that change nothing record nothing.
    {"CREATE (n:A) SET n:A REMOVE n.missing, n:Missing", "NodeCreated"},
    {"CREATE (n {a: 1}) SET n += {a: 2, b: 3}", "NodeCreated NodePropertySet NodePropertySet"},
    {"FOREACH (x IN [1, 2] | CREATE (:F))", "NodeCreated NodeCreated"},
    {"CREATE INDEX ON :P(id)", "IndexCreated"},
    {"CREATE INDEX ON :P(id); CREATE INDEX ON :P(id); DROP INDEX ON :P(id)",
     "IndexCreated IndexDropped"},
    {"UNWIND [] AS x CREATE (n)", ""},
};

TEST(UndoEntries, OnePerChangeNoneAfterCommit) {
  for (const EntryCase& c : kEntryCases) {
    PropertyGraph g;
    auto r = run_query(g, c.query);
    ASSERT_TRUE(r.ok()) << c.query << ": " << r.error;
    EXPECT_EQ(undo_text(r.run->undo()), c.entries) << c.query;
    r.run->commit();
    EXPECT_TRUE(r.run->undo().empty());
    EXPECT_EQ(r.run->undo().entries().capacity(), 0u);
  }
}

template <class S>
class Rollback : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(Rollback, Stores);

// The dump without its counters line (the undo keeps counters up).
std::string body(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

// Nodes 1..5 of the seed by position (n[1] .. n[5]); n[2] is deleted.
template <class S>
void seed(S& g, std::vector<NodeId>& n) {
  std::vector<std::string> ab{"A", "B"}, a{"A"}, b{"B"};
  NodeId n1 = g.create_node(ab, props({{"id", 1}, {"x", 10}}));
  NodeId n2 = g.create_node(a, props({{"id", 2}}));
  NodeId n3 = g.create_node(b, props({{"id", 3}, {"y", 1}}));
  NodeId n4 = g.create_node(a, props({{"id", 4}}));
  NodeId n5 = g.create_node(ab, props({{"id", 5}}));
  ASSERT_TRUE(g.create_relationship(n1, n3, "R", props({{"w", 1}})).ok());
  ASSERT_TRUE(g.create_relationship(n3, n1, "S", {}).ok());
  ASSERT_TRUE(g.create_relationship(n4, n4, "L", {}).ok());
  ASSERT_TRUE(g.create_relationship(n4, n1, "R", props({{"w", 2}})).ok());
  ASSERT_TRUE(g.create_relationship(n5, n1, "R", {}).ok());
  // A freed slot: the next creation reuses it.
  ASSERT_TRUE(g.delete_node(n2).ok());
  n = {0, n1, n2, n3, n4, n5};
}

// Every kind of change to the seeded graph, recorded in `log`.
template <class S>
void change_everything(S& g, const std::vector<NodeId>& n, UndoLog& log) {
  Mutations<S> w(g, log);
  std::vector<std::string> c{"C", "A"};
  NodeId fresh = w.create_node(c, props({{"id", 9}}));
  RelId fr = w.create_relationship(fresh, n[1], "N", props({{"w", 3}})).value();
  ASSERT_TRUE(w.set_node_property(n[1], "x", PropertyValue::integer(11)).ok());
  ASSERT_TRUE(w.set_node_property(n[1], "z", PropertyValue::null()).ok());
  ASSERT_TRUE(w.remove_node_property(n[1], "id").value());
  ASSERT_TRUE(w.replace_node_properties(n[3], props({{"q", 1}})).ok());
  ASSERT_TRUE(w.add_label(n[3], "A").ok());
  ASSERT_TRUE(w.remove_label(n[1], "A").value());
  ASSERT_TRUE(w.set_relationship_property(fr, "w", PropertyValue::integer(4)).ok());
  RelId r1 = g.outgoing_relationships(n[1]).front().rel->id;
  ASSERT_TRUE(w.remove_relationship_property(r1, "w").value());
  ASSERT_TRUE(w.replace_relationship_properties(r1, props({{"k", 1}})).ok());
  ASSERT_TRUE(w.delete_relationship(r1).ok());
  EXPECT_EQ(fmt_executor_error(w.delete_node(n[3]).error()), fill(StoreTraits<S>::kRefusal, n[3]));
  std::vector<RelId> gone;
  ASSERT_TRUE(w.detach_delete_node(n[4], &gone).ok());
  EXPECT_EQ(gone.size(), 2u);  // the self-loop once
  ASSERT_TRUE(w.detach_delete_node(n[1], nullptr).ok());
  ASSERT_TRUE(w.delete_node(fresh).ok());
  if constexpr (SchemaBackend<S>) w.set_property_index("A", "id", false);
}

TYPED_TEST(Rollback, EveryKindOfChangeComesBackExactly) {
  using S = TypeParam;
  S g = S::new_store();
  std::vector<NodeId> n;
  seed(g, n);
  if constexpr (SchemaBackend<S>) g.create_property_index("A", "id");
  const std::vector<std::string> labels{"A", "B", "C"};
  const std::string before = dump_store(g, labels);
  const NodeId next_node = g.next_node_id();
  const RelId next_rel = g.next_relationship_id();

  UndoLog log;
  change_everything(g, n, log);
  EXPECT_NE(body(dump_store(g, labels)), body(before));
  ASSERT_TRUE(rollback(log, g).ok());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(body(dump_store(g, labels)), body(before));
  EXPECT_GE(g.next_node_id(), next_node + 1);
  EXPECT_GE(g.next_relationship_id(), next_rel + 1);
  if constexpr (SchemaBackend<S>) {
    EXPECT_TRUE(g.has_property_index("A", "id"));
    EXPECT_EQ(g.indexed_count("A", "id", PropertyValue::integer(1)), 1u);
    EXPECT_EQ(g.indexed_count("A", "id", PropertyValue::integer(9)), 0u);
  }
  // A later creation takes the freed slot again and an id never used.
  std::vector<std::string> none;
  NodeId later = g.create_node(none, {});
  EXPECT_GE(later, next_node + 1);
}

// For k = 0, 1, …: `changes` to a freshly seeded graph, then their
// rollback with its allocation k failing, judged by `check(r, exact, log, k)`
// (exact: the graph is back as seeded); until a rollback makes fewer than
// k + 1 allocations, which must then be exact.
template <class S, class Changes, class Check>
void roll_back_failing_each_allocation(Changes&& changes, Check&& check) {
  const std::vector<std::string> labels{"A", "B", "C"};
  for (long k = 0; !::testing::Test::HasFailure(); ++k) {
    S g = S::new_store();
    std::vector<NodeId> n;
    seed(g, n);
    if constexpr (SchemaBackend<S>) g.create_property_index("A", "id");
    const std::string before = dump_store(g, labels);
    UndoLog log;
    changes(g, n, log);
    fail_at = k;
    auto r = rollback(log, g);
    const bool failed_one = fail_at < 0;
    fail_at = -1;
    const bool exact = body(dump_store(g, labels)) == body(before);
    check(r, exact, log, k);
    if (!failed_one) {
      EXPECT_TRUE(r.ok() && exact) << "nothing failed, allocation " << k;
      break;
    }
  }
}

// Whichever allocation of a rollback of creations fails, the rollback
// tries the step again and brings the graph back exactly.
TYPED_TEST(Rollback, OfCreationsSurvivesAFailedAllocation) {
  using S = TypeParam;
  auto create = [](S& g, const std::vector<NodeId>& n, UndoLog& log) {
    Mutations<S> w(g, log);
    std::vector<std::string> ca{"C", "A"};
    NodeId a = w.create_node(ca, props({{"id", 9}}));
    NodeId b = w.create_node(ca, props({{"id", 1}, {"k", 2}}));
    ASSERT_TRUE(w.create_relationship(a, n[1], "N", props({{"w", 3}})).ok());
    ASSERT_TRUE(w.create_relationship(b, a, "M", {}).ok());
    ASSERT_TRUE(w.create_relationship(b, b, "L", {}).ok());
  };
  roll_back_failing_each_allocation<S>(create, [](auto& r, bool exact, const UndoLog&, long k) {
    EXPECT_TRUE(r.ok()) << "allocation " << k << ": " << fmt_executor_error(r.error());
    EXPECT_TRUE(exact) << "allocation " << k;
  });
}

// Whichever allocation of a rollback of every kind of change fails, the
// rollback finishes without a fault (the sanitizer build checks) and either
// brings the graph back exactly or reports that it could not.
TYPED_TEST(Rollback, OfEverythingEndsWhateverAllocationFails) {
  using S = TypeParam;
  roll_back_failing_each_allocation<S>(change_everything<S>, [](auto& r, bool exact, const UndoLog& log, long k) {
    EXPECT_TRUE(log.empty());
    if (r.ok()) {
      EXPECT_TRUE(exact) << "allocation " << k;
    }
  });
}

TYPED_TEST(Rollback, FailedQueryLeavesTheStoreAsItWas) {
  using S = TypeParam;
  S g = S::new_store();
  std::vector<NodeId> n;
  seed(g, n);
  const std::string before = dump_store(g, {"A", "B", "F"});
  auto r = run_query(g,
                     "CREATE (a:F {v: 1})-[:R]->(b:F); FOREACH (x IN [1, 2] | CREATE (:F {v: x})); "
                     "UNWIND [1] AS x CREATE (n:F) SET n.p = 1, n:G REMOVE n:F DETACH DELETE n "
                     "SET x.p = {k: 1}");
  EXPECT_EQ(r.error, "Type error: Cannot store map as property value");
  EXPECT_TRUE(r.run->undo().empty());
  EXPECT_EQ(body(dump_store(g, {"A", "B", "F"})), body(before));
}

}  // namespace
}  // namespace quarl::test

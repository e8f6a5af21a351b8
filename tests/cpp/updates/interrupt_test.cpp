// Queries stopped at every poll: for each query of a table, on each store,
// the check says stop at its first call, then its second, and so on until
// the query finishes before it is asked. Every stopped run must fail with
// "interrupted" (reported as such in the WARN event) and leave the store
// exactly as it was; a poll that loops on after a stop, or a stop that lets
// a partial result through, shows here.
#include <gtest/gtest.h>

#include "stores/store_test_util.hpp"
#include "support/interrupt.hpp"
#include "support/trace.hpp"
#include "update_util.hpp"

namespace quarl::test {
namespace {

long g_calls = 0;
long g_stop_at = 0;
bool stop_at_call() { return ++g_calls >= g_stop_at; }

std::vector<std::string> g_warnings;
void capture(void*, std::string_view, trace::Level level, std::string_view, const trace::Span*,
             std::span<const trace::Field> fields) {
  if (level != trace::Level::Warn) return;
  for (const trace::Field& f : fields)
    if (f.name == "error") g_warnings.emplace_back(std::get<std::string_view>(f.value));
}

constexpr const char* kSeed =
    "CREATE (a:A {id: 1, x: 10})-[:R {w: 1}]->(b:B {id: 2})-[:R {w: 2}]->(c:A:B {id: 3}), "
    "(c)-[:S]->(a), (d:A {id: 4})-[:R]->(d), (e {id: 5})-[:R]->(b), (a)-[:R]->(e)";

// Each runs on the seeded graph; together they reach every kind of loop
// that polls.
constexpr const char* kQueries[] = {
    "MATCH (a), (b) WHERE a.id + b.id = 6 RETURN count(*) AS n",
    "MATCH (a {id: 1})-[*1..3]-(b) RETURN b.id AS b ORDER BY b",
    "MATCH p = shortestPath((a {id: 1})-[*]-(b {id: 4})) RETURN length(p) AS l",
    "MATCH p = allShortestPaths((a)-[*..3]->(b)) WHERE a <> b RETURN count(p) AS n",
    "MATCH (a:A)-[r:R]->(b) WITH a, count(r) AS c WHERE c > 0 RETURN DISTINCT c",
    "UNWIND range(1, 24) AS x WITH x WHERE x % 2 = 0 RETURN x ORDER BY x DESC SKIP 2 LIMIT 5",
    "UNWIND range(1, 24) AS x RETURN x % 4 AS k, collect(x) AS xs, percentileDisc(x, 0.5) AS p "
    "ORDER BY k",
    "RETURN [x IN range(1, 12) WHERE x % 2 = 0 | x] AS l, reduce(s = 0, x IN range(1, 12) | s + x) AS s, "
    "all(x IN range(1, 12) WHERE x > 0) AS q",
    "MATCH (a) RETURN a.id AS id, [(a)-->(b) | b.id] AS out, EXISTS { MATCH (a)-->(c) WHERE c.id > 2 } AS e "
    "ORDER BY id",
    "UNWIND range(1, 10) AS x RETURN x % 4 AS y UNION UNWIND range(1, 10) AS x RETURN x % 5 AS y",
    "UNWIND range(1, 10) AS x CREATE (:N {x: x})-[:T]->(:M {x: x})",
    "MATCH (n:A) SET n.p = n.id * 2, n:Q RETURN count(*) AS n",
    "MATCH (n:B) REMOVE n:B, n.id",
    "MATCH (n)-[r:R]->() DELETE r",
    "MATCH (n:A) DETACH DELETE n",
    "UNWIND range(1, 12) AS x MERGE (m:M {x: x % 3}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1",
    "FOREACH (x IN range(1, 10) | CREATE (:F {x: x}) MERGE (:G {x: x % 2}))",
    "CREATE (:Z); UNWIND range(1, 12) AS x CREATE (:Z {x: x}); MATCH (z:Z) SET z.y = 1",
    "CALL db.labels() YIELD label RETURN label ORDER BY label",
};

template <class S>
class Stopped : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(Stopped, Stores);

std::string dump_body(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

TYPED_TEST(Stopped, AtEveryPollTheQueryFailsAndLeavesTheStoreAsItWas) {
  using S = TypeParam;
  trace::Receiver receiver{int(trace::Level::Warn), capture, nullptr};
  trace::ReceiverScope receive(&receiver);
  for (const char* q : kQueries) {
    long stops = 0;
    for (g_stop_at = 1;; ++g_stop_at) {
      ASSERT_LT(g_stop_at, 5000) << q << ": still stopping after this many polls";
      S g = S::new_store();
      must_run(g, kSeed);
      const std::string before = dump_body(dump_store(g, {"A", "B", "Q", "Z"}));
      g_calls = 0;
      g_warnings.clear();
      Ran<S> r;
      {
        InterruptScope scope(&stop_at_call, 1);
        r = run_query(g, q);
      }
      if (r.ok()) {
        EXPECT_LT(g_calls, g_stop_at) << q;
        break;
      }
      ++stops;
      ASSERT_EQ(r.error, "interrupted") << q << " stopped at poll " << g_stop_at;
      EXPECT_EQ(g_warnings, std::vector<std::string>{"interrupted"}) << q;
      EXPECT_TRUE(r.run->undo().empty());
      ASSERT_EQ(dump_body(dump_store(g, {"A", "B", "Q", "Z"})), before) << q << " stopped at poll " << g_stop_at;
    }
    EXPECT_GT(stops, 2) << q << ": too few polls";
  }
}

TEST(Stopped, ANonStoppingCheckChangesNothing) {
  PropertyGraph a = PropertyGraph::new_store(), b = PropertyGraph::new_store();
  must_run(a, kSeed);
  must_run(b, kSeed);
  g_stop_at = 0;  // never reached: the check says go on every time
  for (const char* q : kQueries) {
    Ran<PropertyGraph> plain = run_query(a, q);
    Ran<PropertyGraph> polled;
    {
      g_calls = 0;
      g_stop_at = 1L << 40;
      InterruptScope scope(&stop_at_call, 1);
      polled = run_query(b, q);
    }
    ASSERT_EQ(polled.error, plain.error) << q;
    ASSERT_EQ(polled.run->result().rows.size(), plain.run->result().rows.size()) << q;
    EXPECT_GT(g_calls, 0) << q;
    plain.run->commit();
    polled.run->commit();
    EXPECT_EQ(dump_store(b), dump_store(a)) << q;
  }
}

}  // namespace
}  // namespace quarl::test

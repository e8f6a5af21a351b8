// Where an EXISTS subquery's evaluation stops: the query state counts the
// rows the clauses inside subqueries make, so a table of queries shows
// which stopped at their first row and which ran every row, over the four
// stores (graph: a -R-> b1..b5 with k 1..5, three X nodes). And a subquery
// that stops answers as the same subquery run clause by clause (made to by
// a later part that could fail and finds nothing), on random graphs.
#include <random>

#include <gtest/gtest.h>

#include "executor/pipeline/pipeline.hpp"
#include "graph/all_stores.hpp"

namespace quarl {
namespace {

template <class S>
class ExistsStops : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(ExistsStops, Stores);

PropertyMap props(std::initializer_list<std::pair<const char*, PropertyValue>> kv) {
  PropertyMap m;
  for (const auto& [k, v] : kv) m.insert_or_assign(k, v);
  return m;
}

template <class S>
S graph() {
  S s = S::new_store();
  std::vector<std::string> none, x{"X"};
  NodeId a = s.create_node(none, props({{"name", PropertyValue::string("a")}}));
  for (int i = 1; i <= 5; ++i) {
    NodeId b = s.create_node(none, props({{"k", PropertyValue::integer(i)}}));
    EXPECT_TRUE(s.create_relationship(a, b, "R", {}).ok());
  }
  for (int i = 0; i < 3; ++i) s.create_node(x, {});
  return s;
}

TYPED_TEST(ExistsStops, RowsMadeBeforeTheAnswer) {
  struct Case {
    const char* subquery;
    bool answer;
    std::uint64_t rows;  // made by the clauses inside
  } cases[] = {
      // Stops at the first match.
      {"(a)-->()", true, 1},
      {"MATCH (a)-->(b) WHERE b.k > 2 RETURN b.k", true, 1},
      {"MATCH (a)-->(b) MATCH (b)<--(c) WHERE c.name = 'a'", true, 2},
      {"OPTIONAL MATCH (a)-->(b:Missing) MATCH (c:X)", true, 2},
      // A stop-safe later part is never run.
      {"MATCH (a)-->(b) RETURN b UNION MATCH (c:X) RETURN c", true, 1},
      {"MATCH (a)-->(b) WITH b RETURN b UNION MATCH (c:X) RETURN c", true, 10},
      // The caller's values: a Map, an Integer only compared.
      {"MATCH (a)-->(b) WHERE m.k = 1", true, 1},
      {"MATCH (a)-->(b) WHERE b.k > i", true, 1},
      // Run to the end: a WITH, work that could fail, a later part that
      // could fail, a caller's value whose properties cannot be read.
      {"MATCH (a)-->(b) MATCH (c:X {k: b.k})", false, 5},
      {"MATCH (a)-->(b) WITH b RETURN b", true, 10},
      {"MATCH (a)-->(b) WHERE b.k + 1 > 0", true, 5},
      {"MATCH (a)-->(b) RETURN b.k + 1", true, 5},
      {"MATCH (a)-->(b) RETURN b LIMIT 1", true, 5},
      {"MATCH (a)-->(b) RETURN b UNION MATCH (c:X {k: 1 + 1}) RETURN c", true, 5},
      {"MATCH (a)-->(b) WHERE l[0] IS NULL", true, 5},
      {"MATCH (a)-->(b) WHERE b.k > 0 OR n.k IS NULL", true, 5},
  };
  for (const Case& c : cases) {
    TypeParam store = graph<TypeParam>();
    QueryRun<TypeParam> run(store, {});
    std::string q = "MATCH (a {name: 'a'}) WITH a, {k: 1} AS m, 0 AS i, [] AS l, 7 AS n RETURN EXISTS { ";
    q += c.subquery;
    q += " } AS e";
    auto r = run.run(q);
    ASSERT_TRUE(r.ok()) << c.subquery << ": " << fmt_query_error(r.error());
    ASSERT_EQ(run.result().rows.size(), 1u);
    const Value& e = run.result().rows[0].at(0);
    EXPECT_TRUE(e.is(ValueKind::Boolean) && e.as_bool() == c.answer) << c.subquery;
    EXPECT_EQ(run.state().subquery_rows, c.rows) << c.subquery;
  }
}

// Each node's answers, "a:e1 e2 ...", or the error.
template <class S>
std::string answers(S& store, const std::string& subquery, std::uint64_t* rows) {
  QueryRun<S> run(store, {});
  auto r = run.run("MATCH (a) RETURN id(a) AS i, EXISTS { " + subquery + " } AS e ORDER BY i");
  if (!r.ok()) return "ERROR " + fmt_query_error(r.error());
  std::string out;
  for (const Row& row : run.result().rows)
    out += row.at(1).is(ValueKind::Boolean) && row.at(1).as_bool() ? '1' : '0';
  *rows = run.state().subquery_rows;
  return out;
}

TYPED_TEST(ExistsStops, StoppingAgreesWithRunningEveryRow) {
  const char* subqueries[] = {
      "MATCH (a)-[:A]->(b) RETURN b",
      "MATCH (a)-->(b)-->(c) WHERE c.k > 1 RETURN c",
      "MATCH (a)-->(b) OPTIONAL MATCH (b)-[:A]->(c) WHERE c.k = 0 RETURN c",
      "OPTIONAL MATCH (a)-[:B]->(b) MATCH (b)-->(c) RETURN c",
      "MATCH (a)<-[r]-(b) WHERE r.k = b.k RETURN r",
      "MATCH (a)-[*1..2]->(b:L) RETURN b",
      "MATCH (a)-->(b), (b)-->(c) WHERE NOT c:L RETURN c",
      "MATCH (a:L)-[r]-(b) WHERE r.k <> 1 OR b.k IS NULL RETURN a",
  };
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rnd(seed);
    TypeParam s = TypeParam::new_store();
    std::vector<NodeId> ids;
    for (int i = 0; i < 12; ++i) {
      std::vector<std::string> labels;
      if (rnd() % 2) labels.push_back("L");
      PropertyMap p;
      if (rnd() % 4) p.insert_or_assign("k", PropertyValue::integer(std::int64_t(rnd() % 3)));
      ids.push_back(s.create_node(labels, std::move(p)));
    }
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(s.create_relationship(ids[rnd() % ids.size()], ids[rnd() % ids.size()],
                                        rnd() % 2 ? "A" : "B",
                                        props({{"k", PropertyValue::integer(std::int64_t(rnd() % 3))}}))
                      .ok());
    for (const char* q : subqueries) {
      std::uint64_t stopped_rows = 0, all_rows = 0;
      std::string stopped = answers(s, q, &stopped_rows);
      std::string all = answers(s, std::string(q) + " UNION MATCH (z:Never {k: 1 + 1}) RETURN z", &all_rows);
      EXPECT_EQ(stopped, all) << q << " seed " << seed;
      EXPECT_LE(stopped_rows, all_rows) << q << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace quarl

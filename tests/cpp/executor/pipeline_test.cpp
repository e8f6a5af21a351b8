// The pipeline and its helpers below the Python layer: column texts, rows,
// and the undo of index commands.
#include <gtest/gtest.h>

#include "ast/builder.hpp"
#include "executor/pipeline/pipeline.hpp"
#include "executor/projection/column_name.hpp"
#include "graph/all_stores.hpp"

namespace quarl {
namespace {

TEST(ExpressionText, RendersQueryText) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"count(DISTINCT n.name)", "count(DISTINCT n.name)"},
      {"a + b * 2", "a + b * 2"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - (b - c)", "a - (b - c)"},
      {"[1, 2.0, 'x', null]", "[1, 2, 'x', null]"},
      {"{name: 'Ann', tags: [true]}", "{name: 'Ann', tags: [true]}"},
      {"xs[0].name", "(xs[0]).name"},
      {"xs[1..2].name", "(xs[1..2]).name"},
      {"xs[..]", "xs[..]"},
      {"n.age >= 18 AND n:Person:Admin", "n.age >= 18 AND n:Person:Admin"},
      {"NOT x IS NULL", "NOT x IS NULL"},
      {"s STARTS WITH 'A'", "s STARTS WITH 'A'"},
      {"x IN $list", "x IN $list"},
      {"all(v IN xs WHERE v > 0)", "quantifier(...)"},
      {"date.truncate('month', d)", "truncate('month', d)"},
      {"1e21 + 1e-7 + 0.5", "1000000000000000000000 + 0.0000001 + 0.5"},
      {"CASE WHEN a THEN 1 END", "CASE"},
      {"[x IN l | x]", "[...]"},
      {"f()", "f()"},
      {"{}", "{}"},
      {"-x + +y", "-x + +y"},
      {"\"it's\"", "'it's'"},
  };
  for (const Row& r : rows) {
    auto e = parse_expression(r.in);
    ASSERT_TRUE(e.ok()) << r.in;
    EXPECT_EQ(expression_text(*e), r.out) << r.in;
  }
}

TEST(Rows, InsertKeepsPlaceAndLayoutsAreShared) {
  NameTable names;
  LayoutTable layouts(names);
  NameId a = names.intern("a"), b = names.intern("b");
  Row r1(layouts.empty()), r2(layouts.empty());
  r1.insert(layouts, a, Value::integer(1));
  r1.insert(layouts, b, Value::integer(2));
  r1.insert(layouts, a, Value::integer(3));
  r2.insert(layouts, a, Value::integer(3));
  r2.insert(layouts, b, Value::integer(2));
  EXPECT_EQ(r1.layout(), r2.layout());
  EXPECT_EQ(fmt_record(row_to_record(names, r1)),
            "Record { columns: [\"a\", \"b\"], values: {\"a\": Integer(3), \"b\": Integer(2)} }");
  Row r3(layouts.empty());
  r3.insert(layouts, b, Value::integer(2));
  r3.insert(layouts, a, Value::integer(3));
  EXPECT_NE(r3.layout(), r1.layout());  // same values, other column order: another row
  Row r4(layouts.empty());
  r4.insert(layouts, a, Value::floating(3));
  r4.insert(layouts, b, Value::integer(2));
  auto kept = distinct_rows({r1, r2, r3, r4, r1});
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(row_identity_equal(kept[0], r1) && row_identity_equal(kept[1], r3) &&
              row_identity_equal(kept[2], r4));
}

TEST(Pipeline, FailedQueryUndoesIndexCommands) {
  PropertyGraph store = PropertyGraph::new_store();
  store.create_property_index("Q", "k");
  QueryRun<PropertyGraph> run(store, {});
  auto r = run.run("CREATE INDEX ON :P(id); DROP INDEX ON :Q(k); CREATE INDEX ON :P(id); UNWIND 5 AS x RETURN x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_query_error(r.error()), "Type error: UNWIND requires a list, got INTEGER");
  EXPECT_FALSE(store.has_property_index("P", "id"));
  EXPECT_TRUE(store.has_property_index("Q", "k"));

  QueryRun<PropertyGraph> ok(store, {});
  ASSERT_TRUE(ok.run("CREATE INDEX ON :P(id)").ok());
  EXPECT_EQ(ok.undo().size(), 1u);
  ok.commit();
  EXPECT_TRUE(ok.undo().empty());
  EXPECT_TRUE(store.has_property_index("P", "id"));
}

TEST(Pipeline, StatisticsAndColumnsOfTheLastStatement) {
  NetworKitBackend store = NetworKitBackend::new_store();
  QueryRun<NetworKitBackend> run(store, {});
  ASSERT_TRUE(run.run("RETURN 1 AS a; UNWIND [1, 2] AS x RETURN x AS b").ok());
  ASSERT_EQ(run.result().columns.size(), 1u);
  EXPECT_EQ(run.state().names.name(run.result().columns[0]), "b");
  EXPECT_EQ(run.result().rows.size(), 2u);
}

}  // namespace
}  // namespace quarl

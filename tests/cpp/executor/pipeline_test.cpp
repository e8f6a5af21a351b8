// The pipeline and its helpers below the Python layer: column texts, rows,
// and the undo of index commands.
#include <gtest/gtest.h>

#include <random>

#include "ast/builder.hpp"
#include "executor/pipeline/pipeline.hpp"
#include "executor/projection/column_name.hpp"
#include "graph/all_stores.hpp"

namespace quarl {
namespace {

TEST(ExpressionText, RendersQueryText) {
  // This local type hides the executor's Row within the test.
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

// Inserting a name that is already present replaces its value and keeps its column. r1 therefore
// ends as a = 3, b = 2, the same as r2, and the same order of new names leads both rows to the
// same layout.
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
  // r2 and the second r1 repeat the first row and are dropped; the others stay in order of first
  // appearance. r4 survives because row identity tells 3.0 from 3, although the = operator treats
  // such numbers as equal.
  auto kept = distinct_rows({r1, r2, r3, r4, r1});
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(row_identity_equal(kept[0], r1) && row_identity_equal(kept[1], r3) &&
              row_identity_equal(kept[2], r4));
}

// The last statement fails after three index commands have run. Undoing them must remove the index
// on P, although it was requested twice, and bring back the one on Q that existed before the run.
TEST(Pipeline, FailedQueryUndoesIndexCommands) {
  PropertyGraph store = PropertyGraph::new_store();
  store.create_property_index("Q", "k");
  QueryRun<PropertyGraph> run(store, {});
  auto r = run.run("CREATE INDEX ON :P(id); DROP INDEX ON :Q(k); CREATE INDEX ON :P(id); UNWIND 5 AS x RETURN x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_query_error(r.error()), "Type error: UNWIND requires a list, got INTEGER");
  // The run object is still alive at these checks, so the undo has already happened when run()
  // returns its error and does not wait for destruction.
  EXPECT_FALSE(store.has_property_index("P", "id"));
  EXPECT_TRUE(store.has_property_index("Q", "k"));

  QueryRun<PropertyGraph> ok(store, {});
  ASSERT_TRUE(ok.run("CREATE INDEX ON :P(id)").ok());
  // A successful run holds one undo entry for its one command until commit() discards it, which
  // leaves the index in place.
  EXPECT_EQ(ok.undo().size(), 1u);
  ok.commit();
  EXPECT_TRUE(ok.undo().empty());
  EXPECT_TRUE(store.has_property_index("P", "id"));
}

// The first statement's column a must not remain: the result holds the one column b and the two
// rows of the second statement.
TEST(Pipeline, StatisticsAndColumnsOfTheLastStatement) {
  NetworKitBackend store = NetworKitBackend::new_store();
  QueryRun<NetworKitBackend> run(store, {});
  ASSERT_TRUE(run.run("RETURN 1 AS a; UNWIND [1, 2] AS x RETURN x AS b").ok());
  ASSERT_EQ(run.result().columns.size(), 1u);
  EXPECT_EQ(run.state().names.name(run.result().columns[0]), "b");
  EXPECT_EQ(run.result().rows.size(), 2u);
}

// The rows of a query as debug texts, or its error.
template <class S>
std::vector<std::string> rows_of(S& store, const std::string& query, ValueMap params) {
  // The rows belong to this run, so they are turned into text before it goes out of scope. An
  // error becomes a list of one text, which lets callers compare failures in the same way as rows.
  QueryRun<S> run(store, std::move(params));
  auto r = run.run(query);
  if (!r.ok()) return {"ERROR " + fmt_query_error(r.error())};
  std::vector<std::string> out;
  for (const Row& row : run.result().rows) {
    std::string text;
    // A space follows every value, the last one too, so expected texts end in a space.
    for (const Value& v : row.values()) text += fmt_value_debug(v) + " ";
    out.push_back(text);
  }
  return out;
}

// ORDER BY with LIMIT keeps only the rows it may select while the rows
// stream in; that must give the full stable sort's rows, whatever the kinds
// of the keys (ties, Null, NaN, Integers beyond 2^53 beside Floats, lists,
// strings and numbers mixed).
TEST(Projection, SelectionEqualsTheFullSortOnRandomKeys) {
  PropertyGraph store = PropertyGraph::new_store();
  // The fixed seed repeats the same sequence of draws, so a failing trial can be run again.
  std::mt19937_64 rng(7);
  auto pick = [&](int n) { return int(rng() % std::uint64_t(n)); };
  auto key = [&](int palette) -> Value {
    // Palette 0 gives small integers from -10 to 9, which tie often; palette 1 adds nulls and
    // integers from 2^53 upwards; palette 2 draws from all nine cases.
    switch (palette == 0 ? 0 : pick(palette == 1 ? 3 : 9)) {
      case 0: return Value::integer(pick(20) - 10);
      case 1: return Value();
      case 2: return Value::integer((std::int64_t(1) << 53) + pick(3));
      case 3: return Value::floating(double(pick(20)) / 2 - 5);
      case 4: return Value::floating(std::nan(""));
      // This is 2^53 as a Float. The Integer 2^53 + 1 rounds to the same double, so a comparison
      // that converted it would see a tie where the integers differ.
      case 5: return Value::floating(9007199254740992.0);
      case 6: return Value::string(std::string(1, char('a' + pick(5))));
      case 7: return Value::boolean(pick(2) == 1);
      default: return Value::list_unchecked({Value::integer(pick(3)), Value::floating(1.5)});
    }
  };
  // Keys repeat, and i repeats every seven rows, so ties remain even with both keys and a
  // selection that is not stable shows up.
  const char* orders[] = {"k", "k DESC", "k, i DESC", "k DESC, i"};
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Value> rows;
    const int n = pick(40);
    const int palette = trial % 3;
    for (int i = 0; i < n; ++i) {
      ValueMap m;
      m.insert_or_assign("k", key(palette));
      m.insert_or_assign("i", Value::integer(i % 7));
      rows.push_back(Value::map_unchecked(std::move(m)));
    }
    ValueMap params;
    params.insert_or_assign("rows", Value::list_unchecked(std::move(rows)));
    for (const char* order : orders) {
      std::string base = std::string("UNWIND $rows AS r RETURN r.k AS k, r.i AS i ORDER BY ") + order;
      // Without SKIP and LIMIT the query returns the complete sorted rows, the reference from
      // which the expected window is cut.
      std::vector<std::string> full = rows_of(store, base, params);
      // skip runs from 0 to 4, limit from 0 to 11 and the row count from 0 to 39, so empty windows
      // and windows past the end occur too. For example, skip 3 and limit 5 select positions 3 to
      // 7, or fewer if the rows run out.
      const int skip = pick(5), limit = pick(12);
      std::vector<std::string> want;
      for (int i = skip; i < skip + limit && i < int(full.size()); ++i) want.push_back(full[std::size_t(i)]);
      std::string q = base + " SKIP " + std::to_string(skip) + " LIMIT " + std::to_string(limit);
      EXPECT_EQ(rows_of(store, q, params), want) << q << " trial " << trial;
      // The same through a WITH that reads the UNWIND's rows.
      std::string w = "UNWIND $rows AS r WITH r.k AS k, r.i AS i ORDER BY " + std::string(order) +
                      " SKIP " + std::to_string(skip) + " LIMIT " + std::to_string(limit) +
                      " RETURN k, i";
      EXPECT_EQ(rows_of(store, w, params), want) << w << " trial " << trial;
    }
  }
}

// Rows that are not kept are still evaluated: their errors, and the errors
// of SKIP and LIMIT after them, are the query's.
TEST(Projection, RowsOutsideTheWindowStillFail) {
  PropertyGraph store = PropertyGraph::new_store();
  // first is the first row's text or the error text, as rows_of returns them.
  struct Case {
    const char* query;
    const char* first;
  };
  // The string 'a' fails even where the window would drop its row, and a row's error comes before
  // that of a negative LIMIT. With valid rows the negative SKIP is reported. In the descending
  // case the order is 3, 2, 1, so skipping one leaves 2. rand() stays below 1, so its comparison
  // with 2 is true whatever it returns.
  const Case cases[] = {
      {"UNWIND [1, 'a', 2] AS x RETURN x * 2 AS y ORDER BY x LIMIT 1",
       "ERROR Type error: Cannot multiply STRING and INTEGER"},
      {"UNWIND [1, 'a', 2] AS x RETURN x * 2 AS y LIMIT 1",
       "ERROR Type error: Cannot multiply STRING and INTEGER"},
      {"UNWIND [1, 'a'] AS x RETURN x * 2 AS y LIMIT -1",
       "ERROR Type error: Cannot multiply STRING and INTEGER"},
      {"UNWIND [2, 1] AS x RETURN x ORDER BY x SKIP -1",
       "ERROR Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
      {"UNWIND [2, 1] AS x RETURN x ORDER BY x * 'a' LIMIT 1",
       "ERROR Type error: Cannot multiply INTEGER and STRING"},
      {"UNWIND [3, 1, 2] AS x RETURN x ORDER BY x DESC SKIP 1 LIMIT 1", "Integer(2) "},
      {"UNWIND [3, 1, 2] AS x RETURN x SKIP 1 LIMIT 5", "Integer(1) "},
      {"UNWIND [3, 1, 2] AS x RETURN x, rand() < 2 AS r ORDER BY x LIMIT 1", "Integer(1) Boolean(true) "},
  };
  for (const Case& c : cases) {
    auto rows = rows_of(store, c.query, {});
    // Reading rows[0] below needs at least one entry, so an empty result must stop the test here.
    ASSERT_FALSE(rows.empty()) << c.query;
    EXPECT_EQ(rows[0], c.first) << c.query;
  }
}

}  // namespace
}  // namespace quarl

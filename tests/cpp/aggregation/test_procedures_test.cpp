// The test-procedure rules on definitions made here (the process table stays
// empty): value matching, row selection and output records.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "executor/procedures/test_procedures.hpp"
#include "aggregation/values.hpp"

namespace quarl::test {
namespace {

// Tests matching, selection and output on a small definition built in memory. One table pins down
// when a row's value equals an argument, the next which rows a call returns, and the last test the
// exact columns of each record. M builds a one-entry map, used to show that maps do not match even
// when their contents are the same.
Value M() {
  ValueMap m;
  m.push_back_unique("a", I(1));
  return Value::make_map(std::move(m)).value();
}

TEST(TestProcedures, ValueEqual) {
  // The gap between 1.0 and the next double, used to probe the edge of the tolerance.
  const double eps = 2.220446049250313e-16;
  struct Row {
    Value row, arg;
    bool equal;
  };
  // Floats match when they differ by less than eps, whatever their size: 0.1 + 0.2 is about
  // 5.6e-17 away from 0.3 and matches, while 1.0 + eps is exactly eps away and does not. Lists
  // match item by item, with 1 and 1.0 pairing up inside them too.
  const std::vector<Row> rows = {
      {I(1), F(1.0), true},
      {F(1.0), I(1), true},
      {I(1), I(1), true},
      {I(1), I(2), false},
      {F(0.3), F(0.1 + 0.2), true},
      {F(1.0), F(1.0 + eps), false},
      {F(0.0), F(eps / 2), true},
      {F(1e300), F(1e300 * (1 + eps)), false},
      {F(std::nan("")), F(std::nan("")), false},
      {Value(), Value(), true},
      {Value(), I(0), false},
      {I(0), Value(), false},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::boolean(true), I(1), false},
      {S("a"), S("a"), true},
      {S("a"), S("A"), false},
      {L({I(1), F(2.0)}), L({F(1.0), I(2)}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {L({}), L({}), true},
      {M(), M(), false},
      {Value::date(DateValue{}), Value::date(DateValue{}), false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(test_value_equal(rows[i].row, rows[i].arg), rows[i].equal) << "row " << i;
}

TestProcedure table() {
  TestProcedure t;
  t.name = "test.table";
  t.inputs = {{"x", "INTEGER"}, {"y", "STRING"}};
  t.outputs = {{"out", "STRING"}, {"x", "INTEGER"}, {"out", "STRING"}};
  auto row = [](std::vector<std::pair<const char*, Value>> cols) {
    Record r;
    for (auto& [k, v] : cols) r.insert(k, v);
    return r;
  };
  // The third row has no y and the fourth no x, so calls can show what a missing cell does.
  t.rows = {row({{"x", I(1)}, {"y", S("a")}, {"out", S("first")}}),
            row({{"x", F(1.0)}, {"y", S("b")}, {"out", S("second")}}),
            row({{"x", I(2)}, {"out", S("third")}}),
            row({{"y", S("a")}, {"out", S("fourth")}})};
  return t;
}

std::string texts(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    if (!out.empty()) out += "; ";
    out += fmt_record(r);
  }
  return out;
}

TEST(TestProcedures, CallSelectsRows) {
  const TestProcedure t = table();
  struct Call {
    std::vector<Value> args;
    std::vector<const char*> outs;  // the "out" column of each record
  };
  // Arguments pair with inputs by position: 1.0 and "b" fit the first row on x but not on y,
  // leaving the second. Inputs past the last argument are unchecked, and surplus arguments such as
  // 99 are ignored.
  const std::vector<Call> calls = {
      {{}, {"first", "second", "third", "fourth"}},
      {{I(1)}, {"first", "second"}},
      {{F(1.0), S("b")}, {"second"}},
      {{I(1), S("a"), I(99)}, {"first"}},
      {{I(2), S("a")}, {}},  // the row lacks y
      {{I(3)}, {}},
  };
  for (const Call& c : calls) {
    std::vector<Record> got = call_test_procedure(t, c.args);
    // Must stop on a mismatch, because the loop indexes outs by the position in got.
    ASSERT_EQ(got.size(), c.outs.size()) << texts(got);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].get("out")->as_string(), c.outs[i]);
  }
  // A definition without inputs returns every row whatever the arguments.
  TestProcedure no_inputs = t;
  no_inputs.inputs.clear();
  EXPECT_EQ(call_test_procedure(no_inputs, std::vector<Value>{I(7)}).size(), 4u);
}

TEST(TestProcedures, OutputRecords) {
  const TestProcedure t = table();
  auto all = call_test_procedure(t, {});
  // Output names in output order; a name given twice is one column; a
  // missing output is missing from that record only.
  EXPECT_EQ(texts(all),
            "Record { columns: [\"out\", \"x\"], values: {\"out\": String(\"first\"), \"x\": Integer(1)} }; "
            "Record { columns: [\"out\", \"x\"], values: {\"out\": String(\"second\"), \"x\": Float(1.0)} }; "
            "Record { columns: [\"out\", \"x\"], values: {\"out\": String(\"third\"), \"x\": Integer(2)} }; "
            "Record { columns: [\"out\"], values: {\"out\": String(\"fourth\")} }");
  // Building t does not register it, so a lookup by its name still finds nothing.
  EXPECT_EQ(find_test_procedure("test.table"), nullptr);
  EXPECT_EQ(find_test_procedure(""), nullptr);
}

}  // namespace
}  // namespace quarl::test

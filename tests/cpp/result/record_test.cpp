// Rows: insert, extend, remove, their debug text and DISTINCT.
#include <gtest/gtest.h>

#include <cmath>

#include "result/record.hpp"
#include "result/test_values.hpp"

namespace quarl::test {
namespace {

// Inserts in the order of the literal, which therefore fixes the column order. A repeated name
// would keep its first place and take the last value.
Record row(std::initializer_list<std::pair<std::string, Value>> entries) {
  Record r;
  for (const auto& [k, v] : entries) r.insert(k, v);
  return r;
}

TEST(Record, InsertExtendAndText) {
  EXPECT_EQ(fmt_record(Record{}), "Record { columns: [], values: {} }");
  Record r = row({{"a", I(1)}, {"b", Value::string("x")}});
  r.insert("a", I(5));  // keeps its place
  EXPECT_EQ(fmt_record(r),
            "Record { columns: [\"a\", \"b\"], values: {\"a\": Integer(5), \"b\": String(\"x\")} }");
  Record other;
  // Extend goes by the entries in values and pays no attention to this list: "ignored" never shows
  // up in the result. The existing "b" is overwritten in its place and the new "c" goes to the
  // end.
  other.columns = {"ignored"};
  other.values.insert_or_assign("c", I(3));
  other.values.insert_or_assign("b", I(2));
  r.extend(std::move(other));
  EXPECT_EQ(fmt_record(r),
            "Record { columns: [\"a\", \"b\", \"c\"], values: {\"a\": Integer(5), \"b\": Integer(2), "
            "\"c\": Integer(3)} }");
}

// The two halves of a row close the gap differently. Columns shift left to a, c, d, while in
// values the last entry, d, takes the slot of b and gives a, d, c.
TEST(Record, RemoveMovesLastEntryIntoGap) {
  Record r = row({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}, {"d", I(4)}});
  r.remove("b");
  EXPECT_EQ(fmt_record(r),
            "Record { columns: [\"a\", \"c\", \"d\"], values: {\"a\": Integer(1), \"d\": Integer(4), "
            "\"c\": Integer(3)} }");
  std::string before = fmt_record(r);
  // Removing an unknown column changes nothing.
  r.remove("zz");
  EXPECT_EQ(fmt_record(r), before);
  // Sort keys are the last entries: removing them in order keeps the rest.
  Record s = row({{"x", I(1)}, {"y", I(2)}, {"__sort_0__", I(0)}, {"__sort_1__", I(0)}});
  // __sort_1__ moves into the freed slot and is then last itself, so x and y never move. Removing
  // an earlier column instead would reorder the values.
  s.remove("__sort_0__");
  s.remove("__sort_1__");
  EXPECT_EQ(fmt_record(s), "Record { columns: [\"x\", \"y\"], values: {\"x\": Integer(1), \"y\": Integer(2)} }");
}

TEST(Record, RemoveAndLookupOnWideRows) {
  // Wide rows use the map's hash index; removal must keep it consistent.
  Record r;
  for (int i = 0; i < 40; ++i) r.insert("c" + std::to_string(i), I(i));
  // Drops 14 of the 40 columns. Each removal may move another entry, whose index position has to
  // follow.
  for (int i = 0; i < 40; i += 3) r.remove("c" + std::to_string(i));
  for (int i = 0; i < 40; ++i) {
    const Value* v = r.get("c" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr);
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(v->as_int(), i);
    }
  }
  EXPECT_EQ(r.columns.size(), r.values.size());
}

// Seven of the eleven rows remain, in order of first appearance. Integer 1 and float 1.0 count as
// different, NaN equals itself, and the same values under another column order make another row.
TEST(Record, DistinctRows) {
  auto text_rows = [](const std::vector<Record>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(fmt_record(r));
    return out;
  };
  Record a = row({{"x", I(1)}});
  Record b = row({{"x", Value::floating(1.0)}});
  Record c = row({{"x", Value::floating(std::nan(""))}});
  // Helper columns count too: d and e differ only in __h and both stay.
  Record d = row({{"x", I(1)}, {"__h", I(1)}});
  Record e = row({{"x", I(1)}, {"__h", I(2)}});
  Record f = row({{"y", I(1)}, {"x", I(1)}});
  Record g = row({{"x", I(1)}, {"y", I(1)}});
  auto out = distinct_rows({a, b, a, c, c, d, e, d, f, g, b});
  EXPECT_EQ(text_rows(out), text_rows({a, b, c, d, e, f, g}));
  EXPECT_EQ(distinct_rows({}).size(), 0u);
}

}  // namespace
}  // namespace quarl::test

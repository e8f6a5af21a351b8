// Debug texts, type names, truthiness and literals of query values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "result/test_values.hpp"
#include "result/value.hpp"

namespace quarl::test {
namespace {

// The tables pin, character for character, the debug text of query values, beginning with bare
// floats and strings and going on to whole values that wrap them in the name of their kind.
// Further tables fix the type names, which values count as true, and what value_to_literal keeps.
// The last test is about storage: copies of a value share one payload until one of them is
// changed.
TEST(ValueDebug, FloatRule) {
  const double inf = std::numeric_limits<double>::infinity();
  // Positional notation runs from 0.0001 up to, but not including, 1e16. The double just below
  // 1e16 prints as 9999999999999998.0 and 1e16 itself as 1e16. A whole number in positional form
  // keeps a trailing .0, which an exponent form does not get.
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},           {0.5, "0.5"},
      {100.0, "100.0"},       {0.0001, "0.0001"},
      {1234567.0, "1234567.0"}, {1e16, "1e16"},
      {1e15, "1000000000000000.0"}, {0.00001, "1e-5"},
      {1.5e-5, "1.5e-5"},     {2.5e300, "2.5e300"},
      {0.0, "0.0"},           {-0.0, "-0.0"},
      {-1e-7, "-1e-7"},       {std::nan(""), "NaN"},
      {inf, "inf"},           {-inf, "-inf"},
      {0.1, "0.1"},           {123.456, "123.456"},
      {9999999999999998.0, "9999999999999998.0"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},     {0.00012, "0.00012"},
      {-2.5, "-2.5"},         {12345678901234567890.0, "1.2345678901234567e19"},
      // Either side of the two limits of positional notation.
      {std::nextafter(1e-4, 0.0), "9.999999999999999e-5"}, {-1e16, "-1e16"},
      {std::nextafter(1e16, 0.0), "9999999999999998.0"},   {1e21, "1e21"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_float_debug(c.d), c.text) << c.text;
}

TEST(ValueDebug, StringEscapes) {
  struct Case {
    // A std::string and not a C string, because the row with a lone zero byte needs its length of
    // one.
    std::string in;
    const char* text;
  } cases[] = {
      {"abc", "\"abc\""},
      {"\"\n", "\"\\\"\\n\""},
      {"a\\b", "\"a\\\\b\""},
      {"\t\r", "\"\\t\\r\""},
      {std::string("\0", 1), "\"\\0\""},
      {"'", "\"'\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},              // é as is
      {"e\xCC\x81", "\"e\\u{301}\""},                  // combining acute escaped
      {"\xE2\x80\x8B", "\"\\u{200b}\""},               // zero-width space (format)
      {"\xC2\xA0", "\"\\u{a0}\""},                     // no-break space
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},    // emoji as is
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},            // CJK as is
      {"\xFF", "\"\\x{ff}\""},                          // not UTF-8
  };
  for (const auto& c : cases) {
    // Starts empty for each row, since the function writes its text into the string it is given.
    std::string out;
    append_string_debug(out, c.in);
    EXPECT_EQ(out, c.text);
  }
}

// Map entries print in the order they were inserted, so "b" comes before "a", and keys get the
// same escapes as strings. Ids print unsigned: ~0ull gives 18446744073709551615.
TEST(ValueDebug, EveryKind) {
  NodeValue n{1, {}, {}};
  NodeValue n2{7, {"A", "B"}, {}};
  n2.properties.insert_or_assign("k", I(1));
  RelationshipValue r{3, "KNOWS", 1, 7, {}};
  // Inside a path the nodes and relationships print as bare NodeValue and RelationshipValue
  // structs, without the Node(...) or Relationship(...) wrapper that they get as values of their
  // own.
  PathValue p{{n, n2}, {r}};
  struct Case {
    Value v;
    std::string text;
  } cases[] = {
      {Value(), "Null"},
      {Value::boolean(true), "Boolean(true)"},
      {Value::boolean(false), "Boolean(false)"},
      {I(-5), "Integer(-5)"},
      {I(std::numeric_limits<std::int64_t>::min()), "Integer(-9223372036854775808)"},
      {F(1.5), "Float(1.5)"},
      {F(1.0), "Float(1.0)"},
      {S("\"\n"), "String(\"\\\"\\n\")"},
      {L({I(1), Value()}), "List([Integer(1), Null])"},
      {Value::empty_list(), "List([])"},
      {Value::empty_map(), "Map({})"},
      {M({{"b", I(1)}, {"a", S("x")}}), "Map({\"b\": Integer(1), \"a\": String(\"x\")})"},
      {M({{"q\"", L({})}}), "Map({\"q\\\"\": List([])})"},
      {Value::node(n), "Node(NodeValue { id: 1, labels: [], properties: {} })"},
      {Value::node(n2),
       "Node(NodeValue { id: 7, labels: [\"A\", \"B\"], properties: {\"k\": Integer(1)} })"},
      {Value::relationship(r),
       "Relationship(RelationshipValue { id: 3, rel_type: \"KNOWS\", start_node_id: 1, "
       "end_node_id: 7, properties: {} })"},
      {Value::path(p),
       "Path(PathValue { nodes: [NodeValue { id: 1, labels: [], properties: {} }, NodeValue { id: "
       "7, labels: [\"A\", \"B\"], properties: {\"k\": Integer(1)} }], relationships: "
       "[RelationshipValue { id: 3, rel_type: \"KNOWS\", start_node_id: 1, end_node_id: 7, "
       "properties: {} }] })"},
      {Value::node(NodeValue{~0ull, {}, {}}),
       "Node(NodeValue { id: 18446744073709551615, labels: [], properties: {} })"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_value_debug(c.v), c.text);
}

// The date and duration rows take the inner text from debug_text, so they pin just the wrapper
// around it. The two extended kinds are spelled out in full, including the nested date struct.
TEST(ValueDebug, TemporalKindsWrapPayloadDebugText) {
  DateValue d{CivilDate{2024, 1, 2}};
  DurationValue du{14, 0, 0, 0};
  ExtendedDateValue ed{300000, 1, 2};
  struct Case {
    Value v;
    std::string text;
  } cases[] = {
      {Value::date(d), "Date(" + debug_text(d) + ")"},
      {Value::duration(du), "Duration(" + debug_text(du) + ")"},
      {Value::extended_date(ed), "ExtendedDate(ExtendedDateValue { year: 300000, month: 1, day: 2 })"},
      {Value::extended_local_date_time(ExtendedLocalDateTimeValue{{300000, 3, 4}, 10, 30, 0, 0}),
       "ExtendedLocalDateTime(ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: 300000, "
       "month: 3, day: 4 }, hour: 10, minute: 30, second: 0, nanosecond: 0 })"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_value_debug(c.v), c.text);
}

// The extended kinds answer with the same names as the ordinary ones, DATE and LOCAL DATE TIME, so
// a type name alone does not identify the kind.
TEST(ValueNames, TypeNamesOfEveryKind) {
  struct Case {
    Value v;
    const char* name;
  } cases[] = {
      {Value(), "NULL"},
      {Value::boolean(true), "BOOLEAN"},
      {I(1), "INTEGER"},
      {F(1), "FLOAT"},
      {S(""), "STRING"},
      {Value::empty_list(), "LIST"},
      {Value::empty_map(), "MAP"},
      {Value::node({}), "NODE"},
      {Value::relationship({}), "RELATIONSHIP"},
      {Value::path({}), "PATH"},
      {Value::date({}), "DATE"},
      {Value::time({}), "TIME"},
      {Value::local_time({}), "LOCAL TIME"},
      {Value::date_time({}), "DATE TIME"},
      {Value::local_date_time({}), "LOCAL DATE TIME"},
      {Value::duration({}), "DURATION"},
      {Value::extended_date({}), "DATE"},
      {Value::extended_local_date_time({}), "LOCAL DATE TIME"},
  };
  for (const auto& c : cases) EXPECT_EQ(type_name(c.v), c.name);
}

// Null, false, zero of either sign and an empty string, list or map count as false. NaN counts as
// true. The contents of a container play no part: a list holding just Null is true.
TEST(ValueTruth, IsTruthy) {
  struct Case {
    Value v;
    bool truthy;
  } cases[] = {
      {Value(), false},          {Value::boolean(false), false}, {Value::boolean(true), true},
      {I(0), false},             {I(-1), true},                  {F(0.0), false},
      {F(-0.0), false},          {F(std::nan("")), true},        {F(0.5), true},
      {S(""), false},            {S("x"), true},                 {Value::empty_list(), false},
      {L({Value()}), true},      {Value::empty_map(), false},    {M({{"a", Value()}}), true},
      {Value::node({}), true},   {Value::date({}), true},        {Value::duration({}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_truthy(c.v), c.truthy) << fmt_value_debug(c.v);
}

TEST(ValueLiteral, ScalarsKeepPayloadOthersGiveNull) {
  EXPECT_EQ(value_to_literal(Value::boolean(true)).as_bool(), true);
  EXPECT_EQ(value_to_literal(I(-3)).as_int(), -3);
  // NaN is not equal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(value_to_literal(F(std::nan(""))).as_float()));
  // -0.0 == 0.0 holds, so the sign bit is what proves that the zero kept its sign.
  EXPECT_TRUE(std::signbit(value_to_literal(F(-0.0)).as_float()));
  EXPECT_EQ(value_to_literal(S("hi")).as_string(), "hi");
  EXPECT_TRUE(value_to_literal(Value()).is_null());
  // A list gives Null even though its one item would convert by itself.
  EXPECT_TRUE(value_to_literal(L({I(1)})).is_null());
  EXPECT_TRUE(value_to_literal(Value::date({})).is_null());
  EXPECT_TRUE(value_to_literal(Value::empty_map()).is_null());
}

TEST(ValueRepr, CopiesShareAndChangesCopyOnWrite) {
  // Fixes the size at compile time: a new member that makes Value larger stops the build here.
  static_assert(sizeof(Value) == 16);
  Value a = L({I(1), S("x")});
  Value b = a;
  EXPECT_EQ(&a.as_list(), &b.as_list());  // shared payload
  // The payload is shared with a at this point, so the push has to give b a list of its own; the
  // two texts below show that a kept its two items.
  ASSERT_TRUE(b.list_push_back(I(2)).ok());
  EXPECT_EQ(fmt_value_debug(a), "List([Integer(1), String(\"x\")])");
  EXPECT_EQ(fmt_value_debug(b), "List([Integer(1), String(\"x\"), Integer(2)])");
  Value m = M({{"a", I(1)}, {"b", I(2)}});
  Value m2 = m;
  // Replaces the value under a key that exists, and m, which shared the payload, must still show
  // 1.
  ASSERT_TRUE(m2.map_insert("a", I(9)).ok());
  EXPECT_TRUE(m2.map_erase("b"));
  // map_erase reports whether the key was there.
  EXPECT_FALSE(m2.map_erase("zz"));
  EXPECT_EQ(fmt_value_debug(m), "Map({\"a\": Integer(1), \"b\": Integer(2)})");
  EXPECT_EQ(fmt_value_debug(m2), "Map({\"a\": Integer(9)})");
  // Taking the list out leaves b as Null, while a still has its own two items.
  std::vector<Value> items = std::move(b).take_list();
  EXPECT_EQ(items.size(), 3u);
  EXPECT_TRUE(b.is_null());
  EXPECT_EQ(a.as_list().size(), 2u);
}

}  // namespace
}  // namespace quarl::test

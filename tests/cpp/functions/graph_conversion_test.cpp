// Graph accessors, conversions, between, coalesce and timestamp, called
// through the registry.
#include <cmath>
#include <limits>

#include "call.hpp"
#include "executor/functions/scalar.hpp"

namespace quarl::test {
namespace {

// Each table pairs an argument list with the text expected from one built-in, covering entity
// accessors, conversions, between and coalesce. check_rows finds the function by its lower-case
// key, calls it and compares the rendered result or full error message, so the expected strings
// follow the notation of render(): quotes around strings, a decimal point in whole Floats. The
// small builders supply nodes, relationships, a path and temporal values made directly in memory,
// with no store behind them. The clock test cannot use a fixed table, so it brackets the call
// between two clock readings and checks the arithmetic through timestamp_at.
Value node_with_props() {
  // The labels are deliberately not in alphabetical order and one property is Null: Labels relies
  // on the first, Keys and Properties on the second.
  NodeValue n{5, {"B", "A"}, {}};
  n.properties.insert_or_assign("a", Value());
  n.properties.insert_or_assign("b", I(1));
  return Value::node(std::move(n));
}
// The two end ids differ, 3 and 4, so a mix-up of start and end would show. w goes in before
// since, and Properties expects that order back.
Value rel() {
  RelationshipValue r{9, "KNOWS", 3, 4, {}};
  r.properties.insert_or_assign("w", Value());
  r.properties.insert_or_assign("since", I(2020));
  return Value::relationship(std::move(r));
}
// All 64 bits are set, so the id is 18446744073709551615, the same bit pattern as the signed value
// -1. It also serves as the node without labels.
Value big_id_node() { return Value::node(NodeValue{~0ull, {}, {}}); }
// One node and no relationships. It is an entity-like value that id() still has to reject.
Value path_value() { return Value::path(PathValue{{NodeValue{1, {}, {}}}, {}}); }
Value date(int y, int m, int d) { return Value::date(DateValue{CivilDate{y, std::uint8_t(m), std::uint8_t(d)}}); }
// The time of day and the offset are kept apart, both in seconds: time_at(12, -5) holds 43200 and
// -18000. The hour is not shifted by the offset.
Value time_at(int h, int offset_hours) {
  return Value::time(TimeValue{TimeOfDay{std::uint32_t(h * 3600), 0}, offset_hours * 3600});
}

// Two Nulls give the count error rather than null, so the argument count is checked before the
// Null rule.
TEST(Id, Table) {
  check_rows("id", {
                       {{}, "Invalid argument: id() requires exactly 1 argument"},
                       {{N(), N()}, "Invalid argument: id() requires exactly 1 argument"},
                       {{N()}, "null"},
                       {{S("x")}, "Type error: id() requires a node or relationship, got STRING"},
                       {{path_value()}, "Type error: id() requires a node or relationship, got PATH"},
                       {{node_with_props()}, "5"},
                       {{rel()}, "9"},
                       {{big_id_node()}, "-1"},  // the unsigned id read as signed
                   });
}

// Labels come back in stored order, B before A, without sorting. A node with none gives an empty
// list, while a Null argument gives null.
TEST(Labels, Table) {
  check_rows("labels", {
                           {{}, "Invalid argument: labels() requires exactly 1 argument"},
                           {{N()}, "null"},
                           {{rel()}, "Type error: labels() requires a node, got RELATIONSHIP"},
                           {{node_with_props()}, "['B', 'A']"},
                           {{big_id_node()}, "[]"},
                       });
}

TEST(Type, Table) {
  check_rows("type", {
                         {{rel(), rel()}, "Invalid argument: type() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{node_with_props()}, "Type error: type() requires a relationship, got NODE"},
                         {{rel()}, "'KNOWS'"},
                     });
}

TEST(Keys, Table) {
  check_rows("keys", {
                         {{}, "Invalid argument: keys() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{I(1)}, "Type error: keys() requires a node, relationship, or map, got INTEGER"},
                         // Maps list every key; entities leave out Null-valued properties.
                         {{M({{"a", N()}, {"b", I(1)}})}, "['a', 'b']"},
                         {{node_with_props()}, "['b']"},
                         {{rel()}, "['since']"},
                         {{Value::empty_map()}, "[]"},
                     });
}

// Unlike keys(), this keeps the Null-valued properties of nodes and relationships, so a and w
// appear here. The expected text has the Map(...) form because render() has no case for maps and
// falls back to the debug text.
TEST(Properties, Table) {
  check_rows("properties",
             {
                 {{}, "Invalid argument: properties() requires exactly 1 argument"},
                 {{N()}, "null"},
                 {{L({})}, "Type error: properties() requires a node, relationship, or map, got LIST"},
                 {{M({{"a", N()}})}, "Map({\"a\": Null})"},
                 {{node_with_props()}, "Map({\"a\": Null, \"b\": Integer(1)})"},
                 {{rel()}, "Map({\"w\": Null, \"since\": Integer(2020)})"},
             });
}

// A relationship value carries only the ids of its ends, and the call gets no store to look them
// up in, so the returned node has an id with empty labels and properties.
TEST(StartNodeEndNode, IdOnlyNodes) {
  check_rows("startnode", {
                              {{}, "Invalid argument: startNode() requires exactly 1 argument"},
                              {{N()}, "null"},
                              {{node_with_props()}, "Type error: startNode() requires a relationship, got NODE"},
                              {{rel()}, "Node(NodeValue { id: 3, labels: [], properties: {} })"},
                          });
  check_rows("endnode", {
                            {{rel(), rel()}, "Invalid argument: endNode() requires exactly 1 argument"},
                            {{N()}, "null"},
                            {{I(1)}, "Type error: endNode() requires a relationship, got INTEGER"},
                            {{rel()}, "Node(NodeValue { id: 4, labels: [], properties: {} })"},
                        });
}

TEST(ToInteger, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // Floats truncate toward zero, so -3.9 gives -3, and values out of range stop at the nearest
  // Integer bound. A string of 9223372036854775808, which is 2^63, is one too large for the
  // integer reading; the float reading accepts it and the result is then held at the maximum.
  // Trying integers first matters for exactness, since 9007199254740993 read as a Float would lose
  // its last unit. Text that neither reading accepts gives null, while a value of the wrong kind,
  // such as a list, is an error.
  check_rows("tointeger",
             {
                 {{}, "Invalid argument: toInteger() requires exactly 1 argument"},
                 {{N()}, "null"},
                 {{L({I(1)})}, "Type error: Cannot convert LIST to integer"},
                 {{M({})}, "Type error: Cannot convert MAP to integer"},
                 {{B(true)}, "1"},
                 {{B(false)}, "0"},
                 {{I(-7)}, "-7"},
                 {{F(3.9)}, "3"},
                 {{F(-3.9)}, "-3"},
                 {{F(2.5e19)}, "9223372036854775807"},
                 {{F(-2.5e19)}, "-9223372036854775808"},
                 {{F(-9223372036854775808.0)}, "-9223372036854775808"},
                 {{F(9223372036854774784.0)}, "9223372036854774784"},  // largest double below 2^63
                 {{F(inf)}, "9223372036854775807"},
                 {{F(-inf)}, "-9223372036854775808"},
                 {{F(std::nan(""))}, "0"},
                 // The integer reading first, then the float reading.
                 {{S("42")}, "42"},
                 {{S("+7")}, "7"},
                 {{S("-0")}, "0"},
                 {{S("007")}, "7"},
                 {{S(" 42")}, "null"},
                 {{S("42 ")}, "null"},
                 {{S("")}, "null"},
                 {{S("+")}, "null"},
                 {{S("3.9")}, "3"},
                 {{S("-3.9")}, "-3"},
                 {{S("1e3")}, "1000"},
                 {{S(".5")}, "0"},
                 {{S("9223372036854775807")}, "9223372036854775807"},
                 {{S("-9223372036854775808")}, "-9223372036854775808"},
                 {{S("9223372036854775808")}, "9223372036854775807"},
                 {{S("-9223372036854775809")}, "-9223372036854775808"},
                 {{S("99999999999999999999999999")}, "9223372036854775807"},
                 {{S("INFINITY")}, "9223372036854775807"},
                 {{S("-inf")}, "-9223372036854775808"},
                 {{S("NaN")}, "0"},
                 {{S("0x10")}, "null"},
                 {{S("1_000")}, "null"},
                 {{S("\xD9\xA3")}, "null"},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
             });
}

TEST(ToFloat, Table) {
  // Booleans are an error here although toInteger() accepts them. Negative zero keeps its sign,
  // and a string that is not a number gives null, not an error.
  check_rows("tofloat", {
                            {{}, "Invalid argument: toFloat() requires exactly 1 argument"},
                            {{N()}, "null"},
                            {{B(true)}, "Type error: Cannot convert BOOLEAN to float"},
                            {{I(3)}, "3.0"},
                            {{I(9007199254740993)}, "9007199254740992.0"},  // nearest, ties to even
                            {{F(-0.0)}, "-0.0"},
                            {{S("1.5")}, "1.5"},
                            {{S("abc")}, "null"},
                        });
}

// The float reading's grammar: exactly an optional sign, a word or a
// decimal number with an optional exponent, nothing else.
TEST(ToFloat, ReadingGrammar) {
  // A digit is needed on at least one side of the point, and an exponent needs digits of its own.
  // Values out of range are still numbers: they become an infinity or a zero with the sign kept,
  // never null. The smallest positive Float is about 4.94e-324, so 2.4e-324 lies below half of it
  // and rounds to zero, while 2.5e-324 rounds up. The exponent alone decides nothing: thirty
  // decimal places cancel part of e330 to give 1e300, whereas 0.01e311 is 1e309 and overflows.
  check_rows("tofloat", {
                            {{S("+7")}, "7.0"},
                            {{S("-0")}, "-0.0"},
                            {{S(" 42")}, "null"},
                            {{S("42\n")}, "null"},
                            {{S(".5")}, "0.5"},
                            {{S("5.")}, "5.0"},
                            {{S("5.e1")}, "50.0"},
                            {{S(".")}, "null"},
                            {{S("-.")}, "null"},
                            {{S("e5")}, "null"},
                            {{S(".e5")}, "null"},
                            {{S("1e")}, "null"},
                            {{S("1e+")}, "null"},
                            {{S("1e+5")}, "100000.0"},
                            {{S("1E-2")}, "0.01"},
                            {{S("1.2.3")}, "null"},
                            {{S("--1")}, "null"},
                            {{S("+-1")}, "null"},
                            {{S("0x10")}, "null"},
                            {{S("1_000")}, "null"},
                            {{S("1,5")}, "null"},
                            {{S("Infinity")}, "inf"},
                            {{S("-iNf")}, "-inf"},
                            {{S("+nan")}, "NaN"},
                            {{S("nan(1)")}, "null"},
                            {{S("infinit")}, "null"},
                            {{S("1e400")}, "inf"},
                            {{S("-1e400")}, "-inf"},
                            {{S("-1e-400")}, "-0.0"},
                            {{S("2.4e-324")}, "0.0"},
                            {{S("2.5e-324")}, "5e-324"},
                            {{S("1e-99999999999999999999")}, "0.0"},
                            {{S("0.000000000000000000000000000001e330")}, "1e300"},
                            {{S("1000000000000000000000000000000e-330")}, "1e-300"},
                            {{S("0e99999999999")}, "0.0"},
                            // Beyond the range: the first non-zero digit's place decides the end.
                            {{S("0.01e311")}, "inf"},
                            {{S("100000000000e300")}, "inf"},
                            {{S("1000e-330")}, "0.0"},
                            {{S("0.0000000001e-320")}, "0.0"},
                            {{S("9223372036854775808")}, "9.223372036854776e18"},
                            {{S("-9223372036854775809")}, "-9.223372036854776e18"},
                            {{S("0.1")}, "0.1"},
                            {{S("")}, "null"},
                        });
}

TEST(ToBoolean, Table) {
  // Every non-zero Integer tested, even a negative one, is true, but a Float is an error. Strings
  // must be exactly one of the two words in any letter case: surrounding space is not trimmed, and
  // other text gives null.
  check_rows("toboolean", {
                              {{}, "Invalid argument: toBoolean() requires exactly 1 argument"},
                              {{N()}, "null"},
                              {{F(1.0)}, "Type error: Cannot convert FLOAT to boolean"},
                              {{B(false)}, "false"},
                              {{I(0)}, "false"},
                              {{I(-5)}, "true"},
                              {{S("TRUE")}, "true"},
                              {{S("True")}, "true"},
                              {{S("fAlSe")}, "false"},
                              {{S("yes")}, "null"},
                              {{S(" true")}, "null"},
                              {{S("")}, "null"},
                              {{S("truetrue")}, "null"},
                          });
}

TEST(Between, Table) {
  const double nan = std::nan("");
  // The Null rule comes before the kind check, so 'a', 1, null gives null despite the mixed kinds.
  // Both bounds are inclusive. One Float makes the whole comparison a Float one: 2^53+1 is above
  // an Integer upper bound of 2^53, yet with a Float lower bound the row is true, because the
  // value rounds to 2^53 against both bounds. NaN in any tested place gives false. Sharing a kind
  // is not enough: Booleans, lists and durations are rejected. The string \xC3\xA9 falls outside a
  // to z because its first byte, 0xC3, is above z at 0x7A. 10:00 at +2 is 08:00 in UTC but still
  // lies between 9 and 11.
  check_rows(
      "between",
      {
          {{I(1), I(2)}, "Invalid argument: between() requires 3 arguments: value, min, max"},
          {{N(), I(1), I(2)}, "null"},
          {{I(1), N(), I(2)}, "null"},
          {{S("a"), I(1), N()}, "null"},
          {{I(5), S("a"), S("z")},
           "Type error: between() requires comparable values of the same type, got INTEGER, STRING, STRING"},
          {{B(true), B(false), B(true)},
           "Type error: between() requires comparable values of the same type, got BOOLEAN, BOOLEAN, BOOLEAN"},
          {{L({}), L({}), L({})},
           "Type error: between() requires comparable values of the same type, got LIST, LIST, LIST"},
          {{date(2020, 1, 1), S("a"), date(2021, 1, 1)},
           "Type error: between() requires comparable values of the same type, got DATE, STRING, DATE"},
          // Numbers: Integers compare exactly, mixed kinds as Floats.
          {{I(5), I(1), I(10)}, "true"},
          {{I(10), I(1), I(10)}, "true"},
          {{I(5), I(1), F(4.5)}, "false"},
          {{I(5), F(1.5), I(10)}, "true"},
          {{F(1.0), I(1), I(1)}, "true"},
          {{I(9007199254740993), I(9007199254740992), I(9007199254740992)}, "false"},
          {{I(9007199254740993), F(9007199254740992.0), I(9007199254740992)}, "true"},
          {{F(nan), F(0), F(1)}, "false"},
          {{F(0.5), F(nan), F(1)}, "false"},
          // Strings by bytes; a proper prefix sorts first.
          {{S("b"), S("a"), S("c")}, "true"},
          {{S("ab"), S("a"), S("abc")}, "true"},
          {{S("\xC3\xA9"), S("a"), S("z")}, "false"},
          // Temporal values of one kind.
          {{date(2020, 6, 1), date(2020, 1, 1), date(2020, 12, 31)}, "true"},
          {{date(2021, 6, 1), date(2020, 1, 1), date(2020, 12, 31)}, "false"},
          // Times compare their written time of day; offsets are ignored.
          {{time_at(10, 2), time_at(9, 0), time_at(11, 0)}, "true"},
          {{time_at(12, -5), time_at(9, 0), time_at(11, 0)}, "false"},
          {{Value::duration({1, 0, 0, 0}), Value::duration({0, 0, 0, 0}), Value::duration({2, 0, 0, 0})},
           "Type error: between() requires comparable values of the same type, got DURATION, DURATION, "
           "DURATION"},
      });
}

TEST(Coalesce, Table) {
  // No arguments is allowed and gives null, with no count error. Only Null itself is passed over:
  // 0 is returned as a value, and so is a list whose single item is Null.
  check_rows("coalesce", {
                             {{}, "null"},
                             {{N(), N()}, "null"},
                             {{N(), I(0), I(1)}, "0"},
                             {{N(), L({N()})}, "[null]"},
                             {{S("a")}, "'a'"},
                         });
}

TEST(Timestamp, ReadsTheClockPerCall) {
  EXPECT_EQ(call("timestamp", {I(1)}), "Invalid argument: timestamp() takes no arguments");
  std::timespec before{}, after{};
  // The call runs between two readings of the real-time clock, so its result must lie between them
  // as long as the clock is not set back meanwhile.
  clock_gettime(CLOCK_REALTIME, &before);
  std::string t = call("timestamp", {});
  clock_gettime(CLOCK_REALTIME, &after);
  // A successful result renders as plain digits. An error text would not convert, and std::stoll
  // would throw, which fails the test.
  std::int64_t ms = std::stoll(t);
  // The bounds drop the sub-millisecond part just as the function does. Without that, a call in
  // the same millisecond as the first reading could appear to come before it: 5.0009 s and a
  // result of 5000 ms must agree.
  EXPECT_GE(ms, std::int64_t(before.tv_sec) * 1000 + before.tv_nsec / 1000000);
  EXPECT_LE(ms, std::int64_t(after.tv_sec) * 1000 + after.tv_nsec / 1000000);
  // Milliseconds truncate; a reading before the epoch fails.
  EXPECT_EQ(timestamp_at({1, 999999999}).value(), 1999);
  // One whole second before the epoch is an error result, not -1000.
  auto early = timestamp_at({-1, 0});
  // Stops the test if the call succeeded, since the next check reads the error, which exists only
  // in a failed result.
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(fmt_executor_error(early.error()), "Internal error: second time provided was later than self");
}

}  // namespace
}  // namespace quarl::test

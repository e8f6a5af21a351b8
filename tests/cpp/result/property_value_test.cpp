// Stored property values: debug texts and the conversions to and from
// query values.
#include <gtest/gtest.h>

#include "result/property_value.hpp"
#include "result/test_values.hpp"

namespace quarl::test {
namespace {

// Shortens the integer entries in the tables below.
PropertyValue PI(std::int64_t i) { return PropertyValue::integer(i); }

// Collects the keys in the map's iteration order, so a comparison with a literal vector checks the
// order as well as the set of names.
std::vector<std::string> keys(const PropertyMap& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(e.first.str());
  return out;
}

// Each text names the storage kind around its content, which tells Integer(1), Float(1.0) and
// String("1") apart. The map gets "b" before "a" and must print in that order: entries follow
// insertion, not the alphabet.
TEST(PropertyValue, DebugTexts) {
  PropertyMap m;
  m.insert_or_assign("b", PropertyValue::boolean(false));
  // A list with a Null inside a map shows that nested values print with their kind names too. The
  // unchecked factories hand back a plain value, so there is no result to unwrap here.
  m.insert_or_assign("a", PropertyValue::list_unchecked({PI(1), PropertyValue()}));
  struct Case {
    PropertyValue v;
    std::string text;
  } cases[] = {
      {PropertyValue(), "Null"},
      {PropertyValue::boolean(true), "Bool(true)"},
      {PI(1), "Integer(1)"},
      {PropertyValue::floating(1.0), "Float(1.0)"},
      {PropertyValue::string("1"), "String(\"1\")"},
      {PropertyValue::list_unchecked({}), "List([])"},
      {PropertyValue::map_unchecked({}), "Map({})"},
      {PropertyValue::map_unchecked(m), "Map({\"b\": Bool(false), \"a\": List([Integer(1), Null])})"},
      {PropertyValue::extended_date(MaybeExtendedDate::extended(ExtendedDate{300000, 1, 2})),
       "ExtendedDate(Extended(ExtendedDate { year: 300000, month: 1, day: 2 }))"},
      {PropertyValue::duration(DurationValue{1, 2, 3, 4}),
       "Duration(" + debug_text(DurationValue{1, 2, 3, 4}) + ")"},
  };
  // Compares whole strings, so separators, quotes and spacing are part of what is fixed.
  for (const auto& c : cases) EXPECT_EQ(fmt_property_value_debug(c.v), c.text);
}

// Converts each value to its stored form and back, and expects the same kind and content. "z" goes
// into the inner map before "a", so a conversion that sorted the keys would change the text and
// fail.
TEST(PropertyValue, RoundTripOfEveryStorableKind) {
  ValueMap inner;
  inner.insert_or_assign("z", Value::string("s"));
  inner.insert_or_assign("a", Value::make_list({I(1), Value::floating(2.5)}).value());
  // Extended values in this list must be real dates and times, because others are stored as
  // strings and would come back as another kind. 300000-02-29 qualifies: 300000 is divisible by
  // 400, so that year is a leap year.
  std::vector<Value> vs = {
      Value(), Value::boolean(false), Value::boolean(true), I(-3), Value::floating(-0.0),
      Value::string("text\n"), Value::empty_list(), Value::empty_map(),
      Value::make_map(inner).value(), Value::date(DateValue{CivilDate{2024, 2, 29}}),
      Value::time(TimeValue{TimeOfDay{3600, 5}, -3600}), Value::local_time(LocalTimeValue{TimeOfDay{1, 2}}),
      Value::date_time(DateTimeValue{OffsetDateTime{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{0, 0}}, 3600}, "Europe/Paris"}),
      Value::local_date_time(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{5, 6}}}),
      Value::duration(DurationValue{1, -2, 3, -4}),
      Value::extended_date(ExtendedDateValue{300000, 2, 29}),
      Value::extended_date(ExtendedDateValue{-5, 1, 2}),
      Value::extended_local_date_time(ExtendedLocalDateTimeValue{{300000, 1, 2}, 13, 5, 9, 120}),
  };
  for (const Value& v : vs) {
    Value back = property_value_to_value(value_to_property_value(v));
    // The debug text carries kind, nesting and key order, so one string comparison covers all the
    // kinds in the table.
    EXPECT_EQ(fmt_value_debug(back), fmt_value_debug(v));
  }
}

// Covers stored values whose kind changes on the way to a query value, which the round trip above
// can't show because it starts from query values.
TEST(PropertyValue, StoredToQueryKinds) {
  EXPECT_EQ(fmt_value_debug(property_value_to_value(PropertyValue::boolean(false))), "Boolean(false)");
  // A stored extended date holding an ordinary date reads as a Date and is
  // written back as an ordinary Date.
  PropertyValue std_date = PropertyValue::extended_date(MaybeExtendedDate::standard(CivilDate{2024, 1, 2}));
  Value d = property_value_to_value(std_date);
  EXPECT_EQ(d.kind(), ValueKind::Date);
  EXPECT_EQ(value_to_property_value(d).kind(), PropertyKind::Date);
  // Date-times follow the same rule as dates: the content of the extended kind, not the kind
  // itself, decides what a query sees.
  PropertyValue std_ldt = PropertyValue::extended_local_date_time(
      MaybeExtendedLocalDateTime::standard(CivilDateTime{CivilDate{2024, 1, 2}, TimeOfDay{5, 0}}));
  EXPECT_EQ(property_value_to_value(std_ldt).kind(), ValueKind::LocalDateTime);
  // An extended one with 13:05:09 and 120 ns.
  PropertyValue ext = PropertyValue::extended_local_date_time(MaybeExtendedLocalDateTime::extended(
      ExtendedLocalDateTime{ExtendedDate{300000, 1, 2}, TimeOfDay{13 * 3600 + 5 * 60 + 9, 120}}));
  // The stored time is one count of seconds and the query value has separate fields. 13 * 3600 + 5
  // * 60 + 9 is 47109, which splits into 13 hours with 309 left, then 5 minutes and 9 seconds.
  Value e = property_value_to_value(ext);
  // Stops the test here on another kind, since the accessor below is meant for this one.
  ASSERT_EQ(e.kind(), ValueKind::ExtendedLocalDateTime);
  const auto& x = e.as_extended_local_date_time();
  EXPECT_EQ(x.hour, 13);
  EXPECT_EQ(x.minute, 5);
  EXPECT_EQ(x.second, 9);
  EXPECT_EQ(x.nanosecond, 120u);
}

// February 30 exists in no year and 25 is no hour, so neither value fits the stored extended
// types. The conversion still yields a value: a string with the text that the formatter gives for
// the same fields.
TEST(PropertyValue, InvalidExtendedValuesAreStoredAsText) {
  PropertyValue bad_day = value_to_property_value(Value::extended_date(ExtendedDateValue{300000, 2, 30}));
  ASSERT_EQ(bad_day.kind(), PropertyKind::String);
  EXPECT_EQ(bad_day.as_string(), fmt_extended_date_value(ExtendedDateValue{300000, 2, 30}));
  // The date part is valid, so only the hour can send this value to the string form.
  ExtendedLocalDateTimeValue bad_time{{300000, 1, 2}, 25, 0, 0, 0};
  PropertyValue t = value_to_property_value(Value::extended_local_date_time(bad_time));
  ASSERT_EQ(t.kind(), PropertyKind::String);
  EXPECT_EQ(t.as_string(), fmt_extended_local_date_time_value(bad_time));
}

// Nodes, relationships and paths have no stored kind of their own here. They turn into maps whose
// built-in fields start with an underscore and come before the entity's properties.
TEST(PropertyValue, EntitiesBecomeMaps) {
  NodeValue n{3, {"A", "B"}, {}};
  n.properties.insert_or_assign("k", I(1));
  // This property has the same name as the built-in id key. The map first gets _id 3, and the
  // property then replaces the value but keeps the place, so the result starts with _id 5.
  n.properties.insert_or_assign("_id", I(5));
  PropertyValue pn = value_to_property_value(Value::node(n));
  ASSERT_EQ(pn.kind(), PropertyKind::Map);
  EXPECT_EQ(keys(pn.as_map()), (std::vector<std::string>{"_id", "_labels", "k"}));
  EXPECT_EQ(fmt_property_value_debug(pn),
            "Map({\"_id\": Integer(5), \"_labels\": List([String(\"A\"), String(\"B\")]), \"k\": Integer(1)})");

  RelationshipValue r{9, "KNOWS", 3, 4, {}};
  PropertyValue pr = value_to_property_value(Value::relationship(r));
  EXPECT_EQ(fmt_property_value_debug(pr),
            "Map({\"_id\": Integer(9), \"_type\": String(\"KNOWS\"), \"_start\": Integer(3), \"_end\": "
            "Integer(4)})");

  // The path's nodes are 1 and 2 while its relationship runs from 3 to 4. The conversion succeeds
  // all the same and keeps both lists at their full length.
  PathValue p{{NodeValue{1, {}, {}}, NodeValue{2, {}, {}}}, {r}};
  PropertyValue pp = value_to_property_value(Value::path(p));
  ASSERT_EQ(pp.kind(), PropertyKind::Map);
  EXPECT_EQ(keys(pp.as_map()), (std::vector<std::string>{"_nodes", "_relationships"}));
  EXPECT_EQ(pp.as_map().find("_nodes")->as_list().size(), 2u);
  EXPECT_EQ(pp.as_map().find("_relationships")->as_list().size(), 1u);
  // Ids above the signed range wrap into negative integers.
  PropertyValue big = value_to_property_value(Value::node(NodeValue{~0ull, {}, {}}));
  // ~0ull has all 64 bits set, which reads as -1 in a signed 64-bit integer.
  EXPECT_EQ(big.as_map().find("_id")->as_int(), -1);
}

// Labels and properties are both given out of alphabetical order, so sorting either of them would
// change the expected text.
TEST(PropertyValue, NodeValueFromRecordKeepsStoredOrder) {
  PropertyMap props;
  props.insert_or_assign("b", PropertyValue::string("x"));
  props.insert_or_assign("a", PropertyValue::boolean(true));
  std::vector<std::string> labels = {"L2", "L1"};
  NodeValue n = node_value_from_record(8, labels, props);
  EXPECT_EQ(fmt_value_debug(Value::node(n)),
            "Node(NodeValue { id: 8, labels: [\"L2\", \"L1\"], properties: {\"b\": String(\"x\"), "
            "\"a\": Boolean(true)} })");
  // The stored value is untouched and still shares its string payload.
  EXPECT_EQ(props.find("b")->as_string(), "x");
  // Equal data pointers mean that both maps read the same bytes. A conversion that copied the
  // string would pass the text check above and fail here.
  EXPECT_EQ(props.find("b")->as_string().data(), n.properties.find("b")->as_string().data());
}

}  // namespace
}  // namespace quarl::test

// Identity (DISTINCT, grouping, UNION) must agree exactly with equality of
// debug texts, and identical values must hash alike.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "result/property_value.hpp"
#include "result/record.hpp"
#include "result/test_values.hpp"
#include "result/value.hpp"

namespace quarl::test {
namespace {

// The debug text serves as the reference for identity: two values must be identical exactly when
// their texts match. sample_values supplies a list full of near misses, and the tests build it
// twice and compare each value of one list with each of the other, first as query values and then
// in their stored form. The last test applies the same idea to whole rows of grouping keys.
// Identity is stricter than values_equal, since Integer 1 and Float 1.0 print differently.
std::vector<Value> sample_values() {
  const double nan = std::nan("");
  NodeValue n1{1, {"A"}, {}};
  // Same id as n1 but another label. values_equal would match the two, while their texts, and so
  // their identities, differ.
  NodeValue n1b{1, {"B"}, {}};
  NodeValue n1p{1, {"A"}, {}};
  n1p.properties.insert_or_assign("k", I(1));
  RelationshipValue r1{2, "T", 1, 3, {}};
  RelationshipValue r1b{2, "U", 1, 3, {}};
  auto dt = [](std::uint32_t secs, std::int32_t off, std::optional<std::string> zone) {
    return Value::date_time(DateTimeValue{
        OffsetDateTime{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{secs, 0}}, off}, zone});
  };
  // Many neighbours mean nearly the same but print differently. One second and 1000000000 ns are
  // two durations here, and {a: 1, b: 2} and {b: 2, a: 1} are two maps, because the text follows
  // insertion order.
  return {
      Value(), Value::boolean(true), Value::boolean(false), I(1), I(0), I(-1), F(1.0), F(0.0),
      F(-0.0), F(nan), F(-nan), F(std::numeric_limits<double>::infinity()), F(0.1),
      F(0.30000000000000004), S(""), S("1"), S("a\"b"), S("a\\\"b"), S("\n"), S("\\n"),
      S("e\xCC\x81"), S("\xC3\xA9"), L({}), L({I(1)}), L({F(1.0)}), L({L({})}), L({Value()}),
      L({I(1), I(2)}), L({I(2), I(1)}), M({}), M({{"a", I(1)}}), M({{"a", F(1.0)}}),
      M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), M({{"a", L({M({})})}}),
      Value::node(n1), Value::node(n1b), Value::node(n1p), Value::relationship(r1),
      Value::relationship(r1b), Value::path(PathValue{{n1}, {}}), Value::path(PathValue{{n1, n1}, {r1}}),
      Value::date(DateValue{CivilDate{2024, 1, 2}}), Value::date(DateValue{CivilDate{2024, 1, 3}}),
      Value::extended_date(ExtendedDateValue{2024, 1, 2}),
      Value::time(TimeValue{TimeOfDay{3600, 0}, 0}), Value::time(TimeValue{TimeOfDay{3600, 0}, 3600}),
      Value::time(TimeValue{TimeOfDay{7200, 0}, 3600}),
      Value::local_time(LocalTimeValue{TimeOfDay{3600, 500000000}}),
      Value::local_time(LocalTimeValue{TimeOfDay{3600, 0}}), dt(36000, 0, std::nullopt),
      dt(36000, 3600, std::nullopt), dt(32400, 3600, std::nullopt), dt(36000, 0, "UTC"),
      dt(36000, 0, "Europe/Berlin"),
      Value::local_date_time(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{0, 0}}}),
      Value::duration(DurationValue{0, 0, 1, 0}), Value::duration(DurationValue{0, 0, 0, 1000000000}),
      Value::duration(DurationValue{12, 0, 0, 0}), Value::duration(DurationValue{0, 365, 0, 0}),
      Value::extended_local_date_time(ExtendedLocalDateTimeValue{{300000, 1, 2}, 10, 0, 0, 0}),
      Value::extended_local_date_time(ExtendedLocalDateTimeValue{{300000, 1, 2}, 10, 0, 0, 1}),
  };
}

TEST(ValueIdentity, AgreesWithDebugTexts) {
  auto vs = sample_values();
  // Copies built independently (not sharing payloads) must also match.
  auto copies = sample_values();
  for (std::size_t i = 0; i < vs.size(); ++i) {
    for (std::size_t j = 0; j < copies.size(); ++j) {
      bool same_text = fmt_value_debug(vs[i]) == fmt_value_debug(copies[j]);
      EXPECT_EQ(value_identity_equal(vs[i], copies[j]), same_text)
          << fmt_value_debug(vs[i]) << " vs " << fmt_value_debug(copies[j]);
      // Hashes are compared just for matching texts, because different values may share a hash.
      if (same_text) {
        EXPECT_EQ(value_identity_hash(vs[i]), value_identity_hash(copies[j]));
      }
    }
  }
}

TEST(ValueIdentity, PropertyValuesAgreeWithDebugTexts) {
  std::vector<PropertyValue> ps, qs;
  for (auto& v : sample_values()) ps.push_back(value_to_property_value(v));
  for (auto& v : sample_values()) qs.push_back(value_to_property_value(v));
  // The same calendar date goes into one list in its standard form and into the other in its
  // extended form. The loop lets the texts decide whether the two count as one value, and equality
  // and hash must follow.
  ps.push_back(PropertyValue::extended_date(MaybeExtendedDate::standard(CivilDate{2024, 1, 2})));
  qs.push_back(PropertyValue::extended_date(MaybeExtendedDate::extended(ExtendedDate{2024, 1, 2})));
  for (std::size_t i = 0; i < ps.size(); ++i) {
    for (std::size_t j = 0; j < qs.size(); ++j) {
      bool same_text = fmt_property_value_debug(ps[i]) == fmt_property_value_debug(qs[j]);
      // Runs on stored values, where nodes, relationships and paths have been converted, so the
      // texts to agree with are those of the converted form.
      EXPECT_EQ(property_identity_equal(ps[i], qs[j]), same_text)
          << fmt_property_value_debug(ps[i]) << " vs " << fmt_property_value_debug(qs[j]);
      if (same_text) {
        EXPECT_EQ(property_identity_hash(ps[i]), property_identity_hash(qs[j]));
      }
    }
  }
}

TEST(ValueIdentity, GroupingKeysAndRows) {
  std::vector<Value> a = {I(1), S("x")}, b = {I(1), S("x")}, c = {F(1.0), S("x")};
  EXPECT_TRUE(values_identity_equal(a, b));
  EXPECT_EQ(values_identity_hash(a), values_identity_hash(b));
  // The rows differ just in Integer 1 against Float 1.0. values_equal takes those as equal, yet as
  // grouping keys they must stay apart.
  EXPECT_FALSE(values_identity_equal(a, c));
}

}  // namespace
}  // namespace quarl::test

// Cases found in review: splitting of extended date texts, leap seconds in
// stored extended date-times and in the identity of date-times, map depth
// after in-place changes.
#include <gtest/gtest.h>

#include "result/extended_temporal.hpp"
#include "result/property_value.hpp"
#include "result/value.hpp"

namespace quarl {
namespace {

TEST(Review, CollectSplitPieces) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    V pieces;
  } cases[] = {
      {"", {""}},          {"abc", {"abc"}},         {"1-5", {"1", "5"}},
      {"-", {"", ""}},     {"a--b", {"a", "", "b"}}, {"-a-", {"", "a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_split_pieces(c.text, '-'), c.pieces) << c.text;
  // The pieces are views into the text.
  std::string_view t = "x-y";
  EXPECT_EQ(collect_split_pieces(t, '-')[1].data(), t.data() + 2);
}

TEST(Review, LeapSecondExtendedDateTimeIsStoredAsDateTime) {
  ExtendedLocalDateTimeValue leap{{300000, 12, 31}, 23, 59, 59, 1500000000};
  PropertyValue stored = value_to_property_value(Value::extended_local_date_time(leap));
  ASSERT_EQ(stored.kind(), PropertyKind::ExtendedLocalDateTime);
  const std::string text = extended_local_date_time_to_string(stored.as_extended_local_date_time());
  EXPECT_EQ(text, "+300000-12-31T23:59:60.5");
  // The stored text reads back to the same value.
  auto back = parse_extended_local_date_time(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, stored.as_extended_local_date_time());
  Value v = property_value_to_value(stored);
  EXPECT_EQ(fmt_value_debug(v), fmt_value_debug(Value::extended_local_date_time(leap)));
  // A leap second off second 59, or nanoseconds beyond it, is no time of day.
  for (auto bad : {ExtendedLocalDateTimeValue{{300000, 1, 1}, 10, 0, 30, 1000000000},
                   ExtendedLocalDateTimeValue{{300000, 1, 1}, 10, 0, 59, 2000000000}})
    EXPECT_EQ(value_to_property_value(Value::extended_local_date_time(bad)).kind(),
              PropertyKind::String);
}

TEST(Review, MapDepthFollowsInPlaceChanges) {
  Value deep = Value::make_list({Value::make_list({Value::integer(1)}).value()}).value();
  Value m = Value::empty_map();
  ASSERT_TRUE(m.map_insert("a", Value::integer(1)).ok());
  EXPECT_EQ(m.depth(), 1u);
  ASSERT_TRUE(m.map_insert("b", deep).ok());
  EXPECT_EQ(m.depth(), 3u);
  ASSERT_TRUE(m.map_insert("b", Value::integer(2)).ok());  // the deepest value replaced
  EXPECT_EQ(m.depth(), 1u);
  ASSERT_TRUE(m.map_insert("c", deep).ok());
  EXPECT_TRUE(m.map_erase("c"));
  EXPECT_EQ(m.depth(), 1u);
}

// At an offset with seconds a leap second shows on the wall clock as the
// start of the next second: the two values below have one debug text, so
// DISTINCT and the property indexes must see one value.
TEST(Review, LeapSecondDateTimeIdentityFollowsDebugText) {
  auto dt = [](std::uint32_t secs, std::uint32_t nanos, std::int32_t offset) {
    return DateTimeValue{OffsetDateTime{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{secs, nanos}}, offset},
                         std::nullopt};
  };
  struct Case {
    DateTimeValue a, b;
  } cases[] = {
      {dt(3599, 1500000000, 1), dt(3600, 500000000, 1)},   // same text
      {dt(3599, 1500000000, 60), dt(3600, 500000000, 60)},  // 00:59:60.5 vs 01:00:00.5
      {dt(3599, 1500000000, 0), dt(3600, 500000000, 0)},
      {dt(3600, 0, 1), dt(3600, 0, 1)},
      {dt(3600, 0, 1), dt(3601, 0, 1)},
  };
  for (const auto& c : cases) {
    Value a = Value::date_time(c.a), b = Value::date_time(c.b);
    const bool same = fmt_value_debug(a) == fmt_value_debug(b);
    EXPECT_EQ(value_identity_equal(a, b), same) << fmt_value_debug(a) << " vs " << fmt_value_debug(b);
    if (same) {
      EXPECT_EQ(value_identity_hash(a), value_identity_hash(b));
    }
    PropertyValue p = PropertyValue::date_time(c.a), q = PropertyValue::date_time(c.b);
    EXPECT_EQ(property_identity_equal(p, q), same);
    if (same) {
      EXPECT_EQ(property_identity_hash(p), property_identity_hash(q));
    }
  }
  EXPECT_EQ(fmt_value_debug(Value::date_time(cases[0].a)), fmt_value_debug(Value::date_time(cases[0].b)));
}

}  // namespace
}  // namespace quarl

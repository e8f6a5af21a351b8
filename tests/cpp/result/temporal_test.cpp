/*
 * Fixes how temporal values look as query text, as debug text and as JSON payloads, how durations
 * compare, and which payloads the readers refuse with which message. Most tests run a table of
 * cases and compare whole strings, so a change in padding, sign or wording shows up. Date-times
 * are mostly built from wall time and offset by one helper, which converts them to the UTC form
 * the value holds. A second helper writes payloads into a string; the round-trip test parses that
 * string and reads it back, while the reader test starts from literal JSON. The tests share no
 * state and can run in any order.
 */
#include "result/temporal.hpp"

#include <gtest/gtest.h>

#include "result/test_values.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace quarl::test {
namespace {

// Wall time at an offset.
DateTimeValue dtv(CivilDate d, TimeOfDay t, int32_t offset,
                  std::optional<std::string> zone = std::nullopt) {
  // The value holds UTC plus the offset, so 10:30 at 3600 is kept as 09:30 and formatting adds the
  // hour again. The conversion result is dereferenced directly, so arguments must be a wall time
  // and an offset that it accepts.
  return DateTimeValue{*offset_date_time_from_local(CivilDateTime{d, t}, offset), zone};
}

// Months split into years and months, and seconds into hours, minutes and seconds, but nothing
// carries over between months, days and time: 86400 seconds stay PT24H and don't become a day.
// Each printed unit has its own sign. The time part is left out only if seconds and nanos are both
// zero and another part is there, which is why 1 month, 1 second and -1000000000 nanos give
// P1MT0S.
TEST(TemporalText, Durations) {
  struct Case {
    int64_t months, days, seconds;
    // Has its own sign and may exceed a second; the sum with seconds decides the text. -1 second
    // and 500000000 nanos make -0.5, and 59 seconds with 1000000000 nanos make a full minute.
    int32_t nanos;
    const char* text;
  } cases[] = {
      {0, 0, 0, 0, "PT0S"},
      {14, 0, 0, 0, "P1Y2M"},
      {12, 0, 0, 0, "P1Y"},
      {-13, 0, 0, 0, "P-1Y-1M"},
      {0, 3, 0, 0, "P3D"},
      {0, 0, 90061, 0, "PT25H1M1S"},
      {0, 0, 86400, 0, "PT24H"},
      {0, 0, 3661, 0, "PT1H1M1S"},
      {0, 0, -3661, 0, "PT-1H-1M-1S"},
      {0, 0, 7200, 1000, "PT2H0.000001S"},
      {0, 0, 0, 500000000, "PT0.5S"},
      {0, 0, -1, 500000000, "PT-0.5S"},
      {0, 0, 0, -1, "PT-0.000000001S"},
      {1, -3, 5, 0, "P1M-3DT5S"},
      {0, 5, -5, 0, "P5DT-5S"},
      {0, 0, 1, -1000000000, "PT0S"},
      {1, 0, 1, -1000000000, "P1MT0S"},
      {0, 0, 3600, -1, "PT59M59.999999999S"},
      {0, 0, -1, -500000000, "PT-1.5S"},
      {0, 0, 59, 1000000000, "PT1M"},
      {-12, -1, 0, 0, "P-1Y-1D"},
      {0, 0, INT64_MAX, 999999999, "PT2562047788015215H30M7.999999999S"},
      {0, 0, INT64_MIN, -2147483647 - 1, "PT-2562047788015215H-30M-10.147483648S"},
  };
  // The last two rows sit at the ends of the integer ranges. INT64_MIN seconds end in -8, and
  // -2147483648 nanos bring that to -10.147483648, a total below the 64-bit range, so the sum
  // can't be formed in an int64_t.
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_duration_value(DurationValue{c.months, c.days, c.seconds, c.nanos}), c.text);
  }
}

// Query text cuts trailing zeros from fractions, puts a plus before years of more than four
// digits, and shows offset seconds only when they aren't zero. Only the date-time with an offset
// drops zero seconds (10:30Z); the local date-time and the plain times keep them.
TEST(TemporalText, EveryKind) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt_date_value(DateValue{ymd(2024, 1, 5)}), "2024-01-05"},
      {fmt_date_value(DateValue{ymd(-1, 1, 5)}), "-0001-01-05"},
      {fmt_date_value(DateValue{ymd(10000, 1, 5)}), "+10000-01-05"},
      {fmt_local_time_value(LocalTimeValue{tod(10, 30, 0, 500000000)}), "10:30:00.5"},
      {fmt_local_time_value(LocalTimeValue{tod(10, 30, 0)}), "10:30:00"},
      {fmt_time_value(TimeValue{tod(10, 30, 0), 0}), "10:30:00Z"},
      {fmt_time_value(TimeValue{tod(10, 30, 0), 3601}), "10:30:00+01:00:01"},
      {fmt_time_value(TimeValue{tod(10, 30, 0), -34200}), "10:30:00-09:30"},
      {fmt_time_value(TimeValue{tod(10, 30, 0), -1}), "10:30:00-00:00:01"},
      {fmt_local_date_time_value(LocalDateTimeValue{{ymd(2024, 1, 5), tod(0, 0, 0)}}),
       "2024-01-05T00:00:00"},
      {fmt_local_date_time_value(LocalDateTimeValue{{ymd(2024, 1, 5), tod(1, 2, 3, 120000)}}),
       "2024-01-05T01:02:03.00012"},
      {fmt_date_time_value(dtv(ymd(2024, 1, 5), tod(10, 30, 0, 500000000), 3600)),
       "2024-01-05T10:30:00.5+01:00"},
      {fmt_date_time_value(dtv(ymd(2024, 1, 5), tod(10, 30, 15), 3600)),
       "2024-01-05T10:30:15+01:00"},
      {fmt_date_time_value(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 0)), "2024-01-05T10:30Z"},
      {fmt_date_time_value(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 3600, "Europe/Paris")),
       "2024-01-05T10:30+01:00[Europe/Paris]"},
      // Wall time is UTC plus the offset, across midnight.
      {fmt_date_time_value(DateTimeValue{
           OffsetDateTime{CivilDateTime{ymd(2024, 1, 5), tod(23, 30, 0)}, 3600}, std::nullopt}),
       "2024-01-06T00:30+01:00"},
      {offset_text(0), "Z"},
      {offset_text(3600), "+01:00"},
  };
  // Both sides are already strings, so kinds with different formatters share one table.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A leap second is stored as second 59 with 1000000000 or more nanos. 1500000000 prints as second
// 60 with half a second left over.
TEST(TemporalText, LeapSeconds) {
  TimeOfDay leap = tod(23, 59, 59, 1500000000);
  EXPECT_EQ(fmt_local_time_value(LocalTimeValue{leap}), "23:59:60.5");
  EXPECT_EQ(fmt_local_time_value(LocalTimeValue{tod(23, 59, 59, 1000000000)}), "23:59:60");
  // Debug text pads the fraction to three digits, where query text gives 60.5.
  EXPECT_EQ(debug_text(LocalTimeValue{leap}), "LocalTimeValue { time: 23:59:60.500 }");
  // The short form without seconds must not apply here, although the nanos beyond the leap second
  // are zero.
  EXPECT_EQ(fmt_date_time_value(dtv(ymd(2016, 12, 31), tod(23, 59, 59, 1000000000), 0)),
            "2016-12-31T23:59:60Z");
}

// Debug text is more uniform than query text: a zero offset is +00:00 instead of Z, zero seconds
// stay, and a missing zone name is printed as None.
TEST(TemporalText, DebugTexts) {
  EXPECT_EQ(debug_text(TimeValue{tod(10, 30, 0, 500000000), 3600}),
            "TimeValue { time: 10:30:00.500, offset: +01:00 }");
  EXPECT_EQ(debug_text(TimeValue{tod(10, 30, 0), 0}), "TimeValue { time: 10:30:00, offset: +00:00 }");
  EXPECT_EQ(debug_text(TimeValue{tod(10, 30, 0), -3601}),
            "TimeValue { time: 10:30:00, offset: -01:00:01 }");
  EXPECT_EQ(debug_text(DateValue{ymd(2024, 1, 5)}), "DateValue { date: 2024-01-05 }");
  EXPECT_EQ(debug_text(LocalDateTimeValue{{ymd(2024, 1, 5), tod(1, 2, 3)}}),
            "LocalDateTimeValue { datetime: 2024-01-05T01:02:03 }");
  EXPECT_EQ(debug_text(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 3600)),
            "DateTimeValue { datetime: 2024-01-05T10:30:00+01:00, timezone_name: None }");
  // The zone name is shown just as it was given, next to an offset of 0; the two aren't matched
  // against each other.
  EXPECT_EQ(debug_text(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 0, "Europe/Paris")),
            "DateTimeValue { datetime: 2024-01-05T10:30:00+00:00, timezone_name: "
            "Some(\"Europe/Paris\") }");
  EXPECT_EQ(debug_text(DurationValue{1, -2, 3, -4}),
            "DurationValue { months: 1, days: -2, seconds: 3, nanos: -4 }");
}

// Months decide first, then days, then the time part, with no conversion between them: 1 month
// beats 400 days, and 1 day beats five days' worth of seconds. Seconds and nanos count as one sum,
// so 2 seconds less 1000000000 nanos equals 1 second. That must also hold at the ends of the
// 64-bit range.
TEST(TemporalOrder, Durations) {
  struct Case {
    DurationValue a, b;
    int want;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 400, 0, 0}, 1},
      {{0, 1, 0, 0}, {0, 0, 5 * 86400, 0}, 1},
      {{0, 0, 2, -1000000000}, {0, 0, 1, 0}, 0},
      {{0, 0, INT64_MAX, 999999999}, {0, 0, INT64_MAX, 999999998}, 1},
      {{0, 0, INT64_MIN, 0}, {0, 0, INT64_MIN + 1, -1000000000}, 0},
      {{-1, 0, 0, 0}, {0, 0, 0, 0}, -1},
  };
  for (const auto& c : cases) {
    auto o = cmp_duration_value(c.a, c.b);
    // Reduces the ordering to -1, 0 or 1 so that the table can hold plain integers.
    int got = o < 0 ? -1 : o > 0 ? 1 : 0;
    EXPECT_EQ(got, c.want);
  }
}

// Takes any type that has a write_payload overload. The check is an EXPECT because ASSERT returns
// without a value and can't be used in a function that returns a string.
std::string compact_payload(const auto& v) {
  std::string out;
  StringSink sink(out);
  JsonWriter w(sink, JsonStyle::Compact);
  EXPECT_TRUE(write_payload(w, v).ok());
  return out;
}

// Payloads write fractions in groups of three digits (.500, .000120, .000000001). A time has its
// offset as a number of seconds, a date-time has it inside the text, and timezone_name is left out
// when there is none.
TEST(TemporalPayload, WrittenForms) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {compact_payload(DateValue{ymd(2024, 1, 5)}), R"({"date":"2024-01-05"})"},
      {compact_payload(DateValue{ymd(-5, 1, 5)}), R"({"date":"-0005-01-05"})"},
      {compact_payload(TimeValue{tod(10, 30, 0, 500000000), -3600}),
       R"({"time":"10:30:00.500","offset":-3600})"},
      {compact_payload(LocalTimeValue{tod(10, 30, 0, 120000)}), R"({"time":"10:30:00.000120"})"},
      {compact_payload(LocalDateTimeValue{{ymd(2024, 1, 5), tod(0, 0, 0)}}),
       R"({"datetime":"2024-01-05T00:00:00"})"},
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 0)),
       R"({"datetime":"2024-01-05T10:30:00+00:00"})"},
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0, 1), -34200, "X/Y")),
       R"({"datetime":"2024-01-05T10:30:00.000000001-09:30","timezone_name":"X/Y"})"},
      // An offset with seconds is written rounded, with the wall time at the
      // rounded offset (same instant).
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 3601)),
       R"({"datetime":"2024-01-05T10:29:59+01:00"})"},
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 3630)),
       R"({"datetime":"2024-01-05T10:30:30+01:01"})"},
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0), -3630)),
       R"({"datetime":"2024-01-05T10:29:30-01:01"})"},
      {compact_payload(dtv(ymd(2024, 1, 5), tod(10, 30, 0), 86399)),
       R"({"datetime":"2024-01-05T10:29:01+23:59"})"},
      {compact_payload(DurationValue{1, 2, -3, 4}),
       R"({"months":1,"days":2,"seconds":-3,"nanos":4})"},
  };
  // Offsets round to the nearest minute, halves away from zero, and the wall time moves by the
  // same amount. At 3630 the offset becomes 3660 and 10:30:00 becomes 10:30:30. 86399 would round
  // to 24:00, so it stays at 23:59, which is 59 seconds less and gives 10:29:01.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TemporalPayload, DateTimeInstantSurvivesRoundTrip) {
  // Holds values on both sides of the half minute, both signs, and the largest offsets in each
  // direction.
  const int32_t offsets[] = {0, 1, 29, 30, 31, 3601, 3630, -3630, -1, 86399, -86399};
  for (int32_t off : offsets) {
    DateTimeValue v = dtv(ymd(2024, 1, 5), tod(10, 30, 0, 7), off);
    auto j = parse_json(compact_payload(v));
    ASSERT_TRUE(j.ok());
    auto back = read_date_time_payload(*j);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    // Compares only the UTC part, since the written offset may be rounded: 3601 comes back as
    // 3600. The 7 nanos are part of the comparison.
    EXPECT_EQ(back->datetime.utc, v.datetime.utc) << off;
  }
}

// Objects may list their fields in any order and carry extra ones, and an array with the fields in
// order is accepted for a time. Offsets must stay below 86400 in size; 4294967296 already fails as
// an i32 and gets a different message. The column is where reading stopped: 33 is the last digit
// of 86400, and 19 is the closing brace when a field is missing.
TEST(TemporalPayload, Readers) {
  struct Case {
    const char* kind;
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Time", R"({"time":"10:30:00","offset":86400})", "invalid timezone offset at line 1 column 33"},
      {"Time", R"({"time":"10:30:00","offset":-86399})", nullptr},
      {"Time", R"({"time":5})", "invalid type: integer `5`, expected a formatted time string at line 1 column 9"},
      {"Time", R"({"offset":0,"time":"10:30:00.5","extra":[1,{}]})", nullptr},
      {"Time", R"(["10:30:00",60])", nullptr},
      {"Time", R"(["10:30:00"])", "invalid length 1, expected struct TimeValue with 2 elements at line 1 column 12"},
      {"Time", R"(["10:30:00",1,2])", "trailing characters at line 1 column 15"},
      {"Time", R"({"time":"10:30:00"})", "missing field `offset` at line 1 column 19"},
      {"Time", R"({"time":"10:30:00","offset":1,"time":"10:00:00"})", "duplicate field `time` at line 1 column 36"},
      {"Time", R"({"time":"10:30:00","offset":4294967296})", "invalid value: integer `4294967296`, expected i32 at line 1 column 38"},
      {"Date", R"({"date":"2024-02-30"})", "input is out of range at line 1 column 20"},
      {"Date", R"({"date":"2024-02-29"})", nullptr},
      {"Date", R"({"date":5})", "invalid type: integer `5`, expected a formatted date string at line 1 column 9"},
      {"Date", R"("2024-01-01")", "invalid type: string \"2024-01-01\", expected struct DateValue at line 1 column 12"},
      {"Date", R"([])", "invalid length 0, expected struct DateValue with 1 element at line 1 column 2"},
      {"DateTime", R"({"datetime":"2024-01-05T10:30:00+01:00"})", nullptr},
      {"DateTime", R"({"datetime":"2024-01-05T10:30:00+01:00","timezone_name":null})", nullptr},
      {"DateTime", R"({"datetime":"2024-01-05T10:30:00"})", "premature end of input at line 1 column 33"},
      {"Duration", R"({"months":1,"days":2,"seconds":3,"nanos":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 44"},
      {"Duration", R"({"months":1,"days":2,"seconds":3})", "missing field `nanos` at line 1 column 33"},
      {"LocalDateTime", R"({"datetime":"2024-01-05T10:30:00.1"})", nullptr},
      {"LocalTime", R"({"time":"1:2:3"})", nullptr},
  };
  for (const auto& c : cases) {
    auto j = parse_json(c.json);
    // The texts are all well-formed JSON, so the errors in the table come from the payload
    // readers, not from the parser.
    ASSERT_TRUE(j.ok()) << c.json;
    std::string k = c.kind;
    std::optional<JsonError> e;
    // The readers return different result types, so this generic lambda keeps just the error.
    // After a successful read e stays empty.
    auto check = [&](auto r) {
      if (!r.ok()) e = r.error();
    };
    // A new kind in the table needs its own line here. Without one no reader runs and e stays
    // empty, just as for an accepted payload.
    if (k == "Time") check(read_time_payload(*j));
    if (k == "Date") check(read_date_payload(*j));
    if (k == "DateTime") check(read_date_time_payload(*j));
    if (k == "Duration") check(read_duration_payload(*j));
    if (k == "LocalDateTime") check(read_local_date_time_payload(*j));
    if (k == "LocalTime") check(read_local_time_payload(*j));
    if (!c.error) {
      // The streamed message is built only if the check fails, so e is not dereferenced while it
      // is empty.
      EXPECT_FALSE(e) << c.json << ": " << e->to_string();
    } else {
      // Has to stop the test on an empty e, because the next line reads the error.
      ASSERT_TRUE(e) << c.json;
      EXPECT_EQ(e->to_string(), c.error) << c.json;
    }
  }
  // Neither the Z nor the missing key may produce a zone name; the optional has to stay empty.
  auto named = read_date_time_payload(*parse_json(R"({"datetime":"2024-01-05T10:30:00Z"})"));
  EXPECT_FALSE(named->timezone_name);
}

}  // namespace
}  // namespace quarl::test

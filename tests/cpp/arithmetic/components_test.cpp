// Components of temporal values and durations: (value, key) -> the debug
// text of the component or the error's text.
#include <gtest/gtest.h>

#include <limits>

#include "arithmetic/values.hpp"
#include "executor/evaluator/arithmetic.hpp"

namespace quarl::test {
namespace {

// Pairs one value with several keys, so a value is built once and read many times. The expected
// text is either a debug text, such as Integer(5), or a complete error text, because result_text
// folds both outcomes into one string.
struct Case {
  Value value;
  std::vector<std::pair<std::string, std::string>> keys;  // key -> text
};

// Uses EXPECT rather than ASSERT, so one wrong component does not hide the rest of the table. The
// failures share one source position, so the streamed value and key are what tell the rows apart.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    for (const auto& [key, text] : c.keys)
      EXPECT_EQ(result_text(temporal_component(c.value, key)), text) << V(c.value) << "." << key;
}

// Expected components go through the same formatter as the results, so the tables check the type
// as well as the number without spelling out the debug format.
std::string Int(std::int64_t i) { return V(I(i)); }
std::string Str(const char* s) { return V(S(s)); }

// Weeks follow ISO 8601: 2021-01-01 is a Friday and still belongs to week 53 of 2020, while Monday
// 2024-12-30 already opens week 1 of 2025. Day counts start at 1: 15 May is day 30 + 15 = 45 of
// its quarter and, in a leap year, day 31 + 29 + 31 + 30 + 15 = 136.
TEST(Components, Calendar) {
  run({
      {Date(2024, 5, 15),
       {{"year", Int(2024)}, {"quarter", Int(2)}, {"month", Int(5)}, {"week", Int(20)},
        {"weekYear", Int(2024)}, {"weekDay", Int(3)}, {"day", Int(15)},
        {"ordinalDay", Int(136)}, {"dayOfQuarter", Int(45)}}},
      {Date(2021, 1, 1), {{"week", Int(53)}, {"weekYear", Int(2020)}, {"weekDay", Int(5)}}},
      {Date(2024, 12, 30),
       {{"week", Int(1)}, {"weekYear", Int(2025)}, {"weekDay", Int(1)},
        {"dayOfQuarter", Int(91)}, {"ordinalDay", Int(365)}}},
      {Date(-262143, 1, 1), {{"year", Int(-262143)}, {"dayOfQuarter", Int(1)}}},
      {LDT(2024, 2, 29, 23, 59, 58, 1000),
       {{"year", Int(2024)}, {"ordinalDay", Int(60)}, {"hour", Int(23)}, {"second", Int(58)},
        {"microsecond", Int(1)}, {"nanosecond", Int(1000)}}},
  });
}

// Each sub-second unit reads the whole fraction, so 789123456 ns gives microsecond 789123, not
// 123. An offset of -30 s truncates to 0 minutes. Epoch values count from the UTC instant: 01:30
// at +02:00 is 23:30 UTC the day before, 1704067200 - 1800 = 1704065400. Half a second before the
// epoch gives epochSeconds -1, rounded down, but epochMillis -500.
TEST(Components, ClockOffsetAndEpoch) {
  run({
      {Time(12, 34, 56, 789123456, 19800),
       {{"hour", Int(12)}, {"minute", Int(34)}, {"second", Int(56)}, {"millisecond", Int(789)},
        {"microsecond", Int(789123)}, {"nanosecond", Int(789123456)}, {"offset", Str("+05:30")},
        {"timezone", Str("+05:30")}, {"offsetMinutes", Int(330)}, {"offsetSeconds", Int(19800)}}},
      {Time(0, 0, 0, 0, -5400), {{"offsetMinutes", Int(-90)}, {"offset", Str("-01:30")}}},
      {Time(0, 0, 0, 0, 0), {{"offset", Str("+00:00")}, {"timezone", Str("+00:00")}}},
      {Time(0, 0, 0, 0, -30), {{"offset", Str("-00:00:30")}, {"offsetMinutes", Int(0)}}},
      {Time(0, 0, 0, 0, 3661), {{"offset", Str("+01:01:01")}}},
      // A leap second reads as second 60, as its text shows it.
      {LTime(23, 59, 59, 1500000000), {{"second", Int(60)}, {"millisecond", Int(500)}}},
      {DT(2024, 1, 1, 1, 30, 0, 0, 7200),
       {{"year", Int(2024)}, {"month", Int(1)}, {"day", Int(1)}, {"hour", Int(1)},
        {"minute", Int(30)}, {"ordinalDay", Int(1)}, {"epochSeconds", Int(1704065400)},
        {"epochMillis", Int(1704065400000)}, {"timezone", Str("+02:00")}}},
      {DT(2024, 1, 1, 1, 30, 0, 0, 3600, "Europe/Berlin"),
       {{"timezone", Str("Europe/Berlin")}, {"offset", Str("+01:00")}}},
      {DT(1969, 12, 31, 23, 59, 59, 500000000, 0),
       {{"epochSeconds", Int(-1)}, {"epochMillis", Int(-500)}}},
  });
}

// Months, days and seconds are separate groups: one day plus 3725 s has hours 1, not 25. Inside a
// group the plain keys give totals and the "Of" keys give remainders, both truncated toward zero,
// so -14 months is -1 year and -2 monthsOfYear.
TEST(Components, Duration) {
  // With this many seconds, max * 10^9 wraps to -10^9, and adding 999999999 ns leaves -1. The
  // milliseconds work out alike: -1000 + 999 = -1.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  run({
      {Dur(14, 0, 0, 0),
       {{"years", Int(1)}, {"quarters", Int(4)}, {"months", Int(14)}, {"monthsOfYear", Int(2)},
        {"quartersOfYear", Int(0)}, {"monthsOfQuarter", Int(2)}}},
      {Dur(-14, 0, 0, 0),
       {{"years", Int(-1)}, {"quarters", Int(-4)}, {"months", Int(-14)},
        {"monthsOfYear", Int(-2)}, {"quartersOfYear", Int(0)}, {"monthsOfQuarter", Int(-2)}}},
      {Dur(0, 10, 0, 0), {{"weeks", Int(1)}, {"daysOfWeek", Int(3)}, {"days", Int(10)}}},
      {Dur(0, -10, 0, 0), {{"weeks", Int(-1)}, {"daysOfWeek", Int(-3)}}},
      {Dur(0, 1, 3725, 500000000),
       {{"hours", Int(1)}, {"minutes", Int(62)}, {"seconds", Int(3725)},
        {"minutesOfHour", Int(2)}, {"secondsOfMinute", Int(5)},
        {"milliseconds", Int(3725500)}, {"microseconds", Int(3725500000)},
        {"nanoseconds", Int(3725500000000)}, {"millisecondsOfSecond", Int(500)},
        {"microsecondsOfSecond", Int(500000)}, {"nanosecondsOfSecond", Int(500000000)}}},
      {Dur(0, 0, -3725, 0),
       {{"hours", Int(-1)}, {"minutes", Int(-62)}, {"minutesOfHour", Int(-2)},
        {"secondsOfMinute", Int(-5)}}},
      // Products wrap at 64 bits.
      {Dur(0, 0, max, 999999999),
       {{"nanoseconds", Int(-1)}, {"milliseconds", Int(-1)}, {"microseconds", Int(-1)}}},
  });
}

// Keys are case-sensitive and belong to a type: a Duration knows "years" but not "year", and a
// DateTime the reverse. An extended date fails earlier, with a type error even for "year".
TEST(Components, UnknownKeys) {
  run({
      {Date(2024, 1, 1),
       {{"hour", "Property not found: Date has no property 'hour'"},
        {"Year", "Property not found: Date has no property 'Year'"},
        {"", "Property not found: Date has no property ''"}}},
      {LTime(1, 0), {{"offset", "Property not found: LocalTime has no property 'offset'"}}},
      {LDT(2024, 1, 1, 0, 0),
       {{"epochSeconds", "Property not found: LocalDateTime has no property 'epochSeconds'"}}},
      {Time(1, 0, 0, 0, 0), {{"year", "Property not found: Time has no property 'year'"}}},
      {DT(2024, 1, 1, 0, 0, 0, 0, 0),
       {{"years", "Property not found: DateTime has no property 'years'"}}},
      {Dur(1, 0, 0, 0),
       {{"year", "Property not found: Duration has no property 'year'"},
        {"millisecondsOfSecondX", "Property not found: Duration has no property 'millisecondsOfSecondX'"}}},
      {XDate(300000, 1, 1), {{"year", "Type error: Cannot access property 'year' on type DATE"}}},
  });
}

}  // namespace
}  // namespace quarl::test

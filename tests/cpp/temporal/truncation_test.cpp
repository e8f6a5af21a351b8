// The six truncation functions: units by kind, map overrides, the order of
// checks, zones of DateTime results and the ends of the range.
#include "temporal_test_util.hpp"

namespace quarl::test {
namespace {

using Truncation = Temporal;

// Units are checked against the start of the period a date falls in. Century, decade and
// millennium cut the year number toward zero, so negative years move forward: -1500 / 1000 gives
// -1 and the result is year -1000, where rounding down would give -2000. Weeks start on Monday.
// The week-year is the ISO one: 2021-01-01 is a Friday in the last week of week-year 2020, whose
// first week begins on 2019-12-30.
TEST_F(Truncation, DateUnits) {
  // Unit names match without regard to case, and the folding is Unicode: the Kelvin sign lowers to
  // a plain k, which an ASCII-only fold would miss. Errors repeat the unit as the caller spelled
  // it. The date.truncate rows use the wall date of their input: 2021-05-31T23:30-05:00 is already
  // June 1 in UTC, yet the month stays May.
  check_rows({
      {"truncate", {S("millennium"), date("2017-11-11")}, "2000-01-01"},
      {"truncate", {S("millennium"), date("2000-06-01")}, "2000-01-01"},
      {"truncate", {S("millennium"), date("1999-06-01")}, "1000-01-01"},
      {"truncate", {S("millennium"), date("-1500-06-01")}, "-1000-01-01"},
      {"truncate", {S("century"), date("1999-12-31")}, "1900-01-01"},
      {"truncate", {S("century"), date("-0150-12-31")}, "-0100-01-01"},
      {"truncate", {S("decade"), date("2019-06-01")}, "2010-01-01"},
      {"truncate", {S("decade"), date("-0015-06-01")}, "-0010-01-01"},
      {"truncate", {S("year"), date("2021-05-15")}, "2021-01-01"},
      {"truncate", {S("weekyear"), date("2021-01-01")}, "2019-12-30"},
      {"truncate", {S("weekyear"), date("2021-06-01")}, "2021-01-04"},
      {"truncate", {S("quarter"), date("2021-08-15")}, "2021-07-01"},
      {"truncate", {S("month"), date("2021-08-15")}, "2021-08-01"},
      {"truncate", {S("week"), date("2021-01-01")}, "2020-12-28"},
      {"truncate", {S("week"), date("2021-01-04")}, "2021-01-04"},
      {"truncate", {S("day"), date("2021-08-15")}, "2021-08-15"},
      {"truncate", {S("YEAR"), date("2021-05-15")}, "2021-01-01"},
      {"truncate", {S("WEE\xE2\x84\xAAYEAR"), date("2021-01-01")}, "2019-12-30"},  // Kelvin sign
      {"truncate", {S("years"), date("2021-05-15")}, "!Invalid truncate unit 'years' for date"},
      {"truncate", {S("YEARS"), date("2021-05-15")}, "!Invalid truncate unit 'YEARS' for date"},
      {"truncate", {S("hour"), date("2021-05-15")}, "!Invalid truncate unit 'hour' for date"},
      {"date.truncate", {S("month"), dt("2021-05-31T23:30-05:00")}, "2021-05-01"},
      {"date.truncate", {S("month"), ldt("2021-05-31T23:30")}, "2021-05-01"},
  });
}

TEST_F(Truncation, TimeUnits) {
  check_rows({
      {"truncate", {S("hour"), tm("12:34:56.789+02:00")}, "12:00:00+02:00"},
      {"truncate", {S("day"), tm("12:34:56.789+02:00")}, "00:00:00+02:00"},
      {"truncate", {S("minute"), lt("12:34:56.789")}, "12:34:00"},
      {"truncate", {S("second"), lt("12:34:56.789")}, "12:34:56"},
      {"truncate", {S("millisecond"), lt("12:34:56.789123")}, "12:34:56.789"},
      {"truncate", {S("microsecond"), lt("12:34:56.789123456")}, "12:34:56.789123"},
      {"truncate", {S("millisecond"), lt("23:59:60.1234")}, "23:59:60.123"},
      {"truncate", {S("second"), lt("23:59:60.1234")}, "23:59:59"},
      {"truncate", {S("week"), tm("12:00Z")}, "!Invalid truncate unit 'week' for time"},
      {"truncate", {S("week"), lt("12:00")}, "!Invalid truncate unit 'week' for localtime"},
      {"time.truncate", {S("hour"), tm("12:34:56.789+02:00")}, "12:00:00+02:00"},
      {"time.truncate", {S("day"), tm("12:34:56+02:00")}, "00:00:00+02:00"},
      {"time.truncate", {S("hour"), dt("2021-01-01T12:34+05:00")}, "12:00:00+05:00"},
      {"time.truncate", {S("hour"), ldt("2021-01-01T12:34")}, "12:00:00Z"},
      {"time.truncate", {S("millisecond"), lt("12:34:56.789123"), M({{"nanosecond", I(5)}})},
       "12:34:56.789000005Z"},
      {"time.truncate", {S("week"), tm("12:00Z")}, "!Invalid truncate unit 'week' for time"},
      {"localtime.truncate", {S("hour"), tm("12:34+02:00")}, "12:00:00"},
      {"localtime.truncate", {S("minute"), lt("12:34:56"), M({{"second", I(30)}})}, "12:34:30"},
      {"localtime.truncate", {S("year"), lt("12:34")}, "!Invalid truncate unit 'year' for localtime"},
  });
}

// Both inputs have the same wall time, so one table serves the zoned and the local form. The
// expected texts also differ in format: a DateTime leaves out seconds that are zero, a
// LocalDateTime prints them.
TEST_F(Truncation, DateTimeUnits) {
  Value v = dt("2021-07-14T13:45:30.123456789+05:00");
  Value l = ldt("2021-07-14T13:45:30.123456789");
  struct Case {
    const char* unit;
    const char* datetime;
    const char* local;
  } cases[] = {
      {"millennium", "2000-01-01T00:00+05:00", "2000-01-01T00:00:00"},
      {"century", "2000-01-01T00:00+05:00", "2000-01-01T00:00:00"},
      {"decade", "2020-01-01T00:00+05:00", "2020-01-01T00:00:00"},
      {"year", "2021-01-01T00:00+05:00", "2021-01-01T00:00:00"},
      {"weekyear", "2021-01-04T00:00+05:00", "2021-01-04T00:00:00"},
      {"quarter", "2021-07-01T00:00+05:00", "2021-07-01T00:00:00"},
      {"month", "2021-07-01T00:00+05:00", "2021-07-01T00:00:00"},
      {"week", "2021-07-12T00:00+05:00", "2021-07-12T00:00:00"},
      {"day", "2021-07-14T00:00+05:00", "2021-07-14T00:00:00"},
      {"hour", "2021-07-14T13:00+05:00", "2021-07-14T13:00:00"},
      {"minute", "2021-07-14T13:45+05:00", "2021-07-14T13:45:00"},
      {"second", "2021-07-14T13:45:30+05:00", "2021-07-14T13:45:30"},
      {"millisecond", "2021-07-14T13:45:30.123+05:00", "2021-07-14T13:45:30.123"},
      {"microsecond", "2021-07-14T13:45:30.123456+05:00", "2021-07-14T13:45:30.123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("truncate", {S(c.unit), v}), c.datetime) << c.unit;
    EXPECT_EQ(run("datetime.truncate", {S(c.unit), v}), c.datetime) << c.unit;
    EXPECT_EQ(run("truncate", {S(c.unit), l}), c.local) << c.unit;
    // This takes the zoned value, not the local one, to show that the wall time is kept and the
    // offset dropped without a shift to UTC.
    EXPECT_EQ(run("localdatetime.truncate", {S(c.unit), v}), c.local) << c.unit;
  }
  // The two functions treat a Date differently. datetime.truncate checks the unit against the kind
  // of its input, so 'hour' is refused for a date and the message names that kind.
  // localdatetime.truncate handles the date as a midnight LocalDateTime, so 'hour' is accepted and
  // a bad unit is reported for localdatetime. Inputs without an offset become DateTimes at Z.
  check_rows({
      {"truncate", {S("foo"), v}, "!Invalid truncate unit 'foo' for datetime"},
      {"truncate", {S("foo"), l}, "!Invalid truncate unit 'foo' for localdatetime"},
      {"datetime.truncate", {S("day"), date("2021-05-15")}, "2021-05-15T00:00Z"},
      {"datetime.truncate", {S("hour"), date("2021-01-01")}, "!Invalid truncate unit 'hour' for date"},
      {"datetime.truncate", {S("day"), l}, "2021-07-14T00:00Z"},
      {"datetime.truncate", {S("hour"), l}, "2021-07-14T13:00Z"},
      {"datetime.truncate", {S("foo"), ldt("2021-01-01T10:00")},
       "!Invalid truncate unit 'foo' for localdatetime"},
      {"localdatetime.truncate", {S("hour"), date("2021-05-15")}, "2021-05-15T00:00:00"},
      {"localdatetime.truncate", {S("foo"), date("2021-05-15")},
       "!Invalid truncate unit 'foo' for localdatetime"},
  });
}

// Overrides apply after the truncation, and dayOfWeek comes last, moving within the Monday-based
// week of the date built so far. For year 2019 with dayOfWeek 1, 2021-05-15 is cut to 2021-01-01,
// becomes 2019-01-01, a Tuesday, and then moves back to Monday 2018-12-31. Keys that the result
// kind has no use for are ignored, even with an impossible value such as hour 99 on a date.
TEST_F(Truncation, MapOverrides) {
  Value d = date("2021-05-15");
  // The large numbers guard against narrowing before the range check: 4294967301 is 2^32 + 5 and
  // would pass as month 5 in 32 bits, 4294967297 would pass as dayOfWeek 1, and 4294967296 as
  // nanosecond 0. Floats are refused even when whole, and a null entry is an error, not an absent
  // key. For a LocalDateTime the date is checked before the time, so day 40 is reported ahead of
  // hour 99.
  check_rows({
      {"date.truncate", {S("week"), date("2021-01-01"), M({{"dayOfWeek", I(3)}})}, "2020-12-30"},
      {"date.truncate", {S("month"), d, M({{"day", I(10)}})}, "2021-05-10"},
      {"date.truncate", {S("month"), date("2021-02-15"), M({{"day", I(31)}})},
       "!Invalid date: 2021-2-31"},
      {"date.truncate", {S("year"), d, M({{"year", I(2019)}, {"dayOfWeek", I(1)}})}, "2018-12-31"},
      {"date.truncate", {S("year"), d, M({{"year", F(2020.5)}})}, "!year must be integer"},
      {"date.truncate", {S("year"), d, M({{"month", S("5")}})}, "!month must be integer"},
      {"date.truncate", {S("year"), d, M({{"day", Null()}})}, "!day must be integer"},
      {"date.truncate", {S("year"), d, M({{"dayOfWeek", F(1.0)}})}, "!dayOfWeek must be integer"},
      {"date.truncate", {S("year"), d, M({{"dayOfWeek", I(0)}})}, "!dayOfWeek must be 1-7"},
      {"date.truncate", {S("day"), d, M({{"month", I(4294967301)}})},
       "!Invalid date: 2021-4294967301-15"},
      {"date.truncate", {S("day"), d, M({{"dayOfWeek", I(4294967297)}})}, "!dayOfWeek must be 1-7"},
      {"date.truncate", {S("day"), d, M({{"other", I(1)}})}, "2021-05-15"},
      {"date.truncate", {S("day"), d, M({{"hour", I(99)}})}, "2021-05-15"},
      // Checked in order: year, month, day, then dayOfWeek, then the date.
      {"date.truncate", {S("day"), d, M({{"day", S("x")}, {"year", S("y")}})},
       "!year must be integer"},
      {"date.truncate", {S("day"), d, M({{"day", I(40)}, {"dayOfWeek", I(9)}})},
       "!dayOfWeek must be 1-7"},
      {"localtime.truncate", {S("minute"), lt("12:34:56"), M({{"hour", I(24)}})},
       "!Invalid time: 24:34:0.0"},
      {"localtime.truncate", {S("hour"), lt("12:00"), M({{"hour", I(-1)}})},
       "!Invalid time: -1:0:0.0"},
      {"localtime.truncate", {S("hour"), lt("12:00"), M({{"hour", S("1")}})},
       "!hour must be integer"},
      {"localtime.truncate", {S("hour"), lt("12:00"), M({{"minute", F(1.0)}})},
       "!minute must be integer"},
      {"localtime.truncate", {S("hour"), lt("12:00"), M({{"second", Null()}})},
       "!second must be integer"},
      {"localtime.truncate", {S("hour"), lt("12:00"), M({{"nanosecond", S("1")}})},
       "!nanosecond must be integer"},
      {"localtime.truncate", {S("second"), lt("12:00:00"), M({{"nanosecond", I(4294967296)}})},
       "!Invalid time: 12:0:0.4294967296"},
      {"localtime.truncate", {S("second"), lt("12:00:59"), M({{"nanosecond", I(1500000000)}})},
       "12:00:60.5"},
      {"localtime.truncate",
       {S("second"), lt("12:00:00"), M({{"nanosecond", I(INT64_MAX)}})},
       "!Invalid time: 12:0:0.9223372036854775807"},
      {"localdatetime.truncate", {S("hour"), ldt("2021-05-15T12:30"), M({{"day", I(1)}, {"minute", I(5)}})},
       "2021-05-01T12:05:00"},
      {"localdatetime.truncate", {S("month"), ldt("2021-05-15T12:30"), M({{"day", I(40)}, {"hour", I(99)}})},
       "!Invalid date: 2021-5-40"},
      {"localdatetime.truncate", {S("month"), ldt("2021-05-15T12:30"), M({{"hour", I(5)}})},
       "2021-05-01T05:00:00"},
  });
}

// Rows with several faults pin which one is reported. The order is argument count, unit type, map
// type, null value, kind of the value, and then, for date.truncate, the unit name before the map
// entries. A null value therefore returns null even with an unknown unit and a bad map entry, but
// not when the unit is no string. An explicit null as third argument is not the same as leaving it
// out.
TEST_F(Truncation, OrderOfChecks) {
  Value d = date("2021-01-01");
  // Dates in year 300000 lie beyond the ordinary range and are held as extended kinds. These
  // functions refuse them, although the message names the plain kind, DATE or LOCAL DATE TIME.
  check_rows({
      {"truncate", {S("year")}, "!truncate() requires 2 or 3 arguments: unit, temporal value, and optional map"},
      {"date.truncate", {}, "!date.truncate() requires 2 or 3 arguments"},
      {"time.truncate", {S("x"), Null(), M({}), M({})}, "!time.truncate() requires 2 or 3 arguments"},
      {"localtime.truncate", {S("x")}, "!localtime.truncate() requires 2 or 3 arguments"},
      {"datetime.truncate", {S("x")}, "!datetime.truncate() requires 2 or 3 arguments"},
      {"localdatetime.truncate", {S("x")}, "!localdatetime.truncate() requires 2 or 3 arguments"},
      {"truncate", {I(5), d}, "!truncate() first argument must be a string unit"},
      {"date.truncate", {Null(), d}, "!First argument must be a string unit"},
      {"date.truncate", {Null(), Null(), I(5)}, "!First argument must be a string unit"},
      {"truncate", {S("year"), d, Null()}, "!truncate() third argument must be a map"},
      {"date.truncate", {S("year"), I(5), I(5)}, "!Third argument must be a map"},
      {"date.truncate", {S("year"), Null()}, "null"},
      {"date.truncate", {S("bogus"), Null(), M({{"year", S("x")}})}, "null"},
      {"date.truncate", {S("bogus"), I(5)}, "!date.truncate() requires a temporal value, got INTEGER"},
      {"date.truncate", {S("year"), lt("12:00")}, "!date.truncate() requires a temporal value, got LOCAL TIME"},
      {"date.truncate", {S("year"), date("+300000-01-01")},
       "!date.truncate() requires a temporal value, got DATE"},
      {"truncate", {S("year"), I(5)}, "!truncate() requires a temporal value, got INTEGER"},
      {"truncate", {S("year"), ldt("+300000-01-01T00:00")},
       "!truncate() requires a temporal value, got LOCAL DATE TIME"},
      {"time.truncate", {S("year"), d}, "!time.truncate() requires a temporal value, got DATE"},
      {"localtime.truncate", {S("year"), d}, "!localtime.truncate() requires a temporal value, got DATE"},
      {"datetime.truncate", {S("year"), lt("12:00")},
       "!datetime.truncate() requires a temporal value, got LOCAL TIME"},
      {"localdatetime.truncate", {S("year"), tm("12:00")},
       "!localdatetime.truncate() requires a temporal value, got TIME"},
      {"date.truncate", {S("bogus"), d, M({{"year", S("x")}})}, "!Invalid truncate unit 'bogus' for date"},
  });
}

// With a timezone key, the truncated wall time is resolved strictly in the new zone: a gap is an
// error and a fold takes the earlier offset. Without the key, a zoned value is resolved leniently
// in its own zone: a gap moves forward, and a fold can keep the offset the value had. The New York
// value shows both: cut to the hour it stays at -05:00, but naming the same zone in the key turns
// it into -04:00.
TEST_F(Truncation, TimezoneKey) {
  Value berlin_july = dt("2021-07-01T12:00+02:00[Europe/Berlin]");
  // The later 01:30 of New York's fold.
  Value ny_fold = val("datetime", {M({{"datetime", dt("2024-11-03T06:30Z")},
                                      {"timezone", S("America/New_York")}})});
  // Only an instant can select the later 01:30, since the '[zone]' text refuses a fold and a map
  // of wall fields takes the earlier side. This check makes sure the value is at -05:00 before the
  // rows below rely on it.
  EXPECT_EQ(text(ny_fold), "2024-11-03T01:30-05:00[America/New_York]");
  // Built directly because the datetime constructor refuses an unknown zone name. Truncating such
  // a value falls back to its stored offset, 7200 seconds or +02:00, while the same name given as
  // a timezone key is an error.
  Value mars = Value::date_time(DateTimeValue{
      *offset_date_time_from_local(utc(2021, 7, 1, 12), 7200), std::string("Mars/Base")});
  // Offsets are worked out for the truncated date, not carried over: a Berlin value of July at
  // +02:00 cut to the year lands in January at +01:00. In Havana the clock skips midnight on
  // 2024-03-10, so even the start of that day moves to 01:00. In time.truncate a bad key is
  // reported before a bad unit. Its Berlin row gives +02:00, the zone's offset at the pinned July
  // clock and also the offset of the input.
  check_rows({
      // time.truncate takes the key's offset and keeps the wall time;
      // truncate of a Time ignores it.
      {"time.truncate", {S("hour"), tm("12:34:56+02:00"), M({{"timezone", S("+05:00")}})},
       "12:00:00+05:00"},
      {"time.truncate", {S("hour"), tm("12:34:56+02:00"), M({{"timezone", S("Europe/Berlin")}})},
       "12:00:00+02:00"},
      {"time.truncate", {S("hour"), tm("12:34"), M({{"timezone", I(5)}})}, "!timezone must be a string"},
      {"time.truncate", {S("week"), tm("12:34"), M({{"timezone", S("Mars")}})},
       "!Invalid timezone offset: Mars"},
      {"truncate", {S("hour"), tm("12:34+02:00"), M({{"timezone", S("+05:00")}})}, "12:00:00+02:00"},
      {"localtime.truncate", {S("hour"), tm("12:34+02:00"), M({{"timezone", I(5)}})}, "12:00:00"},
      // The key on DateTime results.
      {"datetime.truncate", {S("day"), ldt("2021-03-28T12:00"), M({{"timezone", S("Europe/Berlin")}})},
       "2021-03-28T00:00+01:00[Europe/Berlin]"},
      {"datetime.truncate", {S("hour"), ldt("2021-03-28T02:30"), M({{"timezone", S("Europe/Berlin")}})},
       "!Invalid datetime for timezone (DST gap)"},
      {"datetime.truncate", {S("hour"), ldt("2024-03-10T02:30"), M({{"timezone", S("America/New_York")}})},
       "!Invalid datetime for timezone (DST gap)"},
      {"datetime.truncate", {S("hour"), ldt("2024-10-27T02:30"), M({{"timezone", S("Europe/Berlin")}})},
       "2024-10-27T02:00+02:00[Europe/Berlin]"},
      {"datetime.truncate", {S("hour"), ny_fold, M({{"timezone", S("America/New_York")}})},
       "2024-11-03T01:00-04:00[America/New_York]"},
      {"datetime.truncate", {S("day"), date("2021-05-15"), M({{"timezone", S("Mars/Base")}})},
       "!Unknown timezone: Mars/Base"},
      {"datetime.truncate", {S("day"), date("2021-05-15"), M({{"timezone", S("")}})},
       "!Unknown timezone: "},
      {"datetime.truncate", {S("day"), date("2021-05-15"), M({{"timezone", I(5)}})},
       "!timezone must be a string"},
      {"datetime.truncate", {S("day"), date("2021-05-15"), M({{"timezone", S("+99")}})},
       "!Invalid timezone offset: +99"},
      {"datetime.truncate", {S("day"), date("2021-05-15"), M({{"timezone", S("Z")}})},
       "2021-05-15T00:00Z"},
      {"datetime.truncate", {S("year"), berlin_july, M({{"timezone", S("+01:00")}})},
       "2021-01-01T00:00+01:00"},
      // Without the key a zoned value is read again in its zone.
      {"datetime.truncate", {S("year"), berlin_july}, "2021-01-01T00:00+01:00[Europe/Berlin]"},
      {"truncate", {S("year"), berlin_july}, "2021-01-01T00:00+01:00[Europe/Berlin]"},
      {"datetime.truncate", {S("month"), dt("2024-11-15T12:00[America/New_York]")},
       "2024-11-01T00:00-04:00[America/New_York]"},
      {"datetime.truncate", {S("day"), dt("2024-11-03T12:00[America/New_York]")},
       "2024-11-03T00:00-04:00[America/New_York]"},
      {"datetime.truncate", {S("hour"), ny_fold}, "2024-11-03T01:00-05:00[America/New_York]"},
      {"datetime.truncate", {S("hour"), dt("2024-03-31T12:00[Europe/Berlin]"), M({{"hour", I(2)}})},
       "2024-03-31T03:00+02:00[Europe/Berlin]"},
      {"datetime.truncate",
       {S("hour"), dt("2024-03-31T12:00[Europe/Berlin]"),
        M({{"hour", I(2)}, {"timezone", S("Europe/Berlin")}})},
       "!Invalid datetime for timezone (DST gap)"},
      {"datetime.truncate", {S("day"), dt("2024-03-10T12:00[America/Havana]")},
       "2024-03-10T01:00-04:00[America/Havana]"},
      {"datetime.truncate", {S("year"), mars}, "2021-01-01T00:00+02:00[Mars/Base]"},
      {"datetime.truncate", {S("year"), dt("2021-07-01T12:00+02:00")}, "2021-01-01T00:00+02:00"},
  });
}

// Plain dates run from -262143-01-01 to +262142-12-31, and a result outside is an error that names
// the date it would have been. The first day is a Thursday, so its week and its week-year both
// begin on -262144-12-29, while 01-05 is the first Monday that fits. The last day is a Monday, so
// dayOfWeek 7 points to 262143-1-6. The millennium row fits because it rounds toward zero, to
// -262000.
TEST_F(Truncation, RangeEnds) {
  // A DateTime must also fit as a UTC instant. At the lower end, midnight at -01:00 is 01:00Z and
  // fits, but midnight at +01:00 is 23:00Z of the day before. At the upper end, 23:00 at -01:00 is
  // already midnight UTC of the day after the last one.
  check_rows({
      {"truncate", {S("week"), date("-262143-01-01")}, "!Invalid date: -262144-12-29"},
      {"truncate", {S("weekyear"), date("-262143-01-01")}, "!Invalid date: -262144-12-29"},
      {"truncate", {S("weekyear"), date("-262143-12-20")}, "!Invalid date: -262144-12-29"},
      {"truncate", {S("week"), date("-262143-01-05")}, "-262143-01-05"},
      {"date.truncate", {S("day"), date("+262142-12-31"), M({{"dayOfWeek", I(7)}})},
       "!Invalid date: 262143-1-6"},
      {"date.truncate", {S("day"), date("+262142-12-31"), M({{"year", I(262143)}})},
       "!Invalid date: 262143-12-31"},
      {"truncate", {S("millennium"), date("-262143-05-05")}, "-262000-01-01"},
      {"datetime.truncate", {S("day"), dt("-262143-01-01T00:30-01:00")},
       "-262143-01-01T00:00-01:00"},
      {"datetime.truncate", {S("day"), dt("-262143-01-01T00:30Z"), M({{"timezone", S("+01:00")}})},
       "!Invalid datetime for timezone"},
      {"datetime.truncate", {S("day"), date("+262142-12-31"), M({{"timezone", S("-01:00")}})},
       "+262142-12-31T00:00-01:00"},
      {"datetime.truncate", {S("hour"), ldt("+262142-12-31T23:30"), M({{"timezone", S("-01:00")}})},
       "!Invalid datetime for timezone"},
  });
}

}  // namespace
}  // namespace quarl::test

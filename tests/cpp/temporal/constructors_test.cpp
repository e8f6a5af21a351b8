// date, time, localtime, datetime, localdatetime, the epoch conversions and
// the current-instant entries, with the clock pinned.
#include <set>

#include "executor/functions/clock.hpp"
#include "temporal_test_util.hpp"

namespace quarl::test {
namespace {

using Constructors = Temporal;

// A row holds a function key, its arguments and the expected text, where a leading ! marks an
// error and the rest is its message. The five results are parts of one instant, 2024-07-15 10:30
// UTC. They also fix the print form: datetime drops zero seconds, while time, localtime and
// localdatetime keep them.
TEST_F(Constructors, NoArgumentIsTheStatementInstant) {
  check_rows({
      {"date", {}, "2024-07-15"},
      {"time", {}, "10:30:00Z"},
      {"localtime", {}, "10:30:00"},
      {"datetime", {}, "2024-07-15T10:30Z"},
      {"localdatetime", {}, "2024-07-15T10:30:00"},
  });
}

// A value of another temporal kind is cut down or filled up to the wanted kind without shifting
// its wall clock: local to zoned adds Z, zoned to local drops the offset. A Date has no time to
// offer, so time() and datetime() refuse it. The argument count is checked before null, so
// datetime(null) is null but datetime(null, null) is an error.
TEST_F(Constructors, ArgumentsByKind) {
  // In UTC this value is already 2024-05-21T04:30:15.5, so a conversion that went through UTC
  // would show up as a wrong day or hour.
  Value d = dt("2024-05-20T23:30:15.5-05:00[America/Chicago]");
  check_rows({
      {"date", {Null()}, "null"},
      {"date", {d}, "2024-05-20"},
      {"date", {ldt("2024-05-20T10:00")}, "2024-05-20"},
      {"date", {date("2024-05-20")}, "2024-05-20"},
      {"date", {tm("10:00")}, "!date() requires a string, map, Date, DateTime, or LocalDateTime"},
      {"date", {date("+300000-01-01")},
       "!date() requires a string, map, Date, DateTime, or LocalDateTime"},
      {"date", {S("2024-01-01"), S("x")}, "!date() takes 0 or 1 arguments"},
      {"time", {d}, "23:30:15.5-05:00"},
      {"time", {lt("10:00")}, "10:00:00Z"},
      {"time", {ldt("2024-05-20T10:00")}, "10:00:00Z"},
      {"time", {date("2024-05-20")},
       "!time() requires a string, map, Time, DateTime, LocalTime, or LocalDateTime"},
      {"time", {Null(), Null()}, "!time() takes 0 or 1 arguments"},
      {"localtime", {tm("10:00+05:00")}, "10:00:00"},
      {"localtime", {d}, "23:30:15.5"},
      {"localtime", {I(5)},
       "!localtime() requires a string, map, LocalTime, Time, DateTime, or LocalDateTime"},
      {"localtime", {Null(), Null()}, "!localtime() takes 0 or 1 arguments"},
      {"datetime", {d}, "2024-05-20T23:30:15.5-05:00[America/Chicago]"},
      {"datetime", {ldt("2024-05-20T10:00")}, "2024-05-20T10:00Z"},
      {"datetime", {date("2024-05-20")},
       "!datetime() requires a string, map, DateTime, or LocalDateTime"},
      {"datetime", {Null()}, "null"},
      {"datetime", {Null(), Null()}, "!datetime() takes 0 or 1 arguments"},
      {"localdatetime", {d}, "2024-05-20T23:30:15.5"},
      {"localdatetime", {F(1.5)},
       "!localdatetime() requires a string, map, LocalDateTime, or DateTime"},
      {"localdatetime", {Null(), Null()}, "!localdatetime() takes 0 or 1 arguments"},
  });
}

// The keys present choose the form: week, ordinalDay, quarter, or plain year, month and day.
// Presence counts, not a usable value, so {year: 2024, week: "x"} is still a week date and fails
// for want of 'week'. Without a base date those three forms need a year, whereas the plain form
// fills gaps: {month: 5} gives 2024-05-01, and a year given as the string "2020" is passed over.
TEST_F(Constructors, DateMaps) {
  // The base supplies the fields that the map leaves out. A new quarter keeps the place within it,
  // so quarter 3 gives month (3 - 1) * 3 + 2 = 8 and 2024-08-20. Quarter 4294967297 follows the
  // same sum to month 12884901890, which the message must show in full. A new year is applied
  // before ordinalDay, hence day 366 fails for 2021 although 2024 has one.
  Value base = date("2024-05-20");  // Monday of ISO week 21, second month of Q2
  // Month 4294967297 is 2^32 + 1 and would become January if cut to 32 bits. Year 300000 is
  // divisible by 400, so it has a 29 February, and 300001 does not. Week 53 passes the 1-53 check,
  // but 2024 has 52 ISO weeks, so it fails one step later with another message. Q2 has 30 + 31 +
  // 30 = 91 days, which makes dayOfQuarter 91 its last good value.
  check_rows({
      {"date", {M({{"month", I(5)}})}, "2024-05-01"},
      {"date", {M({{"year", S("2020")}})}, "2024-01-01"},
      {"date", {M({})}, "2024-01-01"},
      {"date", {M({{"year", I(300000)}, {"month", I(2)}, {"day", I(29)}})},
       "ExtendedDate 300000-02-29"},
      {"date", {M({{"year", I(300001)}, {"month", I(2)}, {"day", I(29)}})},
       "!Invalid day 29 for year 300001 month 2"},
      {"date", {M({{"year", I(300000)}, {"month", I(13)}})}, "!Invalid month: 13"},
      {"date", {M({{"year", I(2023)}, {"month", I(2)}, {"day", I(29)}})},
       "!Invalid date: year=2023, month=2, day=29"},
      {"date", {M({{"year", I(2024)}, {"month", I(4294967297)}})},
       "!Invalid date: year=2024, month=4294967297, day=1"},
      {"date", {M({{"year", I(-1)}, {"month", I(-1)}})}, "!Invalid date: year=-1, month=-1, day=1"},
      {"date", {M({{"year", I(1000000000)}})}, "!Invalid date: year=1000000000, month=1, day=1"},
      // Week dates.
      {"date", {M({{"year", I(2024)}, {"week", I(10)}, {"dayOfWeek", I(3)}})}, "2024-03-06"},
      {"date", {M({{"year", I(2024)}, {"week", I(53)}})},
       "!Invalid ISO week date: year=2024, week=53, dayOfWeek=1"},
      {"date", {M({{"year", I(2024)}, {"week", I(54)}})}, "!week must be 1-53, got 54"},
      {"date", {M({{"year", I(2024)}, {"week", I(-1)}})}, "!week must be 1-53, got -1"},
      {"date", {M({{"year", I(2024)}, {"week", I(1)}, {"dayOfWeek", I(8)}})},
       "!dayOfWeek must be 1-7, got 8"},
      {"date", {M({{"week", I(10)}})}, "!week date requires 'year'"},
      {"date", {M({{"year", I(2024)}, {"week", S("x")}})}, "!week date requires 'week'"},
      // Ordinal dates.
      {"date", {M({{"year", I(2024)}, {"ordinalDay", I(65)}})}, "2024-03-05"},
      {"date", {M({{"ordinalDay", I(5)}})}, "!ordinal date requires 'year'"},
      {"date", {M({{"year", I(2024)}, {"ordinalDay", Null()}})},
       "!ordinal date requires 'ordinalDay'"},
      {"date", {M({{"year", I(2023)}, {"ordinalDay", I(366)}})},
       "!Invalid ordinal date: year=2023, ordinalDay=366"},
      // Quarter dates.
      {"date", {M({{"year", I(2024)}, {"quarter", I(2)}, {"dayOfQuarter", I(91)}})}, "2024-06-30"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(2)}, {"dayOfQuarter", I(92)}})},
       "!dayOfQuarter 92 is out of range for quarter 2"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(2)}, {"dayOfQuarter", I(0)}})},
       "!dayOfQuarter 0 is out of range for quarter 2"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(1)}, {"dayOfQuarter", I(INT64_MAX)}})},
       "!dayOfQuarter 9223372036854775807 is out of range for quarter 1"},
      {"date", {M({{"year", I(262142)}, {"quarter", I(4)}, {"dayOfQuarter", I(92)}})},
       "+262142-12-31"},
      {"date", {M({{"year", I(262142)}, {"quarter", I(4)}, {"dayOfQuarter", I(93)}})},
       "!dayOfQuarter 93 is out of range for quarter 4"},
      {"date", {M({{"year", I(2024)}, {"quarter", I(5)}})}, "!quarter must be 1-4, got 5"},
      {"date", {M({{"quarter", I(1)}})}, "!quarter date requires 'year'"},
      {"date", {M({{"year", I(2024)}, {"quarter", F(1.0)}})}, "!quarter date requires 'quarter'"},
      {"date", {M({{"year", I(300000)}, {"quarter", I(1)}})},
       "Internal error: Invalid quarter start date"},
      // With a base date.
      {"date", {M({{"date", base}, {"quarter", I(3)}})}, "2024-08-20"},
      {"date", {M({{"date", base}, {"quarter", I(4294967297)}})},
       "!Invalid date: year=2024, month=12884901890, day=20"},
      {"date", {M({{"date", base}, {"quarter", S("x")}})}, "!quarter must be an integer"},
      {"date", {M({{"date", base}, {"week", I(1)}})}, "2024-01-01"},
      {"date", {M({{"date", base}, {"week", I(60)}})},
       "!Invalid ISO week date: year=2024, week=60, dayOfWeek=1"},
      {"date", {M({{"date", base}, {"week", I(1)}, {"dayOfWeek", I(0)}})},
       "!dayOfWeek must be 1-7, got 0"},
      {"date", {M({{"date", base}, {"week", Null()}})}, "!week must be an integer"},
      {"date", {M({{"date", base}, {"ordinalDay", I(366)}})}, "2024-12-31"},
      {"date", {M({{"date", base}, {"ordinalDay", F(1.5)}})}, "!ordinalDay must be an integer"},
      {"date", {M({{"date", base}, {"year", I(2021)}, {"ordinalDay", I(366)}})},
       "!Invalid ordinal date: year=2021, ordinalDay=366"},
      {"date", {M({{"date", base}, {"day", I(1)}})}, "2024-05-01"},
      {"date", {M({{"date", base}, {"year", I(300000)}})}, "ExtendedDate 300000-05-20"},
      {"date", {M({{"date", dt("2024-05-20T23:30-05:00")}})}, "2024-05-20"},
      {"date", {M({{"date", I(5)}})}, "!date parameter must be a Date, DateTime, or LocalDateTime"},
  });
}

// When the base time has an offset, timezone is applied first and keeps the instant, then single
// fields are replaced: 23:30+00:00 becomes 01:30+02:00, and hour 12 turns that into 12:30+02:00.
// Replacing first would give 14:30+02:00. A LocalTime has no instant to keep, so the offset is
// just attached. localtime() does not use the timezone key, so "x" causes no error there.
TEST_F(Constructors, TimeAndLocalTimeMaps) {
  // The fraction is the sum of the subsecond keys in nanoseconds: 1 ms, 2 us and 3 ns make
  // 1002003. Giving millisecond discards the fraction of the base, and a value that is not an
  // integer counts as 0, so 10:00:00.5 with "x" becomes 10:00:00. A sum of 1500000000 is a leap
  // second, accepted on second 59 and refused on 58. The sum for INT64_MAX milliseconds exceeds 64
  // bits, yet the message must show it exactly.
  check_rows({
      {"time", {M({{"time", tm("23:30+00:00")}, {"timezone", S("+02:00")}})}, "01:30:00+02:00"},
      {"time", {M({{"time", tm("23:30+00:00")}, {"timezone", S("+02:00")}, {"hour", I(12)}})},
       "12:30:00+02:00"},
      {"time", {M({{"time", dt("2024-01-01T23:30-01:00")}, {"timezone", S("Z")}})},
       "00:30:00Z"},
      {"time", {M({{"time", tm("10:00+01:00")}})}, "10:00:00+01:00"},
      {"time", {M({{"time", lt("10:00")}, {"timezone", S("+05:00")}})}, "10:00:00+05:00"},
      {"time", {M({{"time", lt("10:00")}})}, "10:00:00Z"},
      {"time", {M({{"hour", I(12)}, {"timezone", S("Europe/Berlin")}})}, "12:00:00+02:00"},
      {"time", {M({{"time", I(5)}})},
       "!time parameter must be a Time, DateTime, LocalTime, or LocalDateTime"},
      {"time", {M({{"timezone", I(5)}})}, "!timezone must be a string"},
      {"time", {M({{"timezone", S("Mars/Base")}})}, "!Invalid timezone offset: Mars/Base"},
      {"time", {M({{"hour", I(24)}})}, "!Invalid time: hour=24, minute=0, second=0, nanosecond=0"},
      {"localtime", {M({{"hour", I(24)}})},
       "!Invalid time: hour=24, minute=0, second=0, nanosecond=0"},
      {"localtime", {M({{"minute", I(-1)}})},
       "!Invalid time: hour=0, minute=-1, second=0, nanosecond=0"},
      {"localtime", {M({{"second", I(59)}, {"nanosecond", I(1500000000)}})}, "00:00:60.5"},
      {"localtime", {M({{"second", I(58)}, {"nanosecond", I(1500000000)}})},
       "!Invalid time: hour=0, minute=0, second=58, nanosecond=1500000000"},
      {"localtime", {M({{"millisecond", I(1)}, {"microsecond", I(2)}, {"nanosecond", I(3)}})},
       "00:00:00.001002003"},
      {"localtime", {M({{"time", lt("10:00:00.5")}, {"millisecond", S("x")}})}, "10:00:00"},
      {"localtime", {M({{"time", lt("10:00:00.5")}, {"hour", I(11)}})}, "11:00:00.5"},
      {"localtime", {M({{"nanosecond", I(4294967296)}})},
       "!Invalid time: hour=0, minute=0, second=0, nanosecond=4294967296"},
      {"localtime", {M({{"millisecond", I(INT64_MAX)}})},
       "!Invalid time: hour=0, minute=0, second=0, nanosecond=9223372036854775807000000"},
      {"localtime", {M({{"nanosecond", I(-1)}})},
       "!Invalid time: hour=0, minute=0, second=0, nanosecond=-1"},
      {"localtime", {M({{"time", tm("10:00+05:00")}, {"minute", I(15)}, {"timezone", S("x")}})},
       "10:15:00"},
      {"localtime", {M({{"time", dt("2024-01-01T23:30-01:00")}})}, "23:30:00"},
      {"localtime", {M({{"time", date("2024-01-01")}})},
       "!time parameter must be a LocalTime, Time, DateTime, or LocalDateTime"},
  });
  // The offset of a zone name follows the season of the statement instant.
  PinnedClock january(utc(2024, 1, 15, 12));
  // The same map gave +02:00 in the table, under the July instant. A Time has no date to look the
  // offset up by, so the clock decides.
  EXPECT_EQ(run("time", {M({{"hour", I(12)}, {"timezone", S("Europe/Berlin")}})}),
            "12:00:00+01:00");
}

// A zone in brackets outranks a written offset: the wall clock stays and the offset is looked up,
// so 10:15+05:00[Europe/Berlin] in July becomes 10:15+02:00. A bracket that is not closed is
// ignored, but an empty one is looked up as a zone and fails. Offset minutes may exceed 59: +0199
// is 60 + 99 = 159 minutes, or +02:39. An offset of 24 hours is refused.
TEST_F(Constructors, DatetimeTexts) {
  // The range is judged on the UTC instant. -262143-01-01T00:00-01:00 is 01:00 UTC on the first
  // day and passes, while the same wall clock at +01:00 falls on the day before and fails. At the
  // other end, 23:00-01:00 on the last day is midnight of the next day in UTC. Day 065 of 2024 is
  // 31 + 29 + 5, so 5 March.
  check_rows({
      {"datetime", {S("2024-03-05T10:15:30+01:00")}, "2024-03-05T10:15:30+01:00"},
      {"datetime", {S("2024-03-05t10:15:30Z")}, "2024-03-05T10:15:30Z"},
      {"datetime", {S("2024-03-05 10:15:30z")}, "2024-03-05T10:15:30Z"},
      {"datetime", {S("2024-03-05T10:15:30.123456789-05:30")},
       "2024-03-05T10:15:30.123456789-05:30"},
      {"datetime", {S("2024-03-05T23:59:60Z")}, "2024-03-05T23:59:60Z"},
      {"datetime", {S("2024-03-05T10:15+0100")}, "2024-03-05T10:15+01:00"},
      {"datetime", {S("2024-03-05T10:15+01")}, "2024-03-05T10:15+01:00"},
      {"datetime", {S("2024-03-05T10:15-01:30:15")}, "2024-03-05T10:15-01:30:15"},
      {"datetime", {S("2024-03-05T10:15Z")}, "2024-03-05T10:15Z"},
      {"datetime", {S("2024-03-05T1015Z")}, "2024-03-05T10:15Z"},
      {"datetime", {S("2024-065T10:15+05:00")}, "2024-03-05T10:15+05:00"},
      {"datetime", {S("2024-03-05T10:15+01:00[x")}, "2024-03-05T10:15+01:00"},
      // Shapes read at fixed positions agree with the general steps.
      {"datetime", {S("2024-02-30T10:15:30Z")}, "!Invalid date string '2024-02-30'"},
      {"datetime", {S("2024-02-29T10:15:30-01:00")}, "2024-02-29T10:15:30-01:00"},
      {"datetime", {S("2024-03-05T24:00:00+01:00")}, "!Invalid time string '24:00:00'"},
      {"datetime", {S("2024-03-05T10:15+24:00")}, "!Invalid timezone offset: +24:00"},
      {"datetime", {S("2024-03-05T10:15+2400")}, "!Invalid timezone offset: +24:00"},
      {"datetime", {S("2024-03-05T10:15+24")}, "!Invalid timezone offset: +24:00"},
      {"datetime", {S("2024-03-05T10:15+0199")}, "2024-03-05T10:15+02:39"},
      {"datetime", {S("2024-03-05T10:15:30+01:00:30")}, "2024-03-05T10:15:30+01:00:30"},
      {"datetime", {S("2024-03-05T1:2:3+01:00")}, "2024-03-05T01:02:03+01:00"},
      {"datetime", {S("2024-03-05T10:15:30.+01:00")}, "!Invalid time string '10:15:30.'"},
      {"datetime", {S("2024-03-05T10:15:30z")}, "2024-03-05T10:15:30Z"},
      {"datetime", {S("2024-03-05T10:15z")},
       "!Invalid datetime string '2024-03-05T10:15z': must contain 'T' separator"},
      {"datetime", {S("2024-01-01T00:30:00+01:00")}, "2024-01-01T00:30+01:00"},
      {"datetime", {S("2024-12-31T23:30:00-01:00")}, "2024-12-31T23:30-01:00"},
      // Zone in brackets.
      {"datetime", {S("2024-03-05T10:15[Europe/Berlin]")}, "2024-03-05T10:15+01:00[Europe/Berlin]"},
      {"datetime", {S("2024-07-05T10:15+05:00[Europe/Berlin]")},
       "2024-07-05T10:15+02:00[Europe/Berlin]"},
      {"datetime", {S("2024-07-05T10:15:30.5Z[UTC]")}, "!Invalid time string '10:15:30.5Z'"},
      {"datetime", {S("2024-03-05T10:15[Mars/Base]")}, "!Unknown timezone: Mars/Base"},
      {"datetime", {S("2024-03-05T10:15[]")}, "!Unknown timezone: "},
      {"datetime", {S("2024-03-05[Europe/Berlin]")},
       "!Invalid datetime string '2024-03-05[Europe/Berlin]': must contain 'T' separator"},
      // Offset forms that fail.
      {"datetime", {S("2024-03-05T10:15")},
       "!Invalid datetime string '2024-03-05T10:15': must contain 'T' separator"},
      {"datetime", {S("20240305T101500")},
       "!Invalid datetime string '20240305T101500': missing timezone"},
      {"datetime", {S("")}, "!Invalid datetime string '': missing timezone"},
      {"datetime", {S("2024-03-05T25:00Z")}, "!Invalid time string '25:00'"},
      {"datetime", {S("2024-13-05T10:00Z")}, "!Invalid date string '2024-13-05'"},
      // Extended years cannot be DateTimes.
      {"datetime", {S("+300000-01-01T00:00Z")},
       "!Ambiguous datetime for timezone: +300000-01-01T00:00Z"},
      {"datetime", {S("+300000-01-01T00:00[UTC]")},
       "!Ambiguous or invalid datetime for timezone UTC: +300000-01-01T00:00[UTC]"},
      // The ends of the range.
      {"datetime", {S("-262143-01-01T00:00Z")}, "-262143-01-01T00:00Z"},
      {"datetime", {S("-262143-01-01T00:00-01:00")}, "-262143-01-01T00:00-01:00"},
      {"datetime", {S("-262143-01-01T00:00+01:00")},
       "!Ambiguous datetime for timezone: -262143-01-01T00:00+01:00"},
      {"datetime", {S("+262142-12-31T23:59:59.999999999Z")},
       "+262142-12-31T23:59:59.999999999Z"},
      {"datetime", {S("+262142-12-31T23:00-01:00")},
       "!Ambiguous datetime for timezone: +262142-12-31T23:00-01:00"},
      {"datetime", {S("+262142-12-31T23:00[America/New_York]")},
       "!Ambiguous or invalid datetime for timezone America/New_York: "
       "+262142-12-31T23:00[America/New_York]"},
  });
}

// No offset is needed here, and a bare date means midnight. Years outside the normal range give an
// ExtendedLocalDateTime, where datetime() refuses them.
TEST_F(Constructors, LocaldatetimeTexts) {
  // The text is split at T before its parts are read, so xT10:00 reports 'x' alone. Week 10 of
  // 2024 starts on 4 March, which makes its day 3 the 6th.
  check_rows({
      {"localdatetime", {S("2024-03-05T10:15")}, "2024-03-05T10:15:00"},
      {"localdatetime", {S("2024-03-05T10:15:30.25")}, "2024-03-05T10:15:30.25"},
      {"localdatetime", {S("2024-03-05")}, "2024-03-05T00:00:00"},
      {"localdatetime", {S("2024065T1230")}, "2024-03-05T12:30:00"},
      {"localdatetime", {S("2024-W10-3T12")}, "2024-03-06T12:00:00"},
      {"localdatetime", {S("+300000-01-01T10:00")},
       "ExtendedLocalDateTime 300000-01-01T10:00:00"},
      {"localdatetime", {S("-300000-01-01")}, "ExtendedLocalDateTime -300000-01-01T00:00:00"},
      {"localdatetime", {S("2024-03-05T25:00")}, "!Invalid time string '25:00'"},
      {"localdatetime", {S("x")}, "!Invalid date string 'x'"},
      {"localdatetime", {S("xT10:00")}, "!Invalid date string 'x'"},
  });
}

// A time with an offset or zone names an instant, so timezone re-expresses it: 12:00+05:00 is
// 07:00 UTC and becomes 08:00+01:00 in Berlin. A local time or single fields are read as wall
// clock in that zone. Without a timezone key the source's own zone is kept, or Z if it has none.
// Changing a field keeps the wall clock and looks the offset up again: July 14:00+02:00 moved to
// month 1 becomes 14:00+01:00.
TEST_F(Constructors, DatetimeAndLocaldatetimeMaps) {
  Value summer = dt("2021-07-01T12:00Z");
  Value berlin_july = dt("2021-07-01T14:00+02:00[Europe/Berlin]");
  // The later 02:30 of the fold, made from its instant.
  Value late_fold = val("datetime", {M({{"datetime", dt("2024-10-27T01:30Z")},
                                         {"timezone", S("Europe/Berlin")}})});
  // Berlin sets its clocks back at 01:00 UTC on this day, so 02:30 occurs at 00:30 UTC with +02:00
  // and again at 01:30 UTC with +01:00. A map of plain fields picks the earlier one, as the first
  // row below shows. Passing this value through datetime() unchanged must keep +01:00, which
  // rebuilding it from its wall clock would lose.
  EXPECT_EQ(text(late_fold), "2024-10-27T02:30+01:00[Europe/Berlin]");
  // A wall clock that the zone skips is an error and is not moved: Berlin has no 02:00 on 31 March
  // 2024 or 28 March 2021. At the ends of the range both sides must fit: 23:00 at -01:00 on the
  // last day is too late in UTC, and 23:00Z at +02:00 is too late in local time. Both functions
  // refuse year 300000 in a map, though localdatetime() reads such a year from text.
  check_rows({
      {"datetime",
       {M({{"year", I(2024)}, {"month", I(10)}, {"day", I(27)}, {"hour", I(2)}, {"minute", I(30)},
           {"timezone", S("Europe/Berlin")}})},
       "2024-10-27T02:30+02:00[Europe/Berlin]"},
      {"datetime",
       {M({{"year", I(2024)}, {"month", I(3)}, {"day", I(31)}, {"hour", I(2)},
           {"timezone", S("Europe/Berlin")}})},
       "!Invalid datetime for timezone (DST gap)"},
      {"datetime", {M({{"datetime", dt("2024-01-01T23:00Z")}, {"timezone", S("+02:00")}})},
       "2024-01-02T01:00+02:00"},
      {"datetime", {M({{"date", date("2024-01-01")}})}, "2024-01-01T00:00Z"},
      {"datetime", {M({})}, "2024-01-01T00:00Z"},
      {"datetime", {M({{"datetime", summer}, {"timezone", S("Europe/Berlin")}})},
       "2021-07-01T14:00+02:00[Europe/Berlin]"},
      {"datetime",
       {M({{"datetime", dt("2024-10-27T01:00+02:00[Europe/Berlin]")}, {"timezone", S("Z")}})},
       "2024-10-26T23:00Z"},
      {"datetime", {M({{"datetime", berlin_july}})}, "2021-07-01T14:00+02:00[Europe/Berlin]"},
      {"datetime", {M({{"datetime", late_fold}})}, "2024-10-27T02:30+01:00[Europe/Berlin]"},
      {"datetime", {M({{"datetime", berlin_july}, {"month", I(1)}})},
       "2021-01-01T14:00+01:00[Europe/Berlin]"},
      {"datetime", {M({{"datetime", berlin_july}, {"month", I(3)}, {"day", I(28)}, {"hour", I(2)}})},
       "!Invalid datetime for timezone (DST gap)"},
      {"datetime", {M({{"datetime", berlin_july}, {"timezone", S("America/New_York")}})},
       "2021-07-01T08:00-04:00[America/New_York]"},
      {"datetime",
       {M({{"date", date("2024-01-01")}, {"time", tm("12:00+05:00")},
           {"timezone", S("Europe/Berlin")}})},
       "2024-01-01T08:00+01:00[Europe/Berlin]"},
      {"datetime", {M({{"date", date("2024-01-01")}, {"time", tm("10:00+05:00")}})},
       "2024-01-01T10:00+05:00"},
      {"datetime", {M({{"date", date("2024-01-01")}, {"time", lt("10:00")}, {"timezone", S("+05:00")}})},
       "2024-01-01T10:00+05:00"},
      {"datetime", {M({{"time", berlin_july}})}, "2024-01-01T14:00+01:00[Europe/Berlin]"},
      {"datetime", {M({{"datetime", ldt("2024-05-20T10:00")}, {"week", I(1)}})},
       "2024-01-01T10:00Z"},
      {"datetime", {M({{"year", I(2024)}, {"week", I(10)}})}, "2024-03-04T00:00Z"},
      {"datetime", {M({{"datetime", I(5)}})},
       "!datetime parameter must be a DateTime or LocalDateTime"},
      {"datetime", {M({{"date", I(5)}})},
       "!date parameter must be a Date, DateTime, or LocalDateTime"},
      {"datetime", {M({{"time", I(5)}})},
       "!time parameter must be a Time, LocalTime, DateTime, or LocalDateTime"},
      {"datetime", {M({{"timezone", I(5)}})}, "!timezone must be a string"},
      {"datetime", {M({{"timezone", S("Mars/Base")}})}, "!Invalid timezone offset: Mars/Base"},
      {"datetime", {M({{"year", I(2024)}, {"week", S("x")}})}, "!week date requires 'week'"},
      {"datetime", {M({{"date", date("2024-05-20")}, {"week", S("x")}})},
       "!week must be an integer"},
      {"datetime", {M({{"date", date("2024-05-20")}, {"week", I(60)}})},
       "!Invalid ISO week date: year=2024, week=60"},
      {"datetime", {M({{"date", date("2024-05-20")}, {"week", I(1)}, {"dayOfWeek", I(9)}})},
       "!dayOfWeek must be 1-7, got 9"},
      {"datetime", {M({{"year", I(2023)}, {"month", I(2)}, {"day", I(29)}})},
       "!Invalid date: year=2023, month=2, day=29"},
      {"datetime", {M({{"year", I(300000)}})}, "!Invalid date: year=300000, month=1, day=1"},
      {"datetime", {M({{"hour", I(25)}})},
       "!Invalid time: hour=25, minute=0, second=0, nanosecond=0"},
      // The ends of the range.
      {"datetime",
       {M({{"year", I(262142)}, {"month", I(12)}, {"day", I(31)}, {"hour", I(23)},
           {"timezone", S("-01:00")}})},
       "!Ambiguous or invalid datetime for timezone"},
      {"datetime",
       {M({{"year", I(262142)}, {"month", I(12)}, {"day", I(31)}, {"hour", I(23)},
           {"minute", I(59)}, {"timezone", S("+01:00")}})},
       "+262142-12-31T23:59+01:00"},
      {"datetime", {M({{"year", I(-262143)}, {"timezone", S("+01:00")}})},
       "!Ambiguous or invalid datetime for timezone"},
      {"datetime", {M({{"datetime", dt("+262142-12-31T23:00Z")}, {"timezone", S("+02:00")}})},
       "!Ambiguous or invalid datetime for timezone"},
      // localdatetime.
      {"localdatetime", {M({{"datetime", I(5)}})},
       "!datetime parameter must be a LocalDateTime or DateTime"},
      {"localdatetime", {M({{"year", I(2024)}, {"month", I(13)}})},
       "!Invalid date: year=2024, month=13, day=1"},
      {"localdatetime", {M({{"year", I(300000)}})}, "!Invalid date: year=300000, month=1, day=1"},
      {"localdatetime", {M({{"datetime", ldt("2024-05-20T10:00")}, {"week", I(1)}})},
       "2024-01-01T10:00:00"},
      {"localdatetime", {M({{"datetime", berlin_july}, {"week", I(60)}})},
       "!Invalid ISO week date: year=2021, week=60"},
      {"localdatetime", {M({{"date", date("2024-05-20")}, {"ordinalDay", I(1)}})},
       "2024-05-20T00:00:00"},
      {"localdatetime", {M({{"year", I(2024)}, {"ordinalDay", I(32)}})}, "2024-02-01T00:00:00"},
      {"localdatetime", {M({{"time", tm("10:00+05:00")}})}, "2024-01-01T10:00:00"},
      {"localdatetime", {M({{"time", S("10:00")}})},
       "!time parameter must be a Time, LocalTime, DateTime, or LocalDateTime"},
      {"localdatetime", {M({{"second", I(59)}, {"millisecond", I(1500)}})},
       "2024-01-01T00:00:60.5"},
  });
  // A name's re-expression follows the instant, not the statement's season.
  PinnedClock january(utc(2024, 1, 15, 12));
  // The summer offset is found from 1 July 2021 even with the clock in January. This differs from
  // time(), whose value has no date of its own.
  EXPECT_EQ(run("datetime", {M({{"datetime", summer}, {"timezone", S("Europe/Berlin")}})}),
            "2021-07-01T14:00+02:00[Europe/Berlin]");
}

// Null is looked for before the types are checked, so (null, "x") gives null and not an error. A
// bad nanosecond part is reported by its seconds, as in (0, -1). Floats are refused, not cut to
// integers.
TEST_F(Constructors, Epochs) {
  // 8210266876799 is the last second of year 262142 and -8334601228800 the first of year -262143,
  // so one step further fails on either side. 1500000000 nanoseconds pass on second 59 as a leap
  // second, but 1000000000 fail on second 0. 4294967296 is 2^32 and would slip through as 0 if cut
  // to 32 bits. Negative milliseconds round down: -1 is second -1 plus 999 ms.
  check_rows({
      {"datetime.fromepoch", {I(0)}, "1970-01-01T00:00Z"},
      {"datetime.fromepoch", {I(-1)}, "1969-12-31T23:59:59Z"},
      {"datetime.fromepoch", {I(1), I(500)}, "1970-01-01T00:00:01.0000005Z"},
      {"datetime.fromepoch", {I(0), I(1000000000)}, "!Invalid epoch seconds: 0"},
      {"datetime.fromepoch", {I(59), I(1500000000)}, "1970-01-01T00:00:60.5Z"},
      {"datetime.fromepoch", {I(0), I(4294967296)}, "!Invalid epoch seconds: 0"},
      {"datetime.fromepoch", {I(0), I(-1)}, "!Invalid epoch seconds: 0"},
      {"datetime.fromepoch", {Null(), I(5)}, "null"},
      {"datetime.fromepoch", {Null(), S("x")}, "null"},
      {"datetime.fromepoch", {I(0), Null()}, "null"},
      {"datetime.fromepoch", {F(1.5)}, "!datetime.fromepoch() requires an integer for seconds"},
      {"datetime.fromepoch", {I(0), S("x")},
       "!datetime.fromepoch() requires an integer for nanoseconds"},
      {"datetime.fromepoch", {}, "!datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])"},
      {"datetime.fromepoch", {I(1), I(2), I(3)},
       "!datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])"},
      {"datetime.fromepoch", {I(8210266876799)}, "+262142-12-31T23:59:59Z"},
      {"datetime.fromepoch", {I(8210266876800)}, "!Invalid epoch seconds: 8210266876800"},
      {"datetime.fromepoch", {I(-8334601228800)}, "-262143-01-01T00:00Z"},
      {"datetime.fromepoch", {I(-8334601228801)}, "!Invalid epoch seconds: -8334601228801"},
      {"datetime.fromepoch", {I(INT64_MIN)}, "!Invalid epoch seconds: -9223372036854775808"},
      {"datetime.fromepochmillis", {I(-1)}, "1969-12-31T23:59:59.999Z"},
      {"datetime.fromepochmillis", {I(1500)}, "1970-01-01T00:00:01.5Z"},
      {"datetime.fromepochmillis", {Null()}, "null"},
      {"datetime.fromepochmillis", {F(1.5)}, "!datetime.fromepochmillis() requires an integer"},
      {"datetime.fromepochmillis", {},
       "!datetime.fromepochmillis() requires exactly 1 argument (milliseconds)"},
      {"datetime.fromepochmillis", {I(INT64_MAX)},
       "!Invalid epoch milliseconds: 9223372036854775807"},
  });
}

// With the clock pinned, the three forms cannot differ, so each must give what the plain name
// gives.
TEST_F(Constructors, CurrentInstantForms) {
  for (const char* kind : {"date", "time", "localtime", "datetime", "localdatetime"}) {
    for (const char* form : {"realtime", "statement", "transaction"}) {
      std::string key = std::string(kind) + "." + form;
      EXPECT_EQ(run(key), run(kind)) << key;
      EXPECT_EQ(run(key, {Null()}), "null") << key;
      EXPECT_EQ(run(key, {I(1)}), "!" + key + "() takes no arguments");
      // Two nulls fail where one gives null, so the count is checked before the null rule.
      EXPECT_EQ(run(key, {Null(), Null()}), "!" + key + "() takes no arguments");
    }
  }
}

// Runs without the fixture and its pinned clock, so the kept reading comes from the real one.
TEST(StatementClock, OneReadingUntilReset) {
  // An earlier test may have left a reading behind. The first call after a reset takes a new one,
  // and later calls return it.
  reset_statement_clock();
  CivilDateTime a = statement_clock();
  CivilDateTime b = statement_clock();
  // Two separate readings would normally differ in their nanoseconds, so equality shows that the
  // first was kept.
  EXPECT_EQ(a, b);
  EXPECT_GE(a.date.year, 2024);
  {
    PinnedClock pin(utc(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(statement_clock(), utc(2001, 2, 3, 4, 5, 6));
  }
  EXPECT_EQ(statement_clock(), a);  // the pin does not touch the cell
  reset_statement_clock();
  // Readings before 1970 split by floor division.
  EXPECT_EQ(utc_from_clock_reading(-1, 5),
            (CivilDateTime{*make_civil_date(1969, 12, 31), TimeOfDay{86399, 5}}));
  // Exactly one day of seconds gives the next day at second 0. The reading of -1 above lands on
  // the day before the epoch at second 86399, with its 5 nanoseconds unchanged.
  EXPECT_EQ(utc_from_clock_reading(86400, 0), utc(1970, 1, 2));
}

// Comparing sets fails for a missing key and for a new one, so adding a temporal function means
// changing both this list and the count below it.
TEST(TemporalRegistry, KeysInAnyCase) {
  std::set<std::string> keys;
  for (const FunctionEntry& e : temporal_function_entries()) keys.emplace(e.key);
  std::set<std::string> want = {
      "date", "time", "localtime", "datetime", "localdatetime", "duration", "truncate",
      "inseconds", "inmonths", "indays", "date.truncate", "datetime.truncate",
      "localdatetime.truncate", "time.truncate", "localtime.truncate", "duration.inseconds",
      "duration.inmonths", "duration.indays", "duration.between", "date.transaction",
      "date.statement", "date.realtime", "time.transaction", "time.statement", "time.realtime",
      "localtime.transaction", "localtime.statement", "localtime.realtime",
      "datetime.transaction", "datetime.statement", "datetime.realtime", "datetime.fromepoch",
      "datetime.fromepochmillis", "localdatetime.transaction", "localdatetime.statement",
      "localdatetime.realtime"};
  EXPECT_EQ(keys, want);
  // The set folds duplicates together, so a key registered twice would pass the line above. The
  // entry count catches it.
  EXPECT_EQ(temporal_function_entries().size(), 36u);
  // The short name must be an alias that leads to the very same function, not to a second one that
  // happens to agree.
  EXPECT_EQ(builtin_functions().find("inseconds")->fn,
            builtin_functions().find("duration.inseconds")->fn);
  // The entries must also have reached the shared table that calls go through.
  for (const std::string& k : keys) EXPECT_TRUE(builtin_functions().find(k)) << k;
  Value args[] = {I(0)};
  // The mixed-case name must find the lower-case key datetime.fromepoch.
  auto r = call_builtin_function(builtin_functions(), "DateTime.FromEpoch", args, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text(*r), "1970-01-01T00:00Z");
}

}  // namespace
}  // namespace quarl::test

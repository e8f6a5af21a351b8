// duration() and the four functions between two temporal values.
#include "temporal_test_util.hpp"

namespace quarl::test {
namespace {

using Durations = Temporal;

// The four fields of a duration result.
std::string fields(const Result<Value, ExecutorError>& r) {
  // An error or a value of another kind falls back to show(), so a mismatch prints what came back
  // and as_duration() runs only on a duration.
  if (!r.ok() || !r->is(ValueKind::Duration)) return show(r);
  const DurationValue& d = r->as_duration();
  return std::to_string(d.months) + " " + std::to_string(d.days) + " " +
         std::to_string(d.seconds) + " " + std::to_string(d.nanos);
}

// The rows compare the printed form, which regroups units: months print as years and months, weeks
// fold into days, and seconds spread over hours and minutes. Fractions carry down into smaller
// units: half a week is 3.5 days, so P1.5W prints 10 days and 12 hours. Half a month comes out as
// 1314873 seconds, half of 2629746, which is 15 days and 05:14:33.
TEST_F(Durations, Texts) {
  // Repeated units add up and their order is free, while an unknown piece such as the X in PXD, a
  // second T with its tail and a fourth colon field are dropped without an error. Totals stop at
  // the 64-bit limits: 3000000000000000 hours would be 1.08e19 seconds, so the result is
  // 9223372036854775807 seconds, printed as 2562047788015215H30M7S. The negative limit lies one
  // second further out, hence -8S.
  check_rows({
      {"duration", {S("P")}, "PT0S"},
      {"duration", {S("PT")}, "PT0S"},
      {"duration", {S("P1Y2M3W4DT5H6M7.5S")}, "P1Y2M25DT5H6M7.5S"},
      {"duration", {S("P1.5W")}, "P10DT12H"},
      {"duration", {S("P0.5D")}, "PT12H"},
      {"duration", {S("P1.5M")}, "P1M15DT5H14M33S"},
      {"duration", {S("PT-1.5S")}, "PT-1.5S"},
      {"duration", {S("P-1.5D")}, "P-1DT-12H"},
      {"duration", {S("P0001-02-03T04:05:06")}, "P1Y2M3DT4H5M6S"},
      {"duration", {S("P2020-01-15")}, "P2020Y1M15D"},
      {"duration", {S("PT10:30:00")}, "PT10H30M"},
      {"duration", {S("PT10:30")}, "PT10H30M"},
      {"duration", {S("PT1:2:3:4")}, "PT1H2M3S"},
      {"duration", {S("PT1.5:00")}, "PT1H30M"},
      // '-' is a sign in the designator form, ',' a decimal sign.
      {"duration", {S("P-1M")}, "P-1M"},
      {"duration", {S("P-2W")}, "P-14D"},
      {"duration", {S("P-1Y-2M")}, "P-1Y-2M"},
      {"duration", {S("P-1Y")}, "P-1Y"},
      {"duration", {S("P-1D")}, "P-1D"},
      {"duration", {S("P1,5D")}, "P1DT12H"},
      {"duration", {S("P2D1D")}, "P3D"},
      {"duration", {S("PT5S1H")}, "PT1H5S"},
      {"duration", {S("P.5D")}, "PT12H"},
      {"duration", {S("P5.D")}, "P5D"},
      {"duration", {S("PXD")}, "PT0S"},
      {"duration", {S("P1DT2HT3M")}, "P1DT2H"},
      {"duration", {S("PT1.9999999999S")}, "PT2S"},
      {"duration", {S("PT0.0000000004S")}, "PT0S"},
      // Totals beyond 64 bits.
      {"duration", {S("PT3000000000000000H")}, "PT2562047788015215H30M7S"},
      {"duration", {S("PT-3000000000000000H")}, "PT-2562047788015215H-30M-8S"},
      {"duration", {S("P" + std::string(400, '9') + "D")}, "P9223372036854775807D"},
      // Errors.
      {"duration", {S("P1.2.3D")}, "!Invalid duration string 'P1.2.3D'"},
      {"duration", {S("P-D")}, "!Invalid duration string 'P-D'"},
      {"duration", {S("P1,5.5D")}, "!Invalid duration string 'P1,5.5D'"},
      {"duration", {S("PT10:xx")}, "!Invalid duration string 'PT10:xx'"},
      {"duration", {S("PT10::30")}, "!Invalid duration string 'PT10::30'"},
      {"duration", {S("P5")}, "!Invalid duration string 'P5'"},
      {"duration", {S("P1H")}, "!Invalid duration string 'P1H'"},
      {"duration", {S("PT1D")}, "!Invalid duration string 'PT1D'"},
      {"duration", {S("PT1H30")}, "!Invalid duration string 'PT1H30'"},
      {"duration", {S("P1-2D")}, "!Invalid duration string 'P1-2D'"},
      {"duration", {S("P1+D")}, "!Invalid duration string 'P1+D'"},
      {"duration", {S("P1dT1h")}, "!Invalid duration string 'P1dT1h'"},
      {"duration", {S(" P1D")}, "!Duration string must start with 'P'"},
      {"duration", {S("p1d")}, "!Duration string must start with 'P'"},
      {"duration", {S("")}, "!Duration string must start with 'P'"},
  });
  // The printed form hides how the parts are stored. Here 1 year and 2 months make 14 months, 3
  // weeks and 4 days make 25 days, and 5:06:07 makes 18367 seconds.
  EXPECT_EQ(fields(call("duration", {S("P1Y2M3W4DT5H6M7.5S")})), "14 25 18367 500000000");
  // A negative fraction is stored by rounding the seconds down and keeping nanos positive: -2
  // seconds plus 500000000 nanoseconds is -1.5 seconds. Code that reads seconds alone would be off
  // by one here.
  EXPECT_EQ(fields(call("duration", {S("PT-1.5S")})), "0 0 -2 500000000");
  // The half day moves into seconds with the sign of the whole, and -43200 seconds are not folded
  // back into days.
  EXPECT_EQ(fields(call("duration", {S("P-1.5D")})), "0 -1 -43200 0");
  // In the date form the year and month are amounts, not a calendar position: 2020 * 12 + 1 =
  // 24241 months.
  EXPECT_EQ(fields(call("duration", {S("P2020-01-15")})), "24241 15 0 0");
}

// The argument count is checked before Null, so two Nulls are an error while one Null gives null.
// A value that is already a duration is refused like any other kind.
TEST_F(Durations, MapsAndArguments) {
  // Keys are case-sensitive, and an unknown key or a value that is not a number counts as zero
  // instead of failing. A fractional second is cut at nine digits here, so 1.9999999999 stays at
  // 1.999999999, whereas the same number in a string rounds up to 2. Oversized months clamp as
  // well: 9223372036854775807 months is 768614336404564650 years and 7 months.
  check_rows({
      {"duration", {M({{"days", F(1.5)}})}, "P1DT12H"},
      {"duration", {M({{"hours", I(1)}, {"minutes", I(90)}})}, "PT2H30M"},
      {"duration", {M({{"seconds", I(1)}, {"nanoseconds", I(-1)}})}, "PT0.999999999S"},
      {"duration", {M({{"milliseconds", I(5000)}})}, "PT5S"},
      {"duration", {M({{"days", S("3")}})}, "PT0S"},
      {"duration", {M({})}, "PT0S"},
      {"duration", {M({{"Days", I(3)}})}, "PT0S"},
      {"duration", {M({{"seconds", F(1.9999999999)}})}, "PT1.999999999S"},
      {"duration",
       {M({{"years", I(1)}, {"months", I(2)}, {"weeks", I(1)}, {"days", I(1)}, {"hours", I(1)},
           {"minutes", I(1)}, {"seconds", I(1)}, {"milliseconds", I(1)}, {"microseconds", I(1)},
           {"nanoseconds", I(1)}})},
       "P1Y2M8DT1H1M1.001001001S"},
      {"duration", {M({{"hours", I(3000000000000000)}})}, "PT2562047788015215H30M7S"},
      {"duration", {M({{"months", F(1e300)}})}, "P768614336404564650Y7M"},
      {"duration", {Null()}, "null"},
      {"duration", {}, "!duration() takes 1 argument"},
      {"duration", {S("P1D"), S("P1D")}, "!duration() takes 1 argument"},
      {"duration", {Null(), Null()}, "!duration() takes 1 argument"},
      {"duration", {I(5)}, "!duration() requires a string or map"},
      {"duration", {val("duration", {S("P1D")})}, "!duration() requires a string or map"},
  });
}

// Whole months come first, then days, then the time of day, and the time part may differ in sign
// from the rest: noon to 10:00 a month later is one month less two hours. A month step that lands
// past the month's end is clamped, so January 31 plus one month is February 29, and one more day
// reaches March 1.
TEST_F(Durations, Between) {
  // Offsets count only when both sides have one: 10:00+02:00 is 08:00Z, two hours before 10:00Z,
  // but against a plain 10:00 the difference is zero. Extended dates may mix signs where ordinary
  // ones do not: from January 20 back to January 10 is one month back to December 20, then 21 days
  // forward. The argument count is checked before Null, and Null before the kinds.
  check_rows({
      {"duration.between", {date("2020-01-31"), date("2020-02-29")}, "P29D"},
      {"duration.between", {date("2020-01-31"), date("2020-03-01")}, "P1M1D"},
      {"duration.between", {date("2020-03-10"), date("2020-01-05")}, "P-2M-5D"},
      {"duration.between", {ldt("2020-01-15T12:00"), ldt("2020-02-15T10:00")}, "P1MT-2H"},
      {"duration.between", {lt("10:00"), lt("09:00")}, "PT-1H"},
      {"duration.between", {lt("00:00:00.5"), lt("00:00")}, "PT-0.5S"},
      {"duration.between", {date("2020-01-01"), lt("12:00")}, "PT12H"},
      {"duration.between", {tm("10:00+02:00"), tm("10:00Z")}, "PT2H"},
      {"duration.between", {tm("10:00+02:00"), lt("10:00")}, "PT0S"},
      {"duration.between", {tm("23:00-02:00"), dt("2020-01-01T00:30Z")}, "PT-30M"},
      {"duration.between", {dt("2020-01-01T00:00+01:00"), dt("2020-01-01T00:00Z")}, "PT1H"},
      {"duration.between", {dt("2020-01-01T00:00+01:00"), ldt("2020-01-01T00:00")}, "PT0S"},
      {"duration.between", {date("-0005-03-10"), date("-0003-01-01")}, "P1Y9M22D"},
      {"duration.between", {date("2020-01-01"), date("2020-01-01")}, "PT0S"},
      // The extended case.
      {"duration.between", {date("+300000-01-20"), date("+300000-01-10")}, "P-1M21D"},
      {"duration.between", {ldt("+300000-01-01T12:00"), ldt("+300000-01-02T10:00")}, "P1DT-2H"},
      {"duration.between", {date("2020-01-01"), date("+300000-01-01")}, "P297980Y"},
      {"duration.between", {date("-999999999-01-01"), date("+999999999-12-31")},
       "P1999999998Y11M30D"},
      {"duration.between", {date("+300000-01-01"), dt("2020-01-01T00:00Z")},
       "!Cannot compute duration from DATE"},
      {"duration.between", {dt("2020-01-01T00:00Z"), date("+300000-01-01")},
       "!Cannot compute duration to DATE"},
      // Arity, Null and kinds.
      {"duration.between", {Null(), I(5)}, "null"},
      {"duration.between", {I(5), date("2020-01-01")}, "!Cannot compute duration from INTEGER"},
      {"duration.between", {date("2020-01-01"), S("x")}, "!Cannot compute duration to STRING"},
      {"duration.between", {date("2020-01-01")}, "!duration.between() requires 2 arguments"},
      {"duration.between", {Null(), Null(), Null()}, "!duration.between() requires 2 arguments"},
  });
}

// Each function keeps one unit and cuts toward zero in both directions: 47 hours is 1 day forward
// and -1 day backward, and a month short by two hours is none.
TEST_F(Durations, InMonthsInDaysInSeconds) {
  // Extended values are refused for months and days but accepted for seconds. Function names are
  // given in lower case, with or without the prefix, while the error text keeps the mixed-case
  // name. A wrong count is reported before a wrong kind.
  check_rows({
      {"duration.inmonths", {ldt("2020-01-15T12:00"), ldt("2020-02-15T10:00")}, "PT0S"},
      {"duration.inmonths", {ldt("2020-01-15T12:00"), ldt("2020-02-15T12:00")}, "P1M"},
      {"duration.inmonths", {ldt("2020-02-15T10:00"), ldt("2020-01-15T12:00")}, "PT0S"},
      {"duration.inmonths", {date("2020-01-31"), date("2021-03-01")}, "P1Y1M"},
      {"inmonths", {lt("10:00"), lt("12:00")}, "PT0S"},
      {"duration.inmonths", {date("+300000-01-01"), date("2020-01-01")},
       "!Cannot compute duration from DATE"},
      {"duration.indays", {ldt("2020-01-01T12:00"), ldt("2020-01-03T11:00")}, "P1D"},
      {"duration.indays", {ldt("2020-01-03T11:00"), ldt("2020-01-01T12:00")}, "P-1D"},
      {"indays", {lt("10:00"), lt("12:00")}, "PT0S"},
      {"duration.indays", {date("+300000-01-01"), date("2020-01-01")},
       "!Cannot compute duration from DATE"},
      {"duration.inseconds", {date("2020-01-01"), date("2020-01-02")}, "PT24H"},
      {"inseconds", {lt("10:00"), lt("12:00:00.5")}, "PT2H0.5S"},
      {"duration.inseconds", {ldt("1600-01-01T00:00:00.5"), ldt("2100-01-01T00:00")},
       "PT4382927H59M59.5S"},
      {"duration.inseconds", {date("+300000-01-01"), date("+300000-01-02")}, "PT24H"},
      {"duration.inseconds", {ldt("+300000-01-01T00:00"), date("2020-01-01")},
       "PT-2612039040H"},
      {"duration.inseconds", {I(1), I(2), I(3)}, "!duration.inSeconds() requires 2 arguments"},
      {"inseconds", {I(1)}, "!duration.inSeconds() requires 2 arguments"},
      {"inmonths", {I(1)}, "!duration.inMonths() requires 2 arguments"},
      {"indays", {}, "!duration.inDays() requires 2 arguments"},
  });
  // These 500 years are about 1.58e19 nanoseconds, more than a signed 64-bit count can hold, so
  // the difference must not pass through a single 64-bit nanosecond total.
  auto r = call("duration.inseconds", {ldt("1600-01-01T00:00:00.5"), ldt("2100-01-01T00:00")});
  EXPECT_EQ(fields(r), "0 0 15778540799 500000000");
}

// A value without a zone is placed in the named zone of the other side before subtracting. A wall
// time skipped by the clock change is an error, and a repeated one takes the earlier instant:
// 02:30 in Berlin on 2021-10-31 is 00:30Z, noon is 11:00Z, so 10 hours 30 minutes pass.
// duration.between() compares the wall times instead and gives 9 hours 30 minutes.
TEST_F(Durations, InSecondsInANamedZone) {
  // A stored value may carry any name.
  Value stray = Value::date_time(
      DateTimeValue{OffsetDateTime{utc(2021, 1, 1), 0}, std::string("../x")});
  // For 22:30Z shown in Berlin, the wall time is already 00:30 on July 16, so 23:00 falls on July
  // 16 too and the result is -22.5 hours. The unknown name in stray fails only when the zone has
  // to be looked up.
  check_rows({
      {"duration.inseconds", {ldt("2021-03-28T02:30"), dt("2021-03-28T12:00[Europe/Berlin]")},
       "!Invalid datetime for timezone (DST gap)"},
      {"duration.inseconds", {ldt("2021-10-31T02:30"), dt("2021-10-31T12:00[Europe/Berlin]")},
       "PT10H30M"},
      {"duration.inseconds", {ldt("2024-03-10T02:30"), dt("2024-03-10T12:00[America/New_York]")},
       "!Invalid datetime for timezone (DST gap)"},
      {"duration.inseconds", {ldt("2024-11-03T01:30"), dt("2024-11-03T12:00[America/New_York]")},
       "PT11H30M"},
      {"duration.inseconds", {date("2024-07-15"), dt("2024-07-15T12:00[Europe/Berlin]")}, "PT12H"},
      {"duration.inseconds", {dt("2024-07-15T12:00[Europe/Berlin]"), date("2024-07-15")}, "PT-12H"},
      {"duration.inseconds", {lt("10:00"), dt("2024-07-15T12:00[Europe/Berlin]")}, "PT2H"},
      // The LocalTime takes the date of the DateTime's wall time in the zone.
      {"duration.inseconds", {lt("23:00"), dt("2024-07-15T22:30Z")}, "PT-30M"},
      {"duration.inseconds",
       {lt("23:00"), val("datetime", {M({{"datetime", dt("2024-07-15T22:30Z")},
                                          {"timezone", S("Europe/Berlin")}})})},
       "PT-22H-30M"},
      {"duration.inseconds", {ldt("1800-01-01T00:00"), dt("1800-01-01T00:00[Europe/Berlin]")},
       "PT0S"},
      {"duration.inseconds", {ldt("2021-01-01T00:00"), stray}, "!Invalid timezone: ../x"},
      // Not the named-zone case: both DateTimes, or no name.
      {"duration.inseconds", {dt("2021-10-31T02:30+01:00"), dt("2021-10-31T12:00[Europe/Berlin]")},
       "PT9H30M"},
      {"duration.between", {ldt("2021-10-31T02:30"), dt("2021-10-31T12:00[Europe/Berlin]")},
       "PT9H30M"},
  });
}

}  // namespace
}  // namespace quarl::test

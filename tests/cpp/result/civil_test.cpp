/*
 * Checks calendar arithmetic in the Gregorian calendar extended backwards through year 0: day
 * numbers counted from 1970-01-01, ISO weeks, days of the year, and the writing and parsing of
 * dates and times. Conversions are mostly tested in both directions, so an error in one shows up
 * against its inverse. The wide functions take years far beyond the ordinary range, while
 * make_civil_date and the functions that add days or months give an empty result outside -262143
 * to 262142.
 */
#include "result/civil.hpp"

#include <gtest/gtest.h>

namespace quarl {
namespace {

TEST(Civil, DayNumbersRoundTripAcrossRanges) {
  // Consecutive dates have consecutive numbers, and back again, over
  // samples of the whole 64-bit-friendly range.
  const int64_t years[] = {-999999999, -262143, -400, -101, -100, -4, -1, 0, 1, 1969, 1970,
                           2000, 2024, 262142, 999999999};
  for (int64_t y : years) {
    for (uint32_t m = 1; m <= 12; ++m) {
      uint32_t last = days_in_month(y, m);
      __int128 first = days_from_civil_wide(y, m, 1);
      __int128 end = days_from_civil_wide(y, m, last);
      EXPECT_EQ(end - first, last - 1);
      for (uint32_t d : {1u, last}) {
        auto w = civil_from_days_wide(days_from_civil_wide(y, m, d));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->year, y);
        EXPECT_EQ(w->month, m);
        EXPECT_EQ(w->day, d);
      }
      // Next day after the last of the month is the first of the next.
      auto next = civil_from_days_wide(end + 1);
      EXPECT_EQ(next->day, 1);
    }
  }
  EXPECT_EQ(days_from_civil_wide(1970, 1, 1), 0);
  // Thirty years of 365 days are 10950, seven leap days (1972 to 1996) make 10957, and January and
  // February add 31 + 29: 11017.
  EXPECT_EQ(days_from_civil_wide(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil_wide(1969, 12, 31), -1);
}

TEST(Civil, DayByDayAgreesWithCounting) {
  // Walk day numbers and a hand-stepped calendar side by side.
  int64_t y = -400;  // four 400-year cycles, across year 0
  uint32_t m = 1, d = 1;
  int64_t n = static_cast<int64_t>(days_from_civil_wide(y, m, d));
  uint32_t wd = iso_weekday(*make_civil_date(y, m, d));
  // The starting weekday and week come from the code under test, so the walk proves consistency
  // from day to day; the fixed dates in IsoWeeksAndOrdinals tie it to the real calendar.
  IsoWeek week = iso_week(*make_civil_date(y, m, d));
  for (; y < 1200; ++n) {
    CivilDate cd = *civil_from_days(n);
    ASSERT_EQ(cd, (CivilDate{static_cast<int32_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d)}));
    ASSERT_EQ(days_from_civil(cd), n);
    ASSERT_EQ(iso_weekday(cd), wd);
    IsoWeek w = iso_week(cd);
    if (wd == 1 && !(w.year == week.year && w.week == week.week)) {
      // A new week starts on Monday: the next week of the year, or week 1.
      bool next = w.year == week.year && w.week == week.week + 1;
      // Week 1 must follow the last week of the old ISO year, which is 52 or 53: 2020 ends with
      // week 53, 2021 with week 52.
      bool first = w.year == week.year + 1 && w.week == 1 && week.week == iso_weeks_in_year(week.year);
      ASSERT_TRUE(next || first) << y << "-" << m << "-" << d;
    } else {
      // The week also holds across a 1 January that is not a Monday: 2021-01-01 is still in week
      // 53 of 2020.
      ASSERT_TRUE(w.year == week.year && w.week == week.week) << y << "-" << m << "-" << d;
    }
    week = w;
    ASSERT_EQ(*civil_from_iso_week(w.year, w.week, wd), cd);
    // Weekdays run from 1, Monday, to 7, so 7 wraps to 1.
    wd = wd % 7 + 1;
    if (++d > days_in_month(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
}

TEST(Civil, LeapYears) {
  struct Case {
    int64_t y;
    bool leap;
  } cases[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false}, {0, true},
               {-4, true},   {-100, false}, {-400, true}, {300000, true}, {300100, false}};
  // A century is a leap year when 400 divides it: 300000 is 750 times 400, while 300100 leaves
  // 100. The same rule holds for zero and negative years.
  for (auto c : cases) EXPECT_EQ(is_leap_year(c.y), c.leap) << c.y;
}

TEST(Civil, OrdinaryRangeEnds) {
  EXPECT_TRUE(make_civil_date(-262143, 1, 1));
  EXPECT_TRUE(make_civil_date(262142, 12, 31));
  EXPECT_FALSE(make_civil_date(262143, 1, 1));
  EXPECT_FALSE(make_civil_date(-262144, 12, 31));
  EXPECT_FALSE(make_civil_date(2023, 2, 29));
  auto last = *make_civil_date(262142, 12, 31);
  EXPECT_FALSE(add_days(last, 1));
  // The day number of this date is positive, so adding INT64_MAX overflows 64 bits; the result
  // must be empty, not a wrapped date. The next check does the same at the negative end.
  EXPECT_FALSE(add_days(last, INT64_MAX));
  EXPECT_FALSE(add_days(*make_civil_date(-262143, 1, 1), INT64_MIN));
  // February has no day 31, so the day is cut to the month's last.
  EXPECT_EQ(*add_months(*make_civil_date(2024, 1, 31), 1), *make_civil_date(2024, 2, 29));
  EXPECT_FALSE(add_months(last, 1));
}

TEST(Civil, IsoWeeksAndOrdinals) {
  struct Case {
    int y, m, d;
    int64_t wy;
    uint32_t week, wd, ordinal;
  } cases[] = {
      {2021, 1, 1, 2020, 53, 5, 1},     {2021, 1, 4, 2021, 1, 1, 4},
      {2024, 12, 30, 2025, 1, 1, 365},  {2024, 12, 31, 2025, 1, 2, 366},
      {2008, 12, 29, 2009, 1, 1, 364},  {2010, 1, 3, 2009, 53, 7, 3},
      {1970, 1, 1, 1970, 1, 4, 1},      {-1, 1, 1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    CivilDate d = *make_civil_date(c.y, c.m, c.d);
    EXPECT_EQ(ordinal_day(d), c.ordinal);
    // Week 0 marks a row that tests the day of the year alone.
    if (c.week == 0) continue;
    IsoWeek w = iso_week(d);
    EXPECT_EQ(w.year, c.wy) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(w.week, c.week);
    EXPECT_EQ(iso_weekday(d), c.wd);
    EXPECT_EQ(*civil_from_iso_week(c.wy, c.week, c.wd), d);
  }
  EXPECT_EQ(iso_weeks_in_year(2020), 53u);
  EXPECT_EQ(iso_weeks_in_year(2021), 52u);
  EXPECT_FALSE(civil_from_iso_week(2021, 53, 1));
  EXPECT_EQ(*civil_from_ordinal(2024, 366), *make_civil_date(2024, 12, 31));
  EXPECT_FALSE(civil_from_ordinal(2023, 366));
}

TEST(Civil, PatternTexts) {
  struct Case {
    int64_t year;
    const char* text;
  } years[] = {{0, "0000"}, {5, "0005"}, {9999, "9999"}, {10000, "+10000"}, {-1, "-0001"},
               {-262143, "-262143"}};
  for (auto c : years) {
    std::string s;
    append_year(s, c.year);
    EXPECT_EQ(s, c.text);
  }
  struct TCase {
    // Nanos of 1000000000 or more stand for a leap second: secs stays at 86399 and 1500000000
    // prints as 23:59:60.500.
    uint32_t secs, nanos;
    const char* text;
  } times[] = {{37800, 0, "10:30:00"},
               {37800, 500000000, "10:30:00.500"},
               {37800, 120000, "10:30:00.000120"},
               {37800, 1, "10:30:00.000000001"},
               {86399, 1000000000, "23:59:60"},
               {86399, 1500000000, "23:59:60.500"}};
  for (auto c : times) {
    std::string s;
    // The fraction is left out when zero, else written with 3, 6 or 9 digits, the fewest that lose
    // nothing: 120000 gives .000120, where fraction_digits below also drops the last zero.
    append_time(s, TimeOfDay{c.secs, c.nanos});
    EXPECT_EQ(s, c.text);
  }
  EXPECT_EQ(fraction_digits(500000000), "5");
  EXPECT_EQ(fraction_digits(120000), "00012");
  EXPECT_EQ(fraction_digits(1), "000000001");
}

TEST(Civil, PatternParsing) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  } dates[] = {
      {"2024-01-05", nullptr},        {"+2024-01-05", nullptr},
      {"-0005-01-02", nullptr},       {"2024-1-5", nullptr},
      {"2024-02-30", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"+300000-01-01", "input is out of range"},
      {"12345-01-01", "input contains invalid characters"},
      {"2024-01", "premature end of input"},
      {"", "premature end of input"},
      {"2024-01-05x", "trailing input"},
      {"2024/01/05", "input contains invalid characters"},
  };
  // Month and day may have one digit, but an unsigned year stops after four: in "12345-01-01" the
  // 5 stands where a dash is due. With its sign, +300000 is read whole and then fails the range.
  for (auto c : dates) {
    auto r = parse_date(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  EXPECT_EQ(parse_time("10:30:00.5")->nanos, 500000000u);
  EXPECT_EQ(parse_time("10:30:00.123456789123")->nanos, 123456789u);  // extra digits dropped
  EXPECT_EQ(*parse_time("23:59:60.25"), (TimeOfDay{86399, 1250000000}));
  EXPECT_EQ(parse_time("25:00:00").error(), "input is out of range");
  EXPECT_EQ(parse_time("10:30:00.").error(), "premature end of input");
  EXPECT_FALSE(parse_time("10:30:00.5", false).ok());
}

TEST(Civil, Rfc3339) {
  struct Case {
    const char* text;
    int32_t offset;
    const char* utc;  // "%Y-%m-%dT%H:%M:%S%.f" of the UTC time
  } cases[] = {
      {"2024-01-05T10:30:00+01:00", 3600, "2024-01-05T09:30:00"},
      {"2024-01-05t10:30:00Z", 0, "2024-01-05T10:30:00"},
      {"2024-01-05 00:15:00.5-00:30", -1800, "2024-01-05T00:45:00.500"},
      {"+10000-01-01T00:00:00+00:00", 0, "+10000-01-01T00:00:00"},
      {"-0001-12-31T23:00:00-01:00", -3600, "0000-01-01T00:00:00"},
      {"2016-12-31T23:59:60.5+00:00", 0, "2016-12-31T23:59:60.500"},
      {"2017-01-01T00:59:60+01:00", 3600, "2016-12-31T23:59:60"},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    // The UTC time is the local time minus the offset: 10:30 at +3600 is 09:30, and 00:15 at -1800
    // is 00:45. The shift may cross a day or year, and second 60 survives it: 00:59:60 at +01:00
    // becomes 23:59:60 the day before.
    EXPECT_EQ(r->offset, c.offset);
    std::string s;
    append_date_time(s, r->utc);
    EXPECT_EQ(s, c.utc) << c.text;
  }
  EXPECT_FALSE(parse_rfc3339("2024-01-05T10:30:00").ok());
  EXPECT_FALSE(parse_rfc3339("2024-01-05T10:30:00+24:00").ok());
  EXPECT_FALSE(parse_rfc3339("24-01-05T10:30:00Z").ok());
  EXPECT_FALSE(parse_rfc3339("2024-01-05T10:30:00Z ").ok());
}

}  // namespace
}  // namespace quarl

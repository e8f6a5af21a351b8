/*
 * Checks calendar arithmetic, parsing, printing and ordering for dates with years from -999999999
 * to 999999999. A parsed date comes back in one of two forms, standard for years -262143 to 262142
 * and extended beyond them, and the form decides how it prints later. Arithmetic that leaves the
 * range gives an empty optional, while the parsers return an error text. The tests are mostly
 * tables of rows run through one loop, and they keep no state between them.
 */
#include "result/extended_temporal.hpp"

#include <gtest/gtest.h>

namespace quarl {
namespace {

ExtendedDate ed(int64_t y, uint8_t m, uint8_t d) { return ExtendedDate{y, m, d}; }

TEST(ExtendedDate, Validity) {
  // The leap rule must hold for negative years: -300004 divides by 4 but not by 100 and -300400
  // divides by 400, while 300100 and -300100 divide by 100 but not by 400 and so have no 29
  // February.
  struct Case {
    int64_t y;
    uint32_t m, d;
    bool ok;
  } cases[] = {
      {300000, 2, 29, true},       {-300004, 2, 29, true},   {-300400, 2, 29, true},
      {300100, 2, 29, false},      {-300100, 2, 29, false},  {-300001, 2, 29, false},
      {999999999, 12, 31, true},   {-999999999, 1, 1, true}, {1000000000, 1, 1, false},
      {-1000000000, 1, 1, false},  {2024, 0, 1, false},      {2024, 13, 1, false},
      {2024, 1, 0, false},         {2024, 4, 31, false},     {INT64_MIN, 1, 1, false},
  };
  for (auto c : cases) EXPECT_EQ(is_valid_ymd(c.y, c.m, c.d).has_value(), c.ok) << c.y;
}

TEST(ExtendedDate, AddMonths) {
  // A day past the end of the target month is pulled back to its last day, so 31 January plus one
  // gives 29 February in 2024. Months count on across years: 2024-01 is 2024*12+0 = 24288, less 13
  // is 24275, which is year 2022 with month index 11, December. Year 0 exists, so one month before
  // 0-01 is -1-12.
  struct Case {
    ExtendedDate from;
    int64_t n;
    std::optional<ExtendedDate> want;
  } cases[] = {
      {ed(2024, 1, 31), 1, ed(2024, 2, 29)},
      {ed(2023, 1, 31), 1, ed(2023, 2, 28)},
      {ed(2024, 3, 31), -1, ed(2024, 2, 29)},
      {ed(2024, 1, 15), -13, ed(2022, 12, 15)},
      {ed(0, 1, 1), -1, ed(-1, 12, 1)},
      {ed(999999999, 12, 1), 1, std::nullopt},
      {ed(999999999, 11, 30), 1, ed(999999999, 12, 30)},
      {ed(-999999999, 1, 31), -1, std::nullopt},
      {ed(2024, 1, 1), INT64_MAX, std::nullopt},
      {ed(2024, 1, 1), INT64_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_add_months(c.from, c.n), c.want);
}

TEST(ExtendedDate, AddDays) {
  // The last row walks the whole range in one step, so 1000000000000 days leaves it from any
  // start. INT64_MAX has to be refused as well, where adding it to a positive day number would
  // overflow.
  struct Case {
    ExtendedDate from;
    int64_t n;
    std::optional<ExtendedDate> want;
  } cases[] = {
      {ed(1970, 1, 1), 1, ed(1970, 1, 2)},
      {ed(2024, 2, 28), 1, ed(2024, 2, 29)},
      {ed(2024, 12, 31), 1, ed(2025, 1, 1)},
      {ed(1, 1, 1), -1, ed(0, 12, 31)},
      {ed(999999999, 12, 31), 1, std::nullopt},
      {ed(-999999999, 1, 2), -1, ed(-999999999, 1, 1)},
      {ed(2024, 1, 1), 1000000000000, std::nullopt},
      {ed(2024, 1, 1), INT64_MAX, std::nullopt},
      {ed(2024, 1, 1), INT64_MIN, std::nullopt},
      {ed(300000, 5, 6), 0, ed(300000, 5, 6)},
      {ed(-999999999, 1, 1), 730484999633, ed(999999999, 12, 31)},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_add_days(c.from, c.n), c.want);
}

TEST(ExtendedDate, DayNumbers) {
  // Day 0 is 1 March 1970, not 1 January, which would be -59.
  EXPECT_EQ(extended_days_from_civil(ed(1970, 3, 1)), 0);
  EXPECT_EQ(extended_days_from_civil(ed(2024, 3, 1)) - extended_days_from_civil(ed(2024, 2, 29)), 1);
  EXPECT_EQ(extended_days_from_civil(ed(999999999, 12, 31)) -
                extended_days_from_civil(ed(-999999999, 1, 1)),
            730484999633);
}

TEST(ExtendedDate, Parse) {
  // Rows that must fail need only the text. The unsigned five-digit year is refused; after a sign,
  // one-digit months and days and even signed ones are taken, and a second plus is let through
  // while plus-minus is refused.
  struct Case {
    const char* text;
    bool ok;
    bool standard = false;
    ExtendedDate want{};
  } cases[] = {
      {"2024-01-05", true, true, ed(2024, 1, 5)},
      {"+2024-01-05", true, true, ed(2024, 1, 5)},
      {"+262142-12-31", true, true, ed(262142, 12, 31)},
      {"-262143-01-01", true, true, ed(-262143, 1, 1)},
      {"+262143-01-01", true, false, ed(262143, 1, 1)},
      {"-262144-01-01", true, false, ed(-262144, 1, 1)},
      {"+1000000-06-15", true, false, ed(1000000, 6, 15)},
      {"+300000-1-5", true, false, ed(300000, 1, 5)},
      {"+300000-+01-+01", true, false, ed(300000, 1, 1)},
      {"-999999999-01-01", true, false, ed(-999999999, 1, 1)},
      {"12345-01-01", false},
      {"+300000-01", false},
      {"+300000-01-01-01", false},
      {"+300000-02-30", false},
      {"+2024-02-30", false},
      {"+1000000000-01-01", false},
      {" +300000-01-01", false},
      {"+300000-01-01 ", false},
      {"", false},
      {"+-300000-01-01", false},
      {"++300000-01-01", true, false, ed(300000, 1, 1)},
      {"+99999999999999999999-01-01", false},
      {"+300000--1-01", false},
  };
  for (const auto& c : cases) {
    auto r = parse_extended_date(c.text);
    if (!c.ok) {
      ASSERT_FALSE(r.ok()) << c.text;
      // The message quotes the input whole, blanks included.
      EXPECT_EQ(r.error(), std::string("Invalid date: ") + c.text);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->is_standard(), c.standard) << c.text;
    if (c.standard) {
      // Widened to the extended form so that one expected value serves both kinds of row.
      EXPECT_EQ(extended_from_civil_date(r->as_standard()), c.want);
    } else {
      EXPECT_EQ(r->as_extended(), c.want);
    }
  }
}

TEST(ExtendedDate, Texts) {
  // fmt_extended_date writes year -5 unpadded and puts a plus before 300000;
  // fmt_extended_date_value pads to four digits after the sign and writes no plus. Nanoseconds of
  // 1000000000 or more mark a leap second: second 59 with 1250000000 prints as 60.25.
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt_extended_date(ed(300000, 1, 2)), "+300000-01-02"},
      {fmt_extended_date(ed(-5, 1, 2)), "-5-01-02"},
      {fmt_extended_date(ed(5, 1, 2)), "0005-01-02"},
      {fmt_extended_date(ed(-300000, 1, 2)), "-300000-01-02"},
      {fmt_extended_date_value({300000, 1, 2}), "300000-01-02"},
      {fmt_extended_date_value({-5, 1, 2}), "-0005-01-02"},
      {fmt_extended_date(ed(-10000, 1, 2)), "-10000-01-02"},
      {fmt_extended_date_value({10000, 1, 2}), "10000-01-02"},
      {extended_date_to_string(MaybeExtendedDate::standard(CivilDate{10000, 1, 2})), "+10000-01-02"},
      {fmt_extended_local_date_time_value({{300000, 1, 2}, 10, 30, 15, 500000000}),
       "300000-01-02T10:30:15.5"},
      {fmt_extended_local_date_time_value({{300000, 1, 2}, 23, 59, 59, 1250000000}),
       "300000-01-02T23:59:60.25"},
      {fmt_extended_local_date_time(ExtendedLocalDateTime{ed(300000, 1, 2), {86399, 1000000000}}),
       "+300000-01-02T23:59:60"},
      {fmt_extended_local_date_time(ExtendedLocalDateTime{ed(300000, 1, 2), {37815, 500000000}}),
       "+300000-01-02T10:30:15.5"},
      {extended_date_to_string(MaybeExtendedDate::standard(CivilDate{-5, 1, 2})), "-0005-01-02"},
      {extended_local_date_time_to_string(
           MaybeExtendedLocalDateTime::standard(CivilDateTime{CivilDate{2024, 1, 2}, {0, 0}})),
       "2024-01-02T00:00:00"},
      {debug_text(ed(300000, 1, 2)), "ExtendedDate { year: 300000, month: 1, day: 2 }"},
      {debug_text(MaybeExtendedDate::extended(ed(-300000, 1, 2))),
       "Extended(ExtendedDate { year: -300000, month: 1, day: 2 })"},
      {debug_text(MaybeExtendedDate::standard(CivilDate{2024, 1, 2})), "Standard(2024-01-02)"},
      {debug_text(ExtendedLocalDateTimeValue{{300000, 3, 4}, 10, 30, 0, 0}),
       "ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: 300000, month: 3, day: 4 }, "
       "hour: 10, minute: 30, second: 0, nanosecond: 0 }"},
      {debug_text(MaybeExtendedLocalDateTime::extended({ed(300000, 1, 2), {37800, 500000000}})),
       "Extended(ExtendedLocalDateTime { date: ExtendedDate { year: 300000, month: 1, day: 2 }, "
       "time: 10:30:00.500 })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ExtendedDate, LocalDateTimeReader) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
    const char* back;   // stored text it prints as
  } cases[] = {
      {"2024-01-02T10:30:00", nullptr, "2024-01-02T10:30:00"},
      {"+300000-01-02T10:30:00.25", nullptr, "+300000-01-02T10:30:00.25"},
      {"-5-01-02T00:00:00", nullptr, "-0005-01-02T00:00:00"},
      {"+300000-01-01", "Invalid datetime: +300000-01-01", nullptr},
      {"+300000-01-01T25:00:00", "Invalid time: 25:00:00", nullptr},
      {"+300000-02-30T10:00:00", "Invalid date: +300000-02-30", nullptr},
  };
  // Year -5 comes back as -0005 because it fits the standard form, whose printing pads the year.
  // An error names only the part that failed, or the whole text when there is no time part.
  for (const auto& c : cases) {
    auto r = parse_extended_local_date_time(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(extended_local_date_time_to_string(*r), c.back);
    }
  }
}

TEST(ExtendedDate, Order) {
  ExtendedLocalDateTimeValue a{{-5, 12, 31}, 23, 59, 59, 999};
  // b is smaller in each field but the year, so the year has to decide first and -5 must sort
  // before -4.
  ExtendedLocalDateTimeValue b{{-4, 1, 1}, 0, 0, 0, 0};
  EXPECT_TRUE(cmp_extended_local_date_time(a, b) < 0);
  b = a;
  b.nanosecond = 1000;
  EXPECT_TRUE(cmp_extended_local_date_time(a, b) < 0);
  EXPECT_TRUE(cmp_extended_local_date_time(a, a) == 0);
  // 46800 + 300 + 9 = 47109 seconds since midnight must split back into 13, 5 and 9.
  auto q = to_extended_local_date_time_value(
      ExtendedLocalDateTime{ed(300000, 1, 2), TimeOfDay{13 * 3600 + 5 * 60 + 9, 120}});
  EXPECT_EQ(q.hour, 13);
  EXPECT_EQ(q.minute, 5);
  EXPECT_EQ(q.second, 9);
  EXPECT_EQ(q.nanosecond, 120u);
}

}  // namespace
}  // namespace quarl

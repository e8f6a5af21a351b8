// The date, time and offset parsers, through date(), localtime(), time()
// and the offset parser itself.
#include "executor/functions/temporal_parse.hpp"
#include "temporal_test_util.hpp"

namespace quarl::test {
namespace {

using ParseText = Temporal;

// Without separators the digit count picks the form: eight digits are year, month and day, seven
// are year and day of year, six are year and month. Day 65 of 2024 is March 5, since January and
// February take 60 days. A week without a weekday means its Monday, and week 53 is accepted only
// in years that have one, such as 2020.
TEST_F(ParseText, Dates) {
  check_rows({
      {"date", {S("2024-03-05")}, "2024-03-05"},
      {"date", {S("2024-3-5")}, "2024-03-05"},
      {"date", {S("+2024-03-05")}, "2024-03-05"},
      {"date", {S("20240305")}, "2024-03-05"},
      // White space before a numeric field.
      {"date", {S(" 2024-03-05")}, "2024-03-05"},
      {"date", {S("2024- 03-05")}, "2024-03-05"},
      {"date", {S("2024-03-\t5")}, "2024-03-05"},
      {"date", {S("\xC2\xA0" "2024-03-05")}, "2024-03-05"},
      {"date", {S("2024-03-05 ")}, "!Invalid date string '2024-03-05 '"},
      // Signed years: extended beyond the ordinary range, day only 1-31.
      {"date", {S("+300000-02-31")}, "ExtendedDate 300000-02-31"},
      {"date", {S("-300000-01-01")}, "ExtendedDate -300000-01-01"},
      {"date", {S("+999999999-12-31")}, "ExtendedDate 999999999-12-31"},
      {"date", {S("+1000000000-01-01")}, "!Invalid date string '+1000000000-01-01'"},
      {"date", {S("-1000000000-01-01")}, "!Invalid date string '-1000000000-01-01'"},
      {"date", {S("+300000-13-01")}, "!Invalid date string '+300000-13-01'"},
      {"date", {S("+300000-01-32")}, "!Invalid date string '+300000-01-32'"},
      {"date", {S("-0044-03-15")}, "-0044-03-15"},
      {"date", {S("+262142-12-31")}, "+262142-12-31"},
      {"date", {S("-262143-01-01")}, "-262143-01-01"},
      {"date", {S("+262143-01-01")}, "ExtendedDate 262143-01-01"},
      // Year and month, year only.
      {"date", {S("2024-03")}, "2024-03-01"},
      {"date", {S("202403")}, "2024-03-01"},
      {"date", {S("2024-13")}, "!Invalid date string '2024-13'"},
      {"date", {S("2024")}, "2024-01-01"},
      // Week dates.
      {"date", {S("2024-W10-3")}, "2024-03-06"},
      {"date", {S("2024W103")}, "2024-03-06"},
      {"date", {S("2024-w10-7")}, "2024-03-10"},
      {"date", {S("2024-W10")}, "2024-03-04"},
      {"date", {S("2024W10")}, "2024-03-04"},
      {"date", {S("2024w10")}, "2024-03-04"},
      {"date", {S("2020-W53")}, "2020-12-28"},
      {"date", {S("2024-W54")}, "!Invalid date string '2024-W54'"},
      {"date", {S("2024-W53")}, "!Invalid date string '2024-W53'"},
      {"date", {S("2024-W10-8")}, "!Invalid date string '2024-W10-8'"},
      {"date", {S("2024-W1003")}, "!Invalid date string '2024-W1003'"},
      // Ordinal dates.
      {"date", {S("2024-065")}, "2024-03-05"},
      {"date", {S("2024065")}, "2024-03-05"},
      {"date", {S("2024-366")}, "2024-12-31"},
      {"date", {S("2023-366")}, "!Invalid date string '2023-366'"},
      {"date", {S("2024-02-30")}, "!Invalid date string '2024-02-30'"},
      {"date", {S("")}, "!Invalid date string ''"},
      {"date", {S("2024-é5")}, "!Invalid date string '2024-é5'"},
  });
}

// Forms without colons need exactly two, four or six digits before any fraction, so five or seven
// fail. Leading white space is accepted in the colon form but not before a bare hour. A point must
// be followed by a digit, and a fraction of twelve digits is kept to nine.
TEST_F(ParseText, Times) {
  check_rows({
      {"localtime", {S("12:34:56.789")}, "12:34:56.789"},
      {"localtime", {S("123456.789")}, "12:34:56.789"},
      {"localtime", {S("12:34:56")}, "12:34:56"},
      {"localtime", {S("123456")}, "12:34:56"},
      {"localtime", {S("12:34")}, "12:34:00"},
      {"localtime", {S("1234")}, "12:34:00"},
      {"localtime", {S("12")}, "12:00:00"},
      {"localtime", {S("1:2:3")}, "01:02:03"},
      {"localtime", {S(" 12:30")}, "12:30:00"},
      {"localtime", {S("12:34:56.123456789123")}, "12:34:56.123456789"},
      // Second 60 is a leap second.
      {"localtime", {S("23:59:60")}, "23:59:60"},
      {"localtime", {S("23:59:60.5")}, "23:59:60.5"},
      {"localtime", {S("12345")}, "!Invalid time string '12345'"},
      {"localtime", {S("1a")}, "!Invalid time string '1a'"},
      {"localtime", {S("12:34:56.")}, "!Invalid time string '12:34:56.'"},
      {"localtime", {S("24:00")}, "!Invalid time string '24:00'"},
      {"localtime", {S("12:60")}, "!Invalid time string '12:60'"},
      {"localtime", {S("")}, "!Invalid time string ''"},
      {"localtime", {S(" 12")}, "!Invalid time string ' 12'"},
      {"localtime", {S("1234567")}, "!Invalid time string '1234567'"},
  });
}

// The text is split at the offset and the time part is checked by itself, which is why the error
// for 25:00+01:00 quotes just 25:00. Text after Z is ignored. A sign at the very start leaves no
// time part, so the whole string is reported.
TEST_F(ParseText, TimesWithOffsets) {
  check_rows({
      {"time", {S("12:00")}, "12:00:00Z"},
      {"time", {S("12:00-05:00")}, "12:00:00-05:00"},
      {"time", {S("12:00+05:30:15")}, "12:00:00+05:30:15"},
      {"time", {S("12:00Zjunk")}, "12:00:00Z"},
      {"time", {S("1200+0100")}, "12:00:00+01:00"},
      {"time", {S("-05:00")}, "!Invalid time string '-05:00'"},
      {"time", {S("25:00+01:00")}, "!Invalid time string '25:00'"},
      {"time", {S("12:00+25:00")}, "!Invalid timezone offset: +25:00"},
  });
}

// Minutes are not held to 59: +01:99 is 3600 + 99 * 60 = 9540. The total must stay below one day
// either way. The hours 2147483647 fit in 32 bits, but their product with 3600 would wrap to -3600
// there and pass the range check, so the total needs a wider type.
TEST_F(ParseText, Offsets) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"Z", "0"},
      {"+00:00", "0"},
      {"-00:00", "0"},
      {"+05:30", "19800"},
      {"-0530", "-19800"},
      {"+05", "18000"},
      {"+05:30:15", "19815"},
      {"+01:99", "9540"},
      {"-23:59:59", "-86399"},
      {"+-1:00", "-3600"},
      {"+24", "!Invalid timezone offset: +24"},
      {"+24:00", "!Invalid timezone offset: +24:00"},
      {"+2147483647:00", "!Invalid timezone offset: +2147483647:00"},
      {"+5", "!Invalid timezone offset format: +5"},
      {"+1:2:3:4", "!Invalid timezone offset format: +1:2:3:4"},
      {"+ab:00", "!Invalid timezone offset hours: ab"},
      {"+01:x", "!Invalid timezone offset minutes: x"},
      {"+01:00:", "!Invalid timezone offset seconds: "},
      {"+2147483648:00", "!Invalid timezone offset hours: 2147483648"},
      {"+ab", "!Invalid timezone offset hours: ab"},
      {"+01ab", "!Invalid timezone offset minutes: ab"},
      // A multi-byte character across the split of the 5-byte form.
      {"+1\xC3\xA9" "2", "!Invalid timezone offset format: +1\xC3\xA9" "2"},
      {"+\xC3\xA9" "12", "!Invalid timezone offset hours: \xC3\xA9"},
      // Names: a table entry, at the statement instant (July).
      {"Europe/Berlin", "7200"},
      {"UTC", "0"},
      {"europe/berlin", "!Invalid timezone offset: europe/berlin"},
      {"", "!Invalid timezone offset: "},
  };
  for (const Case& c : cases) {
    auto r = parse_timezone_offset(c.text);
    // The leading "!" marks an error, so one string comparison covers both outcomes and r is
    // dereferenced only on success.
    std::string got = r.ok() ? std::to_string(*r) : "!" + r.error().text();
    EXPECT_EQ(got, c.want) << c.text;
  }
  // A bare zone name has no date of its own, so its offset follows the pinned clock: the name that
  // gave 7200 in July must give 3600 in January.
  PinnedClock january(utc(2024, 1, 15, 12));
  EXPECT_EQ(*parse_timezone_offset("Europe/Berlin"), 3600);
}

TEST(ParsePieces, IntegerAndWeekPieces) {
  // Both bounds are inclusive, and the caller's range decides whether a negative number is
  // allowed: -12 passes from -99 but not from 0.
  EXPECT_EQ(parse_integer_piece("+12", 0, 99), 12);
  EXPECT_EQ(parse_integer_piece("-12", -99, 99), -12);
  EXPECT_FALSE(parse_integer_piece("-12", 0, 99));
  // A sign without digits is not zero, and nothing may follow the digits, not even a blank.
  EXPECT_FALSE(parse_integer_piece("+", -99, 99));
  EXPECT_FALSE(parse_integer_piece("", -99, 99));
  EXPECT_FALSE(parse_integer_piece("1 ", -99, 99));
  EXPECT_FALSE(parse_integer_piece("256", 0, 255));
  // The magnitude 9223372036854775808 does not fit in a signed 64-bit integer, so the digits
  // cannot simply be gathered as a positive number and negated afterwards.
  EXPECT_EQ(parse_integer_piece("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_FALSE(parse_integer_piece("9223372036854775808", INT64_MIN, INT64_MAX));
  EXPECT_FALSE(parse_integer_piece("99999999999999999999999999", INT64_MIN, INT64_MAX));
  // A missing weekday defaults to 1, Monday. A weekday that is present but unreadable, like the
  // "+" below, is refused and does not fall back to that default.
  auto p = parse_week_date_pieces("2024", "10", std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->weekday, 1);
  EXPECT_FALSE(parse_week_date_pieces("2024", "10", "0"));
  EXPECT_FALSE(parse_week_date_pieces("2024", "10", "+"));
  EXPECT_FALSE(parse_week_date_pieces("2024", "-1", "1"));
}

}  // namespace
}  // namespace quarl::test

namespace quarl::test {
namespace {

// The fixed-position readers agree with the scanner; the stored-value
// readers keep refusing white space.
TEST(CalendarReaders, FastPathsAgreeWithTheScanner) {
  // No expected verdict is listed, because the test checks only that both readers agree. Some
  // offsets push the UTC instant out of the written year: 0000-01-01T00:00:00+00:01 falls in the
  // year before 0000, and 9999-12-31T23:59:59-23:59 in year 10000.
  const char* texts[] = {
      "2024-03-05T10:15:30Z", "2024-03-05t10:15:30z", "2024-03-05 10:15:30+01:00",
      "2024-03-05T10:15:30.123456789-05:30", "2024-03-05T23:59:60.5Z", "2024-03-05T10:15:30.Z",
      "2024-02-30T10:15:30Z", "2024-03-05T24:00:00Z", "2024-03-05T10:15:30+24:00",
      "2024-03-05T10:15:30+01:60", "2024-03-05T10:15:30+0100", "2024-03-05T10:15+01:00",
      "2024-03-05T10:15:3+01:00", "2024-03-05X10:15:30Z", "2024-03-05T10:15:30+01:0Z",
      "2024-01-01T00:30:00+01:00", "0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59-23:59",
      "+2024-03-05T10:15:30Z", "-262143-01-01T00:00:00Z", "2024-3-05T10:15:30Z",
  };
  for (const char* t : texts) {
    auto slow = parse_rfc3339(t);
    Rfc3339 fast{};
    bool ok = read_rfc3339(t, fast);
    EXPECT_EQ(ok, slow.ok()) << t;
    // The results are compared only when both readers succeed, since a failed parse has no value
    // to dereference.
    if (ok && slow.ok()) {
      EXPECT_EQ(fast.utc, slow->utc) << t;
      // Equal instants do not imply equal offsets: 10:15:30+01:00 and 09:15:30Z are the same
      // moment, so the offset is checked separately.
      EXPECT_EQ(fast.offset, slow->offset) << t;
    }
  }
  // The two families are not interchangeable: swapping a pattern reader into the stored-value path
  // would start accepting leading blanks.
  EXPECT_FALSE(parse_date(" 2024-03-05").ok());
  EXPECT_TRUE(read_date_pattern(" 2024-03-05"));
  EXPECT_FALSE(parse_time(" 10:15:30").ok());
  EXPECT_TRUE(read_time_pattern(" 10:15:30", true));
  // With true, a text without seconds is refused, although localtime() accepts hours and minutes
  // alone.
  EXPECT_FALSE(read_time_pattern("10:15", true));
  EXPECT_TRUE(read_time_pattern("1:2:3", true));
  // Second 60 with a fraction is valid elsewhere in these tests; the trailing point is what makes
  // this text fail.
  EXPECT_FALSE(read_time_pattern("10:15:60.5.", true));
}

}  // namespace
}  // namespace quarl::test

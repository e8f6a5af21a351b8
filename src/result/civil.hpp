// Proleptic Gregorian calendar arithmetic in plain integers (astronomical
// year numbering: year 0 exists and is a leap year). Our own code, because
// common libraries stop at year ±32,767 and the engine needs ±999,999,999.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace quarl {

// Ordinary range of the standard temporal types.
inline constexpr int64_t kMinOrdinaryYear = -262143;
inline constexpr int64_t kMaxOrdinaryYear = 262142;
// Extended range of the extended-range dates.
inline constexpr int64_t kMinExtendedYear = -999999999;
inline constexpr int64_t kMaxExtendedYear = 999999999;

inline constexpr uint32_t kSecondsPerDay = 86400;
inline constexpr uint32_t kNanosPerSecond = 1000000000;

// A calendar date of the ordinary range (validity is the constructor's job:
// use make_civil_date).
struct CivilDate {
  int32_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
  friend constexpr auto operator<=>(const CivilDate&, const CivilDate&) = default;
  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

// A time of day: second of the day 0..86,399 and nanoseconds. nanos lies in
// 0..999,999,999, or in 1,000,000,000..1,999,999,999 for a leap second, which
// only occurs with the second 59 of a minute.
struct TimeOfDay {
  uint32_t secs = 0;
  uint32_t nanos = 0;
  constexpr uint32_t hour() const { return secs / 3600; }
  constexpr uint32_t minute() const { return secs / 60 % 60; }
  constexpr uint32_t second() const { return secs % 60; }
  friend constexpr auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
  friend constexpr bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// A date with a time of day, no offset.
struct CivilDateTime {
  CivilDate date;
  TimeOfDay time;
  friend constexpr auto operator<=>(const CivilDateTime&, const CivilDateTime&) = default;
  friend constexpr bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// ---- Calendar rules -------------------------------------------------------

constexpr bool is_leap_year(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// At namespace scope, so that no call builds the table on its stack.
inline constexpr uint8_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint32_t days_in_month(int64_t year, uint32_t month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return month >= 1 && month <= 12 ? kMonthLengths[month - 1] : 0;
}
constexpr uint32_t days_in_year(int64_t y) { return is_leap_year(y) ? 366 : 365; }

// Day number with day 0 = 1970-01-01; exact for any 64-bit year.
__int128 days_from_civil_wide(int64_t year, uint32_t month, uint32_t day);
// Inverse of days_from_civil_wide; none when the year does not fit 64 bits.
struct WideCivil {
  int64_t year;
  uint8_t month;
  uint8_t day;
};
std::optional<WideCivil> civil_from_days_wide(__int128 days);

// Ordinary-range forms (day 0 = 1970-01-01).
int64_t days_from_civil(const CivilDate& d);
// None when the day lies outside the ordinary range.
std::optional<CivilDate> civil_from_days(int64_t days);

// Valid date of the ordinary range, or none.
std::optional<CivilDate> make_civil_date(int64_t year, int64_t month, int64_t day);
// From year and ordinal day (1..365/366).
std::optional<CivilDate> civil_from_ordinal(int64_t year, int64_t ordinal);
// From ISO week-year, week (1..52/53) and weekday (1 = Monday .. 7 = Sunday).
std::optional<CivilDate> civil_from_iso_week(int64_t iso_year, int64_t week, int64_t weekday);

uint32_t ordinal_day(const CivilDate& d);        // 1..366
uint32_t iso_weekday(const CivilDate& d);        // 1 = Monday .. 7 = Sunday
uint32_t iso_weeks_in_year(int64_t iso_year);    // 52 or 53
struct IsoWeek {
  int64_t year;
  uint32_t week;
};
IsoWeek iso_week(const CivilDate& d);

// Adds days; none when the result leaves the ordinary range.
std::optional<CivilDate> add_days(const CivilDate& d, int64_t days);
// Adds months, clamping the day to the month's length; none out of range.
std::optional<CivilDate> add_months(const CivilDate& d, int64_t months);

// Valid time of day, or none (a leap second only at second 59).
std::optional<TimeOfDay> make_time_of_day(uint32_t hour, uint32_t minute, uint32_t second,
                                          uint32_t nanos);

// Nanoseconds since 1970-01-01T00:00:00 of a date-time (leap-second
// nanoseconds counted as they stand). Fits 128 bits for every value.
__int128 epoch_nanos(const CivilDateTime& dt);
// Inverse of epoch_nanos for non-leap values; none outside the ordinary range.
std::optional<CivilDateTime> civil_from_epoch_nanos(__int128 nanos);
// Shift a date-time by whole seconds (keeping its nanoseconds; a leap second
// keeps its excess). None outside the ordinary range.
std::optional<CivilDateTime> add_seconds(const CivilDateTime& dt, int64_t seconds);

// ---- Texts ---------------------------------------------------------------

// "%Y": four digits for 0..9999, else signed with at least four digits.
void append_year(std::string& out, int64_t year);
void append_2digits(std::string& out, uint32_t v);
// "%Y-%m-%d".
void append_date(std::string& out, const CivilDate& d);
// "%H:%M:%S"; a leap second prints as second 60.
void append_hms(std::string& out, const TimeOfDay& t);
// "%.f": nothing for zero nanos, else "." and 3, 6 or 9 digits (a leap
// second's excess nanoseconds).
void append_dot_f(std::string& out, const TimeOfDay& t);
// "%H:%M:%S%.f".
void append_time(std::string& out, const TimeOfDay& t);
// "%Y-%m-%dT%H:%M:%S%.f".
void append_date_time(std::string& out, const CivilDateTime& dt);

// Nanoseconds as nine zero-padded digits without trailing zeros (nanos > 0).
std::string fraction_digits(uint32_t nanos);
void append_fraction_digits(std::string& out, uint32_t nanos);

// ---- Calendar text parsing -------------------------------------------------

// Messages of the calendar parser.
inline constexpr std::string_view kParseOutOfRange = "input is out of range";
inline constexpr std::string_view kParseImpossible = "no possible date and time matching input";
inline constexpr std::string_view kParseNotEnough = "input is not enough for unique date and time";
inline constexpr std::string_view kParseInvalid = "input contains invalid characters";
inline constexpr std::string_view kParseTooShort = "premature end of input";
inline constexpr std::string_view kParseTooLong = "trailing input";
inline constexpr std::string_view kParseBadFormat = "bad or unsupported format string";

// Whole-text readers of the patterns. Errors are the messages above.
// "%Y-%m-%d"
Result<CivilDate, std::string> parse_date(std::string_view text);
// "%H:%M:%S%.f" (with_fraction) or "%H:%M:%S"; second 60 reads as a leap second.
Result<TimeOfDay, std::string> parse_time(std::string_view text, bool with_fraction = true);
// "%Y-%m-%dT%H:%M:%S%.f" (with_fraction) or "%Y-%m-%dT%H:%M:%S".
Result<CivilDateTime, std::string> parse_date_time(std::string_view text,
                                                   bool with_fraction = true);

// RFC 3339 date-time with offset ("T", "t" or " " between date and time; "Z"
// or a +HH:MM / -HH:MM offset). Signed years of more than four digits are
// accepted. The result is the UTC date-time and the offset in seconds.
struct Rfc3339 {
  CivilDateTime utc;
  int32_t offset;
};
Result<Rfc3339, std::string> parse_rfc3339(std::string_view text);
// The same without the message, for callers that try another form next;
// false when the text is no RFC 3339 date-time (`out` is then unchanged).
bool read_rfc3339(std::string_view text, Rfc3339& out);

// Readers of the query functions' patterns. As the readers above, except
// that white space (Unicode White_Space) in front of a numeric field is
// skipped. None unless the whole text matches and forms a valid date or
// time of day (second 60 reads as a leap second).
// "%Y-%m-%d"
std::optional<CivilDate> read_date_pattern(std::string_view text);
// "%H:%M:%S%.f" (with `seconds`; the fraction is optional) or "%H:%M".
std::optional<TimeOfDay> read_time_pattern(std::string_view text, bool seconds);
// "%Y-%m-%dT%H:%M:%S%.f" (with `seconds`) or "%Y-%m-%dT%H:%M".
std::optional<CivilDateTime> read_date_time_pattern(std::string_view text, bool seconds);

}  // namespace quarl

// Dates beyond the ordinary range, up to year ±999,999,999: stored forms
// (ExtendedDate, MaybeExtended*), query forms (Extended*Value), calendar
// arithmetic, parsing and texts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result/civil.hpp"
#include "result/temporal.hpp"
#include "support/result.hpp"

namespace quarl {

// ---- Stored forms ------------------------------------------------------------

struct ExtendedDate {
  int64_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
  friend constexpr auto operator<=>(const ExtendedDate&, const ExtendedDate&) = default;
  friend constexpr bool operator==(const ExtendedDate&, const ExtendedDate&) = default;
};

struct ExtendedLocalDateTime {
  ExtendedDate date;
  TimeOfDay time;
  friend constexpr bool operator==(const ExtendedLocalDateTime&,
                                   const ExtendedLocalDateTime&) = default;
};

// Either an ordinary date (Standard) or an ExtendedDate (Extended).
struct MaybeExtendedDate {
  std::variant<CivilDate, ExtendedDate> value;
  static MaybeExtendedDate standard(const CivilDate& d) { return {d}; }
  static MaybeExtendedDate extended(const ExtendedDate& d) { return {d}; }
  bool is_standard() const { return value.index() == 0; }
  const CivilDate& as_standard() const { return std::get<0>(value); }
  const ExtendedDate& as_extended() const { return std::get<1>(value); }
  friend bool operator==(const MaybeExtendedDate&, const MaybeExtendedDate&) = default;
};

// Either an ordinary date-time (Standard) or an ExtendedLocalDateTime.
struct MaybeExtendedLocalDateTime {
  std::variant<CivilDateTime, ExtendedLocalDateTime> value;
  static MaybeExtendedLocalDateTime standard(const CivilDateTime& d) { return {d}; }
  static MaybeExtendedLocalDateTime extended(const ExtendedLocalDateTime& d) { return {d}; }
  bool is_standard() const { return value.index() == 0; }
  const CivilDateTime& as_standard() const { return std::get<0>(value); }
  const ExtendedLocalDateTime& as_extended() const { return std::get<1>(value); }
  friend bool operator==(const MaybeExtendedLocalDateTime&,
                         const MaybeExtendedLocalDateTime&) = default;
};

// ---- Query forms ---------------------------------------------------------------

struct ExtendedDateValue {
  int64_t year = 0;
  uint8_t month = 1;
  uint8_t day = 1;
  friend constexpr auto operator<=>(const ExtendedDateValue&, const ExtendedDateValue&) = default;
  friend constexpr bool operator==(const ExtendedDateValue&, const ExtendedDateValue&) = default;
};

struct ExtendedLocalDateTimeValue {
  ExtendedDateValue date;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;
  friend constexpr bool operator==(const ExtendedLocalDateTimeValue&,
                                   const ExtendedLocalDateTimeValue&) = default;
};

// ---- Arithmetic -------------------------------------------------------------------

// The date when the year lies in ±999,999,999 and month/day are valid.
std::optional<ExtendedDate> is_valid_ymd(int64_t year, uint32_t month, uint32_t day);
std::optional<ExtendedDate> extended_add_months(const ExtendedDate& d, int64_t months);
std::optional<ExtendedDate> extended_add_days(const ExtendedDate& d, int64_t days);
// Day number with day 0 = 1970-03-01 (only differences are meaningful).
__int128 extended_days_from_civil(const ExtendedDate& d);
ExtendedDate extended_from_civil_date(const CivilDate& d);

// Conversions between the query and the stored forms.
inline ExtendedDate to_extended_date(const ExtendedDateValue& v) { return {v.year, v.month, v.day}; }
inline ExtendedDateValue to_extended_date_value(const ExtendedDate& d) {
  return {d.year, d.month, d.day};
}
ExtendedLocalDateTimeValue to_extended_local_date_time_value(const ExtendedLocalDateTime& d);
ExtendedLocalDateTime to_extended_local_date_time(const ExtendedLocalDateTimeValue& v);

std::strong_ordering cmp_extended_local_date_time(const ExtendedLocalDateTimeValue& a,
                                                  const ExtendedLocalDateTimeValue& b);

// ---- Parsing -----------------------------------------------------------------------

// The pieces of `text` between `sep` characters, in order, as views into the
// text. Empty pieces are kept; the empty text gives one empty piece.
std::vector<std::string_view> collect_split_pieces(std::string_view text, char sep);

// Errors: "Invalid date: {input}".
Result<MaybeExtendedDate, std::string> parse_extended_date(std::string_view text);
// Reader of the stored ExtendedLocalDateTime text. Errors: "Invalid datetime: {}",
// "Invalid time: {}", "Invalid date: {}".
Result<MaybeExtendedLocalDateTime, std::string> parse_extended_local_date_time(
    std::string_view text);

// ---- Texts ---------------------------------------------------------------------

std::string fmt_extended_date(const ExtendedDate& d);                        // stored form
std::string fmt_extended_local_date_time(const ExtendedLocalDateTime& d);    // stored form
std::string extended_date_to_string(const MaybeExtendedDate& d);
std::string extended_local_date_time_to_string(const MaybeExtendedLocalDateTime& d);
std::string fmt_extended_date_value(const ExtendedDateValue& v);              // toString
std::string fmt_extended_local_date_time_value(const ExtendedLocalDateTimeValue& v);  // toString

// Debug texts, e.g. ExtendedDate { year: 300000, month: 1, day: 2 } and
// Extended(ExtendedDate { year: -300000, month: 1, day: 2 }).
void append_debug(std::string& out, const ExtendedDate& v);
void append_debug(std::string& out, const ExtendedLocalDateTime& v);
void append_debug(std::string& out, const MaybeExtendedDate& v);
void append_debug(std::string& out, const MaybeExtendedLocalDateTime& v);
void append_debug(std::string& out, const ExtendedDateValue& v);
void append_debug(std::string& out, const ExtendedLocalDateTimeValue& v);

}  // namespace quarl

// The text parsers of the temporal functions: calendar dates (with week,
// ordinal, year-month and year-only forms and signed years beyond the
// ordinary range), times of day (with compact digit forms) and UTC offsets
// or zone names.
//
// Each parser tries its forms in a fixed order and takes the first that
// succeeds; several texts match more than one form, so the order is part of
// the behaviour. A form that does not fit is never reported: only the
// parser's final message is. Nothing here trims a text or changes its case
// (the week forms match an upper-cased copy).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "result/error.hpp"
#include "result/extended_temporal.hpp"
#include "support/result.hpp"

namespace quarl {

// A date of the ordinary range or, for years beyond it, an extended date.
using ParsedDate = std::variant<CivilDate, ExtendedDateValue>;

// "Invalid date string '{}'" on failure.
Result<ParsedDate, ExecutorError> parse_date_string(std::string_view text);
// "Invalid time string '{}'" on failure.
Result<TimeOfDay, ExecutorError> parse_time_string(std::string_view text);
// Offset in seconds east of UTC (-86,399..86,399). A zone name gives its
// offset at the statement instant. Failures: "Invalid timezone offset
// format: {}", "... hours: {}", "... minutes: {}", "... seconds: {}",
// "Invalid timezone offset: {}".
Result<int32_t, ExecutorError> parse_timezone_offset(std::string_view text);

// Week-date pieces: year (four characters, signed 32-bit), week (two
// characters, unsigned 32-bit), day ('1'..'7'; Monday when absent).
struct WeekDatePieces {
  int64_t year;
  int64_t week;
  int64_t weekday;
};
std::optional<WeekDatePieces> parse_week_date_pieces(std::string_view year, std::string_view week,
                                                     std::optional<std::string_view> day);

// Integer parse of a whole piece: an optional '+' (or '-' when `min` < 0),
// then one or more ASCII digits; none on anything else or outside min..max.
std::optional<int64_t> parse_integer_piece(std::string_view s, int64_t min, int64_t max);

}  // namespace quarl

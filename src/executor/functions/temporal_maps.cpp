// Map builders of the date and time constructors.
#include "executor/functions/temporal_maps.hpp"

#include <string>

#include "executor/functions/temporal_common.hpp"

namespace quarl {

// Turns integer fields of a map into calendar dates and times of day, and words the errors for
// values that do not fit. The week, ordinal and quarter builders first demand their required
// fields, then check what ranges they can, and leave the rest to a calendar helper whose empty
// result becomes an error. Time fields are laid over a base time, with the sub-second sum computed
// separately in 128 bits. No state is kept between calls, so the builders can be used in any
// order.
ExecutorError invalid_date_parts(__int128 year, __int128 month, __int128 day) {
  return invalid_argument("Invalid date: year=" + int_text(year) + ", month=" + int_text(month) +
                          ", day=" + int_text(day));
}

ExecutorError invalid_week_date(int64_t year, int64_t week, int64_t day_of_week) {
  return invalid_argument("Invalid ISO week date: year=" + std::to_string(year) +
                          ", week=" + std::to_string(week) +
                          ", dayOfWeek=" + std::to_string(day_of_week));
}

ExecutorError day_of_week_range(int64_t day_of_week) {
  return invalid_argument("dayOfWeek must be 1-7, got " + std::to_string(day_of_week));
}

// The order of the checks decides which message a map with several bad fields gets: missing year,
// missing week, week range, then day range. A dayOfWeek that does not read as an Integer counts as
// 1, Monday.
Result<CivilDate, ExecutorError> week_date_from_map(const ValueMap& m) {
  auto year = int_field(m, "year");
  if (!year) return err(invalid_argument("week date requires 'year'"));
  auto week = int_field(m, "week");
  if (!week) return err(invalid_argument("week date requires 'week'"));
  int64_t dow = int_field(m, "dayOfWeek").value_or(1);
  if (*week < 1 || *week > 53)
    return err(invalid_argument("week must be 1-53, got " + std::to_string(*week)));
  if (dow < 1 || dow > 7) return err(day_of_week_range(dow));
  // Week 53 passes the range check above, but not every ISO year has one; 2021 ends with week 52.
  // The empty result covers such cases.
  auto d = civil_from_iso_week(*year, *week, dow);
  if (!d) return err(invalid_week_date(*year, *week, dow));
  return *d;
}

// The ordinal has no range check of its own here, because its upper limit depends on the year: 366
// fits 2024 but not 2023.
Result<CivilDate, ExecutorError> ordinal_date_from_map(const ValueMap& m) {
  auto year = int_field(m, "year");
  if (!year) return err(invalid_argument("ordinal date requires 'year'"));
  auto ordinal = int_field(m, "ordinalDay");
  if (!ordinal) return err(invalid_argument("ordinal date requires 'ordinalDay'"));
  auto d = civil_from_ordinal(*year, *ordinal);
  if (!d)
    return err(invalid_argument("Invalid ordinal date: year=" + std::to_string(*year) +
                                ", ordinalDay=" + std::to_string(*ordinal)));
  return *d;
}

Result<CivilDate, ExecutorError> quarter_date_from_map(const ValueMap& m) {
  auto year = int_field(m, "year");
  if (!year) return err(invalid_argument("quarter date requires 'year'"));
  auto quarter = int_field(m, "quarter");
  if (!quarter) return err(invalid_argument("quarter date requires 'quarter'"));
  if (*quarter < 1 || *quarter > 4)
    return err(invalid_argument("quarter must be 1-4, got " + std::to_string(*quarter)));
  int64_t doq = int_field(m, "dayOfQuarter").value_or(1);
  // Quarters 1 to 4 start in months 1, 4, 7 and 10. The range check on the quarter must come
  // first, since this month is later cast to unsigned.
  int64_t first_month = 3 * *quarter - 2;
  auto first = make_civil_date(*year, first_month, 1);
  if (!first) return err(ExecutorError::Internal("Invalid quarter start date"));
  // Length of the quarter, counted on day numbers (its end may lie beyond the range).
  __int128 start = days_from_civil_wide(*year, static_cast<uint32_t>(first_month), 1);
  // The fourth quarter ends where the next year starts; adding 3 to month 10 would give month 13.
  // For quarter 1 the difference is 91 days in 2024 and 90 in 2023.
  __int128 next = *quarter == 4 ? days_from_civil_wide(*year + 1, 1, 1)
                                : days_from_civil_wide(*year, static_cast<uint32_t>(first_month + 3), 1);
  std::optional<CivilDate> d;
  // Day 1 is the first day itself, hence the minus one. An out-of-range day leaves d empty, so it
  // shares the error below with a failed add_days.
  if (doq >= 1 && doq <= next - start) d = add_days(*first, doq - 1);
  if (!d)
    return err(invalid_argument("dayOfQuarter " + std::to_string(doq) +
                                " is out of range for quarter " + std::to_string(*quarter)));
  return *d;
}

// Presence of a key decides, not its value: a map with a null millisecond gives 0 and not the
// fallback. With 1, 2 and 3 in the three fields the sum is 1,002,003.
__int128 subsecond_from_map(const ValueMap& m, __int128 fallback) {
  if (!m.contains("millisecond") && !m.contains("microsecond") && !m.contains("nanosecond"))
    return fallback;
  __int128 ms = int_field(m, "millisecond").value_or(0);
  __int128 us = int_field(m, "microsecond").value_or(0);
  __int128 ns = int_field(m, "nanosecond").value_or(0);
  return ms * 1000000 + us * 1000 + ns;
}

Result<Value, ExecutorError> date_from_parts(int64_t year, int64_t month, int64_t day) {
  if (year >= kMinOrdinaryYear && year <= kMaxOrdinaryYear) {
    auto d = make_civil_date(year, month, day);
    if (!d) return err(invalid_date_parts(year, month, day));
    return Value::date(DateValue{*d});
  }
  if (year < kMinExtendedYear || year > kMaxExtendedYear)
    return err(invalid_date_parts(year, month, day));
  // The month must be checked before the day, because it is cast to unsigned and passed to
  // days_in_month.
  if (month < 1 || month > 12) return err(invalid_argument("Invalid month: " + std::to_string(month)));
  if (day < 1 || day > days_in_month(year, static_cast<uint32_t>(month)))
    return err(invalid_argument("Invalid day " + std::to_string(day) + " for year " +
                                std::to_string(year) + " month " + std::to_string(month)));
  return Value::extended_date(
      ExtendedDateValue{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)});
}

Result<TimeOfDay, ExecutorError> time_from_fields(const ValueMap& m, const TimeOfDay& base) {
  int64_t hour = int_field(m, "hour").value_or(base.hour());
  int64_t minute = int_field(m, "minute").value_or(base.minute());
  int64_t second = int_field(m, "second").value_or(base.second());
  __int128 nanos = subsecond_from_map(m, base.nanos);
  // A sub-second part of a full second or more is accepted only with second 59, which is how a
  // leap second is held: 1,500,000,000 passes with second 59 and fails with 58. A base holding
  // such nanoseconds therefore fails if the map moves the second and gives no sub-second field.
  bool ok = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
            second <= 59 && nanos >= 0 &&
            (nanos < kNanosPerSecond || (nanos < 2 * kNanosPerSecond && second == 59));
  if (!ok)
    return err(invalid_argument("Invalid time: hour=" + std::to_string(hour) +
                                ", minute=" + std::to_string(minute) +
                                ", second=" + std::to_string(second) +
                                ", nanosecond=" + int_text(nanos)));
  return TimeOfDay{static_cast<uint32_t>(hour * 3600 + minute * 60 + second),
                   static_cast<uint32_t>(nanos)};
}

}  // namespace quarl

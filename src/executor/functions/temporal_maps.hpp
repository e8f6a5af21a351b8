// The map builders that date, localdatetime and datetime share: week,
// ordinal and quarter dates, the sub-second fields, dates from parts
// (extended beyond the ordinary range) and the time-of-day fields.
//
// Map integers are read as the signed 64-bit values they are, never cut to
// 32 bits, and a field outside its range fails with the field's message
// showing the value as given.
#pragma once

#include <cstdint>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

// {year, week, dayOfWeek?}; "week date requires 'year'", "week must be 1-53,
// got {}", "Invalid ISO week date: year={}, week={}, dayOfWeek={}", ...
Result<CivilDate, ExecutorError> week_date_from_map(const ValueMap& m);
// {year, ordinalDay}.
Result<CivilDate, ExecutorError> ordinal_date_from_map(const ValueMap& m);
// {year, quarter, dayOfQuarter?}.
Result<CivilDate, ExecutorError> quarter_date_from_map(const ValueMap& m);

// millisecond × 10^6 + microsecond × 10^3 + nanosecond (a term counts 0
// when absent or not an Integer), exact; `fallback` when none of the three
// keys is present.
__int128 subsecond_from_map(const ValueMap& m, __int128 fallback);

// A Date, or an ExtendedDate for years beyond the ordinary range (up to
// ±999,999,999).
Result<Value, ExecutorError> date_from_parts(int64_t year, int64_t month, int64_t day);

// hour, minute and second (defaults from `base`) and the sub-second sum
// (default the base's nanoseconds), checked: "Invalid time: hour={},
// minute={}, second={}, nanosecond={}".
Result<TimeOfDay, ExecutorError> time_from_fields(const ValueMap& m, const TimeOfDay& base);

// "Invalid date: year={}, month={}, day={}".
ExecutorError invalid_date_parts(__int128 year, __int128 month, __int128 day);
// "Invalid ISO week date: year={}, week={}, dayOfWeek={}".
ExecutorError invalid_week_date(int64_t year, int64_t week, int64_t day_of_week);
// "dayOfWeek must be 1-7, got {}".
ExecutorError day_of_week_range(int64_t day_of_week);

}  // namespace quarl

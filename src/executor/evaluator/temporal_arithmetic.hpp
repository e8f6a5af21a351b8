// Calendar and duration arithmetic behind the operators: a temporal value
// moved by a duration, the duration between two temporal values, and
// durations added, negated and scaled. Values only; the operators in
// arithmetic.cpp decide which of these a pair of kinds reaches.
//
// Durations are exact: time parts are combined as 128-bit nanosecond totals,
// then split into seconds and non-negative nanos. Sums and differences wrap
// at 64 bits like Integer arithmetic; scaling saturates at the bounds.
#pragma once

#include <cstdint>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl::temporal_arith {

// True for the kinds a duration moves: Date, LocalDateTime, DateTime, Time,
// LocalTime and ExtendedDate.
bool moves_by_duration(ValueKind k);
// `v` (of a kind above) moved by months, then days, then seconds, then
// nanoseconds. Errors: "Invalid date: year={}, month={}", "Date overflow",
// "Invalid extended date", "DateTime conversion failed during DST transition".
Result<Value, ExecutorError> move_by_duration(const Value& v, const DurationValue& d);

DurationValue add_durations(const DurationValue& a, const DurationValue& b);
DurationValue subtract_durations(const DurationValue& a, const DurationValue& b);
DurationValue negate_duration(const DurationValue& d);

// Durations between two values of one kind (left - right).
DurationValue date_difference(const CivilDate& left, const CivilDate& right);
// Dates where either side is an ExtendedDate; fails with "Invalid extended
// date" when an extended side is not a valid date (the left one first).
Result<Value, ExecutorError> extended_date_difference(const Value& left, const Value& right);
DurationValue time_difference(const TimeOfDay& left, const TimeOfDay& right);
DurationValue date_time_difference(const CivilDateTime& left, const CivilDateTime& right);

// Scaling by k (k != 1) and by a Float factor or divisor (not 1.0; the
// divisor not zero).
DurationValue scale_duration(const DurationValue& d, std::int64_t k);
DurationValue scale_duration(const DurationValue& d, double f);
DurationValue divide_duration(const DurationValue& d, double q);

}  // namespace quarl::temporal_arith

// The duration constructor, durations between temporal values and the
// truncation functions, as the registry enters them.
#pragma once

#include "executor/functions/temporal_functions.hpp"

namespace quarl {

TemporalResult duration_function(std::span<Value> args);

// From the first value to the second (positive when the second is later).
TemporalResult duration_between(std::span<Value> args);
TemporalResult duration_in_months(std::span<Value> args);
TemporalResult duration_in_days(std::span<Value> args);
TemporalResult duration_in_seconds(std::span<Value> args);

// (unit, value[, map]).
TemporalResult truncate_function(std::span<Value> args);
TemporalResult date_truncate(std::span<Value> args);
TemporalResult time_truncate(std::span<Value> args);
TemporalResult localtime_truncate(std::span<Value> args);
TemporalResult datetime_truncate(std::span<Value> args);
TemporalResult localdatetime_truncate(std::span<Value> args);

}  // namespace quarl

// The temporal built-in functions, as the registry enters them. Each takes
// its evaluated arguments and words its own messages.
#pragma once

#include <span>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

using TemporalResult = Result<Value, ExecutorError>;

// Constructors (no argument: the statement instant in their kind).
TemporalResult date_function(std::span<Value> args);
TemporalResult time_function(std::span<Value> args);
TemporalResult localtime_function(std::span<Value> args);
TemporalResult datetime_function(std::span<Value> args);
TemporalResult localdatetime_function(std::span<Value> args);
TemporalResult datetime_fromepoch(std::span<Value> args);
TemporalResult datetime_fromepochmillis(std::span<Value> args);

}  // namespace quarl

// The arithmetic operators and the components of temporal values, on values
// alone: no store, no bindings, one copy for every store.
//
// The operators take their operands by value and consume them: a String or
// List result is built in the storage of the operand that comes first when
// that operand is the only owner of its payload, so `acc + [x]` appends in
// place. They are never handed a Null operand (the caller answers Null
// first); NaN operands do reach them.
#pragma once

#include <string_view>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

Result<Value, ExecutorError> add_operator(Value left, Value right);
Result<Value, ExecutorError> subtract_operator(Value left, Value right);
Result<Value, ExecutorError> multiply_operator(Value left, Value right);
Result<Value, ExecutorError> divide_operator(Value left, Value right);
Result<Value, ExecutorError> modulo_operator(Value left, Value right);
Result<Value, ExecutorError> power_operator(Value left, Value right);

// The component `key` of a Date, Time, LocalTime, DateTime, LocalDateTime or
// Duration ("year", "offset", "epochMillis", "minutesOfHour", ...). Any other
// kind of value is the caller's business.
Result<Value, ExecutorError> temporal_component(const Value& v, std::string_view key);

}  // namespace quarl

// Helpers of the temporal function tests: argument values, calls through
// the function registry, the text of a result, and a pinned statement clock.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "executor/functions/clock.hpp"
#include "executor/functions/registry.hpp"
#include "result/extended_temporal.hpp"
#include "result/value.hpp"

namespace quarl::test {

inline Value S(std::string_view s) { return Value::string(s); }
inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value Null() { return Value(); }
inline Value M(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return Value::make_map(std::move(m)).value();
}

// Calls the function registered under `key`.
inline Result<Value, ExecutorError> call(std::string_view key, std::vector<Value> args = {}) {
  const FunctionEntry* e = builtin_functions().find(key);
  if (!e) {
    ADD_FAILURE() << "no function " << key;
    return err(ExecutorError::UnknownFunction(std::string(key)));
  }
  return invoke_builtin(e->fn, args);
}

// The value of a call that must succeed.
inline Value val(std::string_view key, std::vector<Value> args = {}) {
  auto r = call(key, std::move(args));
  if (!r.ok()) {
    ADD_FAILURE() << key << ": " << fmt_executor_error(r.error());
    return Value();
  }
  return std::move(r).value();
}

// Values parsed from their text by the constructor of their kind.
inline Value date(const char* s) { return val("date", {S(s)}); }
inline Value dt(const char* s) { return val("datetime", {S(s)}); }
inline Value ldt(const char* s) { return val("localdatetime", {S(s)}); }
inline Value tm(const char* s) { return val("time", {S(s)}); }
inline Value lt(const char* s) { return val("localtime", {S(s)}); }

// Text of a value: the toString text of temporal values ("null" for Null),
// with the kind named for the extended kinds.
inline std::string text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Integer: return std::to_string(v.as_int());
    case ValueKind::String: return "'" + std::string(v.as_string()) + "'";
    case ValueKind::Date: return fmt_date_value(v.as_date());
    case ValueKind::Time: return fmt_time_value(v.as_time());
    case ValueKind::LocalTime: return fmt_local_time_value(v.as_local_time());
    case ValueKind::DateTime: return fmt_date_time_value(v.as_date_time());
    case ValueKind::LocalDateTime: return fmt_local_date_time_value(v.as_local_date_time());
    case ValueKind::Duration: return fmt_duration_value(v.as_duration());
    case ValueKind::ExtendedDate:
      return "ExtendedDate " + fmt_extended_date_value(v.as_extended_date());
    case ValueKind::ExtendedLocalDateTime:
      return "ExtendedLocalDateTime " +
             fmt_extended_local_date_time_value(v.as_extended_local_date_time());
    default: return fmt_value_debug(v);
  }
}

// Text of a result: the value's text, "!" and the message of an
// InvalidArgument error, or the display of any other error.
inline std::string show(const Result<Value, ExecutorError>& r) {
  if (r.ok()) return text(r.value());
  if (r.error().kind() == ExecutorErrorKind::InvalidArgument) return "!" + r.error().text();
  return fmt_executor_error(r.error());
}

inline std::string run(std::string_view key, std::vector<Value> args = {}) {
  return show(call(key, std::move(args)));
}

// A table row: function, arguments, expected text of the result.
struct Row {
  std::string_view fn;
  std::vector<Value> args;
  std::string want;
};
inline void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    std::string args;
    for (const Value& a : r.args) args += (args.empty() ? "" : ", ") + text(a);
    EXPECT_EQ(run(r.fn, r.args), r.want) << r.fn << "(" << args << ")";
  }
}

inline CivilDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return CivilDateTime{*make_civil_date(y, mo, d),
                       TimeOfDay{static_cast<uint32_t>(h * 3600 + mi * 60 + s), 0}};
}

// Pins the statement clock for the life of the object.
struct PinnedClock {
  explicit PinnedClock(CivilDateTime at) { pin_statement_clock(at); }
  ~PinnedClock() { pin_statement_clock(std::nullopt); }
};

// Fixture with the clock pinned in July 2024 (summer time in the north).
class Temporal : public ::testing::Test {
 protected:
  PinnedClock clock_{utc(2024, 7, 15, 10, 30)};
};

}  // namespace quarl::test

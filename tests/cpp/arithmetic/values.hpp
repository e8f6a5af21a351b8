// Short builders of operand values for the operator tables, and the text a
// result is compared by: the debug text of a value, or the error's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl::test {

inline Value N() { return Value(); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double d) { return Value::floating(d); }
inline Value S(std::string s) { return Value::string(s); }
inline Value L(std::vector<Value> items) { return Value::make_list(std::move(items)).value(); }
inline Value Dur(std::int64_t months, std::int64_t days, std::int64_t seconds, std::int32_t nanos) {
  return Value::duration(DurationValue{months, days, seconds, nanos});
}
inline Value Date(std::int32_t y, std::uint8_t m, std::uint8_t d) {
  return Value::date(DateValue{CivilDate{y, m, d}});
}
inline TimeOfDay tod(std::uint32_t h, std::uint32_t mi, std::uint32_t s, std::uint32_t ns = 0) {
  return TimeOfDay{h * 3600 + mi * 60 + s, ns};
}
inline Value LTime(std::uint32_t h, std::uint32_t mi, std::uint32_t s = 0, std::uint32_t ns = 0) {
  return Value::local_time(LocalTimeValue{tod(h, mi, s, ns)});
}
inline Value Time(std::uint32_t h, std::uint32_t mi, std::uint32_t s, std::uint32_t ns,
                  std::int32_t offset) {
  return Value::time(TimeValue{tod(h, mi, s, ns), offset});
}
inline Value LDT(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint32_t h, std::uint32_t mi,
                 std::uint32_t s = 0, std::uint32_t ns = 0) {
  return Value::local_date_time(LocalDateTimeValue{CivilDateTime{CivilDate{y, mo, d}, tod(h, mi, s, ns)}});
}
// A DateTime given by its wall time and offset.
inline Value DT(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint32_t h, std::uint32_t mi,
                std::uint32_t s, std::uint32_t ns, std::int32_t offset,
                std::optional<std::string> zone = std::nullopt) {
  CivilDateTime wall{CivilDate{y, mo, d}, tod(h, mi, s, ns)};
  return Value::date_time(DateTimeValue{*offset_date_time_from_local(wall, offset), zone});
}
// A DateTime given by its UTC time (for wall times beyond the range).
inline Value DTutc(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint32_t h,
                   std::int32_t offset) {
  return Value::date_time(
      DateTimeValue{OffsetDateTime{CivilDateTime{CivilDate{y, mo, d}, tod(h, 0, 0)}, offset}, {}});
}
inline Value XDate(std::int64_t y, std::uint8_t m, std::uint8_t d) {
  return Value::extended_date(ExtendedDateValue{y, m, d});
}
inline Value XLDT(std::int64_t y, std::uint8_t m, std::uint8_t d, std::uint8_t h) {
  return Value::extended_local_date_time(ExtendedLocalDateTimeValue{{y, m, d}, h, 0, 0, 0});
}

// The debug text of an expected value.
inline std::string V(const Value& v) { return fmt_value_debug(v); }

inline std::string result_text(const Result<Value, ExecutorError>& r) {
  return r.ok() ? fmt_value_debug(r.value()) : fmt_executor_error(r.error());
}

}  // namespace quarl::test

// Calendar and duration arithmetic of the operators. Date-times move on a
// 128-bit nanosecond count since 1970, checked against the ordinary range
// after every step, so no step can wrap into a wrong but valid date. A day is
// always 86,400 seconds and no time-zone lookup is made: a DateTime keeps its
// offset and loses its zone name.
#include "executor/evaluator/temporal_arithmetic.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "result/civil.hpp"
#include "result/extended_temporal.hpp"
#include "result/temporal.hpp"

namespace quarl::temporal_arith {

namespace {

constexpr __int128 kNs = kNanosPerSecond;
constexpr __int128 kDayNs = __int128(kSecondsPerDay) * kNanosPerSecond;
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// The first and the last nanosecond of the ordinary range.
const __int128 kFirstNs =
    epoch_nanos(CivilDateTime{CivilDate{static_cast<std::int32_t>(kMinOrdinaryYear), 1, 1}, {}});
const __int128 kLastNs =
    epoch_nanos(CivilDateTime{CivilDate{static_cast<std::int32_t>(kMaxOrdinaryYear), 12, 31},
                              TimeOfDay{kSecondsPerDay - 1, kNanosPerSecond - 1}});

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t saturate(__int128 v) {
  if (v > kI64Max) return kI64Max;
  if (v < kI64Min) return kI64Min;
  return static_cast<std::int64_t>(v);
}

// Truncation toward zero; NaN gives 0, values beyond the type its bounds.
template <class Int>
Int saturate_float(double x) {
  constexpr double kBound = -static_cast<double>(std::numeric_limits<Int>::min());  // 2^(bits-1)
  if (std::isnan(x)) return 0;
  if (x >= kBound) return std::numeric_limits<Int>::max();
  if (x <= -kBound) return std::numeric_limits<Int>::min();
  return static_cast<Int>(x);
}

// A nanosecond total split into seconds (floor, cut to 64 bits: the wrap of
// duration sums) and nanos in 0..999,999,999.
DurationValue with_time_total(std::int64_t months, std::int64_t days, __int128 t) {
  __int128 s = floor_div(t, kNs);
  return DurationValue{months, days, static_cast<std::int64_t>(s),
                       static_cast<std::int32_t>(t - s * kNs)};
}

// The same for scaling: seconds beyond 64 bits give the nearest bound and
// nanos 0.
DurationValue with_time_total_saturating(std::int64_t months, std::int64_t days, __int128 t) {
  __int128 s = floor_div(t, kNs);
  if (s > kI64Max) return DurationValue{months, days, kI64Max, 0};
  if (s < kI64Min) return DurationValue{months, days, kI64Min, 0};
  return DurationValue{months, days, static_cast<std::int64_t>(s),
                       static_cast<std::int32_t>(t - s * kNs)};
}

ExecutorError date_overflow() { return ExecutorError::InvalidArgument("Date overflow"); }
ExecutorError invalid_extended_date() {
  return ExecutorError::InvalidArgument("Invalid extended date");
}

// Moves a date by k months, the day clamped to the new month's length.
Result<CivilDate, ExecutorError> step_months(const CivilDate& d, std::int64_t k) {
  if (k == 0) return d;
  if (auto moved = add_months(d, k)) return *moved;
  // Out of range: name the year and month that were reached (both fit 64
  // bits: the year moves by at most 2^63 / 12).
  __int128 i = __int128(d.year) * 12 + (d.month - 1) + k;
  __int128 y = floor_div(i, 12);
  return err(ExecutorError::InvalidArgument(
      "Invalid date: year=" + std::to_string(static_cast<std::int64_t>(y)) +
      ", month=" + std::to_string(static_cast<std::int64_t>(i - y * 12 + 1))));
}

// Whole days in a time part, rounded toward zero.
std::int64_t whole_days(const DurationValue& d) {
  __int128 t = __int128(d.seconds) * kNs + d.nanos;
  return static_cast<std::int64_t>(t / kDayNs);
}

// A date-time (wall time) moved by a duration.
Result<CivilDateTime, ExecutorError> move_date_time(const CivilDateTime& dt,
                                                    const DurationValue& d) {
  CivilDateTime moved{QUARL_TRY(step_months(dt.date, d.months)), dt.time};
  // Nothing more to move (a leap second stays as it is).
  if (d.days == 0 && d.seconds == 0 && d.nanos == 0) return moved;
  __int128 e = epoch_nanos(moved);
  for (__int128 step : {__int128(d.days) * kDayNs, __int128(d.seconds) * kNs, __int128(d.nanos)}) {
    e += step;
    if (e < kFirstNs || e > kLastNs) return err(date_overflow());
  }
  return *civil_from_epoch_nanos(e);
}

TimeOfDay move_time(const TimeOfDay& t, const DurationValue& d) {
  if (d.seconds == 0 && d.nanos == 0) return t;
  __int128 total = (__int128(t.secs) + d.seconds) * kNs + t.nanos + d.nanos;
  __int128 r = total % kDayNs;
  if (r < 0) r += kDayNs;
  return TimeOfDay{static_cast<std::uint32_t>(r / kNs), static_cast<std::uint32_t>(r % kNs)};
}

Result<Value, ExecutorError> move_date(const CivilDate& date, const DurationValue& d) {
  CivilDate out = QUARL_TRY(step_months(date, d.months));
  for (std::int64_t days : {d.days, whole_days(d)}) {
    if (days == 0) continue;
    auto moved = add_days(out, days);
    if (!moved) return err(date_overflow());
    out = *moved;
  }
  return Value::date(DateValue{out});
}

Result<Value, ExecutorError> move_extended_date(const ExtendedDateValue& v,
                                                const DurationValue& d) {
  auto date = is_valid_ymd(v.year, v.month, v.day);
  if (!date) return err(invalid_extended_date());
  if (d.months != 0) {
    date = extended_add_months(*date, d.months);
    if (!date) return err(date_overflow());
  }
  for (std::int64_t days : {d.days, whole_days(d)}) {
    if (days == 0) continue;
    date = extended_add_days(*date, days);
    if (!date) return err(date_overflow());
  }
  if (date->year >= kMinOrdinaryYear && date->year <= kMaxOrdinaryYear)
    return Value::date(DateValue{CivilDate{static_cast<std::int32_t>(date->year), date->month,
                                           date->day}});
  return Value::extended_date(to_extended_date_value(*date));
}

}  // namespace

bool moves_by_duration(ValueKind k) {
  switch (k) {
    case ValueKind::Date:
    case ValueKind::LocalDateTime:
    case ValueKind::DateTime:
    case ValueKind::Time:
    case ValueKind::LocalTime:
    case ValueKind::ExtendedDate: return true;
    default: return false;
  }
}

Result<Value, ExecutorError> move_by_duration(const Value& v, const DurationValue& d) {
  switch (v.kind()) {
    case ValueKind::Date: return move_date(v.as_date().date, d);
    case ValueKind::LocalDateTime:
      return Value::local_date_time(
          LocalDateTimeValue{QUARL_TRY(move_date_time(v.as_local_date_time().datetime, d))});
    case ValueKind::DateTime: {
      const OffsetDateTime& odt = v.as_date_time().datetime;
      auto wall = add_seconds(odt.utc, odt.offset);
      if (!wall) return err(date_overflow());
      CivilDateTime moved = QUARL_TRY(move_date_time(*wall, d));
      auto back = offset_date_time_from_local(moved, odt.offset);
      if (!back)
        return err(ExecutorError::Internal("DateTime conversion failed during DST transition"));
      return Value::date_time(DateTimeValue{*back, std::nullopt});
    }
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      return Value::time(TimeValue{move_time(t.time, d), t.offset});
    }
    case ValueKind::LocalTime:
      return Value::local_time(LocalTimeValue{move_time(v.as_local_time().time, d)});
    case ValueKind::ExtendedDate: return move_extended_date(v.as_extended_date(), d);
    default: return Value();
  }
}

DurationValue add_durations(const DurationValue& a, const DurationValue& b) {
  __int128 t = __int128(wrap_add(a.seconds, b.seconds)) * kNs + (std::int64_t(a.nanos) + b.nanos);
  return with_time_total(wrap_add(a.months, b.months), wrap_add(a.days, b.days), t);
}

DurationValue subtract_durations(const DurationValue& a, const DurationValue& b) {
  __int128 t = __int128(wrap_sub(a.seconds, b.seconds)) * kNs + (std::int64_t(a.nanos) - b.nanos);
  return with_time_total(wrap_sub(a.months, b.months), wrap_sub(a.days, b.days), t);
}

DurationValue negate_duration(const DurationValue& d) {
  __int128 t = __int128(wrap_sub(0, d.seconds)) * kNs - d.nanos;
  return with_time_total(wrap_sub(0, d.months), wrap_sub(0, d.days), t);
}

DurationValue date_difference(const CivilDate& left, const CivilDate& right) {
  return DurationValue{0, days_from_civil(left) - days_from_civil(right), 0, 0};
}

Result<Value, ExecutorError> extended_date_difference(const Value& left, const Value& right) {
  auto day_number = [](const Value& v) -> std::optional<__int128> {
    if (v.is(ValueKind::Date)) return extended_days_from_civil(extended_from_civil_date(v.as_date().date));
    const ExtendedDateValue& e = v.as_extended_date();
    auto valid = is_valid_ymd(e.year, e.month, e.day);
    if (!valid) return std::nullopt;
    return extended_days_from_civil(*valid);
  };
  auto l = day_number(left);
  if (!l) return err(invalid_extended_date());
  auto r = day_number(right);
  if (!r) return err(invalid_extended_date());
  // Both lie within ±10^9 years, so the difference fits 64 bits.
  return Value::duration(DurationValue{0, static_cast<std::int64_t>(*l - *r), 0, 0});
}

DurationValue time_difference(const TimeOfDay& left, const TimeOfDay& right) {
  __int128 t = (__int128(left.secs) - right.secs) * kNs + (__int128(left.nanos) - right.nanos);
  return with_time_total(0, 0, t);
}

DurationValue date_time_difference(const CivilDateTime& left, const CivilDateTime& right) {
  __int128 t = epoch_nanos(left) - epoch_nanos(right);
  // Distances beyond what 64-bit nanoseconds hold (about 292 years) keep
  // whole seconds only.
  if (t > kI64Max || t < kI64Min) t = t / kNs * kNs;
  return with_time_total(0, 0, t);
}

DurationValue scale_duration(const DurationValue& d, std::int64_t k) {
  // Exact products, then the nearest bound where they leave 64 bits.
  std::int64_t months = saturate(__int128(d.months) * k);
  std::int64_t days = saturate(__int128(d.days) * k);
  __int128 time = __int128(d.seconds) * kNs + d.nanos;
  __int128 t;
  if (__builtin_mul_overflow(time, __int128(k), &t)) {
    bool negative = (time < 0) != (k < 0);
    return DurationValue{months, days, negative ? kI64Min : kI64Max, 0};
  }
  return with_time_total_saturating(months, days, t);
}

namespace {

constexpr double kDaysPerMonth = 30.436875;

// Seconds z with their fraction carried into nanoseconds; a fraction within
// 0.01 of the next whole nanosecond rounds to it.
DurationValue finish_scaling(double months, double days, double z) {
  double s = std::trunc(z);
  double w = (z - s) * 1e9;
  double n = std::trunc(w);
  if (std::fabs(w - n) > 0.99) n = w >= 0 ? n + 1 : n - 1;
  __int128 t = __int128(saturate_float<std::int64_t>(s)) * kNs + saturate_float<std::int32_t>(n);
  return with_time_total_saturating(saturate_float<std::int64_t>(months),
                                    saturate_float<std::int64_t>(days), t);
}

}  // namespace

// Each step is one IEEE operation in the order written (no contraction):
// the results are part of the contract.
DurationValue scale_duration(const DurationValue& d, double f) {
  double x = f * static_cast<double>(d.months);
  double m = std::trunc(x);
  double y = (x - m) * kDaysPerMonth + f * static_cast<double>(d.days);
  double dd = std::trunc(y);
  double z = (y - dd) * 86400.0 +
             f * (static_cast<double>(d.nanos) / 1e9 + static_cast<double>(d.seconds));
  return finish_scaling(m, dd, z);
}

DurationValue divide_duration(const DurationValue& d, double q) {
  double x = static_cast<double>(d.months) / q;
  double m = std::trunc(x);
  double y = static_cast<double>(d.days) / q + (x - m) * kDaysPerMonth;
  double dd = std::trunc(y);
  double z = (static_cast<double>(d.nanos) / 1e9 + static_cast<double>(d.seconds)) / q +
             (y - dd) * 86400.0;
  return finish_scaling(m, dd, z);
}

}  // namespace quarl::temporal_arith

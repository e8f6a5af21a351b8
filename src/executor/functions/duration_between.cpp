// duration.between, duration.inMonths, duration.inDays and
// duration.inSeconds: the distance from a first temporal value to a second.
//
// Each value is read as an optional date and an optional time of day
// (local_date_time_parts); Time and DateTime pairs are read in UTC. Spans
// are exact to the nanosecond in 128-bit integers whatever their length.
// between and inSeconds also take the extended kinds (years beyond the
// ordinary range, on the civil day counts), and inSeconds alone resolves a
// wall time in the zone of a DateTime that carries a zone name.
#include <string>

#include "executor/functions/duration_functions.hpp"
#include "executor/functions/temporal_common.hpp"

namespace quarl {

namespace {

// Widening here makes every product with a day number 128 bits wide. In 64 bits a span would
// overflow after about 106,751 days, some 292 years.
constexpr __int128 kNanosPerDay = static_cast<__int128>(kSecondsPerDay) * kNanosPerSecond;

enum class Measure { Between, InMonths, InDays, InSeconds };

constexpr std::string_view measure_name(Measure m) {
  switch (m) {
    case Measure::Between: return "duration.between";
    case Measure::InMonths: return "duration.inMonths";
    case Measure::InDays: return "duration.inDays";
    case Measure::InSeconds: return "duration.inSeconds";
  }
  return "";
}

// A missing date marks a time-only value and a missing time marks a plain date. Callers test the
// date before using it, while a missing time counts as midnight.
struct Reading {
  std::optional<CivilDate> date;
  std::optional<TimeOfDay> time;
  TimeOfDay time_or_midnight() const { return time.value_or(TimeOfDay{}); }
};

// C++ division cuts toward zero, so a quotient with a remainder and operands of unlike sign is
// lowered by one: -1 / 12 gives 0 rest -1, hence -1. The divisor must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

__int128 time_nanos(const TimeOfDay& t) {
  return static_cast<__int128>(t.secs) * kNanosPerSecond + t.nanos;
}

// Nanoseconds since the epoch of a wide date (day number) at a time of day.
__int128 wide_nanos(__int128 day_number, const TimeOfDay& t) {
  return day_number * kNanosPerDay + time_nanos(t);
}

// seconds = floor(D / 10^9), nanos the non-negative rest.
DurationValue split(__int128 d, int64_t months = 0, int64_t days = 0) {
  __int128 secs = d / kNanosPerSecond;
  // Division cuts toward zero, so a negative rest means the quotient is one too high. For d = -1
  // it goes from 0 to -1 and the nanos become 999,999,999.
  if (d % kNanosPerSecond < 0) --secs;
  return DurationValue{months, days, static_cast<int64_t>(secs),
                       static_cast<int32_t>(d - secs * kNanosPerSecond)};
}

// With utc_mode off, values that carry an offset are read by their own wall clock. The extended
// kinds reach the default and give none, which is how inMonths and inDays come to reject them.
std::optional<Reading> local_date_time_parts(const Value& v, bool utc_mode) {
  switch (v.kind()) {
    case ValueKind::Date: return Reading{v.as_date().date, std::nullopt};
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      if (!utc_mode) return Reading{std::nullopt, t.time};
      // The signed 64-bit value lets the difference fall below zero before it is wrapped into one
      // day. 01:00 at offset 7200 gives 3600 - 7200 = -3600, then 82800, which is 23:00; the
      // change of day is dropped because a Time has no date.
      int64_t s = (static_cast<int64_t>(t.time.secs) - t.offset) % kSecondsPerDay;
      if (s < 0) s += kSecondsPerDay;
      return Reading{std::nullopt, TimeOfDay{static_cast<uint32_t>(s), t.time.nanos}};
    }
    case ValueKind::LocalTime: return Reading{std::nullopt, v.as_local_time().time};
    case ValueKind::DateTime: {
      const OffsetDateTime& dt = v.as_date_time().datetime;
      CivilDateTime c = utc_mode ? dt.utc : wall_time(dt);
      return Reading{c.date, c.time};
    }
    case ValueKind::LocalDateTime: {
      const CivilDateTime& c = v.as_local_date_time().datetime;
      return Reading{c.date, c.time};
    }
    default: return std::nullopt;
  }
}

// Counts whole months toward zero by calendar fields alone, ignoring the time of day. January 31
// to February 28 starts as 1 and drops to 0 because 28 < 31; March 31 to February 28 stays at -1.
int64_t months_between(const CivilDate& a, const CivilDate& b) {
  int64_t total = 12 * (int64_t{b.year} - a.year) + (int64_t{b.month} - a.month);
  if (total > 0 && b.day < a.day) --total;
  if (total < 0 && b.day > a.day) ++total;
  return total;
}

// Day number of `date` moved by whole months, the day clamped to the
// target month (floor arithmetic, so that years before 1 move alike).
__int128 add_months_clamped(const CivilDate& date, int64_t months) {
  // Months are counted from zero so that division yields the year and the rest the month. For
  // 2024-01-31 plus 1, t is 24289, giving year 2024, month 2 and a day clamped from 31 to 29. For
  // t = -1 the year is lowered to -1 and the month comes out as 12.
  __int128 t = static_cast<__int128>(date.year) * 12 + (date.month - 1) + months;
  __int128 year = t / 12;
  if (t % 12 < 0) --year;
  uint32_t month = static_cast<uint32_t>(t - year * 12 + 1);
  uint32_t day = std::min<uint32_t>(date.day, days_in_month(static_cast<int64_t>(year), month));
  return days_from_civil_wide(static_cast<int64_t>(year), month, day);
}

// Requires a date, as it is dereferenced unchecked; measure calls it only once both readings are
// known to have one.
__int128 reading_nanos(const Reading& r) {
  return wide_nanos(days_from_civil(*r.date), r.time_or_midnight());
}

// ---- Extended case ----

bool is_extended(const Value& v) {
  return v.is(ValueKind::ExtendedDate) || v.is(ValueKind::ExtendedLocalDateTime);
}

struct Wide {
  int64_t year, month, day;
  TimeOfDay time;
};

// Ordinary Date and LocalDateTime are accepted too, so one extended value can be measured against
// an ordinary one. Other kinds give none, and measure then ends in its error for the extended
// argument.
std::optional<Wide> extended_reading(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Date: {
      const CivilDate& d = v.as_date().date;
      return Wide{d.year, d.month, d.day, TimeOfDay{}};
    }
    case ValueKind::LocalDateTime: {
      const CivilDateTime& c = v.as_local_date_time().datetime;
      return Wide{c.date.year, c.date.month, c.date.day, c.time};
    }
    case ValueKind::ExtendedDate: {
      const ExtendedDateValue& d = v.as_extended_date();
      return Wide{d.year, d.month, d.day, TimeOfDay{}};
    }
    case ValueKind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeValue& x = v.as_extended_local_date_time();
      TimeOfDay t{static_cast<uint32_t>(x.hour * 3600 + x.minute * 60 + x.second), x.nanosecond};
      return Wide{x.date.year, x.date.month, x.date.day, t};
    }
    default: return std::nullopt;
  }
}

__int128 civil_day(int64_t y, int64_t m, int64_t d) {
  return days_from_civil_wide(y, static_cast<uint32_t>(m), static_cast<uint32_t>(d));
}

// The extended case's duration, or none when the pair is not one.
std::optional<DurationValue> extended_case(const Value& a, const Value& b, Measure m) {
  // Two ordinary values must leave here, because their months are counted toward zero and their
  // time is carried into the days, unlike below.
  if (!is_extended(a) && !is_extended(b)) return std::nullopt;
  auto x = extended_reading(a), y = extended_reading(b);
  if (!x || !y) return std::nullopt;
  __int128 time_diff = time_nanos(y->time) - time_nanos(x->time);
  if (m == Measure::InSeconds)
    return split((civil_day(y->year, y->month, y->day) - civil_day(x->year, x->month, x->day)) *
                     kNanosPerDay +
                 time_diff);
  // Whole months, one less whenever the second day of the month is the
  // smaller, so the remaining days are never negative.
  int64_t months = 12 * (y->year - x->year) + (y->month - x->month) - (y->day < x->day ? 1 : 0);
  int64_t t = x->year * 12 + (x->month - 1) + months;
  // Floor division keeps the month in 1..12 for years before 1: t = -1 gives year -1, month 12,
  // where plain division would give year 0, month 0.
  int64_t iy = floor_div(t, 12);
  int64_t im = t - iy * 12 + 1;
  int64_t days = static_cast<int64_t>(civil_day(y->year, y->month, y->day) -
                                      civil_day(iy, im, x->day));
  // The clock difference stays apart from the days, with no borrowing. From 23:00 to 01:00 on the
  // next date gives 1 day and -79200 seconds.
  return split(time_diff, months, days);
}

// ---- Named-zone case (inSeconds) ----

bool wall_kind(const Value& v) {
  return v.is(ValueKind::Date) || v.is(ValueKind::LocalTime) || v.is(ValueKind::LocalDateTime);
}

bool zoned(const Value& v) {
  return v.is(ValueKind::DateTime) && v.as_date_time().timezone_name.has_value();
}

// Expects a DateTime or one of the wall_kind kinds, since the default branch reads v as a
// LocalTime without checking. A DateTime is already an instant, so the zone plays no part for it.
Result<__int128, ExecutorError> instant_in_zone(const Value& v, const Value& other,
                                                const NamedZone& zone) {
  CivilDateTime wall;
  switch (v.kind()) {
    case ValueKind::DateTime: return epoch_nanos(v.as_date_time().datetime.utc);
    case ValueKind::Date: wall = CivilDateTime{v.as_date().date, TimeOfDay{}}; break;
    case ValueKind::LocalDateTime: wall = v.as_local_date_time().datetime; break;
    default: {  // LocalTime, on a date taken from the other value
      CivilDate date{1970, 1, 1};
      if (other.is(ValueKind::Date)) {
        date = other.as_date().date;
      } else if (other.is(ValueKind::LocalDateTime)) {
        date = other.as_local_date_time().datetime.date;
      } else if (other.is(ValueKind::DateTime)) {
        const CivilDateTime& utc = other.as_date_time().datetime.utc;
        // The date must be the one on the zone's own calendar: 23:30 UTC with an offset of 7200
        // falls on the following day. If the shift yields no value, 1970-01-01 stays in place.
        int32_t offset = zone_offset_at(zone, utc_seconds(utc));
        if (auto w = add_seconds(utc, offset)) date = w->date;
      }
      wall = CivilDateTime{date, v.as_local_time().time};
    }
  }
  auto nanos = wall_instant_nanos(zone, wall);
  if (!nanos) return err(invalid_argument("Invalid datetime for timezone (DST gap)"));
  return *nanos;
}

// An empty optional means the pair is not of this sort and measure goes on, whereas an unknown
// zone or an unresolvable wall time is an error.
Result<std::optional<DurationValue>, ExecutorError> named_zone_case(const Value& a,
                                                                    const Value& b) {
  // Needs one value without an offset and one DateTime with a zone name, in either order.
  // Whichever supplies the zone, the result is still second minus first.
  const Value* zoned_value = wall_kind(a) && zoned(b) ? &b : wall_kind(b) && zoned(a) ? &a : nullptr;
  if (!zoned_value) return std::optional<DurationValue>();
  const std::string& name = *zoned_value->as_date_time().timezone_name;
  const NamedZone* zone = find_named_zone(name);
  if (!zone) return err(invalid_argument("Invalid timezone: " + name));
  __int128 first = QUARL_TRY(instant_in_zone(a, b, *zone));
  __int128 second = QUARL_TRY(instant_in_zone(b, a, *zone));
  return std::optional<DurationValue>(split(second - first));
}

// ---- The four functions ----

bool utc_kind(const Value& v) { return v.is(ValueKind::Time) || v.is(ValueKind::DateTime); }

TemporalResult measure(std::span<Value> args, Measure m) {
  if (args.size() != 2)
    return err(invalid_argument(std::string(measure_name(m)) + "() requires 2 arguments"));
  const Value& a = args[0];
  const Value& b = args[1];
  // Tested before any kind is examined, so null paired with an unsupported value gives null and
  // not an error.
  if (a.is_null() || b.is_null()) return Value();
  if (m == Measure::Between || m == Measure::InSeconds) {
    if (auto d = extended_case(a, b, m)) return Value::duration(*d);
  }
  if (m == Measure::InSeconds) {
    // Has to precede the ordinary path, which would subtract the two wall clocks and miss a change
    // of offset between them.
    auto d = QUARL_TRY(named_zone_case(a, b));
    if (d) return Value::duration(*d);
  }
  // Both values must carry an offset. A DateTime against a LocalDateTime is therefore compared by
  // wall clocks.
  bool utc_mode = utc_kind(a) && utc_kind(b);
  auto x = local_date_time_parts(a, utc_mode);
  if (!x) return err(invalid_argument("Cannot compute duration from " + std::string(type_name(a))));
  auto y = local_date_time_parts(b, utc_mode);
  if (!y) return err(invalid_argument("Cannot compute duration to " + std::string(type_name(b))));
  bool dated = x->date && y->date;

  switch (m) {
    case Measure::Between: {
      // One time-only value is enough to reduce the result to the clock difference, even when the
      // other has a date.
      bool time_kinds = a.is(ValueKind::Time) || a.is(ValueKind::LocalTime) ||
                        b.is(ValueKind::Time) || b.is(ValueKind::LocalTime);
      if (time_kinds || !dated)
        return Value::duration(
            split(time_nanos(y->time_or_midnight()) - time_nanos(x->time_or_midnight())));
      int64_t months = months_between(*x->date, *y->date);
      // The anchor is the first value moved by the whole months, and days and seconds are measured
      // from it. From January 15 12:00 to March 20 10:00, months is 2, the anchor is March 15
      // 12:00, and the rest of 4 days 22 hours becomes 4 days and 79200 seconds.
      __int128 anchor = months == 0 ? reading_nanos(*x)
                                    : wide_nanos(add_months_clamped(*x->date, months),
                                                 x->time_or_midnight());
      __int128 d = reading_nanos(*y) - anchor;
      __int128 days = d / kNanosPerDay;  // toward zero; the rest keeps D's sign
      return Value::duration(split(d - days * kNanosPerDay, months, static_cast<int64_t>(days)));
    }
    case Measure::InMonths: {
      int64_t months = 0;
      if (dated) {
        months = months_between(*x->date, *y->date);
        // months_between ignores the clock, which matters only when the days of the month are
        // equal. January 15 12:00 to February 15 10:00 counts 1 there and is cut to 0 here.
        if (months != 0 && x->date->day == y->date->day) {
          TimeOfDay t1 = x->time_or_midnight(), t2 = y->time_or_midnight();
          if (months > 0 && t2 < t1) --months;
          if (months < 0 && t2 > t1) ++months;
        }
      }
      return Value::duration(DurationValue{months, 0, 0, 0});
    }
    case Measure::InDays: {
      // Counts full 24-hour days toward zero, so 47 hours give 1 and -47 hours give -1. Without
      // two dates the result is 0.
      int64_t days = dated ? static_cast<int64_t>((reading_nanos(*y) - reading_nanos(*x)) /
                                                  kNanosPerDay)
                           : 0;
      return Value::duration(DurationValue{0, days, 0, 0});
    }
    case Measure::InSeconds: {
      if (dated) return Value::duration(split(reading_nanos(*y) - reading_nanos(*x)));
      return Value::duration(
          split(time_nanos(y->time_or_midnight()) - time_nanos(x->time_or_midnight())));
    }
  }
  return Value();
}

}  // namespace

TemporalResult duration_between(std::span<Value> args) { return measure(args, Measure::Between); }
TemporalResult duration_in_months(std::span<Value> args) { return measure(args, Measure::InMonths); }
TemporalResult duration_in_days(std::span<Value> args) { return measure(args, Measure::InDays); }
TemporalResult duration_in_seconds(std::span<Value> args) {
  return measure(args, Measure::InSeconds);
}

}  // namespace quarl

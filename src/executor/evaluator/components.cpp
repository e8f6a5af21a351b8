// The components of temporal values and durations (d.year, t.offset,
// dur.minutesOfHour). Keys are case-sensitive and found among the few
// names of their length, so reading an Integer component allocates nothing;
// only "offset" and "timezone" build a text. A DateTime answers calendar
// and clock components from its wall time, epoch components from UTC.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "executor/evaluator/arithmetic.hpp"
#include "result/civil.hpp"
#include "result/temporal.hpp"

namespace quarl {

namespace {

// What a key stands for once its text has been looked up. Singular and plural names are different
// components: "day" is a calendar field of a date, "days" an amount held by a Duration. A new
// entry needs a key in one of the two tables and a case in the function that serves its group, or
// it reads as Null.
enum class Component : std::uint8_t {
  // Calendar
  Year, Quarter, Month, Week, WeekYear, WeekDay, Day, OrdinalDay, DayOfQuarter,
  // Clock
  Hour, Minute, Second, Millisecond, Microsecond, Nanosecond,
  // Offset
  Offset, OffsetMinutes, OffsetSeconds, Timezone,
  // Epoch
  EpochSeconds, EpochMillis,
  // Duration
  Years, Quarters, Months, Weeks, Days, Hours, Minutes, Seconds, Milliseconds, Microseconds,
  Nanoseconds, MonthsOfYear, QuartersOfYear, MonthsOfQuarter, DaysOfWeek, MinutesOfHour,
  SecondsOfMinute, MillisecondsOfSecond, MicrosecondsOfSecond, NanosecondsOfSecond,
};

// The groups of components a kind accepts.
enum Group : std::uint8_t { kCalendar = 1, kClock = 2, kOffset = 4, kEpoch = 8, kDuration = 16 };

// One accepted name, the component it selects and the single group it belongs to.
// temporal_component tests that group against the set the value's kind accepts.
struct Key {
  std::string_view name;
  Component id;
  Group group;
};

// Keys bucketed by length: a lookup compares at most a few names.
template <std::size_t N>
class KeyTable {
 public:
  // The length of the longest key, such as "millisecondsOfSecond". A longer key would still
  // compile into the table but find would never return it, so raise this along with such a key.
  static constexpr std::size_t kMaxLength = 20;

  constexpr explicit KeyTable(std::array<Key, N> keys) : keys_(keys) {
    // Only the length matters for the order; names of equal length may come out in any order, as
    // find compares them in full.
    std::sort(keys_.begin(), keys_.end(),
              [](const Key& a, const Key& b) { return a.name.size() < b.name.size(); });
    std::size_t i = 0;
    // start_[len] becomes the index of the first key with at least len characters, so equal
    // neighbours mark an empty bucket. In kTemporalKeys, "day" is the only key of length 3 and
    // three have length 4, so start_[3] is 0, start_[4] is 1 and start_[5] is 4. The loop runs one
    // past kMaxLength to give the last bucket an end.
    for (std::size_t len = 0; len <= kMaxLength + 1; ++len) {
      start_[len] = static_cast<std::uint8_t>(i);
      while (i < N && keys_[i].name.size() == len) ++i;
    }
  }

  // Returns a pointer into the table, or null for an unknown name. An empty name falls in an empty
  // bucket and finds nothing.
  const Key* find(std::string_view name) const {
    // Without this test a long name would index past the end of start_.
    if (name.size() > kMaxLength) return nullptr;
    for (std::size_t i = start_[name.size()]; i < start_[name.size() + 1]; ++i)
      if (keys_[i].name == name) return &keys_[i];
    return nullptr;
  }

 private:
  std::array<Key, N> keys_;
  std::array<std::uint8_t, kMaxLength + 2> start_{};
};

using C = Component;

// Keys for every kind but Duration, all in one table; the group column keeps a kind from answering
// names that are not its own. The array size must equal the number of rows: a larger one would add
// keys with empty names.
constexpr KeyTable kTemporalKeys(std::array<Key, 21>{{
    {"year", C::Year, kCalendar},
    {"quarter", C::Quarter, kCalendar},
    {"month", C::Month, kCalendar},
    {"week", C::Week, kCalendar},
    {"weekYear", C::WeekYear, kCalendar},
    {"weekDay", C::WeekDay, kCalendar},
    {"day", C::Day, kCalendar},
    {"ordinalDay", C::OrdinalDay, kCalendar},
    {"dayOfQuarter", C::DayOfQuarter, kCalendar},
    {"hour", C::Hour, kClock},
    {"minute", C::Minute, kClock},
    {"second", C::Second, kClock},
    {"millisecond", C::Millisecond, kClock},
    {"microsecond", C::Microsecond, kClock},
    {"nanosecond", C::Nanosecond, kClock},
    {"offset", C::Offset, kOffset},
    {"offsetMinutes", C::OffsetMinutes, kOffset},
    {"offsetSeconds", C::OffsetSeconds, kOffset},
    {"timezone", C::Timezone, kOffset},
    {"epochSeconds", C::EpochSeconds, kEpoch},
    {"epochMillis", C::EpochMillis, kEpoch},
}});

// Kept apart from the temporal keys because a Duration accepts all of these names and none of the
// others, so finding a key here is enough and no group is tested.
constexpr KeyTable kDurationKeys(std::array<Key, 20>{{
    {"years", C::Years, kDuration},
    {"quarters", C::Quarters, kDuration},
    {"months", C::Months, kDuration},
    {"weeks", C::Weeks, kDuration},
    {"days", C::Days, kDuration},
    {"hours", C::Hours, kDuration},
    {"minutes", C::Minutes, kDuration},
    {"seconds", C::Seconds, kDuration},
    {"milliseconds", C::Milliseconds, kDuration},
    {"microseconds", C::Microseconds, kDuration},
    {"nanoseconds", C::Nanoseconds, kDuration},
    {"monthsOfYear", C::MonthsOfYear, kDuration},
    {"quartersOfYear", C::QuartersOfYear, kDuration},
    {"monthsOfQuarter", C::MonthsOfQuarter, kDuration},
    {"daysOfWeek", C::DaysOfWeek, kDuration},
    {"minutesOfHour", C::MinutesOfHour, kDuration},
    {"secondsOfMinute", C::SecondsOfMinute, kDuration},
    {"millisecondsOfSecond", C::MillisecondsOfSecond, kDuration},
    {"microsecondsOfSecond", C::MicrosecondsOfSecond, kDuration},
    {"nanosecondsOfSecond", C::NanosecondsOfSecond, kDuration},
}});

Value integer(std::int64_t i) { return Value::integer(i); }

Result<Value, ExecutorError> calendar_component(const CivilDate& d, Component c) {
  switch (c) {
    case C::Year: return integer(d.year);
    // Months 1 to 3 give 1, and August gives (8 - 1) / 3 + 1 = 3.
    case C::Quarter: return integer((d.month - 1) / 3 + 1);
    case C::Month: return integer(d.month);
    case C::Week: return integer(iso_week(d).week);
    // The year the ISO week belongs to, which can differ from the calendar year around New Year:
    // 2021-01-01 lies in week 53 of 2020.
    case C::WeekYear: return integer(iso_week(d).year);
    case C::WeekDay: return integer(iso_weekday(d));
    case C::Day: return integer(d.day);
    case C::OrdinalDay: return integer(ordinal_day(d));
    case C::DayOfQuarter: {
      // The first day of the quarter: for August, (8 - 1) / 3 * 3 + 1 = 7, so 1 July. Days are
      // counted from 1, hence the + 1 below: 15 August is 45 days after 1 July and gives 46.
      auto start = make_civil_date(d.year, (d.month - 1) / 3 * 3 + 1, 1);
      if (!start) return err(ExecutorError::Internal("Invalid quarter start date"));
      return integer(days_from_civil(d) - days_from_civil(*start) + 1);
    }
    default: return Value();
  }
}

// A leap second (held as second 59 with a second's worth of extra
// nanoseconds) reads as second 60, the way its text shows it.
Value clock_component(const TimeOfDay& t, Component c) {
  // With nanos at 1250000000 and the second at 59, leap is true and the fraction is 250000000, so
  // the second reads 60 and the millisecond 250.
  bool leap = t.nanos >= kNanosPerSecond;
  std::int64_t fraction = t.nanos % kNanosPerSecond;
  switch (c) {
    case C::Hour: return integer(t.hour());
    case C::Minute: return integer(t.minute());
    case C::Second: return integer(t.second() + (leap ? 1 : 0));
    // Each of these three is the whole fraction in its own unit, not the digits left over by the
    // larger one: 123456789 ns gives 123, 123456 and 123456789.
    case C::Millisecond: return integer(fraction / 1000000);
    case C::Microsecond: return integer(fraction / 1000);
    case C::Nanosecond: return integer(fraction);
    default: return Value();
  }
}

// "+00:00" for zero (never "Z"), else sign, HH:MM and ":SS" when needed.
std::string offset_component_text(std::int32_t offset) {
  std::string out;
  append_debug_offset(out, offset);
  return out;
}

// zone is null for a kind that has no zone name at all, and points to an empty optional when a
// DateTime carries none. Both cases answer "timezone" with the offset's text.
Value offset_component(std::int32_t offset, const std::optional<std::string>* zone, Component c) {
  switch (c) {
    case C::Offset: return Value::string(offset_component_text(offset));
    // Truncates toward zero, so an offset of -5430 seconds gives -90 minutes.
    case C::OffsetMinutes: return integer(offset / 60);
    case C::OffsetSeconds: return integer(offset);
    case C::Timezone:
      if (zone != nullptr && zone->has_value()) return Value::string(**zone);
      return Value::string(offset_component_text(offset));
    default: return Value();
  }
}

// Whole seconds and milliseconds since 1970-01-01T00:00Z, rounded down
// (a leap second counts as the second after it).
Value epoch_component(const CivilDateTime& utc, Component c) {
  // Days before 1970 are negative while the time of day counts forward from midnight, so the sum
  // rounds down by itself: half a second before the epoch is -86400 + 86399 = -1 seconds.
  std::int64_t seconds = days_from_civil(utc.date) * std::int64_t(kSecondsPerDay) + utc.time.secs +
                         (utc.time.nanos >= kNanosPerSecond ? 1 : 0);
  if (c == C::EpochSeconds) return integer(seconds);
  // The remainder drops the extra second of a leap second, already counted in seconds. Half a
  // second before the epoch gives -1000 + 500 = -500.
  return integer(seconds * 1000 + (utc.time.nanos % kNanosPerSecond) / 1000000);
}

// Integer rules of the duration components: "/" truncates, "%" takes the
// dividend's sign, sums and products wrap.
Value duration_component(const DurationValue& d, Component c) {
  auto wrap = [](std::uint64_t u) { return integer(static_cast<std::int64_t>(u)); };
  // Months, days and seconds are separate amounts and are never converted into each other below: a
  // Duration of 1 day and 0 seconds has 0 hours.
  std::int64_t m = d.months, days = d.days, s = d.seconds, n = d.nanos;
  // Unsigned, so that the products below wrap instead of overflowing. A negative nanosecond part
  // also adds up correctly after its cast.
  std::uint64_t us = static_cast<std::uint64_t>(s);
  switch (c) {
    case C::Years: return integer(m / 12);
    case C::Quarters: return integer(m / 3);
    case C::Months: return integer(m);
    case C::Weeks: return integer(days / 7);
    case C::Days: return integer(days);
    case C::Hours: return integer(s / 3600);
    case C::Minutes: return integer(s / 60);
    case C::Seconds: return integer(s);
    case C::Milliseconds: return wrap(us * 1000u + static_cast<std::uint64_t>(n / 1000000));
    case C::Microseconds: return wrap(us * 1000000u + static_cast<std::uint64_t>(n / 1000));
    case C::Nanoseconds: return wrap(us * 1000000000u + static_cast<std::uint64_t>(n));
    // Goes with Years, both keeping the sign: -14 months are -1 years and -2 monthsOfYear.
    case C::MonthsOfYear: return integer(m % 12);
    // What is left after whole years, in whole quarters: 20 months leave 8, which is 2.
    case C::QuartersOfYear: return integer(m % 12 / 3);
    case C::MonthsOfQuarter: return integer(m % 3);
    case C::DaysOfWeek: return integer(days % 7);
    // Drops the whole hours first: 3750 seconds leave 150, so 2 minutes, and secondsOfMinute gives
    // 30.
    case C::MinutesOfHour: return integer(s % 3600 / 60);
    case C::SecondsOfMinute: return integer(s % 60);
    case C::MillisecondsOfSecond: return integer(n / 1000000);
    case C::MicrosecondsOfSecond: return integer(n / 1000);
    case C::NanosecondsOfSecond: return integer(n);
    default: return Value();
  }
}

// Serves both a name found in no table and one that exists but belongs to another kind, so the two
// read the same to the user.
ExecutorError no_such_component(std::string_view kind, std::string_view key) {
  std::string text(kind);
  text.append(" has no property '").append(key).append("'");
  return ExecutorError::PropertyNotFound(std::move(text));
}

}  // namespace

// Works in two passes over the kind. The first picks the name for error messages and the groups
// the kind accepts, and finishes Durations and unsupported kinds at once. Then the key is looked
// up and checked, and the second pass takes the value apart and hands the right piece to the
// function for the key's group.
Result<Value, ExecutorError> temporal_component(const Value& v, std::string_view key) {
  std::string_view kind;
  unsigned groups = 0;
  switch (v.kind()) {
    case ValueKind::Date: kind = "Date", groups = kCalendar; break;
    case ValueKind::LocalDateTime: kind = "LocalDateTime", groups = kCalendar | kClock; break;
    case ValueKind::DateTime:
      kind = "DateTime", groups = kCalendar | kClock | kOffset | kEpoch;
      break;
    case ValueKind::Time: kind = "Time", groups = kClock | kOffset; break;
    case ValueKind::LocalTime: kind = "LocalTime", groups = kClock; break;
    case ValueKind::Duration: {
      const Key* k = kDurationKeys.find(key);
      if (k == nullptr) return err(no_such_component("Duration", key));
      return duration_component(v.as_duration(), k->id);
    }
    default:
      return err(ExecutorError::Type(std::string("Cannot access property '")
                                         .append(key)
                                         .append("' on type ")
                                         .append(type_name(v))));
  }
  const Key* k = kTemporalKeys.find(key);
  // "hour" is a known key, but on a Date its kClock bit is not among the groups, so the result is
  // "Date has no property 'hour'".
  if (k == nullptr || (k->group & groups) == 0) return err(no_such_component(kind, key));

  switch (v.kind()) {
    case ValueKind::Date: return calendar_component(v.as_date().date, k->id);
    case ValueKind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_date_time().datetime;
      // The group check above leaves only calendar and clock keys here, so whatever is not
      // calendar is clock.
      if (k->group == kCalendar) return calendar_component(dt.date, k->id);
      return clock_component(dt.time, k->id);
    }
    case ValueKind::DateTime: {
      const DateTimeValue& dt = v.as_date_time();
      // Near midnight the wall date and the UTC date can differ, so calendar and clock parts must
      // both come from local(). The default is the epoch group, the only one left, and needs the
      // UTC instant.
      switch (k->group) {
        case kCalendar: return calendar_component(dt.datetime.local().date, k->id);
        case kClock: return clock_component(dt.datetime.local().time, k->id);
        case kOffset: return offset_component(dt.datetime.offset, &dt.timezone_name, k->id);
        default: return epoch_component(dt.datetime.utc, k->id);
      }
    }
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      if (k->group == kClock) return clock_component(t.time, k->id);
      return offset_component(t.offset, nullptr, k->id);
    }
    // Only LocalTime is left here, because the first switch returned for the kinds it does not
    // list. A kind added there needs its own case here too, or it would be read as a LocalTime.
    default: return clock_component(v.as_local_time().time, k->id);
  }
}

}  // namespace quarl

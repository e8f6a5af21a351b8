// truncate, date.truncate, time.truncate, localtime.truncate,
// datetime.truncate and localdatetime.truncate: a temporal value cut down
// to the start of a unit, then components set from an optional map.
//
// Dates are truncated in wide arithmetic so that a step leaving the
// ordinary range is reported with the date it reached. A truncated DateTime
// is read again in its own zone (the truncated wall time may lie in another
// season), unless the map names a "timezone".
#include <string>

#include "executor/functions/duration_functions.hpp"
#include "executor/functions/temporal_common.hpp"
#include "executor/functions/temporal_parse.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {

namespace {

// Each entry point runs check_call first, which yields a Call or an error, and returns Null for a
// null value. The value is then reduced to its local date, time of day or both, cut to the unit,
// and patched with the map's components, in that order, so the map works on the cut value. Results
// that carry a zone take a last step that pairs the wall time with an offset. Errors travel back
// as Result values through QUARL_TRY, and the only shared state is constant.
enum class TruncUnit : uint8_t {
  // Order matters here: date_unit compares against Day, so a new date unit must go before Day and
  // a new clock unit after it.
  Millennium, Century, Decade, Year, WeekYear, Quarter, Month, Week, Day,
  Hour, Minute, Second, Millisecond, Microsecond,
};

// Lower-casing the text makes the match ignore case, so "MONTH" finds Month. Unknown text gives
// nullopt, and callers build the error from the text as the user wrote it.
std::optional<TruncUnit> unit_of(std::string_view text) {
  std::string u = lower_case_full(text);
  static constexpr std::pair<std::string_view, TruncUnit> kUnits[] = {
      {"millennium", TruncUnit::Millennium}, {"century", TruncUnit::Century},
      {"decade", TruncUnit::Decade},         {"year", TruncUnit::Year},
      {"weekyear", TruncUnit::WeekYear},     {"quarter", TruncUnit::Quarter},
      {"month", TruncUnit::Month},           {"week", TruncUnit::Week},
      {"day", TruncUnit::Day},               {"hour", TruncUnit::Hour},
      {"minute", TruncUnit::Minute},         {"second", TruncUnit::Second},
      {"millisecond", TruncUnit::Millisecond}, {"microsecond", TruncUnit::Microsecond},
  };
  for (const auto& [name, unit] : kUnits)
    if (u == name) return unit;
  return std::nullopt;
}

bool date_unit(TruncUnit u) { return u <= TruncUnit::Day; }

ExecutorError bad_unit(std::string_view unit, std::string_view kind) {
  return invalid_argument("Invalid truncate unit '" + std::string(unit) + "' for " +
                          std::string(kind));
}

ExecutorError invalid_date(__int128 y, __int128 m, __int128 d) {
  return invalid_argument("Invalid date: " + int_text(y) + "-" + int_text(m) + "-" + int_text(d));
}

// The date of a day number, or the error naming it when it lies beyond the
// ordinary range.
Result<CivilDate, ExecutorError> date_of_day(__int128 n) {
  // The bounds test has to come before the cast, because a wider day number would be cut to 64
  // bits and could name an unrelated valid date.
  if (n >= INT64_MIN && n <= INT64_MAX)
    if (auto d = civil_from_days(static_cast<int64_t>(n))) return *d;
  // From here on the result is an error; the wide conversion only finds the year, month and day to
  // put in its message.
  auto w = civil_from_days_wide(n);
  if (!w) return err(invalid_argument("Invalid date"));
  return err(invalid_date(w->year, w->month, w->day));
}

// 1 = Monday .. 7 = Sunday of a day number (day 0 was a Thursday).
int64_t weekday_of(__int128 n) {
  // Day 0 gives 3 and so returns 4, Thursday.
  __int128 k = (n + 3) % 7;
  // The remainder takes the sign of the dividend in C++. Day -4 gives -1, which becomes 6 and
  // returns 7, Sunday; without this step it would return 0.
  if (k < 0) k += 7;
  return static_cast<int64_t>(k) + 1;
}

// The Monday of ISO week 1 of the date's ISO week-numbering year.
__int128 week_year_start(const CivilDate& d) {
  // 4 January is in week 1 of every ISO year. The ISO year can differ from the calendar year:
  // 2021-01-01 belongs to 2020, whose 4 January was a Saturday (6), so going back 5 days gives
  // 2019-12-30.
  __int128 jan4 = days_from_civil_wide(iso_week(d).year, 1, 4);
  return jan4 - (weekday_of(jan4) - 1);
}

Result<CivilDate, ExecutorError> truncate_date(TruncUnit unit, const CivilDate& d) {
  auto first_of_year = [](int64_t y) { return date_of_day(days_from_civil_wide(y, 1, 1)); };
  switch (unit) {
    // Integer division drops the lower digits, so 1984 becomes 1000 here, 1900 for a century and
    // 1980 for a decade. Periods start at the round year: 2000 is the first year of its own
    // century.
    case TruncUnit::Millennium: return first_of_year(d.year / 1000 * 1000);
    case TruncUnit::Century: return first_of_year(d.year / 100 * 100);
    case TruncUnit::Decade: return first_of_year(d.year / 10 * 10);
    case TruncUnit::Year: return first_of_year(d.year);
    case TruncUnit::WeekYear: return date_of_day(week_year_start(d));
    case TruncUnit::Quarter:
      // Months are counted from zero for the division: August gives 7 / 3 * 3 + 1 = 7, so the
      // quarter starts in July.
      return CivilDate{d.year, static_cast<uint8_t>((d.month - 1) / 3 * 3 + 1), 1};
    case TruncUnit::Month: return CivilDate{d.year, d.month, 1};
    case TruncUnit::Week: {
      __int128 n = days_from_civil(d);
      // A Monday moves back 0 days and a Sunday 6. The start may fall in the previous month or
      // year, so the day number is converted afresh and its range checked again.
      return date_of_day(n - (weekday_of(n) - 1));
    }
    default: return d;
  }
}

// Works on seconds since midnight plus nanoseconds. For 12:34:56, which is 45296 seconds, Hour
// gives 43200 and Minute gives 45240; both also clear the nanoseconds.
TimeOfDay truncate_time(TruncUnit unit, const TimeOfDay& t) {
  switch (unit) {
    case TruncUnit::Hour: return TimeOfDay{t.secs / 3600 * 3600, 0};
    case TruncUnit::Minute: return TimeOfDay{t.secs / 60 * 60, 0};
    case TruncUnit::Second: return TimeOfDay{t.secs, 0};
    // Only the digits below the unit go: 123456789 ns becomes 123000000 here and 123456000 for
    // Microsecond. The seconds are left alone.
    case TruncUnit::Millisecond: return TimeOfDay{t.secs, t.nanos / 1000000 * 1000000};
    case TruncUnit::Microsecond: return TimeOfDay{t.secs, t.nanos / 1000 * 1000};
    default: return TimeOfDay{};  // day
  }
}

// ---- Map overrides ----

Result<std::optional<int64_t>, ExecutorError> map_integer(const ValueMap& m, std::string_view key) {
  // An absent key gives an empty optional, so the caller keeps the truncated component. A key that
  // is present with a value of another kind is an error and is not skipped.
  const Value* v = m.find(key);
  if (!v) return std::optional<int64_t>();
  if (!v->is(ValueKind::Integer)) return err(invalid_argument(std::string(key) + " must be integer"));
  return std::optional<int64_t>(v->as_int());
}

// Year, month and day replace the matching components of the truncated date, then dayOfWeek moves
// the result within its Monday-to-Sunday week. Keys not read here are ignored, which lets one map
// serve both this and time_from_map.
Result<CivilDate, ExecutorError> date_from_map(const CivilDate& date, const ValueMap& m) {
  if (m.empty()) return date;
  int64_t y = QUARL_TRY(map_integer(m, "year")).value_or(date.year);
  int64_t mo = QUARL_TRY(map_integer(m, "month")).value_or(date.month);
  int64_t d = QUARL_TRY(map_integer(m, "day")).value_or(date.day);
  auto dow = QUARL_TRY(map_integer(m, "dayOfWeek"));
  if (dow && (*dow < 1 || *dow > 7)) return err(invalid_argument("dayOfWeek must be 1-7"));
  // The three components are validated together, after all overrides. A date cut to 2024-02-01
  // with day 30 therefore fails, and the error shows the combined values.
  auto result = make_civil_date(y, mo, d);
  if (!result) return err(invalid_date(y, mo, d));
  if (!dow) return *result;
  __int128 n = days_from_civil(*result);
  // For 2024-08-15, a Thursday (4), dayOfWeek 1 adds 0 and subtracts 3, giving Monday the 12th.
  // The move can cross a month or year end, so it goes through date_of_day.
  return date_of_day(n + (*dow - 1) - (weekday_of(n) - 1));
}

Result<TimeOfDay, ExecutorError> time_from_map(const TimeOfDay& t, const ValueMap& m) {
  if (m.empty()) return t;
  int64_t h = QUARL_TRY(map_integer(m, "hour")).value_or(t.hour());
  int64_t mi = QUARL_TRY(map_integer(m, "minute")).value_or(t.minute());
  int64_t s = QUARL_TRY(map_integer(m, "second")).value_or(t.second());
  // Unlike the other keys, "nanosecond" is added to what truncation left: 123000000 from a
  // millisecond cut plus 456 gives 123000456. The sum is 128 bits wide so that a huge map value
  // cannot overflow before the range check.
  __int128 ns = static_cast<__int128>(t.nanos) + QUARL_TRY(map_integer(m, "nanosecond")).value_or(0);
  // Nanoseconds of a full second or more, up to just below two seconds, pass only when the second
  // is 59.
  bool ok = h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59 && ns >= 0 &&
            (ns < kNanosPerSecond || (ns < 2 * kNanosPerSecond && s == 59));
  if (!ok)
    return err(invalid_argument("Invalid time: " + std::to_string(h) + ":" + std::to_string(mi) +
                                ":" + std::to_string(s) + "." + int_text(ns)));
  // The check above makes these casts lossless: the seconds reach at most 86399 and the
  // nanoseconds stay below 2000000000, which fits 32 unsigned bits.
  return TimeOfDay{static_cast<uint32_t>(h * 3600 + mi * 60 + s), static_cast<uint32_t>(ns)};
}

// The truncated local date-time: a date unit cuts the date (its time is
// midnight), a time unit the time of day.
Result<CivilDateTime, ExecutorError> truncate_local(TruncUnit unit, const CivilDateTime& dt,
                                                    const ValueMap& m) {
  if (date_unit(unit)) {
    CivilDate d = QUARL_TRY(date_from_map(QUARL_TRY(truncate_date(unit, dt.date)), m));
    return CivilDateTime{d, QUARL_TRY(time_from_map(TimeOfDay{}, m))};
  }
  // A clock unit leaves the date uncut, yet the map may still replace its year, month, day or
  // weekday.
  CivilDate d = QUARL_TRY(date_from_map(dt.date, m));
  return CivilDateTime{d, QUARL_TRY(time_from_map(truncate_time(unit, dt.time), m))};
}

// ---- Zones of DateTime results ----

constexpr std::string_view kNotInZone = "Invalid datetime for timezone";

TemporalResult at_offset(const CivilDateTime& wall, int32_t offset,
                         std::optional<std::string> name) {
  auto dt = offset_date_time_from_local(wall, offset);
  if (!dt) return err(invalid_argument(std::string(kNotInZone)));
  return date_time_value(*dt, std::move(name));
}

// The zone named by the map's "timezone" key, resolving `wall`; none when
// the map has no such key.
Result<std::optional<Value>, ExecutorError> zone_from_map(const CivilDateTime& wall,
                                                          const ValueMap& m) {
  const Value* tz = m.find("timezone");
  if (!tz) return std::optional<Value>();
  if (!tz->is(ValueKind::String)) return err(invalid_argument("timezone must be a string"));
  std::string_view text = tz->as_string();
  // "Z" or a leading sign means a fixed offset; other text is looked up as a zone name. The
  // emptiness test guards the read of text[0].
  if (text == "Z" || (!text.empty() && (text[0] == '+' || text[0] == '-'))) {
    int32_t offset = QUARL_TRY(parse_timezone_offset(text));
    return std::optional<Value>(QUARL_TRY(at_offset(wall, offset, std::nullopt)));
  }
  const NamedZone* zone = find_named_zone(text);
  if (!zone) return err(invalid_argument("Unknown timezone: " + std::string(text)));
  WallOffsets w = zone_wall_offsets(*zone, wall);
  // With a zone named in the map, a wall time skipped by the clock change is an error.
  // truncate_date_time instead moves such a time forward when the zone is the value's own.
  if (w.kind == WallOffsets::Kind::Gap)
    return err(invalid_argument("Invalid datetime for timezone (DST gap)"));
  int32_t offset = w.kind == WallOffsets::Kind::Fold ? fold_offset(w) : w.before;
  return std::optional<Value>(QUARL_TRY(at_offset(wall, offset, std::string(text))));
}

// `wall` with the map's zone, else at UTC.
TemporalResult zone_or_utc(const CivilDateTime& wall, const ValueMap& m) {
  auto v = QUARL_TRY(zone_from_map(wall, m));
  if (v) return std::move(*v);
  return at_offset(wall, 0, std::nullopt);
}

// A truncated DateTime: the map's zone, else the value's own zone read at
// the new wall time (a fold keeps the value's offset when it can, a gap
// moves the wall time past it), else the value's offset.
TemporalResult truncate_date_time(TruncUnit unit, const DateTimeValue& v, const ValueMap& m) {
  // Truncation acts on the local wall time, not on the UTC instant, so "day" means midnight where
  // the value is.
  CivilDateTime wall = QUARL_TRY(truncate_local(unit, wall_time(v.datetime), m));
  // The map's zone labels the truncated wall time as it stands; the hour is not converted from the
  // old zone.
  auto with_key = QUARL_TRY(zone_from_map(wall, m));
  if (with_key) return std::move(*with_key);
  // This offset stays in use when the value has no zone name or the name is not found.
  int32_t offset = v.datetime.offset;
  const NamedZone* zone = v.timezone_name ? find_named_zone(*v.timezone_name) : nullptr;
  if (zone) {
    // The offset must be looked up again at the new wall time. A Europe/Berlin value from July has
    // offset 7200, but cut to the year it lands on 1 January, where the offset is 3600.
    WallOffsets w = zone_wall_offsets(*zone, wall);
    if (w.kind == WallOffsets::Kind::Unique) {
      offset = w.before;
    } else if (w.kind == WallOffsets::Kind::Fold) {
      offset = fold_offset(w, offset);
    } else {
      // Wall time moves by the size of the gap. With 3600 before and 7200 after, 02:30 becomes
      // 03:30. Wall time and offset have to change together: 03:30 at 7200 is the same instant as
      // 02:30 at 3600.
      auto later = add_seconds(wall, static_cast<int64_t>(w.after) - w.before);
      if (!later) return err(invalid_argument(std::string(kNotInZone)));
      wall = *later;
      offset = w.after;
    }
  }
  return at_offset(wall, offset, v.timezone_name);
}

// ---- The six functions ----

struct Names {
  std::string_view fn;        // "date.truncate"
  std::string_view arity;     // "... requires 2 or 3 arguments"
  std::string_view unit_arg;  // "First argument must be a string unit"
  std::string_view map_arg;   // "Third argument must be a map"
};

// Spelled out in full because its argument messages carry the function name, while those from
// named() do not.
constexpr Names kTruncate{"truncate",
                          "truncate() requires 2 or 3 arguments: unit, temporal value, and optional map",
                          "truncate() first argument must be a string unit",
                          "truncate() third argument must be a map"};
constexpr Names named(std::string_view fn, std::string_view arity) {
  return Names{fn, arity, "First argument must be a string unit", "Third argument must be a map"};
}
constexpr Names kDateTruncate = named("date.truncate", "date.truncate() requires 2 or 3 arguments");
constexpr Names kTimeTruncate = named("time.truncate", "time.truncate() requires 2 or 3 arguments");
constexpr Names kLocalTimeTruncate =
    named("localtime.truncate", "localtime.truncate() requires 2 or 3 arguments");
constexpr Names kDateTimeTruncate =
    named("datetime.truncate", "datetime.truncate() requires 2 or 3 arguments");
constexpr Names kLocalDateTimeTruncate =
    named("localdatetime.truncate", "localdatetime.truncate() requires 2 or 3 arguments");

// A borrowed view of the arguments: the pointers refer into the args span or to the shared empty
// map, so a Call must not outlive the function that made it.
struct Call {
  std::string_view unit_text;
  const Value* value;  // null: the result is Null
  const ValueMap* map;
};

// Stands in for an omitted third argument, so Call::map is never null and callers dereference it
// without a test.
const ValueMap& empty_map() {
  static const ValueMap m;
  return m;
}

// The checks every truncation makes first, in order: arity, unit, map, value.
Result<Call, ExecutorError> check_call(std::span<Value> args, const Names& n,
                                       std::initializer_list<ValueKind> accepted) {
  if (args.size() != 2 && args.size() != 3) return err(invalid_argument(std::string(n.arity)));
  if (!args[0].is(ValueKind::String)) return err(invalid_argument(std::string(n.unit_arg)));
  if (args.size() == 3 && !args[2].is(ValueKind::Map))
    return err(invalid_argument(std::string(n.map_arg)));
  Call c{args[0].as_string(), &args[1], args.size() == 3 ? &args[2].as_map() : &empty_map()};
  // A null value wins over an unknown unit name, which has not been looked up yet, but not over a
  // wrong argument count, a non-string unit or a third argument that is not a map.
  if (args[1].is_null()) {
    c.value = nullptr;
    return c;
  }
  // Later switches rely on this list: their default branches read the value as a LocalDateTime
  // without testing its kind. Accepting another kind means giving it a case there too.
  for (ValueKind k : accepted)
    if (args[1].is(k)) return c;
  return err(invalid_argument(std::string(n.fn) + "() requires a temporal value, got " +
                              std::string(type_name(args[1]))));
}

TemporalResult truncate_date_value(std::string_view unit_text, const CivilDate& d, const ValueMap& m) {
  auto u = unit_of(unit_text);
  if (!u || !date_unit(*u)) return err(bad_unit(unit_text, "date"));
  return Value::date(DateValue{QUARL_TRY(date_from_map(QUARL_TRY(truncate_date(*u, d)), m))});
}

Result<TimeOfDay, ExecutorError> truncate_time_value(std::string_view unit_text,
                                                     std::string_view kind, const TimeOfDay& t,
                                                     const ValueMap& m) {
  // A time of day takes "day" (midnight) and the clock units.
  auto u = unit_of(unit_text);
  if (!u || (date_unit(*u) && *u != TruncUnit::Day)) return err(bad_unit(unit_text, kind));
  return time_from_map(truncate_time(*u, t), m);
}

TemporalResult truncate_local_date_time(std::string_view unit_text, std::string_view kind,
                                        const CivilDateTime& dt, const ValueMap& m) {
  auto u = unit_of(unit_text);
  if (!u) return err(bad_unit(unit_text, kind));
  return Value::local_date_time(LocalDateTimeValue{QUARL_TRY(truncate_local(*u, dt, m))});
}

// The time of day and offset a Time, LocalTime, DateTime or LocalDateTime
// gives time.truncate and localtime.truncate.
TimeValue time_part(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Time: return v.as_time();
    case ValueKind::LocalTime: return TimeValue{v.as_local_time().time, 0};
    case ValueKind::DateTime: {
      const OffsetDateTime& dt = v.as_date_time().datetime;
      // The time is the local one that goes with the offset, so the pair still describes the same
      // clock reading.
      return TimeValue{wall_time(dt).time, dt.offset};
    }
    default: return TimeValue{v.as_local_date_time().datetime.time, 0};
  }
}

CivilDateTime local_part(const Value& v) {
  switch (v.kind()) {
    // A Date counts as midnight of its day.
    case ValueKind::Date: return CivilDateTime{v.as_date().date, TimeOfDay{}};
    case ValueKind::DateTime: return wall_time(v.as_date_time().datetime);
    default: return v.as_local_date_time().datetime;
  }
}

}  // namespace

TemporalResult truncate_function(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kTruncate,
                                {ValueKind::Date, ValueKind::Time, ValueKind::LocalTime,
                                 ValueKind::DateTime, ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  const Value& v = *c.value;
  switch (v.kind()) {
    case ValueKind::Date: return truncate_date_value(c.unit_text, v.as_date().date, *c.map);
    case ValueKind::Time: {
      // The offset stays: truncate does not read "timezone" for a Time.
      const TimeValue& t = v.as_time();
      return Value::time(TimeValue{QUARL_TRY(truncate_time_value(c.unit_text, "time", t.time, *c.map)),
                                   t.offset});
    }
    case ValueKind::LocalTime:
      return Value::local_time(LocalTimeValue{
          QUARL_TRY(truncate_time_value(c.unit_text, "localtime", v.as_local_time().time, *c.map))});
    case ValueKind::DateTime: {
      auto u = unit_of(c.unit_text);
      if (!u) return err(bad_unit(c.unit_text, "datetime"));
      return truncate_date_time(*u, v.as_date_time(), *c.map);
    }
    default:
      return truncate_local_date_time(c.unit_text, "localdatetime", v.as_local_date_time().datetime,
                                      *c.map);
  }
}

TemporalResult date_truncate(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kDateTruncate,
                                {ValueKind::Date, ValueKind::DateTime, ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  // The date is the one on the value's own wall clock. Since the result is a Date, clock units are
  // rejected even when the input has a time.
  return truncate_date_value(c.unit_text, local_part(*c.value).date, *c.map);
}

TemporalResult time_truncate(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kTimeTruncate,
                                {ValueKind::Time, ValueKind::LocalTime, ValueKind::DateTime,
                                 ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  TimeValue t = time_part(*c.value);
  // "timezone" sets the offset before the unit is looked at; the wall time stays.
  if (const Value* tz = c.map->find("timezone")) {
    if (!tz->is(ValueKind::String)) return err(invalid_argument("timezone must be a string"));
    // The text must parse as an offset; zone names are not looked up here as they are in
    // zone_from_map.
    t.offset = QUARL_TRY(parse_timezone_offset(tz->as_string()));
  }
  return Value::time(TimeValue{QUARL_TRY(truncate_time_value(c.unit_text, "time", t.time, *c.map)),
                               t.offset});
}

TemporalResult localtime_truncate(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kLocalTimeTruncate,
                                {ValueKind::Time, ValueKind::LocalTime, ValueKind::DateTime,
                                 ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  return Value::local_time(LocalTimeValue{
      QUARL_TRY(truncate_time_value(c.unit_text, "localtime", time_part(*c.value).time, *c.map))});
}

TemporalResult datetime_truncate(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kDateTimeTruncate,
                                {ValueKind::Date, ValueKind::DateTime, ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  const Value& v = *c.value;
  // Only a DateTime has an offset or zone of its own to fall back on, so it leaves early; the
  // other kinds use the map's zone or UTC.
  if (v.is(ValueKind::DateTime)) {
    auto u = unit_of(c.unit_text);
    if (!u) return err(bad_unit(c.unit_text, "datetime"));
    return truncate_date_time(*u, v.as_date_time(), *c.map);
  }
  CivilDateTime local = local_part(v);
  auto u = unit_of(c.unit_text);
  // A Date takes date units only; a LocalDateTime's other units cut its time.
  if (v.is(ValueKind::Date) || (u && date_unit(*u))) {
    // Only a Date can fail here, since a LocalDateTime enters this branch with a valid date unit.
    if (!u || !date_unit(*u)) return err(bad_unit(c.unit_text, "date"));
    CivilDate d = QUARL_TRY(date_from_map(QUARL_TRY(truncate_date(*u, local.date)), *c.map));
    return zone_or_utc(CivilDateTime{d, QUARL_TRY(time_from_map(TimeOfDay{}, *c.map))}, *c.map);
  }
  if (!u) return err(bad_unit(c.unit_text, "localdatetime"));
  // Only clock units of a LocalDateTime get this far, so truncate_local keeps the date and cuts
  // the time.
  return zone_or_utc(QUARL_TRY(truncate_local(*u, local, *c.map)), *c.map);
}

TemporalResult localdatetime_truncate(std::span<Value> args) {
  Call c = QUARL_TRY(check_call(args, kLocalDateTimeTruncate,
                                {ValueKind::Date, ValueKind::DateTime, ValueKind::LocalDateTime}));
  if (!c.value) return Value();
  // Any offset or zone of the input is dropped and a "timezone" key is not read. A Date may take a
  // clock unit here, as its midnight has nothing to cut.
  return truncate_local_date_time(c.unit_text, "localdatetime", local_part(*c.value), *c.map);
}

}  // namespace quarl

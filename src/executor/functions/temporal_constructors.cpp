// date, time and localtime: from the statement instant, a text, a map of
// components or another temporal value.
#include <string>

#include "executor/functions/clock.hpp"
#include "executor/functions/temporal_common.hpp"
#include "executor/functions/temporal_functions.hpp"
#include "executor/functions/temporal_maps.hpp"
#include "executor/functions/temporal_parse.hpp"

namespace quarl {

namespace {

// A text may name a date outside the ordinary range, so date() of a string yields either a Date or
// an extended date value.
Value parsed_date_value(const ParsedDate& d) {
  if (const CivilDate* c = std::get_if<CivilDate>(&d)) return Value::date(DateValue{*c});
  return Value::extended_date(std::get<ExtendedDateValue>(d));
}

// The date of a Date, DateTime (its wall date) or LocalDateTime.
Result<CivilDate, ExecutorError> base_date(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Date: return v.as_date().date;
    case ValueKind::DateTime: return wall_time(v.as_date_time().datetime).date;
    case ValueKind::LocalDateTime: return v.as_local_date_time().datetime.date;
    // The extended date kinds also end here, so they cannot serve as the base of a map.
    default: return err(invalid_argument("date parameter must be a Date, DateTime, or LocalDateTime"));
  }
}

// Moves a time of day by `delta` seconds within the 24 hours of a day; a
// leap second stays one only on second 59 of a minute.
TimeOfDay shift_time_of_day(TimeOfDay t, int64_t delta) {
  // The remainder keeps the sign of the dividend, hence the correction below: 01:00 (3600) moved
  // by -7200 gives -3600, which becomes 82800, or 23:00. The change of day is dropped, as a time
  // of day has no date to carry it into.
  int64_t s = (static_cast<int64_t>(t.secs) + delta) % kSecondsPerDay;
  if (s < 0) s += kSecondsPerDay;
  uint32_t nanos = t.nanos;
  // A leap second is held as second 59 with nanos of one billion or more. Moving 86399 with 1.5
  // billion nanos by 30 seconds gives s = 29, where that form is not allowed, so the extra second
  // is carried: s = 30 with half a billion nanos.
  if (nanos >= kNanosPerSecond && s % 60 != 59) {
    nanos -= kNanosPerSecond;
    s = (s + 1) % kSecondsPerDay;
  }
  return TimeOfDay{static_cast<uint32_t>(s), nanos};
}

// Builds a date from map fields, with or without a base date. Both paths test the selectors in the
// same order, week, then ordinalDay, then quarter, then plain year, month and day, so with several
// present the first one decides.
TemporalResult date_from_map(const ValueMap& m) {
  // Presence of the key is what counts: a "date" entry of Null takes the base path and is rejected
  // by base_date.
  const Value* base_v = map_entry(m, "date");
  if (!base_v) {
    if (m.contains("week")) return Value::date(DateValue{QUARL_TRY(week_date_from_map(m))});
    if (m.contains("ordinalDay")) return Value::date(DateValue{QUARL_TRY(ordinal_date_from_map(m))});
    if (m.contains("quarter")) return Value::date(DateValue{QUARL_TRY(quarter_date_from_map(m))});
    // Without a base the year comes from the statement clock, while month and day default to 1 and
    // not to today's. int_field gives none for a value that is not an Integer, so such a field
    // takes its default too.
    return date_from_parts(int_field(m, "year").value_or(statement_clock().date.year),
                           int_field(m, "month").value_or(1), int_field(m, "day").value_or(1));
  }
  CivilDate base = QUARL_TRY(base_date(*base_v));
  if (const Value* week = map_entry(m, "week")) {
    if (!week->is(ValueKind::Integer)) return err(invalid_argument("week must be an integer"));
    // The default is the ISO week year, which can differ from the calendar year: 2021-01-01 lies
    // in week 53 of 2020, so its year here is 2020. Using base.year would shift the result by a
    // year near the turn of the year.
    int64_t year = int_field(m, "year").value_or(iso_week(base).year);
    int64_t dow = int_field(m, "dayOfWeek").value_or(iso_weekday(base));
    // Checked ahead of the conversion so that a bad weekday gets its own message instead of the
    // general one for week dates.
    if (dow < 1 || dow > 7) return err(day_of_week_range(dow));
    auto d = civil_from_iso_week(year, week->as_int(), dow);
    if (!d) return err(invalid_week_date(year, week->as_int(), dow));
    return Value::date(DateValue{*d});
  }
  if (const Value* ordinal = map_entry(m, "ordinalDay")) {
    if (!ordinal->is(ValueKind::Integer))
      return err(invalid_argument("ordinalDay must be an integer"));
    // Only the year is taken from the base; its month and day are replaced by the ordinal day.
    int64_t year = int_field(m, "year").value_or(base.year);
    auto d = civil_from_ordinal(year, ordinal->as_int());
    if (!d)
      return err(invalid_argument("Invalid ordinal date: year=" + std::to_string(year) +
                                  ", ordinalDay=" + std::to_string(ordinal->as_int())));
    return Value::date(DateValue{*d});
  }
  if (const Value* quarter = map_entry(m, "quarter")) {
    if (!quarter->is(ValueKind::Integer)) return err(invalid_argument("quarter must be an integer"));
    int64_t year = int_field(m, "year").value_or(base.year);
    // For a base in May and quarter 3 the month is 3 * 3 - 2 + (5 - 1) % 3 = 8, August: the second
    // month of its quarter stays the second.
    int64_t day = int_field(m, "day").value_or(base.day);
    // The base keeps its place within its quarter; the quarter is not
    // range-checked, so the month is computed without wrap.
    __int128 month = static_cast<__int128>(quarter->as_int()) * 3 - 2 + (base.month - 1) % 3;
    std::optional<CivilDate> d;
    // The range is tested in 128 bits before narrowing. Quarter 5 gives a month of at least 13,
    // which leaves d empty, and the error then reports that computed month.
    if (month >= 1 && month <= 12) d = make_civil_date(year, static_cast<int64_t>(month), day);
    if (!d) return err(invalid_date_parts(year, month, day));
    return Value::date(DateValue{*d});
  }
  return date_from_parts(int_field(m, "year").value_or(base.year),
                         int_field(m, "month").value_or(base.month),
                         int_field(m, "day").value_or(base.day));
}

// Splits a time text at its last '+', '-' or 'Z' into time and offset.
TemporalResult time_from_text(std::string_view text) {
  size_t pos = last_sign(text, true);
  std::string_view time_text = text;
  int32_t offset = 0;
  // A sign at index 0 or 1 is not taken as the start of an offset; the whole text then goes to
  // parse_time_string.
  bool has_offset = pos != std::string_view::npos && pos > 1;
  if (has_offset) time_text = text.substr(0, pos);
  // The time is parsed before the offset, so when both are malformed the error is about the time.
  TimeOfDay t = QUARL_TRY(parse_time_string(time_text));
  // The sign stays with the offset: "12:30+02:00" splits at 5 into "12:30" and "+02:00". A "Z"
  // leaves the offset at 0.
  if (has_offset && text[pos] != 'Z') offset = QUARL_TRY(parse_timezone_offset(text.substr(pos)));
  return Value::time(TimeValue{t, offset});
}

TemporalResult time_from_map(const ValueMap& m) {
  TimeOfDay base{};
  std::optional<int32_t> base_offset;  // set when the base is a Time or a DateTime
  if (const Value* tv = map_entry(m, "time")) {
    switch (tv->kind()) {
      case ValueKind::Time:
        base = tv->as_time().time;
        base_offset = tv->as_time().offset;
        break;
      case ValueKind::LocalTime: base = tv->as_local_time().time; break;
      case ValueKind::DateTime:
        base = wall_time(tv->as_date_time().datetime).time;
        base_offset = tv->as_date_time().datetime.offset;
        break;
      case ValueKind::LocalDateTime: base = tv->as_local_date_time().datetime.time; break;
      default:
        return err(invalid_argument(
            "time parameter must be a Time, DateTime, LocalTime, or LocalDateTime"));
    }
  }
  // The offset is that of the base, or 0 if it has none, unless the map names a timezone. A base
  // of 12:00 at +01:00 with timezone "+03:00" is shifted by 7200 seconds to 14:00; a LocalTime
  // base has no instant to keep and is not shifted.
  int32_t target = base_offset.value_or(0);
  if (const Value* tz = map_entry(m, "timezone")) {
    if (!tz->is(ValueKind::String)) return err(invalid_argument("timezone must be a string"));
    target = QUARL_TRY(parse_timezone_offset(tz->as_string()));
  }
  // Same instant at the new offset, unless the map sets the hour itself.
  if (base_offset && target != *base_offset && !m.contains("hour"))
    base = shift_time_of_day(base, static_cast<int64_t>(target) - *base_offset);
  // The map's own fields are applied after the shift, so they are read as wall time at the new
  // offset. Applying them earlier would shift them as well.
  TimeOfDay t = QUARL_TRY(time_from_fields(m, base));
  return Value::time(TimeValue{t, target});
}

// Takes the wall reading of the base and drops its offset without any shift; unlike time_from_map
// it does not look at a "timezone" entry.
TemporalResult localtime_from_map(const ValueMap& m) {
  TimeOfDay base{};
  if (const Value* tv = map_entry(m, "time")) {
    switch (tv->kind()) {
      case ValueKind::Time: base = tv->as_time().time; break;
      case ValueKind::LocalTime: base = tv->as_local_time().time; break;
      case ValueKind::DateTime: base = wall_time(tv->as_date_time().datetime).time; break;
      case ValueKind::LocalDateTime: base = tv->as_local_date_time().datetime.time; break;
      default:
        return err(invalid_argument(
            "time parameter must be a LocalTime, Time, DateTime, or LocalDateTime"));
    }
  }
  TimeOfDay t = QUARL_TRY(time_from_fields(m, base));
  return Value::local_time(LocalTimeValue{t});
}

}  // namespace

// Dispatches on the kind of the single argument; with none it takes the date of the statement
// clock. Null gives Null, and a DateTime gives its wall date, which may differ from its UTC date.
TemporalResult date_function(std::span<Value> args) {
  if (args.size() > 1) return err(invalid_argument("date() takes 0 or 1 arguments"));
  if (args.empty()) return Value::date(DateValue{statement_clock().date});
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String: return parsed_date_value(QUARL_TRY(parse_date_string(a.as_string())));
    case ValueKind::Map: return date_from_map(a.as_map());
    case ValueKind::Date: return a;
    case ValueKind::DateTime:
      return Value::date(DateValue{wall_time(a.as_date_time().datetime).date});
    case ValueKind::LocalDateTime: return Value::date(DateValue{a.as_local_date_time().datetime.date});
    default:
      return err(invalid_argument("date() requires a string, map, Date, DateTime, or LocalDateTime"));
  }
}

TemporalResult time_function(std::span<Value> args) {
  if (args.size() > 1) return err(invalid_argument("time() takes 0 or 1 arguments"));
  // The clock's time is stored with offset 0, the same offset that LocalTime and LocalDateTime
  // arguments get below.
  if (args.empty()) return Value::time(TimeValue{statement_clock().time, 0});
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String: return time_from_text(a.as_string());
    case ValueKind::Map: return time_from_map(a.as_map());
    case ValueKind::Time: return a;
    case ValueKind::LocalTime: return Value::time(TimeValue{a.as_local_time().time, 0});
    case ValueKind::DateTime: {
      const OffsetDateTime& dt = a.as_date_time().datetime;
      // Wall time and offset are taken from the same value, so the pair still describes the same
      // moment of the day.
      return Value::time(TimeValue{wall_time(dt).time, dt.offset});
    }
    case ValueKind::LocalDateTime:
      return Value::time(TimeValue{a.as_local_date_time().datetime.time, 0});
    default:
      return err(invalid_argument(
          "time() requires a string, map, Time, DateTime, LocalTime, or LocalDateTime"));
  }
}

// Follows the same pattern as time_function but keeps only the wall time. A Time or DateTime loses
// its offset without being converted to UTC first.
TemporalResult localtime_function(std::span<Value> args) {
  if (args.size() > 1) return err(invalid_argument("localtime() takes 0 or 1 arguments"));
  if (args.empty()) return Value::local_time(LocalTimeValue{statement_clock().time});
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String:
      // The whole text goes to the time parser; no offset is split off here, in contrast to
      // time().
      return Value::local_time(LocalTimeValue{QUARL_TRY(parse_time_string(a.as_string()))});
    case ValueKind::Map: return localtime_from_map(a.as_map());
    case ValueKind::Time: return Value::local_time(LocalTimeValue{a.as_time().time});
    case ValueKind::LocalTime: return a;
    case ValueKind::DateTime:
      return Value::local_time(LocalTimeValue{wall_time(a.as_date_time().datetime).time});
    case ValueKind::LocalDateTime:
      return Value::local_time(LocalTimeValue{a.as_local_date_time().datetime.time});
    default:
      return err(invalid_argument(
          "localtime() requires a string, map, LocalTime, Time, DateTime, or LocalDateTime"));
  }
}

}  // namespace quarl

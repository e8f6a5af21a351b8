// datetime and localdatetime (from the statement instant, texts, maps and
// other values) and the epoch conversions.
//
// A datetime text is tried as RFC 3339 first (the common case, read
// without allocating), then with a zone in brackets, then with an offset
// at its end. Every DateTime made here obeys the range rule (see
// temporal_common.hpp).
#include <string>

#include "executor/functions/clock.hpp"
#include "executor/functions/temporal_common.hpp"
#include "executor/functions/temporal_functions.hpp"
#include "executor/functions/temporal_maps.hpp"
#include "executor/functions/temporal_parse.hpp"

namespace quarl {

namespace {

// Turns the arguments of the four entry points at the end into date-time values, choosing a path
// by the argument's kind. Texts go through a chain of readers from the strictest shape to the
// loosest. Maps are built in a fixed order: a base value, then its time, then the date fields,
// then the time fields, and for datetime the zone last, since an offset can depend on the finished
// wall time. The epoch conversions share one helper that splits seconds into days and time of day.
// A Null argument gives Null, and the statement clock supplies the instant or year that the caller
// left out.
constexpr std::string_view kDstGap = "Invalid datetime for timezone (DST gap)";
constexpr std::string_view kOutOfRange = "Ambiguous or invalid datetime for timezone";
constexpr std::string_view kFoldOutOfRange = "Ambiguous datetime during DST transition";

ExecutorError fail(std::string_view text) { return invalid_argument(std::string(text)); }

bool all_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// An ordinary date gives a LocalDateTime; the other alternative of ParsedDate gives the extended
// kind, which stores hour, minute and second as separate fields instead of a second of the day.
TemporalResult local_date_time_result(const ParsedDate& date, const TimeOfDay& t) {
  if (const CivilDate* d = std::get_if<CivilDate>(&date))
    return Value::local_date_time(LocalDateTimeValue{CivilDateTime{*d, t}});
  ExtendedLocalDateTimeValue x;
  x.date = std::get<ExtendedDateValue>(date);
  x.hour = static_cast<uint8_t>(t.hour());
  x.minute = static_cast<uint8_t>(t.minute());
  x.second = static_cast<uint8_t>(t.second());
  x.nanosecond = t.nanos;
  return Value::extended_local_date_time(x);
}

// The two fixed patterns yield ordinary dates only; the split at the first 'T' and the date-only
// reading go through parse_date_string and so can also give an extended date. A text without 'T'
// gets the default time of day.
TemporalResult localdatetime_from_text(std::string_view text) {
  if (auto dt = read_date_time_pattern(text, true)) return Value::local_date_time({*dt});
  if (auto dt = read_date_time_pattern(text, false)) return Value::local_date_time({*dt});
  size_t t = text.find('T');
  if (t != std::string_view::npos) {
    ParsedDate date = QUARL_TRY(parse_date_string(text.substr(0, t)));
    TimeOfDay time = QUARL_TRY(parse_time_string(text.substr(t + 1)));
    return local_date_time_result(date, time);
  }
  return local_date_time_result(QUARL_TRY(parse_date_string(text)), TimeOfDay{});
}

// The wall time of a datetime text with a zone in brackets, or none when
// the text before the '[' has no 'T' (the offset form reads it then).
Result<std::optional<Value>, ExecutorError> datetime_from_bracket_text(std::string_view text) {
  // The caller has checked that the text ends in ']' and holds a '[', so the length below cannot
  // go negative. For "2024-01-01T10:00[UTC]" the size is 21 and open is 16, leaving 21 - 16 - 2 =
  // 3 characters, "UTC".
  size_t open = text.rfind('[');
  std::string_view name = text.substr(open + 1, text.size() - open - 2);
  // The zone is looked up before the 'T' is searched for, so an unknown name is an error even for
  // a text that would otherwise be handed on to the offset form.
  const NamedZone* zone = find_named_zone(name);
  if (!zone) return err(invalid_argument("Unknown timezone: " + std::string(name)));
  std::string_view p = text.substr(0, open);
  size_t t = p.find('T');
  if (t == std::string_view::npos) return std::optional<Value>();
  ParsedDate date = QUARL_TRY(parse_date_string(p.substr(0, t)));
  // An offset written before the '[' is ignored: the zone decides.
  std::string_view time_text = p.substr(t + 1);
  size_t sign = last_sign(time_text, false);
  // A sign at position 0 is left in, so that parse_time_string judges the whole text rather than
  // an empty one.
  if (sign != std::string_view::npos && sign != 0) time_text = time_text.substr(0, sign);
  TimeOfDay time = QUARL_TRY(parse_time_string(time_text));
  auto ambiguous = [&] {
    return err(invalid_argument("Ambiguous or invalid datetime for timezone " + std::string(name) +
                                ": " + std::string(text)));
  };
  const CivilDate* d = std::get_if<CivilDate>(&date);
  // An extended date cannot take a zone: offsets are worked out on CivilDateTime only.
  if (!d) return ambiguous();
  CivilDateTime wall{*d, time};
  WallOffsets w = zone_wall_offsets(*zone, wall);
  // Both a skipped and a repeated wall time are refused here. The map form is more lenient and
  // picks one of the two offsets of a repeated time.
  if (w.kind != WallOffsets::Kind::Unique) return ambiguous();
  auto dt = offset_date_time_from_local(wall, w.before);
  if (!dt) return ambiguous();
  return std::optional<Value>(date_time_value(*dt, std::string(name)));
}

// "...+01:00", "...+0100", "...+01", "...Z" (the offset may carry a '[...]'
// tail, which is dropped).
TemporalResult datetime_from_offset_text(std::string_view text) {
  size_t pos = last_sign(text, true);
  // An offset cannot start this early: in "2024-01" the dash at position 4 only separates year and
  // month.
  if (pos == std::string_view::npos || pos <= 4)
    return err(invalid_argument("Invalid datetime string '" + std::string(text) +
                                "': missing timezone"));
  std::string offset_text;
  if (text[pos] == 'Z') {
    offset_text = "+00:00";
  } else {
    std::string_view o = text.substr(pos);
    o = o.substr(0, o.find('['));
    std::string_view body = o.substr(1);
    // Short offsets are brought to the colon form: "+01" becomes "+01:00" and "+0530" becomes
    // "+05:30". Every other shape is passed on unchanged, so that parse_timezone_offset decides
    // about it.
    if (body.find(':') == std::string_view::npos && o.size() == 3 && all_ascii_digits(body)) {
      offset_text = std::string(o) + ":00";
    } else if (body.find(':') == std::string_view::npos && o.size() == 5 &&
               all_ascii_digits(body)) {
      offset_text = std::string(o.substr(0, 3)) + ":" + std::string(o.substr(3));
    } else {
      offset_text = std::string(o);
    }
  }
  std::string_view before = text.substr(0, pos);
  size_t t = before.find('T');
  if (t == std::string_view::npos)
    return err(invalid_argument("Invalid datetime string '" + std::string(text) +
                                "': must contain 'T' separator"));
  // The order of these three parses decides which error is reported when several parts are bad:
  // date, then time, then offset.
  ParsedDate date = QUARL_TRY(parse_date_string(before.substr(0, t)));
  TimeOfDay time = QUARL_TRY(parse_time_string(before.substr(t + 1)));
  int32_t offset = QUARL_TRY(parse_timezone_offset(offset_text));
  const CivilDate* d = std::get_if<CivilDate>(&date);
  std::optional<OffsetDateTime> dt;
  // With an extended date dt stays empty, which ends in the same error as an instant that is out
  // of range.
  if (d) dt = offset_date_time_from_local(CivilDateTime{*d, time}, offset);
  if (!dt)
    return err(invalid_argument("Ambiguous datetime for timezone: " + std::string(text)));
  return date_time_value(*dt, std::nullopt);
}

// The offset form's common shapes at fixed positions: "YYYY-MM-DDT", a
// time "HH:MM" or "HH:MM:SS[.f]", then "Z", "+HH:MM", "+HHMM" or "+HH".
// Only successes are taken; anything else (errors included) goes through
// the general steps, which give the same value for these shapes.
std::optional<OffsetDateTime> common_offset_form(std::string_view text) {
  // The shortest accepted text is 10 characters of date, 'T', 5 of time and 'Z', which makes 17.
  // Requiring a leading digit sends signed years to the general steps.
  if (text.size() < 17 || text[10] != 'T' || text[0] < '0' || text[0] > '9') return std::nullopt;
  size_t pos = text.size() - 1;
  int32_t offset = 0;
  if (text[pos] != 'Z') {
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    while (pos > 11 && (digit(pos) || text[pos] == ':')) --pos;
    std::string_view o = text.substr(pos);
    if (o[0] != '+' && o[0] != '-') return std::nullopt;
    int h, m = 0;
    auto two = [&](size_t i) { return (o[i] - '0') * 10 + (o[i + 1] - '0'); };
    // The backward scan passed over digits and colons only, so the two shapes without a colon
    // below are known to be all digits. This one must test each place, since a colon could stand
    // in any of them.
    if (o.size() == 6 && o[3] == ':' && digit(pos + 1) && digit(pos + 2) && digit(pos + 4) &&
        digit(pos + 5)) {
      h = two(1), m = two(4);
    } else if (o.size() == 5 && o.find(':') == std::string_view::npos) {
      h = two(1), m = two(3);
    } else if (o.size() == 3 && o.find(':') == std::string_view::npos) {
      h = two(1);
    } else {
      return std::nullopt;
    }
    // For "+05:30" this is 5 * 3600 + 30 * 60 = 19800. The range check sees the magnitude, and the
    // sign is applied after it.
    offset = h * 3600 + m * 60;
    if (!check_offset_seconds(offset)) return std::nullopt;
    if (o[0] == '-') offset = -offset;
  }
  std::string_view time_text = text.substr(11, pos - 11);
  // Five characters are "HH:MM" and eight or more hold seconds; the lengths between fit neither
  // pattern.
  if (time_text.size() != 5 && time_text.size() < 8) return std::nullopt;
  auto date = read_date_pattern(text.substr(0, 10));
  auto time = read_time_pattern(time_text, time_text.size() != 5);
  if (!date || !time) return std::nullopt;
  return offset_date_time_from_local(CivilDateTime{*date, *time}, offset);
}

TemporalResult datetime_from_text(std::string_view text) {
  Rfc3339 r;
  if (read_rfc3339(text, r)) return date_time_value(OffsetDateTime{r.utc, r.offset}, {});
  if (auto dt = common_offset_form(text)) return date_time_value(*dt, std::nullopt);
  // Only an empty result falls through to the offset form. An error from the bracket form ends the
  // reading at once, so a bad zone name is not hidden by a later message.
  if (!text.empty() && text.back() == ']' && text.find('[') != std::string_view::npos) {
    std::optional<Value> v = QUARL_TRY(datetime_from_bracket_text(text));
    if (v) return std::move(*v);
  }
  return datetime_from_offset_text(text);
}

// The date of a map with a base date (`base`) or without one.
Result<CivilDate, ExecutorError> map_date(const ValueMap& m, std::optional<CivilDate> base) {
  // Without a base the first key present decides the calendar: week, then ordinalDay, then
  // quarter, then plain year, month and day. Keys of a calendar further down the list do not
  // change that choice.
  if (!base) {
    if (m.contains("week")) return week_date_from_map(m);
    if (m.contains("ordinalDay")) return ordinal_date_from_map(m);
    if (m.contains("quarter")) return quarter_date_from_map(m);
    // Missing parts default to the statement's year, month 1 and day 1, so {month: 3} means 1
    // March of that year. value_or evaluates its argument, so the clock is read even when the map
    // has a year.
    int64_t year = int_field(m, "year").value_or(statement_clock().date.year);
    int64_t month = int_field(m, "month").value_or(1);
    int64_t day = int_field(m, "day").value_or(1);
    auto d = make_civil_date(year, month, day);
    if (!d) return err(invalid_date_parts(year, month, day));
    return *d;
  }
  if (const Value* week = map_entry(m, "week")) {
    if (!week->is(ValueKind::Integer)) return err(invalid_argument("week must be an integer"));
    // The default is the base's ISO year, which can differ from its calendar year. 2024-12-30 is
    // the Monday of week 1 of 2025, so week 1 on that base gives 2024-12-30 again; with the
    // calendar year 2024 it would give 2024-01-01.
    int64_t year = int_field(m, "year").value_or(iso_week(*base).year);
    int64_t dow = int_field(m, "dayOfWeek").value_or(iso_weekday(*base));
    if (dow < 1 || dow > 7) return err(day_of_week_range(dow));
    auto d = civil_from_iso_week(year, week->as_int(), dow);
    if (!d)
      return err(invalid_argument("Invalid ISO week date: year=" + std::to_string(year) +
                                  ", week=" + std::to_string(week->as_int())));
    return *d;
  }
  // Missing parts come from the base and the day is not clamped: month 2 on a base of 2024-01-31
  // asks for 31 February and ends in the error below.
  int64_t year = int_field(m, "year").value_or(base->year);
  int64_t month = int_field(m, "month").value_or(base->month);
  int64_t day = int_field(m, "day").value_or(base->day);
  auto d = make_civil_date(year, month, day);
  if (!d) return err(invalid_date_parts(year, month, day));
  return *d;
}

Result<CivilDate, ExecutorError> date_parameter(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Date: return v.as_date().date;
    // The date is the one shown at the value's own offset, not the UTC one: 23:30 UTC at +01:00
    // counts as the next day.
    case ValueKind::DateTime: return wall_time(v.as_date_time().datetime).date;
    case ValueKind::LocalDateTime: return v.as_local_date_time().datetime.date;
    default: return err(invalid_argument("date parameter must be a Date, DateTime, or LocalDateTime"));
  }
}

constexpr std::string_view kTimeParameter =
    "time parameter must be a Time, LocalTime, DateTime, or LocalDateTime";

// A "datetime" entry takes precedence over "date", and a "time" entry then replaces the base's
// time. A time alone does not count as a base, so the date falls back to map_date's own defaults.
// Single fields are applied last and override all of these.
TemporalResult localdatetime_from_map(const ValueMap& m) {
  CivilDateTime base{CivilDate{statement_clock().date.year, 1, 1}, TimeOfDay{}};
  bool has_base = false;
  if (const Value* dv = map_entry(m, "datetime")) {
    if (dv->is(ValueKind::DateTime)) base = wall_time(dv->as_date_time().datetime);
    else if (dv->is(ValueKind::LocalDateTime)) base = dv->as_local_date_time().datetime;
    else return err(invalid_argument("datetime parameter must be a LocalDateTime or DateTime"));
    has_base = true;
  } else if (const Value* dv = map_entry(m, "date")) {
    base = CivilDateTime{QUARL_TRY(date_parameter(*dv)), TimeOfDay{}};
    has_base = true;
  }
  if (const Value* tv = map_entry(m, "time")) {
    switch (tv->kind()) {
      case ValueKind::Time: base.time = tv->as_time().time; break;
      case ValueKind::LocalTime: base.time = tv->as_local_time().time; break;
      case ValueKind::DateTime: base.time = wall_time(tv->as_date_time().datetime).time; break;
      case ValueKind::LocalDateTime: base.time = tv->as_local_date_time().datetime.time; break;
      default: return err(fail(kTimeParameter));
    }
  }
  CivilDate date = QUARL_TRY(map_date(m, has_base ? std::optional(base.date) : std::nullopt));
  TimeOfDay time = QUARL_TRY(time_from_fields(m, base.time));
  return Value::local_date_time(LocalDateTimeValue{CivilDateTime{date, time}});
}

// Wall time at a fixed offset under the range rule.
TemporalResult at_fixed_offset(const CivilDateTime& wall, int32_t offset,
                               std::optional<std::string> name = std::nullopt) {
  auto dt = offset_date_time_from_local(wall, offset);
  if (!dt) return err(fail(kOutOfRange));
  return date_time_value(*dt, std::move(name));
}

// Works on wall time until the date and time fields are in, and only then settles the offset.
// Three things steer that last part: the base's offset, its zone name if it has one, and the map's
// "timezone". base_zone views a string owned by a value inside the map, so it must not outlive the
// map; results get their own copy.
TemporalResult datetime_from_map(const ValueMap& m) {
  CivilDateTime base{CivilDate{statement_clock().date.year, 1, 1}, TimeOfDay{}};
  int32_t base_offset = 0;
  bool offset_from_base = false;  // the base was a Time or a DateTime
  std::optional<std::string_view> base_zone;
  const Value* dv = map_entry(m, "datetime");
  const Value* tv = map_entry(m, "time");
  if (dv) {
    if (dv->is(ValueKind::DateTime)) {
      const DateTimeValue& x = dv->as_date_time();
      base = wall_time(x.datetime);
      base_offset = x.datetime.offset;
      offset_from_base = true;
      if (x.timezone_name) base_zone = *x.timezone_name;
    } else if (dv->is(ValueKind::LocalDateTime)) {
      base = dv->as_local_date_time().datetime;
    } else {
      return err(invalid_argument("datetime parameter must be a DateTime or LocalDateTime"));
    }
  } else if (const Value* date_v = map_entry(m, "date")) {
    base = CivilDateTime{QUARL_TRY(date_parameter(*date_v)), TimeOfDay{}};
  }
  if (tv) {
    switch (tv->kind()) {
      case ValueKind::Time:
        base.time = tv->as_time().time;
        base_offset = tv->as_time().offset;
        offset_from_base = true;
        break;
      case ValueKind::LocalTime: base.time = tv->as_local_time().time; break;
      case ValueKind::DateTime: {
        const DateTimeValue& x = tv->as_date_time();
        base.time = wall_time(x.datetime).time;
        base_offset = x.datetime.offset;
        offset_from_base = true;
        // The time's DateTime replaces the zone as well as the offset, so a zone taken from
        // "datetime" is dropped when this value has no name.
        base_zone = x.timezone_name ? std::optional<std::string_view>(*x.timezone_name)
                                    : std::nullopt;
        break;
      }
      case ValueKind::LocalDateTime: base.time = tv->as_local_date_time().datetime.time; break;
      default: return err(fail(kTimeParameter));
    }
  }
  // Unlike in localdatetime_from_map, a time alone counts as a base here, and missing date parts
  // then come from 1 January of the statement's year.
  bool has_base = dv || tv || m.contains("date");
  CivilDate date = QUARL_TRY(map_date(m, has_base ? std::optional(base.date) : std::nullopt));
  TimeOfDay time = QUARL_TRY(time_from_fields(m, base.time));
  CivilDateTime wall{date, time};

  const Value* tz = map_entry(m, "timezone");
  int32_t target = (dv || tv) ? base_offset : 0;
  if (tz) {
    if (!tz->is(ValueKind::String)) return err(invalid_argument("timezone must be a string"));
    // This also runs for zone names, although target is used only for the fixed forms, so an error
    // from it ends the call before any zone lookup.
    target = QUARL_TRY(parse_timezone_offset(tz->as_string()));
  }
  // The base's zone reads the wall time again: its offset there (in a fold
  // the base's own offset when it is one of the two, else the earlier).
  const NamedZone* base_named = base_zone ? find_named_zone(*base_zone) : nullptr;
  if (base_named) {
    // Changed fields can move the wall time across a clock change: a base of 2024-07-01 12:00 in
    // Europe/Paris is at +02:00, but with month 1 the offset becomes +01:00.
    WallOffsets w = zone_wall_offsets(*base_named, wall);
    if (w.kind == WallOffsets::Kind::Gap) return err(fail(kDstGap));
    base_offset = w.kind == WallOffsets::Kind::Fold ? fold_offset(w, base_offset) : w.before;
  }

  // Without a "timezone" entry the base's zone and name are kept. A base zone that find_named_zone
  // does not know falls back to the numeric offset and loses its name.
  if (!tz) {
    if (base_named) return at_fixed_offset(wall, base_offset, std::string(*base_zone));
    return at_fixed_offset(wall, target);
  }
  std::string_view tz_text = tz->as_string();
  bool fixed = tz_text == "Z" || (!tz_text.empty() && (tz_text[0] == '+' || tz_text[0] == '-'));
  // A base with an offset is converted, while a local base is only labelled. With timezone
  // "+05:00", a base of 12:00+02:00 is 10:00 UTC and gives 15:00+05:00; a local 12:00 gives
  // 12:00+05:00.
  if (offset_from_base) {
    // The base's instant stays; it is shown in the target offset or zone.
    auto utc = add_seconds(wall, -static_cast<int64_t>(base_offset));
    if (!utc) return err(fail(kOutOfRange));
    std::optional<OffsetDateTime> dt;
    std::optional<std::string> name;
    if (fixed) {
      dt = instant_at_offset(*utc, target);
    } else {
      const NamedZone* zone = find_named_zone(tz_text);
      if (!zone) return err(invalid_argument("Unknown timezone: " + std::string(tz_text)));
      // An instant has exactly one offset in a zone, so gaps and folds need no handling on this
      // path.
      dt = instant_at_offset(*utc, zone_offset_at(*zone, utc_seconds(*utc)));
      name = std::string(tz_text);
    }
    if (!dt) return err(fail(kOutOfRange));
    return date_time_value(*dt, std::move(name));
  }
  if (fixed) return at_fixed_offset(wall, target);
  const NamedZone* zone = find_named_zone(tz_text);
  if (!zone) return err(invalid_argument("Unknown timezone: " + std::string(tz_text)));
  // Here the wall time itself is read in the zone. In Europe/Paris 2024-03-31 02:30 was skipped
  // and is an error, while 2024-10-27 02:30 came twice and fold_offset picks one of its offsets.
  WallOffsets w = zone_wall_offsets(*zone, wall);
  if (w.kind == WallOffsets::Kind::Gap) return err(fail(kDstGap));
  if (w.kind == WallOffsets::Kind::Fold) {
    auto dt = offset_date_time_from_local(wall, fold_offset(w));
    if (!dt) return err(fail(kFoldOutOfRange));
    return date_time_value(*dt, std::string(tz_text));
  }
  return at_fixed_offset(wall, w.before, std::string(tz_text));
}

// The UTC instant `seconds` + `nanos` after the epoch; none out of range
// or when the nanoseconds are no valid fraction (a leap second only on the
// last second of a minute).
std::optional<OffsetDateTime> epoch_instant(int64_t seconds, int64_t nanos) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t sod = seconds % kSecondsPerDay;
  if (sod < 0) {
    sod += kSecondsPerDay;
    --days;
  }
  // Fractions of a whole second or more are how a leap second is held: 1,500,000,000 is accepted
  // with seconds = 59, but with seconds = 60 the remainder is 0 and the result is none.
  if (nanos < 0 || nanos >= 2 * int64_t{kNanosPerSecond}) return std::nullopt;
  if (nanos >= kNanosPerSecond && sod % 60 != 59) return std::nullopt;
  auto d = civil_from_days(days);
  if (!d) return std::nullopt;
  return OffsetDateTime{CivilDateTime{*d, TimeOfDay{static_cast<uint32_t>(sod),
                                                    static_cast<uint32_t>(nanos)}},
                        0};
}

}  // namespace

TemporalResult datetime_function(std::span<Value> args) {
  if (args.size() > 1) return err(invalid_argument("datetime() takes 0 or 1 arguments"));
  if (args.empty()) return date_time_value(OffsetDateTime{statement_clock(), 0}, std::nullopt);
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String: return datetime_from_text(a.as_string());
    case ValueKind::Map: return datetime_from_map(a.as_map());
    case ValueKind::DateTime: return a;
    case ValueKind::LocalDateTime:
      // The local wall time is taken as UTC, with offset 0 and no zone name.
      return date_time_value(OffsetDateTime{a.as_local_date_time().datetime, 0}, std::nullopt);
    default:
      return err(invalid_argument("datetime() requires a string, map, DateTime, or LocalDateTime"));
  }
}

TemporalResult localdatetime_function(std::span<Value> args) {
  if (args.size() > 1) return err(invalid_argument("localdatetime() takes 0 or 1 arguments"));
  if (args.empty()) return Value::local_date_time(LocalDateTimeValue{statement_clock()});
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String: return localdatetime_from_text(a.as_string());
    case ValueKind::Map: return localdatetime_from_map(a.as_map());
    case ValueKind::DateTime:
      // Keeps the time as displayed and drops the offset: 12:00+02:00 becomes 12:00, not 10:00.
      return Value::local_date_time(LocalDateTimeValue{wall_time(a.as_date_time().datetime)});
    case ValueKind::LocalDateTime: return a;
    default:
      return err(invalid_argument(
          "localdatetime() requires a string, map, LocalDateTime, or DateTime"));
  }
}

TemporalResult datetime_fromepoch(std::span<Value> args) {
  if (args.empty() || args.size() > 2)
    return err(invalid_argument(
        "datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])"));
  // Arguments are checked from left to right, so Null seconds give Null whatever the second
  // argument is, while seconds of a wrong kind fail even when the nanoseconds are Null.
  if (args[0].is_null()) return Value();
  if (!args[0].is(ValueKind::Integer))
    return err(invalid_argument("datetime.fromepoch() requires an integer for seconds"));
  int64_t seconds = args[0].as_int();
  int64_t nanos = 0;
  if (args.size() == 2) {
    if (args[1].is_null()) return Value();
    if (!args[1].is(ValueKind::Integer))
      return err(invalid_argument("datetime.fromepoch() requires an integer for nanoseconds"));
    nanos = args[1].as_int();
  }
  auto dt = epoch_instant(seconds, nanos);
  if (!dt) return err(invalid_argument("Invalid epoch seconds: " + std::to_string(seconds)));
  return date_time_value(*dt, std::nullopt);
}

TemporalResult datetime_fromepochmillis(std::span<Value> args) {
  if (args.size() != 1)
    return err(invalid_argument(
        "datetime.fromepochmillis() requires exactly 1 argument (milliseconds)"));
  if (args[0].is_null()) return Value();
  if (!args[0].is(ValueKind::Integer))
    return err(invalid_argument("datetime.fromepochmillis() requires an integer"));
  int64_t ms = args[0].as_int();
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  // Floors the split so that the fraction is never negative: -1 ms gives 0 and -1, corrected to
  // second -1 and 999 ms. The fraction stays below one second, so epoch_instant can fail only on
  // the date's range.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  auto dt = epoch_instant(seconds, rest * 1000000);
  if (!dt) return err(invalid_argument("Invalid epoch milliseconds: " + std::to_string(ms)));
  return date_time_value(*dt, std::nullopt);
}

}  // namespace quarl

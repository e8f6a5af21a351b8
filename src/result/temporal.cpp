/*
 * Turns temporal values into toString text, debug text and JSON payloads, and reads the payloads
 * back. Date-times are held as UTC plus an offset in seconds; the texts shift them to wall time
 * first, through local() or, for JSON, at an offset rounded to the minute in rfc3339_text. The
 * write_payload functions and the readers agree on member names, and the readers share
 * read_struct, which hands each field to a callback that checks and stores it. Identity of
 * date-times follows their debug text, so the two must change together.
 */
#include "result/temporal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "result/value.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace quarl {

namespace {

// The longest int64_t text, "-9223372036854775808", has 20 characters, so to_chars always has room
// and its error code needs no check.
void append_signed(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Digits come out lowest first and are copied back in reverse: 120 fills buf with "021" and
// appends "120". The do loop runs once even for 0, which gives "0". The largest value has 39
// digits, so 48 bytes are enough.
void append_i128(std::string& out, unsigned __int128 v) {
  char buf[48];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

// Sign, HH:MM and ":SS" when the seconds are not zero.
void append_offset_hms(std::string& out, int32_t offset) {
  out.push_back(offset < 0 ? '-' : '+');
  // Widened before the negation, since -INT32_MIN does not fit in int32_t.
  uint32_t mag = offset < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(offset))
                            : static_cast<uint32_t>(offset);
  // An offset of -5430 has mag 5430: 5430 / 3600 is 1, 90 % 60 is 30 and 5430 % 60 is 30, which
  // gives "-01:30:30".
  append_2digits(out, mag / 3600);
  out.push_back(':');
  append_2digits(out, mag / 60 % 60);
  if (mag % 60 != 0) {
    out.push_back(':');
    append_2digits(out, mag % 60);
  }
}

// toString fraction: "." and fraction_digits when not zero (a leap second's
// excess only).
void append_fraction(std::string& out, const TimeOfDay& t) {
  // In a leap second nanos reaches a full second or more; 1,500,000,000 leaves 500,000,000 here,
  // and the whole second is not part of the fraction.
  uint32_t ns = t.nanos % kNanosPerSecond;
  if (ns != 0) {
    out.push_back('.');
    append_fraction_digits(out, ns);
  }
}

// When the shifted time falls outside the calendar, the sign of the shift tells which end was
// passed: a negative one gives the first day of the range at its default time, any other the last
// nanosecond of the last day. Callers thus always get a date-time, never a failure.
CivilDateTime clamp_shift(const CivilDateTime& utc, int64_t seconds) {
  auto r = add_seconds(utc, seconds);
  if (r) return *r;
  return seconds < 0 ? CivilDateTime{CivilDate{static_cast<int32_t>(kMinOrdinaryYear), 1, 1}, {}}
                     : CivilDateTime{CivilDate{static_cast<int32_t>(kMaxOrdinaryYear), 12, 31},
                                     TimeOfDay{kSecondsPerDay - 1, kNanosPerSecond - 1}};
}

}  // namespace

CivilDateTime OffsetDateTime::local() const { return clamp_shift(utc, offset); }

std::optional<OffsetDateTime> offset_date_time_from_local(const CivilDateTime& wall,
                                                          int32_t offset) {
  // Offsets count east of UTC, so going from wall time to UTC subtracts: 01:30 at 3600 is 00:30
  // UTC. Unlike local(), a result outside the range is refused and not clamped, so no altered
  // instant is ever stored.
  auto utc = add_seconds(wall, -static_cast<int64_t>(offset));
  if (!utc) return std::nullopt;
  return OffsetDateTime{*utc, offset};
}

// ---- toString ---------------------------------------------------------------------

std::string offset_text(int32_t offset) {
  // Only toString shortens a zero offset to "Z"; append_debug_offset calls append_offset_hms
  // directly and keeps "+00:00".
  if (offset == 0) return "Z";
  std::string s;
  append_offset_hms(s, offset);
  return s;
}

void append_date_value(std::string& out, const DateValue& v) { append_date(out, v.date); }

void append_local_time_value(std::string& out, const LocalTimeValue& v) {
  append_hms(out, v.time);
  append_fraction(out, v.time);
}

// The time is already wall time at its offset, so it is written without a shift.
void append_time_value(std::string& out, const TimeValue& v) {
  append_hms(out, v.time);
  append_fraction(out, v.time);
  out.append(offset_text(v.offset));
}

void append_local_date_time_value(std::string& out, const LocalDateTimeValue& v) {
  append_date(out, v.datetime.date);
  out.push_back('T');
  append_hms(out, v.datetime.time);
  append_fraction(out, v.datetime.time);
}

void append_date_time_value(std::string& out, const DateTimeValue& v) {
  CivilDateTime wall = v.datetime.local();
  append_date(out, wall.date);
  out.push_back('T');
  const TimeOfDay& t = wall.time;
  // The time takes its shortest form: a fraction forces the seconds out, and so do non-zero
  // seconds alone, while 10:30:00 becomes "10:30". The nanos test in the second branch catches a
  // leap second of exactly one extra second, whose fraction is zero and which the first test lets
  // through.
  if (t.nanos % kNanosPerSecond != 0) {
    append_hms(out, t);
    append_fraction(out, t);
  } else if (t.second() != 0 || t.nanos >= kNanosPerSecond) {
    append_hms(out, t);
  } else {
    append_2digits(out, t.hour());
    out.push_back(':');
    append_2digits(out, t.minute());
  }
  out.append(offset_text(v.datetime.offset));
  if (v.timezone_name) {
    out.push_back('[');
    out.append(*v.timezone_name);
    out.push_back(']');
  }
}

void append_duration_value(std::string& out, const DurationValue& v) {
  out.push_back('P');
  if (v.months != 0) {
    // Division truncates toward zero, so years and rest share the sign of months: -14 gives -1 and
    // -2, written "-1Y-2M".
    int64_t years = v.months / 12;
    int64_t rest = v.months % 12;
    if (years != 0) {
      append_signed(out, years);
      out.push_back('Y');
    }
    if (rest != 0) {
      append_signed(out, rest);
      out.push_back('M');
    }
  }
  if (v.days != 0) {
    append_signed(out, v.days);
    out.push_back('D');
  }
  // With no time part the text ends after the days, as in "P3D". A duration with all four fields
  // zero would be a bare "P", so it gets "T0S".
  if (v.seconds == 0 && v.nanos == 0) {
    if (v.months == 0 && v.days == 0) out.append("T0S");
    return;
  }
  out.push_back('T');
  // Seconds and nanos may differ in sign, so they are joined before any splitting: 1 second and
  // -500,000,000 nanos make 500,000,000. The product needs 128 bits because seconds may span the
  // whole int64_t range.
  __int128 t = static_cast<__int128>(v.seconds) * kNanosPerSecond + v.nanos;
  // Reached when two non-zero fields cancel, such as 1 second and -1,000,000,000 nanos. The "T" is
  // already written, so with 3 days the text is "P3DT0S".
  if (t == 0) {
    out.append("0S");
    return;
  }
  const char* sign = t < 0 ? "-" : "";
  unsigned __int128 a = t < 0 ? static_cast<unsigned __int128>(-t) : static_cast<unsigned __int128>(t);
  constexpr unsigned __int128 kNsMinute = static_cast<unsigned __int128>(60) * kNanosPerSecond;
  constexpr unsigned __int128 kNsHour = kNsMinute * 60;
  // The split works on the magnitude and repeats the sign on each part: -3661 seconds give
  // "-1H-1M-1S". Hours are not carried into days, so 90,000 seconds give "25H".
  unsigned __int128 h = a / kNsHour;
  if (h >= 1) {
    out.append(sign);
    append_i128(out, h);
    out.push_back('H');
  }
  unsigned __int128 m = (a / kNsMinute) % 60;
  if (m >= 1) {
    out.append(sign);
    append_i128(out, m);
    out.push_back('M');
  }
  unsigned __int128 r = a % kNsMinute;
  if (r != 0) {
    out.append(sign);
    // The whole seconds are written even when 0, so a part below one second still has a digit
    // before its point, and minus half a second keeps its sign as "-0.".
    append_i128(out, r / kNanosPerSecond);
    uint32_t frac = static_cast<uint32_t>(r % kNanosPerSecond);
    if (frac != 0) {
      out.push_back('.');
      append_fraction_digits(out, frac);
    }
    out.push_back('S');
  }
}

// Defines each fmt_ function as its append_ form run on an empty string, so the two can't give
// different texts.
#define QUARL_FMT(name, T, app) \
  std::string name(const T& v) { \
    std::string s;              \
    app(s, v);                  \
    return s;                   \
  }
QUARL_FMT(fmt_date_value, DateValue, append_date_value)
QUARL_FMT(fmt_time_value, TimeValue, append_time_value)
QUARL_FMT(fmt_local_time_value, LocalTimeValue, append_local_time_value)
QUARL_FMT(fmt_date_time_value, DateTimeValue, append_date_time_value)
QUARL_FMT(fmt_local_date_time_value, LocalDateTimeValue, append_local_date_time_value)
QUARL_FMT(fmt_duration_value, DurationValue, append_duration_value)
#undef QUARL_FMT

bool date_time_identical(const DateTimeValue& a, const DateTimeValue& b) {
  if (a.datetime.offset != b.datetime.offset || a.timezone_name != b.timezone_name) return false;
  // With a whole-minute offset the stored fields decide, so second 59 with 1,000,000,000 nanos
  // differs from the start of the next second. With an offset such as +01:00:30 those two read the
  // same on the wall clock, and comparing plain nanoseconds makes them equal.
  if (a.datetime.offset % 60 == 0) return a.datetime.utc == b.datetime.utc;
  return epoch_nanos(a.datetime.utc) == epoch_nanos(b.datetime.utc);
}

// Coarser than date_time_identical: a leap second and the next second's start share a key at any
// offset, even where they are not identical. It therefore suits a hash but can't replace the
// equality.
__int128 date_time_identity_nanos(const DateTimeValue& v) { return epoch_nanos(v.datetime.utc); }

std::strong_ordering cmp_duration_value(const DurationValue& a, const DurationValue& b) {
  // Units are never converted into each other, so 1 month sorts after 40 days, and a later
  // component counts only when the earlier ones tie.
  if (auto c = a.months <=> b.months; c != 0) return c;
  if (auto c = a.days <=> b.days; c != 0) return c;
  // 1 second with 0 nanos ties with 0 seconds and 1,000,000,000 nanos, although operator== tells
  // them apart; an equal order does not mean equal fields.
  __int128 ta = static_cast<__int128>(a.seconds) * kNanosPerSecond + a.nanos;
  __int128 tb = static_cast<__int128>(b.seconds) * kNanosPerSecond + b.nanos;
  return ta <=> tb;
}

// ---- Debug texts ---------------------------------------------------------------

void append_debug_offset(std::string& out, int32_t offset) { append_offset_hms(out, offset); }

// append_time also writes the JSON payloads of times, so a change to it shows in both texts.
static void append_debug_time(std::string& out, const TimeOfDay& t) { append_time(out, t); }

void append_debug(std::string& out, const DateValue& v) {
  out.append("DateValue { date: ");
  append_date(out, v.date);
  out.append(" }");
}

void append_debug(std::string& out, const TimeValue& v) {
  out.append("TimeValue { time: ");
  append_debug_time(out, v.time);
  out.append(", offset: ");
  append_debug_offset(out, v.offset);
  out.append(" }");
}

void append_debug(std::string& out, const LocalTimeValue& v) {
  out.append("LocalTimeValue { time: ");
  append_debug_time(out, v.time);
  out.append(" }");
}

void append_debug(std::string& out, const DateTimeValue& v) {
  out.append("DateTimeValue { datetime: ");
  // Shows the wall time and not the stored UTC; date_time_identical depends on this choice.
  append_date_time(out, v.datetime.local());
  append_debug_offset(out, v.datetime.offset);
  out.append(", timezone_name: ");
  if (v.timezone_name) {
    out.append("Some(");
    append_string_debug(out, *v.timezone_name);  // the engine's string debug text
    out.push_back(')');
  } else {
    out.append("None");
  }
  out.append(" }");
}

void append_debug(std::string& out, const LocalDateTimeValue& v) {
  out.append("LocalDateTimeValue { datetime: ");
  append_date_time(out, v.datetime);
  out.append(" }");
}

// Prints the four fields as stored. Durations that share a toString text, such as 1 second and
// 1,000,000,000 nanos, stay distinct here.
void append_debug(std::string& out, const DurationValue& v) {
  out.append("DurationValue { months: ");
  append_signed(out, v.months);
  out.append(", days: ");
  append_signed(out, v.days);
  out.append(", seconds: ");
  append_signed(out, v.seconds);
  out.append(", nanos: ");
  append_signed(out, v.nanos);
  out.append(" }");
}

// ---- JSON payloads ----------------------------------------------------------------

std::string rfc3339_text(const OffsetDateTime& dt) {
  // Offsets with seconds are written rounded to the minute (half away from
  // zero); the wall time is the one at the rounded offset, so the text still
  // names the same instant.
  int64_t mag = dt.offset < 0 ? -static_cast<int64_t>(dt.offset) : dt.offset;
  // 23:59:30 and beyond would round to 24:00, which no RFC 3339 reader
  // takes; such offsets are written as 23:59 (the wall time follows).
  int64_t minutes = std::min<int64_t>((mag + 30) / 60, 23 * 60 + 59);
  // Rounding works on the magnitude, so both signs behave alike: 5430 gives 5460 / 60 = 91 minutes
  // and -5430 gives -91, while 5429 gives 90.
  int32_t rounded = static_cast<int32_t>(dt.offset < 0 ? -minutes * 60 : minutes * 60);
  auto wall = add_seconds(dt.utc, rounded);
  if (!wall) {
    // Within a minute of either end of the calendar the wall time at the
    // rounded offset may lie outside it; the whole minute on the offset's
    // other side keeps it inside, and the instant exact.
    int32_t other = rounded < dt.offset ? rounded + 60 : rounded - 60;
    // The other side can itself be 24:00: an offset of 86,370 is capped at 86,340, and one minute
    // further is 86,400, which is refused here for the same reason as above.
    if (other >= -(23 * 3600 + 59 * 60) && other <= 23 * 3600 + 59 * 60) {
      wall = add_seconds(dt.utc, other);
      if (wall) {
        // The offset digits are written from minutes, so it has to follow the new offset, or the
        // text would pair one offset with the wall time of another.
        rounded = other;
        minutes = rounded < 0 ? -rounded / 60 : rounded / 60;
      }
    }
  }
  std::string s;
  // If neither minute gives a wall time in range, the end of the range is written, so the function
  // always returns a text.
  append_date_time(s, wall ? *wall : clamp_shift(dt.utc, rounded));
  // The sign is the offset's own: a few seconds west of UTC is "-00:00".
  s.push_back(dt.offset < 0 ? '-' : '+');
  append_2digits(s, static_cast<uint32_t>(minutes / 60));
  s.push_back(':');
  append_2digits(s, static_cast<uint32_t>(minutes % 60));
  return s;
}

// In each write_payload the member names are those the matching reader looks up, so a name must be
// changed on both sides. Any writer error is passed to the caller, which may leave the object
// unfinished.
Status<WriteError> write_payload(JsonWriter& w, const DateValue& v) {
  std::string s;
  append_date(s, v.date);
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.member("date", s));
  return w.end_object();
}

Status<WriteError> write_payload(JsonWriter& w, const TimeValue& v) {
  std::string s;
  append_time(s, v.time);
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.member("time", s));
  // The offset goes out as a plain number of seconds, so unlike the offset in rfc3339_text it
  // loses nothing to rounding.
  QUARL_CHECK(w.member_int("offset", v.offset));
  return w.end_object();
}

Status<WriteError> write_payload(JsonWriter& w, const LocalTimeValue& v) {
  std::string s;
  append_time(s, v.time);
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.member("time", s));
  return w.end_object();
}

Status<WriteError> write_payload(JsonWriter& w, const DateTimeValue& v) {
  QUARL_CHECK(w.begin_object());
  // An offset with seconds comes back from this text as a whole-minute one; the instant survives
  // but the exact offset does not.
  QUARL_CHECK(w.member("datetime", rfc3339_text(v.datetime)));
  // No member is written when there is no zone name; the reader takes both a missing member and
  // null as none.
  if (v.timezone_name) QUARL_CHECK(w.member("timezone_name", *v.timezone_name));
  return w.end_object();
}

Status<WriteError> write_payload(JsonWriter& w, const LocalDateTimeValue& v) {
  std::string s;
  append_date_time(s, v.datetime);
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.member("datetime", s));
  return w.end_object();
}

Status<WriteError> write_payload(JsonWriter& w, const DurationValue& v) {
  // The components are written without carrying or matching signs, so reading them back restores
  // the same four fields.
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.member_int("months", v.months));
  QUARL_CHECK(w.member_int("days", v.days));
  QUARL_CHECK(w.member_int("seconds", v.seconds));
  QUARL_CHECK(w.member_int("nanos", v.nanos));
  return w.end_object();
}

// ---- Payload readers --------------------------------------------------------------

namespace {

// Without positions the same message is built as a plain error, so callers can pass pos in either
// case.
JsonError json_error_at(std::string msg, JsonPos pos, bool positions) {
  return positions ? JsonError::at(std::move(msg), pos) : JsonError::plain(std::move(msg));
}

// Reads one payload struct from an object (keys in any order, unknown keys
// skipped, the first `required` fields mandatory) or from an array (fields in
// declared order). Fields are handed to `on_field` in document order, so the
// first fault in the text is the one reported.
template <size_t N, class F>
Status<JsonError> read_struct(const JsonValue& v, std::string_view name,
                              const std::array<std::string_view, N>& fields, size_t required,
                              bool positions, F&& on_field) {
  if (v.kind == JsonValue::Kind::Object) {
    std::array<bool, N> seen{};
    for (const JsonMember& m : v.members) {
      size_t i = 0;
      while (i < N && m.key != fields[i]) ++i;
      // Unknown keys are skipped before the duplicate test, so a repeated unknown key is no error.
      if (i == N) continue;
      // Tested before the value is read, so a repeated field is reported as a duplicate even if
      // its second value is bad too.
      if (seen[i]) return err(json_error_at("duplicate field `" + m.key + "`", m.key_end, positions));
      seen[i] = true;
      QUARL_CHECK(on_field(i, m.value));
    }
    // Looks only at the first `required` entries, so optional fields must stand last in the list.
    // If several are missing, the first in declared order is named.
    for (size_t i = 0; i < required; ++i)
      if (!seen[i])
        return err(json_error_at("missing field `" + std::string(fields[i]) + "`", v.end, positions));
    return Unit{};
  }
  if (v.kind == JsonValue::Kind::Array) {
    for (size_t i = 0; i < N; ++i) {
      // The array form has no optional fields: a DateTimeValue array with one element fails with
      // "invalid length 1, expected struct DateTimeValue with 2 elements", so a missing zone name
      // must be given as null.
      if (i >= v.items.size()) {
        std::string m = "invalid length " + std::to_string(v.items.size()) + ", expected struct " +
                        std::string(name) + " with " + std::to_string(N) +
                        (N == 1 ? " element" : " elements");
        return err(json_error_at(std::move(m), v.end, positions));
      }
      QUARL_CHECK(on_field(i, v.items[i]));
    }
    // Checked after the declared fields have been read, so a fault in one of them is reported
    // before the surplus.
    if (v.items.size() > N) {
      JsonPos p = v.items[N].begin;
      ++p.column;  // reported at the first byte of the extra element
      return err(json_error_at("trailing characters", p, positions));
    }
    return Unit{};
  }
  return err(json_invalid_type(v, "struct " + std::string(name), positions));
}

// The returned view points into v, so it must be parsed or copied while v is alive.
Result<std::string_view, JsonError> text_field(const JsonValue& v, std::string_view expected,
                                               bool positions) {
  if (v.kind != JsonValue::Kind::String) return err(json_invalid_type(v, expected, positions));
  return std::string_view(v.text);
}

// A calendar text; the parser's message is reported at the end of the text.
template <class T>
Result<T, JsonError> calendar(Result<T, std::string>&& r, const JsonValue& v, bool positions) {
  if (!r.ok()) return err(json_error_at(std::move(r).error(), v.end, positions));
  return std::move(r).value();
}

Result<int64_t, JsonError> int_field(const JsonValue& v, int64_t lo, int64_t hi,
                                     std::string_view expected, bool positions) {
  if (v.kind == JsonValue::Kind::Int || v.kind == JsonValue::Kind::UInt) {
    // An unsigned value is compared with hi alone, in unsigned arithmetic so that large values
    // don't wrap to negative. This needs hi to be non-negative and lo to be at most 0, as in the
    // calls below.
    bool fits = v.kind == JsonValue::Kind::Int
                    ? v.int_value >= lo && v.int_value <= hi
                    : v.uint_value <= static_cast<uint64_t>(hi);
    if (fits)
      return v.kind == JsonValue::Kind::Int ? v.int_value : static_cast<int64_t>(v.uint_value);
    // A number outside the range is an invalid value, while anything that is not an integer falls
    // through to the type error below.
    return err(json_error_at("invalid value: " + describe_json_value(v) + ", expected " +
                      std::string(expected),
                  v.end, positions));
  }
  return err(json_invalid_type(v, expected, positions));
}

// These complete the type error when a field is not a string; text that is a string but does not
// parse gets the parser's own message.
constexpr std::string_view kDateText = "a formatted date string";
constexpr std::string_view kTimeText = "a formatted time string";
constexpr std::string_view kDateTimeText = "a formatted date and time string";

}  // namespace

Result<DateValue, JsonError> read_date_payload(const JsonValue& v, bool positions) {
  DateValue out;
  QUARL_CHECK(read_struct<1>(v, "DateValue", {"date"}, 1, positions,
                             [&](size_t, const JsonValue& f) -> Status<JsonError> {
                               auto s = QUARL_TRY(text_field(f, kDateText, positions));
                               out.date = QUARL_TRY(calendar(parse_date(s), f, positions));
                               return Unit{};
                             }));
  return out;
}

Result<TimeValue, JsonError> read_time_payload(const JsonValue& v, bool positions) {
  TimeValue out;
  QUARL_CHECK(read_struct<2>(
      v, "TimeValue", {"time", "offset"}, 2, positions,
      [&](size_t i, const JsonValue& f) -> Status<JsonError> {
        if (i == 0) {
          auto s = QUARL_TRY(text_field(f, kTimeText, positions));
          out.time = QUARL_TRY(calendar(parse_time(s), f, positions));
        } else {
          // Two limits apply in turn: 3,000,000,000 fails the i32 range as an invalid value, while
          // 90,000 passes it and is then refused as an offset beyond 86,399. The cast below can
          // therefore lose nothing.
          int64_t off = QUARL_TRY(int_field(f, INT32_MIN, INT32_MAX, "i32", positions));
          if (!check_offset_seconds(off)) return err(json_error_at("invalid timezone offset", f.end, positions));
          out.offset = static_cast<int32_t>(off);
        }
        return Unit{};
      }));
  return out;
}

Result<LocalTimeValue, JsonError> read_local_time_payload(const JsonValue& v, bool positions) {
  LocalTimeValue out;
  QUARL_CHECK(read_struct<1>(v, "LocalTimeValue", {"time"}, 1, positions,
                             [&](size_t, const JsonValue& f) -> Status<JsonError> {
                               auto s = QUARL_TRY(text_field(f, kTimeText, positions));
                               out.time = QUARL_TRY(calendar(parse_time(s), f, positions));
                               return Unit{};
                             }));
  return out;
}

Result<DateTimeValue, JsonError> read_date_time_payload(const JsonValue& v, bool positions) {
  DateTimeValue out;
  QUARL_CHECK(read_struct<2>(
      v, "DateTimeValue", {"datetime", "timezone_name"}, 1, positions,
      [&](size_t i, const JsonValue& f) -> Status<JsonError> {
        if (i == 0) {
          auto s = QUARL_TRY(text_field(f, kDateTimeText, positions));
          Rfc3339 r = QUARL_TRY(calendar(parse_rfc3339(s), f, positions));
          // The parser already gives UTC and offset apart, so they are stored as they are, without
          // a shift through wall time.
          out.datetime = OffsetDateTime{r.utc, r.offset};
        } else if (f.kind != JsonValue::Kind::Null) {  // null: no zone name
          // Copied into a string of its own, because the view would not outlive the parsed value.
          out.timezone_name = std::string(QUARL_TRY(text_field(f, "a string", positions)));
        }
        return Unit{};
      }));
  return out;
}

Result<LocalDateTimeValue, JsonError> read_local_date_time_payload(const JsonValue& v,
                                                                   bool positions) {
  LocalDateTimeValue out;
  QUARL_CHECK(read_struct<1>(v, "LocalDateTimeValue", {"datetime"}, 1, positions,
                             [&](size_t, const JsonValue& f) -> Status<JsonError> {
                               auto s = QUARL_TRY(text_field(f, kDateTimeText, positions));
                               out.datetime =
                                   QUARL_TRY(calendar(parse_date_time(s), f, positions));
                               return Unit{};
                             }));
  return out;
}

Result<DurationValue, JsonError> read_duration_payload(const JsonValue& v, bool positions) {
  DurationValue out;
  QUARL_CHECK(read_struct<4>(
      v, "DurationValue", {"months", "days", "seconds", "nanos"}, 4, positions,
      [&](size_t i, const JsonValue& f) -> Status<JsonError> {
        // nanos is the one 32-bit field, so it is read apart from the other three. Its range is
        // not held to one second: 1,500,000,000 is kept as given, and append_duration_value and
        // cmp_duration_value add it to the seconds.
        if (i == 3) {
          out.nanos =
              static_cast<int32_t>(QUARL_TRY(int_field(f, INT32_MIN, INT32_MAX, "i32", positions)));
          return Unit{};
        }
        // The limits cover all of int64_t, so only an unsigned number above INT64_MAX can fail the
        // range test here.
        int64_t n = QUARL_TRY(int_field(f, INT64_MIN, INT64_MAX, "i64", positions));
        (i == 0 ? out.months : i == 1 ? out.days : out.seconds) = n;
        return Unit{};
      }));
  return out;
}

}  // namespace quarl

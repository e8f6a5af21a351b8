// The six ordinary temporal value types, their toString and debug texts,
// the order of durations and their JSON payload objects.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result/civil.hpp"
#include "support/result.hpp"

namespace quarl {

class JsonWriter;
struct JsonValue;
struct JsonError;
struct WriteError;

// ---- Types ------------------------------------------------------------------

struct DateValue {
  CivilDate date;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};

// Wall-clock time at the offset (seconds east of UTC, -86,399..86,399).
struct TimeValue {
  TimeOfDay time;
  int32_t offset = 0;
  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

struct LocalTimeValue {
  TimeOfDay time;
  friend bool operator==(const LocalTimeValue&, const LocalTimeValue&) = default;
};

// An instant with a fixed offset: the UTC date-time and the offset in
// seconds; the wall-clock date-time is utc + offset.
struct OffsetDateTime {
  CivilDateTime utc;
  int32_t offset = 0;
  // Wall-clock date-time (utc shifted by the offset). A wall time outside the
  // ordinary range is clamped to its end (cannot occur for values the
  // engine makes, whose wall time lies in range).
  CivilDateTime local() const;
  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// Builds the OffsetDateTime whose wall-clock time is `wall` at `offset`;
// none when the UTC date-time leaves the ordinary range.
std::optional<OffsetDateTime> offset_date_time_from_local(const CivilDateTime& wall,
                                                          int32_t offset);

struct DateTimeValue {
  OffsetDateTime datetime;
  std::optional<std::string> timezone_name;  // carried along; no part in the instant
  friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

struct LocalDateTimeValue {
  CivilDateTime datetime;
  friend bool operator==(const LocalDateTimeValue&, const LocalDateTimeValue&) = default;
};

// Four independent components: no sign agreement, no carrying.
struct DurationValue {
  int64_t months = 0;
  int64_t days = 0;
  int64_t seconds = 0;
  int32_t nanos = 0;
  friend bool operator==(const DurationValue&, const DurationValue&) = default;
};

inline constexpr int32_t kMaxOffsetSeconds = 86399;
inline bool check_offset_seconds(int64_t offset) {
  return offset >= -kMaxOffsetSeconds && offset <= kMaxOffsetSeconds;
}

// ---- toString texts ---------------------------------------------------------

// "Z" for 0, else sign, HH:MM and, when seconds are not zero, ":SS".
std::string offset_text(int32_t offset);
std::string fmt_date_value(const DateValue& v);
std::string fmt_time_value(const TimeValue& v);
std::string fmt_local_time_value(const LocalTimeValue& v);
std::string fmt_date_time_value(const DateTimeValue& v);
std::string fmt_local_date_time_value(const LocalDateTimeValue& v);
std::string fmt_duration_value(const DurationValue& v);

// Appending forms (same texts).
void append_date_value(std::string& out, const DateValue& v);
void append_time_value(std::string& out, const TimeValue& v);
void append_local_time_value(std::string& out, const LocalTimeValue& v);
void append_date_time_value(std::string& out, const DateTimeValue& v);
void append_local_date_time_value(std::string& out, const LocalDateTimeValue& v);
void append_duration_value(std::string& out, const DurationValue& v);

// ---- Identity ----------------------------------------------------------------

// Equality of DateTime values exactly as their debug texts see them: the
// texts show the wall time, and at an offset with seconds a leap second
// cannot stay on second 59 of the wall clock, so it reads as the start of
// the next second there.
bool date_time_identical(const DateTimeValue& a, const DateTimeValue& b);
// A key equal for identical values (the instant in nanoseconds, leap
// nanoseconds counted as they stand); hash it with the offset and the name.
__int128 date_time_identity_nanos(const DateTimeValue& v);

// ---- Order -----------------------------------------------------------------

// months, then days, then seconds * 1e9 + nanos as an exact integer.
std::strong_ordering cmp_duration_value(const DurationValue& a, const DurationValue& b);

// ---- Debug texts -------------------------------------------------------------
// E.g. TimeValue { time: 10:30:00.500, offset: +01:00 }.

void append_debug(std::string& out, const DateValue& v);
void append_debug(std::string& out, const TimeValue& v);
void append_debug(std::string& out, const LocalTimeValue& v);
void append_debug(std::string& out, const DateTimeValue& v);
void append_debug(std::string& out, const LocalDateTimeValue& v);
void append_debug(std::string& out, const DurationValue& v);

template <class T>
std::string debug_text(const T& v) {
  std::string out;
  append_debug(out, v);
  return out;
}

// Debug text of an offset: sign, HH:MM and ":SS" when the seconds are not
// zero; a zero offset is "+00:00".
void append_debug_offset(std::string& out, int32_t offset);

// ---- JSON payloads -----------------------------------------------------------

// RFC 3339 text of the payload: wall-clock time at the offset rounded to whole
// minutes (so the written text denotes the same instant), "+HH:MM" offset.
std::string rfc3339_text(const OffsetDateTime& dt);

Status<WriteError> write_payload(JsonWriter& w, const DateValue& v);
Status<WriteError> write_payload(JsonWriter& w, const TimeValue& v);
Status<WriteError> write_payload(JsonWriter& w, const LocalTimeValue& v);
Status<WriteError> write_payload(JsonWriter& w, const DateTimeValue& v);
Status<WriteError> write_payload(JsonWriter& w, const LocalDateTimeValue& v);
Status<WriteError> write_payload(JsonWriter& w, const DurationValue& v);

// Readers of the payload objects (or the array form) from a parsed value.
// With `positions`, errors carry the positions recorded in the value.
Result<DateValue, JsonError> read_date_payload(const JsonValue& v, bool positions = true);
Result<TimeValue, JsonError> read_time_payload(const JsonValue& v, bool positions = true);
Result<LocalTimeValue, JsonError> read_local_time_payload(const JsonValue& v,
                                                          bool positions = true);
Result<DateTimeValue, JsonError> read_date_time_payload(const JsonValue& v, bool positions = true);
Result<LocalDateTimeValue, JsonError> read_local_date_time_payload(const JsonValue& v,
                                                                   bool positions = true);
Result<DurationValue, JsonError> read_duration_payload(const JsonValue& v, bool positions = true);

}  // namespace quarl

// Pieces shared by the temporal functions: the argument error they all
// report, map fields, wall and UTC readings of date-times and the range
// rule of DateTime results.
//
// Range rule: every DateTime the functions make has its UTC date-time and
// its wall time in the ordinary range. Results are built through the
// checked steps here, never through clamping, and a step that would leave
// the range fails with the caller's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "executor/functions/zones.hpp"
#include "result/error.hpp"
#include "result/value.hpp"

namespace quarl {

// ExecutorError::InvalidArgument with `text`.
ExecutorError invalid_argument(std::string text);

// Map entries by exact key: present of any kind, or an Integer.
inline const Value* map_entry(const ValueMap& m, std::string_view key) { return m.find(key); }
inline std::optional<int64_t> int_field(const ValueMap& m, std::string_view key) {
  const Value* v = m.find(key);
  if (!v || !v->is(ValueKind::Integer)) return std::nullopt;
  return v->as_int();
}

// Position of the last '+' or '-' (and 'Z' with `z`) in `s`, or npos. A
// plain loop: the library's find_last_of searches its set once per byte.
inline size_t last_sign(std::string_view s, bool z) {
  for (size_t i = s.size(); i-- > 0;)
    if (s[i] == '+' || s[i] == '-' || (z && s[i] == 'Z')) return i;
  return std::string_view::npos;
}

// Decimal text of a signed integer of up to 128 bits.
std::string int_text(__int128 v);

// Whole seconds since 1970-01-01T00:00 of a date-time (its nanoseconds
// dropped), whether it is read as UTC or as a wall time.
inline int64_t utc_seconds(const CivilDateTime& dt) {
  return days_from_civil(dt.date) * int64_t{kSecondsPerDay} + dt.time.secs;
}

// The wall time of a DateTime. Values under the range rule always have one.
inline CivilDateTime wall_time(const OffsetDateTime& dt) { return dt.local(); }

// The instant `utc` shown at `offset`; none when its wall time leaves the range.
std::optional<OffsetDateTime> instant_at_offset(const CivilDateTime& utc, int32_t offset);

// A DateTime value from its parts.
Value date_time_value(const OffsetDateTime& dt, std::optional<std::string> name);

// The offset of a fold's chosen instant: `prefer` when it is one of the two,
// else the earlier instant's.
int32_t fold_offset(const WallOffsets& w, std::optional<int32_t> prefer = std::nullopt);

// Epoch nanoseconds of wall time `wall` in `zone`: one instant, or the
// earlier of a fold; none in a gap.
std::optional<__int128> wall_instant_nanos(const NamedZone& zone, const CivilDateTime& wall);

}  // namespace quarl

// Shared pieces of the temporal functions.
#include "executor/functions/temporal_common.hpp"

#include <algorithm>

namespace quarl {

ExecutorError invalid_argument(std::string text) {
  return ExecutorError::InvalidArgument(std::move(text));
}

std::string int_text(__int128 v) {
  char buf[48];
  int n = 0;
  // The negation is done on the unsigned type because the lowest 128-bit value has no positive
  // counterpart in the signed one. At most 39 digits follow, which fit the buffer.
  unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag != 0);
  std::string s;
  if (v < 0) s.push_back('-');
  while (n > 0) s.push_back(buf[--n]);
  return s;
}

std::optional<OffsetDateTime> instant_at_offset(const CivilDateTime& utc, int32_t offset) {
  // The sum serves only as a range test of the wall time; the result keeps the UTC reading and the
  // offset side by side.
  if (!add_seconds(utc, offset)) return std::nullopt;
  return OffsetDateTime{utc, offset};
}

Value date_time_value(const OffsetDateTime& dt, std::optional<std::string> name) {
  return Value::date_time(DateTimeValue{dt, std::move(name)});
}

int32_t fold_offset(const WallOffsets& w, std::optional<int32_t> prefer) {
  // A preferred offset that is neither of the fold's two is ignored without an error.
  if (prefer && (*prefer == w.before || *prefer == w.after)) return *prefer;
  // The earlier instant is the wall time less the larger offset.
  return std::max(w.before, w.after);
}

std::optional<__int128> wall_instant_nanos(const NamedZone& zone, const CivilDateTime& wall) {
  WallOffsets w = zone_wall_offsets(zone, wall);
  if (w.kind == WallOffsets::Kind::Gap) return std::nullopt;
  // Outside a fold and a gap the `before` offset is the one used.
  int32_t offset = w.kind == WallOffsets::Kind::Fold ? fold_offset(w) : w.before;
  return epoch_nanos(wall) - static_cast<__int128>(offset) * kNanosPerSecond;
}

}  // namespace quarl

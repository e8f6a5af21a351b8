// Named time zones: the zone table and the two questions the temporal
// functions ask of a zone (its offset at an instant; the offsets of a wall
// time, which may be unique, repeated in a fold or skipped in a gap).
//
// A zone name comes from queries and stored values, so it is checked
// against the table before any lookup: the table holds the zone and link
// names of tzdata.zi in the zoneinfo directory abseil reads (TZDIR when
// set, else the system one), matched by exact bytes. Only a table entry is
// handed to absl::LoadTimeZone, once; the loaded zone is kept for the life
// of the process. A listed zone whose file is missing is unknown, never UTC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/civil.hpp"

namespace quarl {

struct NamedZone;  // a loaded zone of the table

// The zone of a table name, or null for anything else.
const NamedZone* find_named_zone(std::string_view name);

// Offset in seconds east of UTC in force at `utc_seconds` (since the epoch).
int32_t zone_offset_at(const NamedZone& zone, int64_t utc_seconds);

// The reading of a wall time:
// Unique: one instant at offset `before` (== `after`); Fold: two instants,
// at `before` (the earlier instant) and at `after`; Gap: none, `before` and
// `after` being the offsets in force before and after the change.
struct WallOffsets {
  enum class Kind : uint8_t { Unique, Fold, Gap };
  Kind kind;
  int32_t before;
  int32_t after;
};
WallOffsets zone_wall_offsets(const NamedZone& zone, const CivilDateTime& wall);

// The names a tzdata.zi text lists (field 2 of "Z" lines, field 3 of "L"
// lines), keeping only plain relative names. Exposed for tests.
std::vector<std::string> zone_names_from_tzdata(std::string_view text);

}  // namespace quarl

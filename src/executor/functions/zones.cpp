// The zone table over abseil's time-zone support.
//
// The table is built on first use from tzdata.zi; each entry loads its zone
// once (std::call_once), after which a lookup is a hash probe and an atomic
// check, with no lock.
#include "executor/functions/zones.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "support/hash_tables.hpp"
#include <absl/time/civil_time.h>
#include <absl/time/time.h>

namespace quarl {

struct NamedZone {
  absl::TimeZone tz;
};

namespace {

struct Slot {
  std::string name;
  std::once_flag once;
  bool loaded = false;
  NamedZone zone;
};

struct ZoneTable {
  std::vector<std::unique_ptr<Slot>> slots;
  FlatHashMap<std::string_view, Slot*> by_name;
};

// The directory abseil resolves zone names in.
std::string zoneinfo_dir() {
  const char* env = std::getenv("TZDIR");
  return env && *env ? std::string(env) : std::string("/usr/share/zoneinfo");
}

// Names in the file are outside input too: only plain relative names pass
// (letters, digits, '_', '+', '-', '.', '/' separating non-empty segments,
// no "." or ".." segment), and never "localtime", which abseil maps to the
// machine's own zone.
bool plain_zone_name(std::string_view n) {
  if (n.empty() || n == "localtime") return false;
  size_t seg_start = 0;
  for (size_t i = 0; i <= n.size(); ++i) {
    if (i == n.size() || n[i] == '/') {
      std::string_view seg = n.substr(seg_start, i - seg_start);
      if (seg.empty() || seg == "." || seg == "..") return false;
      seg_start = i + 1;
      continue;
    }
    char c = n[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

const ZoneTable& zone_table() {
  static const ZoneTable* table = [] {
    auto* t = new ZoneTable;  // lives as long as the process
    std::ifstream in(zoneinfo_dir() + "/tzdata.zi", std::ios::binary);
    if (!in) return t;
    std::stringstream buf;
    buf << in.rdbuf();
    for (std::string& name : zone_names_from_tzdata(buf.str())) {
      auto slot = std::make_unique<Slot>();
      slot->name = std::move(name);
      if (t->by_name.contains(slot->name)) continue;
      t->by_name.emplace(slot->name, slot.get());
      t->slots.push_back(std::move(slot));
    }
    return t;
  }();
  return *table;
}

}  // namespace

std::vector<std::string> zone_names_from_tzdata(std::string_view text) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.size() < 2 || (line[0] != 'Z' && line[0] != 'L') || (line[1] != ' ' && line[1] != '\t'))
      continue;
    // Fields separated by blanks; the name is field 2 of a Z line, 3 of an L line.
    int want = line[0] == 'Z' ? 2 : 3;
    int field = 0;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= line.size()) break;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (++field == want) {
        std::string_view name = line.substr(start, i - start);
        if (plain_zone_name(name)) names.emplace_back(name);
        break;
      }
    }
  }
  return names;
}

const NamedZone* find_named_zone(std::string_view name) {
  // Rows of one query mostly name one zone: the last hit is kept per thread.
  thread_local const Slot* last = nullptr;
  if (last && last->name == name) return &last->zone;
  const ZoneTable& t = zone_table();
  auto it = t.by_name.find(name);
  if (it == t.by_name.end()) return nullptr;
  Slot* s = it->second;
  std::call_once(s->once, [s] { s->loaded = absl::LoadTimeZone(s->name, &s->zone.tz); });
  if (!s->loaded) return nullptr;
  last = s;
  return &s->zone;
}

int32_t zone_offset_at(const NamedZone& zone, int64_t utc_seconds) {
  return zone.tz.At(absl::FromUnixSeconds(utc_seconds)).offset;
}

WallOffsets zone_wall_offsets(const NamedZone& zone, const CivilDateTime& wall) {
  const TimeOfDay& t = wall.time;
  absl::TimeZone::TimeInfo ti = zone.tz.At(absl::CivilSecond(
      wall.date.year, wall.date.month, wall.date.day, t.hour(), t.minute(), t.second()));
  int64_t wall_seconds = days_from_civil(wall.date) * int64_t{kSecondsPerDay} + t.secs;
  auto offset_of = [&](absl::Time t) {
    return static_cast<int32_t>(wall_seconds - absl::ToUnixSeconds(t));
  };
  int32_t before = offset_of(ti.pre);
  int32_t after = offset_of(ti.post);
  switch (ti.kind) {
    case absl::TimeZone::TimeInfo::UNIQUE: return {WallOffsets::Kind::Unique, before, before};
    case absl::TimeZone::TimeInfo::REPEATED: return {WallOffsets::Kind::Fold, before, after};
    case absl::TimeZone::TimeInfo::SKIPPED: return {WallOffsets::Kind::Gap, before, after};
  }
  return {WallOffsets::Kind::Unique, before, before};
}

}  // namespace quarl

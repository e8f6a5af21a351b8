// Identity of values as DISTINCT, grouping and UNION see it: two values
// are identical exactly when their debug texts are equal, and identical
// values hash alike; no text is built. See value.hpp.
//
// The hash is structural: a composite's hash is made from its elements'
// hashes and kept in its payload header once computed. A value that holds
// one payload many times over is hashed in one step per distinct payload,
// and a payload hashed before (a row's list seen again by DISTINCT) in one
// load. Comparing two copies of one payload answers at once.
#include <cmath>
#include <cstring>

#include "absl/hash/hash.h"
#include "result/payload_access.hpp"
#include "result/value.hpp"

namespace quarl {

namespace {

using detail::PayloadAccess;

// Multiplies to the full 128 bits and XORs the two halves, so the high bits of the product, which
// a plain 64-bit multiplication would drop, still reach the result.
inline std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return std::uint64_t(r) ^ std::uint64_t(r >> 64);
}

// Short strings (keys, names) are hashed inline; long ones through absl.
std::uint64_t string_hash(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  // absl::Hash is seeded per process, so hashes built on it are valid only within one run and must
  // not be stored or sent elsewhere.
  if (n > 16) return absl::Hash<std::string_view>{}(s);
  std::uint64_t a = 0, b = 0;
  // Two 8-byte loads cover 9 to 16 bytes by overlapping: for n = 10 they read bytes 0-7 and 2-9,
  // never past the end.
  if (n > 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    // The same overlap with 4-byte loads for 4 to 8 bytes: n = 5 reads bytes 0-3 and 1-4.
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    // First, middle and last byte cover lengths 1 to 3, with repeats when shorter: n = 2 reads
    // p[0], p[1], p[1]. The uint8_t casts stop a negative char from sign-extending over the other
    // bytes. An empty string skips every branch, so its data pointer is not read.
    a = (std::uint64_t(std::uint8_t(p[0])) << 16) | (std::uint64_t(std::uint8_t(p[n / 2])) << 8) |
        std::uint8_t(p[n - 1]);
  }
  // Mixing in n separates strings whose loads coincide: "a" and "aa" both give a = 0x616161 and
  // differ only by their length.
  return mum(a ^ 0xa0761d6478bd642full, b ^ n ^ 0xe7037ed1a0b428dbull);
}

// Running hash state. Each add feeds the previous state into the next product, so the result
// depends on the order of the words as well as on their values.
struct Mixer {
  std::uint64_t h;
  void add(std::uint64_t x) { h = mum(h ^ x, 0x9E3779B97F4A7C15ull) + 0x8ebc6af09c88c6e3ull; }
  void add_str(std::string_view s) { add(string_hash(s)); }
};

// Compares bit patterns, so 0.0 and -0.0 are different, as their debug texts are, while all NaNs
// count as one value whatever their bits.
bool float_identical(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y;
}

// Folds every NaN to one bit pattern. Without this, two NaNs that float_identical accepts could
// hash differently and land in separate groups.
std::uint64_t float_identity_bits(double d) {
  if (std::isnan(d)) return 0x7ff8000000000000ull;
  std::uint64_t x;
  std::memcpy(&x, &d, 8);
  return x;
}

void hash_time_of_day(Mixer& m, const TimeOfDay& t) { m.add((std::uint64_t(t.secs) << 32) | t.nanos); }
// Packs the date into one word: 2024-03-15 becomes 0x07E8030F, with the year from bit 16 up, then
// month and day in a byte each.
void hash_civil_date(Mixer& m, const CivilDate& d) {
  m.add((std::uint64_t(std::uint32_t(d.year)) << 16) | (std::uint64_t(d.month) << 8) | d.day);
}

// Declared early because hash_value and composite_hash call each other, one round per nesting
// level.
std::uint32_t composite_hash(const Value& v);

// Streams one element into a composite's (or a row's) hash: scalars by
// their payload, composites by their kept structural hash.
void hash_value(Mixer& m, const Value& v) {
  // The kind goes in first, so Integer 1 and Boolean true, which then add the same word, still
  // hash apart. Null adds nothing but this tag.
  m.add(std::uint64_t(v.kind()) + 1);
  switch (v.kind()) {
    case ValueKind::Null: break;
    case ValueKind::Boolean: m.add(v.as_bool()); break;
    case ValueKind::Integer: m.add(std::uint64_t(v.as_int())); break;
    case ValueKind::Float: m.add(float_identity_bits(v.as_float())); break;
    case ValueKind::String: m.add_str(v.as_string()); break;
    case ValueKind::List:
    case ValueKind::Map:
    case ValueKind::Node:
    case ValueKind::Relationship:
    case ValueKind::Path: m.add(composite_hash(v)); break;
    case ValueKind::Date: hash_civil_date(m, v.as_date().date); break;
    case ValueKind::Time:
      hash_time_of_day(m, v.as_time().time);
      m.add(std::uint64_t(std::int64_t(v.as_time().offset)));
      break;
    case ValueKind::LocalTime: hash_time_of_day(m, v.as_local_time().time); break;
    case ValueKind::DateTime: {
      const auto& dt = v.as_date_time();
      const unsigned __int128 n = static_cast<unsigned __int128>(date_time_identity_nanos(dt));
      m.add(std::uint64_t(n));
      m.add(std::uint64_t(n >> 64));
      m.add(std::uint64_t(std::int64_t(dt.datetime.offset)));
      // Adding presence before the name keeps a missing zone name distinct from an empty one.
      m.add(dt.timezone_name.has_value());
      if (dt.timezone_name) m.add_str(*dt.timezone_name);
      break;
    }
    case ValueKind::LocalDateTime:
      hash_civil_date(m, v.as_local_date_time().datetime.date);
      hash_time_of_day(m, v.as_local_date_time().datetime.time);
      break;
    case ValueKind::Duration: {
      const auto& d = v.as_duration();
      // Fields are added separately and not normalised, so 1 day and 86400 seconds feed different
      // words into the hash.
      m.add(std::uint64_t(d.months));
      m.add(std::uint64_t(d.days));
      m.add(std::uint64_t(d.seconds));
      m.add(std::uint64_t(std::int64_t(d.nanos)));
      break;
    }
    case ValueKind::ExtendedDate: {
      const auto& d = v.as_extended_date();
      m.add(std::uint64_t(d.year));
      m.add((std::uint64_t(d.month) << 8) | d.day);
      break;
    }
    case ValueKind::ExtendedLocalDateTime: {
      const auto& d = v.as_extended_local_date_time();
      m.add(std::uint64_t(d.date.year));
      m.add((std::uint64_t(d.date.month) << 8) | d.date.day);
      m.add((std::uint64_t(d.hour) << 16) | (std::uint64_t(d.minute) << 8) | d.second);
      m.add(d.nanosecond);
      break;
    }
  }
}

// Entries are streamed in map order, so {a: 1, b: 2} and {b: 2, a: 1} generally hash differently,
// matching map_identical. The leading size marks where the map ends within a longer stream.
void hash_map(Mixer& m, const ValueMap& map) {
  m.add(map.size());
  for (const auto& [k, v] : map) {
    m.add_str(k);
    hash_value(m, v);
  }
}

void hash_node(Mixer& m, const NodeValue& n) {
  m.add(n.id);
  m.add(n.labels.size());
  for (const auto& l : n.labels) m.add_str(l);
  hash_map(m, n.properties);
}

void hash_rel(Mixer& m, const RelationshipValue& r) {
  m.add(r.id);
  m.add_str(r.rel_type);
  m.add(r.start_node_id);
  m.add(r.end_node_id);
  hash_map(m, r.properties);
}

// The structural hash of a composite: computed once, then read from its
// header (32 bits, never 0 once computed).
std::uint32_t composite_hash(const Value& v) {
  const detail::CompositeHeader* h = PayloadAccess::header(v);
  // Zero means not computed yet. Reading a kept hash is correct only if whoever changes a payload
  // forgets it first, as unique_box is declared to do.
  if (std::uint32_t kept = h->cached_hash()) return kept;
  Mixer m{0x452821E638D01377ull};
  switch (v.kind()) {
    case ValueKind::List:
      // The kind is not mixed in here: an empty list and an empty map both add just 0 and keep the
      // same hash. The tag added by hash_value tells them apart.
      m.add(v.as_list().size());
      for (const Value& e : v.as_list()) hash_value(m, e);
      break;
    case ValueKind::Map: hash_map(m, v.as_map()); break;
    case ValueKind::Node: hash_node(m, v.as_node()); break;
    case ValueKind::Relationship: hash_rel(m, v.as_relationship()); break;
    case ValueKind::Path:
      m.add(v.as_path().nodes.size());
      // A path holds plain NodeValue records without a payload header, so each is streamed again
      // here; only composites inside their properties can reuse a kept hash.
      for (const auto& n : v.as_path().nodes) hash_node(m, n);
      m.add(v.as_path().relationships.size());
      for (const auto& r : v.as_path().relationships) hash_rel(m, r);
      break;
    default: break;
  }
  std::uint32_t folded = std::uint32_t(m.h ^ (m.h >> 32));
  // Zero is reserved for "not computed", so a fold of 0 is stored as 1. The collision this may add
  // costs only a full comparison.
  if (folded == 0) folded = 1;
  h->store_hash(folded);
  return folded;
}

// True when both composites have kept hashes and these differ: then they
// cannot be identical.
bool kept_hashes_differ(const Value& a, const Value& b) {
  // Only looks at hashes already kept and computes none. If either is 0 the answer is false, which
  // means unknown, and the caller compares contents.
  std::uint32_t x = PayloadAccess::header(a)->cached_hash();
  std::uint32_t y = PayloadAccess::header(b)->cached_hash();
  return x != 0 && y != 0 && x != y;
}

// Compares entries position by position, so the same entries in another order are not identical.
bool map_identical(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& ea = a.at(i);
    const auto& eb = b.at(i);
    if (ea.first != eb.first || !value_identity_equal(ea.second, eb.second)) return false;
  }
  return true;
}

bool node_identical(const NodeValue& a, const NodeValue& b) {
  return a.id == b.id && a.labels == b.labels && map_identical(a.properties, b.properties);
}

bool rel_identical(const RelationshipValue& a, const RelationshipValue& b) {
  return a.id == b.id && a.rel_type == b.rel_type && a.start_node_id == b.start_node_id &&
         a.end_node_id == b.end_node_id && map_identical(a.properties, b.properties);
}

// Both values must be of the same composite kind, which value_identity_equal has checked. The
// cheap tests come first; equal hashes prove nothing, so the contents still decide.
bool composite_identical(const Value& a, const Value& b) {
  // Identity is reflexive (a NaN is identical to a NaN), so one payload
  // is identical to itself whatever it holds.
  if (a.same_payload(b)) return true;
  if (kept_hashes_differ(a, b)) return false;
  switch (a.kind()) {
    case ValueKind::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!value_identity_equal(x[i], y[i])) return false;
      return true;
    }
    case ValueKind::Map: return map_identical(a.as_map(), b.as_map());
    case ValueKind::Node: return node_identical(a.as_node(), b.as_node());
    case ValueKind::Relationship: return rel_identical(a.as_relationship(), b.as_relationship());
    case ValueKind::Path: {
      const auto& x = a.as_path();
      const auto& y = b.as_path();
      // Checking both sizes first lets the loops below index y by the bounds of x.
      if (x.nodes.size() != y.nodes.size() || x.relationships.size() != y.relationships.size())
        return false;
      for (std::size_t i = 0; i < x.nodes.size(); ++i)
        if (!node_identical(x.nodes[i], y.nodes[i])) return false;
      for (std::size_t i = 0; i < x.relationships.size(); ++i)
        if (!rel_identical(x.relationships[i], y.relationships[i])) return false;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Whatever is equal here must also hash alike in hash_value, so change the two together. Differing
// kinds end the test at once: Integer 1 and Float 1.0 are not identical, though values_equal
// accepts them. The check also makes it valid to read b through the accessor for a's kind.
bool value_identity_equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return a.as_bool() == b.as_bool();
    case ValueKind::Integer: return a.as_int() == b.as_int();
    case ValueKind::Float: return float_identical(a.as_float(), b.as_float());
    case ValueKind::String: return a.as_string() == b.as_string();
    case ValueKind::List:
    case ValueKind::Map:
    case ValueKind::Node:
    case ValueKind::Relationship:
    case ValueKind::Path: return composite_identical(a, b);
    case ValueKind::Date: return a.as_date() == b.as_date();
    case ValueKind::Time: return a.as_time() == b.as_time();
    case ValueKind::LocalTime: return a.as_local_time() == b.as_local_time();
    // hash_value feeds in date_time_identity_nanos, the offset and the zone name, so this test
    // must not accept a pair that differs in any of these.
    case ValueKind::DateTime: return date_time_identical(a.as_date_time(), b.as_date_time());
    case ValueKind::LocalDateTime: return a.as_local_date_time() == b.as_local_date_time();
    case ValueKind::Duration: return a.as_duration() == b.as_duration();
    case ValueKind::ExtendedDate: return a.as_extended_date() == b.as_extended_date();
    case ValueKind::ExtendedLocalDateTime:
      return a.as_extended_local_date_time() == b.as_extended_local_date_time();
  }
  return false;
}

// Even for a composite the result is not its kept 32-bit hash: the kind and that hash pass through
// a Mixer with its own seed.
std::size_t value_identity_hash(const Value& v) {
  Mixer m{0x243F6A8885A308D3ull};
  hash_value(m, v);
  return std::size_t(m.h);
}

// A bare vector has no header to keep a hash in, so each call streams all its elements again,
// though nested composites reuse theirs.
std::size_t values_identity_hash(const std::vector<Value>& vs) {
  Mixer m{0x13198A2E03707344ull};
  m.add(vs.size());
  for (const Value& v : vs) hash_value(m, v);
  return std::size_t(m.h);
}

// Rows match by position and length; two empty rows are identical.
bool values_identity_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!value_identity_equal(a[i], b[i])) return false;
  return true;
}

// Like a row, a bare map keeps no hash, so its entries are streamed on each call.
std::size_t value_map_identity_hash(const ValueMap& m) {
  Mixer mx{0xA4093822299F31D0ull};
  hash_map(mx, m);
  return std::size_t(mx.h);
}

bool value_map_identity_equal(const ValueMap& a, const ValueMap& b) { return map_identical(a, b); }

}  // namespace quarl

/*
 * Builds, frees, prints, compares, hashes and converts stored property values. A value is a kind
 * plus one 64-bit word, which holds either the content itself or the address of a
 * reference-counted payload shared between copies. Lists and maps record their nesting depth when
 * built, and drop() uses that depth to choose how to free them. Equality and hashing must agree,
 * because equality trusts the hashes kept in list and map payloads. The conversions at the end go
 * to and from query values, handing payloads over where both types use the same one and rebuilding
 * containers element by element.
 */
#include "result/property_value.hpp"

#include <algorithm>
#include <cmath>

#include "absl/hash/hash.h"
#include "result/payload_access.hpp"

namespace quarl {

namespace {

using detail::Box;
using detail::HeapHeader;
using detail::PayloadAccess;
using detail::Shape;

// Folds the elements into one Shape. The result goes into the payload header, where a parent built
// later reads the depth and size instead of walking the children again.
[[gnu::always_inline]] inline Shape plist_shape(const std::vector<PropertyValue>& items) {
  Shape s;
  for (const auto& v : items) PayloadAccess::add(s, v);
  return s;
}

[[gnu::always_inline]] inline Shape pmap_shape(const PropertyMap& m) {
  Shape s;
  for (const auto& e : m) PayloadAccess::add(s, e.second);
  return s;
}

}  // namespace

std::string_view property_kind_name(PropertyKind k) {
  static constexpr std::string_view kNames[] = {
      "Null", "Bool",          "Integer",  "Float",    "String",
      "List", "Map",           "Date",     "Time",     "LocalTime",
      "DateTime", "LocalDateTime", "Duration", "ExtendedDate", "ExtendedLocalDateTime"};
  // The kind's number is the index, so the table must follow the enum's order: Date is 7 and
  // kNames[7] is "Date". A new kind needs its name at the same position.
  return kNames[std::size_t(k)];
}

// ---- Construction -------------------------------------------------------------------

PropertyValue PropertyValue::string(std::string_view s) {
  // The cast to HeapHeader* comes before the cast to an integer because heap() turns the word back
  // into exactly that pointer type. Storing the address of the derived box would be wrong if the
  // two ever differed.
  return PropertyValue(PropertyKind::String, reinterpret_cast<std::uint64_t>(
                                                 static_cast<detail::HeapHeader*>(detail::StringBox::make(s))));
}

PropertyValue PropertyValue::list_unchecked(std::vector<PropertyValue> items) {
  // Measured before the move, since the items are empty once the box has taken them.
  Shape s = plist_shape(items);
  return make_composite<std::vector<PropertyValue>>(PropertyKind::List, s, std::move(items));
}

PropertyValue PropertyValue::map_unchecked(PropertyMap entries) {
  Shape s = pmap_shape(entries);
  return make_composite<PropertyMap>(PropertyKind::Map, s, std::move(entries));
}

Result<PropertyValue, ExecutorError> PropertyValue::make_list(std::vector<PropertyValue> items) {
  Shape s = plist_shape(items);
  // A depth equal to kMaxPropertyDepth still passes. On failure no box has been allocated, and the
  // items are released with the parameter.
  if (s.depth > kMaxPropertyDepth) return err(nesting_too_deep_error());
  return make_composite<std::vector<PropertyValue>>(PropertyKind::List, s, std::move(items));
}

Result<PropertyValue, ExecutorError> PropertyValue::make_map(PropertyMap entries) {
  Shape s = pmap_shape(entries);
  if (s.depth > kMaxPropertyDepth) return err(nesting_too_deep_error());
  return make_composite<PropertyMap>(PropertyKind::Map, s, std::move(entries));
}

// Dates and local times are copied into the word itself, so they have no payload and no reference
// count. Their kinds must stay out of kHeapKinds, or the destructor would treat the bits as an
// address.
PropertyValue PropertyValue::date(const DateValue& v) { return make_inline(PropertyKind::Date, v); }
PropertyValue PropertyValue::time(const TimeValue& v) {
  return make_boxed<TimeValue>(PropertyKind::Time, v);
}
PropertyValue PropertyValue::local_time(const LocalTimeValue& v) {
  return make_inline(PropertyKind::LocalTime, v);
}
// Taken by value so that a caller's temporary can be moved into the box.
PropertyValue PropertyValue::date_time(DateTimeValue v) {
  return make_boxed<DateTimeValue>(PropertyKind::DateTime, std::move(v));
}
PropertyValue PropertyValue::local_date_time(const LocalDateTimeValue& v) {
  return make_boxed<LocalDateTimeValue>(PropertyKind::LocalDateTime, v);
}
PropertyValue PropertyValue::duration(const DurationValue& v) {
  return make_boxed<DurationValue>(PropertyKind::Duration, v);
}
PropertyValue PropertyValue::extended_date(const MaybeExtendedDate& v) {
  return make_boxed<MaybeExtendedDate>(PropertyKind::ExtendedDate, v);
}
PropertyValue PropertyValue::extended_local_date_time(const MaybeExtendedLocalDateTime& v) {
  return make_boxed<MaybeExtendedLocalDateTime>(PropertyKind::ExtendedLocalDateTime, v);
}

// Gives up this value's reference and frees the payload if it was the last one. The kind must be a
// heap kind, which the destructor checks first. The word is left as it is, so the object must not
// be used afterwards.
void PropertyValue::drop() noexcept {
  HeapHeader* h = heap();
  if (!detail::drop_ref(h)) return;
  // A list of plain values has depth 1 and goes straight to free_payload; a list holding a list
  // has depth 2 and takes the loop. Freeing deep nesting through destructors would use stack for
  // each level.
  if (is_composite() && h->depth > 1) {
    // Nested composites are freed by the loop, without recursion.
    detail::release_composite(static_cast<detail::CompositeHeader*>(h));
    return;
  }
  free_payload(kind_, h);
}

// The kind selects the C++ type the box is deleted as, so it must be the kind the payload was
// created with.
void PropertyValue::free_payload(PropertyKind k, detail::HeapHeader* h) noexcept {
  // A payload holding no composite: freeing it frees leaves only.
  switch (k) {
    case PropertyKind::String: detail::delete_string_box(h); break;
    case PropertyKind::List: detail::delete_box<std::vector<PropertyValue>>(h); break;
    case PropertyKind::Map: detail::delete_box<PropertyMap>(h); break;
    case PropertyKind::Time: detail::delete_box<TimeValue>(h); break;
    case PropertyKind::DateTime: detail::delete_box<DateTimeValue>(h); break;
    case PropertyKind::LocalDateTime: detail::delete_box<LocalDateTimeValue>(h); break;
    case PropertyKind::Duration: detail::delete_box<DurationValue>(h); break;
    case PropertyKind::ExtendedDate: detail::delete_box<MaybeExtendedDate>(h); break;
    case PropertyKind::ExtendedLocalDateTime: detail::delete_box<MaybeExtendedLocalDateTime>(h); break;
    // The remaining kinds keep their content in the word and own nothing on the heap.
    default: break;
  }
}

namespace {
// Moves the content out when the caller holds the only reference, otherwise copies it so that the
// other holders keep theirs. Removing const is allowed because boxes are created as non-const
// objects. A copied list costs one reference bump per heap element, not a deep copy.
template <class T>
T take_content(const T& content, bool unique) {
  if (unique) return std::move(const_cast<T&>(content));
  return content;
}
}  // namespace

// After a move the box is empty but its header still has the old depth, size and hash. Resetting
// this value to Null at once drops that box before it can be read again.
std::vector<PropertyValue> PropertyValue::take_list() && {
  auto out = take_content(as_list(), detail::is_unique(heap()));
  *this = PropertyValue();
  return out;
}
PropertyMap PropertyValue::take_map() && {
  auto out = take_content(as_map(), detail::is_unique(heap()));
  *this = PropertyValue();
  return out;
}
std::string PropertyValue::take_string() && {
  // The characters are copied even for a sole owner, and before the reset, because as_string() is
  // only a view into the payload.
  std::string out(as_string());
  *this = PropertyValue();
  return out;
}

// Hands over the word together with the reference it stands for, so the count does not change. The
// source must become Null, or both destructors would release the same reference. The kind passed
// in must use the same payload type as the source's kind.
PropertyValue PropertyValue::steal(Value& v, PropertyKind k) {
  PropertyValue p(k, v.bits_);
  v.bits_ = 0;
  v.kind_ = ValueKind::Null;
  return p;
}

Value PropertyValue::steal(PropertyValue& p, ValueKind k) {
  Value v(k, p.bits_);
  p.bits_ = 0;
  p.kind_ = PropertyKind::Null;
  return v;
}

// ---- Debug text ---------------------------------------------------------------------------

void append_property_value_debug(std::string& out, const PropertyValue& v) {
  // Null is written bare, the other kinds as Name(content). A list of 1 and null gives
  // List([Integer(1), Null]). Lists and maps recurse, one call level per nesting level.
  if (v.is_null()) {
    out += "Null";
    return;
  }
  out += property_kind_name(v.kind());
  out += '(';
  switch (v.kind()) {
    case PropertyKind::Null: break;
    case PropertyKind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case PropertyKind::Integer: out += std::to_string(v.as_int()); break;
    case PropertyKind::Float: append_float_debug(out, v.as_float()); break;
    case PropertyKind::String: append_string_debug(out, v.as_string()); break;
    case PropertyKind::List: {
      out += '[';
      const auto& items = v.as_list();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_property_value_debug(out, items[i]);
      }
      out += ']';
      break;
    }
    case PropertyKind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.as_map()) {
        if (!first) out += ", ";
        first = false;
        append_string_debug(out, k);
        out += ": ";
        append_property_value_debug(out, e);
      }
      out += '}';
      break;
    }
    case PropertyKind::Date: append_debug(out, v.as_date()); break;
    case PropertyKind::Time: append_debug(out, v.as_time()); break;
    case PropertyKind::LocalTime: append_debug(out, v.as_local_time()); break;
    case PropertyKind::DateTime: append_debug(out, v.as_date_time()); break;
    case PropertyKind::LocalDateTime: append_debug(out, v.as_local_date_time()); break;
    case PropertyKind::Duration: append_debug(out, v.as_duration()); break;
    case PropertyKind::ExtendedDate: append_debug(out, v.as_extended_date()); break;
    case PropertyKind::ExtendedLocalDateTime: append_debug(out, v.as_extended_local_date_time()); break;
  }
  out += ')';
}

std::string fmt_property_value_debug(const PropertyValue& v) {
  std::string s;
  append_property_value_debug(s, v);
  return s;
}

// ---- Identity ---------------------------------------------------------------------------------

namespace {

// True when both composites have kept hashes and these differ.
bool kept_hashes_differ(const PropertyValue& a, const PropertyValue& b) {
  std::uint32_t x = PayloadAccess::header(a)->cached_hash();
  std::uint32_t y = PayloadAccess::header(b)->cached_hash();
  // A hash of 0 means not computed yet, so it proves nothing. Equal hashes prove nothing either,
  // as different contents can collide; only two nonzero, unequal hashes settle the matter.
  return x != 0 && y != 0 && x != y;
}

}  // namespace

bool property_identity_equal(const PropertyValue& a, const PropertyValue& b) {
  // Kinds are never mixed: Integer(1) and Float(1.0) are different identities.
  if (a.kind() != b.kind()) return false;
  // Either condition decides without visiting elements: a shared payload returns true, differing
  // hashes return false. This is correct only while equal values hash equally, so a change to the
  // comparisons below needs a matching one in hash_property.
  if (a.is_composite() && (a.same_payload(b) || kept_hashes_differ(a, b)))
    return a.same_payload(b);
  switch (a.kind()) {
    case PropertyKind::Null: return true;
    case PropertyKind::Bool: return a.as_bool() == b.as_bool();
    case PropertyKind::Integer: return a.as_int() == b.as_int();
    case PropertyKind::Float: {
      double x = a.as_float(), y = b.as_float();
      // NaNs count as equal to one another whatever their bits, so a NaN key can be found again.
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      // Comparing bytes keeps 0.0 and -0.0 apart, which == would treat as equal.
      return std::memcmp(&x, &y, 8) == 0;
    }
    case PropertyKind::String: return a.as_string() == b.as_string();
    case PropertyKind::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!property_identity_equal(x[i], y[i])) return false;
      return true;
    }
    case PropertyKind::Map: {
      const auto& x = a.as_map();
      const auto& y = b.as_map();
      if (x.size() != y.size()) return false;
      // Entries are compared position by position, so {a: 1, b: 2} and {b: 2, a: 1} are not
      // identical. The hash walks the entries in the same order.
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x.at(i).first != y.at(i).first ||
            !property_identity_equal(x.at(i).second, y.at(i).second))
          return false;
      return true;
    }
    case PropertyKind::Date: return a.as_date() == b.as_date();
    case PropertyKind::Time: return a.as_time() == b.as_time();
    case PropertyKind::LocalTime: return a.as_local_time() == b.as_local_time();
    case PropertyKind::DateTime: return date_time_identical(a.as_date_time(), b.as_date_time());
    case PropertyKind::LocalDateTime: return a.as_local_date_time() == b.as_local_date_time();
    case PropertyKind::Duration: return a.as_duration() == b.as_duration();
    case PropertyKind::ExtendedDate: return a.as_extended_date() == b.as_extended_date();
    case PropertyKind::ExtendedLocalDateTime:
      return a.as_extended_local_date_time() == b.as_extended_local_date_time();
  }
  return false;
}

namespace {

// Declared early because hash_property and composite_hash call each other.
std::uint32_t composite_hash(const PropertyValue& v);

std::size_t hash_property(std::size_t h, const PropertyValue& v) {
  // Mixes the kind into the running hash first, so Bool(true) and Integer(1) start from different
  // states. It also separates an empty list from an empty map, whose own composite hashes start
  // alike.
  h = absl::HashOf(h, std::uint8_t(v.kind()));
  switch (v.kind()) {
    case PropertyKind::Null: return h;
    case PropertyKind::Bool: return absl::HashOf(h, v.as_bool());
    case PropertyKind::Integer: return absl::HashOf(h, v.as_int());
    case PropertyKind::Float: {
      double d = v.as_float();
      // One fixed NaN pattern replaces the actual bits, since equality treats NaNs as one value.
      // Other floats hash their exact bits, so 0.0 and -0.0 are fed in differently.
      std::uint64_t bits = 0x7ff8000000000000ull;
      if (!std::isnan(d)) std::memcpy(&bits, &d, 8);
      return absl::HashOf(h, bits);
    }
    case PropertyKind::String: return absl::HashOf(h, std::string_view(v.as_string()));
    case PropertyKind::List:
    // Feeds in the child's 32-bit kept hash, so hashing a parent also fills the caches of the
    // lists and maps inside it.
    case PropertyKind::Map: return absl::HashOf(h, composite_hash(v));
    case PropertyKind::Date: {
      auto d = v.as_date().date;
      return absl::HashOf(h, d.year, d.month, d.day);
    }
    case PropertyKind::Time: {
      const auto& t = v.as_time();
      return absl::HashOf(h, t.time.secs, t.time.nanos, t.offset);
    }
    case PropertyKind::LocalTime: {
      auto t = v.as_local_time().time;
      return absl::HashOf(h, t.secs, t.nanos);
    }
    case PropertyKind::DateTime: {
      const auto& dt = v.as_date_time();
      // The 128-bit count is hashed as two 64-bit halves. The unsigned cast gives negative counts
      // a plain bit shift: -1 becomes two halves with all bits set.
      const auto n = static_cast<unsigned __int128>(date_time_identity_nanos(dt));
      return absl::HashOf(h, std::uint64_t(n), std::uint64_t(n >> 64), dt.datetime.offset,
                          dt.timezone_name);
    }
    case PropertyKind::LocalDateTime: {
      const auto& u = v.as_local_date_time().datetime;
      return absl::HashOf(h, u.date.year, u.date.month, u.date.day, u.time.secs, u.time.nanos);
    }
    case PropertyKind::Duration: {
      const auto& d = v.as_duration();
      return absl::HashOf(h, d.months, d.days, d.seconds, d.nanos);
    }
    case PropertyKind::ExtendedDate: {
      const auto& m = v.as_extended_date();
      if (m.is_standard()) {
        auto d = m.as_standard();
        // The leading 0 or 1 marks the standard or extended form, so the same year, month and day
        // in both forms do not feed the same input.
        return absl::HashOf(h, 0, d.year, d.month, d.day);
      }
      auto d = m.as_extended();
      return absl::HashOf(h, 1, d.year, d.month, d.day);
    }
    case PropertyKind::ExtendedLocalDateTime: {
      const auto& m = v.as_extended_local_date_time();
      if (m.is_standard()) {
        const auto& u = m.as_standard();
        return absl::HashOf(h, 0, u.date.year, u.date.month, u.date.day, u.time.secs, u.time.nanos);
      }
      const auto& e = m.as_extended();
      return absl::HashOf(h, 1, e.date.year, e.date.month, e.date.day, e.time.secs, e.time.nanos);
    }
  }
  return h;
}

// The structural hash of a list or map, made from its elements' hashes:
// computed once, then read from its header (never 0 once computed).
std::uint32_t composite_hash(const PropertyValue& v) {
  const detail::CompositeHeader* header = PayloadAccess::header(v);
  // Copies share the payload, so a hash computed through one copy serves the others. It cannot go
  // stale because a payload's content does not change while it is in use.
  if (std::uint32_t kept = header->cached_hash()) return kept;
  std::size_t h = 0x3C6EF372FE94F82Bull;
  if (v.is(PropertyKind::List)) {
    h = absl::HashOf(h, v.as_list().size());
    for (const auto& e : v.as_list()) h = hash_property(h, e);
  } else {
    h = absl::HashOf(h, v.as_map().size());
    for (const auto& [k, e] : v.as_map()) h = hash_property(absl::HashOf(h, std::string_view(k)), e);
  }
  // Folds the upper half into the lower: 0x0000000200000003 gives 3 ^ 2 = 1. Equal halves, as in
  // 0x0000000500000005, give 0, which is replaced by 1 because 0 means not computed.
  std::uint32_t folded = std::uint32_t(h ^ (h >> 32));
  if (folded == 0) folded = 1;
  header->store_hash(folded);
  return folded;
}

}  // namespace

// absl seeds its hashes per process, so the result must not be written out or compared between
// runs.
std::size_t property_identity_hash(const PropertyValue& v) { return hash_property(0, v); }

// ---- Conversions ---------------------------------------------------------------------------------

Value property_value_to_value(PropertyValue p) {
  // The parameter is taken by value: a caller that moves its value in lets the payload be reused,
  // while a caller that passes a copy keeps its own intact.
  switch (p.kind()) {
    case PropertyKind::Null: return Value();
    case PropertyKind::Bool: return Value::boolean(p.as_bool());
    case PropertyKind::Integer: return Value::integer(p.as_int());
    case PropertyKind::Float: return Value::floating(p.as_float());
    case PropertyKind::String: return PropertyValue::steal(p, ValueKind::String);
    case PropertyKind::List: {
      // If the list is shared, this copies the vector and the elements become shared too, so
      // nested lists are copied in turn as the recursion reaches them.
      std::vector<PropertyValue> items = std::move(p).take_list();
      std::vector<Value> out;
      out.reserve(items.size());
      for (auto& e : items) out.push_back(property_value_to_value(std::move(e)));
      return Value::list_unchecked(std::move(out));
    }
    case PropertyKind::Map: {
      // A shared map is converted straight from the original, which avoids copying the whole map
      // only to take it apart.
      if (!detail::is_unique(p.heap()))
        return Value::map_unchecked(property_map_to_value_map(p.as_map()));
      PropertyMap m = std::move(p).take_map();
      ValueMap out;
      out.reserve(m.size());
      // The keys come from a map and are already distinct, so they are appended without a lookup.
      for (auto& [k, v] : m) out.push_back_unique(std::move(k), property_value_to_value(std::move(v)));
      return Value::map_unchecked(std::move(out));
    }
    case PropertyKind::Date: return Value::date(p.as_date());
    case PropertyKind::Time: return PropertyValue::steal(p, ValueKind::Time);
    case PropertyKind::LocalTime: return Value::local_time(p.as_local_time());
    case PropertyKind::DateTime: return PropertyValue::steal(p, ValueKind::DateTime);
    case PropertyKind::LocalDateTime: return PropertyValue::steal(p, ValueKind::LocalDateTime);
    case PropertyKind::Duration: return PropertyValue::steal(p, ValueKind::Duration);
    case PropertyKind::ExtendedDate: {
      const auto& m = p.as_extended_date();
      // The standard form becomes a plain date, so storing the result again gives a Date and not
      // an ExtendedDate.
      if (m.is_standard()) return Value::date(DateValue{m.as_standard()});
      return Value::extended_date(to_extended_date_value(m.as_extended()));
    }
    case PropertyKind::ExtendedLocalDateTime: {
      const auto& m = p.as_extended_local_date_time();
      if (m.is_standard()) return Value::local_date_time(LocalDateTimeValue{m.as_standard()});
      return Value::extended_local_date_time(to_extended_local_date_time_value(m.as_extended()));
    }
  }
  return Value();
}

ValueMap property_map_to_value_map(const PropertyMap& m) {
  ValueMap out;
  out.reserve(m.size());
  // Passing v copies it, which for strings and most temporals only adds a reference; m stays
  // unchanged.
  for (const auto& [k, v] : m) out.push_back_unique(k, property_value_to_value(v));
  return out;
}

namespace {

PropertyMap node_to_map(const NodeValue& n) {
  PropertyMap m;
  m.reserve(n.properties.size() + 2);
  m.push_back_unique("_id", PropertyValue::integer(std::int64_t(n.id)));
  std::vector<PropertyValue> labels;
  labels.reserve(n.labels.size());
  for (const auto& l : n.labels) labels.push_back(PropertyValue::string(l));
  m.push_back_unique("_labels", PropertyValue::list_unchecked(std::move(labels)));
  // Assigns instead of appending because a property may itself be called "_id" or "_labels". The
  // property's value then replaces the built-in entry, and the key stays unique.
  for (const auto& [k, v] : n.properties) m.insert_or_assign(k, value_to_property_value(v));
  return m;
}

PropertyMap relationship_to_map(const RelationshipValue& r) {
  PropertyMap m;
  m.reserve(r.properties.size() + 4);
  m.push_back_unique("_id", PropertyValue::integer(std::int64_t(r.id)));
  m.push_back_unique("_type", PropertyValue::string(r.rel_type));
  m.push_back_unique("_start", PropertyValue::integer(std::int64_t(r.start_node_id)));
  m.push_back_unique("_end", PropertyValue::integer(std::int64_t(r.end_node_id)));
  // As for nodes, a property with one of the four reserved names replaces that entry.
  for (const auto& [k, v] : r.properties) m.insert_or_assign(k, value_to_property_value(v));
  return m;
}

// A leap second (second 59 with the excess in the nanoseconds) is a valid
// time: the stored text writes it as second 60 and reads it back.
bool valid_time_fields(const ExtendedLocalDateTimeValue& v) {
  return make_time_of_day(v.hour, v.minute, v.second, v.nanosecond).has_value();
}

}  // namespace

// Works through a by-value parameter like the opposite conversion, so strings and shared temporal
// payloads change type without being copied. The unchecked builders are used because there is no
// way to report an error from here.
PropertyValue value_to_property_value(Value v) {
  switch (v.kind()) {
    case ValueKind::Null: return PropertyValue();
    case ValueKind::Boolean: return PropertyValue::boolean(v.as_bool());
    case ValueKind::Integer: return PropertyValue::integer(v.as_int());
    case ValueKind::Float: return PropertyValue::floating(v.as_float());
    case ValueKind::String: return PropertyValue::steal(v, PropertyKind::String);
    case ValueKind::List: {
      std::vector<Value> items = std::move(v).take_list();
      std::vector<PropertyValue> out;
      out.reserve(items.size());
      for (auto& e : items) out.push_back(value_to_property_value(std::move(e)));
      return PropertyValue::list_unchecked(std::move(out));
    }
    case ValueKind::Map: return PropertyValue::map_unchecked(value_map_to_property_map(std::move(v).take_map()));
    case ValueKind::Node: return PropertyValue::map_unchecked(node_to_map(v.as_node()));
    case ValueKind::Relationship:
      return PropertyValue::map_unchecked(relationship_to_map(v.as_relationship()));
    // Gives {"_nodes": [...], "_relationships": [...]}. A property of a node in the path ends up
    // three levels deeper, under the path's map, the list and the node's map, which uses up the
    // extra 3 in kMaxPropertyDepth.
    case ValueKind::Path: {
      const PathValue& p = v.as_path();
      std::vector<PropertyValue> nodes, rels;
      nodes.reserve(p.nodes.size());
      rels.reserve(p.relationships.size());
      for (const auto& n : p.nodes) nodes.push_back(PropertyValue::map_unchecked(node_to_map(n)));
      for (const auto& r : p.relationships)
        rels.push_back(PropertyValue::map_unchecked(relationship_to_map(r)));
      PropertyMap m;
      m.push_back_unique("_nodes", PropertyValue::list_unchecked(std::move(nodes)));
      m.push_back_unique("_relationships", PropertyValue::list_unchecked(std::move(rels)));
      return PropertyValue::map_unchecked(std::move(m));
    }
    case ValueKind::Date: return PropertyValue::date(v.as_date());
    case ValueKind::Time: return PropertyValue::steal(v, PropertyKind::Time);
    case ValueKind::LocalTime: return PropertyValue::local_time(v.as_local_time());
    case ValueKind::DateTime: return PropertyValue::steal(v, PropertyKind::DateTime);
    case ValueKind::LocalDateTime: return PropertyValue::steal(v, PropertyKind::LocalDateTime);
    case ValueKind::Duration: return PropertyValue::steal(v, PropertyKind::Duration);
    case ValueKind::ExtendedDate: {
      // Kept as a date when it is one (read back as an ExtendedDate), else as text.
      const ExtendedDateValue& d = v.as_extended_date();
      if (auto ed = is_valid_ymd(d.year, d.month, d.day))
        return PropertyValue::extended_date(MaybeExtendedDate::extended(*ed));
      // The text form does not keep the type: when converted back it is a String value.
      return PropertyValue::string(fmt_extended_date_value(d));
    }
    case ValueKind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeValue& d = v.as_extended_local_date_time();
      // Both checks must pass before the conversion runs, since its result is used without a
      // further test. A valid date with an invalid time is stored as text as a whole.
      if (is_valid_ymd(d.date.year, d.date.month, d.date.day) && valid_time_fields(d))
        return PropertyValue::extended_local_date_time(
            MaybeExtendedLocalDateTime::extended(to_extended_local_date_time(d)));
      return PropertyValue::string(fmt_extended_local_date_time_value(d));
    }
  }
  return PropertyValue();
}

// Consumes the map: keys are moved, values converted, and the entries keep their order.
PropertyMap value_map_to_property_map(ValueMap m) {
  PropertyMap out;
  out.reserve(m.size());
  for (auto& [k, v] : m) out.push_back_unique(std::move(k), value_to_property_value(std::move(v)));
  return out;
}

// The labels are moved in, while the properties are only read, so the stored record keeps them and
// shares its string payloads with the new node.
NodeValue node_value_from_record(std::uint64_t id, std::vector<std::string> labels,
                                 const PropertyMap& properties) {
  NodeValue n;
  n.id = id;
  n.labels = std::move(labels);
  n.properties = property_map_to_value_map(properties);
  return n;
}

// The two ends are recorded as ids only; no node is looked up or checked here.
RelationshipValue relationship_value_from_record(std::uint64_t id, std::string rel_type,
                                                 std::uint64_t start_node_id,
                                                 std::uint64_t end_node_id,
                                                 const PropertyMap& properties) {
  RelationshipValue r;
  r.id = id;
  r.rel_type = std::move(rel_type);
  r.start_node_id = start_node_id;
  r.end_node_id = end_node_id;
  r.properties = property_map_to_value_map(properties);
  return r;
}

}  // namespace quarl

/*
 * Converts property values to and from tagged JSON, where Null is the bare string "Null" and a
 * value of another kind is an object whose single key names the kind, such as {"Integer":5}. One
 * writer walks a value, and two readers accept either an already parsed JsonValue tree or a
 * JsonReader that streams the text. Both readers find kinds through the same name table and share
 * the decoding of temporal payloads. The writer and the readers keep open lists and maps on an
 * explicit vector, so nesting does not deepen the call stack. Readers build containers from the
 * innermost outwards, and a container that cannot be made ends the read with a recursion limit
 * error.
 */
#include "result/property_json.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "result/extended_temporal.hpp"
#include "result/temporal.hpp"

namespace quarl {

namespace {

// The order must match the numeric values of PropertyKind: kind_name indexes the table with the
// enum, and the readers cast an index found here back to it. The literal indices in kind_index
// depend on the same order.
constexpr std::array<std::string_view, 15> kKindNames = {
    "Null",     "Bool",          "Integer",  "Float",        "String",
    "List",     "Map",           "Date",     "Time",         "LocalTime",
    "DateTime", "LocalDateTime", "Duration", "ExtendedDate", "ExtendedLocalDateTime"};

std::string_view kind_name(PropertyKind k) { return kKindNames[static_cast<size_t>(k)]; }

// Returns the table index of a kind name, or -1 when there is none. The switch picks one
// candidate, so at most one full comparison is made. For example "DateTime" and "Duration" both
// start with D and have 8 letters, so the second letter decides: 'a' gives 10, otherwise 12.
int kind_index(std::string_view name) {
  // One name per first letter and length, but for the few that share them.
  if (name.empty()) return -1;
  int i = -1;
  switch (name[0]) {
    case 'N': i = 0; break;
    case 'B': i = 1; break;
    case 'I': i = 2; break;
    case 'F': i = 3; break;
    case 'S': i = 4; break;
    case 'L':
      i = name.size() == 4 ? 5 : name.size() == 9 ? 9 : 11;  // List, LocalTime, LocalDateTime
      break;
    case 'M': i = 6; break;
    case 'D':
      i = name.size() == 4 ? 7 : name.size() == 8 ? (name[1] == 'a' ? 10 : 12) : -1;  // Date, DateTime, Duration
      break;
    case 'T': i = 8; break;
    case 'E': i = name.size() == 12 ? 13 : 14; break;  // ExtendedDate, ExtendedLocalDateTime
    default: return -1;
  }
  // The switch only proposes a candidate, and this comparison turns near misses away: "Nil"
  // proposes 0 but differs from "Null". The test for a negative index has to come first, since a D
  // name of 5 letters leaves -1, which must not index the table.
  if (i < 0 || kKindNames[static_cast<size_t>(i)] != name) return -1;
  return i;
}

// Writes a scalar or temporal value whole; lists and maps are opened by the
// caller's loop.
Status<WriteError> write_leaf(const PropertyValue& v, JsonWriter& w) {
  // Null has no payload, so it is written before the envelope object is opened. decode_envelope
  // and the streaming reader both take this bare string back.
  if (v.kind() == PropertyKind::Null) return w.string("Null");
  QUARL_CHECK(w.begin_object());
  QUARL_CHECK(w.key(kind_name(v.kind())));
  switch (v.kind()) {
    case PropertyKind::Bool: QUARL_CHECK(w.boolean(v.as_bool())); break;
    case PropertyKind::Integer: QUARL_CHECK(w.integer(v.as_int())); break;
    case PropertyKind::Float: {
      double d = v.as_float();
      // These three spellings must stay equal to the ones decode_payload and read_scalar_payload
      // compare against, or such floats would no longer read back. A NaN loses its sign and
      // payload bits here.
      if (std::isnan(d)) QUARL_CHECK(w.string("NaN"));
      else if (std::isinf(d)) QUARL_CHECK(w.string(d < 0 ? "-inf" : "inf"));
      else QUARL_CHECK(w.floating(d));
      break;
    }
    case PropertyKind::String: QUARL_CHECK(w.string(v.as_string())); break;
    case PropertyKind::Date: QUARL_CHECK(write_payload(w, v.as_date())); break;
    case PropertyKind::Time: QUARL_CHECK(write_payload(w, v.as_time())); break;
    case PropertyKind::LocalTime: QUARL_CHECK(write_payload(w, v.as_local_time())); break;
    case PropertyKind::DateTime: QUARL_CHECK(write_payload(w, v.as_date_time())); break;
    case PropertyKind::LocalDateTime: QUARL_CHECK(write_payload(w, v.as_local_date_time())); break;
    case PropertyKind::Duration: QUARL_CHECK(write_payload(w, v.as_duration())); break;
    case PropertyKind::ExtendedDate:
      QUARL_CHECK(w.string(extended_date_to_string(v.as_extended_date())));
      break;
    case PropertyKind::ExtendedLocalDateTime:
      QUARL_CHECK(w.string(extended_local_date_time_to_string(v.as_extended_local_date_time())));
      break;
    default: break;  // lists and maps never come here
  }
  return w.end_object();
}

}  // namespace

// Names are listed in table order, so a kind added to the table appears in the message without a
// change here.
std::string unknown_property_variant_message(std::string_view name) {
  std::string m = "unknown variant `";
  m.append(name);
  m.append("`, expected one of ");
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (i) m.append(", ");
    m.push_back('`');
    m.append(kKindNames[i]);
    m.push_back('`');
  }
  return m;
}

// Each pass writes the value at `cur`, if there is one, and then moves the innermost open
// container forward by one child. A list holding 1 comes out as {"List":[{"Integer":1}]}. The
// first write that fails ends the walk, leaving whatever was already written in the sink.
Status<WriteError> serialize_property_value(const PropertyValue& root, JsonWriter& w) {
  struct Frame {
    // Points into the tree under `root`, which must therefore stay alive and unchanged during the
    // walk.
    const PropertyValue* container;
    size_t next;
  };
  std::vector<Frame> stack;
  const PropertyValue* cur = &root;
  for (;;) {
    if (cur) {
      bool is_list = cur->kind() == PropertyKind::List;
      if (is_list || cur->kind() == PropertyKind::Map) {
        QUARL_CHECK(w.begin_object());
        QUARL_CHECK(w.key(is_list ? "List" : "Map"));
        // A container opens two levels, the envelope object and its array or object, so two
        // closing calls are needed before its frame is popped.
        QUARL_CHECK(is_list ? w.begin_array() : w.begin_object());
        stack.push_back({cur, 0});
      } else {
        QUARL_CHECK(write_leaf(*cur, w));
      }
      // With `cur` cleared, the code below advances the top frame. The same happens on the pass
      // after a container is popped, which is how its parent resumes at the right child.
      cur = nullptr;
    }
    // The stack is empty here only when the root was a leaf or the root container has just been
    // closed, so the whole value has been written.
    if (stack.empty()) return Unit{};
    Frame& f = stack.back();
    if (f.container->kind() == PropertyKind::List) {
      const auto& items = f.container->as_list();
      if (f.next < items.size()) {
        cur = &items[f.next++];
        continue;
      }
      QUARL_CHECK(w.end_array());
    } else {
      const auto& map = f.container->as_map();
      if (f.next < map.size()) {
        const auto& entry = map.at(f.next++);
        QUARL_CHECK(w.key(entry.first));
        cur = &entry.second;
        continue;
      }
      QUARL_CHECK(w.end_object());
    }
    // Closes the envelope; the array or inner object was closed just above.
    QUARL_CHECK(w.end_object());
    stack.pop_back();
  }
}

std::string property_value_to_compact_json(const PropertyValue& v) {
  std::string out;
  StringSink sink(out);
  JsonWriter w(sink, JsonStyle::Compact);
  (void)serialize_property_value(v, w);  // a string sink cannot fail
  return out;
}

std::string property_value_to_pretty_json(const PropertyValue& v, int depth) {
  std::string out;
  StringSink sink(out);
  JsonWriter w(sink, JsonStyle::Pretty, depth);
  (void)serialize_property_value(v, w);
  return out;
}

// ---- Reading -----------------------------------------------------------------------

namespace {

// Used for an envelope with no key as well as for one with several, by both readers.
constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

// The parsed-value reader passes `positions` through its helpers, so a caller can ask for errors
// that carry no place in the text.
JsonError at(std::string msg, JsonPos pos, bool positions) {
  return positions ? JsonError::at(std::move(msg), pos) : JsonError::plain(std::move(msg));
}

// For a bare string that names a kind needing a payload, such as "Integer" alone.
std::string unit_variant_message() { return invalid_type_message("unit variant", "newtype variant"); }

// The payload of every kind but List and Map.
Result<PropertyValue, JsonError> decode_payload(PropertyKind kind, const JsonValue& p,
                                                bool positions) {
  using K = JsonValue::Kind;
  switch (kind) {
    case PropertyKind::Null:
      if (p.kind != K::Null) return err(json_invalid_type(p, "unit", positions));
      return PropertyValue::null();
    case PropertyKind::Bool:
      if (p.kind != K::Bool) return err(json_invalid_type(p, "a boolean", positions));
      return PropertyValue::boolean(p.boolean);
    case PropertyKind::Integer:
      if (p.kind == K::Int) return PropertyValue::integer(p.int_value);
      if (p.kind == K::UInt) {
        // An unsigned number is accepted up to INT64_MAX: 9223372036854775807 converts, while
        // 9223372036854775808 is the right type but out of range, and so gets "invalid value"
        // instead of a type error.
        if (p.uint_value <= static_cast<uint64_t>(INT64_MAX))
          return PropertyValue::integer(static_cast<int64_t>(p.uint_value));
        return err(at("invalid value: " + describe_json_value(p) + ", expected i64", p.end,
                      positions));
      }
      return err(json_invalid_type(p, "i64", positions));
    case PropertyKind::Float:
      // Whole numbers are accepted as floats. Beyond 2^53 the conversion rounds: 9007199254740993
      // becomes 9007199254740992.
      if (p.kind == K::Int) return PropertyValue::floating(static_cast<double>(p.int_value));
      if (p.kind == K::UInt) return PropertyValue::floating(static_cast<double>(p.uint_value));
      if (p.kind == K::Float) return PropertyValue::floating(p.float_value);
      // Non-finite values have no JSON number; the writer spells them out.
      if (p.kind == K::String) {
        if (p.text == "NaN") return PropertyValue::floating(std::nan(""));
        if (p.text == "inf") return PropertyValue::floating(HUGE_VAL);
        if (p.text == "-inf") return PropertyValue::floating(-HUGE_VAL);
      }
      // Also reached by a string other than the three spellings above.
      return err(json_invalid_type(p, "f64", positions));
    case PropertyKind::String:
      if (p.kind != K::String) return err(json_invalid_type(p, "a string", positions));
      return PropertyValue::string(p.text);
    case PropertyKind::Date:
      return PropertyValue::date(QUARL_TRY(read_date_payload(p, positions)));
    case PropertyKind::Time:
      return PropertyValue::time(QUARL_TRY(read_time_payload(p, positions)));
    case PropertyKind::LocalTime:
      return PropertyValue::local_time(QUARL_TRY(read_local_time_payload(p, positions)));
    case PropertyKind::DateTime:
      return PropertyValue::date_time(QUARL_TRY(read_date_time_payload(p, positions)));
    case PropertyKind::LocalDateTime:
      return PropertyValue::local_date_time(QUARL_TRY(read_local_date_time_payload(p, positions)));
    case PropertyKind::Duration:
      return PropertyValue::duration(QUARL_TRY(read_duration_payload(p, positions)));
    case PropertyKind::ExtendedDate: {
      if (p.kind != K::String) return err(json_invalid_type(p, "a string", positions));
      auto d = parse_extended_date(p.text);
      if (!d.ok()) return err(at(std::move(d).error(), p.end, positions));
      return PropertyValue::extended_date(*d);
    }
    case PropertyKind::ExtendedLocalDateTime: {
      if (p.kind != K::String) return err(json_invalid_type(p, "a string", positions));
      auto d = parse_extended_local_date_time(p.text);
      if (!d.ok()) return err(at(std::move(d).error(), p.end, positions));
      return PropertyValue::extended_local_date_time(*d);
    }
    // decode_envelope and the streaming loop take lists and maps out before calling this, so these
    // cases only lead to the error below.
    case PropertyKind::List:
    case PropertyKind::Map:
      break;
  }
  return err(at("invalid property value", p.end, positions));
}

// Outcome of decoding one envelope: a finished value, or a non-empty list or
// map whose elements are still to be read.
struct Decoded {
  // Meaningful only while `container` is null; otherwise it is a placeholder the caller drops.
  PropertyValue value;
  // Borrowed from the parsed tree and never empty when set, so the caller may take element 0
  // without checking.
  const JsonValue* container = nullptr;  // the JSON array or object of a List / Map
  bool is_map = false;
};

Result<Decoded, JsonError> decode_envelope(const JsonValue& jv, bool positions) {
  if (jv.kind == JsonValue::Kind::String) {
    int k = kind_index(jv.text);
    // Relies on Null being the first name in the table. It is the one kind that may appear without
    // an envelope.
    if (k == 0) return Decoded{PropertyValue::null()};
    if (k < 0) return err(at(unknown_property_variant_message(jv.text), jv.end, positions));
    return err(at(unit_variant_message(), jv.end, positions));
  }
  if (jv.kind != JsonValue::Kind::Object)
    return err(json_invalid_type(jv, "variant identifier", positions));
  // With no member the error points at the object's end, with several at the end of the second
  // key, the first place where the envelope is known to be wrong.
  if (jv.members.size() != 1)
    return err(at(std::string(kSingleKey), jv.members.empty() ? jv.end : jv.members[1].key_end,
                  positions));
  const JsonMember& m = jv.members[0];
  int k = kind_index(m.key);
  if (k < 0) return err(at(unknown_property_variant_message(m.key), m.key_end, positions));
  const JsonValue& p = m.value;
  auto kind = static_cast<PropertyKind>(k);
  if (kind == PropertyKind::List) {
    if (p.kind != JsonValue::Kind::Array) return err(json_invalid_type(p, "a sequence", positions));
    // Empty containers are finished here, which keeps the promise that a returned `container` has
    // a first element. The unchecked builder is enough because nothing is nested inside.
    if (p.items.empty()) return Decoded{PropertyValue::list_unchecked({})};
    return Decoded{PropertyValue(), &p, false};
  }
  if (kind == PropertyKind::Map) {
    if (p.kind != JsonValue::Kind::Object) return err(json_invalid_type(p, "a map", positions));
    if (p.members.empty()) return Decoded{PropertyValue::map_unchecked({})};
    return Decoded{PropertyValue(), &p, true};
  }
  return Decoded{QUARL_TRY(decode_payload(kind, p, positions))};
}

// After an envelope's member value: the object must close.
Status<JsonError> close_envelope(JsonReader& r) {
  // Runs once the payload has been consumed. A negative result from the peek means the text has
  // ended.
  int c = r.peek_nonspace();
  if (c == ',') {
    std::string second;
    // The second key is read so that the error can point at its end, the place the parsed-value
    // reader reports too. If that key is itself malformed, its own error is returned instead.
    QUARL_CHECK(r.next_key(second));
    return err(JsonError::at(std::string(kSingleKey), r.key_end()));
  }
  if (c < 0) return err(r.peek_error("EOF while parsing an object"));
  if (c != '}') return err(r.peek_error("expected `,` or `}`"));
  return r.end_object();
}

}  // namespace

Result<PropertyValue, JsonError> deserialize_property_value(const JsonValue& root, bool positions) {
  // Lists and maps are built bottom-up on an explicit stack.
  struct Frame {
    const JsonValue* json;  // array or object of the list / map
    bool is_map;
    size_t next;  // index of the element being read
    std::vector<PropertyValue> items;
    PropertyMap map;
  };
  // The outer loop decodes one envelope per pass, and the inner loop hands finished values
  // outwards. For {"List":[{"List":[]},{"Integer":1}]} the outer list is pushed, the empty list is
  // finished at once and appended, then the 1 is appended and the outer list is made.
  std::vector<Frame> stack;
  const JsonValue* cur = &root;
  for (;;) {
    Decoded d = QUARL_TRY(decode_envelope(*cur, positions));
    if (d.container) {
      Frame f{d.container, d.is_map, 0, {}, {}};
      // For a map this is an upper bound, since repeated keys share one entry.
      if (d.is_map) f.map.reserve(d.container->members.size());
      else f.items.reserve(d.container->items.size());
      stack.push_back(std::move(f));
      cur = d.is_map ? &d.container->members[0].value : &d.container->items[0];
      continue;
    }
    PropertyValue done = std::move(d.value);
    for (;;) {
      if (stack.empty()) return done;
      Frame& f = stack.back();
      // The count comes from the JSON and not from what has been built: an object with the keys a,
      // b, a has 3 members but leaves 2 map entries, so the map's size could not tell when the
      // object is finished.
      size_t count = f.is_map ? f.json->members.size() : f.json->items.size();
      // A repeated key keeps its first position and takes the later value.
      if (f.is_map) f.map.insert_or_assign(f.json->members[f.next].key, std::move(done));
      else f.items.push_back(std::move(done));
      if (++f.next < count) {
        cur = f.is_map ? &f.json->members[f.next].value : &f.json->items[f.next];
        break;
      }
      // Reached after the last element. The container is made only now, when its children are
      // complete, so its depth is checked from the inside out.
      auto made = f.is_map ? PropertyValue::make_map(std::move(f.map))
                           : PropertyValue::make_list(std::move(f.items));
      if (!made.ok()) return err(at("recursion limit exceeded", f.json->first_byte(), positions));
      // The finished container becomes the value to hand to the next frame out. The pop comes last
      // because `f` refers to the frame being removed.
      done = std::move(made).value();
      stack.pop_back();
    }
  }
}

namespace {

// Must name each field that the payload readers look up. A field left out here would be skipped by
// the streaming reader and look absent, while the parsed-value reader would still find it.
bool is_payload_field(PropertyKind kind, std::string_view key) {
  switch (kind) {
    case PropertyKind::Date: return key == "date";
    case PropertyKind::Time: return key == "time" || key == "offset";
    case PropertyKind::LocalTime: return key == "time";
    case PropertyKind::DateTime: return key == "datetime" || key == "timezone_name";
    case PropertyKind::LocalDateTime: return key == "datetime";
    case PropertyKind::Duration:
      return key == "months" || key == "days" || key == "seconds" || key == "nanos";
    default: return false;
  }
}

// A temporal payload as a parsed value. Members that are no field of the
// payload are skipped unread, as ignored members are everywhere in a
// document, so they may nest without limit; the payload's reader would
// skip them anyway.
Result<JsonValue, JsonError> read_temporal_payload(JsonReader& r, PropertyKind kind) {
  // A payload that is not an object is passed on as parsed, and the payload's reader decides about
  // it.
  if (r.peek_nonspace() != '{') return r.read_value();
  JsonValue v;
  v.kind = JsonValue::Kind::Object;
  v.begin = r.position();
  QUARL_CHECK(r.begin_object());
  std::string key;
  while (QUARL_TRY(r.next_key(key))) {
    if (!is_payload_field(kind, key)) {
      QUARL_CHECK(r.skip_value());
      continue;
    }
    // Taken before the value is read, while the reader still stands just after this key.
    JsonPos key_end = r.key_end();
    JsonValue field = QUARL_TRY(r.read_value());
    // Repeated fields are all kept, in the order of the text, so the payload's reader sees what it
    // would see in a fully parsed object. The moved-from `key` is filled again by next_key.
    v.members.push_back(JsonMember{std::move(key), key_end, std::move(field)});
  }
  QUARL_CHECK(r.end_object());
  v.end = r.position();
  return v;
}

// The payload of a scalar kind, read straight from the text (no parsed value
// is built); errors as decode_payload gives them for the parsed payload.
Result<PropertyValue, JsonError> read_scalar_payload(JsonReader& r, PropertyKind kind,
                                                     std::string& text) {
  using K = JsonValue::Kind;
  // `text` is scratch space lent by the caller and overwritten here, so one buffer serves many
  // strings.
  switch (kind) {
    case PropertyKind::Null:
      QUARL_CHECK(r.read_null("unit"));
      return PropertyValue::null();
    case PropertyKind::Bool:
      return PropertyValue::boolean(QUARL_TRY(r.read_bool("a boolean")));
    case PropertyKind::Integer: {
      JsonNumber n = QUARL_TRY(r.read_number("i64"));
      if (n.kind == K::Int) return PropertyValue::integer(n.int_value);
      if (n.kind == K::UInt && n.uint_value <= static_cast<uint64_t>(INT64_MAX))
        return PropertyValue::integer(static_cast<int64_t>(n.uint_value));
      if (n.kind == K::UInt)
        return err(r.error("invalid value: " + describe_json_number(n) + ", expected i64"));
      // Left for numbers with a fraction or exponent that the reader classed as floats, such as
      // 1.5.
      return err(r.error(invalid_type_message(describe_json_number(n), "i64")));
    }
    case PropertyKind::Float: {
      // The next character has to be known before reading, because a float may be spelled as a
      // string and read_number expects a number.
      int c = r.peek_nonspace();
      if (c == '"') {
        // Non-finite values have no JSON number; the writer spells them out.
        QUARL_CHECK(r.read_string_into(text));
        if (text == "NaN") return PropertyValue::floating(std::nan(""));
        if (text == "inf") return PropertyValue::floating(HUGE_VAL);
        if (text == "-inf") return PropertyValue::floating(-HUGE_VAL);
        // No JsonValue exists here to describe, so the description is put together by hand, with
        // the text quoted as JSON.
        std::string found = "string ";
        append_json_string(found, text);
        return err(r.error(invalid_type_message(found, "f64")));
      }
      JsonNumber n = QUARL_TRY(r.read_number("f64"));
      if (n.kind == K::Int) return PropertyValue::floating(static_cast<double>(n.int_value));
      if (n.kind == K::UInt) return PropertyValue::floating(static_cast<double>(n.uint_value));
      return PropertyValue::floating(n.float_value);
    }
    case PropertyKind::String:
      QUARL_CHECK(r.read_string_into(text));
      return PropertyValue::string(text);
    case PropertyKind::ExtendedDate: {
      QUARL_CHECK(r.read_string_into(text));
      auto d = parse_extended_date(text);
      if (!d.ok()) return err(r.error(std::move(d).error()));
      return PropertyValue::extended_date(*d);
    }
    case PropertyKind::ExtendedLocalDateTime: {
      QUARL_CHECK(r.read_string_into(text));
      auto d = parse_extended_local_date_time(text);
      if (!d.ok()) return err(r.error(std::move(d).error()));
      return PropertyValue::extended_local_date_time(*d);
    }
    default: {
      // The temporal payloads are small objects: read whole, then decoded.
      JsonValue payload = QUARL_TRY(read_temporal_payload(r, kind));
      // Positions are always asked for, since a payload that comes from the reader has a place in
      // the text.
      return decode_payload(kind, payload, true);
    }
  }
}

}  // namespace

// Streams through the reader without building parsed values: lists and maps
// element by element, scalar payloads in place; only the small temporal
// payloads are read whole and decoded like the parsed-value reader does.
Result<PropertyValue, JsonError> deserialize_property_value(JsonReader& r) {
  // Holds no index or pointer into the input: the reader's own position tells which element comes
  // next, so values must be consumed strictly in text order.
  struct Frame {
    bool is_map;
    JsonPos begin;  // the opening bracket of the list's array / map's object
    std::vector<PropertyValue> items;
    PropertyMap map;
    std::string key;  // key of the map entry being read
  };
  std::vector<Frame> stack;
  // `key` holds envelope keys and `text` string contents; both are reused for nested values. This
  // works because a kind index is taken from them before anything else is read. Map entry keys
  // must outlive nested reads and so live in their frames.
  std::string key;
  std::string text;
  for (;;) {
    PropertyValue done;
    int c = r.peek_nonspace();
    if (c == '"') {
      QUARL_CHECK(r.read_string_into(text));
      int k = kind_index(text);
      if (k < 0) return err(r.error(unknown_property_variant_message(text)));
      // For "Null" nothing is assigned: `done` keeps its default, which the code relies on being
      // Null. No envelope was opened, so close_envelope is not called on this path.
      if (k != 0) return err(r.error(unit_variant_message()));
    } else if (c == '{') {
      QUARL_CHECK(r.begin_object());
      if (!QUARL_TRY(r.next_key(key))) {
        // The closing brace is consumed first so that the error falls at the object's end, as in
        // decode_envelope.
        QUARL_CHECK(r.end_object());
        return err(r.error(std::string(kSingleKey)));
      }
      int k = kind_index(key);
      if (k < 0) return err(JsonError::at(unknown_property_variant_message(key), r.key_end()));
      auto kind = static_cast<PropertyKind>(k);
      if (kind == PropertyKind::List || kind == PropertyKind::Map) {
        bool is_map = kind == PropertyKind::Map;
        Frame f{is_map, {}, {}, {}, {}};
        if (is_map) {
          QUARL_CHECK(r.begin_object());
          f.begin = r.position();
          // Reading the first key tells an empty map from one with entries. With entries, the
          // frame is pushed holding that key, and the outer loop goes on to read its value; the
          // brackets stay open until the inner loop closes them.
          if (QUARL_TRY(r.next_key(f.key))) {
            stack.push_back(std::move(f));
            continue;
          }
          QUARL_CHECK(r.end_object());
          done = PropertyValue::map_unchecked({});
        } else {
          QUARL_CHECK(r.begin_array());
          f.begin = r.position();
          if (QUARL_TRY(r.next_element())) {
            stack.push_back(std::move(f));
            continue;
          }
          QUARL_CHECK(r.end_array());
          done = PropertyValue::list_unchecked({});
        }
      } else {
        done = QUARL_TRY(read_scalar_payload(r, kind, text));
      }
      // Closes the envelope of a scalar or an empty container. Containers with elements skip this
      // through `continue` and are closed in the loop below.
      QUARL_CHECK(close_envelope(r));
    } else {
      return err(r.invalid_type("variant identifier"));
    }
    // Hand finished values to their enclosing lists and maps.
    for (;;) {
      if (stack.empty()) return done;
      Frame& f = stack.back();
      if (f.is_map) {
        // The key is moved into the map and next_key then refills it. As in the parsed-value
        // reader, a repeated key keeps its first place and takes the later value.
        f.map.insert_or_assign(std::move(f.key), std::move(done));
        // When there is another entry, the break returns to the outer loop to read its value;
        // otherwise the object is closed and the map is made.
        if (QUARL_TRY(r.next_key(f.key))) break;
        QUARL_CHECK(r.end_object());
      } else {
        f.items.push_back(std::move(done));
        if (QUARL_TRY(r.next_element())) break;
        QUARL_CHECK(r.end_array());
      }
      // Both closings are read before the container is made, so a syntax error there is reported
      // ahead of the recursion limit.
      QUARL_CHECK(close_envelope(r));
      auto made = f.is_map ? PropertyValue::make_map(std::move(f.map))
                           : PropertyValue::make_list(std::move(f.items));
      // Containers are made innermost first, so the position is that of the first one, going
      // outwards, that could not be made.
      if (!made.ok()) return err(JsonError::at("recursion limit exceeded", f.begin));
      done = std::move(made).value();
      stack.pop_back();
    }
  }
}

Result<PropertyValue, JsonError> property_value_from_json(std::string_view text) {
  JsonReader r(text);
  PropertyValue v = QUARL_TRY(deserialize_property_value(r));
  // Needed because deserialize_property_value stops at the end of the value and does not look at
  // what follows it.
  QUARL_CHECK(r.finish());
  return v;
}

}  // namespace quarl

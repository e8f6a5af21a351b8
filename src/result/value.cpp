/*
 * Builds, changes, frees, prints and compares the query values of the quarl executor. Lists, maps
 * and graph values sit in reference-counted boxes together with a shape (depth, size, flags) that
 * is measured before the contents are moved in, and changes write that shape back. The shape
 * serves the depth and size limits, decides how a dropped value is freed, and tells the
 * comparisons when a shared payload may be taken as equal to itself. Changes go through
 * unique_box, which copies a shared payload first, so other holders keep what they had. The end of
 * the code holds three separate relations: equality, a total order for sorting, and a partial
 * order that can answer Incomparable.
 */
#include "result/value.hpp"

#include "result/payload_access.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "absl/hash/hash.h"
#include "unicode/uchar.h"

namespace quarl {

namespace {

using detail::Box;
using detail::CompositeHeader;
using detail::HeapHeader;
using detail::Shape;

}  // namespace

// ---- Shapes ----------------------------------------------------------------------------


namespace {

using detail::PayloadAccess;

// Folds the stored values into one shape; the keys are not looked at, so a long key adds nothing
// to the measured size.
[[gnu::always_inline]] inline Shape map_shape(const ValueMap& m) {
  Shape s;
  for (const auto& e : m) PayloadAccess::add(s, e.second);
  return s;
}

// Folds each item into one shape and leaves the vector untouched, so that it can still be moved
// into its box afterwards.
[[gnu::always_inline]] inline Shape list_shape(const std::vector<Value>& items) {
  Shape s;
  for (const Value& v : items) PayloadAccess::add(s, v);
  return s;
}

// Labels count towards the size like contents do: a node whose properties measure 3 and which has
// 2 labels gets size 5. Depth and flags come from the properties alone.
Shape node_shape(const NodeValue& n) {
  Shape s = map_shape(n.properties);
  s.size = detail::size_add(s.size, n.labels.size());
  return s;
}

Shape relationship_shape(const RelationshipValue& r) { return map_shape(r.properties); }

// A path is measured as if each node and relationship were a nested container: its depth is one
// more than that of its deepest element, and each element adds itself plus its contents.
Shape path_shape(const PathValue& p) {
  Shape s;
  auto add = [&s](const Shape& e) {
    s.depth = std::max(s.depth, e.depth + 1);
    // The extra 1 stands for the element itself, so a node of size 5 adds 6. The sum is formed in
    // 64 bits before size_add sees it.
    s.size = detail::size_add(s.size, 1 + std::uint64_t(e.size));
    s.flags |= e.flags;
  };
  for (const NodeValue& n : p.nodes) add(node_shape(n));
  for (const RelationshipValue& r : p.relationships) add(relationship_shape(r));
  // Set even for a path without elements, because partial_compare_values calls two paths
  // Incomparable even when they are the same one. The flag stops a list holding a path from taking
  // the same-payload shortcut there.
  s.flags |= detail::kHoldsUnordered;
  return s;
}

// Both limits are inclusive: a value exactly at kMaxValueDepth or kMaxValueSize passes. Depth is
// tested first, so a value beyond both limits reports the nesting error.
Status<ExecutorError> check_shape(const Shape& s) {
  if (s.depth > kMaxValueDepth) return err(nesting_too_deep_error());
  if (s.size > kMaxValueSize) return err(value_too_large_error());
  return Unit{};
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------

Value Value::string(std::string_view s) {
  // The box pointer is converted to its HeapHeader base before it becomes an integer, because
  // heap() hands the stored word back as a HeapHeader pointer.
  return Value(ValueKind::String,
               reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(detail::StringBox::make(s))));
}

// Skips check_shape and so cannot fail; staying within the depth and size limits is up to the
// caller. The shape is still measured in full, since freeing and comparing rely on it.
Value Value::list_unchecked(std::vector<Value> items) {
  // The shape has to be taken before std::move, because the moved-from vector no longer has the
  // items to measure. The other factories keep the same order.
  Shape s = list_shape(items);
  return make_composite<std::vector<Value>>(ValueKind::List, s, std::move(items));
}

Value Value::map_unchecked(ValueMap entries) {
  Shape s = map_shape(entries);
  return make_composite<ValueMap>(ValueKind::Map, s, std::move(entries));
}

// The checked counterpart of list_unchecked: when a limit is exceeded the error is returned before
// any box is made, and the items passed in are destroyed with the parameter.
Result<Value, ExecutorError> Value::make_list(std::vector<Value> items) {
  Shape s = list_shape(items);
  QUARL_CHECK(check_shape(s));
  return make_composite<std::vector<Value>>(ValueKind::List, s, std::move(items));
}

Result<Value, ExecutorError> Value::make_map(ValueMap entries) {
  Shape s = map_shape(entries);
  QUARL_CHECK(check_shape(s));
  return make_composite<ValueMap>(ValueKind::Map, s, std::move(entries));
}


// Builds the shape by hand instead of walking the items: strings nest nothing and are neither Null
// nor NaN, so depth and flags keep their defaults and the size is the item count.
Value Value::string_list(std::vector<std::string> items) {
  std::vector<Value> vs;
  vs.reserve(items.size());
  for (std::string& s : items) vs.push_back(Value::string(std::move(s)));
  Shape s;
  s.size = detail::size_add(0, vs.size());
  return make_composite<std::vector<Value>>(ValueKind::List, s, std::move(vs));
}

// The items must be neither composites nor Null nor NaN, since none is inspected and depth and
// flags stay at their defaults. A NaN let in here would leave its flag unset, and equals_itself
// would then report the list equal to itself.
Value Value::scalar_list(std::vector<Value> items) {
  Shape s;
  s.size = detail::size_add(0, items.size());
  return make_composite<std::vector<Value>>(ValueKind::List, s, std::move(items));
}

// A default Shape describes a container without contents, so there is nothing to measure.
Value Value::empty_list() { return make_composite<std::vector<Value>>(ValueKind::List, Shape()); }
Value Value::empty_map() { return make_composite<ValueMap>(ValueKind::Map, Shape()); }

Value Value::node(NodeValue n) {
  Shape s = node_shape(n);
  return make_composite<NodeValue>(ValueKind::Node, s, std::move(n));
}
Value Value::relationship(RelationshipValue r) {
  Shape s = relationship_shape(r);
  return make_composite<RelationshipValue>(ValueKind::Relationship, s, std::move(r));
}
Value Value::path(PathValue p) {
  Shape s = path_shape(p);
  return make_composite<PathValue>(ValueKind::Path, s, std::move(p));
}

// Dates and local times are stored inline in the value, while the other temporal kinds get a heap
// box. Moving a kind from one group to the other also means changing free_payload.
Value Value::date(const DateValue& v) { return make_inline(ValueKind::Date, v); }
Value Value::time(const TimeValue& v) { return make_boxed<TimeValue>(ValueKind::Time, v); }
Value Value::local_time(const LocalTimeValue& v) { return make_inline(ValueKind::LocalTime, v); }
Value Value::date_time(DateTimeValue v) {
  return make_boxed<DateTimeValue>(ValueKind::DateTime, std::move(v));
}
Value Value::local_date_time(const LocalDateTimeValue& v) {
  return make_boxed<LocalDateTimeValue>(ValueKind::LocalDateTime, v);
}
Value Value::duration(const DurationValue& v) {
  return make_boxed<DurationValue>(ValueKind::Duration, v);
}
Value Value::extended_date(const ExtendedDateValue& v) {
  return make_boxed<ExtendedDateValue>(ValueKind::ExtendedDate, v);
}
Value Value::extended_local_date_time(const ExtendedLocalDateTimeValue& v) {
  return make_boxed<ExtendedLocalDateTimeValue>(ValueKind::ExtendedLocalDateTime, v);
}

// Gives up one reference, and frees the payload only when that was the last one. The stored depth
// then picks the way: flat payloads are deleted directly, nested ones go to the release loop so
// that deep nesting cannot exhaust the call stack.
void Value::drop() noexcept {
  HeapHeader* h = heap();
  if (!detail::drop_ref(h)) return;
  if (is_composite() && (h->depth > 1 || kind_ == ValueKind::Path)) {
    // Nested composites are freed by the loop, without recursion.
    detail::release_composite(composite());
    return;
  }
  free_payload(kind_, h);
}

// The kind must match the type the box was created with, because it alone selects the destructor
// that runs on the untyped header.
void Value::free_payload(ValueKind k, detail::HeapHeader* h) noexcept {
  // A payload holding no composite: freeing it frees leaves only.
  switch (k) {
    case ValueKind::String: detail::delete_string_box(h); break;
    case ValueKind::List: detail::delete_box<std::vector<Value>>(h); break;
    case ValueKind::Map: detail::delete_box<ValueMap>(h); break;
    case ValueKind::Node: detail::delete_box<NodeValue>(h); break;
    case ValueKind::Relationship: detail::delete_box<RelationshipValue>(h); break;
    case ValueKind::Path: detail::delete_box<PathValue>(h); break;
    case ValueKind::Time: detail::delete_box<TimeValue>(h); break;
    case ValueKind::DateTime: detail::delete_box<DateTimeValue>(h); break;
    case ValueKind::LocalDateTime: detail::delete_box<LocalDateTimeValue>(h); break;
    case ValueKind::Duration: detail::delete_box<DurationValue>(h); break;
    case ValueKind::ExtendedDate: detail::delete_box<ExtendedDateValue>(h); break;
    case ValueKind::ExtendedLocalDateTime: detail::delete_box<ExtendedLocalDateTimeValue>(h); break;
    // Reached by Null, Boolean, Integer, Float, Date and LocalTime, which own no box here.
    default: break;
  }
}

// ---- Change ----------------------------------------------------------------------------

template <class T>
detail::Box<T>& Value::unique_box() {
  // T must be the type that belongs to kind_; the cast is not checked.
  auto* b = static_cast<Box<T>*>(heap());
  // A payload with other holders is copied under its old shape. After the swap the temporary holds
  // the shared box and releases this value's reference at the end of the block, so b has to be
  // read again from heap().
  if (!detail::is_unique(b)) {
    Value copy = make_composite<T>(kind_, Shape{b->depth, b->size, b->flags}, b->v);
    swap(copy);
    b = static_cast<Box<T>*>(heap());
  }
  // The contents are about to change, so a hash stored for the old contents must not survive.
  // Depth, size and flags are still the old ones, and the caller has to write them after its
  // change.
  b->hash = 0;
  return *b;
}

namespace {
// Moves the contents out when this value is the only holder and copies them otherwise, so that
// other holders never see an emptied container. The const_cast is needed because the as_ accessors
// give const references.
template <class T>
T take_from(Value& self, const T& shared_content, bool unique) {
  if (unique) return std::move(const_cast<T&>(shared_content));
  return shared_content;
}
}  // namespace

std::vector<Value> Value::take_list() && {
  // The contents are taken before the value is reset to Null. The reset releases the box, and in
  // the unique case that box holds only a moved-from vector by then.
  std::vector<Value> out = take_from(*this, as_list(), is_unique());
  *this = Value();
  return out;
}
ValueMap Value::take_map() && {
  ValueMap out = take_from(*this, as_map(), is_unique());
  *this = Value();
  return out;
}
std::string Value::take_string() && {
  // The text is copied even when the value is the only holder, and the copy must be made before
  // the reset, because as_string() is a view into the box.
  std::string out(as_string());
  *this = Value();
  return out;
}
NodeValue Value::take_node() && {
  NodeValue out = take_from(*this, as_node(), is_unique());
  *this = Value();
  return out;
}
RelationshipValue Value::take_relationship() && {
  RelationshipValue out = take_from(*this, as_relationship(), is_unique());
  *this = Value();
  return out;
}
PathValue Value::take_path() && {
  PathValue out = take_from(*this, as_path(), is_unique());
  *this = Value();
  return out;
}

void Value::string_append(std::string_view tail) {
  if (tail.empty()) return;
  auto* b = static_cast<detail::StringBox*>(heap());
  // Subtracting the size from the capacity avoids a sum that could overflow. With capacity 32 and
  // size 20, a tail of 12 bytes is appended in place and one of 13 moves to a new box. A shared
  // box is never written to.
  if (is_unique() && b->capacity() - b->size() >= tail.size()) {
    b->append_in_place(tail);
    return;
  }
  // The new box is built from the old text and the tail while the old box is still alive. The swap
  // then leaves the old box in grown, whose destructor drops the reference.
  Value grown(ValueKind::String, reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(
                                     detail::StringBox::make_growable(b->view(), tail))));
  swap(grown);
}

Status<ExecutorError> Value::list_push_back(Value item) {
  const CompositeHeader* h = composite();
  // Adding an item can only extend the shape, so it is continued from the stored one without
  // walking the list. It is copied by value because unique_box may replace the box that h points
  // into.
  Shape s{h->depth, h->size, h->flags};
  PayloadAccess::add(s, item);
  // Checked before anything is touched: on failure the list keeps its contents and, if shared, is
  // not even copied.
  QUARL_CHECK(check_shape(s));
  // If item shares this very list's payload, its reference makes the payload non-unique, so
  // unique_box copies it. The list then ends up holding its former self and no reference cycle
  // arises.
  auto& b = unique_box<std::vector<Value>>();
  b.v.push_back(std::move(item));
  b.depth = detail::depth_word(s.depth);
  b.size = s.size;
  b.flags = s.flags;
  return Unit{};
}

// Inserts a new key or replaces the value of an existing one. As in list_push_back the new shape
// is worked out and checked first, so a failed call leaves the map as it was.
Status<ExecutorError> Value::map_insert(std::string key, Value v) {
  const ValueMap& m = as_map();
  Shape s;
  // The pointer identifies the entry by address in the loop below. Both old and m refer to the
  // present box and must not be used once unique_box has run.
  if (const Value* old = m.find(key)) {
    // The replaced value may have been the deepest or the only Null: the
    // shape is measured again, with the new value in its place.
    for (const auto& e : m) PayloadAccess::add(s, &e.second == old ? v : e.second);
  } else {
    const CompositeHeader* h = composite();
    s = Shape{h->depth, h->size, h->flags};
    PayloadAccess::add(s, v);
  }
  QUARL_CHECK(check_shape(s));
  auto& b = unique_box<ValueMap>();
  b.v.insert_or_assign(std::move(key), std::move(v));
  b.depth = detail::depth_word(s.depth);
  b.size = s.size;
  b.flags = s.flags;
  return Unit{};
}

bool Value::map_erase(std::string_view key) {
  // A missing key returns before unique_box, so a shared payload is not copied for nothing.
  if (!as_map().contains(key)) return false;
  auto& b = unique_box<ValueMap>();
  b.v.erase_ordered(key);
  // Measured afresh because the erased value may have been the deepest one or the only one that
  // set a flag, which cannot be subtracted from the stored shape. Erasing cannot raise depth or
  // size, so no limit is checked.
  Shape s = map_shape(b.v);
  b.depth = detail::depth_word(s.depth);
  b.size = s.size;
  b.flags = s.flags;
  return true;
}

// ---- Names, truth, literals ------------------------------------------------------------

std::string_view type_name(ValueKind k) {
  switch (k) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Boolean: return "BOOLEAN";
    case ValueKind::Integer: return "INTEGER";
    case ValueKind::Float: return "FLOAT";
    case ValueKind::String: return "STRING";
    case ValueKind::List: return "LIST";
    case ValueKind::Map: return "MAP";
    case ValueKind::Node: return "NODE";
    case ValueKind::Relationship: return "RELATIONSHIP";
    case ValueKind::Path: return "PATH";
    case ValueKind::Date: return "DATE";
    case ValueKind::Time: return "TIME";
    case ValueKind::LocalTime: return "LOCAL TIME";
    case ValueKind::DateTime: return "DATE TIME";
    case ValueKind::LocalDateTime: return "LOCAL DATE TIME";
    case ValueKind::Duration: return "DURATION";
    case ValueKind::ExtendedDate: return "DATE";
    case ValueKind::ExtendedLocalDateTime: return "LOCAL DATE TIME";
  }
  // Reached only when k holds a number outside the enumerators.
  return "NULL";
}

// Zero and empty strings, lists and maps count as false, and so does Null. Graph and temporal
// values are true whatever they contain.
bool is_truthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return v.as_bool();
    case ValueKind::Integer: return v.as_int() != 0;
    // Written as a negated equality: -0.0 equals 0.0 and is false, while NaN equals nothing and is
    // therefore true.
    case ValueKind::Float: return !(v.as_float() == 0.0);
    case ValueKind::String: return !v.as_string().empty();
    case ValueKind::List: return !v.as_list().empty();
    case ValueKind::Map: return !v.as_map().empty();
    default: return true;
  }
}

// Only booleans, numbers and strings have a literal here. Lists, maps, graph and temporal values
// turn into the null literal, so the conversion loses them.
Literal value_to_literal(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Boolean: return Literal::boolean(v.as_bool());
    case ValueKind::Integer: return Literal::integer(v.as_int());
    case ValueKind::Float: return Literal::floating(v.as_float());
    case ValueKind::String: return Literal::string(std::string(v.as_string()));
    default: return Literal::null();
  }
}

// ---- Debug texts ---------------------------------------------------------------------------

void append_float_debug(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  // signbit is used because -0.0 < 0 is false; this way negative zero prints as -0.0. NaN has
  // already returned, so it never shows a sign.
  if (std::signbit(d)) out += '-';
  double a = std::fabs(d);
  if (std::isinf(a)) {
    out += "inf";
    return;
  }
  if (a == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits and the decimal exponent of the first digit.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view sci(buf, std::size_t(res.ptr - buf));
  std::size_t epos = sci.find('e');
  std::string digits;
  // Dropping the point leaves the bare digits: 1500.0 arrives as 1.5e+03 and gives the digits 15
  // with exponent 3.
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars accepts a minus sign but not a plus sign, so a plus after the e has to be stepped
  // over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp);
  const int n = int(digits.size());
  // Magnitudes from 1e-4 up to but not including 1e16 are written out positionally, the rest with
  // an exponent.
  if (a >= 1e-4 && a < 1e16) {
    if (exp >= 0) {
      // All digits lie before the point, so zeros fill the gap: digits 15 with exponent 3 need 3 +
      // 1 - 2 = 2 zeros and give 1500.0. The closing .0 keeps the text recognisable as a float.
      if (n <= exp + 1) {
        out += digits;
        out.append(std::size_t(exp + 1 - n), '0');
        out += ".0";
      } else {
        // The point falls inside the digits: 12.75 has the digits 1275 and exponent 1, so two
        // digits go before it and the rest after.
        out.append(digits, 0, std::size_t(exp + 1));
        out += '.';
        out.append(digits, std::size_t(exp + 1), std::string::npos);
      }
    } else {
      out += "0.";
      // 0.00025 has the digits 25 and exponent -4, so 4 - 1 = 3 zeros follow the point.
      out.append(std::size_t(-exp - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += 'e';
  // Writes the exponent without a plus sign or padding, so 1e16 becomes 1e16 and not 1e+16.
  out += std::to_string(exp);
}

std::string fmt_float_debug(double d) {
  std::string s;
  append_float_debug(s, d);
  return s;
}

namespace {

void append_hex_escape(std::string& out, const char* prefix, std::uint32_t cp) {
  char buf[16];
  int len = std::snprintf(buf, sizeof buf, "%x", cp);
  out += prefix;
  out.append(buf, std::size_t(len));
  out += '}';
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  // The smallest code point that needs this sequence length. It exposes overlong forms: the bytes
  // C0 80 decode to 0, which is below 0x80, and are rejected.
  std::uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; testing this first keeps the loop below
  // from reading past the end.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Besides overlong forms this refuses values above the Unicode range and the surrogates, which
  // have no valid UTF-8 encoding.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool needs_unicode_escape(std::uint32_t cp) {
  // Combining marks would attach to the character printed before them, and the general categories
  // below do not cover them, so they are tested by property.
  if (u_hasBinaryProperty(UChar32(cp), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(UChar32(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    // The plain ASCII space is not affected, because append_string_debug handles bytes below 0x80
    // itself. A no-break space, U+00A0, does get here and is escaped.
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Quotes the text and escapes what would be invisible or ambiguous. ASCII is handled byte by byte,
// and the rest is decoded into code points so that printable characters are copied whole.
void append_string_debug(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        // Doubling the backslash is what makes the escapes unambiguous: a backslash that belongs
        // to the text can never look like the start of \x{ff}.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            append_hex_escape(out, "\\u{", c);
          else
            out += char(c);
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      // Not UTF-8: keep the text distinct from every valid string's text.
      append_hex_escape(out, "\\x{", c);
      // Only one byte is skipped, so a valid character that begins right after the bad byte is
      // still recognised.
      ++i;
      continue;
    }
    if (needs_unicode_escape(cp))
      append_hex_escape(out, "\\u{", cp);
    else
      out.append(s.substr(i, len));
    i += len;
  }
  out += '"';
}

namespace {

// Entries appear in the map's own iteration order without sorting, so two maps that values_equal
// accepts as equal may print differently. Nested values recurse through append_value_debug.
void append_map_debug(std::string& out, const ValueMap& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    append_string_debug(out, k);
    out += ": ";
    append_value_debug(out, v);
  }
  out += '}';
}

void append_u64(std::string& out, std::uint64_t u) {
  // A 64-bit number takes at most 20 characters, so to_chars cannot run out of room. It writes no
  // terminator, hence the append by end pointer.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

}  // namespace

// A node with id 7, the label A and no properties prints as NodeValue { id: 7, labels: ["A"],
// properties: {} }.
void append_node_debug(std::string& out, const NodeValue& n) {
  out += "NodeValue { id: ";
  append_u64(out, n.id);
  out += ", labels: [";
  for (std::size_t i = 0; i < n.labels.size(); ++i) {
    if (i) out += ", ";
    append_string_debug(out, n.labels[i]);
  }
  out += "], properties: ";
  append_map_debug(out, n.properties);
  out += " }";
}

void append_relationship_debug(std::string& out, const RelationshipValue& r) {
  out += "RelationshipValue { id: ";
  append_u64(out, r.id);
  out += ", rel_type: ";
  append_string_debug(out, r.rel_type);
  out += ", start_node_id: ";
  append_u64(out, r.start_node_id);
  out += ", end_node_id: ";
  append_u64(out, r.end_node_id);
  out += ", properties: ";
  append_map_debug(out, r.properties);
  out += " }";
}

void append_path_debug(std::string& out, const PathValue& p) {
  out += "PathValue { nodes: [";
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    if (i) out += ", ";
    append_node_debug(out, p.nodes[i]);
  }
  out += "], relationships: [";
  for (std::size_t i = 0; i < p.relationships.size(); ++i) {
    if (i) out += ", ";
    append_relationship_debug(out, p.relationships[i]);
  }
  out += "] }";
}

// Wraps the contents in the name of the kind, so values that look alike stay apart: the integer 1
// prints as Integer(1) and the float as Float(1.0).
void append_value_debug(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out += "Null";
      // Null and the booleans are complete already and return; the other cases break out to the
      // shared closing parenthesis, which a new case must take into account.
      return;
    case ValueKind::Boolean:
      out += v.as_bool() ? "Boolean(true)" : "Boolean(false)";
      return;
    case ValueKind::Integer:
      out += "Integer(";
      append_i64(out, v.as_int());
      break;
    case ValueKind::Float:
      out += "Float(";
      append_float_debug(out, v.as_float());
      break;
    case ValueKind::String:
      out += "String(";
      append_string_debug(out, v.as_string());
      break;
    case ValueKind::List: {
      out += "List([";
      const auto& items = v.as_list();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_value_debug(out, items[i]);
      }
      out += ']';
      break;
    }
    case ValueKind::Map:
      out += "Map(";
      append_map_debug(out, v.as_map());
      break;
    case ValueKind::Node:
      out += "Node(";
      append_node_debug(out, v.as_node());
      break;
    case ValueKind::Relationship:
      out += "Relationship(";
      append_relationship_debug(out, v.as_relationship());
      break;
    case ValueKind::Path:
      out += "Path(";
      append_path_debug(out, v.as_path());
      break;
    case ValueKind::Date:
      out += "Date(";
      append_debug(out, v.as_date());
      break;
    case ValueKind::Time:
      out += "Time(";
      append_debug(out, v.as_time());
      break;
    case ValueKind::LocalTime:
      out += "LocalTime(";
      append_debug(out, v.as_local_time());
      break;
    case ValueKind::DateTime:
      out += "DateTime(";
      append_debug(out, v.as_date_time());
      break;
    case ValueKind::LocalDateTime:
      out += "LocalDateTime(";
      append_debug(out, v.as_local_date_time());
      break;
    case ValueKind::Duration:
      out += "Duration(";
      append_debug(out, v.as_duration());
      break;
    case ValueKind::ExtendedDate:
      out += "ExtendedDate(";
      append_debug(out, v.as_extended_date());
      break;
    case ValueKind::ExtendedLocalDateTime:
      out += "ExtendedLocalDateTime(";
      append_debug(out, v.as_extended_local_date_time());
      break;
  }
  out += ')';
}

std::string fmt_value_debug(const Value& v) {
  std::string s;
  append_value_debug(s, v);
  return s;
}

// ---- Equality ---------------------------------------------------------------------------------

bool equals_itself(const Value& a, const Value& b) {
  // One payload without a Null or a NaN inside equals itself; with either,
  // the answer depends on the operator and is worked out element by element.
  return a.same_payload(b) && !a.holds_null_or_nan();
}

namespace {

// Serves mixed integer and float pairs, since values_equal compares two integers directly. The
// integer is converted to double, which is exact up to a magnitude of 2^53 and may round beyond
// that.
bool numbers_equal(const Value& a, const Value& b) {
  double x = a.is(ValueKind::Integer) ? double(a.as_int()) : a.as_float();
  double y = b.is(ValueKind::Integer) ? double(b.as_int()) : b.as_float();
  return x == y;
}

bool value_maps_equal(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  // With equal sizes and unique keys, finding each key of a in b is enough to prove the key sets
  // equal. The order of the entries plays no part.
  for (const auto& [k, v] : a) {
    const Value* o = b.find(k);
    if (!o || !values_equal(v, *o)) return false;
  }
  return true;
}

}  // namespace

// Null equals Null here, while NaN does not equal itself. Kinds must match except among numbers,
// so 1 and 1.0 are equal.
bool values_equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) {
    if (a.is_number() && b.is_number()) return numbers_equal(a, b);
    return false;
  }
  switch (a.kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return a.as_bool() == b.as_bool();
    case ValueKind::Integer: return a.as_int() == b.as_int();
    case ValueKind::Float: return a.as_float() == b.as_float();
    case ValueKind::String: return a.as_string() == b.as_string();
    case ValueKind::List: {
      // A shared payload saves the walk only when the flags rule out Null and NaN. Failing this
      // test says nothing yet, and the elements are compared as usual.
      if (equals_itself(a, b)) return true;
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!values_equal(x[i], y[i])) return false;
      return true;
    }
    case ValueKind::Map: return equals_itself(a, b) || value_maps_equal(a.as_map(), b.as_map());
    // Nodes and relationships are identified by id alone; differing labels or properties do not
    // make them unequal.
    case ValueKind::Node: return a.as_node().id == b.as_node().id;
    case ValueKind::Relationship: return a.as_relationship().id == b.as_relationship().id;
    case ValueKind::Path: {
      // No flag test is needed, unlike for lists, because only ids are compared and a NaN among
      // the properties has no influence.
      if (a.same_payload(b)) return true;
      const auto& x = a.as_path();
      const auto& y = b.as_path();
      if (x.nodes.size() != y.nodes.size() || x.relationships.size() != y.relationships.size())
        return false;
      for (std::size_t i = 0; i < x.nodes.size(); ++i)
        if (x.nodes[i].id != y.nodes[i].id) return false;
      for (std::size_t i = 0; i < x.relationships.size(); ++i)
        if (x.relationships[i].id != y.relationships[i].id) return false;
      return true;
    }
    case ValueKind::Date: return a.as_date().date == b.as_date().date;
    case ValueKind::Time:
      // The wall time and the offset must both match. 12:00 at offset 3600 and 11:00 at offset 0
      // are unequal here, although cmp_time treats them as equivalent.
      return a.as_time().time == b.as_time().time && a.as_time().offset == b.as_time().offset;
    case ValueKind::LocalTime: return a.as_local_time().time == b.as_local_time().time;
    case ValueKind::DateTime:
      return a.as_date_time().datetime.utc == b.as_date_time().datetime.utc &&
             a.as_date_time().timezone_name == b.as_date_time().timezone_name;
    case ValueKind::LocalDateTime:
      return a.as_local_date_time().datetime == b.as_local_date_time().datetime;
    case ValueKind::Duration: return a.as_duration() == b.as_duration();
    case ValueKind::ExtendedDate: return a.as_extended_date() == b.as_extended_date();
    case ValueKind::ExtendedLocalDateTime:
      return a.as_extended_local_date_time() == b.as_extended_local_date_time();
  }
  return false;
}

// ---- Orders -------------------------------------------------------------------------------------

namespace {

std::weak_ordering to_weak(std::strong_ordering o) {
  if (o < 0) return std::weak_ordering::less;
  if (o > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Needs nothing but operator< on T, so it serves numbers, booleans (false before true) and the
// date and time types alike.
template <class T>
std::weak_ordering cmp3(const T& a, const T& b) {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering cmp_doubles(double x, double y) {
  // NaN never reaches here in the total order (its own rank) except as a
  // pair of NaNs, which are Equal.
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

double as_double(const Value& v) { return v.is(ValueKind::Integer) ? double(v.as_int()) : v.as_float(); }

std::weak_ordering cmp_strings(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // bytewise (char_traits<char>::compare is memcmp-like, unsigned)
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater
                                                  : std::weak_ordering::equivalent;
}

std::weak_ordering cmp_time(const TimeValue& a, const TimeValue& b) {
  // Subtracting the offset puts both times on the same scale: 12:00 at offset 3600 gives 43200 -
  // 3600 = 39600, the same as 11:00 at offset 0. The result is signed and does not wrap at
  // midnight, so 00:30 at offset 3600 gives -1800 and sorts before 00:00 at offset 0.
  std::int64_t x = std::int64_t(a.time.secs) - a.offset;
  std::int64_t y = std::int64_t(b.time.secs) - b.offset;
  if (auto c = cmp3(x, y); c != 0) return c;
  return cmp3(a.time.nanos, b.time.nanos);
}

std::weak_ordering cmp_ext_ldt(const ExtendedLocalDateTimeValue& a,
                               const ExtendedLocalDateTimeValue& b) {
  return to_weak(cmp_extended_local_date_time(a, b));
}

// Same-kind comparison of temporal kinds, shared by both orders.
std::weak_ordering cmp_same_temporal(const Value& a, const Value& b) {
  switch (a.kind()) {
    case ValueKind::Date: return cmp3(a.as_date().date, b.as_date().date);
    case ValueKind::Time: return cmp_time(a.as_time(), b.as_time());
    case ValueKind::LocalTime: return cmp3(a.as_local_time().time, b.as_local_time().time);
    case ValueKind::DateTime:
      return cmp3(a.as_date_time().datetime.utc, b.as_date_time().datetime.utc);
    case ValueKind::LocalDateTime:
      return cmp3(a.as_local_date_time().datetime, b.as_local_date_time().datetime);
    case ValueKind::Duration: return to_weak(cmp_duration_value(a.as_duration(), b.as_duration()));
    case ValueKind::ExtendedDate: return cmp3(a.as_extended_date(), b.as_extended_date());
    case ValueKind::ExtendedLocalDateTime:
      return cmp_ext_ldt(a.as_extended_local_date_time(), b.as_extended_local_date_time());
    default: return std::weak_ordering::equivalent;
  }
}

std::weak_ordering cmp_maps_for_order(const ValueMap& a, const ValueMap& b) {
  using E = ValueMap::Entry;
  // Small maps (the usual case) sort their entry pointers on the stack.
  constexpr std::size_t kSmall = 16;
  // These arrays and the two vectors belong to the function and not to the lambda, because the
  // pointer that the lambda returns leads into one of them.
  const E* sa[kSmall];
  const E* sb[kSmall];
  std::vector<const E*> ha, hb;
  auto sorted = [](const ValueMap& m, const E** small, std::vector<const E*>& heap) {
    const E** p = small;
    if (m.size() > kSmall) {
      heap.resize(m.size());
      p = heap.data();
    }
    std::size_t i = 0;
    for (const auto& e : m) p[i++] = &e;
    // Sorting by key makes the result independent of the order in which the maps store their
    // entries. Only pointers move; the maps stay unchanged.
    std::sort(p, p + m.size(), [](const E* x, const E* y) { return x->first < y->first; });
    return p;
  };
  const E** ka = sorted(a, sa, ha);
  const E** kb = sorted(b, sb, hb);
  std::size_t n = std::min(a.size(), b.size());
  // Key and value are compared pair by pair, and the first difference decides: {a: 1, b: 2} comes
  // before {a: 1, c: 0}, because b is less than c. If all pairs match, the smaller map comes
  // first.
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = cmp_strings(ka[i]->first, kb[i]->first); c != 0) return c;
    if (auto c = compare_values_for_order(ka[i]->second, kb[i]->second); c != 0) return c;
  }
  return cmp3(a.size(), b.size());
}

}  // namespace

// Places the kinds in the total order, from maps first to Null last. Kinds with the same rank are
// told apart, if at all, in compare_values_for_order.
int order_rank(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Map: return 0;
    case ValueKind::Node: return 1;
    case ValueKind::Relationship: return 2;
    case ValueKind::List: return 3;
    case ValueKind::Path: return 4;
    case ValueKind::String: return 5;
    case ValueKind::Boolean: return 6;
    case ValueKind::Integer: return 7;
    // Integers and ordinary floats share a rank so that they sort among each other by value. NaN
    // gets the next rank and thus follows all numbers, infinity included.
    case ValueKind::Float: return std::isnan(v.as_float()) ? 8 : 7;
    case ValueKind::Date:
    case ValueKind::ExtendedDate: return 9;
    case ValueKind::Time:
    case ValueKind::LocalTime: return 10;
    case ValueKind::DateTime:
    case ValueKind::LocalDateTime:
    case ValueKind::ExtendedLocalDateTime: return 11;
    case ValueKind::Duration: return 12;
    case ValueKind::Null: return 13;
  }
  return 13;
}

// A total order for sorting, so it gives an answer for any pair, Null and NaN included. The rank
// decides first, and contents are compared only within one rank.
std::weak_ordering compare_values_for_order(const Value& a, const Value& b) {
  int ra = order_rank(a), rb = order_rank(b);
  if (ra != rb) return cmp3(ra, rb);
  if (a.kind() != b.kind()) {
    if (a.is_number() && b.is_number()) return cmp_doubles(as_double(a), as_double(b));
    return std::weak_ordering::equivalent;
  }
  switch (a.kind()) {
    case ValueKind::Null: return std::weak_ordering::equivalent;
    case ValueKind::Boolean: return cmp3(a.as_bool(), b.as_bool());
    case ValueKind::Integer: return cmp3(a.as_int(), b.as_int());
    case ValueKind::Float: return cmp_doubles(a.as_float(), b.as_float());
    case ValueKind::String: return cmp_strings(a.as_string(), b.as_string());
    case ValueKind::List: {
      // The total order is reflexive: one payload is Equal to itself.
      if (a.same_payload(b)) return std::weak_ordering::equivalent;
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      std::size_t n = std::min(x.size(), y.size());
      // Lists compare element by element and the first difference decides, so [2] comes after [1,
      // 9]. When one list is a prefix of the other the shorter comes first: [1, 2] before [1, 2,
      // 0].
      for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_values_for_order(x[i], y[i]); c != 0) return c;
      return cmp3(x.size(), y.size());
    }
    case ValueKind::Map:
      if (a.same_payload(b)) return std::weak_ordering::equivalent;
      return cmp_maps_for_order(a.as_map(), b.as_map());
    case ValueKind::Node: return cmp3(a.as_node().id, b.as_node().id);
    case ValueKind::Relationship: return cmp3(a.as_relationship().id, b.as_relationship().id);
    case ValueKind::Path: {
      const auto& x = a.as_path().nodes;
      const auto& y = b.as_path().nodes;
      // The number of nodes decides before any id, so a shorter path comes first whatever its ids
      // are.
      if (auto c = cmp3(x.size(), y.size()); c != 0) return c;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (auto c = cmp3(x[i].id, y[i].id); c != 0) return c;
      return std::weak_ordering::equivalent;
    }
    default: return cmp_same_temporal(a, b);
  }
}

namespace {

// A weak ordering has no unordered result, so the caller has to sort out Incomparable pairs before
// it gets here.
PartialOrder from_weak(std::weak_ordering o) {
  if (o < 0) return PartialOrder::Less;
  if (o > 0) return PartialOrder::Greater;
  return PartialOrder::Equal;
}

}  // namespace

// The order that may decline to answer: Null against anything else, NaN, and kinds that do not
// match are Incomparable. Two Nulls are Equal.
PartialOrder partial_compare_values(const Value& a, const Value& b) {
  if (a.is_null()) return b.is_null() ? PartialOrder::Equal : PartialOrder::Incomparable;
  if (a.is_number() && b.is_number()) {
    double x = as_double(a), y = as_double(b);
    // Two integers are compared as integers, because the doubles above could round large
    // neighbours to the same value.
    if (a.is(ValueKind::Integer) && b.is(ValueKind::Integer)) return from_weak(cmp3(a.as_int(), b.as_int()));
    // Has to come before cmp_doubles, which would report NaN as equivalent to any number.
    if (std::isnan(x) || std::isnan(y)) return PartialOrder::Incomparable;
    return from_weak(cmp_doubles(x, y));
  }
  if (a.kind() != b.kind()) return PartialOrder::Incomparable;
  switch (a.kind()) {
    case ValueKind::Boolean: return from_weak(cmp3(a.as_bool(), b.as_bool()));
    case ValueKind::String: return from_weak(cmp_strings(a.as_string(), b.as_string()));
    case ValueKind::List: {
      // Equal to itself only when every element is ordered against itself:
      // no NaN, and no map, entity or path (a Null would be, but shares the
      // flag with NaN).
      if (a.same_payload(b) && !a.holds_null_or_nan() && !a.holds_unordered())
        return PartialOrder::Equal;
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      std::size_t n = std::min(x.size(), y.size());
      for (std::size_t i = 0; i < n; ++i) {
        PartialOrder p = partial_compare_values(x[i], y[i]);
        // The first element that is not Equal settles the result, Incomparable included: [1, null]
        // against [1, 2] is Incomparable, but against [2, 3] it is Less, since the Null is never
        // reached.
        if (p != PartialOrder::Equal) return p;
      }
      return from_weak(cmp3(x.size(), y.size()));
    }
    case ValueKind::Date:
    case ValueKind::Time:
    case ValueKind::LocalTime:
    case ValueKind::DateTime:
    case ValueKind::LocalDateTime:
    case ValueKind::Duration:
    case ValueKind::ExtendedDate:
    case ValueKind::ExtendedLocalDateTime: return from_weak(cmp_same_temporal(a, b));
    // Maps, nodes, relationships and paths end here, so even one such value against itself is
    // Incomparable.
    default: return PartialOrder::Incomparable;
  }
}

}  // namespace quarl

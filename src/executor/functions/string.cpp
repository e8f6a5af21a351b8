// String functions: tests and searches on bytes (startsWith, endsWith,
// contains, split, replace), cutting by characters (left, right, substring,
// reverse), trimming, case mapping and toString.
//
// Results are built in place in the string payload (Value::string_filled)
// once their size is known, so a call allocates its result and nothing
// else; sizes are computed with overflow checks first. Searches use memmem,
// which is linear in the worst case.
#include <string.h>  // memmem

#include <charconv>
#include <cmath>
#include <cstring>

#include "executor/functions/arguments.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {

using args::count_error;
using args::kind_error;
using args::type_error;

namespace {

// Throws std::bad_alloc when the sum does not fit. A wrapped sum would be a small number, and the
// fill step would then write past a payload allocated from it.
std::size_t checked_add(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_add_overflow(a, b, &r)) throw std::bad_alloc();
  return r;
}
// The same rule for products, needed where replace() multiplies the number of insertions by the
// length of the replacement.
std::size_t checked_mul(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::bad_alloc();
  return r;
}

// Offset of the first occurrence of a non-empty needle at or after `from`,
// or npos.
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  // Without this test hay.size() - from would wrap to a huge length. Equality passes: zero bytes
  // are then searched and a non-empty needle is not found.
  if (from > hay.size()) return std::string_view::npos;
  const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  // The offset is measured from the start of hay, not from `from`, so callers can use it directly
  // as an index into the whole text.
  return p ? std::size_t(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// Counts matches left to right without overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. The
// needle must not be empty, because the search would then stay at the same offset forever; split()
// and replace() handle that case before calling.
std::size_t count_occurrences(std::string_view s, std::string_view needle) {
  std::size_t k = 0;
  for (std::size_t at = find_bytes(s, needle, 0); at != std::string_view::npos;
       at = find_bytes(s, needle, at + needle.size()))
    ++k;
  return k;
}

// Cuts the bytes [from, to) out of a String value, with from <= to. When the range covers the
// whole text the value is moved out, so the caller must not use `whole`, or views into it, after
// the call.
Value substr_value(Value& whole, std::size_t from, std::size_t to) {
  std::string_view s = whole.as_string();
  if (from == 0 && to == s.size()) return std::move(whole);  // no copy when nothing is cut
  return Value::string(s.substr(from, to - from));
}

// Shortest round-trip digits of a finite non-zero magnitude laid out
// positionally; the longest (denormals) is about 330 characters.
constexpr std::size_t kFloatTextMax = 400;
// Writes the text to out without a terminator and returns its length. The buffer needs
// kFloatTextMax bytes, as nothing here checks the space left.
std::size_t float_text(double d, char* out) {
  char* p = out;
  // NaN is handled before the sign, so a NaN whose sign bit is set still reads "NaN" and not
  // "-NaN".
  if (std::isnan(d)) {
    std::memcpy(p, "NaN", 3);
    return 3;
  }
  // The sign bit is tested instead of d < 0 because -0.0 is not less than zero and would lose its
  // minus.
  if (std::signbit(d)) *p++ = '-';
  double a = std::fabs(d);
  if (std::isinf(a)) {
    std::memcpy(p, "inf", 3);
    return std::size_t(p - out) + 3;
  }
  if (a == 0.0) {
    *p++ = '0';
    return std::size_t(p - out);
  }
  // d.ddde±x: the digits and the decimal exponent of the first digit.
  char sci[40];
  // Without a precision argument to_chars gives the shortest digits that read back as the same
  // double. That is at most 17 significant digits, so 40 bytes hold them with the point and
  // exponent, and 20 bytes hold the digits alone.
  char* end = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific).ptr;
  char* e = static_cast<char*>(std::memchr(sci, 'e', std::size_t(end - sci)));
  char digits[20];
  int n = 0;
  // Drops the point, so 1.25e+01 leaves the digits "125" with n = 3.
  for (char* q = sci; q < e; ++q)
    if (*q != '.') digits[n++] = *q;
  int exp = 0;
  // to_chars writes a plus before a non-negative exponent, but from_chars does not accept one, so
  // it is skipped. A minus is left in place and parsed.
  std::from_chars(e + 1 + (e[1] == '+'), end, exp);
  if (exp >= 0) {
    // No fraction is left, so zeros fill up to the units place: 1500 is 1.5e+03, whose two digits
    // are followed by 3 + 1 - 2 = 2 zeros.
    if (n <= exp + 1) {
      std::memcpy(p, digits, std::size_t(n));
      p += n;
      std::memset(p, '0', std::size_t(exp + 1 - n));
      p += exp + 1 - n;
    } else {
      // The point falls inside the digits: for 12.5 the digits are "125" and exp is 1, so two
      // digits go before the point and one after it.
      std::memcpy(p, digits, std::size_t(exp + 1));
      p += exp + 1;
      *p++ = '.';
      std::memcpy(p, digits + exp + 1, std::size_t(n - exp - 1));
      p += n - exp - 1;
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    // A negative exponent puts -exp - 1 zeros after the point: 0.00015 is 1.5e-04, so three zeros
    // precede "15".
    std::memset(p, '0', std::size_t(-exp - 1));
    p += -exp - 1;
    std::memcpy(p, digits, std::size_t(n));
    p += n;
  }
  return std::size_t(p - out);
}

}  // namespace

// ---- toString -------------------------------------------------------------------------

void append_float_text(std::string& out, double d) {
  char buf[kFloatTextMax];
  out.append(buf, float_text(d, buf));
}

// Convenience form for callers that want a separate string; the text is the one append_float_text
// adds.
std::string fmt_float_text(double d) {
  std::string s;
  append_float_text(s, d);
  return s;
}

// Appends to out and leaves what is already there. When the result is false nothing has been
// appended, so the caller can go on using out as it was.
bool append_value_text(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Boolean:
      out += v.as_bool() ? "true" : "false";
      return true;
    case ValueKind::Integer: {
      // The longest 64-bit integer text, "-9223372036854775808", has 20 characters, so to_chars
      // cannot run out of room in 24.
      char buf[24];
      out.append(buf, std::size_t(std::to_chars(buf, buf + sizeof buf, v.as_int()).ptr - buf));
      return true;
    }
    case ValueKind::Float:
      append_float_text(out, v.as_float());
      return true;
    case ValueKind::String:
      out += v.as_string();
      return true;
    case ValueKind::Date:
      append_date_value(out, v.as_date());
      return true;
    case ValueKind::Time:
      append_time_value(out, v.as_time());
      return true;
    case ValueKind::LocalTime:
      append_local_time_value(out, v.as_local_time());
      return true;
    case ValueKind::DateTime:
      append_date_time_value(out, v.as_date_time());
      return true;
    case ValueKind::LocalDateTime:
      append_local_date_time_value(out, v.as_local_date_time());
      return true;
    case ValueKind::Duration:
      append_duration_value(out, v.as_duration());
      return true;
    case ValueKind::ExtendedDate:
      out += fmt_extended_date_value(v.as_extended_date());
      return true;
    case ValueKind::ExtendedLocalDateTime:
      out += fmt_extended_local_date_time_value(v.as_extended_local_date_time());
      return true;
    // Because of this default, a kind newly added to ValueKind counts as having no text until it
    // gets a case of its own, and the compiler will not point that out.
    default:  // Null, List, Map, Node, Relationship, Path
      return false;
  }
}

// A String is moved out of its argument slot, and numbers are formatted on the stack straight into
// the result. The remaining kinds go through append_value_text, so toString and the helper agree
// on their text.
BuiltinResult builtin_to_string(std::span<Value> a) {
  if (a.size() != 1) return count_error("toString() requires exactly 1 argument");
  Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::String:
      return std::move(x);
    case ValueKind::Float: {  // the common numeric case without a temporary string
      char buf[kFloatTextMax];
      return Value::string(std::string_view(buf, float_text(x.as_float(), buf)));
    }
    case ValueKind::Integer: {
      char buf[24];
      return Value::string(
          std::string_view(buf, std::size_t(std::to_chars(buf, buf + sizeof buf, x.as_int()).ptr - buf)));
    }
    default: {
      std::string out;
      // Lists, maps, nodes, relationships and paths end here with an error that names the kind.
      // Null does not reach this point, as it was answered above.
      if (!append_value_text(out, x))
        return err(ExecutorError::Type("toString() cannot convert " + std::string(type_name(x)) +
                                       " to string"));
      return Value::string(out);
    }
  }
}

// ---- Case mapping ---------------------------------------------------------------------------

namespace {

// Shared body of toUpper and toLower. The callers pass whole message texts so that each error
// names its own function.
BuiltinResult map_case(std::span<Value> a, CaseMapping m, const char* count_text,
                       const char* kind_text) {
  if (a.size() != 1) return count_error(count_text);
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::String)) return kind_error(kind_text, x);
  std::string_view s = x.as_string();
  // ASCII keeps its length and maps straight into the result. Other short
  // text maps in one pass on the stack; long text is measured first.
  if (is_ascii(s))
    return Value::string_filled(s.size(), [&](char* out) { ascii_case_map_into(s, m, out); });
  // The limit is in bytes, not characters. The stack buffer takes kCaseMapMaxGrowth times that, so
  // the constant has to bound how much case_map_into can lengthen any text.
  constexpr std::size_t kShort = 256;
  if (s.size() <= kShort) {
    char buf[kShort * kCaseMapMaxGrowth];
    const char* end = case_map_into(s, m, buf);
    return Value::string(std::string_view(buf, std::size_t(end - buf)));
  }
  // The payload is sized by one pass and filled by another, so case_mapped_size and case_map_into
  // must agree to the byte for the same text and mapping.
  return Value::string_filled(case_mapped_size(s, m), [&](char* out) { case_map_into(s, m, out); });
}

}  // namespace

BuiltinResult builtin_to_upper(std::span<Value> a) {
  return map_case(a, CaseMapping::Upper, "toUpper() requires exactly 1 argument",
                  "toUpper() requires a string, got ");
}

BuiltinResult builtin_to_lower(std::span<Value> a) {
  return map_case(a, CaseMapping::Lower, "toLower() requires exactly 1 argument",
                  "toLower() requires a string, got ");
}

// ---- Trimming ---------------------------------------------------------------------------------

namespace {

// Byte offset after the leading white space.
std::size_t white_prefix_end(std::string_view s) {
  // Text made up only of white space gives s.size(). A decoded length of 0 also ends the scan,
  // since i would not advance and the loop would not finish.
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = utf8_decode(s, i, cp);
    if (n == 0 || !is_white_space(cp)) break;
    i += n;
  }
  return i;
}

// Byte offset where the trailing white space begins (not before `floor`).
std::size_t white_suffix_start(std::string_view s, std::size_t floor) {
  std::size_t i = s.size();
  while (i > floor) {
    // Looks for the lead byte of the last character by stepping back over continuation bytes, at
    // most four bytes in all. For U+3000 (three bytes) ending a 7-byte text, i is 7 and start
    // moves from 6 to 4.
    std::size_t start = i - 1;
    while (start > floor && utf8_is_continuation(s[start]) && i - start < 4) --start;
    char32_t cp = 0;
    // The decoded character must end exactly at i. If its length differs, the bytes before i are
    // not one whole character, and the trim stops there instead of cutting into them.
    if (utf8_decode(s, start, cp) != i - start || !is_white_space(cp)) break;
    i = start;
  }
  return i;
}

enum class TrimSide { Both, Start, End };

// Shared body of the three trim functions; it finds byte offsets for both ends and cuts once. Text
// with nothing to trim is moved out, not copied.
BuiltinResult trim(std::span<Value> a, TrimSide side, const char* count_text,
                   const char* kind_text) {
  if (a.size() != 1) return count_error(count_text);
  Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::String)) return kind_error(kind_text, x);
  std::string_view s = x.as_string();
  // The front is scanned first because its end is the floor for the back scan. For text that is
  // all white space both offsets become s.size(), giving an empty string rather than a range with
  // to < from.
  std::size_t from = side == TrimSide::End ? 0 : white_prefix_end(s);
  std::size_t to = side == TrimSide::Start ? s.size() : white_suffix_start(s, from);
  return substr_value(x, from, to);
}

}  // namespace

BuiltinResult builtin_trim(std::span<Value> a) {
  return trim(a, TrimSide::Both, "trim() requires exactly 1 argument", "trim() requires a string, got ");
}
BuiltinResult builtin_ltrim(std::span<Value> a) {
  return trim(a, TrimSide::Start, "ltrim() requires exactly 1 argument",
              "ltrim() requires a string, got ");
}
BuiltinResult builtin_rtrim(std::span<Value> a) {
  return trim(a, TrimSide::End, "rtrim() requires exactly 1 argument",
              "rtrim() requires a string, got ");
}

// ---- Tests on bytes -------------------------------------------------------------------------------

namespace {

// Count, then Null in either argument, then two Strings.
template <class Test>
BuiltinResult string_test(std::span<Value> a, const char* count_text, const char* kind_text,
                          Test test) {
  if (a.size() != 2) return count_error(count_text);
  // Null wins over a wrong kind: startsWith(null, 5) is Null and not a type error.
  if (args::any_null(a)) return Value();
  if (!a[0].is(ValueKind::String) || !a[1].is(ValueKind::String)) return type_error(kind_text);
  return Value::boolean(test(a[0].as_string(), a[1].as_string()));
}

}  // namespace

// The comparison is byte by byte, so it is case-sensitive, and an empty prefix matches any string.
BuiltinResult builtin_starts_with(std::span<Value> a) {
  return string_test(a, "startsWith() requires exactly 2 arguments",
                     "startsWith() requires string arguments",
                     [](std::string_view s, std::string_view p) { return s.starts_with(p); });
}
BuiltinResult builtin_ends_with(std::span<Value> a) {
  return string_test(a, "endsWith() requires exactly 2 arguments",
                     "endsWith() requires string arguments",
                     [](std::string_view s, std::string_view p) { return s.ends_with(p); });
}
BuiltinResult builtin_contains(std::span<Value> a) {
  return string_test(a, "contains() requires exactly 2 arguments",
                     "contains() requires string arguments", [](std::string_view s, std::string_view p) {
                       // The empty needle is answered first because find_bytes requires a
                       // non-empty one. Any string contains the empty string.
                       return p.empty() || find_bytes(s, p, 0) != std::string_view::npos;
                     });
}

// ---- Cutting by characters ----------------------------------------------------------------------------

namespace {

// Shared body of left() and right(). Both count characters, while the cut itself is made at the
// byte offsets that the utf8 helpers return.
BuiltinResult left_right(std::span<Value> a, bool left) {
  if (a.size() != 2)
    return count_error(left ? "left() requires exactly 2 arguments" : "right() requires exactly 2 arguments");
  if (args::any_null(a)) return Value();
  if (!a[0].is(ValueKind::String) || !a[1].is(ValueKind::Integer))
    return type_error(left ? "left() requires a string and an integer"
                           : "right() requires a string and an integer");
  std::int64_t n = a[1].as_int();
  // Zero and negative counts give an empty string, not an error. The test also has to precede the
  // casts below, which would turn a negative count into a huge unsigned one.
  if (n <= 0) return Value::string(std::string_view());
  std::string_view s = a[0].as_string();
  if (left) return substr_value(a[0], 0, utf8_skip(s, 0, std::size_t(n)));
  return substr_value(a[0], utf8_skip_back(s, std::size_t(n)), s.size());
}

}  // namespace

BuiltinResult builtin_left(std::span<Value> a) { return left_right(a, true); }
BuiltinResult builtin_right(std::span<Value> a) { return left_right(a, false); }

// The arguments are checked step by step, not all up front. A Null string gives Null whatever the
// others are, and the length is looked at last.
BuiltinResult builtin_substring(std::span<Value> a) {
  if (a.size() != 2 && a.size() != 3) return count_error("substring() requires 2 or 3 arguments");
  Value& s = a[0];
  const Value& start = a[1];
  if (s.is_null()) return Value();
  if (!s.is(ValueKind::String) || !start.is(ValueKind::Integer)) {
    if (start.is_null()) return Value();
    return type_error("substring() requires (string, integer, integer?)");
  }
  std::string_view text = s.as_string();
  // A negative start counts as 0; clamping before the cast keeps it from becoming a huge skip.
  std::size_t from = utf8_skip(text, 0, std::size_t(std::max<std::int64_t>(start.as_int(), 0)));
  // A start at or past the end returns before the length is examined, so substring("abc", 3, null)
  // is "" and not Null.
  if (from >= text.size()) return Value::string(std::string_view());
  if (a.size() == 2) return substr_value(s, from, text.size());
  const Value& length = a[2];
  if (length.is_null()) return Value();
  if (!length.is(ValueKind::Integer)) return type_error("substring() length must be an integer");
  // A negative length counts as 0. The length runs from the start position: substring("hello", 1,
  // 3) has from = 1 and ends at byte 4, giving "ell".
  std::size_t n = std::size_t(std::max<std::int64_t>(length.as_int(), 0));
  return substr_value(s, from, utf8_skip(text, from, n));
}

namespace {

// Each character (a lead byte and its continuation bytes) moves as a unit.
void reverse_into(std::string_view s, char* out) {
  // The character at bytes [i, j) lands at s.size() - j, so the output fills from its end. In "aé"
  // (3 bytes) "a" goes to offset 2 and "é" to offset 0. As j starts at i + 1, the loop advances
  // even on a stray continuation byte, and out receives exactly s.size() bytes.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i + 1;
    while (j < s.size() && utf8_is_continuation(s[j])) ++j;
    std::memcpy(out + (s.size() - j), s.data() + i, j - i);
    i = j;
  }
}

}  // namespace

std::string reverse_utf8(std::string_view s) {
  // The string needs its full length beforehand, because reverse_into writes by offset and does
  // not append.
  std::string out(s.size(), '\0');
  reverse_into(s, out.data());
  return out;
}

// Accepts a String only, although its message also mentions lists.
BuiltinResult reverse_string(std::span<Value> a) {
  if (a.size() != 1) return count_error("reverse() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::String)) return kind_error("reverse() requires a string or list, got ", x);
  std::string_view s = x.as_string();
  return Value::string_filled(s.size(), [&](char* out) { reverse_into(s, out); });
}

// ---- split and replace ---------------------------------------------------------------------------------

BuiltinResult builtin_split(std::span<Value> a) {
  if (a.size() != 2) return count_error("split() requires exactly 2 arguments");
  if (args::any_null(a)) return Value();
  if (!a[0].is(ValueKind::String) || !a[1].is(ValueKind::String))
    return type_error("split() requires string arguments");
  std::string_view s = a[0].as_string(), delim = a[1].as_string();
  std::vector<Value> pieces;
  if (delim.empty()) {
    // Matches before every character and at the end: "", each character, "".
    pieces.reserve(checked_add(utf8_length(s), 2));
    pieces.push_back(Value::string(std::string_view()));
    for (std::size_t i = 0; i < s.size();) {
      std::size_t j = utf8_skip(s, i, 1);
      pieces.push_back(Value::string(s.substr(i, j - i)));
      i = j;
    }
    pieces.push_back(Value::string(std::string_view()));
  } else {
    // Counting the matches first gives the exact number of pieces, one more than the matches, so
    // the vector does not grow while it is filled.
    pieces.reserve(checked_add(count_occurrences(s, delim), 1));
    std::size_t from = 0;
    for (std::size_t at = find_bytes(s, delim, 0); at != std::string_view::npos;
         at = find_bytes(s, delim, from)) {
      // Adjacent delimiters produce empty pieces: "a,,b" split at "," has matches at 1 and 2, so
      // from goes 0, 2, 3 and the pieces are "a", "" and "b".
      pieces.push_back(Value::string(s.substr(from, at - from)));
      from = at + delim.size();
    }
    // The rest is added even when it is empty, so "a," gives "a" and "", and an empty text gives
    // one empty piece.
    pieces.push_back(Value::string(s.substr(from)));
  }
  return Value::make_list(std::move(pieces));
}

BuiltinResult builtin_replace(std::span<Value> a) {
  if (a.size() != 3) return count_error("replace() requires exactly 3 arguments");
  if (args::any_null(a)) return Value();
  for (const Value& v : a)
    if (!v.is(ValueKind::String)) return type_error("replace() requires string arguments");
  // These views point into the arguments, so no argument may be moved or changed until the result
  // has been filled.
  std::string_view s = a[0].as_string(), search = a[1].as_string(), rep = a[2].as_string();
  if (search.empty()) {
    // The replacement goes before every character and once at the end.
    std::size_t slots = checked_add(utf8_length(s), 1);
    std::size_t size = checked_add(s.size(), checked_mul(slots, rep.size()));
    return Value::string_filled(size, [&](char* out) {
      // The loop leaves after writing a replacement and before copying a character, which puts the
      // last one at the end. "ab" with "-" has 3 slots and a size of 2 + 3 * 1 = 5: "-a-b-".
      for (std::size_t i = 0;;) {
        std::memcpy(out, rep.data(), rep.size());
        out += rep.size();
        if (i == s.size()) break;
        std::size_t j = utf8_skip(s, i, 1);
        std::memcpy(out, s.data() + i, j - i);
        out += j - i;
        i = j;
      }
    });
  }
  std::size_t k = count_occurrences(s, search);
  // With no match the first argument is handed back without a copy. This is the last use of s on
  // that path.
  if (k == 0) return std::move(a[0]);
  // s.size() - k * search.size() cannot underflow: the occurrences are
  // disjoint parts of s.
  std::size_t size = checked_add(s.size() - k * search.size(), checked_mul(k, rep.size()));
  // The loop must find the same matches that were counted, or the fill would not fit the size;
  // both continue right after each match. Replacing "X" by "--" in "aXbX" gives 4 - 2 + 4 = 6
  // bytes, "a--b--".
  return Value::string_filled(size, [&](char* out) {
    std::size_t from = 0;
    for (std::size_t at = find_bytes(s, search, 0); at != std::string_view::npos;
         at = find_bytes(s, search, from)) {
      std::memcpy(out, s.data() + from, at - from);
      out += at - from;
      std::memcpy(out, rep.data(), rep.size());
      out += rep.size();
      from = at + search.size();
    }
    std::memcpy(out, s.data() + from, s.size() - from);
  });
}

}  // namespace quarl

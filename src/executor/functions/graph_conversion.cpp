// Graph accessors (id, type, labels, keys, properties, the id-only
// startNode and endNode), conversions (toInteger, toFloat, toBoolean),
// between, coalesce and timestamp.
//
// The accessors read the entity carried in the value, never the store. The
// text readings check their grammar here and leave the digits to
// std::from_chars, which is exact and locale-free.
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>

#include "executor/functions/arguments.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {

using args::count_error;
using args::kind_error;

// ---- Text readings ---------------------------------------------------------------

namespace {

// Folds only `a`; `lower` must already be lower-case, or no text can match it. Bytes outside A to
// Z are compared exactly.
bool ascii_iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// A plain range test accepts any char, including the negative ones that std::isdigit must not be
// given.
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The whole text must be an optional sign and digits, with no spaces or point. Bad grammar and
// overflow both give nullopt, so a caller that needs to tell them apart has to read the text
// again, as builtin_to_integer does with read_float_text.
std::optional<std::int64_t> read_integer_text(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Stops the empty text and a lone sign, which would otherwise leave the loop as 0.
  if (i == s.size()) return std::nullopt;
  // The largest magnitude allowed. The negative side reaches one further, so
  // "-9223372036854775808" is read while the same digits without the sign are refused.
  const std::uint64_t limit = neg ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_decimal_digit(s[i])) return std::nullopt;
    std::uint64_t d = std::uint64_t(s[i] - '0');
    // Tests v * 10 + d > limit without computing it, so nothing can wrap. With the positive limit
    // and v = 922337203685477580, d = 7 gives a bound equal to v and passes, while d = 8 gives a
    // bound one lower and fails.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negates while still unsigned: a magnitude of 2^63 has no positive int64 form, so negating
  // after the cast would overflow.
  return neg ? std::int64_t(0 - v) : std::int64_t(v);
}

// Returns nullopt only for bad grammar. A well-formed number beyond the range of double still has
// a value, infinity or zero.
std::optional<double> read_float_text(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // The sign is cut off because std::from_chars refuses a leading '+'. A second sign, as in "+-1",
  // stops the mantissa scan at once and is refused for having no digits.
  std::string_view body = s.substr(i);
  if (body.empty()) return std::nullopt;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) return neg ? -kInf : kInf;
  if (ascii_iequals(body, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return neg ? -nan : nan;
  }

  // Mantissa: digits with at most one point. `first` is the index among
  // all digits of the first non-zero one; its decimal exponent before the
  // exponent part is int_digits - first - 1.
  std::size_t j = 0;
  std::int64_t digits = 0, int_digits = 0, first = -1;
  bool point = false;
  for (; j < body.size(); ++j) {
    char c = body[j];
    if (is_decimal_digit(c)) {
      if (c != '0' && first < 0) first = digits;
      ++digits;
      if (!point) ++int_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses "." and "e5", and also forms such as "nan(1)" that std::from_chars would accept by
  // itself.
  if (digits == 0) return std::nullopt;
  // "1234.5" has int_digits 4 and first 0, so lead is 3; "0.00123" has 1 and 3, so lead is -3. For
  // an all-zero mantissa first stays -1 and lead means nothing, but such a text reads as zero and
  // is not out of range.
  const std::int64_t lead = int_digits - first - 1;
  std::int64_t exp = 0;
  if (j < body.size()) {
    // Whatever ends the mantissa must open an exponent, so "1.2.3" and a trailing space are
    // refused here.
    if (body[j] != 'e' && body[j] != 'E') return std::nullopt;
    ++j;
    bool eneg = false;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) eneg = body[j++] == '-';
    if (j == body.size()) return std::nullopt;
    for (; j < body.size(); ++j) {
      if (!is_decimal_digit(body[j])) return std::nullopt;
      // The cap leaves exp at 999999999 at most, while the digits after it are still checked as
      // digits.
      if (exp < 100000000) exp = exp * 10 + (body[j] - '0');  // saturates far beyond any range
    }
    if (eneg) exp = -exp;
  }

  double d = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // std::from_chars leaves d untouched when out of range, so both ends are set here. "1e400" has
    // lead 0 and exp 400 and becomes infinity; "0.001e-400" sums to -403 and becomes zero.
    d = lead + exp >= 0 ? kInf : 0.0;  // the leading digit's exponent tells which end
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // Applying the sign last keeps it on zeros and infinities: "-0" gives -0.0 and "-1e400" gives
  // -infinity.
  return neg ? -d : d;
}

// Casting a NaN or an out-of-range double to an integer is undefined behaviour, so each such case
// is settled before the cast. Infinities fall under the two range tests.
std::int64_t saturating_float_to_int(double d) {
  if (std::isnan(d)) return 0;
  // The bound is 2^63, which a double holds exactly; the int64 maximum, 2^63 - 1, is not
  // representable. Equality must be caught because 2^63 itself does not fit.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Strict, unlike the test above: -2^63 is a valid int64 and goes through the cast.
  if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(d);  // in range: truncates toward zero
}

// ---- Graph accessors ------------------------------------------------------------------

BuiltinResult builtin_id(std::span<Value> a) {
  // The count is checked before a[0] is touched, since indexing an empty span is undefined. The
  // other one-argument functions here keep the same order: count, Null, then kind.
  if (a.size() != 1) return count_error("id() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (x.is(ValueKind::Node)) return Value::integer(std::int64_t(x.as_node().id));
  if (x.is(ValueKind::Relationship)) return Value::integer(std::int64_t(x.as_relationship().id));
  return kind_error("id() requires a node or relationship, got ", x);
}

BuiltinResult builtin_labels(std::span<Value> a) {
  if (a.size() != 1) return count_error("labels() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (x.is(ValueKind::Node)) return Value::string_list(x.as_node().labels);
  return kind_error("labels() requires a node, got ", x);
}

BuiltinResult builtin_type(std::span<Value> a) {
  if (a.size() != 1) return count_error("type() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (x.is(ValueKind::Relationship)) return Value::string(x.as_relationship().rel_type);
  return kind_error("type() requires a relationship, got ", x);
}

namespace {

// Keys of a map in entry order; entities leave out Null-valued properties.
Value key_list(const ValueMap& m, bool skip_null) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& [k, v] : m)
    if (!(skip_null && v.is_null())) keys.emplace_back(k.view());
  return Value::string_list(std::move(keys));
}

}  // namespace

BuiltinResult builtin_keys(std::span<Value> a) {
  if (a.size() != 1) return count_error("keys() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Map:
      // A map reports keys with Null values too: {a: null} gives ["a"], while a node whose
      // property a is Null gives an empty list.
      return key_list(x.as_map(), false);
    case ValueKind::Node:
      return key_list(x.as_node().properties, true);
    case ValueKind::Relationship:
      return key_list(x.as_relationship().properties, true);
    default:
      return kind_error("keys() requires a node, relationship, or map, got ", x);
  }
}

BuiltinResult builtin_properties(std::span<Value> a) {
  if (a.size() != 1) return count_error("properties() requires exactly 1 argument");
  // Not const, so that a map argument can be moved out; the caller must not rely on the argument
  // afterwards.
  Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Map:
      // The explicit move is needed: x is a reference, so a plain return would copy.
      return std::move(x);
    case ValueKind::Node:
      // The property map is passed on unfiltered, where keys() leaves out Null values.
      return Value::make_map(x.as_node().properties);
    case ValueKind::Relationship:
      return Value::make_map(x.as_relationship().properties);
    default:
      return kind_error("properties() requires a node, relationship, or map, got ", x);
  }
}

namespace {

BuiltinResult end_of(std::span<Value> a, bool start) {
  if (a.size() != 1)
    return count_error(start ? "startNode() requires exactly 1 argument"
                             : "endNode() requires exactly 1 argument");
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (!x.is(ValueKind::Relationship))
    return kind_error(start ? "startNode() requires a relationship, got "
                            : "endNode() requires a relationship, got ",
                      x);
  const RelationshipValue& r = x.as_relationship();
  // Only the id is filled in, as that is all the relationship carries. Other fields keep the
  // defaults of NodeValue, so labels() on the result does not show the stored node's labels.
  NodeValue n;
  n.id = start ? r.start_node_id : r.end_node_id;
  return Value::node(std::move(n));
}

}  // namespace

BuiltinResult builtin_start_node(std::span<Value> a) { return end_of(a, true); }
BuiltinResult builtin_end_node(std::span<Value> a) { return end_of(a, false); }

// ---- Conversions ---------------------------------------------------------------------------

BuiltinResult builtin_to_integer(std::span<Value> a) {
  if (a.size() != 1) return count_error("toInteger() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Boolean:
      return Value::integer(x.as_bool() ? 1 : 0);
    case ValueKind::Integer:
      return x;
    case ValueKind::Float:
      // Fractions are dropped, not rounded: -3.7 gives -3. NaN gives 0 and infinities clamp to the
      // ends of the range.
      return Value::integer(saturating_float_to_int(x.as_float()));
    case ValueKind::String: {
      std::string_view s = x.as_string();
      // The exact reading has to come first. Through a double, "9007199254740993" would come back
      // as 9007199254740992.
      if (auto i = read_integer_text(s)) return Value::integer(*i);
      // Digits too long for 64 bits saturate through the float reading.
      if (auto d = read_float_text(s)) return Value::integer(saturating_float_to_int(*d));
      // Unreadable text yields Null, whereas a kind with no conversion is an error.
      return Value();
    }
    default:
      return err(ExecutorError::Type("Cannot convert " + std::string(type_name(x)) + " to integer"));
  }
}

BuiltinResult builtin_to_float(std::span<Value> a) {
  if (a.size() != 1) return count_error("toFloat() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Integer:
      // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
      return Value::floating(double(x.as_int()));
    case ValueKind::Float:
      return x;
    case ValueKind::String:
      if (auto d = read_float_text(x.as_string())) return Value::floating(*d);
      return Value();
    default:
      // Booleans end up here: toInteger(true) is 1, but toFloat(true) is an error.
      return err(ExecutorError::Type("Cannot convert " + std::string(type_name(x)) + " to float"));
  }
}

BuiltinResult builtin_to_boolean(std::span<Value> a) {
  if (a.size() != 1) return count_error("toBoolean() requires exactly 1 argument");
  const Value& x = a[0];
  switch (x.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Boolean:
      return x;
    case ValueKind::Integer:
      return Value::boolean(x.as_int() != 0);
    case ValueKind::String: {
      std::string_view s = x.as_string();
      // Lower-casing never maps a character to nothing, so only texts of at
      // most five characters can become "true" or "false".
      if (s.empty() || utf8_length(s) > 5) return Value();
      std::string lower = lower_case_full(s);
      if (lower == "true") return Value::boolean(true);
      if (lower == "false") return Value::boolean(false);
      return Value();
    }
    default:
      // Floats end up here, so toBoolean(1) is true while toBoolean(1.0) is an error.
      return err(
          ExecutorError::Type("Cannot convert " + std::string(type_name(x)) + " to boolean"));
  }
}

// ---- between, coalesce, timestamp ---------------------------------------------------------

namespace {

// Both ends are included. The bounds are not swapped, so lo > hi gives false for ordered values.
template <class T>
bool within(const T& v, const T& lo, const T& hi) {
  return lo <= v && v <= hi;
}

// None when the kinds do not fit together.
std::optional<bool> between_values(const Value& v, const Value& lo, const Value& hi) {
  ValueKind k = v.kind();
  if (k == ValueKind::Integer || k == ValueKind::Float) {
    if (!lo.is_number() || !hi.is_number()) return std::nullopt;
    // All-Integer calls stay exact. As doubles, 9007199254740993 would equal an upper bound of
    // 9007199254740992 and wrongly count as inside.
    if (k == ValueKind::Integer && lo.is(ValueKind::Integer) && hi.is(ValueKind::Integer))
      return within(v.as_int(), lo.as_int(), hi.as_int());
    // One Float among the three turns the whole comparison into doubles, with their rounding of
    // large Integers.
    auto f = [](const Value& x) { return x.is(ValueKind::Integer) ? double(x.as_int()) : x.as_float(); };
    return within(f(v), f(lo), f(hi));  // false for NaN
  }
  // Outside numbers nothing is converted: a Date against DateTime bounds does not fit.
  if (lo.kind() != k || hi.kind() != k) return std::nullopt;
  switch (k) {
    case ValueKind::String:  // byte order: char_traits<char> compares as unsigned
      return within(v.as_string(), lo.as_string(), hi.as_string());
    case ValueKind::Date:
      return within(v.as_date().date, lo.as_date().date, hi.as_date().date);
    case ValueKind::Time:  // the written time of day; offsets play no part
      return within(v.as_time().time, lo.as_time().time, hi.as_time().time);
    case ValueKind::LocalTime:
      return within(v.as_local_time().time, lo.as_local_time().time, hi.as_local_time().time);
    case ValueKind::DateTime:
      // Compared by the utc member, in contrast to Time, which goes by the written clock.
      return within(v.as_date_time().datetime.utc, lo.as_date_time().datetime.utc,
                    hi.as_date_time().datetime.utc);
    case ValueKind::LocalDateTime:
      return within(v.as_local_date_time().datetime, lo.as_local_date_time().datetime,
                    hi.as_local_date_time().datetime);
    default:
      // Kinds without an order here, such as Boolean or List, give no answer even when all three
      // match, and the caller reports a type error.
      return std::nullopt;
  }
}

}  // namespace

BuiltinResult builtin_between(std::span<Value> a) {
  if (a.size() != 3) return count_error("between() requires 3 arguments: value, min, max");
  // Null wins over a kind mismatch: between(1, 'a', null) is Null, not an error.
  if (args::any_null(a)) return Value();
  // The condition tests whether there is an answer, not what it is; a false answer also returns
  // here.
  if (auto r = between_values(a[0], a[1], a[2])) return Value::boolean(*r);
  std::string text = "between() requires comparable values of the same type, got ";
  text += type_name(a[0]);
  text += ", ";
  text += type_name(a[1]);
  text += ", ";
  text += type_name(a[2]);
  return err(ExecutorError::Type(std::move(text)));
}

// Takes any number of arguments; none at all, or only Nulls, gives Null. They arrive already
// evaluated, so a later argument is not skipped when an earlier one is chosen.
BuiltinResult builtin_coalesce(std::span<Value> a) {
  for (Value& v : a)
    if (!v.is_null()) return std::move(v);
  return Value();
}

Result<std::int64_t, ExecutorError> timestamp_at(const std::timespec& now) {
  if (now.tv_sec < 0) return err(ExecutorError::Internal("second time provided was later than self"));
  // Whole milliseconds, cut off rather than rounded: 1 s and 999999999 ns give 1999.
  return std::int64_t(now.tv_sec) * 1000 + std::int64_t(now.tv_nsec) / 1000000;
}

BuiltinResult builtin_timestamp(std::span<Value> a) {
  if (!a.empty()) return count_error("timestamp() takes no arguments");
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // every call reads the clock again
  // A clock set before the epoch surfaces as the Internal error of timestamp_at.
  return Value::integer(QUARL_TRY(timestamp_at(now)));
}

}  // namespace quarl

// The scalar built-in functions (graph and conversion, string, list and
// path, mathematical) and the helpers other code reuses: the text of a value
// as toString gives it, the float reading of toFloat, string reversal.
//
// Each built-in has the BuiltinFunction form of registry.hpp: it checks its
// argument count first, then answers Null for a Null argument, then rejects
// a wrong kind, each with its own message. They are reached through the
// registry (scalar_registry.cpp lists the keys); the declarations are here
// for that list and for code that calls one directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

using BuiltinResult = Result<Value, ExecutorError>;

// ---- Helpers ----------------------------------------------------------------

// The toString text of a value: true when the kind has one (every kind but
// Null, List, Map, Node, Relationship and Path), appended to out.
bool append_value_text(std::string& out, const Value& v);
// A float in positional notation with the shortest digits that read back as
// the same double: "2", "0.1", "0.00000015", "-0", "NaN", "inf", "-inf".
void append_float_text(std::string& out, double d);
std::string fmt_float_text(double d);

// The float reading of toFloat and toInteger: an optional sign, then inf,
// infinity or nan in any case, or ASCII digits with at most one point and at
// least one digit and an optional exponent; nothing else. Correctly rounded;
// beyond the range gives an infinity, below it zero. None when the text
// does not follow the grammar.
std::optional<double> read_float_text(std::string_view s);
// An optional sign and ASCII digits whose value fits 64 bits; none otherwise.
std::optional<std::int64_t> read_integer_text(std::string_view s);
// Float to Integer: truncation toward zero, saturating, NaN gives 0.
std::int64_t saturating_float_to_int(double d);

// The characters of s in reverse order (a character is a scalar value).
std::string reverse_utf8(std::string_view s);

// The clock readings behind timestamp() and rand(), split out so that the
// results of a given reading can be checked.
Result<std::int64_t, ExecutorError> timestamp_at(const std::timespec& now);
double rand_at(const std::timespec& now);

// ---- Graph and conversion -------------------------------------------------------

BuiltinResult builtin_id(std::span<Value> args);
BuiltinResult builtin_type(std::span<Value> args);
BuiltinResult builtin_labels(std::span<Value> args);
BuiltinResult builtin_keys(std::span<Value> args);
BuiltinResult builtin_properties(std::span<Value> args);
BuiltinResult builtin_coalesce(std::span<Value> args);
BuiltinResult builtin_timestamp(std::span<Value> args);
BuiltinResult builtin_to_integer(std::span<Value> args);
BuiltinResult builtin_to_float(std::span<Value> args);
BuiltinResult builtin_to_boolean(std::span<Value> args);
// The id-only forms: a node with the relationship's start or end id and no
// labels or properties. Queries get the store's node from the evaluator.
BuiltinResult builtin_start_node(std::span<Value> args);
BuiltinResult builtin_end_node(std::span<Value> args);
BuiltinResult builtin_between(std::span<Value> args);

// ---- String ---------------------------------------------------------------------------

BuiltinResult builtin_to_string(std::span<Value> args);
BuiltinResult builtin_to_upper(std::span<Value> args);
BuiltinResult builtin_to_lower(std::span<Value> args);
BuiltinResult builtin_trim(std::span<Value> args);
BuiltinResult builtin_ltrim(std::span<Value> args);
BuiltinResult builtin_rtrim(std::span<Value> args);
BuiltinResult builtin_replace(std::span<Value> args);
BuiltinResult builtin_substring(std::span<Value> args);
BuiltinResult builtin_left(std::span<Value> args);
BuiltinResult builtin_right(std::span<Value> args);
BuiltinResult builtin_split(std::span<Value> args);
BuiltinResult builtin_starts_with(std::span<Value> args);
BuiltinResult builtin_ends_with(std::span<Value> args);
BuiltinResult builtin_contains(std::span<Value> args);
// reverse() of a String: the whole argument list is handed over and the
// count checked here ("reverse() requires exactly 1 argument").
BuiltinResult reverse_string(std::span<Value> args);

// ---- List and path ----------------------------------------------------------------------

BuiltinResult builtin_reverse(std::span<Value> args);
BuiltinResult builtin_size(std::span<Value> args);
BuiltinResult builtin_length(std::span<Value> args);
BuiltinResult builtin_head(std::span<Value> args);
BuiltinResult builtin_tail(std::span<Value> args);
BuiltinResult builtin_last(std::span<Value> args);
// At most kMaxRangeElements elements; more fails before allocating.
inline constexpr std::int64_t kMaxRangeElements = 10000000;
BuiltinResult builtin_range(std::span<Value> args);
BuiltinResult builtin_nodes(std::span<Value> args);
BuiltinResult builtin_relationships(std::span<Value> args);
BuiltinResult builtin_extract(std::span<Value> args);

// ---- Mathematical ----------------------------------------------------------------------------

BuiltinResult builtin_abs(std::span<Value> args);
BuiltinResult builtin_ceil(std::span<Value> args);
BuiltinResult builtin_floor(std::span<Value> args);
BuiltinResult builtin_round(std::span<Value> args);
BuiltinResult builtin_sign(std::span<Value> args);
BuiltinResult builtin_sqrt(std::span<Value> args);
BuiltinResult builtin_log(std::span<Value> args);
BuiltinResult builtin_log10(std::span<Value> args);
BuiltinResult builtin_exp(std::span<Value> args);
BuiltinResult builtin_sin(std::span<Value> args);
BuiltinResult builtin_cos(std::span<Value> args);
BuiltinResult builtin_tan(std::span<Value> args);
BuiltinResult builtin_asin(std::span<Value> args);
BuiltinResult builtin_acos(std::span<Value> args);
BuiltinResult builtin_atan(std::span<Value> args);
BuiltinResult builtin_atan2(std::span<Value> args);
BuiltinResult builtin_pi(std::span<Value> args);
BuiltinResult builtin_e(std::span<Value> args);
BuiltinResult builtin_rand(std::span<Value> args);

}  // namespace quarl

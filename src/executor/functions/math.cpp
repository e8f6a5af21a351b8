// Mathematical functions: the constants e and pi, rand, the functions that
// keep Integers (abs, ceil, floor, round, sign) and the Float functions of
// the C library.
//
// No domain is checked: results follow IEEE 754 and the C library, so
// log(0) is -inf and sqrt(-1) NaN. Integer negation wraps.
#include <cmath>
#include <numbers>

#include "executor/functions/arguments.hpp"
#include "executor/functions/scalar.hpp"

namespace quarl {

using args::count_error;
using args::kind_error;

namespace {

double as_double(const Value& v) { return v.is(ValueKind::Integer) ? double(v.as_int()) : v.as_float(); }

// One number in: count, Null, then Integer or Float; Integers go to int_fn
// (or, without it, become Floats for float_fn).
template <class IntFn, class FloatFn>
BuiltinResult numeric(std::span<Value> a, const char* count_text, const char* kind_text, IntFn int_fn,
                      FloatFn float_fn) {
  if (a.size() != 1) return count_error(count_text);
  const Value& x = a[0];
  if (x.is_null()) return Value();
  if (x.is(ValueKind::Integer)) return int_fn(x.as_int());
  if (x.is(ValueKind::Float)) return Value::floating(float_fn(x.as_float()));
  return kind_error(kind_text, x);
}

template <class FloatFn>
BuiltinResult float_of(std::span<Value> a, const char* count_text, const char* kind_text, FloatFn f) {
  return numeric(
      a, count_text, kind_text, [&](std::int64_t i) { return Value::floating(f(double(i))); }, f);
}

Value same_integer(std::int64_t i) { return Value::integer(i); }

BuiltinResult constant(std::span<Value> a, const char* count_text, double v) {
  if (!a.empty()) return count_error(count_text);
  return Value::floating(v);
}

}  // namespace

BuiltinResult builtin_abs(std::span<Value> a) {
  return numeric(
      a, "abs() requires exactly 1 argument", "abs() requires a number, got ",
      [](std::int64_t i) {
        // Wrapping negation: the smallest Integer stays itself.
        return Value::integer(i < 0 ? std::int64_t(0 - std::uint64_t(i)) : i);
      },
      [](double d) { return std::fabs(d); });
}

BuiltinResult builtin_ceil(std::span<Value> a) {
  return numeric(a, "ceil() requires exactly 1 argument", "ceil() requires a number, got ", same_integer,
                 [](double d) { return std::ceil(d); });
}

BuiltinResult builtin_floor(std::span<Value> a) {
  return numeric(a, "floor() requires exactly 1 argument", "floor() requires a number, got ",
                 same_integer, [](double d) { return std::floor(d); });
}

BuiltinResult builtin_round(std::span<Value> a) {
  // std::round: halves away from zero, the sign of a zero result kept.
  return numeric(a, "round() requires exactly 1 argument", "round() requires a number, got ",
                 same_integer, [](double d) { return std::round(d); });
}

BuiltinResult builtin_sign(std::span<Value> a) {
  return numeric(
      a, "sign() requires exactly 1 argument", "sign() requires a number, got ",
      [](std::int64_t i) { return Value::integer(i > 0 ? 1 : i < 0 ? -1 : 0); },
      [](double d) { return d > 0 ? 1.0 : d < 0 ? -1.0 : 0.0; });  // -0.0 and NaN give 0.0
}

#define QUARL_FLOAT_FUNCTION(name, fn)                                                        \
  BuiltinResult builtin_##name(std::span<Value> a) {                                          \
    return float_of(a, #name "() requires exactly 1 argument", #name "() requires a number, got ", \
                    [](double d) { return fn(d); });                                           \
  }
QUARL_FLOAT_FUNCTION(sqrt, std::sqrt)
QUARL_FLOAT_FUNCTION(exp, std::exp)
QUARL_FLOAT_FUNCTION(log, std::log)
QUARL_FLOAT_FUNCTION(log10, std::log10)
QUARL_FLOAT_FUNCTION(sin, std::sin)
QUARL_FLOAT_FUNCTION(cos, std::cos)
QUARL_FLOAT_FUNCTION(tan, std::tan)
QUARL_FLOAT_FUNCTION(asin, std::asin)
QUARL_FLOAT_FUNCTION(acos, std::acos)
QUARL_FLOAT_FUNCTION(atan, std::atan)
#undef QUARL_FLOAT_FUNCTION

BuiltinResult builtin_atan2(std::span<Value> a) {
  if (a.size() != 2) return count_error("atan2() requires exactly 2 arguments");
  for (const Value& v : a) {  // y first, then x
    if (v.is_null()) return Value();
    if (!v.is_number()) return kind_error("atan2() requires numbers, got ", v);
  }
  return Value::floating(std::atan2(as_double(a[0]), as_double(a[1])));
}

BuiltinResult builtin_pi(std::span<Value> a) {
  return constant(a, "pi() takes no arguments", std::numbers::pi);
}
BuiltinResult builtin_e(std::span<Value> a) {
  return constant(a, "e() takes no arguments", std::numbers::e);
}

double rand_at(const std::timespec& now) {
  constexpr double kScale = 2147483648.0;  // 2^31
  if (now.tv_sec < 0) return 12345 / kScale;  // a clock before the epoch
  // Nanoseconds since the epoch modulo 2^32, then one linear congruential step.
  std::uint64_t nanos = std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
  std::uint64_t t = nanos & 0xFFFFFFFFu;
  std::uint64_t r = (t * 1103515245u + 12345u) & 0x7FFFFFFFu;
  return double(r) / kScale;
}

BuiltinResult builtin_rand(std::span<Value> a) {
  if (!a.empty()) return count_error("rand() takes no arguments");
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // every call reads the clock again
  return Value::floating(rand_at(now));
}

}  // namespace quarl

// Placeholder arithmetic on numbers only (replaced by the full operators).
#include "executor/evaluator/arithmetic.hpp"

#include <cmath>

namespace quarl {
namespace {
template <class I, class F>
Result<Value, ExecutorError> num(const Value& l, const Value& r, I i, F f) {
  if (l.is(ValueKind::Integer) && r.is(ValueKind::Integer)) return i(l.as_int(), r.as_int());
  if (l.is_number() && r.is_number()) {
    double a = l.is(ValueKind::Integer) ? double(l.as_int()) : l.as_float();
    double b = r.is(ValueKind::Integer) ? double(r.as_int()) : r.as_float();
    return Value::floating(f(a, b));
  }
  return err(ExecutorError::Type("unsupported"));
}
}  // namespace
Result<Value, ExecutorError> add_operator(Value l, Value r) {
  if (l.is(ValueKind::List)) {
    std::vector<Value> v = std::move(l).take_list();
    if (r.is(ValueKind::List)) for (const Value& x : r.as_list()) v.push_back(x);
    else v.push_back(std::move(r));
    return Value::make_list(std::move(v));
  }
  if (l.is(ValueKind::String) && r.is(ValueKind::String)) {
    std::string s = std::move(l).take_string();
    s += r.as_string();
    return Value::string(s);
  }
  auto x = num(l, r, [](std::int64_t a, std::int64_t b) { return Value::integer(std::int64_t(std::uint64_t(a) + std::uint64_t(b))); },
               [](double a, double b) { return a + b; });
  return x.ok() ? x : Result<Value, ExecutorError>(Value());
}
Result<Value, ExecutorError> subtract_operator(Value l, Value r) {
  return num(l, r, [](std::int64_t a, std::int64_t b) { return Value::integer(std::int64_t(std::uint64_t(a) - std::uint64_t(b))); },
             [](double a, double b) { return a - b; });
}
Result<Value, ExecutorError> multiply_operator(Value l, Value r) {
  return num(l, r, [](std::int64_t a, std::int64_t b) { return Value::integer(std::int64_t(std::uint64_t(a) * std::uint64_t(b))); },
             [](double a, double b) { return a * b; });
}
Result<Value, ExecutorError> divide_operator(Value l, Value r) {
  if (r.is(ValueKind::Integer) && r.as_int() == 0) return Value();
  return num(l, r, [](std::int64_t a, std::int64_t b) { return Value::integer(b == -1 ? std::int64_t(0ull - std::uint64_t(a)) : a / b); },
             [](double a, double b) { return a / b; });
}
Result<Value, ExecutorError> modulo_operator(Value l, Value r) {
  if (r.is(ValueKind::Integer) && r.as_int() == 0) return Value();
  return num(l, r, [](std::int64_t a, std::int64_t b) { return Value::integer(b == -1 ? 0 : a % b); },
             [](double a, double b) { return std::fmod(a, b); });
}
Result<Value, ExecutorError> power_operator(Value l, Value r) {
  return num(l, r, [](std::int64_t a, std::int64_t b) { return Value::floating(std::pow(double(a), double(b))); },
             [](double a, double b) { return std::pow(a, b); });
}
Result<Value, ExecutorError> temporal_component(const Value&, std::string_view) {
  return err(ExecutorError::Internal("temporal components unavailable"));
}
}  // namespace quarl

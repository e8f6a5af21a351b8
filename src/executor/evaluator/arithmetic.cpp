// The arithmetic operators on values: which pair of kinds does what. Numbers
// are handled here (Integer arithmetic wraps at 64 bits without undefined
// behaviour), strings and lists are joined in the storage of the first
// operand when it is unshared, and everything temporal goes to
// temporal_arithmetic.cpp.
#include "executor/evaluator/arithmetic.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "executor/evaluator/temporal_arithmetic.hpp"

namespace quarl {

namespace {

namespace ta = temporal_arith;

// The one dividend whose quotient by -1 does not fit: 2^63 is one past the largest Integer.
// divide_operator tests for it before dividing, because the built-in division is undefined there.
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

bool is_int(const Value& v) { return v.is(ValueKind::Integer); }
bool is_float(const Value& v) { return v.is(ValueKind::Float); }
// An Integer or Float as the nearest Float.
double to_double(const Value& v) {
  // An Integer beyond 2^53 can lose its low bits here: 9007199254740993 becomes
  // 9007199254740992.0. Anything that is not an Integer is read as a Float, so callers test
  // is_number() or the kind first.
  return is_int(v) ? static_cast<double>(v.as_int()) : v.as_float();
}

// Two's-complement arithmetic through unsigned integers, where overflow is
// defined.
std::int64_t wrap(std::uint64_t u) { return static_cast<std::int64_t>(u); }
// The inverse of wrap. Signed and unsigned sums, differences and products agree in their low 64
// bits, so add, subtract and multiply can all go through this pair: 9223372036854775807 + 1 comes
// back as -9223372036854775808.
std::uint64_t bits(std::int64_t i) { return static_cast<std::uint64_t>(i); }

// Names the kinds of the two operands, not their contents. They appear in the order passed, which
// is not always left then right: subtract_operator passes the right one first.
ExecutorError type_error(std::string_view before, const Value& a, std::string_view middle,
                         const Value& b) {
  std::string text(before);
  text.append(type_name(a)).append(middle).append(type_name(b));
  return ExecutorError::Type(std::move(text));
}

// The left list's elements, then `item`'s (a list) or `item` itself. An
// unshared left list grows in place.
Result<Value, ExecutorError> append_to_list(Value list, Value item) {
  // A value that is not a list becomes one new last element: [1] + 2 gives [1, 2].
  if (!item.is(ValueKind::List)) {
    QUARL_CHECK(list.list_push_back(std::move(item)));
    return list;
  }
  // Nothing to put in front, so the right list is handed back without touching its elements.
  if (list.as_list().empty()) return item;
  // Elements may be moved out only when no one else holds the right list; otherwise they are
  // copied and the other holders keep theirs.
  if (item.is_unique()) {
    for (Value& e : std::move(item).take_list()) QUARL_CHECK(list.list_push_back(std::move(e)));
  } else {
    for (const Value& e : item.as_list()) QUARL_CHECK(list.list_push_back(e));
  }
  return list;
}

// `item` followed by the list's elements; an unshared list lends its storage.
Result<Value, ExecutorError> prepend_to_list(Value item, Value list) {
  std::vector<Value> items;
  // Inserting at the front still shifts every element, so this is linear like the other branch,
  // but the elements are moved rather than copied.
  if (list.is_unique()) {
    items = std::move(list).take_list();
    items.insert(items.begin(), std::move(item));
  } else {
    const std::vector<Value>& src = list.as_list();
    // Room for the item and all elements at once, so the copy below never reallocates.
    items.reserve(src.size() + 1);
    items.push_back(std::move(item));
    items.insert(items.end(), src.begin(), src.end());
  }
  return Value::make_list(std::move(items));
}

// A duration times an Integer or a Float; times 1 it stays as it is.
Value scale(Value duration, const Value& factor) {
  // An Integer factor stays an integer, so a large one is not rounded through a Float on its way
  // to scale_duration.
  if (is_int(factor)) {
    std::int64_t k = factor.as_int();
    if (k == 1) return duration;
    return Value::duration(ta::scale_duration(duration.as_duration(), k));
  }
  double f = factor.as_float();
  if (f == 1.0) return duration;
  return Value::duration(ta::scale_duration(duration.as_duration(), f));
}

}  // namespace

// The order of the tests decides the result. Null is tested before the lists, so [1] + null is
// Null and not [1, null]. Pairs that match nothing, such as a String and an Integer, end in Null
// at the bottom, where the other operators report a type error.
Result<Value, ExecutorError> add_operator(Value left, Value right) {
  // Both kinds are read up front, before either operand is moved away.
  ValueKind lk = left.kind(), rk = right.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer)
    return Value::integer(wrap(bits(left.as_int()) + bits(right.as_int())));
  // Two Integers were taken above, so at least one side is a Float here: 1 + 2.5 gives 3.5.
  if (left.is_number() && right.is_number())
    return Value::floating(to_double(left) + to_double(right));
  if (lk == ValueKind::String && rk == ValueKind::String) {
    left.string_append(right.as_string());
    return left;
  }
  if (lk == ValueKind::Null || rk == ValueKind::Null) return Value();
  // The left list is tested first, so two lists are joined element by element, and prepend_to_list
  // only ever gets an item that is not a list.
  if (lk == ValueKind::List) return append_to_list(std::move(left), std::move(right));
  if (rk == ValueKind::List) return prepend_to_list(std::move(left), std::move(right));
  if (lk == ValueKind::Duration) {
    if (rk == ValueKind::Duration)
      return Value::duration(ta::add_durations(left.as_duration(), right.as_duration()));
    // Addition works in either order, but move_by_duration takes the temporal value first, so the
    // operands are swapped here and not in the branch below.
    if (ta::moves_by_duration(rk)) return ta::move_by_duration(right, left.as_duration());
  } else if (rk == ValueKind::Duration && ta::moves_by_duration(lk)) {
    return ta::move_by_duration(left, right.as_duration());
  }
  // Every other pair has no sum.
  return Value();
}

Result<Value, ExecutorError> subtract_operator(Value left, Value right) {
  ValueKind lk = left.kind(), rk = right.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer)
    return Value::integer(wrap(bits(left.as_int()) - bits(right.as_int())));
  if (left.is_number() && right.is_number())
    return Value::floating(to_double(left) - to_double(right));
  if (lk == ValueKind::Null || rk == ValueKind::Null) return Value();
  // A pair that does not match breaks out instead of failing, because a temporal value minus a
  // Duration is still to be tried after the switch.
  switch (lk) {
    case ValueKind::Date:
      if (rk == ValueKind::Date)
        return Value::duration(ta::date_difference(left.as_date().date, right.as_date().date));
      // A Date and an ExtendedDate can be mixed in either order, so whole values are passed on and
      // not their date fields.
      if (rk == ValueKind::ExtendedDate) return ta::extended_date_difference(left, right);
      break;
    case ValueKind::ExtendedDate:
      if (rk == ValueKind::Date || rk == ValueKind::ExtendedDate)
        return ta::extended_date_difference(left, right);
      break;
    case ValueKind::Time:
      // Offsets take no part: the wall times are compared.
      if (rk == ValueKind::Time)
        return Value::duration(ta::time_difference(left.as_time().time, right.as_time().time));
      break;
    case ValueKind::LocalTime:
      if (rk == ValueKind::LocalTime)
        return Value::duration(
            ta::time_difference(left.as_local_time().time, right.as_local_time().time));
      break;
    case ValueKind::DateTime:
      // The difference is taken between UTC instants, unlike Time above: 12:00+02:00 minus
      // 10:00+00:00 on the same day is zero.
      if (rk == ValueKind::DateTime)
        return Value::duration(ta::date_time_difference(left.as_date_time().datetime.utc,
                                                        right.as_date_time().datetime.utc));
      break;
    case ValueKind::LocalDateTime:
      if (rk == ValueKind::LocalDateTime)
        return Value::duration(ta::date_time_difference(left.as_local_date_time().datetime,
                                                        right.as_local_date_time().datetime));
      break;
    case ValueKind::Duration:
      if (rk == ValueKind::Duration)
        return Value::duration(ta::subtract_durations(left.as_duration(), right.as_duration()));
      break;
    default: break;
  }
  // Only the right side may be the Duration: a Duration minus a Date falls through to the error.
  if (rk == ValueKind::Duration && ta::moves_by_duration(lk))
    return ta::move_by_duration(left, ta::negate_duration(right.as_duration()));
  return err(type_error("Cannot subtract ", right, " from ", left));
}

Result<Value, ExecutorError> multiply_operator(Value left, Value right) {
  if (left.is_null() || right.is_null()) return Value();
  if (is_int(left) && is_int(right))
    return Value::integer(wrap(bits(left.as_int()) * bits(right.as_int())));
  if (left.is_number() && right.is_number())
    return Value::floating(to_double(left) * to_double(right));
  // scale wants the duration first, so both orders give the same result. Two Durations match
  // neither line and are a type error.
  if (left.is(ValueKind::Duration) && right.is_number()) return scale(std::move(left), right);
  if (right.is(ValueKind::Duration) && left.is_number()) return scale(std::move(right), left);
  return err(type_error("Cannot multiply ", left, " and ", right));
}

Result<Value, ExecutorError> divide_operator(Value left, Value right) {
  // Null is answered before any kind check, so null / "a" is Null and not a type error.
  if (left.is_null() || right.is_null()) return Value();
  // A zero Integer divisor gives Null whatever the dividend.
  if (is_int(right) && right.as_int() == 0) return Value();
  if (is_int(left) && is_int(right)) {
    std::int64_t a = left.as_int(), d = right.as_int();
    // The one quotient that overflows wraps to itself.
    if (a == kI64Min && d == -1) return Value::integer(kI64Min);
    // Integer division truncates toward zero: -7 / 2 gives -3.
    return Value::integer(a / d);
  }
  // A Float zero divisor is not caught here and follows floating-point rules: 1 / 0.0 is infinity,
  // while an Integer 0 has already given Null.
  if (left.is_number() && right.is_number())
    return Value::floating(to_double(left) / to_double(right));
  if (left.is(ValueKind::Duration) && right.is_number()) {
    double q = to_double(right);
    // Only a Float zero (of either sign) can get here, and for a Duration it gives Null rather
    // than an infinite amount.
    if (q == 0.0) return Value();
    if (q == 1.0) return left;
    return Value::duration(ta::divide_duration(left.as_duration(), q));
  }
  return err(type_error("Cannot divide ", left, " by ", right));
}

Result<Value, ExecutorError> modulo_operator(Value left, Value right) {
  if (left.is_null() || right.is_null()) return Value();
  // A zero divisor of either number kind gives Null whatever the dividend.
  if ((is_int(right) && right.as_int() == 0) || (is_float(right) && right.as_float() == 0.0))
    return Value();
  // The remainder takes the dividend's sign, here and in fmod below: -7 % 3 gives -1, and -5.5 % 2
  // gives -1.5.
  if (is_int(left) && is_int(right)) {
    std::int64_t a = left.as_int(), d = right.as_int();
    if (d == -1) return Value::integer(0);  // kI64Min % -1 would trap
    return Value::integer(a % d);
  }
  if (left.is_number() && right.is_number())
    return Value::floating(std::fmod(to_double(left), to_double(right)));
  return err(type_error("Cannot compute ", left, " % ", right));
}

Result<Value, ExecutorError> power_operator(Value left, Value right) {
  if (left.is_null() || right.is_null()) return Value();
  // The result is a Float even for two Integers: 2 ^ 3 gives 8.0.
  if (left.is_number() && right.is_number())
    return Value::floating(std::pow(to_double(left), to_double(right)));
  return err(type_error("Cannot compute ", left, " ^ ", right));
}

}  // namespace quarl

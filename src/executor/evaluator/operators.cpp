// Value-level operators; see operators.hpp.
#include "executor/evaluator/operators.hpp"

#include <cmath>
#include <string_view>

#include "executor/evaluator/arithmetic.hpp"
#include "support/hash_tables.hpp"

namespace quarl {
namespace {

// The kind is tested first because as_float is meant for Float values only.
bool is_nan(const Value& v) { return v.is(ValueKind::Float) && std::isnan(v.as_float()); }

}  // namespace

// A result means the right operand need not be evaluated; nullopt means it must be. Null is
// excluded by name because it does not settle AND: null AND false is false, but null AND true is
// null.
std::optional<Value> and_short_circuit(const Value& left) {
  if (!left.is_null() && !is_truthy(left)) return Value::boolean(false);
  return std::nullopt;
}

// Only a truthy left side settles OR. A null left gives nullopt, since null OR true is still true.
std::optional<Value> or_short_circuit(const Value& left) {
  if (is_truthy(left)) return Value::boolean(true);
  return std::nullopt;
}

// Three-valued AND. Past the short circuit the left side is null or truthy. With a null left, only
// a Boolean false on the right gives false, and everything else gives null. With a truthy left,
// the right side alone decides: true AND null is null.
Value and_values(const Value& left, const Value& right) {
  if (auto r = and_short_circuit(left)) return *r;
  if (left.is_null()) {
    if (right.is(ValueKind::Boolean) && !right.as_bool()) return Value::boolean(false);
    return Value();
  }
  if (right.is_null()) return Value();
  return Value::boolean(is_truthy(right));
}

// The mirror of and_values: null OR true is true, null OR false is null, and false OR null is
// null. On the last line the left side is known to be falsy, so the result is the truth of the
// right.
Value or_values(const Value& left, const Value& right) {
  if (auto r = or_short_circuit(left)) return *r;
  if (left.is_null()) {
    if (right.is(ValueKind::Boolean) && right.as_bool()) return Value::boolean(true);
    return Value();
  }
  if (right.is_null()) return Value();
  return Value::boolean(is_truthy(right));
}

// Equality with three outcomes, where null means unknown. Lists and maps recurse, and a definite
// difference anywhere outweighs an unknown, so the walk returns early only on false.
Value equality_operator(const Value& left, const Value& right) {
  if (left.is_null() || right.is_null()) return Value();
  if (equals_itself(left, right)) return Value::boolean(true);
  if (left.is(ValueKind::List) && right.is(ValueKind::List)) {
    const auto& a = left.as_list();
    const auto& b = right.as_list();
    // Differing lengths settle it even when nulls are present: [null] = [1, 2] is false, not null.
    if (a.size() != b.size()) return Value::boolean(false);
    bool unknown = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].is_null() || b[i].is_null()) {
        // The walk goes on after a null because a later pair may still differ: [null, 1] = [null,
        // 2] is false, while [null, 1] = [null, 1] compared pair by pair is null.
        unknown = true;
        continue;
      }
      Value r = equality_operator(a[i], b[i]);
      // A nested list or map can itself be unknown, as in [[null]] = [[1]], and that passes up to
      // the outer result.
      if (r.is_null()) unknown = true;
      else if (!r.as_bool()) return r;
    }
    return unknown ? Value() : Value::boolean(true);
  }
  if (left.is(ValueKind::Map) && right.is(ValueKind::Map)) {
    const ValueMap& a = left.as_map();
    const ValueMap& b = right.as_map();
    if (a.size() != b.size()) return Value::boolean(false);
    // All keys are matched before any value is compared. This makes {a: null} = {b: null} false
    // rather than null, and it lets the loop below dereference b.find(k) without a test.
    for (const auto& [k, v] : a)
      if (!b.contains(k)) return Value::boolean(false);
    bool unknown = false;
    for (const auto& [k, va] : a) {
      const Value& vb = *b.find(k);
      if (va.is_null() || vb.is_null()) {
        unknown = true;
        continue;
      }
      Value r = equality_operator(va, vb);
      if (r.is_null()) unknown = true;
      else if (!r.as_bool()) return r;
    }
    return unknown ? Value() : Value::boolean(true);
  }
  // Scalars and operands of mixed kinds, such as a list against a map, end up here.
  return Value::boolean(values_equal(left, right));
}

// Null stands for "no answer": a null operand or two values without a common order. The caller
// must pass one of the four ordering operators, because the switch treats any other operator as
// >=.
Value comparison_operator(BinaryOperator op, const Value& left, const Value& right) {
  if (left.is_null() || right.is_null()) return Value();
  // NaN is handled before the general comparison. Against a number every ordering is false, and
  // against anything else, such as a string, the result is null.
  if (is_nan(left) || is_nan(right)) {
    if (left.is_number() && right.is_number()) return Value::boolean(false);
    return Value();
  }
  PartialOrder o = partial_compare_values(left, right);
  if (o == PartialOrder::Incomparable) return Value();
  switch (op) {
    case BinaryOperator::LessThan:
      return Value::boolean(o == PartialOrder::Less);
    case BinaryOperator::LessThanOrEqual:
      // Incomparable was ruled out above, so "not Greater" means Less or Equal. The default case
      // relies on the same fact for >=.
      return Value::boolean(o != PartialOrder::Greater);
    case BinaryOperator::GreaterThan:
      return Value::boolean(o == PartialOrder::Greater);
    default:
      return Value::boolean(o != PartialOrder::Less);
  }
}

// Both operands must be strings, and a null is a type error here. apply_binary_operator returns
// null for null operands before it calls this function, and a direct caller has to do the same if
// it wants null.
Result<Value, ExecutorError> regex_match_operator(const Value& subject, const Value& pattern,
                                                  RegexCache& regexes, std::uint32_t prepared) {
  if (!subject.is(ValueKind::String) || !pattern.is(ValueKind::String)) {
    std::string text = "Cannot regex match ";
    text += type_name(subject);
    text += " with ";
    text += type_name(pattern);
    return err(ExecutorError::Type(std::move(text)));
  }
  // A prepared index selects the regex without using the pattern's text. With kUnresolved the
  // cache is asked by that text instead.
  bool m = prepared != kUnresolved
               ? QUARL_TRY(regexes.match_prepared(prepared, subject.as_string()))
               : QUARL_TRY(regexes.match(pattern.as_string(), subject.as_string()));
  return Value::boolean(m);
}

Result<Value, ExecutorError> apply_binary_operator(BinaryOperator op, Value left, Value right,
                                                   RegexCache& regexes) {
  // AND and OR go first because they can give a definite answer with a null operand. For every
  // other operator the test after this switch turns a null on either side into null.
  switch (op) {
    case BinaryOperator::And:
      return and_values(left, right);
    case BinaryOperator::Or:
      return or_values(left, right);
    default:
      break;
  }
  if (left.is_null() || right.is_null()) return Value();
  if (is_nan(left) || is_nan(right)) {
    // Settled before equality_operator runs: NaN = NaN is false and NaN <> NaN is true. Other
    // operators carry on with the NaN and deal with it themselves.
    if (op == BinaryOperator::Equal) return Value::boolean(false);
    if (op == BinaryOperator::NotEqual) return Value::boolean(true);
  }
  switch (op) {
    case BinaryOperator::Add:
      return add_operator(std::move(left), std::move(right));
    case BinaryOperator::Subtract:
      return subtract_operator(std::move(left), std::move(right));
    case BinaryOperator::Multiply:
      return multiply_operator(std::move(left), std::move(right));
    case BinaryOperator::Divide:
      return divide_operator(std::move(left), std::move(right));
    case BinaryOperator::Modulo:
      return modulo_operator(std::move(left), std::move(right));
    case BinaryOperator::Power:
      return power_operator(std::move(left), std::move(right));
    case BinaryOperator::Equal:
      return equality_operator(left, right);
    case BinaryOperator::NotEqual: {
      Value r = equality_operator(left, right);
      // An unknown equality stays unknown when negated: [1, null] <> [1, 2] is null, not true.
      return r.is_null() ? r : Value::boolean(!r.as_bool());
    }
    case BinaryOperator::LessThan:
    case BinaryOperator::LessThanOrEqual:
    case BinaryOperator::GreaterThan:
    case BinaryOperator::GreaterThanOrEqual:
      return comparison_operator(op, left, right);
    case BinaryOperator::Xor:
      if (left.is(ValueKind::Boolean) && right.is(ValueKind::Boolean))
        return Value::boolean(left.as_bool() != right.as_bool());
      // Operands that are not both Boolean are compared by truthiness. Nulls have already
      // returned, as neither side of XOR can settle it alone.
      return Value::boolean(is_truthy(left) != is_truthy(right));
    case BinaryOperator::RegexMatch:
      return regex_match_operator(left, right, regexes);
    default:
      // An operator without a case above yields null, not an error.
      return Value();
  }
}

Result<Value, ExecutorError> apply_unary_operator(UnaryOperator op, Value v) {
  if (v.is_null()) return Value();
  switch (op) {
    case UnaryOperator::Not:
      return Value::boolean(!is_truthy(v));
    case UnaryOperator::Negate:
      if (v.is(ValueKind::Integer))
        return Value::integer(std::int64_t(0ull - std::uint64_t(v.as_int())));
      if (v.is(ValueKind::Float)) return Value::floating(-v.as_float());
      return err(ExecutorError::Type("Cannot negate " + std::string(type_name(v))));
    case UnaryOperator::Positive:
      if (v.is_number()) return v;
      return err(ExecutorError::Type("Cannot apply + to " + std::string(type_name(v))));
  }
  return Value();
}

// An operand that is not a string gives null, not an error, unlike regex matching. An empty right
// side matches every string under all three operators.
Value string_predicate(StringOperator op, const Value& left, const Value& right) {
  if (!left.is(ValueKind::String) || !right.is(ValueKind::String)) return Value();
  std::string_view l = left.as_string(), r = right.as_string();
  switch (op) {
    case StringOperator::StartsWith:
      return Value::boolean(l.starts_with(r));
    case StringOperator::EndsWith:
      return Value::boolean(l.ends_with(r));
    case StringOperator::Contains:
      return Value::boolean(l.find(r) != std::string_view::npos);
  }
  return Value();
}

// Membership in a list, or a substring test when the collection is a string: 'ell' IN 'hello' is
// true, 5 IN 'hello' is false and null IN 'hello' is null. A null collection gives null, and any
// other kind is a type error.
Result<Value, ExecutorError> in_predicate(const Value& element, const Value& collection) {
  switch (collection.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::String:
      if (element.is(ValueKind::String))
        return Value::boolean(collection.as_string().find(element.as_string()) != std::string_view::npos);
      if (element.is_null()) return Value();
      return Value::boolean(false);
    case ValueKind::List: {
      const auto& items = collection.as_list();
      // The empty list is tested before the null element, so null IN [] is false while null IN [1]
      // is null.
      if (items.empty()) return Value::boolean(false);
      if (element.is_null()) return Value();
      bool unknown = false;
      for (const Value& item : items) {
        Value r = equality_operator(element, item);
        // A match ends the search even after an unknown: 1 IN [null, 1] is true. Without a match
        // one unknown makes the result null, so 3 IN [1, null] is null and 3 IN [1, 2] is false.
        if (r.is_null()) unknown = true;
        else if (r.as_bool()) return r;
      }
      return unknown ? Value() : Value::boolean(false);
    }
    default:
      return err(ExecutorError::Type("IN requires a list or string, got " +
                                     std::string(type_name(collection))));
  }
}

// The subject must carry every label asked for, so an empty list of labels holds for any node or
// relationship. Kinds that carry no labels give false, not an error.
Value label_check(const Value& subject, std::span<const std::string> labels) {
  switch (subject.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::Node: {
      const auto& have = subject.as_node().labels;
      if (labels.size() > 8 && have.size() > 8) {
        // Many labels asked of a node with many: through a set, so the test
        // costs the sum of the two counts, not their product.
        FlatHashSet<std::string_view> set;
        set.reserve(have.size());
        // The set holds views into the node's own label strings, which outlive it, so no text is
        // copied.
        for (const std::string& h : have) set.insert(h);
        for (const std::string& l : labels)
          if (!set.contains(l)) return Value::boolean(false);
        return Value::boolean(true);
      }
      for (const std::string& l : labels) {
        bool found = false;
        for (const std::string& h : have)
          if (h == l) {
            found = true;
            break;
          }
        if (!found) return Value::boolean(false);
      }
      return Value::boolean(true);
    }
    case ValueKind::Relationship: {
      const std::string& t = subject.as_relationship().rel_type;
      // A relationship has a single type, so asking for two different names is false whatever the
      // type is.
      for (const std::string& l : labels)
        if (l != t) return Value::boolean(false);
      return Value::boolean(true);
    }
    default:
      return Value::boolean(false);
  }
}

// An absent key and a key stored as null look the same to the caller.
Value map_entry(const ValueMap& m, std::string_view key) {
  const Value* v = m.find(key);
  return v ? *v : Value();
}

// Only matching pairs return from the switch: a list with an integer, or a map, node or
// relationship with a string key. Other pairs break out to the shared null and error handling at
// the end.
Result<Value, ExecutorError> index_value(const Value& target, const Value& index) {
  switch (target.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::List:
      if (index.is(ValueKind::Integer)) {
        const auto& items = target.as_list();
        std::int64_t n = std::int64_t(items.size());
        std::int64_t i = index.as_int();
        // Negative positions count from the end. In [10, 20, 30], -1 becomes 2 and gives 30, while
        // -4 becomes -1 and gives null, as does 3. Out of range is not an error.
        if (i < 0) i += n;  // n is far below 2^62: no overflow
        if (i < 0 || i >= n) return Value();
        return items[std::size_t(i)];
      }
      break;
    case ValueKind::Map:
      if (index.is(ValueKind::String)) return map_entry(target.as_map(), index.as_string());
      break;
    case ValueKind::Node:
      if (index.is(ValueKind::String)) return map_entry(target.as_node().properties, index.as_string());
      break;
    case ValueKind::Relationship:
      if (index.is(ValueKind::String))
        return map_entry(target.as_relationship().properties, index.as_string());
      break;
    default:
      break;
  }
  // A null index is tested before the error is built, so it gives null on any target, even one
  // that cannot be indexed.
  if (index.is_null()) return Value();
  std::string text = "Cannot index ";
  text += type_name(target);
  text += " with ";
  text += type_name(index);
  return err(ExecutorError::Type(std::move(text)));
}

// Maps a bound into 0..n, counting negatives from the end. With n = 5, -2 becomes 3, -9 becomes 0
// and 7 becomes 5.
std::int64_t normalise_slice_bound(std::int64_t bound, std::int64_t n) {
  if (bound < 0) {
    // bound + n cannot overflow: n >= 0 and bound < 0.
    std::int64_t b = bound + n;
    return b < 0 ? 0 : b;
  }
  return bound < n ? bound : n;
}

namespace {

// Byte offsets of the scalar values of valid UTF-8 text (one past the end
// included), walked without decoding.
template <class F>
void for_each_scalar_start(std::string_view s, F f) {
  // Bytes of the form 10xxxxxx continue a character, and every other byte starts one. For the
  // three bytes of "aé", f gets 0 and 1. It is not called with s.size().
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) f(i);
}

}  // namespace

// The target must be a list or a string, since anything that is not a list is read as a string.
// Strings are counted in scalar values, not bytes, which takes a pass over the whole text.
std::int64_t sliceable_length(const Value& target) {
  if (target.is(ValueKind::List)) return std::int64_t(target.as_list().size());
  std::int64_t n = 0;
  for_each_scalar_start(target.as_string(), [&](std::size_t) { ++n; });
  return n;
}

// Both bounds must already lie in 0..sliceable_length(target), as normalise_slice_bound leaves
// them, because the list branch forms iterators from them unchecked. A start at or past the end
// gives an empty result before any range is built.
Result<Value, ExecutorError> slice_value(const Value& target, std::int64_t start, std::int64_t end) {
  if (target.is(ValueKind::List)) {
    if (start >= end) return Value::empty_list();
    const auto& items = target.as_list();
    std::vector<Value> out(items.begin() + start, items.begin() + end);
    return Value::list_unchecked(std::move(out));  // elements are no deeper than the source
  }
  std::string_view s = target.as_string();
  if (start >= end) return Value::string(std::string_view());
  // Both offsets begin at the end of the text because a bound equal to the length is never met in
  // the walk. Slicing "aéz" from 1 to 3 sees starts at bytes 0, 1 and 3, so from becomes 1, to
  // stays 4, and the result is "éz".
  std::size_t from = s.size(), to = s.size();
  std::int64_t k = 0;
  for_each_scalar_start(s, [&](std::size_t i) {
    if (k == start) from = i;
    if (k == end) to = i;
    ++k;
  });
  return Value::string(s.substr(from, to - from));
}

}  // namespace quarl

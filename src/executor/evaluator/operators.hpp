// The operators of the query language on values: logic, comparisons,
// equality, =~, IN, the string predicates, unary operators, subscripts and
// ranges. Value-only (no store, no bindings), so one copy serves every
// store; the evaluator evaluates the operands and hands the values here, and
// the aggregation's operators over aggregates call them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ast/ast.hpp"
#include "executor/evaluator/regex_cache.hpp"
#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

// Any binary operator on two evaluated values. AND and OR follow their
// three-valued tables with both values given (no short circuit here).
Result<Value, ExecutorError> apply_binary_operator(BinaryOperator op, Value left, Value right,
                                                   RegexCache& regexes);
Result<Value, ExecutorError> apply_unary_operator(UnaryOperator op, Value operand);

// + - * and % of two Integers, as apply_binary_operator gives them (wrapping
// at 64 bits; % by 0 is Null, by -1 is 0) without its general path, for
// per-row work over many rows. False for any other operator.
inline bool integer_operator(BinaryOperator op, std::int64_t a, std::int64_t b, Value& out) {
  const auto ua = std::uint64_t(a), ub = std::uint64_t(b);
  switch (op) {
    case BinaryOperator::Add: out = Value::integer(std::int64_t(ua + ub)); return true;
    case BinaryOperator::Subtract: out = Value::integer(std::int64_t(ua - ub)); return true;
    case BinaryOperator::Multiply: out = Value::integer(std::int64_t(ua * ub)); return true;
    case BinaryOperator::Modulo:
      out = b == 0 ? Value() : Value::integer(b == -1 ? 0 : a % b);
      return true;
    default: return false;
  }
}

// AND / OR once the left value is known: the result when the right operand
// need not be evaluated, else none.
std::optional<Value> and_short_circuit(const Value& left);
std::optional<Value> or_short_circuit(const Value& left);
Value and_values(const Value& left, const Value& right);
Value or_values(const Value& left, const Value& right);

// Three-valued equality: Boolean or Null.
Value equality_operator(const Value& left, const Value& right);
// < <= > >= with the Null and NaN rules: Boolean or Null.
Value comparison_operator(BinaryOperator op, const Value& left, const Value& right);
// "=~": Boolean, or a type or pattern error. `prepared` is a compiled
// literal pattern's handle (kUnresolved when the pattern is not one).
Result<Value, ExecutorError> regex_match_operator(const Value& subject, const Value& pattern,
                                                  RegexCache& regexes,
                                                  std::uint32_t prepared = kUnresolved);

Value string_predicate(StringOperator op, const Value& left, const Value& right);
Result<Value, ExecutorError> in_predicate(const Value& element, const Value& collection);
// Label test of a value: Boolean, or Null for Null.
Value label_check(const Value& subject, std::span<const std::string> labels);

// target[index] (entities by the properties they carry).
Result<Value, ExecutorError> index_value(const Value& target, const Value& index);
// Clamped range bounds of a sequence of length n (a negative bound counts
// from the end).
std::int64_t normalise_slice_bound(std::int64_t bound, std::int64_t n);
// target[start..end] of a List or String with bounds already normalised.
Result<Value, ExecutorError> slice_value(const Value& target, std::int64_t start, std::int64_t end);
// Length for range bounds: elements of a List, scalar values of a String.
std::int64_t sliceable_length(const Value& target);

// The value of a map entry or carried entity property (Null when absent).
// For temporal kinds and everything else the evaluator decides.
Value map_entry(const ValueMap& m, std::string_view key);

}  // namespace quarl

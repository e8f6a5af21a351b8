// Compiled scalar expressions.
//
// An operator subtree made only of literals, variables, parameters, the
// arithmetic, comparison, equality and logical operators, =~, IS NULL, the
// string predicates, IN and list literals is compiled once per query (when
// the query is prepared) into a flat postfix program, and run by a loop over
// a small stack of values instead of the recursive walk, which pays a Result
// and a call per node. Integer and Float operands take inline fast cases;
// every other pair of operands goes to the same value-level operator
// functions the walk uses. The program evaluates its operands in the walk's
// order (left to right, AND/OR short circuits kept), so results, errors and
// the Null rules are the walk's.
//
// A program holds copies of what it reads (constants, interned symbols,
// parameter positions, prepared pattern handles), never pointers into the
// tree, so a copied tree may keep its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/regex_cache.hpp"
#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

struct Bindings;

struct ProgramStep {
  enum class Code : std::uint8_t {
    Constant,      // push constants[arg]
    Variable,      // push the value bound to symbol arg
    TakeVariable,  // the same, moving a reduce accumulator out of its overlay
    Parameter,     // push parameter arg
    Binary,        // apply op to the left in place; the right as `operand` says
    Unary,         // apply op to the top
    AndTest,       // top decides AND alone: replace by false, jump to arg
    OrTest,        // top decides OR alone: replace by true, jump to arg
    AndJoin,       // pop right, AND it into the left
    OrJoin,        // pop right, OR it into the left
    RegexMatch,    // =~ into the subject; the pattern as `operand` says, its
                   // prepared handle in `handle`
    NullTest,      // top IS NULL (op 1) / IS NOT NULL (op 0)
    StringTest,    // pop right, STARTS WITH / ENDS WITH / CONTAINS into the left
    In,            // pop the list, IN into the element
    MakeList,      // pop arg values into a new list
    // From here on: Binary of one operator and operand place (fast_binary).
    FastBinary = 32,
  };
  // Where the right operand of Binary and RegexMatch is: popped from the
  // stack, or read in place (a literal, or a variable that `arg` names).
  enum class Operand : std::uint8_t { Stack, Constant, Variable };
  Code code;
  std::uint8_t op = 0;    // BinaryOperator, UnaryOperator or StringOperator
  Operand operand = Operand::Stack;
  std::uint32_t arg = 0;  // see Code
  std::uint32_t name = 0; // index into names: the variable or parameter named in errors
  std::uint32_t handle = kUnresolved;  // RegexMatch: the prepared pattern
};

// Binary steps of the operators with Integer and Float fast cases get a
// code of their own per operator and operand place.
constexpr bool has_fast_binary(BinaryOperator op) {
  return op <= BinaryOperator::GreaterThanOrEqual && op != BinaryOperator::Power;
}
constexpr ProgramStep::Code fast_binary(BinaryOperator op, ProgramStep::Operand m) {
  return ProgramStep::Code(unsigned(ProgramStep::Code::FastBinary) + unsigned(op) * 3 + unsigned(m));
}

struct ScalarProgram {
  std::vector<ProgramStep> steps;
  std::vector<Value> constants;
  std::vector<std::string> names;
};

// The value of a literal.
inline Value literal_value(const Literal& l) {
  switch (l.kind()) {
    case Literal::Kind::Null:
      return Value();
    case Literal::Kind::Boolean:
      return Value::boolean(l.as_bool());
    case Literal::Kind::Integer:
      return Value::integer(l.as_int());
    case Literal::Kind::Float:
      return Value::floating(l.as_float());
    case Literal::Kind::String:
      return Value::string(l.as_string());
  }
  return Value();
}

// Deepest operand stack a program may use; deeper subtrees are not compiled.
inline constexpr std::uint32_t kMaxProgramStack = 32;

// The program of an operator subtree whose slots are prepared, or none when
// it holds anything else. Only BinaryOp and UnaryOp roots are compiled.
std::optional<ScalarProgram> compile_scalar(const Expression& e);

// Runs a program against bindings. `parameters` is the query's map, read
// when the bindings carry none.
Result<Value, ExecutorError> run_scalar(const ScalarProgram& p, const Bindings& b,
                                        const ValueMap& parameters, RegexCache& regexes);

}  // namespace quarl

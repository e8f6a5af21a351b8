// Compiled scalar programs against the recursive walk: every operator over
// pairs of values of many kinds (Null, NaN, the Integer extremes, zero
// divisors, strings, lists, maps, temporal values), with its right operand
// in each place a program reads it from, must give the walk's value or
// error text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eval_util.hpp"

namespace quarl::test {
namespace {

// Each expression is evaluated twice in one prepared query state, first with any programs that
// preparation left there and then with those programs cleared, and the two outcomes are compared
// as text. The helper both() does this, and its compiled flag records whether a program existed,
// so a test can tell a real comparison from two walks. The first two tests build or list
// expression texts, bind a and b to each value from operands(), and require equal text. The last
// test checks fixed answers through run_cases instead.
struct Evaluated {
  std::string fast, walk;
  bool compiled;
};

// A text that does not parse is reported here and yields two empty strings with compiled false, so
// the caller's comparison adds no second failure.
Evaluated both(const std::string& text, const Vars& vars) {
  static const PropertyGraph store = PropertyGraph::new_store();
  auto e = parse_expression(text);
  EXPECT_TRUE(e.ok()) << text;
  if (!e.ok()) return {};
  QueryState st;
  (void)prepare_expression(st, *e);
  Row row(st.layouts.empty());
  for (const auto& [n, v] : vars) row.insert(st.layouts, st.names.intern(n), v);
  Bindings b{&st.parameters, &row};
  EvalContext<PropertyGraph> cx{store, st};
  // Values and errors become one string, with a prefix on errors, so a single comparison covers
  // both. Two values that show() prints alike count as equal.
  auto text_of = [](const Result<Value, ExecutorError>& r) {
    return r.ok() ? show(*r) : "ERROR " + fmt_executor_error(r.error());
  };
  Evaluated out;
  // Must be read before the clear below, which would make it false for every expression.
  out.compiled = !st.programs.empty();
  // The program's turn has to come first, because clearing the programs cannot be undone in this
  // state.
  out.fast = text_of(evaluate_expression(cx, *e, b));
  st.programs.clear();  // slots now reach nothing: the walk evaluates
  out.walk = text_of(evaluate_expression(cx, *e, b));
  return out;
}

Value made(const char* text) {
  static const PropertyGraph store = PropertyGraph::new_store();
  auto e = parse_expression(text);
  QueryState st;
  (void)prepare_expression(st, *e);
  Row row(st.layouts.empty());
  Bindings b{&st.parameters, &row};
  return evaluate_expression(EvalContext<PropertyGraph>{store, st}, *e, b).value();
}

// The first member only labels a failure message. 2^53+1 is the smallest positive Integer a Float
// cannot hold: it rounds to 2^53, so it exposes a path that converts to Float where the other
// compares Integers.
std::vector<std::pair<std::string, Value>> operands() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"null", Value()},
      {"true", Value::boolean(true)},
      {"false", Value::boolean(false)},
      {"0", I(0)},
      {"1", I(1)},
      {"-1", I(-1)},
      {"7", I(7)},
      {"min", I(std::numeric_limits<std::int64_t>::min())},
      {"max", I(std::numeric_limits<std::int64_t>::max())},
      {"0.0", F(0.0)},
      {"-0.0", F(-0.0)},
      {"2.5", F(2.5)},
      {"NaN", F(nan)},
      {"inf", F(inf)},
      {"2^53+1", I((std::int64_t(1) << 53) + 1)},
      {"''", Str("")},
      {"'ab'", Str("ab")},
      {"[]", L({})},
      {"[1, null]", L({I(1), Value()})},
      {"{a: 1}", made("{a: 1}")},
      {"date", made("date('2020-02-29')")},
      {"time", made("localtime('12:00')")},
  };
}

TEST(ScalarProgram, OperatorsAgreeWithTheWalk) {
  const char* ops[] = {"+",  "-",   "*",  "/",   "%",   "^",           "=",           "<>",
                       "<",  "<=",  ">",  ">=",  "AND", "OR",          "XOR",         "=~",
                       "IN", "STARTS WITH", "ENDS WITH", "CONTAINS"};
  // The right operand read in place (a variable, a literal) and from the stack.
  const char* shapes[] = {"a {} b", "a {} 2", "a {} 2.0", "a {} 'b'", "a {} null",
                          "a {} [b]", "(a {} b) {} a", "-a {} b", "NOT a {} b"};
  auto ops_values = operands();
  int compared = 0;  // pairs evaluated by a program
  for (const char* op : ops) {
    for (const char* shape : shapes) {
      std::string text;
      // Replaces each {} with the operator, so "(a {} b) {} a" with + becomes "(a + b) + a". The
      // extra step skips the closing brace, and at the last character c[1] is just the terminator.
      for (const char* c = shape; *c; ++c) {
        if (c[0] == '{' && c[1] == '}') {
          text += op;
          ++c;
        } else {
          text += *c;
        }
      }
      for (const auto& [an, a] : ops_values) {
        for (const auto& [bn, bv] : ops_values) {
          Evaluated r = both(text, {{"a", a}, {"b", bv}});
          EXPECT_EQ(r.fast, r.walk) << text << " with a = " << an << ", b = " << bn;
          compared += r.compiled;
        }
      }
    }
  }
  // Without a program both runs are walks and agree trivially. The 20 operators, 9 shapes and 22 *
  // 22 pairs make 87120 evaluations, and this floor stops the test from passing when few of them
  // were compiled.
  EXPECT_GT(compared, 10000);
}

TEST(ScalarProgram, OrderShortCircuitsAndUnboundNames) {
  const char* texts[] = {
      "nope + 1",           "1 + nope",          "nope1 + nope2",      "(1 / 0) + nope",
      "false AND nope",     "nope AND false",    "true OR nope",       "null AND nope",
      "null OR nope",       "'a' * 2 + nope",    "nope * ('a' * 2)",   "false XOR nope",
      "$p + 1",             "$missing + 1",      "1 + $missing",       "a =~ '['",
      "a =~ b",             "[a, b, nope]",      "a IN [1, 2, nope]",  "-'a' + nope",
      "NOT nope",           "a IS NULL AND nope", "b IS NOT NULL OR nope",
      "1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + a * b - a / b % 3",
  };
  ValueMap params;
  params.insert_or_assign("p", I(41));
  for (const char* t : texts) {
    for (const auto& [an, a] : operands()) {
      auto e = parse_expression(t);
      ASSERT_TRUE(e.ok()) << t;
      // b is the same unclosed bracket as the literal in a =~ '[', so the pattern is tried both
      // from a variable and from a literal.
      Evaluated r = both(t, {{"a", a}, {"b", Str("[")}});
      EXPECT_EQ(r.fast, r.walk) << t << " with a = " << an;
    }
  }
}

// With p = 41 and q = 3 the first case is 41 * 2 + 3 = 85. The Integer reduce goes 0, 1, 12, 123,
// so a lost accumulator or a skipped item would change the digits.
TEST(ScalarProgram, ParametersAndReduceAccumulators) {
  // Parameters are positions in the query's map; reduce reads its
  // accumulator by moving it, compiled or not.
  run_cases({{"$p * 2 + $q", "85"},
             {"reduce(s = '', x IN ['a', 'b', 'c'] | s + x)", "'abc'"},
             {"reduce(n = 0, x IN [1, 2, 3] | n * 10 + x)", "123"},
             {"$nope + 1", "ERROR Variable not found: parameter $nope"}},
            {}, ValueMap{{"p", I(41)}, {"q", I(3)}});
}

}  // namespace
}  // namespace quarl::test

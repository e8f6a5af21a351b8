// Mathematical functions, called through the registry.
#include <cmath>
#include <limits>
#include <numbers>

#include "call.hpp"
#include "executor/functions/scalar.hpp"

namespace quarl::test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN can be tested in these tables because results are compared as text; as a number it is
// unequal even to itself, and EXPECT_EQ would fail.
const double kNaN = std::nan("");

TEST(Abs, Table) {
  // The result keeps the argument's kind, Integer or Float. The magnitude of kMin is 2^63, one
  // more than kMax, so it has no Integer form and kMin comes back unchanged. Negative zero loses
  // its sign, which a plain test for d < 0 would miss.
  check_rows("abs", {
                        {{}, "Invalid argument: abs() requires exactly 1 argument"},
                        {{N()}, "null"},
                        {{S("1")}, "Type error: abs() requires a number, got STRING"},
                        {{I(-5)}, "5"},
                        {{I(5)}, "5"},
                        {{I(kMin)}, "-9223372036854775808"},  // wraps
                        {{F(-2.5)}, "2.5"},
                        {{F(-0.0)}, "0.0"},
                        {{F(-kInf)}, "inf"},
                        {{F(kNaN)}, "NaN"},
                    });
}

TEST(CeilFloorRound, Tables) {
  // An Integer passes through as an Integer, so 7 stays 7 and doesn't become 7.0. Rounding -0.5 up
  // gives zero with the sign kept, shown as -0.0.
  check_rows("ceil", {
                         {{I(1), I(2)}, "Invalid argument: ceil() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{B(true)}, "Type error: ceil() requires a number, got BOOLEAN"},
                         {{F(1.2)}, "2.0"},
                         {{F(-1.2)}, "-1.0"},
                         {{F(-0.5)}, "-0.0"},
                         {{I(7)}, "7"},
                         {{F(kInf)}, "inf"},
                     });
  // Floor goes towards minus infinity, not towards zero: -1.2 gives -2.0, where truncation would
  // give -1.0.
  check_rows("floor", {
                          {{}, "Invalid argument: floor() requires exactly 1 argument"},
                          {{N()}, "null"},
                          {{L({})}, "Type error: floor() requires a number, got LIST"},
                          {{F(1.8)}, "1.0"},
                          {{F(-1.2)}, "-2.0"},
                          {{F(-0.0)}, "-0.0"},
                          {{I(7)}, "7"},
                      });
  // Halves go away from zero, so 2.5 gives 3.0, where rounding to even would give 2.0.
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and taking the floor would
  // give 1.0, because the sum itself rounds up.
  check_rows("round", {
                          {{}, "Invalid argument: round() requires exactly 1 argument"},
                          {{N()}, "null"},
                          {{B(true)}, "Type error: round() requires a number, got BOOLEAN"},
                          {{F(2.5)}, "3.0"},
                          {{F(-2.5)}, "-3.0"},
                          {{F(2.4)}, "2.0"},
                          {{F(-0.4)}, "-0.0"},
                          {{F(0.49999999999999994)}, "0.0"},
                          {{I(7)}, "7"},
                          {{F(kNaN)}, "NaN"},
                      });
}

TEST(Sign, Table) {
  // The sign has the kind of its argument. A Float that is neither above nor below zero gives 0.0,
  // which covers NaN, since it fails both comparisons, and negative zero, which loses its sign.
  check_rows("sign", {
                         {{}, "Invalid argument: sign() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{S("x")}, "Type error: sign() requires a number, got STRING"},
                         {{I(-3)}, "-1"},
                         {{I(0)}, "0"},
                         {{I(kMin)}, "-1"},
                         {{F(2.5)}, "1.0"},
                         {{F(-kInf)}, "-1.0"},
                         {{F(-0.0)}, "0.0"},
                         {{F(kNaN)}, "0.0"},
                     });
}

// The Float functions: an Integer argument becomes a Float; no domain check.
TEST(FloatFunctions, Tables) {
  // sqrt carries the full set of argument checks, and the tables below sample them for the other
  // functions. A negative argument is not an error: the result is NaN.
  check_rows("sqrt", {
                         {{}, "Invalid argument: sqrt() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{S("4")}, "Type error: sqrt() requires a number, got STRING"},
                         {{I(4)}, "2.0"},
                         {{F(-1)}, "NaN"},
                     });
  // Out-of-range input follows floating-point rules here too: the logarithm of 0 is -inf and that
  // of a negative number is NaN.
  check_rows("log", {{{I(0)}, "-inf"}, {{F(-1)}, "NaN"}, {{F(std::numbers::e)}, "1.0"}});
  check_rows("log10", {{{I(1000)}, "3.0"}, {{N()}, "null"}});
  check_rows("exp", {{{I(0)}, "1.0"}, {{B(false)}, "Type error: exp() requires a number, got BOOLEAN"}});
  check_rows("sin", {{{I(0)}, "0.0"}, {{F(-0.0)}, "-0.0"}});
  check_rows("cos", {{{I(0)}, "1.0"}, {{I(1), I(2)}, "Invalid argument: cos() requires exactly 1 argument"}});
  check_rows("tan", {{{I(0)}, "0.0"}, {{M({})}, "Type error: tan() requires a number, got MAP"}});
  // The expected text is built with the Float formatter from the constant, so it has the same
  // digits as a result equal to pi / 2. An argument of 2 lies outside -1 to 1 and gives NaN.
  check_rows("asin", {{{I(1)}, fmt_float_debug(std::numbers::pi / 2)}, {{I(2)}, "NaN"}});
  check_rows("acos", {{{I(1)}, "0.0"}, {{I(2)}, "NaN"}});
  check_rows("atan", {{{I(1)}, fmt_float_debug(std::numbers::pi / 4)},
                      {{}, "Invalid argument: atan() requires exactly 1 argument"}});
}

TEST(Atan2, Table) {
  // The arguments are examined left to right, and the first Null or wrong kind decides: Null
  // before a string gives Null, a string before Null gives the type error. The pair 1, 0 pins the
  // order of y and x, as it gives pi / 2 and the swapped pair would give 0.
  check_rows("atan2", {
                          {{I(1)}, "Invalid argument: atan2() requires exactly 2 arguments"},
                          {{N(), S("x")}, "null"},
                          {{S("x"), N()}, "Type error: atan2() requires numbers, got STRING"},
                          {{I(1), S("x")}, "Type error: atan2() requires numbers, got STRING"},
                          {{I(1), N()}, "null"},
                          // y first, then x.
                          {{I(1), I(1)}, fmt_float_debug(std::numbers::pi / 4)},
                          {{I(1), I(0)}, fmt_float_debug(std::numbers::pi / 2)},
                          {{I(0), I(-1)}, fmt_float_debug(std::numbers::pi)},
                      });
}

TEST(Constants, Table) {
  // The count is checked before anything else, so a Null argument is an error here and doesn't
  // make the result Null.
  check_rows("pi", {{{}, "3.141592653589793"}, {{I(1)}, "Invalid argument: pi() takes no arguments"}});
  check_rows("e", {{{}, "2.718281828459045"}, {{N()}, "Invalid argument: e() takes no arguments"}});
}

TEST(Rand, Table) {
  EXPECT_EQ(call("rand", {I(1)}), "Invalid argument: rand() takes no arguments");
  for (int i = 0; i < 100; ++i) {
    // The result arrives as text. If the call failed, its message would make std::stod throw, so
    // an error can't pass as a number.
    double r = std::stod(call("rand", {}));
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
  }
  // The formula on given readings: nanoseconds mod 2^32, one LCG step mod 2^31.
  EXPECT_EQ(rand_at({0, 0}), 12345 / 2147483648.0);
  // A reading before the epoch counts as zero, whatever its nanoseconds, so it gives the same
  // value as the epoch itself.
  EXPECT_EQ(rand_at({-1, 5}), 12345 / 2147483648.0);  // before the epoch
  // With a seed of 1 the step gives 1103515245 + 12345 = 1103527590, which is below 2^31, so the
  // modulus leaves it alone and the result is about 0.514.
  EXPECT_EQ(rand_at({0, 1}), double((1103515245ull + 12345) % 2147483648ull) / 2147483648.0);
  // 4.294967296 s is 2^32 ns: the same value as the epoch.
  EXPECT_EQ(rand_at({4, 294967296}), rand_at({0, 0}));
  // Seconds and nanoseconds are joined into one nanosecond count before the modulus, so one second
  // equals 1000000000 nanoseconds even when they all sit in the second field.
  EXPECT_EQ(rand_at({1, 0}), rand_at({0, 1000000000}));
}

}  // namespace
}  // namespace quarl::test

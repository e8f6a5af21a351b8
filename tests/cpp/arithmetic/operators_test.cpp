// The arithmetic operators as tables: (left, right) -> the result's debug
// text or the error's text. Then the joins that must not copy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arithmetic/values.hpp"
#include "executor/evaluator/arithmetic.hpp"

namespace quarl::test {
namespace {

// kMax and kMin drive the wrap and saturation rows. kMin has no positive counterpart in 64 bits,
// which is why negating it or dividing it by -1 gets rows of its own.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
const double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so a row can expect it only because results are compared as text.
const double kNaN = std::nan("");

using Op = Result<Value, ExecutorError> (*)(Value, Value);
// The expected text comes from V() for a value and is written out for Null and errors. Left and
// right are kept apart because many operators treat the two sides differently.
struct OperatorCase {
  Value left, right;
  std::string expected;
};

// The operators take their operands by value, and passing the const fields of a case copies them.
// An operator that reuses its operand's storage therefore works on its own Value, and the case can
// still be printed if the check fails.
void run_operator(Op op, const std::vector<OperatorCase>& cases) {
  for (const OperatorCase& c : cases)
    EXPECT_EQ(result_text(op(c.left, c.right)), c.expected) << V(c.left) << " with " << V(c.right);
}

// kDateOverflow is expected when a result leaves the date range, kBadExtended when an extended
// operand is no calendar date at all, such as month 13 or day 0.
const std::string kDateOverflow = "Invalid argument: Date overflow";
const std::string kBadExtended = "Invalid argument: Invalid extended date";

// These fill three different fields of a duration. kDay is one day, not 86400 seconds, and kHour
// moves a Date by nothing because it is less than a whole day.
const Value kHour = Dur(0, 0, 3600, 0);
const Value kDay = Dur(0, 1, 0, 0);
const Value kMonth = Dur(1, 0, 0, 0);

// Integer sums wrap, while a mixed pair is added as Float: 2^53 + 1 has no exact double and
// becomes 9007199254740992. Two lists join by one level, so [1] + [[2]] is [1, [2]]. With one list
// the other operand becomes an element at its own end, except Null, which makes the whole result
// Null.
TEST(Arithmetic, Add) {
  // A Date drops the part of the seconds below a whole day, toward zero: -23 hours moves nothing,
  // -25 hours moves one day back. Each step must stay in range, so one day and -86400 s added to
  // the last LocalDateTime day fails although the sum is zero. A DateTime can fail twice: 23:00
  // UTC at +02:00 already has a wall time out of range, while 20:00 UTC at -05:00 plus six hours
  // has a valid wall time, 21:00, that no longer converts back to UTC.
  run_operator(add_operator, {
      // Numbers: wrap, nearest Float.
      {I(kMax), I(1), V(I(kMin))},
      {I(1), F(2.5), V(F(3.5))},
      {I((1LL << 53) + 1), F(0.0), V(F(9007199254740992.0))},
      {F(kInf), F(-kInf), V(F(kNaN))},
      // Strings; pairs without a sum are Null.
      {S("ab"), S("cd"), V(S("abcd"))},
      {S("a"), I(1), "Null"},
      {I(1), S("a"), "Null"},
      {B(true), B(false), "Null"},
      {Value::empty_map(), Value::empty_map(), "Null"},
      {Dur(0, 0, 1, 0), I(1), "Null"},
      {Date(2024, 1, 1), Date(2024, 1, 1), "Null"},
      {I(1), N(), "Null"},
      // Lists: one level joined, anything else an element.
      {L({I(1), I(2)}), L({I(3)}), V(L({I(1), I(2), I(3)}))},
      {L({I(1)}), L({L({I(2)})}), V(L({I(1), L({I(2)})}))},
      {L({}), L({I(2)}), V(L({I(2)}))},
      {L({I(1)}), I(2), V(L({I(1), I(2)}))},
      {L({I(1)}), N(), "Null"},
      {I(0), L({I(1)}), V(L({I(0), I(1)}))},
      {S("a"), L({I(1)}), V(L({S("a"), I(1)}))},
      {Value::empty_map(), L({I(1)}), V(L({Value::empty_map(), I(1)}))},
      // Date: months (day clamped), then days, then whole days of the time part.
      {Date(2024, 1, 31), kMonth, V(Date(2024, 2, 29))},
      {Date(2023, 1, 31), kMonth, V(Date(2023, 2, 28))},
      {Date(2024, 3, 31), Dur(-1, 0, 0, 0), V(Date(2024, 2, 29))},
      {Date(2024, 1, 15), Dur(13, 0, 0, 0), V(Date(2025, 2, 15))},
      {Date(2024, 1, 31), Dur(1, 1, 0, 0), V(Date(2024, 3, 1))},
      {Date(2024, 1, 1), Dur(0, 0, 23 * 3600, 0), V(Date(2024, 1, 1))},
      {Date(2024, 1, 1), Dur(0, 0, 24 * 3600, 0), V(Date(2024, 1, 2))},
      {Date(2024, 1, 1), Dur(0, 0, -23 * 3600, 0), V(Date(2024, 1, 1))},
      {Date(2024, 1, 1), Dur(0, 0, -25 * 3600, 0), V(Date(2023, 12, 31))},
      {Date(2024, 1, 1), Dur(0, 0, 10000000000, 0), V(Date(2340, 11, 20))},
      {kMonth, Date(2024, 1, 31), V(Date(2024, 2, 29))},
      {Date(2024, 1, 1), Dur(3600000, 0, 0, 0), "Invalid argument: Invalid date: year=302024, month=1"},
      {Date(2024, 1, 1), Dur(kMax, 0, 0, 0),
       "Invalid argument: Invalid date: year=768614336404566674, month=8"},
      {Date(2024, 1, 1), Dur(0, 1000000000, 0, 0), kDateOverflow},
      {Date(2024, 1, 1), Dur(0, 0, kMax, 999999999), kDateOverflow},
      // LocalDateTime: months, days, seconds, nanoseconds, each step checked.
      {LDT(2024, 1, 31, 10, 0), kMonth, V(LDT(2024, 2, 29, 10, 0))},
      {LDT(2024, 12, 31, 23, 59, 59, 500000000), Dur(0, 0, 0, 500000000), V(LDT(2025, 1, 1, 0, 0))},
      {LDT(262142, 12, 31, 12, 0), Dur(0, 1, -86400, 0), kDateOverflow},
      {LDT(2024, 1, 1, 0, 0), Dur(0, kMax, 0, 0), kDateOverflow},
      // DateTime: on the wall time, offset kept, zone name dropped.
      {DT(2024, 3, 9, 12, 0, 0, 0, -5 * 3600, "America/New_York"), kDay,
       V(DT(2024, 3, 10, 12, 0, 0, 0, -5 * 3600))},
      {DT(2024, 1, 31, 2, 0, 0, 0, 3600), kMonth, V(DT(2024, 2, 29, 2, 0, 0, 0, 3600))},
      {DTutc(262142, 12, 31, 23, 2 * 3600), Dur(0, 0, 0, 0), kDateOverflow},
      {DTutc(262142, 12, 31, 20, -5 * 3600), Dur(0, 0, 6 * 3600, 0),
       "Internal error: DateTime conversion failed during DST transition"},
      // Times wrap around midnight; months and days do nothing.
      {Time(23, 0, 0, 0, 3600), Dur(0, 0, 7200, 0), V(Time(1, 0, 0, 0, 3600))},
      {LTime(10, 0), Dur(1, 1, 0, 0), V(LTime(10, 0))},
      {LTime(0, 0), Dur(0, 0, -1, 0), V(LTime(23, 59, 59))},
      {LTime(0, 0), Dur(0, 0, 10000000000, 0), V(LTime(17, 46, 40))},
      {Dur(0, 0, kMin, 0), LTime(0, 0), V(LTime(8, 29, 52))},
      // Durations: exact time part, nanos normalised.
      {Dur(0, 0, 0, 700000000), Dur(0, 0, 0, 600000000), V(Dur(0, 0, 1, 300000000))},
      {Dur(0, 0, 1, 0), Dur(0, 0, -2, 500000000), V(Dur(0, 0, -1, 500000000))},
      {Dur(kMax, 1, 0, 0), Dur(1, kMax, 0, 0), V(Dur(kMin, kMin, 0, 0))},
      // Extended dates: checked first; back to a Date within the range.
      {XDate(300000, 1, 1), kDay, V(XDate(300000, 1, 2))},
      {XDate(100000, 1, 1), kDay, V(Date(100000, 1, 2))},
      {XDate(262143, 1, 1), Dur(-12, 0, 0, 0), V(Date(262142, 1, 1))},
      {XDate(300000, 1, 31), kMonth, V(XDate(300000, 2, 29))},
      {kDay, XDate(-300000, 1, 1), V(XDate(-300000, 1, 2))},
      {XDate(300000, 13, 1), Dur(0, 0, 0, 0), kBadExtended},
      {XDate(-300001, 2, 29), kDay, kBadExtended},
      {XDate(999999999, 12, 31), kDay, kDateOverflow},
      {XDate(999999999, 12, 1), kMonth, kDateOverflow},
      {XLDT(300000, 1, 1, 10), kDay, "Null"},
      {kDay, XLDT(300000, 1, 1, 10), "Null"},
  });
}

// Unlike addition, a pair without a difference is a type error here, though a Null operand still
// gives Null. Dates differ by days only, times by seconds and nanos. Time values are compared by
// their clock reading, so 10:00 at +02:00 minus 09:00 at UTC is 3600 s, whereas DateTimes are
// compared as instants, so 12:00 at +01:00 minus 11:00 UTC is zero.
TEST(Arithmetic, Subtract) {
  // Nanos of a difference stay within 0 to 999999999 and the seconds take the sign: 100 ns - 200
  // ns is -1 s plus 999999900 ns. The 400000-year row is 1 ns short of 12622780800000 s, and
  // dropping the fraction leaves 12622780799999. Negating kMin months wraps back to kMin, so that
  // row still moves into the past and reports a negative year.
  run_operator(subtract_operator, {
      {I(kMin), I(1), V(I(kMax))},
      {I(1), F(0.5), V(F(0.5))},
      {F(0.5), I(1), V(F(-0.5))},
      {I(1), N(), "Null"},
      {S("a"), S("b"), "Type error: Cannot subtract STRING from STRING"},
      {L({I(1), I(2)}), L({I(2)}), "Type error: Cannot subtract LIST from LIST"},
      {I(5), B(true), "Type error: Cannot subtract BOOLEAN from INTEGER"},
      {kDay, Date(2024, 1, 1), "Type error: Cannot subtract DATE from DURATION"},
      {Time(1, 0, 0, 0, 0), LTime(0, 0), "Type error: Cannot subtract LOCAL TIME from TIME"},
      {DT(2024, 1, 1, 0, 0, 0, 0, 0), LDT(2024, 1, 1, 0, 0),
       "Type error: Cannot subtract LOCAL DATE TIME from DATE TIME"},
      {XLDT(300000, 1, 1, 0), kDay, "Type error: Cannot subtract DURATION from LOCAL DATE TIME"},
      {Date(2024, 1, 1), XLDT(300000, 1, 1, 0), "Type error: Cannot subtract LOCAL DATE TIME from DATE"},
      // Differences.
      {Date(2024, 3, 1), Date(2024, 2, 1), V(Dur(0, 29, 0, 0))},
      {Date(2024, 2, 1), Date(2024, 3, 1), V(Dur(0, -29, 0, 0))},
      {LTime(0, 0), LTime(0, 0, 0, 500000000), V(Dur(0, 0, -1, 500000000))},
      {Time(10, 0, 0, 0, 7200), Time(9, 0, 0, 0, 0), V(Dur(0, 0, 3600, 0))},
      {DT(2024, 1, 2, 0, 0, 0, 0, 0), DT(2024, 1, 1, 0, 0, 0, 0, 0), V(Dur(0, 0, 86400, 0))},
      {DT(2024, 1, 1, 12, 0, 0, 0, 3600), DT(2024, 1, 1, 11, 0, 0, 0, 0), V(Dur(0, 0, 0, 0))},
      {LDT(2024, 1, 1, 0, 0), LDT(2023, 12, 31, 23, 59, 59, 500000000), V(Dur(0, 0, 0, 500000000))},
      // Beyond 64-bit nanoseconds only whole seconds are kept.
      {LDT(200000, 1, 1, 0, 0), LDT(-200000, 1, 1, 0, 0, 0, 1), V(Dur(0, 0, 12622780799999, 0))},
      {Dur(1, 1, 1, 0), Dur(2, 0, 0, 500000000), V(Dur(-1, 1, 0, 500000000))},
      {Dur(0, 0, 0, 100), Dur(0, 0, 0, 200), V(Dur(0, 0, -1, 999999900))},
      {Dur(kMin, 0, 0, 0), Dur(1, 0, 0, 0), V(Dur(kMax, 0, 0, 0))},
      {XDate(300000, 1, 1), XDate(299999, 1, 1), V(Dur(0, 365, 0, 0))},
      {Date(2024, 1, 1), XDate(2023, 1, 1), V(Dur(0, 365, 0, 0))},
      {XDate(-999999999, 1, 1), Date(1970, 1, 1), V(Dur(0, -365243219162, 0, 0))},
      {Date(2024, 1, 1), XDate(2023, 1, 0), kBadExtended},
      // Moving back: the negated duration added.
      {Date(2024, 3, 31), kMonth, V(Date(2024, 2, 29))},
      {Date(2024, 1, 1), kHour, V(Date(2024, 1, 1))},
      {Date(2024, 1, 1), Dur(0, 0, 25 * 3600, 0), V(Date(2023, 12, 31))},
      {Date(2024, 1, 1), Dur(kMin, 0, 0, 0),
       "Invalid argument: Invalid date: year=-768614336404562627, month=5"},
      {LTime(0, 30), kHour, V(LTime(23, 30))},
      {Time(0, 0, 0, 0, 3600), Dur(0, 0, 1, 0), V(Time(23, 59, 59, 0, 3600))},
      {DT(2024, 3, 10, 12, 0, 0, 0, -4 * 3600, "America/New_York"), kDay,
       V(DT(2024, 3, 9, 12, 0, 0, 0, -4 * 3600))},
      {XDate(300000, 1, 10), kDay, V(XDate(300000, 1, 9))},
      {XDate(300000, 1, 0), kDay, kBadExtended},
  });
}

// Integer products wrap, but a Duration times an Integer saturates. The time part is multiplied as
// one number: -1 s with 500000000 ns is -0.5 s, times 3 is -1.5 s, stored as -2 s with 500000000
// ns. When the seconds saturate, the nanos become 0. A factor of 1 returns the fields as they are,
// even nanos of -4.
TEST(Arithmetic, Multiply) {
  // For Float factors a month counts as 30.436875 days, or 2629746 s. Half of it is 1314873 s,
  // which is 15 days and 18873 s. A NaN factor gives the zero duration, and huge factors saturate
  // the fields.
  run_operator(multiply_operator, {
      {I(kMax), I(2), V(I(-2))},
      {I(kMin), I(-1), V(I(kMin))},
      {I(3), F(2.5), V(F(7.5))},
      {F(kNaN), I(0), V(F(kNaN))},
      {I(2), S("a"), "Type error: Cannot multiply INTEGER and STRING"},
      {kDay, kDay, "Type error: Cannot multiply DURATION and DURATION"},
      {Date(2024, 1, 1), I(2), "Type error: Cannot multiply DATE and INTEGER"},
      {I(1), N(), "Null"},
      // Integer factors: exact, then saturated.
      {Dur(0, 1, 1, 500000000), I(3), V(Dur(0, 3, 4, 500000000))},
      {Dur(0, 0, -1, 500000000), I(3), V(Dur(0, 0, -2, 500000000))},
      {I(3), Dur(0, 0, -1, 500000000), V(Dur(0, 0, -2, 500000000))},
      {Dur(0, 0, 10000000000, 0), I(2), V(Dur(0, 0, 20000000000, 0))},
      {Dur(5000000000000000000, -5000000000000000000, 0, 0), I(2), V(Dur(kMax, kMin, 0, 0))},
      {Dur(0, 0, kMax, 999999999), I(2), V(Dur(0, 0, kMax, 0))},
      {Dur(0, 0, kMin, 0), I(-1), V(Dur(0, 0, kMax, 0))},
      {Dur(0, 0, kMax, 0), I(kMin), V(Dur(0, 0, kMin, 0))},
      {Dur(0, 0, kMax / 1000000000, 0), I(1000000000), V(Dur(0, 0, 9223372036000000000, 0))},
      {Dur(7, 7, 7, 7), I(0), V(Dur(0, 0, 0, 0))},
      {Dur(1, 2, 3, -4), I(1), V(Dur(1, 2, 3, -4))},
      // Float factors: fractions carried down, never up.
      {kMonth, F(0.5), V(Dur(0, 15, 18873, 0))},
      {kMonth, F(1.5), V(Dur(1, 15, 18873, 0))},
      {Dur(0, 0, 1, 0), F(0.999999999999), V(Dur(0, 0, 1, 0))},
      {F(-0.5), Dur(0, 0, 1, 0), V(Dur(0, 0, -1, 500000000))},
      {Dur(1, 2, 3, -4), F(1.0), V(Dur(1, 2, 3, -4))},
      {Dur(1, 2, 3, 4), F(kNaN), V(Dur(0, 0, 0, 0))},
      {Dur(1, 1, 1, 0), F(1e300), V(Dur(kMax, kMax, kMax, 0))},
      {Dur(1, 1, 1, 0), F(-kInf), V(Dur(kMin, 0, 0, 0))},
  });
}

// An Integer zero divisor is handled before the operand types, so even "abc" / 0 is Null. A Float
// zero is not: 7 / 0.0 is infinity, and "abc" / 0.0 is a type error. Integer quotients truncate
// toward zero, so -7 / 2 is -3.
TEST(Arithmetic, Divide) {
  // Dividing a Duration passes through doubles, which shows in the last digit: a third of a month
  // is exactly 10 days and 12582 s, but the expected result is 1 ns less. Negative results borrow
  // a second: 1 s / -3 is -1 s plus 666666667 ns. Only a zero divisor gives Null; NaN gives the
  // zero duration.
  run_operator(divide_operator, {
      {I(7), I(2), V(I(3))},
      {I(-7), I(2), V(I(-3))},
      {I(kMin), I(-1), V(I(kMin))},
      {I(7), I(0), "Null"},
      {F(7.5), I(0), "Null"},
      {S("abc"), I(0), "Null"},
      {I(7), F(0.0), V(F(kInf))},
      {I(-7), F(0.0), V(F(-kInf))},
      {I(0), F(0.0), V(F(kNaN))},
      {F(1.0), I(4), V(F(0.25))},
      {S("abc"), F(0.0), "Type error: Cannot divide STRING by FLOAT"},
      {I(2), kDay, "Type error: Cannot divide INTEGER by DURATION"},
      {kDay, kDay, "Type error: Cannot divide DURATION by DURATION"},
      {N(), I(0), "Null"},
      // Durations: by the Float of the divisor; zero divisors give Null.
      {kMonth, I(2), V(Dur(0, 15, 18873, 0))},
      {kMonth, I(3), V(Dur(0, 10, 12581, 999999999))},
      {Dur(0, 0, 1, 0), I(3), V(Dur(0, 0, 0, 333333333))},
      {Dur(0, 0, 1, 0), I(-3), V(Dur(0, 0, -1, 666666667))},
      {Dur(0, 2, 0, 0), F(-2.0), V(Dur(0, -1, 0, 0))},
      {Dur(1, 2, 3, -4), I(1), V(Dur(1, 2, 3, -4))},
      {Dur(1, 2, 3, -4), F(1.0), V(Dur(1, 2, 3, -4))},
      {kDay, F(0.0), "Null"},
      {kDay, F(-0.0), "Null"},
      {kDay, F(kNaN), V(Dur(0, 0, 0, 0))},
      {Dur(0, 0, kMax, 0), F(1e-300), V(Dur(0, 0, kMax, 0))},
  });
}

// The result takes the sign of the left operand: -7 % 3 is -1 and 7 % -3 is 1. A zero divisor
// gives Null before the types are looked at, and here this holds for Float zeros too, unlike
// division. kMin % -1 has its own row because the plain C++ expression is undefined: its quotient
// does not fit in 64 bits.
TEST(Arithmetic, Modulo) {
  run_operator(modulo_operator, {
      {I(-7), I(3), V(I(-1))},
      {I(7), I(-3), V(I(1))},
      {I(kMin), I(-1), V(I(0))},
      {F(-7.5), I(2), V(F(-1.5))},
      {I(7), F(2.5), V(F(2.0))},
      {F(5.5), F(kInf), V(F(5.5))},
      {F(kInf), I(2), V(F(kNaN))},
      {I(7), I(0), "Null"},
      {I(7), F(0.0), "Null"},
      {S("abc"), F(-0.0), "Null"},
      {S("abc"), I(2), "Type error: Cannot compute STRING % INTEGER"},
      {kDay, I(2), "Type error: Cannot compute DURATION % INTEGER"},
  });
}

// The result is a Float even for two Integers, so 2 ^ 3 is 8.0. A negative base with a fractional
// exponent gives NaN, not an error.
TEST(Arithmetic, Power) {
  run_operator(power_operator, {
      {I(2), I(3), V(F(8.0))},
      {I(2), I(-1), V(F(0.5))},
      {I(0), I(0), V(F(1.0))},
      {I(-8), F(0.5), V(F(kNaN))},
      {S("a"), I(2), "Type error: Cannot compute STRING ^ INTEGER"},
      {I(2), kDay, "Type error: Cannot compute INTEGER ^ DURATION"},
  });
}

// Joins reuse the storage of an unshared first operand and leave shared
// operands as they were.
TEST(Arithmetic, JoinsAppendInPlace) {
  Value acc = L({});
  const std::vector<Value>* storage = nullptr;
  for (int i = 0; i < 1000; ++i) {
    // The move matters: without it acc would still hold the list during the call, the operand
    // would count as shared, and the join would have to copy.
    acc = add_operator(std::move(acc), L({I(i)})).value();
    // The address is that of the vector object, not of its elements, so the vector may still grow
    // its buffer. It is taken only after the second join, which leaves the first two free to
    // settle where the list lives.
    if (i == 1) storage = &acc.as_list();
    if (i > 1) {
      // ASSERT ends the test at the first copy; otherwise each later round would fail as well.
      ASSERT_EQ(&acc.as_list(), storage) << "list copied at " << i;
    }
  }
  EXPECT_EQ(acc.as_list().size(), 1000u);

  // acc and shared now hold the same list, and shared is passed without a move. Appending in place
  // would show up as 1001 items in shared.
  Value shared = acc;
  Value longer = add_operator(shared, I(-1)).value();
  EXPECT_EQ(shared.as_list().size(), 1000u);
  EXPECT_EQ(longer.as_list().size(), 1001u);
  // The scalar stands on the left, so it must land at index 0, again without touching shared.
  Value front = add_operator(I(-1), shared).value();
  EXPECT_EQ(V(front.as_list()[0]), "Integer(-1)");
  EXPECT_EQ(shared.as_list().size(), 1000u);

  // A string grows by doubling: it moves to a new block 13 times in 4096
  // appends (a copy per append would move it every time).
  Value s = S("");
  // Counts changes of the character buffer's address. Starting from nullptr, the first buffer
  // counts as a move too. The limit of 13 matches blocks of 1, 2, 4 and so on up to 4096
  // characters, since 4096 is 2^12.
  int moves = 0;
  const char* block = nullptr;
  for (int i = 0; i < 4096; ++i) {
    s = add_operator(std::move(s), S("x")).value();
    if (s.as_string().data() != block) ++moves, block = s.as_string().data();
  }
  EXPECT_EQ(s.as_string().size(), 4096u);
  EXPECT_LE(moves, 13);
  // The same sharing check for strings: kept must stay at 4096 characters, while more ends in the
  // last "x" followed by the new "y".
  Value kept = s;
  Value more = add_operator(kept, S("y")).value();
  EXPECT_EQ(kept.as_string().size(), 4096u);
  EXPECT_EQ(more.as_string().substr(4095), "xy");
}

TEST(Arithmetic, ListResultsObeyTheDepthLimit) {
  // The scalar has depth 0 and each list around it adds one level. L() and make_map() results are
  // unwrapped at once, so the operands themselves have to stay within the limit.
  Value deep = I(1);
  for (int i = 0; i < 999; ++i) deep = L({deep});  // depth 999
  ValueMap m;
  m.insert_or_assign("k", deep);
  Value deep_map = Value::make_map(std::move(m)).value();  // depth 1000
  const std::string too_deep = "Invalid argument: value nested deeper than 1000 levels";
  // Either way round, the map of depth 1000 becomes an element of the resulting list, which would
  // make 1001 levels.
  EXPECT_EQ(result_text(add_operator(L({}), deep_map)), too_deep);
  EXPECT_EQ(result_text(add_operator(deep_map, L({I(1)}))), too_deep);
  // Here the right operand is itself a list, so its element moves into the joined list at the same
  // level: 1 + 999 = 1000, exactly at the limit.
  auto joined = add_operator(L({I(1)}), L({deep}));  // depth 1000: allowed
  // joined is dereferenced next, which needs a value, so a failure has to stop the test here.
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined->depth(), 1000u);
}

}  // namespace
}  // namespace quarl::test

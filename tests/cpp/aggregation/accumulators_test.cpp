// The aggregate accumulators as a table: a name, DISTINCT, the extra
// arguments and the values fed give the result's debug text or the error.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "executor/projection/accumulators.hpp"
#include "aggregation/values.hpp"

namespace quarl::test {
namespace {

// Runs every table row through one accumulator: init from the name, DISTINCT flag and extra
// arguments, one update per fed value, then the result. An error at any of these stages becomes
// the row's text, so values and failures are compared alike, as strings. A second test looks names
// up without building an accumulator. N, a default-built Value, is the null the rows feed.
const Value N;

struct Case {
  const char* name;
  bool distinct;
  // Arguments after the aggregated value, such as the percentile. The rows without a usable one
  // expect an error even though nothing is fed.
  std::vector<Value> extra;
  std::vector<Value> fed;
  std::string expected;  // debug text, or "ERROR " and the error's text
};

std::string run(const Case& c) {
  auto acc = aggregate_init(c.name, c.distinct, c.extra);
  // The accumulator is dereferenced below, so a failed init must return first.
  if (!acc.ok()) return "ERROR " + fmt_executor_error(acc.error());
  for (const Value& v : c.fed) {
    // Updates change the accumulator in place, and the first failing value ends the row: later
    // values and the result step are skipped.
    auto s = aggregate_update(*acc, v);
    if (!s.ok()) return "ERROR " + fmt_executor_error(s.error());
  }
  // The move hands the accumulator over, so this has to be its last use.
  auto r = aggregate_result(std::move(*acc));
  if (!r.ok()) return "ERROR " + fmt_executor_error(r.error());
  // The debug text names the type, so Integer(3) and Float(3.0) count as different results.
  return fmt_value_debug(*r);
}

TEST(Accumulators, Table) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const double nan = std::nan("");
  // Integer sums clamp only at the end: kMax + kMax + kMin + kMin + 5 leaves the 64-bit range on
  // the way yet gives 3, while kMax + 1 stays at kMax. DISTINCT keeps 1 and 1.0 apart but treats
  // NaN as equal to itself. On a tie, min and max keep the value fed first. The percentile is held
  // within 0 to 1 and scaled by the count less one: 0.5 over four values is position 1.5, which
  // Cont interpolates to 2.5 and Disc rounds up to the third value, 3.
  const std::vector<Case> cases = {
      {"count", false, {}, {I(1), N, I(2)}, "Integer(2)"},
      {"COUNT", true, {}, {I(1), F(1.0), I(1)}, "Integer(2)"},
      {"count", true, {}, {F(nan), F(nan), L({I(1)}), L({F(1.0)}), L({I(1)})}, "Integer(3)"},
      {"count", false, {}, {}, "Integer(0)"},
      {"sum", false, {}, {}, "Integer(0)"},
      {"sum", false, {}, {N, N}, "Integer(0)"},
      {"sum", false, {}, {I(1), I(2)}, "Integer(3)"},
      {"sum", false, {}, {I(1), F(2.5)}, "Float(3.5)"},
      {"sum", false, {}, {F(1.5), F(1.5)}, "Float(3.0)"},
      {"sum", false, {}, {I(9007199254740993), I(1)}, "Integer(9007199254740994)"},
      {"sum", false, {}, {I(kMax), I(kMax), I(kMin), I(kMin), I(5)}, "Integer(3)"},
      {"sum", false, {}, {I(kMax), I(1)}, "Integer(9223372036854775807)"},
      {"sum", false, {}, {I(kMin), I(-1)}, "Integer(-9223372036854775808)"},
      {"sum", false, {}, {I(kMax), F(1.0)}, "Float(9.223372036854776e18)"},
      {"sum", true, {}, {I(1), I(1)}, "Integer(1)"},
      {"sum", false, {}, {I(1), S("a")}, "ERROR Type error: sum() requires numeric values, got STRING"},
      {"avg", false, {}, {}, "Null"},
      {"avg", false, {}, {I(1), I(2)}, "Float(1.5)"},
      {"avg", true, {}, {I(1), I(1), I(4)}, "Float(2.5)"},
      {"avg", false, {}, {Value::boolean(true)}, "ERROR Type error: avg() requires numeric values, got BOOLEAN"},
      {"min", false, {}, {I(3), S("a"), I(1)}, "String(\"a\")"},
      {"max", false, {}, {I(3), S("a"), I(1)}, "Integer(3)"},
      {"max", false, {}, {N}, "Null"},
      {"min", false, {}, {I(1), F(1.0)}, "Integer(1)"},
      {"max", false, {}, {F(1.0), I(1)}, "Float(1.0)"},
      {"collect", false, {}, {I(1), N, I(1)}, "List([Integer(1), Integer(1)])"},
      {"collect", true, {}, {I(1), N, I(1), F(1.0)}, "List([Integer(1), Float(1.0)])"},
      {"collect", false, {}, {}, "List([])"},
      {"stdev", false, {}, {I(2)}, "Null"},
      {"stdevp", false, {}, {I(2)}, "Float(0.0)"},
      {"stdev", false, {}, {}, "Null"},
      {"stdevp", false, {}, {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)}, "Float(2.0)"},
      {"stdev", false, {}, {I(2), I(4), I(4), I(4), I(5), I(5), I(7), I(9)}, "Float(2.138089935299395)"},
      {"stdevP", false, {}, {L({})}, "ERROR Type error: stdev() requires numeric values, got LIST"},
      {"percentileCont", false, {F(0.5)}, {I(1), I(2), I(3), I(4)}, "Float(2.5)"},
      {"percentileDisc", false, {F(0.5)}, {I(4), I(3), I(2), I(1)}, "Float(3.0)"},
      {"percentilecont", false, {I(0)}, {I(5)}, "Float(5.0)"},
      {"PERCENTILECONT", false, {F(1.5)}, {I(1), I(2), I(3)}, "Float(3.0)"},
      {"percentileCont", false, {I(-1)}, {I(3), I(1), I(2)}, "Float(1.0)"},
      {"percentileDisc", false, {F(nan)}, {I(3), I(1), I(2)}, "Float(1.0)"},
      {"percentileDisc", false, {F(0.25)}, {I(1), I(2), I(3)}, "Float(2.0)"},  // 0.5 rounds up
      {"percentileDisc", false, {F(0.75)}, {I(1), I(2), I(3)}, "Float(3.0)"},
      {"percentileCont", false, {F(1.0)}, {F(nan), I(1), I(2)}, "Float(NaN)"},
      {"percentileCont", false, {F(0.5)}, {}, "Null"},
      {"percentileCont", false, {}, {}, "ERROR Invalid argument: percentileCont requires a percentile argument"},
      {"percentileCont", false, {S("a")}, {}, "ERROR Invalid argument: percentileCont requires a percentile argument"},
      {"percentileDisc", false, {N}, {}, "ERROR Invalid argument: percentileDisc requires a percentile argument"},
      {"percentileDisc", false, {F(0.5)}, {I(1), Value::empty_map()},
       "ERROR Type error: percentile functions require numeric values, got MAP"},
      {"a.count", false, {}, {}, "ERROR Unknown function: a.count"},
      {"size", false, {}, {}, "ERROR Unknown function: size"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST(Accumulators, NamesInAnyCase) {
  for (const char* n : {"count", "COUNT", "Sum", "avg", "MIN", "max", "collect", "stdev", "stdevP",
                        "percentileCont", "PercentileDisc"})
    EXPECT_TRUE(aggregate_kind(n).has_value()) << n;
  // The whole name has to match: a longer or shorter word and a dotted prefix are refused.
  for (const char* n : {"size", "counts", "a.count", "", "percentile"})
    EXPECT_FALSE(aggregate_kind(n).has_value()) << n;
}

}  // namespace
}  // namespace quarl::test

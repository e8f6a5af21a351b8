// Equality, the total order, the partial order, and sorting with the
// (non-transitive) total order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "result/test_values.hpp"
#include "result/value.hpp"
#include "support/merge_sort.hpp"

namespace quarl::test {
namespace {

// The tests here run three comparisons, values_equal, compare_values_for_order and
// partial_compare_values, over tables of value pairs made by the short builders that come first.
// The same pair can get three different answers: two NaN floats are unequal, tie in the total
// order and are Incomparable in the partial order. A failing row prints the debug text of both
// values. The last two tests hand the total order to stable_merge_sort as a less-than predicate
// and check what comes out through debug texts.
Value N(std::uint64_t id, std::vector<std::string> labels = {}) {
  return Value::node(NodeValue{id, std::move(labels), {}});
}
Value R(std::uint64_t id) { return Value::relationship(RelationshipValue{id, "T", 1, 2, {}}); }
// The relationships share one type and zero end ids, so two paths built here differ just by their
// node and relationship ids. The counts need not fit together: P({1, 2}, {}) has two nodes and
// nothing joining them.
Value P(std::vector<std::uint64_t> nodes, std::vector<std::uint64_t> rels) {
  PathValue p;
  for (auto n : nodes) p.nodes.push_back(NodeValue{n, {}, {}});
  for (auto r : rels) p.relationships.push_back(RelationshipValue{r, "T", 0, 0, {}});
  return Value::path(std::move(p));
}
Value Tm(std::uint32_t secs, std::int32_t offset) { return Value::time(TimeValue{TimeOfDay{secs, 0}, offset}); }
// The offset does not shift secs: the equality table takes Dt(32400, 3600) and Dt(32400, 0) as the
// same instant. A zone name, in contrast, makes two date-times unequal even at the same instant
// and offset.
Value Dt(std::uint32_t secs, std::int32_t offset, std::optional<std::string> zone = std::nullopt) {
  return Value::date_time(DateTimeValue{OffsetDateTime{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{secs, 0}}, offset}, zone});
}
Value Ldt(std::uint32_t secs) {
  return Value::local_date_time(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 1, 1}, TimeOfDay{secs, 0}}});
}
// Month and day are narrowed to eight bits and put straight into the struct, with no calendar
// check here, so rows must pass real dates.
Value D(int y, int m, int d) { return Value::date(DateValue{CivilDate{y, std::uint8_t(m), std::uint8_t(d)}}); }
Value ED(std::int64_t y, int m, int d) { return Value::extended_date(ExtendedDateValue{y, std::uint8_t(m), std::uint8_t(d)}); }
Value Du(std::int64_t mo, std::int64_t d, std::int64_t s, std::int32_t n) {
  return Value::duration(DurationValue{mo, d, s, n});
}

const double kNaN = std::nan("");

// An integer meets a float as a double: 2^53 + 1 rounds to 9007199254740992.0, so that row expects
// true. Nodes are matched by id, whatever their labels, and maps without regard to entry order.
// Durations are matched field by field, so 2 s with -1000000000 ns is not equal to 1 s although
// both last one second.
TEST(ValuesEqual, Table) {
  struct Case {
    Value a, b;
    bool eq;
  } cases[] = {
      {Value(), Value(), true},
      {Value(), I(0), false},
      {I(1), F(1.0), true},
      {F(1.0), I(1), true},
      {I((1ll << 53) + 1), F(9007199254740992.0), true},
      {F(kNaN), F(kNaN), false},
      {I(0), F(kNaN), false},
      {F(0.0), F(-0.0), true},
      {S("a"), S("A"), false},
      {S("ab"), S("ab"), true},
      {Value::boolean(true), I(1), false},
      {L({I(1), F(2.0)}), L({F(1.0), I(2)}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {L({Value()}), L({Value()}), true},
      {M({{"a", I(1)}, {"b", I(2)}}), M({{"b", F(2.0)}, {"a", I(1)}}), true},
      {M({{"a", I(1)}}), M({{"a", I(1)}, {"b", I(2)}}), false},
      {M({{"a", I(1)}}), M({{"b", I(1)}}), false},
      {N(1, {"A"}), N(1, {"B"}), true},
      {N(1), N(2), false},
      {R(4), R(4), true},
      {P({1, 2}, {5}), P({1, 2}, {6}), false},
      {P({1, 2}, {5}), P({1, 2}, {5}), true},
      {D(2024, 1, 2), ED(2024, 1, 2), false},
      {ED(300000, 1, 2), ED(300000, 1, 2), true},
      {Tm(36000, 3600), Tm(32400, 0), false},
      {Dt(32400, 3600), Dt(32400, 0), true},  // same instant, no names
      {Dt(32400, 0, "Europe/Berlin"), Dt(32400, 0), false},
      {Du(0, 0, 2, -1000000000), Du(0, 0, 1, 0), false},
      {Du(1, 2, 3, 4), Du(1, 2, 3, 4), true},
  };
  // Each row is tried in one direction; rows such as I(1) with F(1.0) are listed twice to cover
  // both.
  for (const auto& c : cases)
    EXPECT_EQ(values_equal(c.a, c.b), c.eq) << fmt_value_debug(c.a) << " vs " << fmt_value_debug(c.b);
}

// Turns the ordering into a plain number, so that a row's expectation for swapped operands is its
// negation.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

// The first thirteen rows walk the ranks pairwise: map, node, relationship, list, path, string,
// boolean, number, NaN, date, time, local date-time, duration, Null. The later rows compare within
// a rank. Maps go by sorted key and then value before length, so {a: 2} is above {a: 1, b: 0}.
// Paths that differ just in a relationship id tie, and months outweigh days, so one month is above
// 400 days.
TEST(ValueOrder, TotalOrderTable) {
  struct Case {
    Value a, b;
    int expected;  // -1 Less, 0 Equal, 1 Greater
  } cases[] = {
      {M({}), N(1), -1},
      {N(5), R(1), -1},
      {R(5), L({}), -1},
      {L({}), P({1}, {}), -1},
      {P({1}, {}), S(""), -1},
      {S("z"), Value::boolean(false), -1},
      {Value::boolean(true), I(-100), -1},
      {I(100), F(kNaN), -1},
      {F(kNaN), D(1, 1, 1), -1},
      {D(2024, 1, 1), Tm(0, 0), -1},
      {Tm(0, 0), Ldt(0), -1},
      {Ldt(0), Du(0, 0, 0, 0), -1},
      {Du(0, 0, 0, 0), Value(), -1},
      {Value(), Value(), 0},
      {F(kNaN), F(kNaN), 0},
      {F(-0.0), I(0), 0},
      {I(1), F(1.5), -1},
      {F(2.5), I(2), 1},
      {Value::boolean(false), Value::boolean(true), -1},
      {S("ab"), S("abc"), -1},
      {S("b"), S("abc"), 1},
      {S("\xC3\xA9"), S("z"), 1},  // bytewise
      {L({I(1), I(2)}), L({I(1), I(3)}), -1},
      {L({I(1)}), L({I(1), I(0)}), -1},
      {M({{"b", I(1)}}), M({{"a", I(5)}, {"b", I(1)}}), 1},
      {M({{"a", I(1)}}), M({{"a", I(1)}, {"b", I(0)}}), -1},
      {M({{"a", I(2)}}), M({{"a", I(1)}, {"b", I(0)}}), 1},
      {M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), 0},
      {N(2), N(10), -1},
      {P({1, 2}, {5}), P({1, 2}, {6}), 0},
      {P({1, 2}, {}), P({1}, {}), 1},
      {P({1, 3}, {}), P({1, 2}, {}), 1},
      {D(2024, 1, 2), ED(-5, 1, 1), 0},
      {Tm(0, 0), Value::local_time(LocalTimeValue{TimeOfDay{5, 0}}), 0},
      {Dt(0, 0), Ldt(5), 0},
      {Tm(82800, 0), Tm(1800, 3600), 1},
      {Dt(100, 0), Dt(50, 3600), 1},
      {Du(1, 0, 0, 0), Du(0, 400, 0, 0), 1},
      {Du(0, 0, 2, -1000000000), Du(0, 0, 1, 0), 0},
      {ED(-300000, 1, 1), ED(300000, 1, 1), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_values_for_order(c.a, c.b)), c.expected)
        << fmt_value_debug(c.a) << " vs " << fmt_value_debug(c.b);
    // The swapped call must give the opposite sign, and a tie must stay a tie, since -0 is 0.
    EXPECT_EQ(sign(compare_values_for_order(c.b, c.a)), -c.expected)
        << fmt_value_debug(c.b) << " vs " << fmt_value_debug(c.a);
  }
}

// Gives the enumerator as text, so a failed row shows a readable word. The results are C strings,
// which is why the table compares them with EXPECT_STREQ and not by pointer.
const char* name(PartialOrder p) {
  switch (p) {
    case PartialOrder::Less: return "Less";
    case PartialOrder::Equal: return "Equal";
    case PartialOrder::Greater: return "Greater";
    case PartialOrder::Incomparable: return "Incomparable";
  }
  // Reached just for a value outside the four enumerators.
  return "?";
}

// For lists the first pair that is not Equal decides. [1, "a"] against [2, 1] is Less because 1 <
// 2 settles it before "a" meets 1, while [1, "a"] against [1, 1] gets to that pair and is
// Incomparable. Maps, nodes and paths are Incomparable even with an equal partner.
TEST(ValueOrder, PartialCompareTable) {
  using PO = PartialOrder;
  struct Case {
    Value a, b;
    PO expected;
  } cases[] = {
      {Value(), Value(), PO::Equal},
      {Value(), I(1), PO::Incomparable},
      {I(1), Value(), PO::Incomparable},
      {I(1), I(2), PO::Less},
      {I(3), F(2.5), PO::Greater},
      {F(-0.0), I(0), PO::Equal},
      {F(kNaN), F(kNaN), PO::Incomparable},
      {I(1), F(kNaN), PO::Incomparable},
      {Value::boolean(false), Value::boolean(true), PO::Less},
      {Value::boolean(false), I(0), PO::Incomparable},
      {S("a"), S("b"), PO::Less},
      {S("a"), I(1), PO::Incomparable},
      {L({I(1), I(2)}), L({I(1), I(3)}), PO::Less},
      {L({I(1)}), L({I(1), I(2)}), PO::Less},
      {L({M({})}), L({M({})}), PO::Incomparable},
      {L({I(1), S("a")}), L({I(2), I(1)}), PO::Less},
      {L({I(1), S("a")}), L({I(1), I(1)}), PO::Incomparable},
      {M({}), M({}), PO::Incomparable},
      {N(1), N(2), PO::Incomparable},
      {P({1}, {}), P({1}, {}), PO::Incomparable},
      {D(2024, 1, 1), D(2024, 1, 2), PO::Less},
      {D(2024, 1, 1), ED(2024, 1, 2), PO::Incomparable},
      {Tm(82800, 0), Tm(1800, 3600), PO::Greater},
      {Tm(0, 0), Value::local_time({}), PO::Incomparable},
      {Dt(100, 0), Dt(50, 3600), PO::Greater},
      {Dt(0, 0), Ldt(0), PO::Incomparable},
      {Du(0, 0, 2, -1000000000), Du(0, 0, 1, 0), PO::Equal},
      {ED(300000, 1, 1), ED(300000, 1, 2), PO::Less},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(name(partial_compare_values(c.a, c.b)), name(c.expected))
        << fmt_value_debug(c.a) << " vs " << fmt_value_debug(c.b);
}

// Dt(10) ties with Ldt(5) and Ldt(5) ties with Dt(5), yet Dt(5) is below Dt(10). No single
// sequence is therefore right, and the test checks the set of elements and their ranks instead.
// std::sort would not do for these values, as it requires a strict weak ordering.
TEST(ValueOrder, SortingMixedKindsKeepsEveryElement) {
  // Date-times and local date-times share a rank and compare Equal across
  // kinds: the order is not transitive. The sort must keep every value.
  std::vector<Value> vs;
  for (int i = 0; i < 200; ++i) {
    switch (i % 5) {
      // The large factor scatters the times, so the input is not sorted already: i = 5, 10, 15
      // give 39595, 79190, 32385.
      case 0: vs.push_back(Dt(std::uint32_t((i * 7919) % 86400), 0)); break;
      case 1: vs.push_back(Ldt(std::uint32_t((i * 104729) % 86400))); break;
      case 2: vs.push_back(I((i * 31) % 17)); break;
      // Multiples of three become NaN, so i = 3 gives NaN and i = 8 gives 8 / 3.
      case 3: vs.push_back(F(i % 3 ? double(i % 11) / 3 : kNaN)); break;
      case 4: vs.push_back(Value()); break;
    }
  }
  std::vector<std::string> before;
  for (const auto& v : vs) before.push_back(fmt_value_debug(v));
  stable_merge_sort(vs, [](const Value& a, const Value& b) { return compare_values_for_order(a, b) < 0; });
  std::vector<std::string> after;
  for (const auto& v : vs) after.push_back(fmt_value_debug(v));
  // Sorting both lists of texts removes position from the comparison, so a lost, doubled or
  // emptied element shows as a difference.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
  // Ranks are non-decreasing: numbers, then NaN, then date-times, then Null.
  for (std::size_t i = 1; i < vs.size(); ++i) EXPECT_LE(order_rank(vs[i - 1]), order_rank(vs[i]));
}

TEST(ValueOrder, StableSortKeepsInputOrderOfEqualKeys) {
  // Integer 1 and Float 1.0 compare Equal and keep their input order.
  std::vector<Value> vs = {F(1.0), I(2), I(1), Value(), F(kNaN), I(0), F(1.0)};
  // Equal operands give false in both directions, which is how the sort sees a tie.
  stable_merge_sort(vs, [](const Value& a, const Value& b) { return compare_values_for_order(a, b) < 0; });
  std::vector<std::string> texts;
  for (const auto& v : vs) texts.push_back(fmt_value_debug(v));
  // Texts are compared because values_equal takes Integer 1 and Float 1.0 as equal and would not
  // notice them swapped. The three tied keys stood at positions 0, 2 and 6 and come out in that
  // order.
  EXPECT_EQ(texts, (std::vector<std::string>{"Integer(0)", "Float(1.0)", "Integer(1)", "Float(1.0)",
                                             "Integer(2)", "Float(NaN)", "Null"}));
}

}  // namespace
}  // namespace quarl::test

// A caller that wants the first rows only (the steps then list their
// candidates a few at a time) gets the rows of an ordinary call, in the
// same order, and the first k of them when it stops after k; a caller that
// reads no values gets as many rows; one that reads no hidden column gets
// the rows without them.
#include <random>

#include "executor/matcher/matcher_impl.hpp"
#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class FirstRows : public ::testing::Test {};
TYPED_TEST_SUITE(FirstRows, Stores);

template <class S>
Lines rows_of(const S& store, QueryState& st, PatternPlan& plan, MatchOptions opts, std::size_t stop_after,
              bool hidden = true) {
  EvalContext<S> cx{store, st};
  match_detail::PatternMatcher<S> m(cx, plan);
  Bindings b{&st.parameters};
  Lines out;
  auto status = m.run(
      b,
      [&](Row&& r) {
        out.push_back(show_row(st.names, r, hidden));
        return out.size() < stop_after;
      },
      opts);
  if (!status.ok()) return {"ERROR " + fmt_executor_error(status.error())};
  return out;
}

TYPED_TEST(FirstRows, SameRowsInTheSameOrder) {
  const char* patterns[] = {
      "(a)-[r]->(b)",         "(a:L)<-[:B]-(b)", "(a)-[r]-(b)-[q:A]->(c)", "(a)--(b)--(c)",
      "(a {k: 1})-->(b:L)",   "(a)-[*1..2]->(b)", "(a)-->(b), (b)-->(c)",   "(a)-[r:A {k: 2}]->(b)",
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rnd(seed);
    TypeParam s = TypeParam::new_store();
    std::vector<NodeId> ids;
    for (int i = 0; i < 10; ++i)
      ids.push_back(node(s,
                         rnd() % 2 ? std::initializer_list<std::string>{"L"}
                                   : std::initializer_list<std::string>{},
                         props({{"name", PropertyValue::string("n" + std::to_string(i))},
                                {"k", PropertyValue::integer(std::int64_t(rnd() % 3))}})));
    // Node 0 a hub: its steps take several listings.
    for (int i = 0; i < 40; ++i) {
      NodeId a = i % 2 ? ids[0] : ids[rnd() % ids.size()], b = ids[rnd() % ids.size()];
      if (rnd() % 2) std::swap(a, b);
      rel(s, a, b, rnd() % 3 ? "A" : "B",
          props({{"name", PropertyValue::string("r" + std::to_string(i))},
                 {"k", PropertyValue::integer(std::int64_t(rnd() % 3))}}));
    }
    for (const char* p : patterns) {
      auto pattern = parse_statements(std::string("MATCH ") + p + " RETURN 1");
      ASSERT_TRUE(pattern.ok()) << p;
      Query& q = std::get<Query>(pattern.value()[0].v);
      QueryState st;
      ASSERT_TRUE(prepare_query(st, q).ok());
      PatternPlan plan = plan_pattern(st, q.parts[0].clauses[0].match()->pattern);
      const std::size_t all = ~std::size_t(0);
      Lines expected = rows_of(s, st, plan, {}, all);
      EXPECT_EQ(rows_of(s, st, plan, {.first_rows = true}, all), expected) << p << " seed " << seed;
      for (std::size_t k : {1, 2, 5})
        EXPECT_EQ(rows_of(s, st, plan, {.first_rows = true}, k),
                  Lines(expected.begin(), expected.begin() + std::ptrdiff_t(std::min(k, expected.size()))))
            << p << " seed " << seed << " first " << k;
      EXPECT_EQ(rows_of(s, st, plan, {.first_rows = true, .hidden_unread = true}, all),
                rows_of(s, st, plan, {}, all, false))
          << p;
      if (plan.parts.size() == 1) {
        EXPECT_EQ(rows_of(s, st, plan, {.first_rows = true, .rows_unread = true}, all).size(),
                  expected.size())
            << p;
      }
      if (seed == 1) {
        EXPECT_FALSE(expected.empty()) << p;
      }
    }
  }
}

}  // namespace
}  // namespace quarl::test

// OPTIONAL MATCH (all or nothing), the join of a pattern's parts, and the
// streaming contract: "no more" stops at once only when the matcher cannot
// fail.
#include "match_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class OptionalJoin : public ::testing::Test {};
TYPED_TEST_SUITE(OptionalJoin, Stores);

// a:Person -R-> b:Person -R-> c:Person, and d:Person alone.
template <class S>
S people() {
  S s = S::new_store();
  NodeId a = node(s, {"Person"}, named("a")), b = node(s, {"Person"}, named("b")),
         c = node(s, {"Person"}, named("c"));
  node(s, {"Person"}, named("d"));
  rel(s, a, b, "R", named("ab"));
  rel(s, b, c, "R", named("bc"));
  return s;
}

TYPED_TEST(OptionalJoin, OptionalIsAllOrNothing) {
  TypeParam s = people<TypeParam>();
  auto run = [&](const char* q) { return run_match(s, q); };
  EXPECT_EQ(run("OPTIONAL MATCH (a:Person {name: 'a'}), (x:Missing) RETURN 1"), (Lines{"a=null x=null"}));
  EXPECT_EQ(run("MATCH (a:Person {name: 'a'}) OPTIONAL MATCH (a)-[:R]->(b), (c:Missing) RETURN 1"),
            (Lines{"a=(a) b=null c=null"}));
  EXPECT_EQ(run("OPTIONAL MATCH (a:Missing), (b {k: nope}) RETURN 1"), (Lines{"a=null b=null"}));
  EXPECT_EQ(run("OPTIONAL MATCH p = (x:Missing)-[r]->(x) RETURN 1"), (Lines{"p=null x=null r=null"}));
  EXPECT_EQ(run("MATCH (a {name: 'c'}) OPTIONAL MATCH (a)-[r]->(b) RETURN 1"), (Lines{"a=(c) r=null b=null"}));
  EXPECT_EQ(run("MATCH (a {name: 'a'}) OPTIONAL MATCH (a)-[r]->(b) WHERE b.name = 'z' RETURN 1"),
            (Lines{"a=(a) r=null b=null"}));
  EXPECT_EQ(run("MATCH (a {name: 'a'}) OPTIONAL MATCH (a)-[r]->(b) WHERE b.name = 'b' RETURN 1"),
            (Lines{"a=(a) r=[ab] b=(b)"}));
  // An error of an earlier part is not hidden by the flag.
  EXPECT_EQ(run("OPTIONAL MATCH (a:Person), (b {k: nope}) RETURN 1"), (Lines{"ERROR Variable not found: nope"}));
  EXPECT_EQ(run_match(s, "OPTIONAL MATCH (n:Missing) RETURN 1", {.input = {}}), (Lines{"n=null"}));
}

TYPED_TEST(OptionalJoin, PartsJoinOnSharedVariables) {
  TypeParam s = people<TypeParam>();
  auto run = [&](const char* q) { return run_match(s, q); };
  EXPECT_EQ(run("MATCH (x)-->(y), (y)-->(z) RETURN 1"), (Lines{"x=(a) y=(b) z=(c)"}));
  EXPECT_EQ(run("MATCH (y)-->(z), (x)-->(y) RETURN 1"), (Lines{"y=(b) z=(c) x=(a)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'}), (y {name: 'b'}) RETURN 1"), (Lines{"x=(a) y=(b)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'})-[r]->(), ()-[r]->(y) RETURN 1"), (Lines{"x=(a) r=[ab] y=(b)"}));
  EXPECT_EQ(run("MATCH (x {name: 'a'}), (x)-[r]->(y), (y)-->(z) RETURN 1"), (Lines{"x=(a) r=[ab] y=(b) z=(c)"}));
  // Parts with rows that do not join: no row, whatever a later part finds.
  EXPECT_EQ(run("MATCH (x)-[:R]->(y), (y)-[:R]->(x), (z) RETURN 1"), Lines{});
  EXPECT_EQ(run("MATCH (x {name: 'a'}), (x)-[r]->(y {name: 'c'}), (z) RETURN 1"), Lines{});
  // The left rows first, each with the right rows in order.
  Lines cross = run("MATCH (x:Person), (y:Person) RETURN 1");
  ASSERT_EQ(cross.size(), 16u);
  EXPECT_EQ(cross[0].substr(0, 5), cross[3].substr(0, 5));
  // A variable of an earlier part that is no node matches no start.
  EXPECT_EQ(run("MATCH (x)-[y]->(), (y)-->(z) RETURN 1"), Lines{});
  // The hidden columns of the last part win.
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'a'}), (y {name: 'b'}) RETURN 1", {.hidden = true}),
            (Lines{"x=(a) __last_node__=(b) __path_start_node__=(b) y=(b)"}));
}

// Streams rows of one MATCH pattern into a callback that wants `wanted`.
template <class S>
std::pair<int, std::string> take(const S& s, const char* text, int wanted) {
  auto st = parse_statements(text);
  Query& q = std::get<Query>(st.value()[0].v);
  QueryState qs;
  (void)prepare_query(qs, q);
  EvalContext<S> cx{s, qs};
  Bindings b{&qs.parameters};
  int seen = 0;
  auto r = match_pattern_part(cx, q.parts[0].clauses[0].match()->pattern, b, [&](Row&&) { return ++seen < wanted; });
  return {seen, r.ok() ? "ok" : fmt_executor_error(r.error())};
}

TYPED_TEST(OptionalJoin, NoMoreStopsAtOnceOnlyWhenNothingCanFail) {
  TypeParam s = people<TypeParam>();
  EXPECT_EQ(take(s, "MATCH (x), (y) RETURN 1", 1), (std::pair<int, std::string>{1, "ok"}));
  EXPECT_EQ(take(s, "MATCH (x), (y) RETURN 1", 100), (std::pair<int, std::string>{16, "ok"}));
  EXPECT_EQ(take(s, "MATCH (x {name: 'a'})-[*0..1 {w: 1}]->(y) RETURN 1", 1), (std::pair<int, std::string>{1, "ok"}));
  // The zero-length path comes before any relationship is tested: a caller
  // stopping after it must still see the error a full match meets.
  EXPECT_EQ(take(s, "MATCH (x {name: 'a'})-[*0..1 {w: nope}]->(y) RETURN 1", 1),
            (std::pair<int, std::string>{0, "Variable not found: nope"}));
  // An entry in error that no candidate reaches: rows, made step by step.
  EXPECT_EQ(take(s, "MATCH (x {name: 'c'})-[*0..1 {w: nope}]->(y) RETURN 1", 9), (std::pair<int, std::string>{1, "ok"}));
  EXPECT_EQ(run_match(s, "MATCH (x {name: 'c'})-[*0..1 {w: nope}]->(y), (y)<-[:R]-(z), (w:Person) RETURN 1").size(), 4u);
  EXPECT_EQ(take(s, "MATCH (x {name: 'a'}), (y:Missing {w: nope}) RETURN 1", 1), (std::pair<int, std::string>{0, "ok"}));
  EXPECT_EQ(take(s, "MATCH (x:Person), (y {name: 'd'})-[{w: nope}]->() RETURN 1", 1),
            (std::pair<int, std::string>{0, "ok"}));
  EXPECT_EQ(take(s, "MATCH (x:Person), (y {name: 'a'})-[{w: nope}]->() RETURN 1", 1),
            (std::pair<int, std::string>{0, "Variable not found: nope"}));
}

}  // namespace
}  // namespace quarl::test

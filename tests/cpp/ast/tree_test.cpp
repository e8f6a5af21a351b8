// The tree types, their text form, deep copies, collect_variables and the
// depth limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ast/builder.hpp"
#include "ast/fmt.hpp"
#include "ast/walk.hpp"

namespace quarl {
namespace {

using E = Expression;

// Tests what is done with a finished tree: printing it, copying it, collecting its variables and
// limiting its depth. Trees are put together by hand with bx and var, or built from query text
// where the parser may be relied on. The printed form then serves as the measure of equality for
// the copy tests, so the tests of that form come first. The depth tests use sum_of to write long
// additions and depth to measure what was built from them.
Owned<Expression> bx(Expression e) { return Owned<Expression>(std::move(e)); }
Expression var(const char* n) { return E::Variable{n}; }

// Reports a failed build without ending the test and returns a default expression, so the caller
// can go on. The fatal ASSERT macros are no option here, since they need a function that returns
// void.
Expression built(const std::string& text) {
  auto r = parse_expression(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : fmt_build_error(r.error()));
  // Moving the result lets the tree be taken out of it instead of being copied.
  return r.ok() ? std::move(r).value() : Expression();
}

// These trees are assembled by hand, so a fault in the parser or builder cannot affect the result.
TEST(TextForm, WorkedExamples) {
  Expression eq = E::BinaryOp{bx(E::PropertyAccess{bx(var("n")), "name"}), BinaryOperator::Equal,
                              bx(Literal::string("x"))};
  EXPECT_EQ(fmt_expression(eq), R"(BinaryOp(PropertyAccess(Variable("n"), "name"), Equal, Literal(String("x"))))");

  // The initialisers follow the order of the printed fields: namespace, name, arguments, distinct.
  FunctionCall count{{}, "count", {}, true};
  count.arguments.push_back(var("n"));
  EXPECT_EQ(fmt_expression(Expression(count)),
            R"(FunctionCall(FunctionCall { namespace: [], name: "count", arguments: [Variable("n")], distinct: true }))");

  E::Map map;
  map.entries.insert_or_assign("a", Expression(Literal::integer(1)));
  EXPECT_EQ(fmt_expression(Expression(map)), R"(Map({"a": Literal(Integer(1))}))");
  // A whole number stored as a float prints with .0, which keeps it apart from the integer 1.
  EXPECT_EQ(fmt_expression(Expression(Literal::floating(1))), "Literal(Float(1.0))");
  EXPECT_EQ(fmt_expression(Expression(Literal::null())), "Literal(Null)");
  EXPECT_EQ(fmt_expression(Expression(E::NullPredicate{bx(var("n")), true})), R"(NullPredicate(Variable("n"), true))");
  EXPECT_EQ(fmt_expression(Expression(E::NullPredicate{bx(var("n")), false})), R"(NullPredicate(Variable("n"), false))");
  EXPECT_EQ(fmt_expression(Expression(E::CountAll{})), "CountAll");

  Pattern p;
  // The chain begins with its start node, and every further step is a pair of a relationship and
  // the node it leads to.
  PatternChain chain{NodePattern{"n", {}, std::nullopt}, {}};
  RelationshipPattern r;
  r.types = {"KNOWS"};
  r.direction = Direction::Outgoing;
  chain.chain.emplace_back(r, NodePattern{"m", {}, std::nullopt});
  // A shortest path owns another pattern element, so the chain is wrapped twice and prints as
  // ShortestPath(Chain(...)). The chain is moved in and must not be used after this.
  p.parts.push_back(PatternPart{std::nullopt, PatternElement{PatternElement::ShortestPath{
                                                  Owned<PatternElement>(PatternElement{std::move(chain)})}}});
  EXPECT_EQ(fmt_expression(Expression(E::PatternPredicate{std::move(p)})),
            R"(PatternPredicate(Pattern { parts: [PatternPart { variable: None, element: ShortestPath(Chain(PatternChain { )"
            R"(start: NodePattern { variable: Some("n"), labels: [], properties: None }, chain: [(RelationshipPattern { )"
            R"(variable: None, types: ["KNOWS"], length: None, properties: None, direction: Outgoing }, NodePattern { )"
            R"(variable: Some("m"), labels: [], properties: None })] })) }] }))");
}

// The text form of every clause kind, field by field in declaration order.
TEST(TextForm, EveryClauseKind) {
  // A query may contribute several clauses. Create and Set have no query of their own and are
  // covered inside FOREACH. The queries stay free of UNION and semicolons because the loop below
  // reads just the first part of the first statement.
  const char* queries[] = {
      "OPTIONAL MATCH (a:A {k: $v})<-[r:T*2..]-(b) USING SCAN a:A WHERE a.x = 1",
      "MERGE p = (n) ON CREATE SET n.a = 1, n = {}, n += {b: 2}, n:L ON MATCH SET n.c = 2",
      "MATCH (n) DETACH DELETE n REMOVE n.a, n:L",
      "WITH DISTINCT n AS m ORDER BY m DESC SKIP 1 LIMIT 2 WHERE m.x UNWIND [1] AS x",
      "FOREACH (x IN l | CREATE (:A) MERGE (b) SET b.a = 1 DELETE x REMOVE x.a FOREACH (y IN x | SET y.a = 1))",
      "CALL db.x(1) YIELD a AS b, c WHERE b CALL db.y() YIELD * RETURN *",
  };
  // One entry per top-level clause, not per query: the six queries yield 1, 1, 3, 2, 1 and 3
  // clauses, which makes 11. Adding a clause to a query means inserting its entry at the matching
  // place.
  std::vector<std::string> expected = {
      R"(OptionalMatch(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: ["A"], properties: Some(Map({"k": Parameter("v")})) }, chain: [(RelationshipPattern { variable: Some("r"), types: ["T"], length: Some(RelationshipLength { min: Some(2), max: None, min_explicit: true }), properties: None, direction: Incoming }, NodePattern { variable: Some("b"), labels: [], properties: None })] }) }] }, where_clause: Some(BinaryOp(PropertyAccess(Variable("a"), "x"), Equal, Literal(Integer(1)))), hints: [UseScan("a", "A")] }))",
      R"(Merge(MergeClause { pattern: PatternPart { variable: Some("p"), element: Chain(PatternChain { start: NodePattern { variable: Some("n"), labels: [], properties: None }, chain: [] }) }, on_create: Some(SetClause { items: [Property(Variable("n"), "a", Literal(Integer(1))), AllProperties("n", Map({})), MergeProperties("n", Map({"b": Literal(Integer(2))})), Labels("n", ["L"])] }), on_match: Some(SetClause { items: [Property(Variable("n"), "c", Literal(Integer(2)))] }) }))",
      R"(Match(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("n"), labels: [], properties: None }, chain: [] }) }] }, where_clause: None, hints: [] }))",
      R"(Delete(DeleteClause { expressions: [Variable("n")], detach: true }))",
      R"(Remove(RemoveClause { items: [Property(Variable("n"), "a"), Labels("n", ["L"])] }))",
      R"(With(WithClause { projection: Projection { distinct: true, items: Explicit([ProjectionItem { expression: Variable("n"), alias: Some("m"), original_text: Some("n") }]), order_by: Some([OrderItem { expression: Variable("m"), direction: Descending }]), skip: Some(Literal(Integer(1))), limit: Some(Literal(Integer(2))) }, where_clause: Some(PropertyAccess(Variable("m"), "x")) }))",
      R"(Unwind(UnwindClause { expression: List([Literal(Integer(1))]), variable: "x" }))",
      R"(Foreach(ForeachClause { variable: "x", expression: Variable("l"), clauses: [Create(CreateClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: None, labels: ["A"], properties: None }, chain: [] }) }] } }), Merge(MergeClause { pattern: PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("b"), labels: [], properties: None }, chain: [] }) }, on_create: None, on_match: None }), Set(SetClause { items: [Property(Variable("b"), "a", Literal(Integer(1)))] }), Delete(DeleteClause { expressions: [Variable("x")], detach: false }), Remove(RemoveClause { items: [Property(Variable("x"), "a")] }), Foreach(ForeachClause { variable: "y", expression: Variable("x"), clauses: [Set(SetClause { items: [Property(Variable("y"), "a", Literal(Integer(1)))] })] })] }))",
      R"(Call(CallClause { procedure: ProcedureCall { namespace: ["db"], name: "x", arguments: [Literal(Integer(1))] }, yield_items: Some(YieldClause { items: Explicit([YieldItem { name: "a", alias: Some("b") }, YieldItem { name: "c", alias: None }]), where_clause: Some(Variable("b")) }) }))",
      R"(Call(CallClause { procedure: ProcedureCall { namespace: ["db"], name: "y", arguments: [] }, yield_items: Some(YieldClause { items: All, where_clause: None }) }))",
      R"(Return(ReturnClause { projection: Projection { distinct: false, items: All, order_by: None, skip: None, limit: None } }))"
  };
  std::vector<std::string> got;
  for (const char* q : queries) {
    auto r = parse_statements(q);
    ASSERT_TRUE(r.ok()) << q;
    // Results from the queries run together in one flat list, in the order the clauses are
    // written.
    for (const Clause& c : std::get<Query>((*r)[0].v).parts[0].clauses) got.push_back(fmt_clause(c));
  }
  // A difference in length has to stop the test, since the loop below indexes both lists with the
  // same counter.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
}

// The other tests compare trees by their text, so trees that differ must print differently:
// parentheses, integer against float, the order of map keys, and filter against projection. Blanks
// and comments in the query must leave no trace.
TEST(TextForm, DistinguishesWhatDiffers) {
  EXPECT_NE(fmt_expression(built("(a)")), fmt_expression(built("a")));
  EXPECT_NE(fmt_expression(built("1")), fmt_expression(built("1.0")));
  EXPECT_NE(fmt_expression(built("{a: 1, b: 2}")), fmt_expression(built("{b: 2, a: 1}")));
  EXPECT_EQ(fmt_expression(built("a+b")), fmt_expression(built("a  +  /* x */ b")));
  EXPECT_NE(fmt_expression(built("[x IN l | x]")), fmt_expression(built("[x IN l WHERE x]")));
}

TEST(TextForm, Texts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"it's", R"("it's")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"e\xCC\x81", R"("e\u{301}")"},           // combining acute accent
      {"a\xE2\x80\x8B", R"("a\u{200b}")"},      // zero-width space
      {"\xE2\x80\xA8", R"("\u{2028}")"},        // line separator
      {"bad\xFF", R"("bad\x{ff}")"},            // not UTF-8
  };
  for (const auto& c : cases) {
    std::string out;
    fmt_text(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Pins where the notation changes: 1e15 is still written out in full and 1e16 uses an exponent,
// and at the small end 0.0001 is plain but 1.5e-5 is not. Plain finite numbers carry a decimal
// point, so they can't be taken for integers. Enough digits are kept to tell close values apart,
// as in 0.30000000000000004 for 0.1 + 0.2.
TEST(TextForm, Floats) {
  struct Case {
    double d;
    const char* out;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.0001, "0.0001"},
      {2.25, "2.25"},
      {1e16, "1e16"},
      {1.5e-5, "1.5e-5"},
      {2.5e20, "2.5e20"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.00012, "0.00012"},
      {-3.5, "-3.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    std::string out;
    fmt_float(out, c.d);
    // Comparing text makes NaN testable, as it is unequal to itself, and separates -0.0 from 0.0,
    // which are equal as doubles.
    EXPECT_EQ(out, c.out);
  }
}

// The result is a list of uses, so a + a gives a twice. The name bound by a comprehension or
// quantifier is not a use in itself: in all(u IN w WHERE z) the u is missing, whereas x in [x IN
// xs WHERE x > 0] appears because the filter reads it. The list is visited before the filter or
// body, hence xs ahead of x. Subqueries, pattern predicates and pattern comprehensions contribute
// nothing, and neither do parameters, property keys or function names.
TEST(Walks, CollectVariables) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"a + a", {"a", "a"}},
      {"n.name STARTS WITH $prefix", {"n"}},
      {"[x IN xs WHERE x > 0]", {"xs", "x"}},
      {"reduce(s = 0, x IN xs | s + x)", {"xs", "s", "x"}},
      {"CASE v WHEN a THEN b ELSE c END", {"v", "a", "b", "c"}},
      {"CASE WHEN a THEN b END", {"a", "b"}},
      {"{k: x, y: 1}", {"x"}},
      {"count(*)", {}},
      {"$p", {}},
      {"1 + 2", {}},
      {"EXISTS { MATCH (n) WHERE n.x = a RETURN n }", {}},
      {"(n)-->(m)", {}},
      {"[(n)-->(m) | m.x]", {}},
      {"f(a, l[i..j], k[0], m:L, (p), NOT q, r IN s, t IS NULL, all(u IN w WHERE z))",
       {"a", "l", "i", "j", "k", "m", "p", "q", "r", "s", "t", "w", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_variables(built(c.text)), c.names) << c.text;
}

// Follows one scheme: print the original, clone it, alter the clone, then print the original
// again. Any storage shared between the two would show up as a changed text.
TEST(Walks, CopiesAreIndependent) {
  auto stmts = parse_statements("MATCH p = shortestPath((a)-[*]->(b)), (c {k: 1}) RETURN a.x AS y ORDER BY y SKIP 1");
  ASSERT_TRUE(stmts.ok());
  // This and the references below point into stmts, which therefore has to stay alive and
  // unmodified throughout the test.
  const Query& q = std::get<Query>((*stmts)[0].v);
  const MatchClause& m = *q.parts[0].clauses[0].match();
  const Projection& proj = q.parts[0].clauses[1].get<Clause::Kind::Return>().projection;
  const std::string before = fmt_projection(proj);

  Projection copy = clone_projection(proj);
  EXPECT_EQ(fmt_projection(copy), before);
  // The edits reach a string inside the item list, then the sort list, then an optional
  // expression, so different kinds of nested storage are tried.
  std::get<ProjectionItems::Explicit>(copy.items.v).items[0].alias = "z";
  copy.order_by->clear();
  copy.skip.reset();
  EXPECT_EQ(fmt_projection(proj), before);

  const std::string pattern_before = fmt_pattern(m.pattern);
  // Yields the bare list of parts, not a Pattern, so the original is printed for comparison and
  // not the copy.
  std::vector<PatternPart> parts = clone_pattern_parts(m.pattern);
  PatternElement element = clone_pattern_element(m.pattern.parts[0].element);
  parts[1].variable = "changed";
  // Part 1 is the plain node (c {k: 1}), so it holds a chain. Part 0 is the shortest path, for
  // which this std::get would throw.
  std::get<PatternChain>(parts[1].element.v).start.labels.push_back("L");
  std::get<PatternElement::ShortestPath>(element.v).element.release();
  parts.clear();
  EXPECT_EQ(fmt_pattern(m.pattern), pattern_before);

  Expression e = built("[x IN l WHERE x > 1 | {a: x}]");
  Expression c = clone_expression(e);
  EXPECT_EQ(fmt_expression(c), fmt_expression(e));
  // Emptying the filter in the copy must change its text, which also shows that the equality just
  // above was not a matter of the filter being left out of the print.
  c.as<ListComprehension>().filter = Owned<Expression>();
  EXPECT_NE(fmt_expression(c), fmt_expression(e));
}

// Writes a flat addition: sum_of(3) is 1+1+1. As additions fold to the left, the tree for n terms
// has n levels, n - 1 operators and the innermost literal.
std::string sum_of(int terms) {
  std::string s = "1";
  for (int i = 1; i < terms; ++i) s += "+1";
  return s;
}

// Follows left operands only, which is enough for chains that fold to the left. For 1+1+1 it
// passes two operators and ends on a literal, giving 3.
int depth(const Expression& e) {
  int d = 1;
  const Expression* cur = &e;
  while (auto* b = cur->get_if<E::BinaryOp>()) {
    cur = b->left.get();
    ++d;
  }
  return d;
}

// Text with no nesting at all can still fold into a deep tree, so the limit of 1000 levels applies
// to the tree and not to the brackets in the query. Most rows exceed it by a single level, and the
// checks at the end sit exactly on it.
TEST(DepthLimit, FoldChainsCountAsDepth) {
  auto ok = parse_statements("RETURN " + sum_of(1000));
  ASSERT_TRUE(ok.ok()) << fmt_build_error(ok.error());
  // Refers into ok, so no copy of the deep tree is made before the deliberate one below.
  const auto& item = std::get<Query>((*ok)[0].v).parts[0].clauses[0].get<Clause::Kind::Return>().projection.items.items()[0];
  EXPECT_EQ(depth(item.expression), 1000);
  // Walks over a tree at the limit neither overflow nor lose anything.
  Expression copy = item.expression;
  // Comparing lengths keeps a failure message down to two numbers, where the texts themselves
  // would be very long.
  EXPECT_EQ(fmt_expression(copy).size(), fmt_expression(item.expression).size());
  EXPECT_EQ(collect_variables(copy).size(), 0u);

  // The message ends with the rule at which the levels ran out. That can be an inner one: for x =
  // followed by 1000 terms, the comparison uses one level and the sum is named.
  const std::string too_deep = "Unexpected rule: expected at most 1000 levels of nesting, found ";
  struct Case {
    std::string query, rule;
  } cases[] = {
      {"RETURN " + sum_of(1001), "add_subtract_expression"},
      {"RETURN x = " + sum_of(1000), "add_subtract_expression"},
      {"RETURN " + std::string(1000, '-') + "x", "unary_expression"},
      {"RETURN " + [] {
         // A thousand NOT nodes on top of x make 1001 levels.
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "NOT ";
         return s + "x";
       }(), "not_expression"},
      {"RETURN n" + [] {
         // Every property access wraps the one before it, so n lies at level 1001.
         std::string s;
         for (int i = 0; i < 1000; ++i) s += ".a";
         return s;
       }(), "property_or_labels_expression"},
      {"RETURN l[" + sum_of(1000) + "]", "bracket_expression"},
      {"RETURN 1" + [] {
         // A thousand comparisons are joined by 999 And nodes folded to the left. Below those lie
         // the first comparison and its literal: 999 + 1 + 1 = 1001.
         std::string s;
         for (int i = 0; i < 1000; ++i) s += " < 1";
         return s;
       }(), "comparison_expression"},
      {"RETURN [" + sum_of(1000) + "]", "add_subtract_expression"},
      // A subquery's expressions sit below the EXISTS node that holds it.
      {"RETURN EXISTS { MATCH (n) WHERE " + sum_of(1000) + " RETURN n }", "add_subtract_expression"},
  };
  for (const auto& c : cases) {
    auto r = parse_statements(c.query);
    // Must be fatal, because the next line reads the error, which exists only on failure.
    ASSERT_FALSE(r.ok()) << c.rule;
    EXPECT_EQ(fmt_build_error(r.error()), too_deep + c.rule);
  }
  // The accepted side of the boundary: 999 signs and x make exactly 1000 levels.
  EXPECT_TRUE(parse_statements("RETURN " + std::string(999, '-') + "x").ok());
  // A sum inside a node's property map gets the full 1000 levels, so the map itself costs none
  // there. Within EXISTS the sum has to be one term shorter, as the EXISTS node takes a level.
  EXPECT_TRUE(parse_statements("MATCH (n {k: " + sum_of(1000) + "}) RETURN EXISTS { MATCH (n) WHERE " + sum_of(999) + " RETURN n }").ok());
  // The index access takes one level, which leaves 999 for the expression in the brackets.
  EXPECT_TRUE(parse_statements("RETURN l[" + sum_of(999) + "]").ok());
}

// Bracket nesting is bounded by the parser as well, and well below 1000 levels. Whatever the
// parser lets through at that depth must also build and copy.
TEST(DepthLimit, DeepNestingInsideTheParserLimitBuilds) {
  // Nested lists and parentheses as deep as the parser allows.
  std::string lists = std::string(150, '[') + "1" + std::string(150, ']');
  // The two nested items stand side by side, so their depths don't add up.
  auto r = parse_statements("RETURN " + lists + ", " + std::string(150, '(') + "x" + std::string(150, ')'));
  ASSERT_TRUE(r.ok()) << fmt_build_error(r.error());
  // Copies the whole statement list, which takes the copying code down through both nested trees.
  // A RETURN with two items is still one statement, hence the size of 1.
  auto copy = *r;
  EXPECT_EQ(copy.size(), 1u);
}

}  // namespace
}  // namespace quarl

// Expression texts built and compared by their structural text form.
#include <gtest/gtest.h>

#include <string>

#include "ast/builder.hpp"
#include "ast/fmt.hpp"
#include "parser/parser.hpp"

namespace quarl {
namespace {

// Checks how expression text is turned into a tree by comparing the tree's text form with an
// expected string. The small helpers build that string from the inside out, so their nesting
// mirrors the nesting of the tree. Each table goes through run, which hands a text to build and
// gets back one string, whether building succeeded or failed, so trees and error messages can
// share a table. The last three tests look at results directly instead: one compares two trees,
// one feeds in a pair of the wrong rule, and one inspects a pattern node.
std::string V(const std::string& n) { return "Variable(\"" + n + "\")"; }
// The value prints in decimal whatever its spelling in the query, so 0x1F, 0x1f and 31 would share
// the form I(31).
std::string I(long long i) { return "Literal(Integer(" + std::to_string(i) + "))"; }
// Takes text rather than a double, so a case pins the exact spelling: the query 1e3 must come out
// as 1000.0.
std::string F(const std::string& f) { return "Literal(Float(" + f + "))"; }
// The argument is pasted in unescaped, so callers pass the already escaped form. A value with one
// backslash, C:\dir, is expected with two, which takes four in the C++ literal.
std::string S(const std::string& s) { return "Literal(String(\"" + s + "\"))"; }
// Both operands are finished text forms, so calls nest: 10 - 4 - 3 is B(B(I(10), "Subtract",
// I(4)), "Subtract", I(3)).
std::string B(const std::string& l, const std::string& op, const std::string& r) {
  return "BinaryOp(" + l + ", " + op + ", " + r + ")";
}
std::string U(const std::string& op, const std::string& x) { return "UnaryOp(" + op + ", " + x + ")"; }
// The first argument is a finished text form, but the second is a bare key that gets its quotes
// here.
std::string P(const std::string& o, const std::string& k) { return "PropertyAccess(" + o + ", \"" + k + "\")"; }

// One table row. Successes and failures share the expected field, so a table such as the one for
// integers can put an accepted value beside its refused neighbour.
struct Case {
  std::string text;
  std::string expected;  // text form, or "ERROR " and the error text
};

// Folds both outcomes into one string, so a text that unexpectedly fails shows its error message
// in the mismatch.
std::string build(const std::string& text) {
  auto r = parse_expression(text);
  // The error must be handled before the result is dereferenced, since a failed result holds no
  // expression.
  if (!r.ok()) return "ERROR " + fmt_build_error(r.error());
  return fmt_expression(*r);
}

// EXPECT_EQ does not stop the loop, so one bad row doesn't hide the rows after it. A failure is
// reported at this shared line, which is why the expression text is added to the message.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(build(c.text), c.expected) << "expression: " << c.text;
}

// Fixes precedence and direction of folding. AND binds tighter than XOR and OR, and NOT is looser
// than =, so NOT a = b negates the whole comparison. Equal operators fold to the left, and that
// includes ^: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, or 64, where folding to the right would give 512.
TEST(ExpressionBuilder, OperatorFolding) {
  // Parentheses stay in the tree as a Parenthesized node instead of merely steering the fold.
  // Signs stay too: - -5 is two Negate nodes around 5, not a literal.
  run({
      {"x", V("x")},
      {"a OR b OR c", B(B(V("a"), "Or", V("b")), "Or", V("c"))},
      {"a XOR b AND c", B(V("a"), "Xor", B(V("b"), "And", V("c")))},
      {"a AND b OR c", B(B(V("a"), "And", V("b")), "Or", V("c"))},
      {"1 + 2 * 3", B(I(1), "Add", B(I(2), "Multiply", I(3)))},
      {"10 - 4 - 3", B(B(I(10), "Subtract", I(4)), "Subtract", I(3))},
      {"8 / 4 % 3", B(B(I(8), "Divide", I(4)), "Modulo", I(3))},
      {"2 ^ 3 ^ 2", B(B(I(2), "Power", I(3)), "Power", I(2))},
      {"NOT a = b", U("Not", B(V("a"), "Equal", V("b")))},
      {"NOT NOT x", U("Not", U("Not", V("x")))},
      {"x IN [1, 2]", "InPredicate(" + V("x") + ", List([" + I(1) + ", " + I(2) + "]))"},
      {"(1 + 2) * 3", B("Parenthesized(" + B(I(1), "Add", I(2)) + ")", "Multiply", I(3))},
      {"-+x", U("Negate", U("Positive", V("x")))},
      {"- -5", U("Negate", U("Negate", I(5)))},
      {"+5", U("Positive", I(5))},
  });
}

// A chain becomes pairwise comparisons joined with And, and the middle operand is repeated: a < b
// < c is (a < b) And (b < c). With three operators the And nodes fold to the left. A lone
// comparison gets no And around it.
TEST(ExpressionBuilder, ComparisonChains) {
  run({
      {"a = b", B(V("a"), "Equal", V("b"))},
      {"a <> b", B(V("a"), "NotEqual", V("b"))},
      {"a >= b", B(V("a"), "GreaterThanOrEqual", V("b"))},
      {"a < b < c", B(B(V("a"), "LessThan", V("b")), "And", B(V("b"), "LessThan", V("c")))},
      {"a < b <= c > d",
       B(B(B(V("a"), "LessThan", V("b")), "And", B(V("b"), "LessThanOrEqual", V("c"))), "And",
         B(V("c"), "GreaterThan", V("d")))},
  });
}

// The string, null and regex predicates sit between arithmetic and comparison: a + b STARTS WITH c
// tests the sum, while a = b IS NULL compares a with the outcome of b IS NULL. The flag of
// NullPredicate is true for IS NULL and false for IS NOT NULL. Regex matching is a plain BinaryOp,
// unlike STARTS WITH, ENDS WITH and CONTAINS, which share StringPredicate.
TEST(ExpressionBuilder, PredicatePrecedence) {
  run({
      {"name STARTS WITH 'A'", "StringPredicate(" + V("name") + ", StartsWith, " + S("A") + ")"},
      {"name ENDS WITH 'z'", "StringPredicate(" + V("name") + ", EndsWith, " + S("z") + ")"},
      {"name CONTAINS 'x'", "StringPredicate(" + V("name") + ", Contains, " + S("x") + ")"},
      {"name =~ 'A.*'", B(V("name"), "RegexMatch", S("A.*"))},
      {"x IS NULL", "NullPredicate(" + V("x") + ", true)"},
      {"x IS NOT NULL", "NullPredicate(" + V("x") + ", false)"},
      // The predicates take whole additive operands.
      {"a + b STARTS WITH c", "StringPredicate(" + B(V("a"), "Add", V("b")) + ", StartsWith, " + V("c") + ")"},
      {"a STARTS WITH b + c", "StringPredicate(" + V("a") + ", StartsWith, " + B(V("b"), "Add", V("c")) + ")"},
      {"a =~ b + c", B(V("a"), "RegexMatch", B(V("b"), "Add", V("c")))},
      {"-a IS NULL", "NullPredicate(" + U("Negate", V("a")) + ", true)"},
      {"a STARTS WITH -b", "StringPredicate(" + V("a") + ", StartsWith, " + U("Negate", V("b")) + ")"},
      {"x STARTS WITH -1", "StringPredicate(" + V("x") + ", StartsWith, " + U("Negate", I(1)) + ")"},
      {"a * 2 IS NOT NULL", "NullPredicate(" + B(V("a"), "Multiply", I(2)) + ", false)"},
      {"a CONTAINS b IN c", "InPredicate(StringPredicate(" + V("a") + ", Contains, " + V("b") + "), " + V("c") + ")"},
      {"a = b IS NULL", B(V("a"), "Equal", "NullPredicate(" + V("b") + ", true)")},
  });
}

// A minus normally stays a Negate node around a positive literal. The exception is
// 9223372036854775808, which is 2^63 and one too large for a signed 64-bit integer: with a single
// minus in front it becomes one negative literal, in decimal, hex or octal. Leading zeros, a
// second minus, a plus, or use inside an index bracket make it overflow. So does a following .x or
// [0], because the postfix binds to the number before the minus does.
TEST(ExpressionBuilder, SignsAndTheSmallestInteger) {
  // Written as a subtraction because C++ has no negative literals: the digits 9223372036854775808
  // alone would not fit a long long.
  const std::string kMin = I(-9223372036854775807LL - 1);
  // The overflow message quotes the number as spelled but without its sign, so hex input stays hex
  // and leading zeros remain visible.
  run({
      {"-5", U("Negate", I(5))},
      {"-9223372036854775807", U("Negate", I(9223372036854775807LL))},
      {"9223372036854775807", I(9223372036854775807LL)},
      {"-9223372036854775808", kMin},
      {"- 9223372036854775808", kMin},
      {"-0x8000000000000000", kMin},
      {"-0o1000000000000000000000", kMin},
      {"-9223372036854775808 IS NULL", "NullPredicate(" + kMin + ", true)"},
      {"-9223372036854775808 + 1", B(kMin, "Add", I(1))},
      {"-09223372036854775808", "ERROR Integer overflow: 09223372036854775808"},
      {"-0o000001000000000000000000000", "ERROR Integer overflow: 0o000001000000000000000000000"},
      {"-9223372036854775809", "ERROR Integer overflow: 9223372036854775809"},
      {"--9223372036854775808", "ERROR Integer overflow: 9223372036854775808"},
      {"+9223372036854775808", "ERROR Integer overflow: 9223372036854775808"},
      {"9223372036854775808", "ERROR Integer overflow: 9223372036854775808"},
      {"-9223372036854775808.x", "ERROR Integer overflow: 9223372036854775808"},
      {"-9223372036854775808[0]", "ERROR Integer overflow: 9223372036854775808"},
      {"l[-9223372036854775808]", "ERROR Integer overflow: 9223372036854775808"},
      {"0x" + std::string(16, 'F'), "ERROR Integer overflow: 0xFFFFFFFFFFFFFFFF"},
  });
}

// Numbers out of range are treated differently by kind: a float that is too large becomes inf and
// one that is too small becomes 0.0, while integers report an overflow. A leading zero does not
// mean octal, so 007 is 7, and the E in 0x1E is a hex digit, giving 30, not an exponent.
TEST(ExpressionBuilder, Literals) {
  run({
      {"42", I(42)},
      {"0x1F", I(31)},
      {"0x1f", I(31)},
      {"0o17", I(15)},
      {"007", I(7)},
      {"0x1E", I(30)},
      {"1.5", F("1.5")},
      {".5", F("0.5")},
      {"1e3", F("1000.0")},
      {"1E-3", F("0.001")},
      {"6.02e23", F("6.02e23")},
      {"1e400", F("inf")},
      {"1e-400", F("0.0")},
      {"TRUE", "Literal(Boolean(true))"},
      {"False", "Literal(Boolean(false))"},
      {"NULL", "Literal(Null)"},
      {"'a\\'b'", S("a'b")},
      {"'C:\\\\dir'", S("C:\\\\dir")},
      {"'tab\\there'", S("tab\\there")},
      {"'\\u00e9'", S("\xC3\xA9")},
      {"'x\\/y'", S("x/y")},
      {"'\\b\\f\\r'", S("\\u{8}\\u{c}\\r")},
      {"\"say \\\"hi\\\"\"", S("say \\\"hi\\\"")},
      {"''", S("")},
      {"'\\uD83D\\uDE00'", S("\xF0\x9F\x98\x80")},
      {"'\\ud83d\\ude00!'", S("\xF0\x9F\x98\x80!")},
      {"'\\uD83D'", "ERROR Unexpected rule: expected unicode scalar value, found \\uD83D"},
      {"'\\uD83D\\u0041'", "ERROR Unexpected rule: expected unicode scalar value, found \\uD83D"},
      {"'\\uDE00\\uD83D'", "ERROR Unexpected rule: expected unicode scalar value, found \\uDE00"},
      {"[1, 'two', [3]]", "List([" + I(1) + ", " + S("two") + ", List([" + I(3) + "])])"},
      {"[]", "List([])"},
      {"{}", "Map({})"},
      {"{a: 1, b: 2, a: 3}", "Map({\"a\": " + I(3) + ", \"b\": " + I(2) + "})"},
      {"{x: 1, x: 2}", "Map({\"x\": " + I(2) + "})"},
      {"{a: 1, `b c`: 2, `d``e`: 3}", "Map({\"a\": " + I(1) + ", \"b c\": " + I(2) + ", \"d`e\": " + I(3) + "})"},
  });
}

// Backquotes are removed from names and a doubled backquote inside them becomes a single one. A
// parameter name is text even when it is made of digits, and blanks or comments within it drop
// out, so $1 2 is the parameter "12". In a dotted function name the last segment is the name and
// those before it form the namespace. count(*) has a node of its own rather than being a call with
// an argument.
TEST(ExpressionBuilder, NamesAndParameters) {
  run({
      {"`weird name`", V("weird name")},
      {"`a``b`", V("a`b")},
      {"$limit", "Parameter(\"limit\")"},
      {"$1", "Parameter(\"1\")"},
      {"$/* c */name", "Parameter(\"name\")"},
      {"$ `my param`", "Parameter(\"my param\")"},
      {"$1 2", "Parameter(\"12\")"},
      {"$1/*9*/2", "Parameter(\"12\")"},
      {"n.`the key`", P(V("n"), "the key")},
      {"toUpper(x)", "FunctionCall(FunctionCall { namespace: [], name: \"toUpper\", arguments: [" + V("x") +
                         "], distinct: false })"},
      {"`my ns`.`f n`()", "FunctionCall(FunctionCall { namespace: [\"my ns\"], name: \"f n\", arguments: [], distinct: false })"},
      {"ns.sub.fn(1, 2)", "FunctionCall(FunctionCall { namespace: [\"ns\", \"sub\"], name: \"fn\", arguments: [" + I(1) +
                              ", " + I(2) + "], distinct: false })"},
      {"count(DISTINCT n)", "FunctionCall(FunctionCall { namespace: [], name: \"count\", arguments: [" + V("n") +
                                "], distinct: true })"},
      {"count(*)", "CountAll"},
      {"n:`Big Cat`", "LabelCheck(" + V("n") + ", [\"Big Cat\"])"},
  });
}

// Accesses nest in reading order, with the first one innermost. Labels are applied outside the
// property access even when written before it, so n:A.x checks the label on n.x, and neighbouring
// labels gather in one LabelCheck. In slices an absent bound is None. The text l[...5] reads as
// two dots and then .5, so its upper bound is the float 0.5.
TEST(ExpressionBuilder, Postfix) {
  run({
      {"n.a.b", P(P(V("n"), "a"), "b")},
      {"l[0]", "IndexAccess(" + V("l") + ", " + I(0) + ")"},
      {"l[1][2]", "IndexAccess(IndexAccess(" + V("l") + ", " + I(1) + "), " + I(2) + ")"},
      {"n.list[0].x", P("IndexAccess(" + P(V("n"), "list") + ", " + I(0) + ")", "x")},
      {"l[1..3]", "ListSlice(" + V("l") + ", Some(" + I(1) + "), Some(" + I(3) + "))"},
      {"l[..3]", "ListSlice(" + V("l") + ", None, Some(" + I(3) + "))"},
      {"l[1..]", "ListSlice(" + V("l") + ", Some(" + I(1) + "), None)"},
      {"l[1.. ]", "ListSlice(" + V("l") + ", Some(" + I(1) + "), None)"},
      {"l[..]", "ListSlice(" + V("l") + ", None, None)"},
      {"l[...5]", "ListSlice(" + V("l") + ", None, Some(" + F("0.5") + "))"},
      {"n:A.x:B", "LabelCheck(" + P(V("n"), "x") + ", [\"B\"])"},
      {"n.x:A", "LabelCheck(" + P(V("n"), "x") + ", [\"A\"])"},
      {"n:A.x", "LabelCheck(" + P(V("n"), "x") + ", [\"A\"])"},
      {"n:A:B", "LabelCheck(" + V("n") + ", [\"A\", \"B\"])"},
      // Brackets fold * / % before + -, each left to right.
      {"l[1 + 2 * 3]", "IndexAccess(" + V("l") + ", " + B(I(1), "Add", B(I(2), "Multiply", I(3))) + ")"},
      {"l[8 / 4 % 3 - 1 - 2]",
       "IndexAccess(" + V("l") + ", " + B(B(B(B(I(8), "Divide", I(4)), "Modulo", I(3)), "Subtract", I(1)), "Subtract", I(2)) + ")"},
      {"l[-i + +1]", "IndexAccess(" + V("l") + ", " + B(U("Negate", V("i")), "Add", I(1)) + ")"},
      {"l[(n.i)]", "IndexAccess(" + V("l") + ", Parenthesized(" + P(V("n"), "i") + "))"},
      {"l[$p..size(l)]", "ListSlice(" + V("l") + ", Some(Parameter(\"p\")), Some(FunctionCall(FunctionCall { namespace: [], name: \"size\", arguments: [" +
                             V("l") + "], distinct: false })))"},
  });
}

// Covers the atoms with a structure of their own. Optional parts show up as None: the operand and
// ELSE of a CASE, or the filter and projection of a list comprehension. A quantifier differs,
// since its WHERE is required and none(x IN xs) fails. The extract form gets through the grammar
// but is refused when the tree is built, hence an error that names a rule.
TEST(ExpressionBuilder, Atoms) {
  run({
      {"CASE WHEN a THEN 1 WHEN b THEN 2 END",
       "Case(CaseExpression { operand: None, alternatives: [(" + V("a") + ", " + I(1) + "), (" + V("b") + ", " + I(2) +
           ")], default: None })"},
      {"CASE x WHEN 1 THEN 'one' ELSE 'many' END",
       "Case(CaseExpression { operand: Some(" + V("x") + "), alternatives: [(" + I(1) + ", " + S("one") +
           ")], default: Some(" + S("many") + ") })"},
      {"[x IN xs WHERE x > 1 | x * 2]",
       "ListComprehension(ListComprehension { variable: \"x\", list: " + V("xs") + ", filter: Some(" +
           B(V("x"), "GreaterThan", I(1)) + "), projection: Some(" + B(V("x"), "Multiply", I(2)) + ") })"},
      {"[x IN xs | x]", "ListComprehension(ListComprehension { variable: \"x\", list: " + V("xs") +
                            ", filter: None, projection: Some(" + V("x") + ") })"},
      {"[(a)-->(b) | b]",
       "PatternComprehension(PatternComprehension { variable: None, pattern: Pattern { parts: [PatternPart { variable: None, "
       "element: Chain(PatternChain { start: NodePattern { variable: Some(\"a\"), labels: [], properties: None }, chain: "
       "[(RelationshipPattern { variable: None, types: [], length: None, properties: None, direction: Outgoing }, "
       "NodePattern { variable: Some(\"b\"), labels: [], properties: None })] }) }] }, filter: None, projection: " +
           V("b") + " })"},
      {"any(x IN xs WHERE x > 1)", "Quantifier(QuantifierExpression { quantifier: Any, variable: \"x\", list: " + V("xs") +
                                       ", condition: " + B(V("x"), "GreaterThan", I(1)) + " })"},
      {"ALL(x IN xs WHERE x)", "Quantifier(QuantifierExpression { quantifier: All, variable: \"x\", list: " + V("xs") +
                                   ", condition: " + V("x") + " })"},
      {"single(`my x` IN xs WHERE true)", "Quantifier(QuantifierExpression { quantifier: Single, variable: \"my x\", list: " +
                                         V("xs") + ", condition: Literal(Boolean(true)) })"},
      {"none(x IN xs)", "ERROR Missing required element: condition"},
      {"reduce(total = 0, n IN [1,2,3] | total + n)",
       "Reduce(ReduceExpression { accumulator: \"total\", init: " + I(0) + ", variable: \"n\", list: List([" + I(1) +
           ", " + I(2) + ", " + I(3) + "]), expression: " + B(V("total"), "Add", V("n")) + " })"},
      {"extract(x IN xs | x)", "ERROR Unexpected rule: expected atom, found extract_expression"},
      {"EXISTS { MATCH (n) RETURN n }",
       "ExistsSubquery(Query { parts: [SingleQuery { clauses: [Match(MatchClause { pattern: Pattern { parts: "
       "[PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some(\"n\"), labels: "
       "[], properties: None }, chain: [] }) }] }, where_clause: None, hints: [] }), Return(ReturnClause { projection: "
       "Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable(\"n\"), alias: None, "
       "original_text: Some(\"n\") }]), order_by: None, skip: None, limit: None } })] }], union_all: false })"},
  });
}

// The short form of EXISTS is expanded into a query with a MATCH and a RETURN *, so later code
// meets one shape. Comparing two built trees checks this without spelling the tree out.
TEST(ExpressionBuilder, ExistsPatternFormEqualsItsQueryForm) {
  auto a = parse_expression("EXISTS { (a)-->(b) WHERE b.x > 1 }");
  auto b = parse_expression("EXISTS { MATCH (a)-->(b) WHERE b.x > 1 RETURN * }");
  // Has to be fatal, because the next line dereferences both results.
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(fmt_expression(*a), fmt_expression(*b));
}

// Goes around parse_expression: the text is parsed under the pattern rule and the resulting pair
// is given straight to build_expression, which must answer with an error and not with a tree.
TEST(ExpressionBuilder, RefusesPairsThatAreNoExpression) {
  auto tree = parse(Rule::pattern, "(a)-->(b)");
  ASSERT_TRUE(tree.ok());
  auto r = build_expression(*tree->pairs().first());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt_build_error(r.error()), "Unexpected rule: expected expression, found pattern");
}

// A relationship pattern standing alone as an expression becomes a predicate node that holds the
// pattern.
TEST(ExpressionBuilder, PatternPredicate) {
  auto e = parse_expression("(a)-[:KNOWS]->(b)");
  ASSERT_TRUE(e.ok());
  // The kind is asserted first because the next line reads the node as a PatternPredicate.
  ASSERT_EQ(e->kind(), Expression::Kind::PatternPredicate);
  const Pattern& p = e->as<Expression::PatternPredicate>().pattern;
  ASSERT_EQ(p.parts.size(), 1u);
  // The start node is stored apart from the chain, so two nodes and one relationship make a chain
  // of length 1.
  EXPECT_EQ(std::get<PatternChain>(p.parts[0].element.v).chain.size(), 1u);
}

}  // namespace
}  // namespace quarl

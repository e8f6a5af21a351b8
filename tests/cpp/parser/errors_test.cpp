// Rejected texts and the exact renderings of parse errors.
#include <gtest/gtest.h>

#include <string>

#include "parser/parser.hpp"

namespace quarl {
namespace {

// Pins down how the parser rejects text, from the full rendering of an error to the plain fact of
// a refusal. error_of turns a parse into either the rendered error or the word PARSED, so a text
// accepted by mistake shows up as a mismatch. The expected renderings come from six or are written
// out in full. Later tests read the error's fields, build errors by hand to check the message
// wording, and run lists of texts that must fail or must parse.
std::string error_of(std::string_view text, Rule start = Rule::script) {
  auto r = parse(start, text);
  if (r.ok()) return "PARSED";
  return r.error().render();
}

// The caret argument is the padding before the marker, one character less than the column: ten
// spaces for 1:11. The line argument brings its own "1 | " margin.
std::string six(const char* loc, const char* line, const char* caret, const char* msg) {
  // " --> L:C" etc. for one-digit line numbers.
  return std::string(" --> ") + loc + "\n  |\n" + line + "\n  | " + caret + "^---\n  |\n  = " + msg;
}

// The order is part of the expected text and is not alphabetical: clause stands before AS. The
// pieces are joined as they are, so the space at the end of a piece must stay.
constexpr const char* kAfterReturnItem =
    "expected EOI, UNION, clause, AS, ORDER, SKIP, LIMIT, node_label, property_lookup, OR, XOR, "
    "AND, comparison_operator, PLUS, MINUS, MULT, DIV, MOD, predicate_expression, IN, or "
    "bracket_access";

TEST(ParseErrors, ExactRenderings) {
  struct Case {
    std::string text;
    std::string rendering;
  };
  // An error at the end of the text is placed one column past it: "RETURN 1 +" has ten characters
  // and fails at column 11. Blanks and comments are passed over first, so the text holding only a
  // comment fails at column 24, after its 23 characters.
  const Case cases[] = {
      {"RETURN 1 +", six("1:11", "1 | RETURN 1 +", "          ", "expected unary_expression")},
      {"RETURN 1;;", six("1:10", "1 | RETURN 1;;", "         ", "expected EOI or statement")},
      {"", six("1:1", "1 | ", "", "expected statement")},
      {"  /* only a comment */ ",
       six("1:24", "1 |   /* only a comment */ ", "                       ", "expected statement")},
      {"MATCH (n", six("1:9", "1 | MATCH (n", "        ", "expected node_label or properties")},
      {"RETURN a AS", six("1:12", "1 | RETURN a AS", "           ", "expected symbol")},
      {"CREATE INDEX", six("1:13", "1 | CREATE INDEX", "            ", "expected ON")},
      {"RETURN 'éé' x", six("1:13", "1 | RETURN 'éé' x", "            ", kAfterReturnItem)},
      {"RETURN a != b", six("1:10", "1 | RETURN a != b", "         ", kAfterReturnItem)},
      // CRLF ends a line; the carriage return is not shown.
      {"MATCH (n)\r\nRETRN n",
       " --> 2:1\n  |\n2 | RETRN n\n  | ^---\n  |\n  = expected EOI, UNION, clause, USING, "
       "WHERE, or left_arrow_head"},
      // Tabs before the error stay tabs in the underline.
      {"\tRETURN\t1 +", six("1:12", "1 | \tRETURN\t1 +", "\t      \t   ", "expected unary_expression")},
      // Two-digit line numbers widen the margin.
      {"RETURN 1\n\n\n\n\n\n\n\n\n\n\nRETURN 2 +",
       "  --> 12:11\n   |\n12 | RETURN 2 +\n   |           ^---\n   |\n   = expected unary_expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.rendering) << c.text;
}

TEST(ParseErrors, ErrorFields) {
  auto r = parse(Rule::script, "RETURN 'éé' x");
  ASSERT_FALSE(r.ok());
  // The position counts bytes from 0 and the column counts characters from 1. Before x there are
  // 12 characters, two of them é with two bytes each, which gives position 14 and column 13.
  EXPECT_EQ(r.error().position, 14u);
  EXPECT_EQ(r.error().line, 1u);
  EXPECT_EQ(r.error().column, 13u);
  EXPECT_EQ(r.error().expected.front(), Rule::EOI);
  // A lone carriage return does not start a line.
  auto cr = parse(Rule::script, "RETURN 1\r+");
  ASSERT_FALSE(cr.ok());
  EXPECT_EQ(cr.error().line, 1u);
  // The carriage return still counts as a column, although source_line leaves it out: ten
  // characters come before the error, but the line shown has nine.
  EXPECT_EQ(cr.error().column, 11u);
  EXPECT_EQ(cr.error().source_line, "RETURN 1+");
  EXPECT_EQ(fmt_parse_error(cr.error()), cr.error().render());
}

TEST(ParseErrors, MessageForms) {
  // The rules are put in order and repeats are dropped, so three entries give two names. Two names
  // are joined by "or" alone, while three take commas as well.
  ParseError e = make_parse_error("x", 0, {Rule::symbol, Rule::EOI, Rule::symbol});
  EXPECT_EQ(parse_error_message(e), "expected EOI or symbol");
  e = make_parse_error("x", 0, {Rule::MATCH});
  EXPECT_EQ(parse_error_message(e), "expected MATCH");
  e = make_parse_error("x", 0, {Rule::atom, Rule::MATCH, Rule::EOI});
  EXPECT_EQ(parse_error_message(e), "expected EOI, MATCH, or atom");
  // The fourth argument holds the unexpected rules, which come first in the message. If both lists
  // are empty, a fixed text is used.
  e = make_parse_error("x", 0, {Rule::atom}, {Rule::MATCH});
  EXPECT_EQ(parse_error_message(e), "unexpected MATCH; expected atom");
  e = make_parse_error("x", 0, {}, {Rule::MATCH});
  EXPECT_EQ(parse_error_message(e), "unexpected MATCH");
  e = make_parse_error("x", 0, {});
  EXPECT_EQ(parse_error_message(e), "unknown parsing error");
}

// Texts that must not parse as scripts.
TEST(ParseErrors, RejectedScripts) {
  const char* rejected[] = {
      ";RETURN 1", "RETURN 1;;RETURN 2", "RETURN 1 /* a /* b */ c */", "RETURN 1 /* open",
      "RETURN a AND b AND )",
      // Keywords need a boundary that excludes letters, digits and the underscore.
      "MATCH_x (n) RETURN n", "RETURN_x", "RETURNn 1", "RETURN1", "RETURN a AND_b",
      "OPTIONALMATCH (n) RETURN n", "RETURN a STARTSWITH b", "RETURN a ORDERBY a",
      "RETURN x ORDER BY x ASC_", "RETURN a IS NULL_",
      // Operators and predicates.
      "RETURN a < = b", "RETURN a IN b IN c", "RETURN a IS NULL IS NULL", "RETURN not",
      "RETURN a = NOT b", "RETURN a = ~b",
      // Clauses.
      "RETURN distinct", "RETURN a LIMIT 2 SKIP 1", "RETURN a,", "RETURN a, *", "RETURN",
      "MATCH (n) WITH", "WITH n WHERE n.y > 0 ORDER BY n.x", "UNWIND [1, 2] x",
      "MERGE (a), (b)", "MATCH (n) WHERE n.x = 1 USING SCAN n:Person", "SET n.age += 1",
      "SET n + = {b: 2}", "REMOVE n.age,", "FOREACH (x IN [1] | )",
      "FOREACH (x IN [1] | MATCH (n))", "CALL db.labels() YIELD *, a", "RETURN f(1,)",
      "RETURN f(,1)", "RETURN count(*", "RETURN CASE WHEN a THEN 1",
      // Patterns.
      "MATCH (a)->(b) RETURN a", "MATCH (a)<-(b) RETURN a", "MATCH (a)-(b) RETURN a",
      "MATCH (a)<->(b) RETURN a", "MATCH (n {x: 1}:A) RETURN n", "MATCH ((a)-->(b))-->(c)",
      "MATCH (a)-[r:A:B]->(b)", "MATCH (a)-[*-1]->(b)", "MATCH (a)-[r*2:KNOWS]->(b)",
      "MATCH (n:A|B) RETURN n", "MATCH p = shortestPath (a)--(b) RETURN p",
      "MATCH p = shortestPathX((a)--(b)) RETURN p",
      // Literals and names.
      "RETURN [1,]", "RETURN [,1]", "RETURN [1 2]", "RETURN {a: 1,}", "RETURN {'a': 1}",
      "RETURN {1: 2}", "RETURN '\\x41'", "RETURN '\\u00e'", "RETURN 'abc", "RETURN `abc",
      "RETURN ```", "RETURN $", "RETURN 1a", "RETURN n.1", "RETURN l[]", "RETURN l[n.x]",
      "RETURN l[--x]", "RETURN \f1", ("RETURN \xC2\xA0" "1"),
      // Schema commands.
      "CREATE INDEX ON Person(name)", "CREATE INDEX ON :Person(name, age)",
      "CREATE INDEX FOR (n:Person) ON (n.name)", "CREATE INDEX ON :Person(name) RETURN 1",
      "CREATE INDEX ON :A(x) CREATE INDEX ON :B(y)",
      "CREATE CONSTRAINT ON ( )-[r:KNOWS]->() ASSERT r.x IS UNIQUE",
      "CREATE CONSTRAINT ON ()- [r:KNOWS]->() ASSERT r.x IS UNIQUE",
      "CREATE CONSTRAINT ON ()-[r:KNOWS]- >() ASSERT r.x IS UNIQUE",
      "CREATE CONSTRAINT ON ()<-[r:KNOWS]-() ASSERT r.x IS UNIQUE",
      "CREATE CONSTRAINT ON (p) ASSERT p.x IS UNIQUE",
      "CREATE CONSTRAINT ON (n:P) ASSERT n.id IS NOT UNIQUE",
      "CREATE CONSTRAINT ON (n:P) ASSERT n.id.x IS UNIQUE",
  };
  // Only the refusal is checked here, not its place or message, so a text could fail for a
  // different reason than its group suggests.
  for (const char* text : rejected) EXPECT_FALSE(parse(Rule::script, text).ok()) << text;
}

TEST(ParseErrors, AcceptedNeighboursOfRejectedScripts) {
  const char* accepted[] = {
      "RETURN 1", "RETURN 1;", "RETURN 1 ; /* c */ RETURN 2 // end", "RETURN 1 //",
      "RETURN 6 / /* c */ 2", "RETURN /**/ 1 /*/*/", "RETURN a AND _b", "RETURN `distinct`",
      "RETURN a ORDER BY a SKIP 1 LIMIT 2", "RETURN a = (NOT b)", "RETURN (a IN b) IN c",
      "MATCH (return) RETURN return", "RETURN case, count, end",
      "CALL db.labels", "CALL db.labels() YIELD *", "SET n :Admin",
      "MATCH (a)-[r:KNOWS*1..3 {since: 2000}]->(b) RETURN a",
      "CREATE INDEX ON :Person(name); MATCH (n) RETURN n",
      "CREATE CONSTRAINT ON (n:P) ASSERT n.id IS NOT NULL",
      "MATCH (n) RETURN n UNION MATCH (n) RETURN n",
  };
  for (const char* text : accepted) EXPECT_TRUE(parse(Rule::script, text).ok()) << text;
}

}  // namespace
}  // namespace quarl

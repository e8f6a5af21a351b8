// Accepted texts and the pair trees they give (compact form of tree_text.hpp).
#include <gtest/gtest.h>

#include "tree_text.hpp"

namespace quarl {
namespace {

using testing::compact;

// One row: text is parsed from the rule start, and tree is the expected compact output. Starting
// at a small rule keeps the expected tree short. Text the rule leaves unread also belongs to tree,
// after " ~ ": number_literal on 12abc gives number_literal="12" ~ abc. A rejected text is written
// as the whole report, beginning with ERROR:.
struct Case {
  Rule start;
  const char* text;
  // Compared as a whole, so each space counts. Long trees are written as adjacent literals, which
  // C++ joins with nothing between them; the space at the end of a fragment is part of the
  // expected text.
  const char* tree;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the bad rows of a table.
// Each failure comes from the same source line, so the start rule and the input are added to the
// message to tell which row it was.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(compact(c.start, c.text), c.tree) << "start " << rule_name(c.start) << ": " << c.text;
  }
}

// Uses to_sexpr instead of compact, because compact leaves out expression levels that hold a
// single child. The nesting is the precedence order, loosest first: or_expression is outermost and
// the postfix level sits just above the atom. A level added to or moved in the grammar changes
// this string, while the tables below may not notice it.
TEST(Grammar, FullChainOfABareName) {
  auto r = parse(Rule::expression, "x");
  // ASSERT leaves the test here on failure, so r-> below is reached only when there is a result.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_sexpr(r->pairs()),
            "(expression (or_expression (xor_expression (and_expression (not_expression "
            "(comparison_expression (in_expression (string_list_null_predicate_expression "
            "(add_subtract_expression (multiply_divide_expression (power_expression "
            "(unary_expression (property_or_labels_expression (atom (variable symbol)))))))))))))))");
}

// Operators of one level lie flat in one node, in source order: 1 - 2 - 3 is a single
// add_subtract_expression with three operands, so grouping from the left or the right is up to the
// reader of the tree. A tighter level nests instead, as 2 * 3 does under PLUS. power_expression
// keeps no operator child, just its operands. In -2 ^ 2 the unary node is an operand of the power,
// so the sign belongs to the base.
TEST(Grammar, OperatorLevels) {
  // Rows with " ~ " fix where an expression stops. Comparisons may repeat, one
  // partial_comparison_expression for each, but IN and the predicates are taken once: x IN [1] IN
  // [[1]] ends before the second IN, and a IS NULL IS NULL before the second IS. These are not
  // errors here, because a parse started at expression may stop early; a script must reach EOI.
  run_table({
      {Rule::expression, "1 + 2 * 3",
       "(add_subtract_expression number_literal=\"1\" PLUS (multiply_divide_expression "
       "number_literal=\"2\" MULT number_literal=\"3\"))"},
      {Rule::expression, "1 - 2 - 3",
       "(add_subtract_expression number_literal=\"1\" MINUS number_literal=\"2\" MINUS "
       "number_literal=\"3\")"},
      {Rule::expression, "2 ^ 3 ^ 2",
       "(power_expression number_literal=\"2\" number_literal=\"3\" number_literal=\"2\")"},
      {Rule::expression, "-2 ^ 2",
       "(power_expression (unary_expression MINUS number_literal=\"2\") number_literal=\"2\")"},
      {Rule::expression, "- + - 1", "(unary_expression MINUS PLUS MINUS number_literal=\"1\")"},
      {Rule::expression, "NOT NOT a", "(not_expression NOT NOT symbol=\"a\")"},
      {Rule::expression, "a = b = c",
       "(comparison_expression symbol=\"a\" (partial_comparison_expression "
       "comparison_operator=\"=\" symbol=\"b\") (partial_comparison_expression "
       "comparison_operator=\"=\" symbol=\"c\"))"},
      {Rule::expression, "a<>b",
       "(comparison_expression symbol=\"a\" (partial_comparison_expression "
       "comparison_operator=\"<>\" symbol=\"b\"))"},
      {Rule::expression, "a>=b",
       "(comparison_expression symbol=\"a\" (partial_comparison_expression "
       "comparison_operator=\">=\" symbol=\"b\"))"},
      {Rule::expression, "a XOR b OR c",
       "(or_expression (xor_expression symbol=\"a\" XOR symbol=\"b\") OR symbol=\"c\")"},
      {Rule::expression, "a or b AND c",
       "(or_expression symbol=\"a\" OR (and_expression symbol=\"b\" AND symbol=\"c\"))"},
      {Rule::expression, "a AND NOT b",
       "(and_expression symbol=\"a\" AND (not_expression NOT symbol=\"b\"))"},
      // IN sits between comparisons and the predicates.
      {Rule::expression, "a = b IN c",
       "(comparison_expression symbol=\"a\" (partial_comparison_expression "
       "comparison_operator=\"=\" (in_expression symbol=\"b\" IN symbol=\"c\")))"},
      {Rule::expression, "a IN b + c",
       "(in_expression symbol=\"a\" IN (add_subtract_expression symbol=\"b\" PLUS symbol=\"c\"))"},
      {Rule::expression, "x IN [1] IN [[1]]",
       "(in_expression symbol=\"x\" IN (list_literal number_literal=\"1\")) ~ IN [[1]]"},
      // The string and null predicates take whole additive operands.
      {Rule::expression, "a + b STARTS WITH c",
       "(string_list_null_predicate_expression (add_subtract_expression symbol=\"a\" PLUS "
       "symbol=\"b\") (predicate_expression (string_predicate STARTS WITH_KW symbol=\"c\")))"},
      {Rule::expression, "a STARTS WITH b + c",
       "(string_list_null_predicate_expression symbol=\"a\" (predicate_expression "
       "(string_predicate STARTS WITH_KW (add_subtract_expression symbol=\"b\" PLUS "
       "symbol=\"c\"))))"},
      {Rule::expression, "-a IS NULL",
       "(string_list_null_predicate_expression (unary_expression MINUS symbol=\"a\") "
       "(predicate_expression (null_predicate IS NULL)))"},
      {Rule::expression, "a STARTS WITH -b",
       "(string_list_null_predicate_expression symbol=\"a\" (predicate_expression "
       "(string_predicate STARTS WITH_KW (unary_expression MINUS symbol=\"b\"))))"},
      {Rule::expression, "a starts /* c */ with b",
       "(string_list_null_predicate_expression symbol=\"a\" (predicate_expression "
       "(string_predicate STARTS WITH_KW symbol=\"b\")))"},
      {Rule::expression, "a IS NOT NULL",
       "(string_list_null_predicate_expression symbol=\"a\" (predicate_expression "
       "(null_predicate IS NOT NULL)))"},
      {Rule::expression, "name =~ 'A.*'",
       "(string_list_null_predicate_expression symbol=\"name\" (predicate_expression "
       "(string_predicate REGEX_MATCH string_literal=\"'A.*'\")))"},
      {Rule::expression, "a IS NULL IS NULL",
       "(string_list_null_predicate_expression symbol=\"a\" (predicate_expression "
       "(null_predicate IS NULL))) ~ IS NULL"},
      // Postfixes.
      {Rule::expression, "n:A:B.name",
       "(property_or_labels_expression symbol=\"n\" (node_labels (node_label symbol=\"A\") "
       "(node_label symbol=\"B\")) (property_lookup (property_key_name symbol=\"name\")))"},
      {Rule::expression, "n . `a b`",
       "(property_or_labels_expression symbol=\"n\" (property_lookup (property_key_name "
       "symbol=\"`a b`\")))"},
      {Rule::expression, "n.1", "symbol=\"n\" ~ .1"},
      // Keywords end at a word boundary that excludes the underscore.
      {Rule::expression, "a AND_b", "symbol=\"a\" ~ AND_b"},
      {Rule::expression, "a ANDb", "symbol=\"a\" ~ ANDb"},
      {Rule::expression, "true_flag", "symbol=\"true_flag\""},
      {Rule::expression, "null_count", "symbol=\"null_count\""},
      {Rule::expression, "not_done", "symbol=\"not_done\""},
      {Rule::expression, "nullable", "symbol=\"nullable\""},
  });
}

// Many rows are near misses between forms that begin alike. reduce(s = 0, x IN l) has no bar and
// falls back to an ordinary function call, CASE with no WHEN is a plain symbol, and [x IN l] is a
// list holding one IN test until a bar makes it a comprehension. (a)-(b) is a subtraction, while
// the second dash in (a)--(b) makes it a pattern. (1) - -(2) stays arithmetic, since (1) cannot be
// a node.
TEST(Grammar, AtomsAndSpecialForms) {
  // Brackets have their own smaller grammar. l[1 + 2 * 3] gives one flat bracket_expression with
  // PLUS and MULT side by side, so precedence must be applied when the tree is read. In l[--1] the
  // first minus is an operator and the second is part of the literal -1. A property lookup needs
  // parentheses inside brackets: l[(n.x)] is taken, but l[n.x] stops before the bracket.
  run_table({
      {Rule::expression, "count(*)", "count_all=\"count(*)\""},
      {Rule::expression, "count ( /* all */ * )", "count_all=\"count ( /* all */ * )\""},
      {Rule::expression, "Count(*)", "count_all=\"Count(*)\""},
      {Rule::expression, "count(DISTINCT x)",
       "(function_invocation (function_name namespace symbol=\"count\") DISTINCT symbol=\"x\")"},
      {Rule::expression, "collect(DISTINCT)",
       "(function_invocation (function_name namespace symbol=\"collect\") DISTINCT)"},
      {Rule::expression, "f(distinct_x)",
       "(function_invocation (function_name namespace symbol=\"f\") symbol=\"distinct_x\")"},
      {Rule::expression, "f()", "(function_invocation (function_name namespace symbol=\"f\"))"},
      {Rule::expression, "a.b.c(x)",
       "(function_invocation (function_name (namespace symbol=\"a\" symbol=\"b\") "
       "symbol=\"c\") symbol=\"x\")"},
      {Rule::expression, "toUpper (x)",
       "(function_invocation (function_name namespace symbol=\"toUpper\") symbol=\"x\")"},
      {Rule::expression, "exists(n.x)",
       "(function_invocation (function_name namespace symbol=\"exists\") "
       "(property_or_labels_expression symbol=\"n\" (property_lookup (property_key_name "
       "symbol=\"x\"))))"},
      {Rule::expression, "[x IN l]",
       "(list_literal (in_expression symbol=\"x\" IN symbol=\"l\"))"},
      {Rule::expression, "[x IN l WHERE x > 1 | x * 2]",
       "(list_comprehension (filter_expression symbol=\"x\" IN symbol=\"l\" WHERE "
       "(comparison_expression symbol=\"x\" (partial_comparison_expression "
       "comparison_operator=\">\" number_literal=\"1\"))) (multiply_divide_expression "
       "symbol=\"x\" MULT number_literal=\"2\"))"},
      {Rule::expression, "[x IN l | x]",
       "(list_comprehension (filter_expression symbol=\"x\" IN symbol=\"l\") symbol=\"x\")"},
      {Rule::expression, "[(a)-->(b) | b]",
       "(pattern_comprehension (relationships_pattern (node_pattern symbol=\"a\") "
       "(pattern_element_chain (relationship_pattern right_arrow_head) (node_pattern "
       "symbol=\"b\"))) symbol=\"b\")"},
      {Rule::expression, "[p = (a)-->(b) WHERE b.x > 1 | p]",
       "(pattern_comprehension symbol=\"p\" (relationships_pattern (node_pattern symbol=\"a\") "
       "(pattern_element_chain (relationship_pattern right_arrow_head) (node_pattern "
       "symbol=\"b\"))) (where_clause WHERE (comparison_expression "
       "(property_or_labels_expression symbol=\"b\" (property_lookup (property_key_name "
       "symbol=\"x\"))) (partial_comparison_expression comparison_operator=\">\" "
       "number_literal=\"1\"))) symbol=\"p\")"},
      {Rule::expression, "all(x IN l WHERE x)",
       "(quantifier ALL (filter_expression symbol=\"x\" IN symbol=\"l\" WHERE symbol=\"x\"))"},
      {Rule::expression, "ANY(x IN l)",
       "(quantifier ANY_KW (filter_expression symbol=\"x\" IN symbol=\"l\"))"},
      {Rule::expression, "single (x IN l)",
       "(quantifier SINGLE (filter_expression symbol=\"x\" IN symbol=\"l\"))"},
      {Rule::expression, "anything(x)",
       "(function_invocation (function_name namespace symbol=\"anything\") symbol=\"x\")"},
      {Rule::expression, "reduce(s = 0, x IN l | s + x)",
       "(reduce_expression symbol=\"s\" number_literal=\"0\" symbol=\"x\" IN symbol=\"l\" "
       "(add_subtract_expression symbol=\"s\" PLUS symbol=\"x\"))"},
      {Rule::expression, "reduce(s = 0, x IN l)",
       "(function_invocation (function_name namespace symbol=\"reduce\") (comparison_expression "
       "symbol=\"s\" (partial_comparison_expression comparison_operator=\"=\" "
       "number_literal=\"0\")) (in_expression symbol=\"x\" IN symbol=\"l\"))"},
      {Rule::expression, "extract(x IN l | x)",
       "(extract_expression (filter_expression symbol=\"x\" IN symbol=\"l\") symbol=\"x\")"},
      {Rule::expression, "CASE x WHEN 1 THEN 'a' ELSE 'b' END",
       "(case_expression CASE symbol=\"x\" (case_alternatives WHEN number_literal=\"1\" THEN "
       "string_literal=\"'a'\") (else_clause ELSE string_literal=\"'b'\") END)"},
      {Rule::expression, "CASE WHEN a THEN 1 WHEN b THEN 2 END",
       "(case_expression CASE (case_alternatives WHEN symbol=\"a\" THEN number_literal=\"1\") "
       "(case_alternatives WHEN symbol=\"b\" THEN number_literal=\"2\") END)"},
      {Rule::expression, "case", "symbol=\"case\""},
      {Rule::expression, "CASE END", "symbol=\"CASE\" ~ END"},
      {Rule::expression, "EXISTS { (a)-->(b) WHERE a.x }",
       "(existential_subquery EXISTS (pattern_element (node_pattern symbol=\"a\") "
       "(pattern_element_chain (relationship_pattern right_arrow_head) (node_pattern "
       "symbol=\"b\"))) (where_clause WHERE (property_or_labels_expression symbol=\"a\" "
       "(property_lookup (property_key_name symbol=\"x\")))))"},
      {Rule::expression, "EXISTS { MATCH (n) RETURN n }",
       "(existential_subquery EXISTS (regular_query (single_query (clause (match_clause MATCH "
       "(pattern_element (node_pattern symbol=\"n\")))) (clause (return_clause RETURN (projection_body "
       "(projection_items (projection_item symbol=\"n\"))))))))"},
      {Rule::expression, "(a)-(b)",
       "(add_subtract_expression (parenthesized_expression symbol=\"a\") MINUS "
       "(parenthesized_expression symbol=\"b\"))"},
      {Rule::expression, "(a)--(b)",
       "(relationships_pattern (node_pattern symbol=\"a\") (pattern_element_chain "
       "relationship_pattern=\"--\" (node_pattern symbol=\"b\")))"},
      {Rule::expression, "(1) - -(2)",
       "(add_subtract_expression (parenthesized_expression number_literal=\"1\") MINUS "
       "(unary_expression MINUS (parenthesized_expression number_literal=\"2\")))"},
      {Rule::expression, "(n:Person)",
       "(parenthesized_expression (property_or_labels_expression symbol=\"n\" (node_labels "
       "(node_label symbol=\"Person\"))))"},
      {Rule::expression, "(a)-->()<--(c)",
       "(relationships_pattern (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern right_arrow_head) node_pattern=\"()\") (pattern_element_chain "
       "(relationship_pattern left_arrow_head) (node_pattern symbol=\"c\")))"},
      // Index and slice access.
      {Rule::expression, "l[1..3]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "(slice_expression number_literal=\"1\" number_literal=\"3\"))))"},
      {Rule::expression, "l[..]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "slice_expression=\"..\")))"},
      {Rule::expression, "l[1]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "number_literal=\"1\")))"},
      {Rule::expression, "l[--1]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "(bracket_unary MINUS number_literal=\"-1\"))))"},
      {Rule::expression, "l[1 + 2 * 3]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "(bracket_expression number_literal=\"1\" PLUS number_literal=\"2\" MULT "
       "number_literal=\"3\"))))"},
      {Rule::expression, "l[(n.x)]",
       "(property_or_labels_expression symbol=\"l\" (bracket_access (bracket_contents "
       "(parenthesized_expression (property_or_labels_expression symbol=\"n\" "
       "(property_lookup (property_key_name symbol=\"x\")))))))"},
      {Rule::expression, "l[n.x]", "symbol=\"l\" ~ [n.x]"},
      {Rule::expression, "m['key']",
       "(property_or_labels_expression symbol=\"m\" (bracket_access (bracket_contents "
       "string_literal=\"'key'\")))"},
  });
}

// number_literal takes its own minus sign here, whereas in an expression such as -2 ^ 2 the sign
// becomes a separate MINUS. A dot is consumed only with a digit after it, so 1..3 stops at 1 and
// leaves the two dots for slices and ranges. The hex prefix is lower case only: 0X1F reads 0 and
// leaves X1F. In 0x1e5 the e is a hex digit, not an exponent.
TEST(Grammar, LiteralsParametersAndNames) {
  // Texts stay raw: quotes, backslashes and backticks are kept and escapes are not decoded. A
  // doubled backtick continues a quoted name, so `a``b` is one symbol, while `a`b` ends at the
  // second backtick. Plain names are ASCII and stop at ï; for the same reason é ends the keyword
  // in MATCHé. The digits of a numbered parameter may be spaced apart: $1 2 is one leaf whose text
  // still contains the space.
  run_table({
      {Rule::number_literal, "-1.5e3", "number_literal=\"-1.5e3\""},
      {Rule::number_literal, "-.5", "number_literal=\"-.5\""},
      {Rule::number_literal, "0x1e5", "number_literal=\"0x1e5\""},
      {Rule::number_literal, "0X1F", "number_literal=\"0\" ~ X1F"},
      {Rule::number_literal, "0o8", "number_literal=\"0\" ~ o8"},
      {Rule::number_literal, "1.e5", "number_literal=\"1\" ~ .e5"},
      {Rule::number_literal, "1..3", "number_literal=\"1\" ~ ..3"},
      {Rule::number_literal, "1e", "number_literal=\"1\" ~ e"},
      {Rule::number_literal, ".5e2", "number_literal=\".5e2\""},
      {Rule::number_literal, "12abc", "number_literal=\"12\" ~ abc"},
      {Rule::literal, "'a\\'b'", "string_literal=\"'a\\'b'\""},
      {Rule::literal, "\"a\\\"b\"", "string_literal=\"\"a\\\"b\"\""},
      {Rule::literal, "'\\u00e9f'", "string_literal=\"'\\u00e9f'\""},
      {Rule::literal, "'a // b /* c'", "string_literal=\"'a // b /* c'\""},
      {Rule::literal, "'line\none'", "string_literal=\"'line\none'\""},
      {Rule::literal, "''", "string_literal=\"''\""},
      {Rule::literal, "True", "(boolean_literal TRUE)"},
      {Rule::literal, "NULL", "null_literal=\"NULL\""},
      {Rule::literal, "{}", "map_literal=\"{}\""},
      {Rule::literal, "{ a : 1 , /* c */ `b c` : [2] }",
       "(map_literal (map_entry (property_key_name symbol=\"a\") number_literal=\"1\") "
       "(map_entry (property_key_name symbol=\"`b c`\") (list_literal number_literal=\"2\")))"},
      {Rule::literal, "{match: 1}",
       "(map_literal (map_entry (property_key_name symbol=\"match\") "
       "number_literal=\"1\"))"},
      {Rule::literal, "[]", "list_literal=\"[]\""},
      {Rule::parameter, "$name", "(parameter symbol=\"name\")"},
      {Rule::parameter, "$ /* c */ name", "(parameter symbol=\"name\")"},
      {Rule::parameter, "$`a b`", "(parameter symbol=\"`a b`\")"},
      {Rule::parameter, "$1 2", "parameter=\"$1 2\""},
      {Rule::parameter, "$12 x", "parameter=\"$12\" ~ x"},
      {Rule::parameter, "$1a", "parameter=\"$1\" ~ a"},
      {Rule::symbol, "_", "symbol=\"_\""},
      {Rule::symbol, "x y", "symbol=\"x\" ~ y"},
      {Rule::symbol, "`a``b`", "symbol=\"`a``b`\""},
      {Rule::symbol, "`a```", "symbol=\"`a```\""},
      {Rule::symbol, "``", "symbol=\"``\""},
      {Rule::symbol, "`a`b`", "symbol=\"`a`\" ~ b`"},
      {Rule::symbol, "naïve", "symbol=\"na\" ~ ïve"},
      {Rule::MATCH, "MATCHé", "MATCH ~ é"},
      {Rule::ASC, "Ascending", "ASC"},
      {Rule::DESC, "desc", "DESC"},
      {Rule::EOI, "", "EOI"},
      // The bare "null" of reserved_word has no boundary; ASC takes the long form first.
      {Rule::reserved_word, "nullx", "reserved_word=\"null\" ~ x"},
      {Rule::reserved_word, "ascending", "(reserved_word ASC)"},
  });
}

// Direction is shown by arrow head children alone. --> has right_arrow_head, <--> has both, and a
// bare -- has none, so it appears as a leaf with its text. Extra parentheses are kept as nested
// pattern_element nodes, one for each pair: (((a))) gives three levels. The parts of an arrow are
// separate tokens, so - > with a space equals ->.
TEST(Grammar, Patterns) {
  // A range with one bound has one integer_literal whichever side it is on: [*..3] and [* 2 ..]
  // have the same shape, and only the text of range_literal tells lower from upper. The last row
  // fails because labels must come before properties. The report points at column 9, the closing
  // brace, and lists what could have followed the value 1, so a new operator or postfix rule can
  // change this string.
  run_table({
      {Rule::pattern, "(a:Person {name: 'x'})-[r:KNOWS*1..3]->(b)",
       "(pattern_element (node_pattern symbol=\"a\" (node_labels (node_label "
       "symbol=\"Person\")) (properties (map_literal (map_entry (property_key_name "
       "symbol=\"name\") string_literal=\"'x'\")))) (pattern_element_chain (relationship_pattern "
       "(rel_detail symbol=\"r\" (rel_types (rel_type_name symbol=\"KNOWS\")) (range_literal "
       "integer_literal=\"1\" integer_literal=\"3\")) right_arrow_head) (node_pattern "
       "symbol=\"b\")))"},
      {Rule::pattern, "()", "(pattern_element node_pattern=\"()\")"},
      {Rule::pattern, "(n $props)",
       "(pattern_element (node_pattern symbol=\"n\" (properties (parameter symbol=\"props\"))))"},
      {Rule::pattern, "((a)-->(b))",
       "(pattern_element (pattern_element (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern right_arrow_head) (node_pattern symbol=\"b\"))))"},
      {Rule::pattern, "(((a)))",
       "(pattern_element (pattern_element (pattern_element (node_pattern symbol=\"a\"))))"},
      {Rule::pattern, "(a)<-->(b)",
       "(pattern_element (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern left_arrow_head right_arrow_head) (node_pattern symbol=\"b\")))"},
      {Rule::pattern, "(a) - [r:T] - > (b)",
       "(pattern_element (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern (rel_detail symbol=\"r\" (rel_types (rel_type_name "
       "symbol=\"T\"))) right_arrow_head) (node_pattern symbol=\"b\")))"},
      {Rule::pattern, "(a)-[:A|:B | C]-(b)",
       "(pattern_element (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern (rel_detail (rel_types (rel_type_name symbol=\"A\") "
       "(rel_type_name symbol=\"B\") (rel_type_name symbol=\"C\")))) (node_pattern "
       "symbol=\"b\")))"},
      {Rule::pattern, "(a)-[]->(b)",
       "(pattern_element (node_pattern symbol=\"a\") (pattern_element_chain "
       "(relationship_pattern rel_detail=\"[]\" right_arrow_head) (node_pattern symbol=\"b\")))"},
      {Rule::pattern, "p = shortestPath((a)-[*]-(b))",
       "(pattern_part symbol=\"p\" (shortest_path_pattern (pattern_element (node_pattern "
       "symbol=\"a\") (pattern_element_chain (relationship_pattern (rel_detail "
       "range_literal=\"*\")) (node_pattern symbol=\"b\")))))"},
      {Rule::pattern, "allshortestpaths ((a)--(b))",
       "(all_shortest_paths_pattern (pattern_element (node_pattern symbol=\"a\") "
       "(pattern_element_chain relationship_pattern=\"--\" (node_pattern symbol=\"b\"))))"},
      {Rule::pattern, "(a), (b)",
       "(pattern (pattern_element (node_pattern symbol=\"a\")) (pattern_element "
       "(node_pattern symbol=\"b\")))"},
      {Rule::rel_detail, "[*0x2..0o7]",
       "(rel_detail (range_literal integer_literal=\"0x2\" integer_literal=\"0o7\"))"},
      {Rule::rel_detail, "[*..3]", "(rel_detail (range_literal integer_literal=\"3\"))"},
      {Rule::rel_detail, "[* 2 ..]", "(rel_detail (range_literal integer_literal=\"2\"))"},
      {Rule::pattern, "(n {x: 1}:A)", "ERROR:\n --> 1:9\n  |\n1 | (n {x: 1}:A)\n  |         ^---\n  |\n  = expected "
       "node_label, property_lookup, OR, XOR, AND, comparison_operator, PLUS, MINUS, MULT, DIV, "
       "MOD, predicate_expression, IN, or bracket_access"},
  });
}

// Punctuation leaves no pair. SET n = {a: 1} and n += $p both give a set_item with a target and a
// value, so replacing and adding differ only in the text of set_item. The star in RETURN *, a is
// likewise absent from the tree. An unqualified procedure still gets an empty namespace child,
// which keeps the name in second place: labels(1, 'a') and db.labels() are read the same way.
TEST(Grammar, Clauses) {
  // In WITH, the order, skip and limit clauses are inside projection_body, but WHERE is its
  // sibling. Labels in hints are bare symbols, not node_label as in patterns. DESCENDING and DESC
  // give the same DESC pair, so the spelling survives only in the span. FOREACH wraps each inner
  // clause in its own update_clause, including a nested FOREACH.
  run_table({
      {Rule::match_clause,
       "OPTIONAL MATCH (n) USING SCAN n:Person USING JOIN ON a, b WHERE n.age > 3",
       "(match_clause OPTIONAL MATCH (pattern_element (node_pattern symbol=\"n\")) (hint USING "
       "(scan_hint SCAN symbol=\"n\" symbol=\"Person\")) (hint USING (join_hint JOIN ON "
       "symbol=\"a\" symbol=\"b\")) (where_clause WHERE (comparison_expression "
       "(property_or_labels_expression symbol=\"n\" (property_lookup (property_key_name "
       "symbol=\"age\"))) (partial_comparison_expression comparison_operator=\">\" "
       "number_literal=\"3\"))))"},
      {Rule::match_clause, "MATCH (n) USING INDEX n:Person(name)",
       "(match_clause MATCH (pattern_element (node_pattern symbol=\"n\")) (hint USING "
       "(index_hint INDEX symbol=\"n\" symbol=\"Person\" (property_key_name symbol=\"name\"))))"},
      {Rule::merge_clause, "MERGE (n) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2",
       "(merge_clause MERGE (pattern_element (node_pattern symbol=\"n\")) (merge_action ON "
       "CREATE (set_clause SET (set_item (property_expr symbol=\"n\" (property_lookup "
       "(property_key_name symbol=\"c\"))) number_literal=\"1\"))) (merge_action ON MATCH "
       "(set_clause SET (set_item (property_expr symbol=\"n\" (property_lookup "
       "(property_key_name symbol=\"m\"))) number_literal=\"2\"))))"},
      {Rule::set_clause, "SET n = {a: 1}, n += $p, n :Admin:Staff",
       "(set_clause SET (set_item symbol=\"n\" (map_literal (map_entry (property_key_name "
       "symbol=\"a\") number_literal=\"1\"))) (set_item symbol=\"n\" (parameter symbol=\"p\")) "
       "(set_item symbol=\"n\" (node_labels (node_label symbol=\"Admin\") (node_label "
       "symbol=\"Staff\"))))"},
      {Rule::delete_clause, "DETACH DELETE a, b",
       "(delete_clause DETACH DELETE (expression_list symbol=\"a\" symbol=\"b\"))"},
      {Rule::remove_clause, "REMOVE n.age, n:Admin",
       "(remove_clause REMOVE (remove_item (property_expr symbol=\"n\" (property_lookup "
       "(property_key_name symbol=\"age\")))) (remove_item symbol=\"n\" (node_labels "
       "(node_label symbol=\"Admin\"))))"},
      {Rule::with_clause, "WITH n ORDER BY n DESC SKIP 1 LIMIT 2 WHERE n",
       "(with_clause WITH (projection_body (projection_items (projection_item symbol=\"n\")) "
       "(order_clause ORDER BY (order_item symbol=\"n\" DESC)) (skip_clause SKIP "
       "number_literal=\"1\") (limit_clause LIMIT number_literal=\"2\")) (where_clause WHERE "
       "symbol=\"n\"))"},
      {Rule::order_clause, "ORDER/* x */BY a ASC, b DESCENDING, c",
       "(order_clause ORDER BY (order_item symbol=\"a\" ASC) (order_item symbol=\"b\" DESC) "
       "(order_item symbol=\"c\"))"},
      {Rule::foreach_clause, "FOREACH (x IN [1] | CREATE (:N) FOREACH (y IN x | REMOVE y.a))",
       "(foreach_clause FOREACH symbol=\"x\" IN (list_literal number_literal=\"1\") "
       "(update_clause (create_clause CREATE (pattern_element (node_pattern (node_labels "
       "(node_label symbol=\"N\")))))) (update_clause (foreach_clause FOREACH symbol=\"y\" IN "
       "symbol=\"x\" (update_clause (remove_clause REMOVE (remove_item (property_expr "
       "symbol=\"y\" (property_lookup (property_key_name symbol=\"a\")))))))))"},
      {Rule::clause, "CALL db.labels() YIELD label AS l, x WHERE l",
       "(clause (call_clause CALL (procedure_call (procedure_name (namespace symbol=\"db\") "
       "symbol=\"labels\")) (yield_clause YIELD (yield_items (yield_item symbol=\"label\" AS "
       "symbol=\"l\") (yield_item symbol=\"x\")) (where_clause WHERE symbol=\"l\"))))"},
      {Rule::clause, "call DB.LABELS ( )",
       "(clause (call_clause CALL (procedure_call (procedure_name (namespace symbol=\"DB\") "
       "symbol=\"LABELS\"))))"},
      {Rule::clause, "CALL labels(1, 'a') YIELD *",
       "(clause (call_clause CALL (procedure_call (procedure_name namespace symbol=\"labels\") "
       "number_literal=\"1\" string_literal=\"'a'\") (yield_clause YIELD yield_items=\"*\")))"},
      {Rule::return_clause, "RETURN *, a",
       "(return_clause RETURN (projection_body (projection_items (projection_item "
       "symbol=\"a\"))))"},
      {Rule::return_clause, "RETURN DISTINCT a AS b",
       "(return_clause RETURN (projection_body DISTINCT (projection_items (projection_item "
       "symbol=\"a\" AS symbol=\"b\"))))"},
      {Rule::unwind_clause, "UNWIND [1, 2] AS x",
       "(unwind_clause UNWIND (list_literal number_literal=\"1\" number_literal=\"2\") AS "
       "symbol=\"x\")"},
  });
}

// Node and relationship constraints give the same constraint_pattern, a variable and a name:
// (p:Person) and () -[ r : KNOWS ]-> () differ only in text. The semicolon has no pair, and the
// last one may be left out. Clause order is not checked at this level: RETURN 1 MATCH (n) CREATE
// (m) is one single_query with three clauses.
TEST(Grammar, Statements) {
  // In a union the first single_query is a direct child of regular_query, and each later one sits
  // inside its union_clause. The ALL keyword is a child of the clause it belongs to, so UNION ALL
  // and a plain union can be mixed in one query and still be told apart.
  run_table({
      {Rule::script, "CREATE INDEX ON :Person(name)",
       "(script (statement (schema_command (create_index CREATE INDEX ON symbol=\"Person\" "
       "(property_key_name symbol=\"name\")))) EOI)"},
      {Rule::script, "drop index on : `My Label` ( name ) ;",
       "(script (statement (schema_command (drop_index DROP_KW INDEX ON symbol=\"`My Label`\" "
       "(property_key_name symbol=\"name\")))) EOI)"},
      {Rule::script, "CREATE CONSTRAINT ON (p:Person) ASSERT p.email IS UNIQUE",
       "(script (statement (schema_command (create_constraint CREATE CONSTRAINT ON "
       "(constraint_pattern symbol=\"p\" symbol=\"Person\") ASSERT (constraint_expr "
       "symbol=\"p\" symbol=\"email\" IS UNIQUE)))) EOI)"},
      {Rule::script, "DROP CONSTRAINT ON () -[ r : KNOWS ]-> () ASSERT r.since IS NOT NULL",
       "(script (statement (schema_command (drop_constraint DROP_KW CONSTRAINT ON "
       "(constraint_pattern symbol=\"r\" symbol=\"KNOWS\") ASSERT (constraint_expr symbol=\"r\" "
       "symbol=\"since\" IS NOT NULL)))) EOI)"},
      {Rule::script, "RETURN 1 ; /* c */ RETURN 2 // end",
       "(script (statement (query (regular_query (single_query (clause (return_clause RETURN "
       "(projection_body (projection_items (projection_item number_literal=\"1\"))))))))) "
       "(statement (query (regular_query (single_query (clause (return_clause RETURN "
       "(projection_body (projection_items (projection_item number_literal=\"2\")))))))))"
       " EOI)"},
      {Rule::regular_query, "MATCH (a) UNION ALL MATCH (b) union MATCH (c)",
       "(regular_query (single_query (clause (match_clause MATCH (pattern_element (node_pattern "
       "symbol=\"a\"))))) (union_clause UNION ALL (single_query (clause (match_clause MATCH "
       "(pattern_element (node_pattern symbol=\"b\")))))) (union_clause UNION (single_query "
       "(clause (match_clause MATCH (pattern_element (node_pattern symbol=\"c\")))))))"},
      {Rule::single_query, "RETURN 1 MATCH (n) CREATE (m)",
       "(single_query (clause (return_clause RETURN (projection_body (projection_items "
       "(projection_item number_literal=\"1\"))))) (clause (match_clause MATCH (pattern_element "
       "(node_pattern symbol=\"n\")))) (clause (create_clause CREATE (pattern_element "
       "(node_pattern symbol=\"m\")))))"},
      {Rule::reserved_word, "null", "reserved_word=\"null\""},
      {Rule::reserved_word, "ascending", "(reserved_word ASC)"},
  });
}

// Pairs of spelled-differently texts that must give the same rules in the
// same order.
TEST(Grammar, SpacingAndCaseDoNotChangeTheTree) {
  // Flattens a parse to its rule names in record order. Spans, texts and nesting depth are left
  // out, because spacing moves the spans even when the tree is the same.
  auto rules_of = [](std::string_view text) {
    auto r = parse(Rule::script, text);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and the lambda returns a
    // string. Two rejected texts would both give an empty string and compare equal; this check
    // still fails the test.
    EXPECT_TRUE(r.ok()) << text;
    std::string out;
    if (r.ok())
      for (const PairRecord& rec : r->records) out += std::string(rule_name(rec.rule)) + " ";
    return out;
  };
  // Each pair isolates one kind of difference: no space around parentheses, comments between
  // tokens, letter case, leading blanks with a closing semicolon, and CRLF line ends. In RETURN 6
  // //2 the two slashes start a comment, so no DIV or second number may appear.
  const std::pair<const char*, const char*> same[] = {
      {"MATCH(n)RETURN n", "MATCH ( n ) RETURN n"},
      {"MATCH (n) RETURN n", "MATCH /* c */ (n) // x\nRETURN n"},
      {"return a", "ReTuRn a"},
      {"RETURN 1", "\t\r\n RETURN 1;  // trailing\n"},
      {"RETURN 6", "RETURN 6 //2"},
      {"MATCH (n) RETURN n", "MATCH (n)\r\nRETURN n\r\n"},
  };
  for (auto [a, b] : same) EXPECT_EQ(rules_of(a), rules_of(b)) << a << " | " << b;
}

TEST(Grammar, SpansAndTexts) {
  auto r = parse(Rule::script, "RETURN 1");
  ASSERT_TRUE(r.ok());
  // The first pair of a script parse is the script itself. Offsets are counted from zero and the
  // end is exclusive, so the eight characters of RETURN 1 give 0 and 8.
  Pair script = *r->pairs().first();
  EXPECT_EQ(script.rule(), Rule::script);
  EXPECT_EQ(script.start(), 0u);
  EXPECT_EQ(script.end(), 8u);
  // The two children are the statement and EOI. EOI has a record of its own although it covers no
  // text, hence the empty span at 8.
  ASSERT_EQ(script.inner().size(), 2u);
  Pair eoi = *script.find_inner(Rule::EOI);
  EXPECT_EQ(eoi.start(), 8u);
  EXPECT_EQ(eoi.end(), 8u);

  // Gives the text of the first record of the wanted rule, in record order, so a test with several
  // matches sees only the earliest. ERROR marks a rejected input and NONE a rule that never
  // appeared; both differ from an empty string, which is a real result for an empty span.
  auto text_of = [](Rule start, std::string_view text, Rule wanted) -> std::string {
    auto res = parse(start, text);
    if (!res.ok()) return "ERROR";
    // The Pair is built from raw pointers into the records and the input, so its text is copied
    // into a string before res goes out of scope.
    for (std::uint32_t i = 0; i < res->records.size(); ++i)
      if (res->records[i].rule == wanted)
        return std::string(Pair(res->records.data(), text.data(), i).text());
    return "NONE";
  };
  // The skip before an absent trailing option stays in the span; a failed
  // later pass of a repetition gives its skip back.
  EXPECT_EQ(text_of(Rule::script, "MATCH (n:A:B ) RETURN n", Rule::node_labels), ":A:B");
  // The same rule keeps or drops the blank depending on the number of labels. With one label, the
  // blank was skipped while looking for an optional second one and stays: ":A ". With two, the
  // failed try for a third restores the position: ":A:B". Code that needs exact names has to read
  // the symbol children, not this span.
  EXPECT_EQ(text_of(Rule::script, "MATCH (n:A ) RETURN n", Rule::node_labels), ":A ");
  EXPECT_EQ(text_of(Rule::script, "RETURN n.x  AS y", Rule::property_or_labels_expression), "n.x");
  // The outer rule keeps the two blanks that the inner postfix rule above gave back, so a parent
  // can end later than its last visible token.
  EXPECT_EQ(text_of(Rule::script, "RETURN n.x  AS y", Rule::expression), "n.x  ");
  EXPECT_EQ(text_of(Rule::script, "RETURN a ;", Rule::projection_body), "a ");
  EXPECT_EQ(text_of(Rule::script, "RETURN a + 1 ", Rule::or_expression), "a + 1 ");
  // The blank was skipped while looking for the dots of an upper bound, which are absent here.
  EXPECT_EQ(text_of(Rule::script, "MATCH (a)-[*2 ]->(b) RETURN a", Rule::range_literal), "*2 ");
  // The star has no pair of its own, so this span is where it can still be seen.
  EXPECT_EQ(text_of(Rule::script, "RETURN *, a", Rule::projection_items), "*, a");
  // The rule name is fixed, but the text keeps the spelling of the input.
  EXPECT_EQ(text_of(Rule::script, "match (n) return n", Rule::MATCH), "match");
  // A script must consume everything, so the dangling AND rejects the whole input. Started at
  // expression, as below, the parse gives the last AND back and succeeds with the part before it.
  EXPECT_EQ(text_of(Rule::script, "RETURN a AND b AND )", Rule::and_expression), "ERROR");
  EXPECT_EQ(text_of(Rule::expression, "a AND b AND", Rule::and_expression), "a AND b ");
  // The empty namespace is a record with an empty span, so the result is "" and not NONE.
  EXPECT_EQ(text_of(Rule::script, "CALL labels()", Rule::namespace_), "");
  // The span includes the dot before the function name; the parts themselves are the symbol
  // children x and y.
  EXPECT_EQ(text_of(Rule::script, "RETURN x.y.f(1)", Rule::namespace_), "x.y.");
  // The leading dots in the text show that the lower bound is the missing one.
  EXPECT_EQ(text_of(Rule::script, "RETURN l[..3]", Rule::slice_expression), "..3");
}

}  // namespace
}  // namespace quarl

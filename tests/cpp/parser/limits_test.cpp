// Hostile inputs: deep nesting, megabyte queries, and nestings that a
// parser without its per-position memo reads exponentially often.
#include <gtest/gtest.h>

#include <string>

#include "parser/parser.hpp"

namespace quarl {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool is_nesting_error(const Result<ParseTree, ParseError>& r) {
  return !r.ok() && r.error().custom_message == "nesting deeper than 200 levels";
}

TEST(Limits, NestingBoundaries) {
  // The expression of the projection is level 1; each parenthesis adds one.
  auto parens = [](int n) {
    return "RETURN " + repeat("(", n) + "1" + repeat(")", n);
  };
  EXPECT_TRUE(parse(Rule::script, parens(199)).ok());
  EXPECT_TRUE(is_nesting_error(parse(Rule::script, parens(200))));

  auto patterns = [](int n) { return "MATCH " + repeat("(", n) + "a" + repeat(")", n) + " RETURN a"; };
  EXPECT_TRUE(parse(Rule::script, patterns(200)).ok());
  EXPECT_TRUE(is_nesting_error(parse(Rule::script, patterns(201))));

  // The list expression of the innermost FOREACH is one level deeper still.
  auto foreach_ = [](int n) {
    return repeat("FOREACH (x IN l | ", n) + "SET x.a = 1" + repeat(")", n);
  };
  EXPECT_TRUE(parse(Rule::script, foreach_(199)).ok());
  EXPECT_TRUE(is_nesting_error(parse(Rule::script, foreach_(200))));
}

TEST(Limits, NestingErrorRendering) {
  std::string text = "RETURN " + repeat("(", 300);
  auto r = parse(Rule::script, text);
  ASSERT_FALSE(r.ok());
  // The refused attempt is the expression after the 200th parenthesis.
  EXPECT_EQ(r.error().position, 207u);
  std::string expected = " --> 1:208\n  |\n1 | " + text + "\n  | " + std::string(207, ' ') +
                         "^---\n  |\n  = nesting deeper than 200 levels";
  EXPECT_EQ(r.error().render(), expected);
}

TEST(Limits, DeepInputsFailCleanly) {
  const char* openers[] = {"(", "[", "{a: ", "-(", "f(", "[x IN ", "CASE WHEN ", "NOT (",
                           "EXISTS { MATCH (n {a: ", "[(a {b: ", "l[(", "reduce(s = 0, x IN "};
  for (const char* o : openers) {
    std::string text = "RETURN " + repeat(o, 100000);
    EXPECT_TRUE(is_nesting_error(parse(Rule::script, text))) << o;
  }
  EXPECT_TRUE(is_nesting_error(parse(Rule::script, "MATCH " + repeat("(", 100000))));
  EXPECT_TRUE(is_nesting_error(parse(Rule::script, repeat("FOREACH (x IN l | ", 100000))));
  // Long flat runs are repetitions, not nesting.
  EXPECT_TRUE(parse(Rule::script, "RETURN " + repeat("NOT ", 100000) + "x").ok());
  EXPECT_TRUE(parse(Rule::script, "RETURN " + repeat("- ", 100000) + "x").ok());
}

TEST(Limits, MegabyteQueries) {
  const std::string texts[] = {
      "RETURN [" + repeat("1, ", 350000) + "1]",
      "RETURN " + repeat("a + ", 250000) + "a",
      "RETURN '" + std::string(1 << 20, 'x') + "'",
      "RETURN 1 /*" + std::string(1 << 20, '*') + "*/",
      "MATCH (a)" + repeat("-[:R]->(b)", 100000) + " RETURN a",
      "RETURN {" + repeat("k: 1, ", 170000) + "k: 1}",
  };
  for (const std::string& t : texts) {
    auto r = parse(Rule::script, t);
    EXPECT_TRUE(r.ok()) << t.substr(0, 40);
    if (r.ok()) {
      EXPECT_EQ(r->pairs().first()->end(), t.size());
    }
  }
  // A megabyte that fails near its end still reports the right place.
  std::string bad = "RETURN [" + repeat("1, ", 350000) + "1,]";
  auto r = parse(Rule::script, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().position, bad.size() - 1);
}

// Nestings that ordered choices read twice per level.
std::string nested_comprehension(int depth) {
  std::string s = "l";
  for (int i = 0; i < depth; ++i) {
    std::string v = "x" + std::to_string(i);
    s = "[" + v + " IN " + s + " WHERE " + v + " > 0 | " + v + "]";
  }
  return "RETURN " + s;
}
std::string nested_paren_map(int depth) {
  return "RETURN " + repeat("({a: ", depth) + "1" + repeat("})", depth);
}
std::string nested_brackets(int depth) {
  return "RETURN " + repeat("l[(", depth) + "1" + repeat(")]", depth);
}
std::string nested_quantifier_failure(int depth) {
  return "RETURN " + repeat("any(x IN ", depth) + "l" + repeat(", 1)", depth);
}
std::string nested_pattern_comprehension(int depth) {
  return "RETURN " + repeat("[(a {k: ", depth) + "1" + repeat("})-->() | 1]", depth);
}

TEST(Limits, DoublingNestingsStayPolynomial) {
  // Without the memo each of these costs 2^depth or worse.
  for (auto make : {nested_comprehension, nested_paren_map, nested_brackets,
                    nested_quantifier_failure, nested_pattern_comprehension}) {
    std::string text = make(60);
    auto r = parse(Rule::script, text);
    (void)r;  // finishing at all is the test
  }
  EXPECT_TRUE(parse(Rule::script, nested_comprehension(60)).ok());
  EXPECT_TRUE(parse(Rule::script, nested_paren_map(60)).ok());
  EXPECT_TRUE(parse(Rule::script, nested_brackets(60)).ok());
  EXPECT_TRUE(parse(Rule::script, nested_pattern_comprehension(60)).ok());

  // Unclosed nestings fail at the end of the text after every level was
  // read two or three times: the expected list must not keep a copy per
  // re-read (3^depth entries).
  for (const char* opener : {"any(x IN ", "[x IN ", "reduce(s = ", "extract(x IN "}) {
    auto deep = parse(Rule::script, "RETURN " + repeat(opener, 40) + "l");
    auto shallow = parse(Rule::script, "RETURN " + repeat(opener, 2) + "l");
    ASSERT_FALSE(deep.ok());
    ASSERT_FALSE(shallow.ok());
    EXPECT_EQ(deep.error().expected, shallow.error().expected) << opener;
  }

  // Deep re-read nestings around a large body must not keep a copy of the
  // body per level.
  std::string body = "[" + repeat("a, ", 30000) + "a]";
  std::string text = "RETURN " + repeat("[x IN ", 150) + body + repeat(" WHERE x | x]", 150);
  auto r = parse(Rule::script, text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->pairs().first()->end(), text.size());
  EXPECT_LT(r->records.size(), 20 * text.size());
}

// The fast path (memo and first-character shortcuts) must not change pairs
// or error reports.
void expect_same_as_unmemoised(const std::string& text) {
  auto a = parse(Rule::script, text);
  auto b = parse_plain(Rule::script, text);
  ASSERT_EQ(a.ok(), b.ok()) << text;
  if (a.ok()) {
    ASSERT_EQ(a->records.size(), b->records.size()) << text;
    for (std::size_t i = 0; i < a->records.size(); ++i) {
      const PairRecord &x = a->records[i], &y = b->records[i];
      ASSERT_TRUE(x.rule == y.rule && x.start == y.start && x.end == y.end && x.next == y.next)
          << text << " at record " << i;
    }
  } else {
    ASSERT_EQ(a.error().render(), b.error().render()) << text;
  }
}

TEST(Limits, FastPathChangesNothing) {
  std::vector<std::string> corpus = {
      nested_comprehension(4),
      nested_paren_map(4),
      nested_brackets(4),
      nested_quantifier_failure(3),
      nested_pattern_comprehension(3),
      "RETURN " + repeat("any(x IN ", 4) + "l",
      "RETURN " + repeat("[x IN ", 5) + "[1",
      "MATCH (a:Person {name: [x IN [y IN l WHERE y > 1] | ({k: (x)})]})-[r:KNOWS*1..2]->(b) "
      "WHERE all(z IN [(a)-->(c) | c.v] WHERE l[(z)..(z + 1)] = [1]) RETURN a, "
      "CASE WHEN any(q IN l) THEN reduce(s = 0, t IN [u IN l | u] | s + t) END AS v "
      "ORDER BY v DESC LIMIT 3",
      "UNWIND [[1, 2], [3]] AS xs WITH [x IN xs WHERE x > 1] AS ys RETURN ys[0..1], "
      "EXISTS { MATCH (n {k: [m IN ys | {a: m}]}) }",
      "OPTIONAL MATCH (a)<-[:T|:U*..2]-(b) USING INDEX a:L(k) USING JOIN ON a WHERE a.x "
      "STARTS WITH 'p' AND NOT b.y IS NULL OR a:L:M XOR $p[1] =~ 'x' RETURN DISTINCT a.k AS k",
      "MERGE p = (a {k: 1})-[:R]->(b) ON CREATE SET a.x = 1, a += {y: 2}, a:Z ON MATCH SET "
      "a = $m WITH * ORDER BY a.x ASC, b DESCENDING SKIP 2 LIMIT 5 UNION ALL CALL db.labels() "
      "YIELD label AS l WHERE l <> '' RETURN l",
      "FOREACH (i IN range(0, 3) | CREATE (:N {i: i}) MERGE (m:M) DELETE m REMOVE m.k, m:M "
      "SET m.v = -i ^ 2 % 3) DETACH DELETE x UNWIND [1, 2.5e3, 0x1F, .5, null, true] AS v "
      "RETURN count(*), count(DISTINCT v), any(z IN [v] WHERE z > 0), all(z IN [v])",
      "CREATE INDEX ON :L(k); DROP INDEX ON :L(k); CREATE CONSTRAINT ON (n:L) ASSERT n.k IS "
      "UNIQUE; DROP CONSTRAINT ON ()-[r:R]->() ASSERT r.k IS NOT NULL",
      "MATCH p = shortestPath((a)-[*]-(b)), allShortestPaths((c)-->(d)) RETURN "
      "[(a)-[:R]->(x) WHERE x.k > 0 | x.k][0..2], CASE a.k WHEN 1 THEN 'x' ELSE 'y' END, "
      "extract(n IN nodes(p) | n.k), none(n IN l WHERE n), single(n IN l)",
  };
  for (const std::string& q : corpus) {
    for (std::size_t n = 0; n <= q.size(); ++n) expect_same_as_unmemoised(q.substr(0, n));
    // Damaged copies: one character replaced at each position.
    for (std::size_t i = 0; i < q.size(); i += 3) {
      std::string d = q;
      d[i] = (d[i] == ']') ? ')' : ']';
      expect_same_as_unmemoised(d);
    }
  }
}

}  // namespace
}  // namespace quarl

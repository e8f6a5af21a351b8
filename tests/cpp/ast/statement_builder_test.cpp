// Query texts built into statements, compared through a compact dump, and
// query texts that fail to build, compared by their exact error text.
#include <gtest/gtest.h>

#include "ast/builder.hpp"
#include "dump.hpp"

namespace quarl {
namespace {

// Checks how whole queries become statements, using the compact dump in place of the long text
// form. Each table goes through run_statements, and build_statements reduces a query to one
// string, either the joined dumps or the error text. The dump is normalised, so an expected text
// often differs from its query, and those differences are what a row pins down. Text between
// comment marks after a projection item is the source text stored for that item.
struct StatementCase {
  const char* query;
  const char* expected;  // statements joined by " ; ", or the error text
};

// An error in one statement fails the whole text: RETURN 1 followed by an unsupported constraint
// command yields just the error, without a dump of the first statement.
std::string build_statements(const char* q) {
  auto r = parse_statements(q);
  if (!r.ok()) return "ERROR " + fmt_build_error(r.error());
  std::string out;
  for (std::size_t i = 0; i < r->size(); ++i) {
    // The separator goes in front of each statement but the first, so a single statement is dumped
    // without one.
    if (i) out += " ; ";
    out += test::dump_statement((*r)[i]);
  }
  return out;
}

// Mismatches are not fatal, so the remaining rows still run, and the query is printed to show
// which row failed.
void run_statements(const std::vector<StatementCase>& cases) {
  for (const StatementCase& c : cases)
    EXPECT_EQ(build_statements(c.query), c.expected) << "query: " << c.query;
}

// A closing semicolon adds no empty statement. The order of clauses is not restricted here: a
// RETURN may be followed by MATCH and CREATE. Index commands lose their backquotes, so `the ``key`
// is stored as the `key.
TEST(StatementBuilder, StatementsAndUnion) {
  run_statements({
      {"RETURN 1; RETURN 2;", "RETURN 1 /*1*/ ; RETURN 2 /*2*/"},
      {"RETURN 1 MATCH (n) CREATE (m)", "RETURN 1 /*1*/ MATCH (n) CREATE (m)"},
      {"RETURN 1 AS x UNION RETURN 2 AS x", "RETURN 1 AS x /*1*/ UNION RETURN 2 AS x /*2*/"},
      {"RETURN 1 AS x UNION ALL RETURN 2 AS x UNION ALL RETURN 3 AS x",
       "RETURN 1 AS x /*1*/ UNION ALL RETURN 2 AS x /*2*/ UNION ALL RETURN 3 AS x /*3*/"},
      {"CALL db.labels()", "CALL db.labels()"},
      {"CREATE INDEX ON :Person(name)", "CreateIndex(Person, name)"},
      {"DROP INDEX ON :Person(name)", "DropIndex(Person, name)"},
      {"create index on :`My Label`(`the ``key`)", "CreateIndex(My Label, the `key)"},
  });
}

// The dump puts brackets around binary operations and leaves backquotes off, so it shows the tree
// but can't be parsed back in general. YIELD * and a YIELD with named items are separate forms,
// and blanks around the star don't matter.
TEST(StatementBuilder, MatchUnwindCall) {
  run_statements({
      {"OPTIONAL MATCH (n) WHERE n.age > 3 RETURN n", "OPTIONAL MATCH (n) WHERE (n.age > 3) RETURN n /*n*/"},
      {"MATCH (n) USING INDEX n:Person(name) USING SCAN n:Person USING JOIN ON a, b RETURN n",
       "MATCH (n) USING INDEX n:Person(name) USING SCAN n:Person USING JOIN ON a, b RETURN n /*n*/"},
      {"MATCH (n) using index `n`:`Per son`(`na``me`) RETURN n",
       "MATCH (n) USING INDEX n:Per son(na`me) RETURN n /*n*/"},
      {"UNWIND [1, 2, 3] AS `my x` RETURN `my x`", "UNWIND [1, 2, 3] AS my x RETURN my x /*my x*/"},
      {"CALL db.labels() YIELD *", "CALL db.labels() YIELD *"},
      {"CALL db.labels() YIELD  *  RETURN 1", "CALL db.labels() YIELD * RETURN 1 /*1*/"},
      {"CALL db.labels() YIELD label AS l, `oth``er` WHERE l <> 'x' RETURN l",
       "CALL db.labels() YIELD label AS l, oth`er WHERE (l <> 'x') RETURN l /*l*/"},
      {"CALL a.b.c(1, x)", "CALL a.b.c(1, x)"},
      {"CALL `my ns`.`proc`()", "CALL my ns.proc()"},
      {"WITH n WHERE n.x > 1 RETURN n", "WITH n /*n*/ WHERE (n.x > 1) RETURN n /*n*/"},
  });
}

// The stored source text keeps inner blanks, comments and backquotes, as in a  +  b. The exception
// is an item that is just a quoted variable: `n` is stored as n, while (`n`) and `n`.x keep their
// quotes. A sort item without a direction is ascending.
TEST(StatementBuilder, Projections) {
  run_statements({
      {"RETURN *", "RETURN *"},
      {"WITH * RETURN *, x AS y", "WITH * RETURN x AS y /*x*/"},
      {"RETURN n.name AS name", "RETURN n.name AS name /*n.name*/"},
      {"RETURN  a  +  b  AS s", "RETURN (a + b) AS s /*a  +  b*/"},
      {"RETURN a+b /* sum */ AS s", "RETURN (a + b) AS s /*a+b /* sum */*/"},
      {"RETURN n AS `my col`, m AS `a``b`", "RETURN n AS my col /*n*/, m AS a`b /*m*/"},
      {"MATCH (`n`) WITH `n` RETURN `n`", "MATCH (n) WITH n /*n*/ RETURN n /*n*/"},
      {"RETURN `n`.x, (`n`)", "RETURN n.x /*`n`.x*/, Parenthesized(Variable(\"n\")) /*(`n`)*/"},
      {"RETURN DISTINCT n", "RETURN DISTINCT n /*n*/"},
      {"RETURN n ORDER BY n.age DESC, n.name", "RETURN n /*n*/ ORDER BY n.age DESC, n.name ASC"},
      {"RETURN x ORDER BY x descending, y Asc, z ASCENDING", "RETURN x /*x*/ ORDER BY x DESC, y ASC, z ASC"},
      {"RETURN n SKIP 5 LIMIT $max", "RETURN n /*n*/ SKIP 5 LIMIT $max"},
  });
}

// MERGE actions are gathered by kind, so ON CREATE is dumped ahead of ON MATCH whatever the
// written order, and repeated actions of one kind are appended in sequence. Several SET rows place
// += inside a string or a comment: the choice between replacing and merging properties must come
// from the operator itself, not from a search of the text.
TEST(StatementBuilder, UpdateClauses) {
  run_statements({
      {"CREATE (a:Person {name: 'A'})-[:KNOWS]->(b)", "CREATE (a:Person {name: 'A'})-[:KNOWS]->(b)"},
      {"CREATE (:`Person`)-[:`KNOWS ME`]->(`b`)", "CREATE (:Person)-[:KNOWS ME]->(b)"},
      {"MERGE (n:Person {name: 'A'}) ON CREATE SET n.created = 1 ON MATCH SET n.seen = 2",
       "MERGE (n:Person {name: 'A'}) ON CREATE SET n.created = 1 ON MATCH SET n.seen = 2"},
      {"MERGE (n) ON MATCH SET n.a = 1 ON CREATE SET n.b = 2", "MERGE (n) ON CREATE SET n.b = 2 ON MATCH SET n.a = 1"},
      // Every action counts, in order, per kind.
      {"MERGE (n) ON CREATE SET n.a = 1 ON MATCH SET n.m = 0 ON CREATE SET n.b = 2, n.c = 3",
       "MERGE (n) ON CREATE SET n.a = 1, n.b = 2, n.c = 3 ON MATCH SET n.m = 0"},
      {"MERGE (n)", "MERGE (n)"},
      {"MATCH (a), (b) DETACH DELETE a, b", "MATCH (a), (b) DETACH DELETE a, b"},
      {"MATCH (a) DELETE a", "MATCH (a) DELETE a"},
      {"SET n.age = 3, n = {a: 1}, n += {b: 2}, n:Admin:Staff",
       "SET n.age = 3, n = {a: 1}, n += {b: 2}, n:Admin:Staff"},
      {"SET n  +=  {b: 2}", "SET n += {b: 2}"},
      {"SET n /* = */ += {b: 2}", "SET n += {b: 2}"},
      {"SET n = {a: '+='}, n /* += */ = {}", "SET n = {a: '+='}, n = {}"},
      {"SET n.a.b = 1", "SET n.a.b = 1"},
      {"SET `my n` = {}, `my n` += {}, `my n`:`A B`", "SET my n = {}, my n += {}, my n:A B"},
      {"SET n.`the key` = 1", "SET n.the key = 1"},
      {"REMOVE n.age, n:Admin:Staff", "REMOVE n.age, n:Admin:Staff"},
      {"FOREACH (x IN [1, 2] | CREATE (:N {v: x}) SET x.seen = true)",
       "FOREACH (x IN [1, 2] | CREATE (:N {v: x}) SET x.seen = true)"},
      {"FOREACH (x IN [1] | FOREACH (y IN [x] | CREATE (:M)))",
       "FOREACH (x IN [1] | FOREACH (y IN [x] | CREATE (:M)))"},
      {"FOREACH (x IN [1] | DELETE x REMOVE x:A MERGE (m) SET m.a = 1)",
       "FOREACH (x IN [1] | DELETE x REMOVE x:A MERGE (m) SET m.a = 1)"},
  });
}

TEST(StatementBuilder, Patterns) {
  run_statements({
      {"MATCH (a)-->(b), (a)<--(b), (a)<-->(b), (a)--(b), (a)-[r]-(b)",
       "MATCH (a)-[]->(b), (a)<-[]-(b), (a)-[]-(b), (a)-[]-(b), (a)-[r]-(b)"},
      {"MATCH (a)-[r*]->(b), (a)-[*..]->(b), (a)-[*3]->(b), (a)-[*2..]->(b)",
       "MATCH (a)-[r*..]->(b), (a)-[*..]->(b), (a)-[*3..3]->(b), (a)-[*2..]->(b)"},
      {"MATCH (a)-[*..4]->(b), (a)-[*2..4]->(b), (a)-[*0..]->(b), (a)-[* .. 4]->(b)",
       "MATCH (a)-[*..4]->(b), (a)-[*2..4]->(b), (a)-[*0..]->(b), (a)-[*..4]->(b)"},
      {"MATCH (a)-[*/* c */..4]->(b), (a)-[*2 /* .. */]->(b), (a)-[* 2 .. ]->(b)",
       "MATCH (a)-[*..4]->(b), (a)-[*2..2]->(b), (a)-[*2..]->(b)"},
      {"MATCH (a)-[*0x10]->(b), (a)-[*0o17..0x20]->(b), (a)-[*4294967295]->(b)",
       "MATCH (a)-[*16..16]->(b), (a)-[*15..32]->(b), (a)-[*4294967295..4294967295]->(b)"},
      {"MATCH p = shortestPath((a)-[*]->(b)), q = allShortestPaths((a)--(b)) RETURN p",
       "MATCH p = shortestPath((a)-[*..]->(b)), q = allShortestPaths((a)-[]-(b)) RETURN p /*p*/"},
      {"MATCH ((a)-->(b)), (a) RETURN a", "MATCH (a)-[]->(b), (a) RETURN a /*a*/"},
      {"MATCH (n:Person:Admin {name: 'x'}), (m $props) RETURN n", "MATCH (n:Person:Admin {name: 'x'}), (m $props) RETURN n /*n*/"},
      {"MATCH (a)-[r:A|B {w: 1}]->(b), (a)-[:A|:B|C]-(b) RETURN a",
       "MATCH (a)-[r:A|B {w: 1}]->(b), (a)-[:A|B|C]-(b) RETURN a /*a*/"},
      {"MATCH (`my n`:`Big Cat`)-[`r`:`T``1`]->(m) RETURN 1", "MATCH (my n:Big Cat)-[r:T`1]->(m) RETURN 1 /*1*/"},
      {"MATCH (n {a: 1, a: 2, `b c`: 3}) RETURN 1", "MATCH (n {a: 2, b c: 3}) RETURN 1 /*1*/"},
  });
}

// Many of these texts satisfy the grammar and fail only while the tree is built. Constraint
// commands have no statement form, and UNION cannot be mixed with UNION ALL: the first one used
// sets what is expected from then on. Length bounds overflow from 2^32, which is 4294967296 or
// 0x100000000. An error deep inside an expression reaches the caller unchanged.
TEST(StatementBuilder, Errors) {
  run_statements({
      {"CREATE CONSTRAINT ON (p:Person) ASSERT p.email IS UNIQUE",
       "ERROR Unexpected rule: expected schema command, found create_constraint"},
      {"DROP CONSTRAINT ON (p:Person) ASSERT p.email IS UNIQUE",
       "ERROR Unexpected rule: expected schema command, found drop_constraint"},
      {"RETURN 1; CREATE CONSTRAINT ON ()-[r:KNOWS]->() ASSERT r.since IS NOT NULL",
       "ERROR Unexpected rule: expected schema command, found create_constraint"},
      {"RETURN 1 AS x UNION ALL RETURN 1 AS x UNION RETURN 1 AS x",
       "ERROR Unexpected rule: expected UNION ALL, found UNION"},
      {"RETURN 1 AS x UNION RETURN 1 AS x UNION ALL RETURN 1 AS x",
       "ERROR Unexpected rule: expected UNION, found UNION ALL"},
      {"RETURN 1 AS x UNION RETURN 9223372036854775808 AS x", "ERROR Integer overflow: 9223372036854775808"},
      {"MATCH (n) WHERE n.x = 99999999999999999999 RETURN n", "ERROR Integer overflow: 99999999999999999999"},
      {"MATCH (a)-[*99999999999]->(b) RETURN a", "ERROR Integer overflow: 99999999999"},
      {"MATCH (a)-[*1..4294967296]->(b) RETURN a", "ERROR Integer overflow: 4294967296"},
      {"MATCH (a)-[*0x100000000]->(b) RETURN a", "ERROR Integer overflow: 0x100000000"},
      {"RETURN [x IN xs | 9223372036854775808]", "ERROR Integer overflow: 9223372036854775808"},
      {"RETURN extract(x IN xs | x.name)", "ERROR Unexpected rule: expected atom, found extract_expression"},
      {"RETURN none(x IN xs)", "ERROR Missing required element: condition"},
      {"RETURN '\\uDE00'", "ERROR Unexpected rule: expected unicode scalar value, found \\uDE00"},
      {"RETURN \"\\ud83d x\"", "ERROR Unexpected rule: expected unicode scalar value, found \\ud83d"},
  });
}

// Here the grammar itself rejects the text, so the error is of kind Parse. CREATE INDEX has 12
// characters, and the reported position is column 13, just past the end.
TEST(StatementBuilder, IndexWithoutOnGroupIsAParseError) {
  auto r = parse_statements("CREATE INDEX");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), BuildErrorKind::Parse);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // and leaves the rest of the parser's message open.
  EXPECT_EQ(fmt_build_error(r.error()).rfind("Parse error:  --> 1:13", 0), 0u) << fmt_build_error(r.error());
}

}  // namespace
}  // namespace quarl

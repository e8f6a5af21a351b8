// Which expressions aggregate, as a table of expression texts.
#include <gtest/gtest.h>

#include "ast/builder.hpp"
#include "executor/projection/aggregates.hpp"

namespace quarl {
namespace {

// Parses each text and compares the answer of contains_aggregate with the row's flag. The search
// finds a call nested in operators, other calls, list comprehensions, maps or CASE, but does not
// look into an EXISTS subquery or a pattern comprehension.
TEST(AggregateDetection, Table) {
  struct Case {
    const char* expr;
    bool aggregates;
  };
  // A dotted name such as my.count is no aggregate, whatever its last part.
  const Case cases[] = {
      {"count(*)", true},
      {"COUNT(n)", true},
      {"Count(n)", true},
      {"collect(DISTINCT n)", true},
      {"percentileDisc(n, 0.5)", true},
      {"my.count(n)", false},
      {"size(n)", false},
      {"(count(n))", true},
      {"count(n) + 1", true},
      {"size(collect(n))", true},
      {"[x IN collect(n) WHERE x > 0]", true},
      {"[x IN n WHERE x > avg(n)]", true},
      {"CASE WHEN count(n) > 1 THEN 1 END", true},
      {"reduce(s = 0, v IN collect(n) | s + v)", true},
      {"all(v IN collect(n) WHERE v > 0)", true},
      {"{a: 1, b: max(n)}", true},
      {"collect(n)[0].name", true},
      {"head(collect(n)):Person", true},
      {"n.name STARTS WITH min(n.name)", true},
      {"EXISTS { MATCH (m) RETURN count(*) }", false},
      {"[(a)-->(b) | count(b)]", false},
      {"a.b.count(x) + 1", false},
      {"n.name + $p", false},
  };
  for (const Case& c : cases) {
    auto e = parse_expression(c.expr);
    // Stops the table on a parse failure, since e is dereferenced next.
    ASSERT_TRUE(e.ok()) << c.expr;
    EXPECT_EQ(contains_aggregate(*e), c.aggregates) << c.expr;
  }
}

}  // namespace
}  // namespace quarl

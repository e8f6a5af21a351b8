// MATCH and OPTIONAL MATCH on the clause loop's rows, and the row
// operations the pattern matcher shares with the rest of the executor.
#pragma once

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/matcher/usage.hpp"
#include "executor/rows/row.hpp"

namespace quarl {

// Runs one MATCH (optional false) or OPTIONAL MATCH clause over `rows`,
// each input row evaluated against `base` with the row on top (base holds
// the parameters and, inside EXISTS, the caller's bindings). Returns the
// rows that replace them. With `reads` (what the rest of the query reads,
// see usage.hpp) the rows carry no more than that; without, every column
// in full.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>& cx,
                                                      const MatchClause& clause, bool optional,
                                                      std::vector<Row> rows, const Bindings& base,
                                                      const MatchUsage* reads = nullptr);

// A relationship list that a subquery of a WHERE walks first: that of the
// node a row binds to `variable`, in `direction`; `reads_nodes` when the
// nodes reached are tested on their properties.
struct ListWalk {
  std::string variable;
  Direction direction = Direction::Both;
  bool reads_nodes = false;
};
// The lists the EXISTS subqueries of a WHERE (under AND, OR, XOR, NOT and
// parentheses) start by walking, as far as their first pattern shows.
std::vector<ListWalk> where_list_walks(const Expression& where);

// Variables a pattern declares, in pattern order (repeats kept).
std::vector<std::string> pattern_variables(const std::vector<PatternPart>& parts);

}  // namespace quarl

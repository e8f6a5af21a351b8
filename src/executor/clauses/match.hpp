// MATCH and OPTIONAL MATCH on the clause loop's rows, and the row
// operations the pattern matcher shares with the rest of the executor.
#pragma once

#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/rows/row.hpp"

namespace quarl {

// Runs one MATCH (optional false) or OPTIONAL MATCH clause over `rows`,
// each input row evaluated against `base` with the row on top (base holds
// the parameters and, inside EXISTS, the caller's bindings). Returns the
// rows that replace them.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>& cx,
                                                      const MatchClause& clause, bool optional,
                                                      std::vector<Row> rows, const Bindings& base);

// Variables a pattern declares, in pattern order (repeats kept).
std::vector<std::string> pattern_variables(const std::vector<PatternPart>& parts);

}  // namespace quarl

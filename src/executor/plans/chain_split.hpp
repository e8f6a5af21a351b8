// Matching a chain's tail once per node where it begins.
//
// In `(p:Person)-[:LIVES_IN]->(:City)-[:PART_OF*1..2]->(k:Country)` the walk
// from a city is the same for every person living there. Written as two
// parts joined at the city, `(p)-[:LIVES_IN]->(c), (c)-[:PART_OF*1..2]->(k)`,
// the matcher walks the tail once per city and joins its rows to each
// person's: the same rows in the same order (a part starting at a node of
// the rows so far is matched per start node, in the order the chain would
// walk it), and no relationship can serve both parts when their types are
// apart. Taken only for tails with a variable-length step, where the walk
// costs most.
#pragma once

#include <optional>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/matcher/usage.hpp"

namespace quarl {

// The pattern with each chain that can be cut so cut in two, or none when
// nothing is cut. The node where a chain is cut keeps its variable, or is
// given one no query can name (tagged by `tag`, one per clause). Not taken
// when later clauses read every column (a star: they would see the new
// one), when the query reads the matcher's hidden columns, or when a
// property map could fail (its error must come where the chain meets it).
std::optional<Pattern> split_chains(QueryState& state, const Pattern& pattern, const MatchUsage* reads,
                                    const void* tag);

}  // namespace quarl

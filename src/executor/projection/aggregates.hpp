// Which expressions aggregate: count, sum, avg, min, max, collect, stdev,
// stdevp, percentileCont and percentileDisc calls (any letter case) and
// count(*), looked for through operators, calls, lists, maps, CASE,
// parentheses, predicates and the list forms; not inside EXISTS or pattern
// forms, whose aggregates are their own. A call written with a namespace
// (my.count) is never an aggregate.
#pragma once

#include <string_view>

#include "ast/ast.hpp"

namespace quarl {

bool is_aggregate_function(std::string_view name);
bool contains_aggregate(const Expression& e);
// True when some explicit item of the projection aggregates.
bool projection_aggregates(const Projection& p);

}  // namespace quarl

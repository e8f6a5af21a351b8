// Which expressions aggregate: count, sum, avg, min, max, collect, stdev,
// stdevp, percentileCont and percentileDisc calls (any letter case) and
// count(*), looked for through operators, calls, lists, maps, CASE and the
// list forms; not inside parentheses, EXISTS or pattern forms.
#pragma once

#include <string_view>

#include "ast/ast.hpp"

namespace quarl {

bool is_aggregate_function(std::string_view name);
bool contains_aggregate(const Expression& e);
// True when some explicit item of the projection aggregates.
bool projection_aggregates(const Projection& p);

}  // namespace quarl

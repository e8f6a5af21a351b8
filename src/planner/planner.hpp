// Making plans: the written plan of a query, row estimates from a store's
// statistics, and the plan as text.
#pragma once

#include <string>

#include "ast/ast.hpp"
#include "planner/logical_plan.hpp"
#include "planner/statistics.hpp"

namespace quarl::plan {

// The plan that runs the query's clauses exactly as written: each MATCH
// scans its parts' first nodes and walks their steps in order, its WHERE
// after them; an OPTIONAL MATCH joins its whole pattern; projections apply
// their items, DISTINCT, ORDER BY, SKIP and LIMIT in that order.
// `aggregates` tells which projections aggregate (the executor's rule).
using AggregatesFn = bool (*)(const Projection&);
LogicalPlan written_plan(const Query& q, AggregatesFn aggregates);

// The written plan's operators for q's clauses from `from` on, on top of
// `top`, with the names `bound` bound before them.
std::unique_ptr<Op> written_ops_from(const SingleQuery& q, std::size_t from, std::unique_ptr<Op> top,
                                     std::vector<std::string> bound, AggregatesFn aggregates);

// Fills every operator's row estimate from `stats`.
void estimate_rows(LogicalPlan& plan, const Statistics& stats);

// One operator per line, the last to run first; an operator's other inputs
// (the inner plan of Optional, the second input of a join, the parts of a
// Union) follow it, indented. Estimates, where made, end the lines.
std::string plan_text(const LogicalPlan& plan);

}  // namespace quarl::plan

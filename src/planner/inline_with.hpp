// Projections that only name values, folded into the projection after them.
//
// `WITH p.age AS a RETURN a, count(*)` asks what `RETURN p.age AS a,
// count(*)` asks, but the WITH hides the MATCH from the planner and makes a
// row per match. Where a WITH's items are bound variables (perhaps renamed),
// properties of bound nodes and relationships, literals, or comparisons
// and CASEs of those, none of which can fail or change from one
// evaluation to the next, and the clause after
// it is a WITH or RETURN reading only its names, each name there is replaced
// by its definition and the WITH goes (or, with a WHERE, becomes a WITH
// that passes the variables on and filters them). A DISTINCT WITH folds
// into a next projection that passes every one of its names on unchanged,
// which then projects DISTINCT. Columns keep their names; the values, their
// order and any error are those of the written text.
#pragma once

#include "ast/ast.hpp"
#include "planner/planner.hpp"

namespace quarl::plan {

// Folds q's foldable WITHs, in place (before the query is prepared). True
// when anything changed.
bool inline_projections(SingleQuery& q, AggregatesFn aggregates);

}  // namespace quarl::plan

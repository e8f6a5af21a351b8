// Matching a MATCH's first chain from its last node.
//
// `(p:Person)-[:LIVES_IN]->(:City {name: $c})` walked as written starts at
// every person; walked backwards it starts at one city. The matches are the
// same, in another order, so the plan is only taken where the order cannot
// show: the rows go into a projection whose ORDER BY decides every kept row
// (checked on its output: no tie among them, one ordered kind per key) and
// whose aggregates do not depend on the order of their input (count, and
// sum and avg fed only Integers whose magnitudes total at most 2^53, checked
// as the rows come). Which error comes first depends on the order too, so
// any error hands the query back to the written order. This file decides
// which clauses have that shape (store-independent); the segment that runs
// the clause does the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "executor/projection/accumulators.hpp"
#include "result/value.hpp"

namespace quarl {

struct ReversePlan {
  Pattern pattern;  // the clause's pattern, its first part written backwards
  // The labels of the first part's first and last node as written, for the
  // estimate of which end has fewer candidates.
  std::vector<std::string> first_labels, last_labels;
};

// The plan for a MATCH (not OPTIONAL) whose first part is a chain that can
// be walked backwards to the same matches: no path variable, no variable
// named twice in it, no variable-length step that is undirected or names
// its relationships, property maps of constants only, and a property map on
// its last node (the hint that it is the selective end).
std::optional<ReversePlan> plan_reverse(const MatchClause& clause, const ValueMap* parameters);

// An aggregate call's argument whose values must be checked where rows
// come in another order than the written one: a sum's or an average's
// (Integers whose magnitudes total at most 2^53), or a min's or a max's
// (`extreme`: see extreme_order_free, accumulators.hpp).
struct OrderCheck {
  const Expression* argument;
  bool extreme;
};

// Whether `p` hides the order of its input rows once its ORDER BY has
// decided the kept rows: no DISTINCT, no star, ORDER BY over output columns
// only, aggregates count, and sum, avg, min and max (not DISTINCT) only.
// `exact` gets the arguments of the sum, avg, min and max calls, whose
// values must be checked.
bool order_hidden_by(const Projection& p, std::vector<OrderCheck>& exact);
// The same for a projection without ORDER BY, SKIP and LIMIT all of whose
// items aggregate (one row, whatever the order of its input).
bool order_hidden_without_order(const Projection& p, std::vector<OrderCheck>& exact);
// Either of the two.
bool order_hidden(const Projection& p);
// The projection of clause i of q hides the order of its input rows: by
// itself (order_hidden), or it is a WITH that projects or groups without
// deciding an order (no DISTINCT, ORDER BY, SKIP or LIMIT; aggregates as
// order_hidden takes them) whose rows go into the query's last clause, a
// RETURN that hides their order and sums nothing (order_free_with).
bool consumer_hides_order(const SingleQuery& q, std::size_t i);
// The WITH's part of the second case; `exact` as for order_hidden_by.
bool order_free_with(const Projection& p, std::vector<OrderCheck>& exact);

}  // namespace quarl

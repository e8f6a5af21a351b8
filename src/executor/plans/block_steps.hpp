// The steps of a planned block (planner/block.hpp), made once per query.
//
// Each step of the plan is a MATCH of its own, made for it: a scan is a
// pattern of one node, a walk a pattern of one step from a bound node (the
// arrow turned when the walk goes against it), and the conjuncts the plan
// tests there are its WHERE; a walk keeps apart from the relationships of
// the earlier steps of its written chain as the matcher keeps a chain's
// steps apart (MatchClause::apart), before any conjunct sees the row, as
// in the written chain. From the first conjunct that may
// only drop a row on false, the step's conjuncts are tested by a filter
// after it, in written order, and every WHERE's undecided conjuncts once
// more on the whole rows. The steps run as a segment (segment_impl.hpp)
// into the consumer's projection, made without its ORDER BY, SKIP and
// LIMIT; the order must then decide every kept row, and sums must be exact,
// or the query runs as written. So does any error: nothing has changed yet.
#pragma once

#include <optional>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/rows/row.hpp"
#include "executor/plans/count_plan.hpp"
#include "planner/block.hpp"
#include "result/error.hpp"
#include "support/result.hpp"

namespace quarl {
namespace clause_detail {

// Conjuncts tested after a planned step, in written order: one that
// decides drops a row on anything but true, another only on false.
struct StepTest {
  const Expression* expr;
  bool decides;
};

// A step made a hash join (plan::BlockStep::joined): the MATCH of the far
// node's candidates with their tests, run once, and the walk back from
// each to the node a row holds (`near`), in `direction` from the far node.
struct JoinedStep {
  Clause candidates;
  NameId far = kNoName, near = kNoName;
  std::vector<std::string> types;  // none: every type
  Direction direction = Direction::Outgoing;
};

// A planned block as a segment (segment_impl.hpp): a MATCH made for each
// of the plan's steps, the tests after each, and every WHERE's undecided
// conjuncts on whole rows.
struct PlannedSteps {
  std::vector<Clause> clauses;
  std::vector<std::vector<StepTest>> after;  // per clause
  std::vector<std::vector<const Expression*>> rest;
  // Per clause: how a joined step is run instead of its MATCH (which
  // stays, for what the clauses before it must bind).
  std::vector<std::optional<JoinedStep>> joins;
};

}  // namespace clause_detail

// The clauses and tests of a planned block's steps (see the file's head);
// fails only where preparing them fails.
Result<clause_detail::PlannedSteps, ExecutorError> planned_steps(QueryState& state, const plan::BlockPlan& b);

// The block as one chain of up to two steps, when it is one (the counting
// plan's shape): its nodes and steps joined where they meet, the WHEREs
// joined in clause order. `unique` tells whether both steps come from one
// written chain. Only for conjuncts that cannot fail (the counting plan
// takes no other): joined, they are tested on whole matches only.
std::optional<MatchClause> merged_chain(const plan::BlockPlan& b, bool& unique);

// Whether the block's planned walk does far less than the counting plan
// `c`: a selective node elsewhere in the pattern (a city by its name, a
// person by its id) makes walking from it cheaper than a count at every
// centre, which reads about every relationship of its steps' types.
// Estimated from the plan's rows and the store's counts. `tail`: the
// consumer walks the last step itself (a match costs it about what a
// relationship costs the count); otherwise every match is a row, several
// times dearer.
bool walk_beats_count(const plan::BlockPlan& b, const CountPlan& c, const plan::Statistics& s, bool tail);

}  // namespace quarl

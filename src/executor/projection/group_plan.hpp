// How an aggregating item is computed over a group, worked out once per
// projection before any group is evaluated.
//
// Each aggregating item becomes a small tree of GroupNodes that mirrors the
// path from the item down to its aggregate calls:
//   - an aggregate call or count(*) is fed the group's rows;
//   - calls, lists, maps, operators and CASE around aggregates combine the
//     values of their parts with the ordinary rules (CASE lazily);
//   - the other forms around aggregates (property access, subscripts,
//     slices, label and string predicates, IN, IS NULL) compute their parts
//     over the group and then run a prepared "shell" of the form whose parts
//     are variables bound to those values, so the ordinary evaluator applies
//     its own rules to them;
//   - comprehensions, quantifiers and reduce compute their list (and initial
//     value) over the group and run their bodies per element, each aggregate
//     call inside a body computed once over the group first;
//   - everything without an aggregate is evaluated like one value of the
//     group: without a row when it mentions no variable, else on the group's
//     first row (on an empty group without a row, a failure giving Null).
// Non-generic: the store-specific walk is in grouping_impl.hpp.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/projection/accumulators.hpp"

namespace quarl {

struct GroupNode {
  enum class Op : std::uint8_t {
    Free,           // no aggregate inside
    CountAll,       // count(*): the group's size
    Aggregate,      // an aggregate call fed the rows
    Call,           // a function call over aggregated arguments
    List,
    Map,
    Binary,
    Unary,
    Case,           // children: operand?, (when, then)..., default?
    Shell,          // children bound to `names`, then `body` evaluated
    Comprehension,  // children: list, then the body aggregates
    Quantifier,     // children: list, then the body aggregates
    Reduce,         // children: list, init, then the body aggregates
  };
  Op op = Op::Free;
  const Expression* expr = nullptr;  // the sub-expression this node computes
  bool needs_row = false;            // Free: mentions variables
  AggregateKind aggregate = AggregateKind::Count;
  bool has_operand = false;  // Case
  bool has_default = false;  // Case
  std::vector<std::uint32_t> children;
  // Shell: the form over variables; Comprehension: filter and projection;
  // Quantifier: the condition; Reduce: the step. Prepared.
  std::optional<Expression> body;
  std::optional<Expression> body2;
  // Shell: one name per child; per-element forms: one per body aggregate.
  std::vector<NameId> names;
  NameId variable = kNoName;     // per-element forms: the element
  NameId accumulator = kNoName;  // Reduce
  // Number of leading children that are not body aggregates.
  std::uint32_t structural = 0;
};

struct GroupPlan {
  std::vector<GroupNode> nodes;
  // Aggregate calls lifted out of per-element bodies (the nodes point here).
  std::deque<Expression> lifted;
};

// Adds the nodes of one aggregating expression (prepared, owned by the
// query) to the plan and returns its root; fails only when the tree is too
// deep for the thread's stack.
Result<std::uint32_t, ExecutorError> plan_group_expression(QueryState& state, GroupPlan& plan,
                                                           const Expression& e);

// True when the expression mentions a variable it does not bind itself, or
// holds a pattern form or subquery (which may read the row).
bool has_free_variables(const Expression& e);

}  // namespace quarl

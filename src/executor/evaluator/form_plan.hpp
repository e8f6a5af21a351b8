// Plans of the expression forms that run the pattern matcher: pattern
// predicates, pattern comprehensions and EXISTS subqueries.
//
// A form is planned once, when its query is prepared, and reached through
// the resolution slot of its syntax-tree node, so an evaluation per row
// neither plans its patterns nor looks at the shape of its subquery again.
// Copies of a prepared tree keep the slot and share the plan; the plan
// points into the tree that was prepared, which lives as long as the query.
//
// An EXISTS plan also says when its evaluation may stop at the first row
// that leaves a part: only when no work it would skip could fail. That is
// settled here from the subquery's shape and expressions, up to what only
// the caller's values can tell (checks on the caller's variables, made once
// per evaluation).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/matcher/pattern_plan.hpp"

namespace quarl {

// What a subquery binds a name to before an expression reads it.
enum class BoundKind : std::uint8_t {
  None,          // nothing: only the caller can bind it
  Node,          // a node variable of a pattern (Null after OPTIONAL MATCH)
  Relationship,  // a relationship variable without `*`
  Other,         // a path, a relationship list, or names bound as several kinds
};

// A condition on the caller's bindings for an expression to be unable to
// fail: the name is bound, and when `property` (its properties are read)
// the caller's value is Null, a Map, or a node or relationship still in the
// store, or, when the caller does not bind it, the subquery binds it to a
// node or a relationship.
struct CallerCheck {
  NameId name = kNoName;
  bool property = false;
  BoundKind bound = BoundKind::None;
};

// Whether a set of expressions (and clauses) can fail: never when `safe`
// and every check holds.
struct SafetyPlan {
  bool safe = true;
  std::vector<CallerCheck> checks;
};

struct ExistsClausePlan {
  const Clause* clause = nullptr;
  // MATCH and OPTIONAL MATCH: the pattern, and for OPTIONAL MATCH the
  // variables it declares (each once), set to Null when nothing matched.
  std::optional<PatternPlan> pattern;
  std::vector<NameId> declared;
};

struct ExistsPartPlan {
  // The clauses before the first RETURN; nothing after it is looked at.
  std::vector<ExistsClausePlan> clauses;
  const Projection* ret = nullptr;  // the first RETURN, if any
  // The part cannot fail when it holds only MATCH and OPTIONAL MATCH
  // clauses, then at most a RETURN without aggregate, DISTINCT, ORDER BY,
  // SKIP or LIMIT, every expression safe. `rest` covers all of that but the
  // property maps of the first clause, `first_maps` those maps (a first
  // clause's matcher stops early only when they hold no error).
  SafetyPlan rest;
  SafetyPlan first_maps;
  // Rows may flow one at a time through its clauses (not too many of them).
  bool streamable = false;
};

struct FormPlan {
  // Pattern predicates and comprehensions: the pattern (a comprehension's
  // path variable bound to its first part).
  std::optional<PatternPlan> pattern;
  // EXISTS: its parts in query order.
  std::vector<ExistsPartPlan> parts;
  // The store-specific state made on first use (the matchers), the tag of
  // its store type, and whether an evaluation is using it.
  std::shared_ptr<void> runtime;
  const void* runtime_tag = nullptr;
  bool busy = false;
};

FormPlan plan_pattern_form(QueryState& st, const Pattern& p,
                           std::optional<std::string_view> path_variable = std::nullopt);
FormPlan plan_exists(QueryState& st, const Query& q);

// Most clauses a part streams through (each is one level of nesting).
inline constexpr std::size_t kMaxStreamedClauses = 32;
// Most forms planned ahead for one query.
inline constexpr std::size_t kMaxFormPlans = std::size_t(1) << 16;

}  // namespace quarl

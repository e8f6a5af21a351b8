// Counting the matches of a short pattern without listing them.
//
// A MATCH of one or two fixed-length relationship steps whose rows go
// straight into an aggregating WITH or RETURN of counts and Integer sums,
// ungrouped or grouped by one node of the pattern, needs no row per match:
// for each node b at the centre, the matches through b are the product of
// the relationships b has on each side whose far node passes its tests,
// less the relationships that could take both steps at once (a match never
// uses one relationship twice). This file says which queries have that
// shape (store-independent); count_impl.hpp computes the counts on a store.
//
// Nothing observable may change: the shapes taken cannot fail (their WHERE
// conjuncts are comparisons of a node's properties with constants), counts
// and exact Integer sums do not depend on the order of the matches, and a
// grouped result is only taken where ORDER BY decides its rows and their
// order without ties; anything else, found while running, hands the query
// back to the written order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/functional/function_ref.h>

#include <span>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/matcher/usage.hpp"
#include "planner/statistics.hpp"
#include "result/value.hpp"

namespace quarl {

struct CountNodeTest;

// `(v)-[:T]->(far)` asked of a node v (or its NOT): whether v has a
// relationship of the types in `direction` (from v) to a node passing
// `far` (labels and a constant map). Answered from the far nodes' lists,
// walked once.
struct NodePatternTest {
  Direction direction = Direction::Both;
  std::vector<std::string> types;
  std::shared_ptr<const CountNodeTest> far;
  bool negated = false;
};

// A WHERE conjunct over one node's properties: `shell` is the conjunct with
// each property read `v.key` replaced by a variable (`parts[i]` reads
// `keys[i]`), prepared. Integer comparisons with a constant are made in
// place (`op` set, the property on the left when `property_left`).
struct CountConjunct {
  Expression shell;
  std::vector<std::string> keys;
  std::vector<NameId> parts;
  std::optional<BinaryOperator> op;
  bool property_left = true;
  std::int64_t constant = 0;
  // `v.key = c`, c a scalar constant: the side of the shell holding c (0
  // left, 1 right), which a property index of the key may be probed with;
  // -1 otherwise.
  int equal_constant = -1;
  // `v.key IN list`, no member of the list a Float: its Integers, sorted,
  // which alone can equal an Integer value (the test is then made in place).
  std::optional<std::vector<std::int64_t>> members;
  // An Integer value is tested in place (integer_holds).
  bool integer_test() const { return op.has_value() || members.has_value(); }
  // Any other expression of the node's properties (functions, arithmetic,
  // OR): no early test of the matcher takes it.
  bool general = false;
  // A pattern asked of the node instead (no keys; general).
  std::shared_ptr<const NodePatternTest> pattern;
  // `v.key STARTS WITH s` (ENDS WITH, CONTAINS), or `v.key =~ s` when
  // `regex`, s a String constant (`needle`): a String value is tested in
  // place; values of other kinds as any conjunct is.
  std::optional<StringOperator> string_op;
  bool regex = false;
  std::string needle;
  bool string_test() const { return string_op.has_value() || regex; }
  // `v.key IS NOT NULL` 1, `v.key IS NULL` -1, else 0: decided by whether
  // the node holds the key at all.
  int presence() const {
    const auto* n = shell.get_if<Expression::NullPredicate>();
    return n && n->subject->is<Expression::Variable>() ? (n->is_null ? -1 : 1) : 0;
  }
};

// The tests of one node of the pattern: its labels (those the WHERE tests
// too), its property map (constants or a parameter; only where a plan
// takes maps) and its conjuncts. `trivial` when there is none of them.
struct CountNodeTest {
  std::vector<std::string> labels;
  std::vector<CountConjunct> conjuncts;
  const PatternProperties* properties = nullptr;
  bool trivial() const { return labels.empty() && conjuncts.empty() && !properties; }
};

struct CountStep {
  Direction direction = Direction::Both;  // as written, from the node before it
  std::vector<std::string> types;         // none: any type
  // A variable-length step (the plan's only one, counts only): the trails
  // of min_hops..max_hops relationships from the first node.
  bool var_length = false;
  std::uint32_t min_hops = 1, max_hops = 1;
};

// One item of the projection.
struct CountItem {
  // Avg, Min, Max: of the centre node's values only (see run_count_plan;
  // Min and Max of Integers or of Strings, one kind throughout). Groups:
  // `count(DISTINCT x)` of a node or a node's property, the number of groups
  // by x (with a value), the plan grouped by x's node.
  enum class Kind : std::uint8_t { Count, Sum, Avg, Min, Max, GroupNode, GroupProperty, GroupComputed, Groups };
  // Read per centre, not per match: an average or an extreme.
  bool at_center() const { return kind == Kind::Avg || kind == Kind::Min || kind == Kind::Max; }
  // Reads a property of its node.
  bool reads_value() const { return kind == Kind::Sum || at_center(); }
  Kind kind = Kind::Count;
  std::uint32_t node = 0;  // Sum, Avg, Min, Max, Group*: which node of the pattern
  std::string key;         // Sum, Avg, Min, Max, GroupProperty; Groups by a property
  std::string variable;    // GroupNode: the node's name in the pattern
  NameId column = kNoName;
  // GroupComputed: an expression of one node's properties (its shell reads
  // them as a conjunct's does).
  std::optional<CountConjunct> computed;
  bool groups() const { return kind == Kind::GroupNode || kind == Kind::GroupProperty || kind == Kind::GroupComputed; }
  // Count: only the rows where an optional step matched (its value is Null
  // on the others).
  bool matched = false;
};

struct CountPlan {
  std::vector<CountNodeTest> nodes;  // 2 or 3, in pattern order
  std::vector<CountStep> steps;      // 1 or 2
  std::vector<NameId> variables;     // every name the pattern binds
  // Two steps of one written chain take two relationships (none is counted
  // twice); steps of two chains may take the same one.
  bool unique = true;
  std::uint32_t center = 1;          // the node the counts are made around
  bool grouped = false;
  // The step and node 1 come from an OPTIONAL MATCH over node 0, the centre:
  // a centre without a match still makes one row.
  bool optional = false;
  // Grouped by the centre node itself (else by the values of its properties).
  bool by_node = false;
  // The items are Groups: one row, whose counts are of the groups.
  bool counts_groups = false;
  // Two steps back to the first node, `(a)-[]-(b)-[]-(a)`, ungrouped counts
  // only: node 2 is node 0 (its labels joined to node 0's), the centre.
  bool cycle = false;
  // Instead of a second step of the chain, a WHERE conjunct asking whether
  // a relationship joins the step's far node back to its first (steps[1],
  // from node 1 to node 0), or with `negated` whether none does: each match
  // of the step counts once where the answer is yes (node 2 is trivial).
  bool semi = false;
  bool negated = false;
  // Two steps grouped by an end node (0 or 2; -1: none), counts only: the
  // middle node is the centre, and each of its matches on the other side
  // counts once for each end node it reaches (the steps share no
  // relationship, else the written order runs).
  int end_group = -1;
  // Some group key is computed (GroupComputed): groups are found by the
  // values of every group item.
  bool computed_groups = false;
  // One step grouped by properties of both nodes, counts only: a group per
  // pair of the centre's and the far node's key values.
  bool pair = false;
  // One step, `count(DISTINCT a)` of the centre a grouped by properties of
  // the far node: per group, the centres that reach its far nodes.
  bool distinct_far = false;
  // Grouped over one step: the groups can be put in the order the written
  // walk first meets them (without an ORDER BY, or before a stable sort by
  // keys it leaves tied).
  bool first_seen = false;
  // The consumer hides the order of the groups (a WITH whose RETURN
  // decides every row it keeps): they come in the plan's order.
  bool any_order = false;
  // Items in projection order; `columns` the output layout's names (the
  // grouping items first, then the aggregates, as the grouping path lays
  // them out), `slot` each item's place there.
  std::vector<CountItem> items;
  std::vector<NameId> columns;
  std::vector<std::uint32_t> slot;
  // What the clauses after a WITH read of the pattern's nodes: a group's
  // node holds no more than that (null: everything).
  const MatchUsage* reads = nullptr;
};

// Whether a projection is one the plans below may take: it aggregates, or
// it is DISTINCT (its rows are the groups of its items).
bool counted_projection(const Projection& p);

// Walks e as the expression of a shell: each property read and each
// aggregate call goes to `read` (which may replace it, or refuse it with
// false); anything else must be an operator, a constant or a call giving
// one answer per arguments (no rand(), randomUUID() or timestamp()). False
// where refused.
bool shell_of_reads(Expression& e, absl::FunctionRef<bool(Expression&)> read);

// `MATCH (v:L) WHERE w RETURN items` (or a step `(v)-[:T]->(u)`) with its
// nodes `vars` read through their properties only (in w, the items and the
// ORDER BY): the same projection and WHERE over rows whose columns `parts`
// hold the properties `keys` (node vars[first], key second; each read `v.k`
// made a read of its column; every item named as before). An item that is
// a node itself reads a column `whole`, holding the node's identity while
// the projection groups and the node's value in its rows (`node_items`).
// None when anything else reads a node, or the projection neither
// aggregates nor is DISTINCT.
struct ScanShell {
  Projection projection;
  std::optional<Expression> where;
  std::vector<std::pair<std::uint32_t, std::string>> keys;
  std::vector<NameId> parts;
  std::vector<bool> whole;  // per key: the node, not a property
  std::vector<NameId> node_items;
};
std::optional<ScanShell> scan_shell(QueryState& state, std::span<const std::string> vars, const Projection& p,
                                    const Expression* where);

// A WHERE split at the first conjunct that reads one property of each of
// two nodes and nothing else (`a.x < b.y`, `b.y > a.x + 10`) and whose two
// reads (variable, key), in the order met, `take` accepts: that conjunct,
// its reads, and the other conjuncts ANDed (none where there are none).
using PropertyName = std::pair<std::string, std::string>;
struct CrossConjunct {
  std::optional<Expression> cross;
  PropertyName reads[2];
  std::optional<Expression> rest;
};
CrossConjunct cross_conjunct(const Expression& where,
                             absl::FunctionRef<bool(const PropertyName&, const PropertyName&)> take);

// A projection whose items compute over aggregates and constants only
// (`avg(b.x) - avg(a.x)`, `sum(v.k) / count(*)`), beside plain group keys,
// as the projection of its aggregates and keys (`inner`, each item a
// hidden name) and each item an expression of those names (`made`, the
// columns `columns`). None where no item is such or the projection orders,
// skips or limits.
struct OverAggregates {
  Projection inner;
  std::vector<Expression> made;
  std::vector<NameId> columns;
};
std::optional<OverAggregates> over_aggregates(QueryState& state, const Projection& p);

// The plan for `clause` whose rows go straight into `projection`, or none
// when the shape is not one it takes. `parameters` are the query's (a
// conjunct reading a missing one can fail, so it is not taken).
// With `stats`, `count(v.key)` is a count of the matches where every node
// of v's label holds the key (the stored kinds show no Null).
Result<std::optional<CountPlan>, ExecutorError> plan_count(QueryState& state, const MatchClause& clause,
                                                           const Projection& projection,
                                                           const ValueMap* parameters,
                                                           const plan::Statistics* stats = nullptr);

// The same for a MATCH of one node followed by an OPTIONAL MATCH of one
// step from it, whose rows go straight into `projection`.
Result<std::optional<CountPlan>, ExecutorError> plan_optional_count(QueryState& state, const MatchClause& match,
                                                                    const MatchClause& optional,
                                                                    const Projection& projection,
                                                                    const ValueMap* parameters,
                                                                    const plan::Statistics* stats = nullptr);

}  // namespace quarl

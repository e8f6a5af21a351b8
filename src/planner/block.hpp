// Planning the reading clauses at the start of a query as one block.
//
// The MATCH clauses before the first projection that does more than pass
// variables on (and the WITHs that only pass them on) are one set of node
// and relationship variables, linked by the written steps, and one set of
// WHERE conjuncts. The plan binds them in another order: it starts at the
// node with the fewest estimated candidates, walks the step that leads to
// the fewest rows next, and tests each conjunct as soon as its variables are
// bound. The matches are the same; only their order changes, so a block is
// planned only where its consumer cannot observe that order.
//
// Errors: a conjunct tested early may raise an error the written order
// would not (on a row that never becomes a match); the executor then runs
// the query as written, which is safe because nothing has changed yet. The
// reverse must never happen: a row the written order would test with a
// conjunct that can fail is never dropped before it. So a conjunct is
// tested early only after every conjunct written before it that can fail,
// and it drops a row early only when the written order would have stopped
// there too (false, or any other value when no conjunct after it can fail);
// every WHERE is evaluated whole on the complete rows. Conjuncts of
// different clauses may only be reordered where none that can fail is
// passed over: across clauses, one that can fail is tested where its own
// clause would have tested it, before any step of a later clause.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "planner/planner.hpp"
#include "planner/statistics.hpp"
#include "result/value.hpp"

namespace quarl::plan {

struct BlockNode {
  std::string name;  // as written, or a hidden name ("__") for an anonymous node
  std::vector<std::string> labels;       // every label any pattern of it names
  const PatternProperties* properties = nullptr;  // tested by the step that binds it
  // The written map, when its entries became conjuncts instead (`properties`
  // is then none).
  const PatternProperties* map = nullptr;
  std::size_t clause = 0;                // the clause that first names it
  std::size_t map_clause = 0;            // the clause whose pattern holds its map
  bool read_after = true;                // the consumer or a clause after it may read it
};

struct BlockRel {
  std::string name;  // as written, or a hidden name
  const RelationshipPattern* pattern = nullptr;
  std::size_t left = 0, right = 0;  // nodes, as written: (left)-[pattern]-(right)
  std::uint32_t chain = 0;          // the written chain it belongs to
  std::size_t clause = 0;
  bool read_after = true;
};

struct BlockConjunct {
  const Expression* expr = nullptr;
  std::size_t clause = 0;       // whose WHERE
  std::uint32_t position = 0;   // in that WHERE's AND chain
  std::vector<std::size_t> nodes, rels;  // what it reads
  bool whole_rows = false;      // reads more than block variables: complete rows only
  bool can_fail = true;
  // Drops a row early on any value but true (no conjunct after it in its
  // WHERE can fail); otherwise only on false.
  bool decides = false;
  // An entry `k: value` of a node's property map, as `v.k = value`: written
  // before its clause's WHERE, and it drops a row on anything but true.
  bool from_map = false;
};

struct BlockStep {
  enum class Kind : std::uint8_t { Scan, Expand };
  Kind kind = Kind::Scan;
  std::size_t node = 0;   // the node it binds (or, closing a cycle, meets again)
  std::size_t rel = 0;    // Expand: the relationship
  std::size_t from = 0;   // Expand: the node it walks from
  bool closes = false;    // Expand: `node` was bound before
  std::vector<std::size_t> conjuncts;                       // tested after the step
  std::vector<std::pair<std::size_t, std::size_t>> apart;   // relationships that must differ
  double rows = 0;        // estimated rows after the step and its tests
  // Expand: a hash join. The node it binds is read by nothing but its own
  // tests (which cannot fail) and walked on from by no later step, and
  // its relationship is read by nothing: the matches are listed once,
  // walked back from that node's own candidates, and each row is handed
  // on once for every relationship that leads from its node to one of
  // them. Chosen where that walks far fewer relationships than walking
  // from every row.
  bool joined = false;
};

struct BlockPlan {
  std::size_t end = 0;  // the block is clauses [0, end); clause `end` consumes its rows
  std::vector<BlockNode> nodes;
  std::vector<BlockRel> rels;
  std::vector<BlockConjunct> conjuncts;
  std::vector<std::shared_ptr<const Expression>> made;  // the map entries' conjuncts
  std::vector<std::size_t> wheres;  // the clauses with a WHERE, in order
  std::vector<BlockStep> steps;
  // The steps as written: (Scan, node) or (Expand, relationship).
  std::vector<std::pair<BlockStep::Kind, std::size_t>> written;
  // The chosen order is the written one, in one clause: nothing to gain
  // over the clause loop.
  bool as_written = true;
  // A WITH's WHERE inside the block filters its rows (the clause loop
  // would project every row first).
  bool with_where = false;
  // The consumer's output shows the order of its input rows: only the
  // written order serves.
  bool order_seen = false;
};

// A plan for the block q starts with, or none when q does not start with
// one this planner takes (an OPTIONAL MATCH, a path variable, a shortest
// path, a star, a WITH that renames, ...), or when its consumer's output
// would show the order of its input rows, unless `order_shown_ok` takes
// such a consumer and the plan's order is the written one. `consumer_ok`
// tells whether the projection of clause i hides that order (the
// executor's rule).
using ConsumerFn = bool (*)(const SingleQuery& q, std::size_t i);
std::optional<BlockPlan> plan_first_block(const SingleQuery& q, const Statistics& stats, const ValueMap& params,
                                          ConsumerFn consumer_ok, ConsumerFn order_shown_ok = nullptr);

// The pattern a conjunct asks about: a pattern predicate, or an EXISTS of
// one MATCH without a WHERE, under a NOT (`negated`) or not; null for any
// other conjunct.
const Pattern* asked_pattern(const Expression& conjunct, bool* negated = nullptr);

// Whether one relationship could match both steps a and c (of one chain).
bool may_share(const BlockPlan& b, std::size_t a, std::size_t c);

// The block's operators as a logical plan (for the plan text), the
// consumer and the clauses after it as written on top.
LogicalPlan block_logical_plan(const SingleQuery& q, const BlockPlan& b, AggregatesFn aggregates);

// The conjuncts of a top-level AND chain, in written order (parentheses
// around the chain's members looked through).
void conjuncts_of(const Expression& e, std::vector<const Expression*>& out);

// The functions of one String that keep apart the values they are given,
// about as well (case and space); they fail on anything but a String or
// Null.
bool string_function(std::string_view name);
// For a literal or a parameter (`a`, unwrapped of parentheses by the
// caller): whether it is a String or Null, so that a string function of it
// cannot fail (a missing parameter fails). None for any other expression.
std::optional<bool> string_constant(const Expression& a, const ValueMap* parameters);
// Whether `a` (a map entry's value) is a literal or a given parameter that
// is a Boolean, a number or a String: `k: a` then keeps exactly what
// `v.k = a` keeps (an absent key is Null either way), and neither fails.
bool scalar_constant(const Expression& a, const ValueMap* parameters);
// `variable.key = value`: a map entry `key: value` as the conjunct it stands for.
Expression entry_equality(const std::string& variable, std::string_view key, const Expression& value);

}  // namespace quarl::plan

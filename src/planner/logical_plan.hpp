// The logical plan of a query: a tree of operators, each making rows from
// the rows of its inputs.
//
// A single query becomes one tree per run of clauses between barriers (the
// updating clauses, whose input rows are complete before their first change
// and whose output is complete before a later clause reads it). Operators
// point into the query's syntax tree for what they evaluate; a plan lives no
// longer than the query it was made from. The written plan follows the
// clauses exactly as written: the reference that every other plan must
// equal in rows, order where it shows, errors and changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.hpp"

namespace quarl::plan {

enum class OpKind : std::uint8_t {
  Start,         // one row without columns: the query's first, or each input row of an inner plan
  NodeScan,      // the nodes of a label (or every node), per input row
  IndexSeek,     // the nodes of a label holding one value under an indexed key
  Expand,        // one relationship step from a bound node
  VarExpand,     // a variable-length step
  ShortestPath,  // shortestPath or allShortestPaths between two bound nodes
  Filter,        // the rows where every conjunct holds
  Cartesian,     // every row of the first input with every row of the second
  HashJoin,      // rows of both inputs that agree on their shared variables
  Optional,      // the inner plan's rows for each input row, or the row with Nulls
  Unwind,
  Projection,    // WITH or RETURN items, no aggregate
  Aggregation,   // grouping items and aggregates
  Distinct,
  Sort,
  Top,           // ORDER BY with LIMIT: the first rows only
  Skip,
  Limit,
  Call,          // a procedure
  Update,        // an updating clause: a barrier
  Union,
  Produce,       // the statement's columns
};

const char* op_name(OpKind k);

// One relationship step as the plan walks it: from `from` to `to`, in the
// direction of the walk (the arrow reversed when the walk goes against it).
struct Step {
  std::string from;
  std::string rel;  // empty: anonymous
  std::vector<std::string> types;
  Direction direction = Direction::Both;
  std::optional<RelationshipLength> length;  // variable-length steps
  const PatternProperties* rel_properties = nullptr;
  std::string to;
  std::vector<std::string> to_labels;
  const PatternProperties* to_properties = nullptr;
  bool to_bound = false;  // the far node is bound already: the step closes on it
};

struct Op {
  OpKind kind = OpKind::Start;
  // The input (inputs[0]); for Cartesian and HashJoin the second input,
  // for Optional and Union the inner plans, after it.
  std::vector<std::unique_ptr<Op>> inputs;
  // The clause this operator comes from (null for Start, Produce, Union).
  const Clause* clause = nullptr;

  // NodeScan, IndexSeek: the node; a node bound already is not scanned.
  std::string variable;
  std::vector<std::string> labels;
  const PatternProperties* properties = nullptr;
  // Expand, VarExpand, ShortestPath.
  std::optional<Step> step;
  const PatternPart* part = nullptr;  // ShortestPath: the whole part
  // Filter: the conjuncts, in the order they are tested, and tests made by
  // the plan itself, as text.
  std::vector<const Expression*> conjuncts;
  std::vector<std::string> tests;
  // Projection, Aggregation, Distinct, Sort, Top, Skip, Limit, Produce.
  const Projection* projection = nullptr;
  // Unwind.
  const UnwindClause* unwind = nullptr;
  // Union: UNION ALL.
  bool all = false;

  // Rows made, estimated (negative: not estimated).
  double rows = -1;
};

struct LogicalPlan {
  std::unique_ptr<Op> root;
};

}  // namespace quarl::plan

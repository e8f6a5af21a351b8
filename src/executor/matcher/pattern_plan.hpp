// The plan of a pattern: what the matcher reads of a Pattern, made once per
// clause (or per call of a pattern form) instead of once per row.
//
// Names are interned, bounds resolved, the property maps' expressions
// numbered (a call evaluates each once, see matcher.hpp), and for every step
// the plan notes whether its variables were bound earlier in the same chain,
// so a candidate is held to that binding without looking anything up. The
// columns of a part's rows are fixed by the pattern and by which ends the
// caller bound, so each part keeps one RowPlan per case: a layout and, per
// slot, where its value comes from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "executor/evaluator/query_state.hpp"
#include "executor/matcher/usage.hpp"
#include "executor/rows/row.hpp"
#include "result/error.hpp"

namespace quarl {

inline constexpr std::uint32_t kUnboundedHops = 0xFFFFFFFFu;
inline constexpr std::uint32_t kNoVar = 0xFFFFFFFFu;

struct PropertyPlan {
  enum class Kind : std::uint8_t { None, Map, Parameter };
  Kind kind = Kind::None;
  std::vector<std::string> keys;            // Map: keys as written
  std::vector<const Expression*> values;    // Map: their expressions
  std::string parameter;                    // Parameter: the name without "$"
  std::uint32_t first_entry = 0;            // Map: its first entry among the call's evaluated ones
};

struct NodePlan {
  NameId var = kNoName;
  std::uint32_t var_index = kNoVar;  // into PatternPlan::vars
  std::vector<std::string> labels;
  PropertyPlan props;
};

struct RelPlan {
  NameId var = kNoName;
  std::uint32_t var_index = kNoVar;
  std::vector<std::string> types;
  bool variable_length = false;
  std::uint32_t min = 1;
  std::uint32_t max = 1;  // kUnboundedHops: no upper bound
  Direction direction = Direction::Both;
  PropertyPlan props;
};

// Where the same chain bound a step's variable before the step.
struct EarlierBinding {
  enum class Kind : std::uint8_t { None, Node, Relationship, RelationshipList };
  Kind kind = Kind::None;
  std::uint32_t level = 0;  // 0: the start node; i: the i-th step
};

struct StepPlan {
  RelPlan rel;
  NodePlan node;
  EarlierBinding rel_earlier;
  EarlierBinding node_earlier;
};

// Where the value of one slot of a part's row comes from. Levels number the
// nodes of a match: 0 is the start, i the node reached by step i (for a
// shortest path, 1 is the last node and its step the whole path).
// `use` says how much of the value the rows need (Identity only for a
// node; a column nothing reads has no slot at all).
struct SlotSource {
  enum class Kind : std::uint8_t { Node, Relationship, RelationshipList, AllRelationships, Path };
  Kind kind = Kind::Node;
  std::uint32_t level = 0;
  VarUse use = VarUse::Full;
  std::uint32_t keys = 0;  // Properties: its entry of PatternPlan::read_keys
};

struct RowPlan {
  const Layout* layout = nullptr;
  std::vector<SlotSource> sources;  // one per slot
};

struct PartPlan {
  enum class Kind : std::uint8_t { Chain, ShortestPath, AllShortestPaths };
  Kind kind = Kind::Chain;
  // A shortest-path part that fails when it is matched.
  std::optional<ExecutorError> malformed;
  NameId path_var = kNoName;
  NodePlan start;
  std::vector<StepPlan> steps;  // a well-formed shortest path has exactly one
  // (step, variable) of the steps whose relationship pattern names one, in
  // step order: relationships the caller bound to the variables of later
  // steps are never taken by a variable-length step.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rel_vars;
  // The names the part's rows bind, hidden ones aside, each once.
  std::vector<NameId> variables;
  // A shortest path whose two ends name one variable: self-pairs only.
  bool same_end_variable = false;
  // Row plans by (start bound by the caller) | (end bound) << 1 |
  // (without hidden columns) << 2; made on first use.
  RowPlan rows[8];
  // Per level: whether the rows hold the full value of the node found there
  // (the steps then ask for its record early).
  std::vector<bool> node_values;
};

struct PatternPlan {
  std::vector<PartPlan> parts;
  std::vector<NameId> vars;  // every variable of the pattern once (var_index)
  std::uint32_t entry_count = 0;
  NameId last_node = kNoName;
  NameId path_start = kNoName;
  NameId path_relationships = kNoName;
  // How much of each column the rows carry (see usage.hpp); a name not
  // listed is kept in full.
  std::vector<std::pair<NameId, VarUse>> uses;
  // The keys read of each variable noted Properties.
  std::vector<std::pair<NameId, std::vector<std::string>>> read_keys;
  // Variables of the caller's row whose relationships no step may take
  // (see MatchClause::apart).
  std::vector<NameId> apart;

  VarUse use_of(NameId s) const {
    for (const auto& [n, u] : uses)
      if (n == s) return u;
    return VarUse::Full;
  }
};

// Plans a pattern for this query. `first_path_variable`, when given, names
// the first part's path (pattern comprehensions bind their path that way).
PatternPlan plan_pattern(QueryState& st, const Pattern& p,
                         std::optional<std::string_view> first_path_variable = std::nullopt);

// Limits the rows to what the rest of the query reads. Variables two parts
// share keep at least their identity (the parts join on it). Before any
// row plan is made.
void apply_usage(QueryState& st, PatternPlan& plan, const MatchUsage& usage);

// The row plan of a part for the given bound ends, with or without the
// hidden columns (made once, then kept).
const RowPlan& part_row_plan(QueryState& st, const PatternPlan& pp, PartPlan& part,
                             bool start_bound, bool end_bound, bool hidden = true);

}  // namespace quarl

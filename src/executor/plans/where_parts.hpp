// Reading a WHERE for the plans that test parts of it early: its top-level
// AND chain, property reads `v.key`, operands that are constants which
// cannot fail, and the conjuncts a matcher can test on stored nodes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "ast/ast.hpp"
#include "planner/statistics.hpp"
#include "result/value.hpp"

namespace quarl {

// The expression inside any parentheses.
const Expression& unwrapped(const Expression& e);

// `v.key` for a variable v: its name and key.
struct PropertyRead {
  const std::string* variable;
  const std::string* key;
};
std::optional<PropertyRead> property_read(const Expression& e);

// A constant that cannot fail: a literal, a parameter the query has, or a
// negated number literal. Number values into `out` when asked (and a
// parameter's value).
bool constant_operand(const Expression& e, const ValueMap* parameters, Value* out = nullptr);

// Whether a pattern's property map holds constants only (a parameter map
// places no condition that could fail).
bool constant_properties(const std::optional<PatternProperties>& p, const ValueMap* parameters);

// The conjuncts of a WHERE: its top-level AND chain, in order.
std::vector<const Expression*> where_conjuncts(const Expression& where);

// A conjunct `v.key op c` (or `c op v.key`), op a comparison, c a constant;
// or `v.key IN c`, c a constant list (`in_list`; op unused); or, with
// `row_value`, c a variable of the caller's row (not the pattern's).
struct EarlyComparison {
  std::string variable;
  std::string key;
  BinaryOperator op = BinaryOperator::Equal;
  bool property_left = true;
  bool in_list = false;
  bool row_value = false;
  const Expression* constant = nullptr;
  const Expression* conjunct = nullptr;  // the whole comparison
  // STARTS WITH, ENDS WITH or CONTAINS instead of `op` (these never fail:
  // anything but two Strings gives Null).
  std::optional<StringOperator> string_op;
  // String functions applied to the property first, innermost first
  // (lower-case names; see StringsOnly).
  std::vector<std::string> functions;
  // `id(v) op c` or `id(v) IN c` instead of a property (`key` empty; op
  // an equality or an order).
  bool identity = false;
};

// Whether every value a node variable's key can hold now is a String or
// Null (the store's kinds for a label the pattern gives it). With such a
// key, `f(...(v.key)) = c` or `<>`, of the case mappings and trims, c a
// constant or such functions of one, cannot fail on the node and is an
// early comparison too.
using StringsOnly = absl::FunctionRef<bool(const std::string& variable, const std::string& key)>;

// The WHERE as such comparisons, every conjunct one of them over a node
// variable in `nodes`; none when any conjunct is something else (it might
// fail, and a row dropped early would hide its error). With `declared` (the
// pattern's variables), a comparison with any other variable is one too.
// With `partial`, the WHERE may also hold conjuncts that cannot fail
// (pattern predicates and simple EXISTS over the pattern's nodes, and their
// negations): a row the comparisons drop is one the WHERE drops, and no
// error is hidden. `*partial` then tells whether there were any.
std::optional<std::vector<EarlyComparison>> early_comparisons(const Expression& where,
                                                              std::span<const std::string> nodes,
                                                              const ValueMap* parameters,
                                                              const std::vector<std::string>* declared = nullptr,
                                                              bool* partial = nullptr,
                                                              const StringsOnly* strings_only = nullptr);

// A pattern predicate or simple EXISTS over the pattern's nodes with
// constant maps (or the negation of one): it cannot fail.
bool conjunct_cannot_fail(const Expression& c, std::span<const std::string> nodes, const ValueMap* parameters);

// The variables of reading clauses by what they hold: nodes, relationships
// of single steps, and the rest (paths, relationship lists). Each name is
// of one kind only.
struct BoundNames {
  std::vector<std::string> nodes, relationships, others;
  // A label each node was written with, where it was (name, label).
  std::vector<std::pair<std::string, std::string>> labels;
  // With the store's statistics, a string function of a property whose
  // stored values are all Strings (or absent) cannot fail.
  const plan::Statistics* stats = nullptr;
  bool binds(const std::string& n) const;
};

// Whether e cannot fail on any row that binds `names` (and nothing else):
// literals, parameters the query has, variables, properties of nodes and
// relationships, arithmetic of numbers (numeric constants, and properties
// the store holds only numbers under), comparisons, AND, OR, XOR, NOT,
// IS NULL, the STARTS WITH
// family, IN a list literal or list parameter, label tests and labels() of
// nodes, type() of relationships, id(), keys() and properties() of
// entities, lists and maps of such, pattern predicates, and pattern
// comprehensions (and their size()) over chains with constant maps whose
// filter and projection cannot fail.
bool cannot_fail(const Expression& e, const BoundNames& names, const ValueMap* parameters);

// The names MATCH and OPTIONAL MATCH clauses bind, run from the query's
// first row, when nothing in them can fail on any row: chains only, no
// hints, constant maps, a WHERE that cannot fail. None for anything else.
std::optional<BoundNames> names_of_safe_matches(std::span<const Clause> clauses, const ValueMap* parameters,
                                                const plan::Statistics* stats = nullptr);

// The pattern a conjunct asks about: a pattern predicate, or an EXISTS of
// one MATCH of it alone (no WHERE, no hints), either under a NOT (then
// `negated`). Null for anything else.
const Pattern* asked_pattern(const Expression& conjunct, bool& negated);

// A conjunct asking whether a node of the pattern has one relationship to
// a node of constant tests: `(v)-[:T]->(:L {k: c})`, the same written from
// the other end or inside `EXISTS { MATCH ... }`, or its negation. No
// relationship variable, no other names, labels on the far node and a map
// of constants (or none). The nodes that have one are the near ends of the
// far nodes' relationships, so the test is a set lookup.
struct NearConjunct {
  std::string variable;
  const RelationshipPattern* rel = nullptr;
  const NodePattern* far = nullptr;
  bool far_at_end = true;  // the far node is the chain's end (else its start)
  bool negated = false;
};
std::optional<NearConjunct> near_conjunct(const Expression& conjunct, std::span<const std::string> nodes,
                                          const ValueMap* parameters);

}  // namespace quarl

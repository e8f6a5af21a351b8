// The pattern matcher: every way a whole pattern (one or more parts) fits
// the store, one row per match holding the pattern's variables and the
// hidden columns "__path_start_node__", "__last_node__" and
// "__path_relationships__" (never the caller's row).
//
// Each part is matched by itself against the caller's bindings (property
// maps see those only), then the parts' rows are joined: a pair of rows
// joins when the names both hold, hidden ones aside, hold equal values.
// A part without rows ends the call with no row.
//
// A call evaluates every property-map entry once, up front. When none is
// in error (and no shortest-path part is malformed) the matcher cannot
// fail, and it streams: rows are made one at a time, `emit` may answer
// "no more" (false) and the call stops at once; later parts are matched
// only once a row reaches them, and a part whose chain starts at a node
// variable of the rows so far starts from those nodes only. Otherwise the
// call matches part by part and step by step, as the rows would be built
// one clause at a time, so the first entry in error that a candidate
// reaches is the error returned; rows are emitted only then, and "no more"
// merely ends the emitting.
//
// The stores' listing orders decide the rows' order: candidates of a
// pattern without labels in the store's node order, relationship steps in
// the store's adjacency order. Candidates of a labelled pattern come in no
// particular order.
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>

#include "executor/evaluator/evaluator.hpp"
#include "executor/evaluator/operators.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/matcher/pattern_plan.hpp"
#include "support/hash_tables.hpp"

namespace quarl {

using MatchEmit = absl::FunctionRef<bool(Row&&)>;

// What a caller of the matcher tells it ahead of a call, for speed only
// (the rows and their order are the same): that it will likely stop after
// the first rows, that it reads no value of the rows (a single-part
// pattern then emits rows without columns), or that it never reads the
// hidden columns (rows are made without them).
// A comparison of one pattern node's property with a value (`key` of the
// node bound to `name`, on the left or the right of `op`), made on the
// stored node before its row is built. A caller gives them when its WHERE
// is an AND of such comparisons: the rows they drop are those the WHERE
// would drop, and comparing never fails. Used only when nothing in the call
// can fail, and only where the node comes from the store (a node the
// caller bound is tested by the WHERE on its row).
struct NodeFilter {
  NameId name = kNoName;
  std::string key;
  BinaryOperator op = BinaryOperator::Equal;
  bool property_left = true;
  Value value;
  // `key IN value` instead (op unused).
  bool in_list = false;
  // The row's variable `value` is read from before each call, if any.
  NameId from_row = kNoName;
  // STARTS WITH, ENDS WITH or CONTAINS instead of `op`: true of two Strings
  // only (anything else gives Null), so it never fails.
  std::optional<StringOperator> string_op;

  // The members of an IN list of Integers or of Strings (Nulls aside) as a
  // set, so a long list costs one lookup per node. Views into `value`,
  // whose payload is shared and never changes.
  struct Members {
    FlatHashSet<std::int64_t> integers;
    FlatHashSet<std::string_view> strings;
    bool of_integers = false, of_strings = false;
  };
  std::shared_ptr<const Members> members;

  // String functions applied to the property first, innermost first (a
  // case mapping or trim; the key holds Strings or Nulls only, so they
  // cannot fail), with their verdicts per String met (shared by copies).
  using StringFunction = BuiltinResult (*)(std::span<Value>);
  std::vector<StringFunction> functions;
  std::shared_ptr<FlatHashMap<std::string, bool>> verdicts;

  // Instead a test of the node's relationships (see NearConjunct): passes
  // the nodes in `near` (those not in it when negated); everything while
  // `near` is not made.
  bool near_kind = false;
  bool near_negated = false;
  std::shared_ptr<const FlatHashSet<NodeId>> near;

  static NodeFilter in(NameId name, std::string key, Value list) {
    NodeFilter f{name, std::move(key), BinaryOperator::Equal, true, std::move(list)};
    f.in_list = true;
    if (!f.value.is(ValueKind::List)) return f;
    auto m = std::make_shared<Members>();
    bool ints = true, strs = true;
    for (const Value& item : f.value.as_list()) {
      ints = ints && (item.is_null() || item.is(ValueKind::Integer));
      strs = strs && (item.is_null() || item.is(ValueKind::String));
    }
    m->of_integers = ints && !strs;
    m->of_strings = strs && !ints;
    for (const Value& item : f.value.as_list()) {
      if (m->of_integers && item.is(ValueKind::Integer)) m->integers.insert(item.as_int());
      if (m->of_strings && item.is(ValueKind::String)) m->strings.insert(item.as_string());
    }
    if (m->of_integers || m->of_strings) f.members = std::move(m);
    return f;
  }

  // Where the key sat in the last map that held it: nodes written alike
  // hold their keys in one order, so one comparison usually finds it.
  mutable std::uint32_t hint = 0;

  bool passes(const NodeRecord& rec, RegexCache& regexes) const { return compare(rec, regexes) != 0; }

  // Whether an Integer property decides the comparison alone (an Integer
  // value and an equality or order operator), and how.
  bool integer_only() const {
    if (string_op) return false;
    if (in_list) return members && members->of_integers && functions.empty();
    if (!value.is(ValueKind::Integer)) return false;
    switch (op) {
      case BinaryOperator::Equal:
      case BinaryOperator::NotEqual:
      case BinaryOperator::LessThan:
      case BinaryOperator::LessThanOrEqual:
      case BinaryOperator::GreaterThan:
      case BinaryOperator::GreaterThanOrEqual: return true;
      default: return false;
    }
  }
  // Whether a String property decides the comparison alone (a String value
  // and an equality), and how: Strings are equal when their bytes are.
  // (An IN list of Integers or of Strings decides a property of that kind
  // by membership: a miss is false or Null, which drops the row alike.)
  bool string_only() const {
    if (in_list) return members && members->of_strings && functions.empty();
    if (string_op) return value.is(ValueKind::String);
    return value.is(ValueKind::String) && (op == BinaryOperator::Equal || op == BinaryOperator::NotEqual);
  }
  bool string_holds(std::string_view property) const {
    if (in_list) return members->strings.contains(property);
    if (string_op) return string_op_holds(property);
    if (!functions.empty()) return mapped_holds(property) == 1;
    return (property == value.as_string()) == (op == BinaryOperator::Equal);
  }
  // The functions' result compared: 1 true, 0 false or Null, -1 failed.
  int mapped_holds(std::string_view property) const {
    if (verdicts)
      if (auto it = verdicts->find(absl::string_view(property.data(), property.size())); it != verdicts->end())
        return it->second;
    Value v = Value::string(property);
    for (StringFunction f : functions) {
      Value arg[1] = {std::move(v)};
      auto r = f(std::span<Value>(arg, 1));
      if (!r.ok()) return -1;
      v = std::move(*r);
    }
    int holds = 0;
    if (v.is(ValueKind::String) && value.is(ValueKind::String))
      holds = (v.as_string() == value.as_string()) == (op == BinaryOperator::Equal);
    // (Few distinct Strings are usual; a key of many stops remembering.)
    if (verdicts && verdicts->size() < kMaxVerdicts) verdicts->emplace(std::string(property), holds != 0);
    return holds;
  }
  static constexpr std::size_t kMaxVerdicts = 4096;
  // The string operator on a String property and the String value.
  bool string_op_holds(std::string_view property) const {
    std::string_view l = property, r = value.as_string();
    if (!property_left) std::swap(l, r);
    switch (*string_op) {
      case StringOperator::StartsWith: return l.starts_with(r);
      case StringOperator::EndsWith: return l.ends_with(r);
      case StringOperator::Contains: return l.find(r) != std::string_view::npos;
    }
    return false;
  }
  bool integer_holds(std::int64_t property) const {
    if (in_list) return members->integers.contains(property);
    std::int64_t a = property, b = value.as_int();
    if (!property_left) std::swap(a, b);
    switch (op) {
      case BinaryOperator::Equal: return a == b;
      case BinaryOperator::NotEqual: return a != b;
      case BinaryOperator::LessThan: return a < b;
      case BinaryOperator::LessThanOrEqual: return a <= b;
      case BinaryOperator::GreaterThan: return a > b;
      default: return a >= b;
    }
  }

  // 1 when the comparison is true, 0 when it is false or Null, -1 when it
  // fails.
  int compare(const NodeRecord& rec, RegexCache& regexes) const {
    if (near_kind) return !near || near->contains(rec.id) != near_negated ? 1 : 0;
    const PropertyValue* p = find(rec.properties);
    if (string_op) return p && p->is(PropertyKind::String) && value.is(ValueKind::String) &&
                          string_op_holds(p->as_string());
    if (!functions.empty()) {
      if (!p || p->is(PropertyKind::Null)) return 0;  // the functions give Null
      if (!p->is(PropertyKind::String)) return -1;
      return mapped_holds(p->as_string());
    }
    if (in_list) {
      // A miss is false or Null (a Null in the list): the row goes either way.
      if (members && p && p->is(PropertyKind::Integer) && members->of_integers)
        return members->integers.contains(p->as_int());
      if (members && p && p->is(PropertyKind::String) && members->of_strings)
        return members->strings.contains(p->as_string());
      auto r = in_predicate(p ? property_value_to_value_copy(*p) : Value(), value);
      if (!r.ok()) return -1;
      return r->is(ValueKind::Boolean) && r->as_bool();
    }
    if (p && p->is(PropertyKind::Integer) && integer_only()) return integer_holds(p->as_int());
    // Strings are equal when their bytes are: no value needs making.
    if (p && p->is(PropertyKind::String) && value.is(ValueKind::String) &&
        (op == BinaryOperator::Equal || op == BinaryOperator::NotEqual))
      return (p->as_string() == value.as_string()) == (op == BinaryOperator::Equal);
    Value v = p ? property_value_to_value_copy(*p) : Value();
    auto r = property_left ? apply_binary_operator(op, std::move(v), value, regexes)
                           : apply_binary_operator(op, value, std::move(v), regexes);
    if (!r.ok()) return -1;
    return r->is(ValueKind::Boolean) && r->as_bool();
  }

 private:
  const PropertyValue* find(const PropertyMap& m) const {
    const auto& e = m.entries();
    if (hint < e.size() && e[hint].first == key) return &e[hint].second;
    auto i = m.index_of(key);
    if (!i) return nullptr;
    hint = std::uint32_t(*i);
    return &e[*i].second;
  }
};

// The ids of a row's relationship, or of a list's relationships, added to
// `out` (a step keeping apart from them, see MatchClause::apart).
inline void add_relationship_ids(const Value* v, absl::InlinedVector<RelId, 4>& out) {
  if (v && v->is(ValueKind::Relationship)) out.push_back(v->as_relationship().id);
  else if (v && v->is(ValueKind::List))
    for (const Value& r : v->as_list())
      if (r.is(ValueKind::Relationship)) out.push_back(r.as_relationship().id);
}

struct MatchOptions {
  bool first_rows = false;
  bool rows_unread = false;
  bool hidden_unread = false;
  std::span<const NodeFilter> node_filters;
};

template <GraphBackend S>
Status<ExecutorError> match_pattern_part(const EvalContext<S>& cx, PatternPlan& plan,
                                         const Bindings& b, MatchEmit emit);

// The same, planning the pattern for this call.
template <GraphBackend S>
Status<ExecutorError> match_pattern_part(const EvalContext<S>& cx, const Pattern& pattern,
                                         const Bindings& b, MatchEmit emit) {
  PatternPlan plan = plan_pattern(cx.state, pattern);
  return match_pattern_part(cx, plan, b, emit);
}

}  // namespace quarl

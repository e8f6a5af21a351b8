// The grouped projection of WITH and RETURN and the evaluation of
// aggregating items over a group; included by the per-store instantiation
// units through stores/instantiate.hpp. See projection.hpp and
// group_plan.hpp.
//
// The rules are those of two passes: pass 1 evaluates the grouping items
// row by row (errors in input order) and maps each key tuple, by structural
// identity, to a group, groups numbered in first-seen order; pass 2 computes
// each group's aggregating items in item order, each aggregate call fed the
// group's rows in input order, and the first error met in that order is the
// one reported. That is the exact way, which keeps only row indices per
// group. The usual way gets the same results in one pass over the rows:
// every aggregate call of every group is fed as the rows come (the rows are
// read once, in order, and an UNWIND's need never be stored), then the items
// are computed from those values. Any error on that way hands over to the
// exact way, which finds the error that comes first (evaluation has no side
// effects, so doing it again is safe; rows made one at a time are made
// again, and stored, for it).
#pragma once

#include <array>

#include "support/hash_tables.hpp"
#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>

#include "executor/evaluator/evaluator.hpp"
#include "executor/evaluator/evaluator_impl.hpp"
#include "executor/evaluator/operators.hpp"
#include "support/stack_guard.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/column_name.hpp"
#include "executor/projection/group_plan.hpp"
#include "executor/projection/projection.hpp"
#include "executor/projection/projection_impl.hpp"

namespace quarl {
namespace grouping_detail {

using R = Result<Value, ExecutorError>;
using Values = absl::InlinedVector<Value, 4>;

template <GraphBackend S>
struct GroupEval {
  const EvalContext<S>& cx;
  const Bindings& base;
  const GroupPlan& plan;
  const std::vector<Row>& rows;
  std::span<const std::uint32_t> members;  // the group's rows, in input order
  const Row* first;                        // the first of them, or null
  std::size_t size;                        // how many
  // When the aggregate calls were computed beforehand: their values, by
  // node (slot_of[node]); otherwise empty and they are fed `members`.
  std::span<const Value> computed = {};
  const std::vector<std::int32_t>* slot_of = nullptr;

  Bindings no_row() const { return Bindings{base.parameters, nullptr, nullptr, base.outer}; }
  Bindings on_row(const Row& r) const { return Bindings{base.parameters, &r, nullptr, base.outer}; }

  R eval(std::uint32_t index) {
    if (stack_exhausted()) return err(stack_exhausted_error());
    const GroupNode& n = plan.nodes[index];
    switch (n.op) {
      case GroupNode::Op::Free:
        return free(n);
      case GroupNode::Op::CountAll:
        return Value::integer(std::int64_t(size));
      case GroupNode::Op::Aggregate:
        if (!computed.empty()) return computed[std::size_t((*slot_of)[index])];
        return aggregate(n);
      case GroupNode::Op::Call: {
        Values args;
        for (std::uint32_t c : n.children) args.push_back(QUARL_TRY(eval(c)));
        return call_function(cx, n.expr->as<FunctionCall>(), std::span<Value>(args.data(), args.size()));
      }
      case GroupNode::Op::List: {
        std::vector<Value> out;
        out.reserve(n.children.size());
        for (std::uint32_t c : n.children) out.push_back(QUARL_TRY(eval(c)));
        return Value::make_list(std::move(out));
      }
      case GroupNode::Op::Map: {
        ValueMap out;
        std::size_t i = 0;
        for (const auto& [key, x] : n.expr->as<Expression::Map>().entries)
          out.push_back_unique(key, QUARL_TRY(eval(n.children[i++])));
        return Value::make_map(std::move(out));
      }
      case GroupNode::Op::Binary: {
        // Both operands always (AND and OR too), left first.
        Value l = QUARL_TRY(eval(n.children[0]));
        Value r = QUARL_TRY(eval(n.children[1]));
        return apply_binary_operator(n.expr->as<Expression::BinaryOp>().op, std::move(l), std::move(r),
                                     cx.state.regexes);
      }
      case GroupNode::Op::Unary: {
        Value v = QUARL_TRY(eval(n.children[0]));
        return apply_unary_operator(n.expr->as<Expression::UnaryOp>().op, std::move(v));
      }
      case GroupNode::Op::Case:
        return case_expression(n);
      case GroupNode::Op::Shell:
        return shell(n);
      case GroupNode::Op::Comprehension:
        return comprehension(n);
      case GroupNode::Op::Quantifier:
        return quantifier(n);
      case GroupNode::Op::Reduce:
        return reduce(n);
    }
    return Value();
  }

  // A part without aggregates is one value of the group.
  R free(const GroupNode& n) {
    if (!n.needs_row) return evaluate_expression(cx, *n.expr, no_row());
    if (first) return evaluate_expression(cx, *n.expr, on_row(*first));
    auto r = evaluate_expression(cx, *n.expr, no_row());
    if (!r.ok()) return Value();
    return r;
  }

  R aggregate(const GroupNode& n) {
    const FunctionCall& f = n.expr->as<FunctionCall>();
    Values extra;
    for (std::size_t i = 1; i < f.arguments.size(); ++i)
      extra.push_back(QUARL_TRY(evaluate_expression(cx, f.arguments[i], no_row())));
    Accumulator acc = QUARL_TRY(Accumulator::make(n.aggregate, f.distinct,
                                                  std::span<const Value>(extra.data(), extra.size())));
    const Poll poll = cx.state.poll;
    if (f.arguments.empty()) {
      for (std::size_t i = 0; i < size; ++i) {
        QUARL_POLL(poll());
        QUARL_CHECK(acc.update(Value::integer(1)));
      }
    } else {
      const Expression& arg = f.arguments[0];
      for (std::uint32_t m : members) {
        QUARL_POLL(poll());
        Value v = QUARL_TRY(evaluate_expression(cx, arg, on_row(rows[m])));
        QUARL_CHECK(acc.update(std::move(v)));
      }
    }
    return std::move(acc).result();
  }

  R case_expression(const GroupNode& n) {
    std::size_t i = 0;
    Value operand;
    if (n.has_operand) operand = QUARL_TRY(eval(n.children[i++]));
    const std::size_t end = n.children.size() - (n.has_default ? 1 : 0);
    for (; i < end; i += 2) {
      Value w = QUARL_TRY(eval(n.children[i]));
      bool hit = n.has_operand ? values_equal(operand, w) : is_truthy(w);
      if (hit) return eval(n.children[i + 1]);
    }
    if (n.has_default) return eval(n.children.back());
    return Value();
  }

  // Computes children [from, to) into `vals` and chains one overlay per
  // value under n.names (name k for child from + k) on top of `next`.
  Status<ExecutorError> bind_parts(const GroupNode& n, std::size_t from, std::vector<Value>& vals,
                                   std::vector<Overlay>& overlays, const Overlay* next) {
    const std::size_t k = n.children.size() - from;
    vals.resize(k);
    overlays.resize(k);
    for (std::size_t i = 0; i < k; ++i) vals[i] = QUARL_TRY(eval(n.children[from + i]));
    for (std::size_t i = 0; i < k; ++i) {
      overlays[i] = Overlay{n.names[i], &vals[i], next};
      next = &overlays[i];
    }
    return Unit{};
  }

  Bindings with_parts(const std::vector<Overlay>& overlays, const Overlay* fallback) const {
    Bindings b = no_row();
    b.overlays = overlays.empty() ? fallback : &overlays.back();
    return b;
  }

  R shell(const GroupNode& n) {
    std::vector<Value> vals;
    std::vector<Overlay> overlays;
    QUARL_CHECK(bind_parts(n, 0, vals, overlays, nullptr));
    return evaluate_expression(cx, *n.body, with_parts(overlays, nullptr));
  }

  // The list of a comprehension or quantifier: Null gives none (the form
  // is Null), a non-list fails with the form's own text.
  Result<std::optional<std::vector<Value>>, ExecutorError> element_list(const GroupNode& n,
                                                                        const char* what) {
    Value lv = QUARL_TRY(eval(n.children[0]));
    if (lv.is_null()) return std::optional<std::vector<Value>>();
    if (!lv.is(ValueKind::List))
      return err(ExecutorError::Type(std::string(what) + std::string(type_name(lv))));
    return std::optional<std::vector<Value>>(std::move(lv).take_list());
  }

  R comprehension(const GroupNode& n) {
    auto items = QUARL_TRY(element_list(n, "Expected list in comprehension, got "));
    if (!items) return Value();
    std::vector<Value> vals;
    std::vector<Overlay> overlays;
    QUARL_CHECK(bind_parts(n, n.structural, vals, overlays, nullptr));
    Value slot;
    Overlay element{n.variable, &slot, overlays.empty() ? nullptr : &overlays.back()};
    Bindings b = no_row();
    b.overlays = &element;
    std::vector<Value> out;
    const Poll poll = cx.state.poll;
    for (Value& item : *items) {
      QUARL_POLL(poll());
      slot = std::move(item);
      if (n.body) {
        Value keep = QUARL_TRY(evaluate_expression(cx, *n.body, b));
        if (!is_truthy(keep)) continue;
      }
      if (n.body2) out.push_back(QUARL_TRY(evaluate_expression(cx, *n.body2, b)));
      else out.push_back(slot);
    }
    return Value::make_list(std::move(out));
  }

  // Over a group a quantifier is always Boolean: a Null condition counts as
  // false, and the walk stops once the answer is known.
  R quantifier(const GroupNode& n) {
    auto items = QUARL_TRY(element_list(n, "Expected list in quantifier, got "));
    if (!items) return Value();
    std::vector<Value> vals;
    std::vector<Overlay> overlays;
    QUARL_CHECK(bind_parts(n, n.structural, vals, overlays, nullptr));
    Value slot;
    Overlay element{n.variable, &slot, overlays.empty() ? nullptr : &overlays.back()};
    Bindings b = no_row();
    b.overlays = &element;
    const QuantifierKind kind = n.expr->as<QuantifierExpression>().quantifier;
    std::size_t hits = 0;
    const Poll poll = cx.state.poll;
    for (Value& item : *items) {
      QUARL_POLL(poll());
      slot = std::move(item);
      Value c = QUARL_TRY(evaluate_expression(cx, *n.body, b));
      const bool yes = is_truthy(c);
      switch (kind) {
        case QuantifierKind::All:
          if (!yes) return Value::boolean(false);
          break;
        case QuantifierKind::Any:
          if (yes) return Value::boolean(true);
          break;
        case QuantifierKind::None:
          if (yes) return Value::boolean(false);
          break;
        case QuantifierKind::Single:
          if (yes && ++hits > 1) return Value::boolean(false);
          break;
      }
    }
    switch (kind) {
      case QuantifierKind::All:
      case QuantifierKind::None:
        return Value::boolean(true);
      case QuantifierKind::Any:
        return Value::boolean(false);
      case QuantifierKind::Single:
        return Value::boolean(hits == 1);
    }
    return Value();
  }

  // reduce over a group: the list and the initial value are values of the
  // group; the step runs per element, like a comprehension's body.
  R reduce(const GroupNode& n) {
    Value lv = QUARL_TRY(eval(n.children[0]));
    if (lv.is_null()) return Value();
    if (!lv.is(ValueKind::List))
      return err(ExecutorError::Type("Expected list, got " + std::string(type_name(lv))));
    Value acc = QUARL_TRY(eval(n.children[1]));
    std::vector<Value> items = std::move(lv).take_list();
    std::vector<Value> vals;
    std::vector<Overlay> overlays;
    QUARL_CHECK(bind_parts(n, n.structural, vals, overlays, nullptr));
    Value elem;
    Overlay acc_ov{n.accumulator, &acc, overlays.empty() ? nullptr : &overlays.back()};
    Overlay var_ov{n.variable, &elem, &acc_ov};
    Bindings b = no_row();
    b.overlays = &var_ov;
    const Poll poll = cx.state.poll;
    for (Value& item : items) {
      QUARL_POLL(poll());
      elem = std::move(item);
      Value next = QUARL_TRY(evaluate_expression(cx, *n.body, b));
      acc = std::move(next);
    }
    return acc;
  }
};

// A group's key: the visible columns of `*` (with their layout) and the
// grouping items' values.
struct KeyProbe {
  const Layout* star;
  std::span<const Value> values;
};

inline std::size_t key_hash(const Layout* star, std::span<const Value> values) {
  std::size_t h = absl::HashOf(reinterpret_cast<std::uintptr_t>(star), values.size());
  for (const Value& v : values) h = absl::HashOf(h, value_identity_hash(v));
  return h;
}

struct Groups {
  std::vector<const Layout*> star;      // per group
  std::vector<std::uint32_t> key_start;  // per group, into keys; one more at the end
  std::vector<Value> keys;
  std::vector<std::uint32_t> size;       // rows per group

  std::size_t count() const { return star.size(); }
  std::span<const Value> key(std::size_t g) const {
    return {keys.data() + key_start[g], keys.data() + key_start[g + 1]};
  }
};

struct GroupHash {
  const Groups* g;
  using is_transparent = void;
  std::size_t operator()(std::uint32_t i) const { return key_hash(g->star[i], g->key(i)); }
  std::size_t operator()(const KeyProbe& p) const { return key_hash(p.star, p.values); }
};

struct GroupEq {
  const Groups* g;
  using is_transparent = void;
  static bool same(const Layout* sa, std::span<const Value> a, const Layout* sb,
                   std::span<const Value> b) {
    if (sa != sb || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!value_identity_equal(a[i], b[i])) return false;
    return true;
  }
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return same(g->star[a], g->key(a), g->star[b], g->key(b));
  }
  bool operator()(const KeyProbe& p, std::uint32_t b) const {
    return same(p.star, p.values, g->star[b], g->key(b));
  }
  bool operator()(std::uint32_t a, const KeyProbe& p) const {
    return same(g->star[a], g->key(a), p.star, p.values);
  }
};

}  // namespace grouping_detail

// One aggregating item, planned, over one group: each aggregate call fed the
// group's rows (`members`, in input order).
template <GraphBackend S>
Result<Value, ExecutorError> evaluate_over_group(const EvalContext<S>& cx, const GroupPlan& plan,
                                                 std::uint32_t root, const Bindings& base,
                                                 const std::vector<Row>& rows,
                                                 std::span<const std::uint32_t> members) {
  grouping_detail::GroupEval<S> ev{cx,      base, plan, rows, members,
                                   members.empty() ? nullptr : &rows[members[0]], members.size()};
  return ev.eval(root);
}

namespace grouping_detail {

// Reads an expression for a row, for the per-row work of grouping (keys and
// aggregate arguments). Variables come straight from their slot (the row is
// searched first anyway), literals are read once, and arithmetic and
// comparisons over those apply the evaluator's value-level operator;
// anything else, and a variable the row lacks, goes to the evaluator.
template <GraphBackend S>
struct RowReader {
  enum class Kind : std::uint8_t { Variable, Constant, Operator, General };
  Kind kind = Kind::General;
  const Expression* e;
  NameId var = kNoName;
  const Layout* layout = nullptr;
  int slot = -1;
  Value constant;
  BinaryOperator op = BinaryOperator::Add;
  std::unique_ptr<RowReader> left, right;

  explicit RowReader(const Expression& x, int depth = 0) : e(&x) {
    if (auto* v = x.get_if<Expression::Variable>()) {
      if (v->symbol != kUnresolved) kind = Kind::Variable, var = v->symbol;
    } else if (auto* l = x.get_if<Literal>()) {
      kind = Kind::Constant;
      constant = eval_detail::literal_value(*l);
    } else if (auto* b = x.get_if<Expression::BinaryOp>()) {
      // AND, OR and =~ keep the evaluator's own handling.
      if (depth < 8 && b->op != BinaryOperator::And && b->op != BinaryOperator::Or &&
          b->op != BinaryOperator::RegexMatch) {
        kind = Kind::Operator;
        op = b->op;
        left = std::make_unique<RowReader>(*b->left, depth + 1);
        right = std::make_unique<RowReader>(*b->right, depth + 1);
      }
    }
  }

  // A variable's slot or the constant, in place; null for anything else.
  const Value* peek(const Row& row) {
    if (kind == Kind::Constant) return &constant;
    if (kind != Kind::Variable) return nullptr;
    if (row.layout() != layout) {
      layout = row.layout();
      slot = layout->slot_of(var);
    }
    return slot < 0 ? nullptr : &row.at(std::size_t(slot));
  }

  // The value without the evaluator, or false (a failing operator too: the
  // evaluator then reports its error).
  bool try_read(const Row& row, RegexCache& regexes, Value& out) {
    if (kind == Kind::Operator) {
      // Integer arithmetic over variables and constants, read in place.
      const Value* a = left->peek(row);
      const Value* b = a && a->is(ValueKind::Integer) ? right->peek(row) : nullptr;
      if (b && b->is(ValueKind::Integer) && integer_operator(op, a->as_int(), b->as_int(), out))
        return true;
    }
    switch (kind) {
      case Kind::Variable:
        if (row.layout() != layout) {
          layout = row.layout();
          slot = layout->slot_of(var);
        }
        if (slot < 0) return false;
        out = row.at(std::size_t(slot));
        return true;
      case Kind::Constant:
        out = constant;
        return true;
      case Kind::Operator: {
        Value l, r;
        if (!left->try_read(row, regexes, l) || !right->try_read(row, regexes, r)) return false;
        auto v = apply_binary_operator(op, std::move(l), std::move(r), regexes);
        if (!v.ok()) return false;
        out = std::move(*v);
        return true;
      }
      case Kind::General:
        return false;
    }
    return false;
  }
};

// What the two ways of grouping share: the items, the plan, the groups.
template <GraphBackend S>
struct Grouper {
  const EvalContext<S>& cx;
  const Projection& p;
  const Bindings& base;

  bool star = false;
  std::vector<const Expression*> grouping;
  std::vector<RowReader<S>> grouping_readers;
  std::vector<const Expression*> aggregating;
  std::vector<NameId> item_names;  // grouping items, then aggregating ones
  GroupPlan plan;
  std::vector<std::uint32_t> roots;  // per aggregating item

  Groups groups;
  QueryHashSet<std::uint32_t, GroupHash, GroupEq> index{0, GroupHash{&groups}, GroupEq{&groups}};
  // Groups of a single Integer key (the common case), by its value: small
  // non-negative values index an array directly, the others a hash map.
  static constexpr std::int64_t kDirectKeys = 1 << 16;
  std::vector<std::uint32_t> direct_index;  // group + 1, 0 for none
  struct RecentKey {
    Value key;  // a String key hashed lately, and its group
    std::uint32_t group = 0;
  };
  std::array<RecentKey, 4> recent_keys;
  std::size_t next_recent = 0;
  QueryHashMap<std::int64_t, std::uint32_t> integer_index;
  Values scratch;
  const Layout* last_layout = nullptr;
  const Layout* last_visible = nullptr;

  Grouper(const EvalContext<S>& c, const Projection& proj, const Bindings& b)
      : cx(c), p(proj), base(b), star(proj.items.has_star()) {
    std::vector<NameId> aggregate_names;
    for (const ProjectionItem& it : p.items.items()) {
      NameId n = intern_column_name(cx.state.names, it);
      if (contains_aggregate(it.expression)) {
        aggregating.push_back(&it.expression);
        aggregate_names.push_back(n);
      } else {
        grouping.push_back(&it.expression);
        grouping_readers.emplace_back(it.expression);
        item_names.push_back(n);
      }
    }
    item_names.insert(item_names.end(), aggregate_names.begin(), aggregate_names.end());
  }

  Status<ExecutorError> make_plan() {
    for (const Expression* e : aggregating) roots.push_back(QUARL_TRY(plan_group_expression(cx.state, plan, *e)));
    return Unit{};
  }

  void reset() {
    index.clear();
    integer_index.clear();
    direct_index.clear();
    recent_keys = {};
    groups = Groups{};
    groups.key_start.push_back(0);
  }

  std::uint32_t new_group(const Layout* visible) {
    std::uint32_t g = std::uint32_t(groups.count());
    groups.star.push_back(visible);
    for (Value& v : scratch) groups.keys.push_back(std::move(v));
    groups.key_start.push_back(std::uint32_t(groups.keys.size()));
    groups.size.push_back(0);
    return g;
  }

  // The group of a row (made when its key is new, the bool then true);
  // evaluates the grouping items in item order.
  Result<std::pair<std::uint32_t, bool>, ExecutorError> group_of(const Row& row) {
    bool fresh = false;
    std::uint32_t g = 0;
    scratch.clear();
    if (grouping.empty() && !star) {
      // One group for every row: no key to compare.
      if (groups.count() == 0) fresh = true, g = new_group(nullptr);
    } else {
      const Layout* visible = nullptr;
      if (star) {
        if (row.layout() != last_layout) {
          last_layout = row.layout();
          last_visible = cx.state.layouts.without_hidden(last_layout);
        }
        visible = last_visible;
        for (std::size_t i = 0; i < row.size(); ++i)
          if (!cx.state.names.is_hidden(row.name_at(i))) scratch.push_back(row.at(i));
      }
      Bindings b{base.parameters, &row, nullptr, base.outer};
      for (RowReader<S>& item : grouping_readers) {
        scratch.emplace_back();
        if (!item.try_read(row, cx.state.regexes, scratch.back()))
          scratch.back() = QUARL_TRY(evaluate_expression(cx, *item.e, b));
      }
      if (scratch.size() == 1 && !star && scratch[0].is(ValueKind::Integer)) {
        const std::int64_t key = scratch[0].as_int();
        if (key >= 0 && key < kDirectKeys) {
          if (std::size_t(key) >= direct_index.size())
            direct_index.resize(std::min<std::size_t>(kDirectKeys, std::max<std::size_t>(2 * key + 1, 64)), 0);
          std::uint32_t& entry = direct_index[std::size_t(key)];
          if (entry == 0) fresh = true, entry = new_group(nullptr) + 1;
          g = entry - 1;
        } else {
          auto [it, added] = integer_index.try_emplace(key, std::uint32_t(groups.count()));
          if (added) fresh = true, new_group(nullptr);
          g = it->second;
        }
        ++groups.size[g];
        return std::pair<std::uint32_t, bool>(g, fresh);
      }
      // A key whose value is the very one a recent row's was (rows of
      // shared Strings): the same group, unhashed.
      const bool one = scratch.size() == 1 && !star && scratch[0].is(ValueKind::String);
      if (one)
        for (const RecentKey& r : recent_keys)
          if (r.key.same_payload(scratch[0])) {
            ++groups.size[r.group];
            return std::pair<std::uint32_t, bool>(r.group, false);
          }
      auto it = index.find(KeyProbe{visible, std::span<const Value>(scratch.data(), scratch.size())});
      if (it != index.end()) {
        g = *it;
      } else {
        fresh = true;
        g = new_group(visible);
        index.insert(g);
      }
      if (one) {
        recent_keys[next_recent] = RecentKey{scratch[0], g};
        next_recent = (next_recent + 1) % recent_keys.size();
      }
    }
    ++groups.size[g];
    return std::pair<std::uint32_t, bool>(g, fresh);
  }

  // Without grouping items an empty input is one empty group.
  void add_empty_group() {
    if (groups.count() == 0 && grouping.empty() && !star) {
      scratch.clear();
      new_group(nullptr);
    }
  }

  // One row per group, in first-seen order: the columns of `*`, the
  // grouping items, then the aggregating items computed by value_of(g, a).
  template <class ValueOf>
  Result<std::vector<Row>, ExecutorError> assemble(ValueOf&& value_of) {
    using projection_detail::Plan;
    LayoutTable& layouts = cx.state.layouts;
    Plan fixed;
    if (!star) fixed = projection_detail::make_plan(layouts, nullptr, item_names, false, cx.state.names);
    FlatHashMap<const Layout*, Plan> by_layout;
    const std::size_t kg = grouping.size();
    std::vector<Row> out;
    out.reserve(groups.count());
    for (std::uint32_t g = 0; g < groups.count(); ++g) {
      QUARL_POLL(interrupted());
      const Plan* plan_out = &fixed;
      if (star) {
        auto found = by_layout.find(groups.star[g]);
        if (found == by_layout.end())
          found = by_layout
                      .emplace(groups.star[g], projection_detail::make_plan(layouts, groups.star[g], item_names,
                                                                            true, cx.state.names))
                      .first;
        plan_out = &found->second;
      }
      Row::Values values(plan_out->out->size());
      std::span<const Value> key = groups.key(g);
      const std::size_t ns = plan_out->star.size();
      for (std::size_t j = 0; j < ns; ++j) values[plan_out->star[j].second] = key[j];
      for (std::size_t j = 0; j < kg; ++j) values[plan_out->item_slot[j]] = key[ns + j];
      for (std::uint32_t a = 0; a < roots.size(); ++a)
        values[plan_out->item_slot[kg + a]] = QUARL_TRY(value_of(g, a));
      out.emplace_back(plan_out->out, std::move(values));
    }
    return out;
  }

  // One pass over the rows feeding every aggregate call of every group at
  // once, then the items from the computed values. None when anything
  // fails: the exact way then finds the error that comes first. `for_each` as for
  // project_row_stream; `rows_stay` when its rows outlive the pass (else
  // each group's first row is copied, for the items read from it).
  // What ended the last stream() pass when it must end the query too.
  std::optional<ExecutorError> fatal;

  // The matches of a planned block's last step, walked for each row the
  // steps before it make (`for_each` gives those rows): the step binds
  // `node` and `rel`, which nothing reads but the aggregate calls, as
  // count(node), count(rel) or f(node.key); a call may also read the row
  // alone (its argument is then evaluated once per row). Each match feeds
  // the calls what its row would, without the row being made. Sums and
  // averages must stay exact in any order (Integers whose magnitudes total
  // at most 2^53), and min and max order-free (extreme_order_free), as for
  // any rows in a plan's order.
  struct Tail {
    const std::string& node;
    const std::string& rel;
    std::span<const std::string> keys;  // the node's values the walk gives
    // Names in aggregate arguments bound to the values at part_key.
    std::span<const NameId> parts;
    std::span<const std::size_t> part_key;
    FarWalk walk;
  };

  // What a call is fed per match of the tail: 1 (it counts the matches),
  // the far node's value under a key, its argument read from the row, or
  // its argument evaluated with the match's values.
  enum class TailFeed : std::uint8_t { Count, Key, Row, Match };

  // Whether the items read the tail's names only as its calls may; what
  // each call is fed, and for each Key call its key's place in t.keys.
  bool tail_feeds(const Tail& t, const std::vector<std::uint32_t>& calls, std::vector<TailFeed>& feeds,
                  std::vector<std::size_t>& keys) {
    auto names_tail = [&](const Expression& e) {
      for (const std::string& v : collect_variables(e))
        if (v == t.node || v == t.rel) return true;
      return false;
    };
    if (star) return false;
    for (const Expression* e : grouping)
      if (names_tail(*e)) return false;
    for (const GroupNode& n : plan.nodes) {
      switch (n.op) {
        case GroupNode::Op::Free:
          if (n.expr && names_tail(*n.expr)) return false;
          break;
        case GroupNode::Op::CountAll:
        case GroupNode::Op::Aggregate:
        case GroupNode::Op::Call:
        case GroupNode::Op::List:
        case GroupNode::Op::Map:
        case GroupNode::Op::Binary:
        case GroupNode::Op::Unary:
          break;
        default:
          return false;
      }
    }
    keys.assign(calls.size(), 0);
    feeds.assign(calls.size(), TailFeed::Count);
    for (std::size_t j = 0; j < calls.size(); ++j) {
      const GroupNode& n = plan.nodes[calls[j]];
      const auto& f = n.expr->template as<FunctionCall>();
      // (Of DISTINCT calls, counts only: how many values are told apart
      // does not depend on the order they come in.)
      if ((f.distinct && n.aggregate != AggregateKind::Count) || f.arguments.empty()) return false;
      for (std::size_t i = 1; i < f.arguments.size(); ++i)
        if (names_tail(f.arguments[i])) return false;
      const Expression& a = f.arguments[0];
      if (!names_tail(a)) {
        feeds[j] = TailFeed::Row;
        for (const std::string& v : collect_variables(a))
          if (std::find(t.parts.begin(), t.parts.end(), cx.state.names.find(v)) != t.parts.end())
            feeds[j] = TailFeed::Match;
        continue;
      }
      if (a.is<Expression::Variable>()) {
        if (n.aggregate != AggregateKind::Count || f.distinct) return false;
        continue;
      }
      const auto* pa = a.get_if<Expression::PropertyAccess>();
      const auto* o = pa ? pa->object->get_if<Expression::Variable>() : nullptr;
      if (!o || o->name != t.node) return false;
      const auto at = std::find(t.keys.begin(), t.keys.end(), pa->key);
      if (at == t.keys.end()) return false;
      feeds[j] = TailFeed::Key;
      keys[j] = std::size_t(at - t.keys.begin());
    }
    return true;
  }

  std::optional<std::vector<Row>> stream(RowStream for_each, bool rows_stay, const Tail* tail = nullptr) {
    std::vector<std::int32_t> slot_of(plan.nodes.size(), -1);
    std::vector<std::uint32_t> calls;
    for (std::uint32_t i = 0; i < plan.nodes.size(); ++i)
      if (plan.nodes[i].op == GroupNode::Op::Aggregate) {
        slot_of[i] = std::int32_t(calls.size());
        calls.push_back(i);
      }
    const std::size_t nc = calls.size();
    const Bindings none{base.parameters, nullptr, nullptr, base.outer};
    std::vector<Values> extra(nc);
    for (std::size_t j = 0; j < nc; ++j) {
      const auto& args = plan.nodes[calls[j]].expr->template as<FunctionCall>().arguments;
      for (std::size_t i = 1; i < args.size(); ++i) {
        auto v = evaluate_expression(cx, args[i], none);
        if (!v.ok()) return std::nullopt;
        extra[j].push_back(std::move(*v));
      }
    }
    // The first argument of each call (none: the call counts rows).
    std::vector<RowReader<S>> readers;
    std::vector<char> has_argument;
    for (std::size_t j = 0; j < nc; ++j) {
      const auto& args = plan.nodes[calls[j]].expr->template as<FunctionCall>().arguments;
      readers.emplace_back(args.empty() ? *plan.nodes[calls[j]].expr : args[0]);
      has_argument.push_back(!args.empty());
    }
    std::vector<std::size_t> tail_keys;
    std::vector<TailFeed> feeds;
    std::vector<char> distinct(nc);
    for (std::size_t j = 0; j < nc; ++j) distinct[j] = plan.nodes[calls[j]].expr->template as<FunctionCall>().distinct;
    if (tail && !tail_feeds(*tail, calls, feeds, tail_keys)) return std::nullopt;
    // Whether a row's first match gives its calls all its matches would:
    // each reads the row alone, as a DISTINCT count or an extreme, and no
    // count(*) counts the matches.
    bool once_per_row = tail != nullptr;
    for (const GroupNode& n : plan.nodes)
      if (n.op == GroupNode::Op::CountAll) once_per_row = false;
    for (std::size_t j = 0; j < feeds.size(); ++j) {
      const AggregateKind k = plan.nodes[calls[j]].aggregate;
      if (feeds[j] != TailFeed::Row ||
          !(distinct[j] || k == AggregateKind::Min || k == AggregateKind::Max))
        once_per_row = false;
    }
    __int128 magnitude = 0;
    std::vector<std::uint32_t> extreme_kinds(nc, 0);  // per call, see extreme_order_free
    // Rows walked on a few at a time (their walks overlap their waits on
    // memory), each with its group once entered, and the Row calls'
    // arguments read at its first match.
    constexpr std::size_t kBatch = 16;
    std::vector<Row> batch;
    std::vector<std::optional<std::uint32_t>> batch_group(tail ? kBatch : 0);
    std::vector<char> batch_read(tail ? kBatch : 0);
    std::vector<Value> row_values(tail ? kBatch * nc : 0);
    // The match's values the Match calls read, under the parts' names.
    std::vector<Value> match_values(tail ? tail->parts.size() : 0);
    std::vector<Overlay> match_overlays;
    match_overlays.reserve(match_values.size());
    for (std::size_t k = 0; k < match_values.size(); ++k)
      match_overlays.push_back(Overlay{tail->parts[k], &match_values[k], k ? &match_overlays[k - 1] : nullptr});
    // Rows of a batch are walked side by side, so a later row may enter a
    // group first: each group's first row in the written order puts the
    // groups back in first-seen order.
    std::uint64_t rows_before = 0;  // the rows of the batches walked
    std::vector<std::uint64_t> first_row;
    reset();
    std::vector<Accumulator> accs;
    std::vector<const Row*> first;  // per group, when rows stay
    std::vector<Row> first_copies;  // per group, otherwise
    BuryOnStop bury_stopped(accs, first_copies);
    std::uint64_t seen = 0;
    // Any error only stops the pass: the exact way reports the right one.
    // The group of a row, its calls made when it is new.
    auto enter = [&](const Row& row) -> Result<std::uint32_t, ExecutorError> {
      auto [g, fresh] = QUARL_TRY(group_of(row));
      if (fresh) {
        for (std::size_t j = 0; j < nc; ++j) {
          const GroupNode& n = plan.nodes[calls[j]];
          accs.push_back(QUARL_TRY(Accumulator::make(n.aggregate, n.expr->template as<FunctionCall>().distinct,
                                                     std::span<const Value>(extra[j].data(), extra[j].size()))));
        }
        if (rows_stay) first.push_back(&row);
        else first_copies.push_back(row);
      }
      return g;
    };
    auto inexact = [] { return err(ExecutorError::Internal("inexact")); };
    // One value for call j, checked as a plan's order needs it.
    auto feed_value = [&](Accumulator& acc, std::size_t j, const Value& v) -> Status<ExecutorError> {
      const AggregateKind k = acc.kind();
      if (k == AggregateKind::Min || k == AggregateKind::Max) {
        if (!extreme_order_free(v, extreme_kinds[j])) return inexact();
      } else if (k == AggregateKind::Sum || k == AggregateKind::Avg) {
        if (v.is(ValueKind::Integer)) {
          const std::int64_t x = v.as_int();
          magnitude += x < 0 ? -__int128(x) : __int128(x);
          if (magnitude > (__int128(1) << 53)) return inexact();
          if (acc.add_integer(x)) return Unit{};
        } else if (!v.is_null()) {
          return inexact();
        }
      } else if (v.is(ValueKind::Integer) && acc.add_integer(v.as_int())) {
        return Unit{};
      }
      return acc.update(v);
    };
    // One match of the tail from batch row i; whether the row's further
    // matches are wanted.
    auto feed_far = [&](std::size_t i, std::span<const Value> far) -> Result<bool, ExecutorError> {
      const Row& row = batch[i];
      std::optional<std::uint32_t>& g = batch_group[i];
      Value* values = row_values.data() + i * nc;
      ++seen;
      if (g) ++groups.size[*g];
      else g = QUARL_TRY(enter(row));
      const bool first = !batch_read[i];
      if (first) {
        const Bindings on{base.parameters, &row, nullptr, base.outer};
        for (std::size_t j = 0; j < nc; ++j)
          if (feeds[j] == TailFeed::Row && !readers[j].try_read(row, cx.state.regexes, values[j]))
            values[j] = QUARL_TRY(evaluate_expression(cx, *readers[j].e, on));
        batch_read[i] = 1;
        if (*g >= first_row.size()) first_row.resize(*g + 1, ~std::uint64_t{0});
        first_row[*g] = std::min<std::uint64_t>(first_row[*g], rows_before + i);
      }
      Accumulator* group_accs = accs.data() + std::size_t(*g) * nc;
      for (std::size_t j = 0; j < nc; ++j) {
        switch (feeds[j]) {
          case TailFeed::Count:
            if (!group_accs[j].add_integer(1)) QUARL_CHECK(group_accs[j].update(Value::integer(1)));
            continue;
          case TailFeed::Row:
            // (A DISTINCT count takes the row's value once.)
            if (first || !(distinct[j] || once_per_row)) QUARL_CHECK(feed_value(group_accs[j], j, values[j]));
            continue;
          case TailFeed::Key:
            QUARL_CHECK(feed_value(group_accs[j], j, far[tail_keys[j]]));
            continue;
          case TailFeed::Match: {
            for (std::size_t k = 0; k < match_values.size(); ++k) match_values[k] = far[tail->part_key[k]];
            const Bindings on{base.parameters, &row, match_overlays.empty() ? nullptr : &match_overlays.back(),
                              base.outer};
            QUARL_CHECK(feed_value(group_accs[j], j, QUARL_TRY(evaluate_expression(cx, *readers[j].e, on))));
            continue;
          }
        }
      }
      return !once_per_row;
    };
    auto flush = [&]() -> Status<ExecutorError> {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        batch_group[i].reset();
        batch_read[i] = 0;
      }
      auto s = tail->walk(std::span<const Row>(batch), feed_far);
      rows_before += batch.size();
      batch.clear();
      return s;
    };
    auto walk_on = [&](const Row& row, std::uint64_t) -> Status<ExecutorError> {
      batch.push_back(row);
      if (batch.size() == kBatch) return flush();
      return Unit{};
    };
    // (Rows fed one by one have a loop of their own: the commonest one.)
    auto one_row = [&](const Row& row, std::uint64_t) -> Status<ExecutorError> {
      ++seen;
      const std::uint32_t g = QUARL_TRY(enter(row));
      Accumulator* group_accs = accs.data() + std::size_t(g) * nc;
      for (std::size_t j = 0; j < nc; ++j) {
        Value v = Value::integer(1);
        if (has_argument[j] && !readers[j].try_read(row, cx.state.regexes, v))
          v = QUARL_TRY(evaluate_expression(cx, *readers[j].e, Bindings{base.parameters, &row, nullptr, base.outer}));
        if (!v.is(ValueKind::Integer) || !group_accs[j].add_integer(v.as_int()))
          QUARL_CHECK(group_accs[j].update(std::move(v)));
      }
      return Unit{};
    };
    Status<ExecutorError> pass = tail ? for_each(walk_on) : for_each(one_row);
    if (tail && pass.ok() && !batch.empty()) pass = flush();
    if (!pass.ok() && ends_at_once(pass.error())) fatal = std::move(pass).error();
    if (!pass.ok()) return std::nullopt;
    if (seen == 0) {
      // (No row came: the groups of none, not a second pass over them.)
      std::vector<Row>().swap(first_copies);
      auto none = exact({});
      if (!none.ok()) return std::nullopt;
      return std::move(*none);
    }
    if (!rows_stay)
      for (const Row& r : first_copies) first.push_back(&r);
    std::vector<Value> computed;
    computed.reserve(accs.size());
    for (Accumulator& a : accs) {
      auto v = std::move(a).result();
      if (!v.ok()) return std::nullopt;
      computed.push_back(std::move(*v));
    }
    // (Millions of groups, or DISTINCT sets of millions, take a while to
    // free: in pieces, a stop heard between them.)
    free_polled(accs);
    std::vector<Accumulator>().swap(accs);
    const std::vector<Row> no_rows;  // the aggregate calls are computed: no member is read
    auto out = assemble([&](std::uint32_t g, std::uint32_t a) {
      GroupEval<S> ev{cx, base, plan, no_rows, {}, first[g], groups.size[g],
                      std::span<const Value>(computed.data() + std::size_t(g) * nc, nc), &slot_of};
      return ev.eval(roots[a]);
    });
    if (!out.ok()) return std::nullopt;
    if (tail) {
      if (first_row.size() != out->size()) return std::nullopt;
      std::vector<std::uint32_t> order(out->size());
      for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return first_row[a] < first_row[b]; });
      std::vector<Row> sorted;
      sorted.reserve(order.size());
      for (std::uint32_t g : order) sorted.push_back(std::move((*out)[g]));
      return sorted;
    }
    return std::move(*out);
  }

  // Keys first (errors in input order), then each group's items in item
  // order, each aggregate call fed its group's rows.
  Result<std::vector<Row>, ExecutorError> exact(const std::vector<Row>& rows) {
    reset();
    std::vector<std::uint32_t> group_of_row(rows.size());
    const Poll poll = cx.state.poll;
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      QUARL_POLL(poll());
      group_of_row[r] = QUARL_TRY(group_of(rows[r])).first;
    }
    add_empty_group();
    // The rows of each group, contiguous and in input order.
    const std::size_t ng = groups.count();
    std::vector<std::uint32_t> start(ng + 1, 0);
    for (std::size_t g = 0; g < ng; ++g) start[g + 1] = start[g] + groups.size[g];
    std::vector<std::uint32_t> members(rows.size());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t r = 0; r < rows.size(); ++r) members[fill[group_of_row[r]]++] = r;
    return assemble([&](std::uint32_t g, std::uint32_t a) {
      std::span<const std::uint32_t> group_rows(members.data() + start[g], groups.size[g]);
      return evaluate_over_group(cx, plan, roots[a], base, rows, group_rows);
    });
  }
};

}  // namespace grouping_detail

namespace grouping_detail {

// Rows from `for_each`; `rows` holds them all when they are stored (else
// null: they are made again, stored, should the exact way be needed).
template <GraphBackend S>
Result<GroupedOutput, ExecutorError> group_rows(const EvalContext<S>& cx, const Projection& p,
                                                RowStream for_each, const std::vector<Row>* rows,
                                                const Bindings& base) {
  Grouper<S> grouper(cx, p, base);
  BuryOnStop bury_stopped(grouper.groups.keys, grouper.groups.star);
  QUARL_CHECK(grouper.make_plan());
  GroupedOutput out;
  std::optional<std::vector<Row>> streamed = grouper.stream(for_each, rows != nullptr);
  // (A stop or running out of memory fails the pass too; the exact way
  // would only meet it again.)
  if (interrupt_requested()) return err(interrupted_error());
  if (grouper.fatal) return err(std::move(*grouper.fatal));
  if (streamed) {
    out.rows = std::move(*streamed);
  } else if (rows) {
    out.rows = QUARL_TRY(grouper.exact(*rows));
  } else {
    std::vector<Row> all;
    QUARL_CHECK(for_each([&](const Row& r, std::uint64_t) -> Status<ExecutorError> {
      all.push_back(r);
      return Unit{};
    }));
    out.rows = QUARL_TRY(grouper.exact(all));
  }

  if (p.order_by && !out.rows.empty()) {
    const std::size_t k = p.order_by->size();
    std::vector<Value> flat = QUARL_TRY(projection_detail::projected_row_keys(cx, p, out.rows, base));
    out.keys.resize(out.rows.size());
    for (std::size_t i = 0; i < out.rows.size(); ++i)
      out.keys[i].assign(std::make_move_iterator(flat.begin() + i * k),
                         std::make_move_iterator(flat.begin() + (i + 1) * k));
  }
  return out;
}

}  // namespace grouping_detail

template <GraphBackend S>
Result<GroupedOutput, ExecutorError> project_grouped(const EvalContext<S>& cx, const Projection& p,
                                                     const std::vector<Row>& rows,
                                                     const Bindings& base) {
  auto each = [&](RowVisit f) -> Status<ExecutorError> {
    return for_each_polled(cx.state.poll, rows.size(), [&](std::uint64_t r) { return f(rows[r], r); });
  };
  return grouping_detail::group_rows(cx, p, each, &rows, base);
}

template <GraphBackend S>
Result<std::optional<std::vector<Row>>, ExecutorError> group_tail(const EvalContext<S>& cx, const Projection& p,
                                                                  RowStream for_each, FarWalk walk,
                                                                  const std::string& node, const std::string& rel,
                                                                  std::span<const std::string> keys,
                                                                  std::span<const NameId> parts,
                                                                  std::span<const std::size_t> part_key,
                                                                  const Bindings& base) {
  grouping_detail::Grouper<S> grouper(cx, p, base);
  BuryOnStop bury_stopped(grouper.groups.keys, grouper.groups.star);
  if (!grouper.make_plan().ok()) return std::optional<std::vector<Row>>();
  const typename grouping_detail::Grouper<S>::Tail tail{node, rel, keys, parts, part_key, walk};
  std::optional<std::vector<Row>> rows = grouper.stream(for_each, false, &tail);
  if (interrupt_requested()) return err(interrupted_error());
  if (grouper.fatal) return err(std::move(*grouper.fatal));
  return rows;
}

template <GraphBackend S>
Result<GroupedOutput, ExecutorError> project_grouped_stream(const EvalContext<S>& cx,
                                                            const Projection& p,
                                                            RowStream for_each,
                                                            const Bindings& base) {
  return grouping_detail::group_rows(cx, p, for_each, nullptr, base);
}

}  // namespace quarl

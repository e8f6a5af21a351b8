// A segment's MATCH walked backwards into its consuming projection (see
// reverse_plan.hpp): the projection is made without its ORDER BY, SKIP and
// LIMIT over the reversed matches, then its ORDER BY must decide every kept
// row; otherwise the caller runs the segment as written.
#pragma once

#include "ast/walk.hpp"
#include "executor/clauses/segment_impl.hpp"
#include "executor/projection/expression_parts.hpp"
#include "executor/plans/count_impl.hpp"
#include "executor/plans/store_statistics.hpp"
#include "executor/plans/where_parts.hpp"
#include "graph/label_index.hpp"
#include "support/stack_guard.hpp"

namespace quarl {

// `each` is the caller's own reader of the segment, so the projection is
// the one the caller runs.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_reversed(const EvalContext<S>& ev,
                                                                        clause_detail::Segment<S>& seg,
                                                                        const Projection& p, RowStream each,
                                                                        const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  if (!seg.plan_reversal(p)) return None();
  // Every row (or group): the cut is made below, once the order is checked.
  Projection all = p;
  all.order_by.reset();
  all.skip.reset();
  all.limit.reset();
  auto out = project_row_stream(ev, all, 0, each, base);
  const bool clean = seg.end_reversal();
  if (!out.ok()) {
    if (ends_at_once(out.error())) return err(std::move(out).error());
    return None();
  }
  if (!clean) return None();
  return order_decided(ev, p, std::move(*out), base);
}

// Rows `p` made without its ORDER BY, SKIP and LIMIT: those it keeps, once
// its ORDER BY decides every one of them (none otherwise, or on an error).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> order_decided(const EvalContext<S>& ev, const Projection& p,
                                                                     ProjectionOutput out, const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  // (Order-free aggregates without ORDER BY: one row, whatever the order.)
  if (!p.order_by) return None(std::move(out));
  std::vector<Row>& rows = out.rows;
  auto window = evaluate_row_window(ev, p, base);
  if (!window.ok()) return None();
  ProjectionOutput kept;
  if (rows.empty()) return None(std::move(kept));
  auto keys = projection_detail::projected_row_keys(ev, p, rows, base);
  if (!keys.ok()) return None();
  auto decided = count_detail::rows_decided_by_order(*keys, *p.order_by, *window, ev.state.poll);
  if (interrupt_requested()) return err(interrupted_error());
  if (!decided) return None();
  kept.rows.reserve(decided->size());
  for (std::uint32_t i : *decided) kept.rows.push_back(std::move(rows[i]));
  return None(std::move(kept));
}

// Rows in an order that may not be the written one into `p`, which hides
// that order (consumer_hides_order): its rows, or none where the order
// could show or an error came (the caller then runs the query as written).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_unordered(const EvalContext<S>& ev, const Projection& p,
                                                                         std::vector<Row>& rows, const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  Projection all = p;
  all.order_by.reset();
  all.skip.reset();
  all.limit.reset();
  auto out = project_rows(ev, all, rows, base);
  if (!out.ok()) {
    if (ends_at_once(out.error())) return err(std::move(out).error());
    return None();
  }
  return order_decided(ev, p, std::move(*out), base);
}

// The rows of a WITH made in the plan's order (consumer_hides_order), its
// WHERE, then the query's last clause, the RETURN `r`, which must hide
// that order: its rows, or none where the order could show or an error
// came that the written order may not meet first (the caller then runs it
// in the written order).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> return_after_unordered_with(const EvalContext<S>& ev,
                                                                                   const WithClause& w,
                                                                                   std::vector<Row> rows,
                                                                                   const Projection& r,
                                                                                   const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  if (w.where_clause) {
    auto kept = clause_detail::where_on_projected(ev, *w.where_clause, std::move(rows), base);
    if (!kept.ok()) {
      if (ends_at_once(kept.error())) return err(std::move(kept).error());
      return None();
    }
    rows = std::move(kept).value();
  }
  return project_unordered(ev, r, rows, base);
}

namespace tail_detail {

// `key` of `props`, tried first at the place it was last found (records
// of one label mostly hold their keys in one order); `hint` follows it.
inline const PropertyValue* find_hinted(const PropertyMap& props, std::string_view key, std::uint32_t& hint) {
  const auto& entries = props.entries();
  if (hint < entries.size() && entries[hint].first == key) return &entries[hint].second;
  auto at = props.index_of(key);
  if (!at) return nullptr;
  hint = std::uint32_t(*at);
  return &entries[*at].second;
}

// Whether `e` is made of comparisons, boolean operators and null and list
// tests of properties, names and constants only (nothing whose verdict is
// worth keeping per value).
inline bool plain_test(const Expression& e) {
  using E = Expression;
  if (stack_exhausted()) return false;
  switch (e.kind()) {
    case E::Kind::Literal:
    case E::Kind::Parameter:
    case E::Kind::Variable:
    case E::Kind::PropertyAccess:
    case E::Kind::UnaryOp:
    case E::Kind::NullPredicate:
    case E::Kind::InPredicate:
    case E::Kind::List:
      break;
    case E::Kind::BinaryOp:
      if (e.as<E::BinaryOp>().op == BinaryOperator::RegexMatch) return false;
      break;
    default:
      return false;
  }
  bool ok = true;
  expression_parts::for_each_child(e, [&](const Expression& x) { ok = ok && plain_test(x); });
  return ok;
}

// Whether `e` names `a` or `b` outside its aggregate calls (the walk
// groups by what its rows hold, not by a match's values).
inline bool names_outside_calls(const Expression& e, const std::string& a, const std::string& b) {
  using E = Expression;
  if (stack_exhausted()) return true;
  if (expression_parts::is_aggregate_call(e)) return false;
  if (const auto* v = e.get_if<E::Variable>()) return v->name == a || v->name == b;
  if (!e.is<E::PropertyAccess>() && !e.is<E::BinaryOp>() && !e.is<E::UnaryOp>() && !e.is<FunctionCall>() &&
      !e.is<E::List>() && !e.is<E::Parenthesized>()) {
    for (const std::string& v : collect_variables(e))
      if (v == a || v == b) return true;
    return false;
  }
  bool named = false;
  expression_parts::for_each_child(e, [&](const Expression& x) { named = named || names_outside_calls(x, a, b); });
  return named;
}

}  // namespace tail_detail

// Whether the last step of a planned block may be walked by its
// consumer `p` itself (project_tail): an aggregating projection, a step of
// one relationship to a node it binds, tested by labels and by conjuncts
// over it and earlier nodes that decide at once, nothing tested after it.
// `s`: the block's steps, when made (else only what the block tells).
inline bool tail_walkable(const plan::BlockPlan& b, const clause_detail::PlannedSteps* s, const Projection& p) {
  if (!projection_aggregates(p) || p.distinct || p.items.has_star() || b.steps.size() < 2) return false;
  const plan::BlockStep& st = b.steps.back();
  if (st.kind != plan::BlockStep::Kind::Expand || st.closes || st.joined) return false;
  for (std::size_t c : st.conjuncts) {
    const plan::BlockConjunct& bc = b.conjuncts[c];
    if (!bc.decides || bc.whole_rows) return false;
    // A test of the far node alone that calls a function is the matcher's
    // (its filters keep their verdicts per value): the walk takes plain
    // comparisons of the far node, and the conjuncts that read earlier
    // nodes too.
    if (std::find_if(bc.nodes.begin(), bc.nodes.end(), [&](std::size_t n) { return n != st.node; }) == bc.nodes.end() &&
        !tail_detail::plain_test(*bc.expr))
      return false;
  }
  if (s && (!s->after.back().empty() || !s->rest.empty())) return false;
  const plan::BlockRel& r = b.rels[st.rel];
  for (const ProjectionItem& it : p.items.items())
    if (tail_detail::names_outside_calls(it.expression, b.nodes[st.node].name, r.name)) return false;
  return !r.pattern->length && !r.pattern->properties && !b.nodes[st.node].properties;
}

namespace tail_detail {

// `e` with each `far.key` replaced by a part variable (keys[i] read into
// parts[i]); false when it reads the step's node or relationship another
// way, or holds a form that binds names of its own.
inline bool to_parts(Expression& e, const std::string& far, const std::string& rel, QueryState& st,
                     std::vector<std::string>& keys, std::vector<NameId>& parts) {
  using E = Expression;
  if (stack_exhausted()) return false;
  switch (e.kind()) {
    case E::Kind::Variable: {
      const std::string& v = e.as<E::Variable>().name;
      return v != far && v != rel;
    }
    case E::Kind::PropertyAccess: {
      const auto& a = e.as<E::PropertyAccess>();
      const auto* v = a.object->get_if<E::Variable>();
      if (!v || v->name != far) break;
      std::string name = "\x01tail" + std::to_string(parts.size());
      const NameId id = st.names.intern(name);
      keys.push_back(a.key);
      parts.push_back(id);
      e = Expression(E::Variable{std::move(name), id, false});
      return true;
    }
    case E::Kind::Literal:
    case E::Kind::Parameter:
    case E::Kind::IndexAccess:
    case E::Kind::ListSlice:
    case E::Kind::BinaryOp:
    case E::Kind::UnaryOp:
    case E::Kind::FunctionCall:
    case E::Kind::List:
    case E::Kind::Map:
    case E::Kind::Case:
    case E::Kind::StringPredicate:
    case E::Kind::InPredicate:
    case E::Kind::NullPredicate:
      break;
    default:
      return false;
  }
  bool ok = true;
  expression_parts::for_each_child(e, [&](Expression& x) { ok = ok && to_parts(x, far, rel, st, keys, parts); });
  return ok;
}

// The first arguments of the aggregate calls in `e` that read the far
// node's keys inside a larger form, as to_parts makes them (those it
// cannot make are left as they are).
inline void far_arguments(Expression& e, const std::string& far, const std::string& rel, QueryState& st,
                          std::vector<std::string>& keys, std::vector<NameId>& parts) {
  using E = Expression;
  if (stack_exhausted()) return;
  if (expression_parts::is_aggregate_call(e)) {
    if (!e.is<FunctionCall>() || e.as<FunctionCall>().arguments.empty()) return;
    Expression& a = e.as<FunctionCall>().arguments[0];
    if (a.is<E::Variable>() || a.is<E::PropertyAccess>()) return;
    const auto names = collect_variables(a);
    if (std::find(names.begin(), names.end(), far) == names.end()) return;
    Expression made = clone_expression(a);
    std::vector<std::string> k = keys;
    std::vector<NameId> n = parts;
    if (!to_parts(made, far, rel, st, k, n) || !prepare_expression(st, made).ok()) return;
    a = std::move(made);
    keys = std::move(k);
    parts = std::move(n);
    return;
  }
  expression_parts::for_each_child(e, [&](Expression& x) { far_arguments(x, far, rel, st, keys, parts); });
}

// Replaces in `e` each largest part that reads no far node's part (named
// by to_parts) and is more than a name or a constant by a variable of its
// own, moved into `hoisted` (its name in `names`): such a part has one
// value per row, made once for all its matches.
inline void hoist_row_parts(Expression& e, QueryState& st, std::vector<Expression>& hoisted,
                            std::vector<NameId>& names) {
  using E = Expression;
  if (stack_exhausted()) return;
  bool far = false;
  for (const std::string& v : collect_variables(e)) far = far || v.starts_with("\x01tail");
  if (!far) {
    if (e.is<Literal>() || e.is<E::Parameter>() || e.is<E::Variable>()) return;
    // (A value drawn anew at each call is not the row's.)
    if (const auto* f = e.get_if<FunctionCall>()) {
      std::string n = f->name;
      for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (n == "rand" || n == "randomuuid") return;
    }
    std::string name = "\x01row" + std::to_string(names.size());
    const NameId id = st.names.intern(name);
    hoisted.push_back(std::move(e));
    names.push_back(id);
    e = Expression(E::Variable{std::move(name), id, false});
    return;
  }
  expression_parts::for_each_child(e, [&](Expression& x) { hoist_row_parts(x, st, hoisted, names); });
}

// A test made of comparisons only, each of the far node's values, the
// row's parts and constants: the walk decides it on the columns' Integers
// and Strings before any value is made, and makes the values only where it
// holds or the kinds met are others. A comparison cannot fail, so one that
// is false decides.
struct QuickTest {
  struct Side {
    enum class Kind : std::uint8_t { Far, Row, Fixed } kind = Kind::Fixed;
    std::uint32_t at = 0;  // the part, the row part or the constant
  };
  struct Cmp {
    BinaryOperator op;
    Side l, r;
  };
  std::vector<Cmp> cmps;
  std::vector<Value> fixed;

  // A side as the test reads it: an Integer, a String, or neither.
  struct Operand {
    enum class Kind : std::uint8_t { Integer, String, Other } kind = Kind::Other;
    std::int64_t i = 0;
    std::string_view s;
  };
  static Operand of(const Value& v) {
    if (v.is(ValueKind::Integer)) return {Operand::Kind::Integer, v.as_int(), {}};
    if (v.is(ValueKind::String)) return {Operand::Kind::String, 0, v.as_string()};
    return {};
  }
  // 1 holds, 0 does not, -1 not told here (Strings compare for equality
  // only, and no two kinds are compared).
  static int compare(BinaryOperator op, const Operand& a, const Operand& b) {
    using K = Operand::Kind;
    if (a.kind == K::Integer && b.kind == K::Integer) {
      switch (op) {
        case BinaryOperator::Equal:
          return a.i == b.i;
        case BinaryOperator::NotEqual:
          return a.i != b.i;
        case BinaryOperator::LessThan:
          return a.i < b.i;
        case BinaryOperator::LessThanOrEqual:
          return a.i <= b.i;
        case BinaryOperator::GreaterThan:
          return a.i > b.i;
        case BinaryOperator::GreaterThanOrEqual:
          return a.i >= b.i;
        default:
          return -1;
      }
    }
    if (a.kind == K::String && b.kind == K::String) {
      if (op == BinaryOperator::Equal) return a.s == b.s;
      if (op == BinaryOperator::NotEqual) return a.s != b.s;
    }
    return -1;
  }

  // From a prepared test whose far parts are named `parts` and row parts
  // `rows`: false when it holds anything but such comparisons joined by AND.
  template <class Fixed>
  bool build(const Expression& e, const QueryState& st, std::span<const NameId> parts, std::span<const NameId> rows,
             Fixed&& fixed_value) {
    using E = Expression;
    const auto* b = e.get_if<E::BinaryOp>();
    if (!b) return false;
    if (b->op == BinaryOperator::And) return build(*b->left, st, parts, rows, fixed_value) &&
                                             build(*b->right, st, parts, rows, fixed_value);
    if (!is_comparison(b->op)) return false;
    auto side = [&](const Expression& x, Side& out) {
      if (const auto* v = x.get_if<E::Variable>()) {
        const NameId n = st.names.find(v->name);
        for (std::size_t i = 0; i < parts.size(); ++i)
          if (parts[i] == n) {
            out = {Side::Kind::Far, std::uint32_t(i)};
            return true;
          }
        for (std::size_t i = 0; i < rows.size(); ++i)
          if (rows[i] == n) {
            out = {Side::Kind::Row, std::uint32_t(i)};
            return true;
          }
        return false;
      }
      if (!x.is<Literal>() && !x.is<E::Parameter>()) return false;
      std::optional<Value> v = fixed_value(x);
      if (!v) return false;
      out = {Side::Kind::Fixed, std::uint32_t(fixed.size())};
      fixed.push_back(std::move(*v));
      return true;
    };
    Cmp c{b->op, {}, {}};
    if (!side(*b->left, c.l) || !side(*b->right, c.r)) return false;
    cmps.push_back(c);
    return true;
  }
};

// The far node's values under the walk's keys, from the store's columns
// where it keeps one for the node's one label and every key (a slot
// store, met by slot), else from its record. A column answers for its
// label's members holding an Integer or a String; anything else is read
// from the record.
template <GraphBackend S>
class FarReader {
 public:
  FarReader(const S& store, const std::vector<std::string>& labels, const std::vector<std::string>& keys)
      : store_(store), labels_(labels), keys_(keys), hints_(keys.size(), 0) {
    if constexpr (match_detail::WalksPassing<S>) {
      // (No key to read: the labels are asked of the label index, by slot.)
      if (keys.empty())
        for (const std::string& l : labels) members_.push_back(store.label_members(l));
      if (labels.size() != 1 || keys.empty()) return;
      for (const std::string& k : keys) {
        auto probe = store.probe_column(labels[0], k);
        if (!probe) {
          probes_.clear();
          return;
        }
        probes_.push_back(std::move(*probe));
      }
      strings_.resize(keys.size());
    }
  }

  // Whether read_slot serves: every key has its column, or there is no
  // key to read (the record then tells the labels).
  bool by_slot() const {
    if constexpr (match_detail::WalksPassing<S>) return keys_.empty() || !probes_.empty();
    else return false;
  }

  // A key's value as its column holds it: an Integer, a String's code, or
  // anything else (read from the record when needed).
  struct Raw {
    enum class Kind : std::uint8_t { Other, Integer, String } kind = Kind::Other;
    std::int64_t x = 0;
  };

  // The node of slot `s` (by_slot) as its columns hold it: false when it
  // lacks a label.
  bool read_raw(std::uint32_t s, std::span<Raw> out) {
    if constexpr (match_detail::WalksPassing<S>) {
      using Found = typename S::ColumnProbe::Found;
      if (probes_.empty()) {
        for (const LabelIndex::Members* m : members_)
          if (!m || !m->has(s)) return false;
        return true;
      }
      for (std::size_t i = 0; i < probes_.size(); ++i) {
        switch (probes_[i].find_slot(s, out[i].x)) {
          case Found::NotMember:
            return false;
          case Found::Integer:
            out[i].kind = Raw::Kind::Integer;
            break;
          case Found::String:
            out[i].kind = Raw::Kind::String;
            break;
          case Found::Other:
            out[i].kind = Raw::Kind::Other;
            break;
        }
      }
      return true;
    } else {
      (void)s;
      (void)out;
      return false;
    }
  }
  // The values of read_raw's answer for slot `s`.
  void make_values(std::uint32_t s, std::span<const Raw> raw, std::vector<Value>& out) {
    if constexpr (match_detail::WalksPassing<S>) {
      for (std::size_t i = 0; i < probes_.size(); ++i) {
        switch (raw[i].kind) {
          case Raw::Kind::Integer:
            out[i] = Value::integer(raw[i].x);
            break;
          case Raw::Kind::String:
            out[i] = string_value(i, raw[i].x);
            break;
          case Raw::Kind::Other:
            out[i] = from_record(store_.node_slots()[s].rec, i);
            break;
        }
      }
    } else {
      (void)s;
      (void)raw;
      (void)out;
    }
  }
  // A String code's text in key i's column.
  std::string_view string_of(std::size_t i, std::int64_t code) const {
    if constexpr (match_detail::WalksPassing<S>) return probes_[i].string(code);
    else {
      (void)i;
      (void)code;
      return {};
    }
  }

  // The node of record `rec`: false when it lacks a label.
  bool read_record(const NodeRecord& rec, std::vector<Value>& out) {
    if (!labels_hold(rec, labels_)) return false;
    for (std::size_t i = 0; i < keys_.size(); ++i) out[i] = from_record(rec, i);
    return true;
  }

 private:
  // (Nodes of one label mostly hold their keys in one order: the place
  // the key was last found at is tried first.)
  Value from_record(const NodeRecord& rec, std::size_t i) {
    const PropertyValue* pv = find_hinted(rec.properties, keys_[i], hints_[i]);
    return pv ? property_value_to_value_copy(*pv) : Value();
  }

  // A column's String, made once per code.
  Value string_value(std::size_t i, std::int64_t code) {
    if constexpr (match_detail::WalksPassing<S>) {
      std::vector<Value>& made = strings_[i];
      if (made.empty()) made.resize(probes_[i].strings());
      Value& v = made[std::size_t(code)];
      if (v.is_null()) v = Value::string(std::string(probes_[i].string(code)));
      return v;
    } else {
      (void)i;
      (void)code;
      return Value();
    }
  }

  const S& store_;
  const std::vector<std::string>& labels_;
  const std::vector<std::string>& keys_;
  std::vector<std::uint32_t> hints_;
  std::vector<const LabelIndex::Members*> members_;  // (keys empty)
  std::vector<match_detail::ColumnProbeOf<S>> probes_;
  std::vector<std::vector<Value>> strings_;  // per key, by code
};

// The keys of `far` the items of `p` read inside aggregate calls, added to `keys`.
inline void aggregate_keys(const Projection& p, const std::string& far, std::vector<std::string>& keys) {
  std::vector<const Expression*> todo;
  for (const ProjectionItem& it : p.items.items()) todo.push_back(&it.expression);
  while (!todo.empty()) {
    const Expression& e = *todo.back();
    todo.pop_back();
    if (const auto* a = e.get_if<Expression::PropertyAccess>()) {
      const auto* v = a->object->get_if<Expression::Variable>();
      if (v && v->name == far && std::find(keys.begin(), keys.end(), a->key) == keys.end()) keys.push_back(a->key);
    }
    expression_parts::for_each_child(e, [&](const Expression& x) { todo.push_back(&x); });
  }
}

}  // namespace tail_detail

// A planned block into its aggregating consumer `p`, the last step walked
// by the grouping for each row of the steps before it, without a row per
// match (tail_walkable says when). None where the plan's rows may not be
// taken or anything failed: the caller runs the block another way.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_tail(const EvalContext<S>& ev,
                                                                    clause_detail::Segment<S>& seg,
                                                                    const plan::BlockPlan& b, const Projection& p,
                                                                    const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  Projection all = p;
  all.order_by.reset();
  all.skip.reset();
  all.limit.reset();
  const plan::BlockStep& st = b.steps.back();
  const plan::BlockRel& r = b.rels[st.rel];
  const plan::BlockNode& far = b.nodes[st.node];
  const NameId from = ev.state.names.intern(b.nodes[st.from].name);
  Direction d = r.pattern->direction;
  if (st.from != r.left) d = reversed(d);
  // The relationships of the chain's earlier steps, which the step keeps apart from.
  std::vector<NameId> apart;
  for (const auto& [x, y] : st.apart) apart.push_back(ev.state.names.intern(b.rels[x].name));
  // The step's conjuncts, as its WHERE joins them, over the far node's
  // properties read by the walk.
  std::optional<Expression> test;
  std::vector<std::string> part_keys;
  std::vector<NameId> parts;
  // (A row's matches may be left once its calls want no more of them only
  // where testing them could not fail.)
  bool may_leave = true;
  for (std::size_t c : st.conjuncts) {
    if (b.conjuncts[c].can_fail) may_leave = false;
    Expression e = clone_expression(*b.conjuncts[c].expr);
    if (!tail_detail::to_parts(e, far.name, r.name, ev.state, part_keys, parts)) return None();
    conjoin(test, std::move(e));
  }
  // Aggregate arguments that read the far node's keys inside a larger
  // form (`sum(p.age - q.age)`): over part variables too, which the
  // grouping binds to each match's values.
  const std::size_t test_parts = parts.size();
  if (auto* items = std::get_if<ProjectionItems::Explicit>(&all.items.v)) {
    for (ProjectionItem& it : items->items)
      tail_detail::far_arguments(it.expression, far.name, r.name, ev.state, part_keys, parts);
  }
  // The same with the parts that read the row alone made once per row
  // (`fast`); the row whose parts fail tests `test` itself, which meets
  // their errors only where the written order would.
  std::optional<Expression> fast;
  std::vector<Expression> hoisted;
  std::vector<NameId> hoisted_names;
  if (test) {
    fast = clone_expression(*test);
    tail_detail::hoist_row_parts(*fast, ev.state, hoisted, hoisted_names);
    if (hoisted.empty()) fast.reset();
  }
  if (test && !prepare_expression(ev.state, *test).ok()) return None();
  if (fast && !prepare_expression(ev.state, *fast).ok()) return None();
  for (Expression& h : hoisted)
    if (!prepare_expression(ev.state, h).ok()) return None();
  // The keys read of the far node: the conjuncts', then the aggregate calls'.
  std::vector<std::string> keys;
  std::vector<std::size_t> part_key;
  for (const std::string& k : part_keys) {
    auto at = std::find(keys.begin(), keys.end(), k);
    if (at == keys.end()) at = keys.insert(keys.end(), k);
    part_key.push_back(std::size_t(at - keys.begin()));
  }
  tail_detail::aggregate_keys(p, far.name, keys);
  // Per row of a batch (see group_tail): the test its matches take, its
  // hoisted parts' values, and the names the test reads (the far node's
  // values are the match's, shared).
  constexpr std::size_t kBatch = 16;
  const std::size_t np = test_parts, nh = hoisted.size(), no = np + nh;
  std::vector<Value> far_values(keys.size()), row_values(kBatch * nh);
  std::vector<Overlay> overlays(kBatch * no);
  for (std::size_t b = 0; b < kBatch; ++b)
    for (std::size_t i = 0; i < no; ++i) {
      Value* v = i < np ? &far_values[part_key[i]] : &row_values[b * nh + i - np];
      const NameId n = i < np ? parts[i] : hoisted_names[i - np];
      overlays[b * no + i] = Overlay{n, v, i ? &overlays[b * no + i - 1] : nullptr};
    }
  std::vector<const Expression*> row_test(kBatch);
  // The test decided on the columns, where it can be (see QuickTest).
  tail_detail::QuickTest quick;
  const Bindings none{base.parameters, nullptr, nullptr, base.outer};
  const bool quick_ok =
      test && quick.build(fast ? *fast : *test, ev.state, parts, hoisted_names, [&](const Expression& x) {
        auto v = evaluate_expression(ev, x, none);
        return v.ok() ? std::optional<Value>(std::move(*v)) : std::nullopt;
      });
  // (From here on the segment is cut: every way out below restores it.)
  if (!seg.plan_reversal(p)) return None();
  seg.cut_last(true);
  StepTypes types;
  types.resolve(ev.store, r.pattern->types);
  tail_detail::FarReader<S> reader(ev.store, far.labels, keys);
  const bool by_slot = reader.by_slot() && !types.every;
  const Poll poll = ev.state.poll;
  absl::InlinedVector<RelId, 4> excluded;
  std::vector<NodeId> nears;
  using Raw = typename tail_detail::FarReader<S>::Raw;
  std::vector<Raw> raw(keys.size());
  enum class Read : std::uint8_t { Skip, Holds, Test };
  // A side of a quick comparison for row b, from the raw values read.
  auto operand = [&](std::size_t b, const tail_detail::QuickTest::Side& x) {
    using Q = tail_detail::QuickTest;
    switch (x.kind) {
      case Q::Side::Kind::Far: {
        const std::size_t k = part_key[x.at];
        if (raw[k].kind == Raw::Kind::Integer) return Q::Operand{Q::Operand::Kind::Integer, raw[k].x, {}};
        if (raw[k].kind == Raw::Kind::String) return Q::Operand{Q::Operand::Kind::String, 0, reader.string_of(k, raw[k].x)};
        return Q::Operand{};
      }
      case Q::Side::Kind::Row:
        return Q::of(row_values[b * nh + x.at]);
      case Q::Side::Kind::Fixed:
        break;
    }
    return Q::of(quick.fixed[x.at]);
  };
  auto walk = [&](std::span<const Row> rows, FarVisit f) -> Status<ExecutorError> {
    if (rows.size() > kBatch) return err(ExecutorError::Internal("tail batch"));
    nears.clear();
    for (const Row& row : rows) {
      const Value* x = row.find(from);
      if (!x || !x->is(ValueKind::Node)) return err(ExecutorError::Internal("tail"));
      nears.push_back(x->as_node().id);
    }
    std::fill(row_test.begin(), row_test.end(), nullptr);
    // (Types named of which the store has none: no relationship walks.)
    if (!types.every && types.keys.empty()) return Unit{};
    Status<ExecutorError> s = Unit{};
    // The test for row b's matches: `fast` once its row parts are made.
    auto choose_test = [&](std::size_t b) -> bool {
      row_test[b] = &*test;
      if (!fast) return true;
      const Bindings on{base.parameters, &rows[b], nullptr, base.outer};
      for (std::size_t i = 0; i < nh; ++i) {
        auto v = evaluate_expression(ev, hoisted[i], on);
        if (!v.ok()) {
          if (!ends_at_once(v.error())) return true;
          s = err(std::move(v).error());
          return false;
        }
        row_values[b * nh + i] = std::move(*v);
      }
      row_test[b] = &*fast;
      return true;
    };
    // One relationship walked from row b; `read` reads its far node: Skip
    // when it is not one of the step's or the test is decided false. Stop
    // (s then tells why), go on, or leave row b's further matches.
    auto take = [&](std::size_t b, RelId rel, auto&& read) -> ListTurn {
      ++ev.state.hops_listed;
      if (poll()) {
        s = err(interrupted_error());
        return ListTurn::Stop;
      }
      if (!apart.empty() && std::find(excluded.begin(), excluded.end(), rel) != excluded.end()) return ListTurn::Next;
      if (test && !row_test[b] && !choose_test(b)) return ListTurn::Stop;
      const Read got = read(b);
      if (got == Read::Skip) return ListTurn::Next;
      if (test && got == Read::Test) {
        const Bindings on{base.parameters, &rows[b], no ? &overlays[b * no + no - 1] : nullptr, base.outer};
        auto holds = evaluate_expression(ev, *row_test[b], on);
        if (!holds.ok()) {
          s = err(std::move(holds).error());
          return ListTurn::Stop;
        }
        if (!is_truthy(*holds)) return ListTurn::Next;
      }
      auto more = f(b, std::span<const Value>(far_values));
      if (!more.ok()) {
        s = err(std::move(more).error());
        return ListTurn::Stop;
      }
      return *more || !may_leave ? ListTurn::Next : ListTurn::Leave;
    };
    auto read_record = [&](const NodeRecord* rec) { return rec && reader.read_record(*rec, far_values) ? Read::Test : Read::Skip; };
    // By slot: the quick test first, where row b's test is the one it was
    // made from.
    auto read_slot = [&](std::size_t b, std::uint32_t slot) {
      if (!reader.read_raw(slot, raw)) return Read::Skip;
      Read got = Read::Test;
      if (quick_ok && (!fast || row_test[b] == &*fast)) {
        bool told = true;
        for (const tail_detail::QuickTest::Cmp& c : quick.cmps) {
          const int v = tail_detail::QuickTest::compare(c.op, operand(b, c.l), operand(b, c.r));
          if (v == 0) return Read::Skip;
          told = told && v > 0;
        }
        if (told) got = Read::Holds;
      }
      reader.make_values(slot, raw, far_values);
      return got;
    };
    if constexpr (match_detail::WalksPassing<S>) {
      // The rows' lists walked side by side (each row's matches still in
      // list order).
      if (by_slot && apart.empty() && d != Direction::Both) {
        auto visit = [&](std::size_t b, const RelationshipRecord& rel, std::uint32_t slot) {
          return take(b, rel.id, [&](std::size_t) { return read_slot(b, slot); });
        };
        if (d == Direction::Outgoing)
          ev.store.template for_each_side_by_side<true>(std::span<const NodeId>(nears), types.span(), visit);
        else
          ev.store.template for_each_side_by_side<false>(std::span<const NodeId>(nears), types.span(), visit);
        return s;
      }
    }
    for (std::size_t b = 0; b < rows.size() && s.ok(); ++b) {
      const NodeId near = nears[b];
      excluded.clear();
      for (NameId n : apart) add_relationship_ids(rows[b].find(n), excluded);
      if constexpr (match_detail::WalksPassing<S>) {
        if (by_slot) {
          // (The lists in for_each_hop's order: outgoing, then incoming
          // without the self-loops met already.)
          auto every = [](std::uint32_t) { return true; };
          bool go = true;
          auto visit = [&](NodeId other, const RelationshipRecord& rel, std::uint32_t slot, bool in) {
            if (!go || (in && d == Direction::Both && other == near)) return go;
            return go = take(b, rel.id, [&](std::size_t) { return read_slot(b, slot); }) == ListTurn::Next;
          };
          if (d != Direction::Incoming)
            ev.store.template for_each_passing_of_types<true>(
                near, types.span(), every,
                [&](NodeId o, const RelationshipRecord& rel, std::uint32_t slot) { return visit(o, rel, slot, false); });
          if (go && d != Direction::Outgoing)
            ev.store.template for_each_passing_of_types<false>(
                near, types.span(), every,
                [&](NodeId o, const RelationshipRecord& rel, std::uint32_t slot) { return visit(o, rel, slot, true); });
          continue;
        }
      }
      match_detail::for_each_hop(
          ev.store, near, d,
          [&](const match_detail::Hop& h) {
            return take(b, h.id, [&](std::size_t) { return read_record(ev.store.get_node(h.to)); }) == ListTurn::Next;
          },
          &types);
    }
    return s;
  };
  auto each = [&](RowVisit f) { return seg.for_each(f); };
  // (The aggregate arguments' parts, each with its key's place.)
  auto rows = group_tail<S>(ev, all, each, walk, far.name, r.name, keys,
                            std::span<const NameId>(parts).subspan(test_parts),
                            std::span<const std::size_t>(part_key).subspan(test_parts), base);
  const bool clean = seg.end_reversal();
  seg.cut_last(false);
  if (!rows.ok()) {
    if (ends_at_once(rows.error())) return err(std::move(rows).error());
    return None();
  }
  if (!clean || !*rows) return None();
  ProjectionOutput out;
  out.rows = std::move(**rows);
  return order_decided(ev, p, std::move(out), base);
}

namespace top_detail {

// `v.key` for the variable `v`: its key.
inline const std::string* key_of(const Expression& e, const std::string& v) {
  const auto* a = e.get_if<Expression::PropertyAccess>();
  if (!a) return nullptr;
  const auto* x = a->object->get_if<Expression::Variable>();
  return x && x->name == v ? &a->key : nullptr;
}

}  // namespace top_detail

// `MATCH (v:L) RETURN … ORDER BY … LIMIT n` where every sort key is a
// property of v and no item can fail: the first rows are chosen from the
// stored nodes (keys read from their records, as the rows would give them),
// and only those become rows, which then go through the projection as any
// rows would (its selection picks the same ones again, so nothing can
// differ). None when the shape is another, or when a key mixes kinds whose
// order is not a strict weak order (every row is sorted then).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_scan_top(const EvalContext<S>& ev,
                                                                        clause_detail::Segment<S>& seg,
                                                                        const Projection& p, const Bindings& base,
                                                                        ProjectionOptions opts) {
  using None = std::optional<ProjectionOutput>;
  using namespace top_detail;
  QueryState& st = ev.state;
  if (st.plans != PlanMode::All || st.legacy || st.hidden_names_read || opts.track_sources || p.distinct ||
      !p.order_by || !p.limit || base.outer || p.items.has_star() || projection_aggregates(p))
    return None();
  const MatchClause* m = seg.lone_first_match();
  if (!m || m->pattern.parts.size() != 1) return None();
  const PatternPart& part = m->pattern.parts[0];
  const auto* chain = std::get_if<PatternChain>(&part.element.v);
  if (part.variable || !chain || !chain->chain.empty() || !chain->start.variable ||
      chain->start.labels.size() != 1 || chain->start.properties)
    return None();
  const std::string& v = *chain->start.variable;
  const ValueMap* params = base.parameters ? base.parameters : &st.parameters;
  // A WHERE of comparisons of v's properties with constants is tested on
  // the records, as the matcher's early filters are.
  std::vector<NodeFilter> filters;
  if (m->where_clause) {
    auto found = early_comparisons(*m->where_clause, std::span<const std::string>(&v, 1), params);
    if (!found) return None();
    const Bindings none{base.parameters, nullptr, nullptr, nullptr};
    for (const EarlyComparison& c : *found) {
      if (c.identity) return None();
      auto value = evaluate_expression(ev, *c.constant, none);
      if (!value.ok()) return None();
      filters.push_back(c.in_list ? NodeFilter::in(kNoName, c.key, std::move(value).value())
                                  : NodeFilter{kNoName, c.key, c.op, c.property_left, std::move(value).value()});
      filters.back().string_op = c.string_op;
    }
  }
  // Items that cannot fail (the rows left out are never projected).
  for (const ProjectionItem& it : p.items.items()) {
    const Expression& e = it.expression;
    const auto* x = e.get_if<Expression::Variable>();
    if (x && x->name == v) continue;
    if (it.alias && *it.alias == v) return None();  // v hidden by a column
    if (!key_of(e, v) && !constant_operand(e, params)) return None();
  }
  std::vector<const std::string*> keys;
  for (const OrderItem& o : *p.order_by) {
    const std::string* key = key_of(o.expression, v);
    if (const auto* x = o.expression.get_if<Expression::Variable>(); !key && x)
      for (const ProjectionItem& it : p.items.items())
        if (it.alias && *it.alias == x->name) key = key_of(it.expression, v);
    if (!key) return None();
    keys.push_back(key);
  }
  auto window = evaluate_row_window(ev, p, base);
  if (!window.ok() || !window->limit) return None();
  const std::uint64_t want = window->skip + *window->limit;
  if (want > 4096) return None();
  const std::size_t k = keys.size();

  struct Kept {
    std::uint64_t index;
    NodeId id;
    std::uint32_t slot;  // keys at slot * k
  };
  std::vector<Kept> heap;  // worst first
  std::vector<Value> kept_keys, fresh(k);
  std::vector<std::uint32_t> masks(k, 0);
  auto key_order = [&](const Value* a, const Value* b) { return projection_detail::order_keys(a, b, *p.order_by); };
  auto before = [&](const Kept& a, const Kept& b) {
    auto o = key_order(&kept_keys[std::size_t(a.slot) * k], &kept_keys[std::size_t(b.slot) * k]);
    return o < 0 || (o == 0 && a.index < b.index);
  };
  std::vector<std::uint32_t> hints(k, 0);
  // Integer keys read from the label's columns (of the first keys, as far
  // as each has one): a node that does not beat the worst kept one is
  // passed over without reading its record.
  using Probe = match_detail::ColumnProbeOf<S>;
  std::vector<Probe> probes;
  // (A node passed over is not tested: only where no test can fail.)
  auto cannot_fail = [](const NodeFilter& f) {
    if (!f.functions.empty()) return false;
    if (f.string_op) return true;
    if (f.in_list) return f.value.is(ValueKind::List);
    return is_comparison(f.op);
  };
  const bool tests_hold = std::all_of(filters.begin(), filters.end(), cannot_fail);
  if constexpr (match_detail::ProbesColumns<S>) {
    for (std::size_t j = 0; j < k && tests_hold; ++j) {
      auto probe = ev.store.probe_column(chain->start.labels[0], *keys[j]);
      if (!probe) break;
      probes.push_back(*probe);
    }
  }
  std::vector<std::int64_t> ints(k);
  // Whether the member at `at` loses to the kept keys at `w` (or ties: a
  // later node never wins a tie) by the first keys, Integers on both
  // sides, up to the one that differs; `read` of them were compared. False
  // where a key before that one is unknown. (Its later keys are never
  // compared with a kept row's: every row its first keys place after the
  // kept ones stays after them whatever it holds there.)
  auto loses_by_columns = [&](std::size_t at, const Value* w, std::size_t& read) {
    if constexpr (match_detail::ProbesColumns<S>) {
      for (std::size_t j = 0; j < k; ++j) {
        if (j >= probes.size() || probes[j].at(at, ints[j]) != Probe::Found::Integer || !w[j].is(ValueKind::Integer))
          return false;
        read = j + 1;
        const std::int64_t a = ints[j], b = w[j].as_int();
        if (a == b) continue;
        return ((*p.order_by)[j].direction == SortDirection::Descending) == (a < b);
      }
      return true;
    }
    (void)at, (void)w, (void)read;
    return false;
  };
  std::size_t position = 0;  // in the label's order, as its columns are
  std::uint64_t index = 0;
  bool stopped = false, failed = false;
  const Poll poll = st.poll;
  ev.store.for_each_node_with_label(chain->start.labels[0], [&](const NodeRecord& rec) {
    if (poll()) return !(stopped = true);
    if constexpr (match_detail::ProbesColumns<S>) {
      const std::size_t at = position++;
      std::size_t read = 0;
      if (!probes.empty() && want > 0 && heap.size() >= want &&
          loses_by_columns(at, &kept_keys[std::size_t(heap.front().slot) * k], read)) {
        for (std::size_t j = 0; j < read; ++j) masks[j] |= 1u << unsigned(ValueKind::Integer);
        ++index;
        return true;
      }
    }
    for (const NodeFilter& f : filters) {
      const int kept = f.compare(rec, st.regexes);
      if (kept < 0) return !(failed = true);  // the written order meets the error
      if (kept == 0) return true;
    }
    for (std::size_t j = 0; j < k; ++j) {
      const PropertyValue* pv = tail_detail::find_hinted(rec.properties, *keys[j], hints[j]);
      fresh[j] = pv ? property_value_to_value_copy(*pv) : Value();
      masks[j] |= 1u << unsigned(fresh[j].kind());
    }
    const std::uint64_t at = index++;
    if (want == 0) return true;
    if (heap.size() < want) {
      const auto slot = std::uint32_t(heap.size());
      for (Value& x : fresh) kept_keys.push_back(x);
      heap.push_back(Kept{at, rec.id, slot});
      std::push_heap(heap.begin(), heap.end(), before);
      return true;
    }
    // (A later node never wins a tie.)
    const std::uint32_t worst = heap.front().slot;
    if (key_order(fresh.data(), &kept_keys[std::size_t(worst) * k]) >= 0) return true;
    for (std::size_t j = 0; j < k; ++j) kept_keys[std::size_t(worst) * k + j] = std::move(fresh[j]);
    std::pop_heap(heap.begin(), heap.end(), before);
    heap.back() = Kept{at, rec.id, worst};
    std::push_heap(heap.begin(), heap.end(), before);
    return true;
  });
  if (stopped) return err(interrupted_error());
  if (failed) return None();
  for (std::uint32_t mask : masks)
    if (!projection_detail::single_ordered_kind(mask)) return None();
  // The chosen nodes as the MATCH's rows, in the scan's order, each with
  // its place in it.
  std::sort(heap.begin(), heap.end(), [](const Kept& a, const Kept& b) { return a.index < b.index; });
  // (Numbered anew, in the same order: ties still go the scan's way. The
  // rows take the projection every row list takes.)
  std::vector<Row> rows;
  rows.reserve(heap.size());
  const NameId name = st.names.intern(v);
  for (const Kept& kept : heap) {
    const NodeRecord* rec = ev.store.get_node(kept.id);
    if (!rec) continue;
    Row r = initial_rows(st.layouts)[0];
    r.push_new(st.layouts, name, Value::node(node_value_from_record(rec->id, rec->labels, rec->properties)));
    rows.push_back(std::move(r));
  }
  return None(QUARL_TRY(project_rows(ev, p, rows, base, opts)));
}

// `MATCH (v:L) [WHERE w] RETURN …` (or WITH) aggregating or DISTINCT, v
// read through its properties only (scan_shell), or the same over one step
// `(v:L)-[:T]->(u:K)` without WHERE: each match, in the order the matcher makes them
// (the label's nodes in turn, each one's relationships in list order),
// becomes a row of the properties read, and the projection runs on those
// rows as on the MATCH's, with no node value built. None when the shape
// is another, or on any error (the written order then meets it as it
// would).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_scan_rows(const EvalContext<S>& ev,
                                                                        clause_detail::Segment<S>& seg,
                                                                        const Projection& p, const Bindings& base,
                                                                        ProjectionOptions opts) {
  using None = std::optional<ProjectionOutput>;
  QueryState& st = ev.state;
  if (st.plans != PlanMode::All || st.legacy || st.hidden_names_read || opts.track_sources || base.outer ||
      !counted_projection(p))
    return None();
  const MatchClause* m = seg.lone_first_match();
  if (!m || m->pattern.parts.size() != 1 || !m->hints.empty() || !m->apart.empty()) return None();
  const PatternPart& part = m->pattern.parts[0];
  const auto* chain = std::get_if<PatternChain>(&part.element.v);
  if (part.variable || !chain || chain->chain.size() > 1) return None();
  auto plain = [](const NodePattern& n) { return n.variable && n.labels.size() == 1 && !n.properties; };
  if (!plain(chain->start)) return None();
  std::vector<std::string> vars{*chain->start.variable};
  const RelationshipPattern* rel = nullptr;
  if (!chain->chain.empty()) {
    // (A WHERE the matcher tests on the first node before walking from it
    // would here be tested on every match.)
    if (m->where_clause) return None();
    rel = &chain->chain[0].first;
    const NodePattern& far = chain->chain[0].second;
    if (rel->variable || rel->properties || rel->length || !plain(far) || *far.variable == vars[0]) return None();
    vars.push_back(*far.variable);
  }
  const std::string& label = chain->start.labels[0];
  auto shell = scan_shell(st, vars, p, m->where_clause ? &*m->where_clause : nullptr);
  if (!shell) return None();
  // (A key looked up in an index would give the matcher another order.)
  const StoreStatistics<S> stats(ev.store);
  for (const auto& [n, k] : shell->keys)
    if (stats.has_index(n == 0 ? label : chain->chain[0].second.labels[0], k)) return None();
  const Layout* layout = st.layouts.empty();
  for (NameId n : shell->parts) layout = st.layouts.extend(layout, n);
  const std::size_t k = shell->keys.size();
  // Strings met again (a key of few values) share one value.
  struct Strings {
    FlatHashMap<std::string_view, Value> seen;
    std::uint64_t asked = 0, found = 0;
  };
  std::vector<Strings> strings(k);
  auto value_of = [&](const PropertyValue* pv, Strings& known) {
    if (!pv) return Value();
    if (!pv->is(PropertyKind::String) || (known.asked >= 4096 && known.found * 4 < known.asked))
      return property_value_to_value_copy(*pv);
    ++known.asked;
    const std::string_view text = pv->as_string();
    if (auto it = known.seen.find(text); it != known.seen.end()) {
      ++known.found;
      return it->second;
    }
    Value v = property_value_to_value_copy(*pv);
    if (known.seen.size() < 4096) known.seen.emplace(text, v);
    return v;
  };
  std::vector<std::uint32_t> hints(k, 0);
  auto read = [&](const NodeRecord& rec, std::size_t j) {
    return value_of(tail_detail::find_hinted(rec.properties, shell->keys[j].second, hints[j]), strings[j]);
  };
  const Poll poll = st.poll;
  // Where the store keeps a column of every key of the first node for the
  // label, its values come from the columns, in the label's order as the
  // scan meets them (a String once per code); a key held but not coded
  // there, from the record.
  using Probe = match_detail::ColumnProbeOf<S>;
  std::vector<Probe> probes;
  // Key j's String of code x in its column, made once.
  std::vector<std::vector<Value>> by_code(k);
  auto coded = [&](std::size_t j, const Probe& probe, std::int64_t x) -> const Value& {
    std::vector<Value>& made = by_code[j];
    if constexpr (match_detail::ProbesColumns<S>) {
      if (made.empty()) made.resize(probe.strings());
      Value& v = made[std::size_t(x)];
      if (v.is_null()) v = Value::string(probe.string(x));
      return v;
    } else {
      (void)probe;
      (void)x;
      made.resize(1);
      return made[0];
    }
  };
  if constexpr (match_detail::ProbesColumns<S>) {
    for (std::size_t j = 0; j < k; ++j) {
      if (shell->keys[j].first != 0 || shell->whole[j]) continue;
      auto probe = ev.store.probe_column(label, shell->keys[j].second);
      if (!probe) {
        probes.clear();
        break;
      }
      probes.push_back(std::move(*probe));
    }
  }
  // The first node's keys, then the far node's.
  std::vector<std::size_t> near_keys, far_keys, near_whole, far_whole;
  for (std::size_t j = 0; j < k; ++j) {
    const bool first = shell->keys[j].first == 0;
    if (shell->whole[j]) (first ? near_whole : far_whole).push_back(j);
    else (first ? near_keys : far_keys).push_back(j);
  }
  // A node's identity while the projection groups (its value is made for
  // the rows that come out).
  auto identity = [](NodeId id) {
    NodeValue n;
    n.id = id;
    return Value::node(std::move(n));
  };
  if (probes.size() != near_keys.size()) probes.clear();
  // The far node's keys from its label's columns likewise, met by id (a
  // node without the label is not a member of them).
  std::vector<Probe> far_probes;
  if constexpr (match_detail::ProbesColumns<S>) {
    for (std::size_t j : far_keys) {
      auto probe = ev.store.probe_column(chain->chain[0].second.labels[0], shell->keys[j].second);
      if (!probe) {
        far_probes.clear();
        break;
      }
      far_probes.push_back(std::move(*probe));
    }
  }
  StepTypes types;
  if (rel) types.resolve(ev.store, rel->types);
  const std::vector<std::string> far_labels = rel ? chain->chain[0].second.labels : std::vector<std::string>();
  std::optional<ExecutorError> failure;
  std::uint64_t index = 0;
  RowVisit* visit = nullptr;
  // A row of the values in `values` (every key's place set).
  auto keep = [&](Row::Values values) -> bool {
    Row row(layout, std::move(values));
    if (shell->where) {
      const Bindings b{base.parameters, &row, nullptr, base.outer};
      auto kept = evaluate_expression(ev, *shell->where, b);
      if (!kept.ok()) {
        failure = std::move(kept).error();
        return false;
      }
      if (!is_truthy(*kept)) return true;
    }
    auto s = (*visit)(row, index++);
    if (!s.ok()) failure = std::move(s).error();
    return s.ok();
  };
  // The rows of first node `id` whose keys' values are `near`.
  Row::Values near(k);
  auto rows_of = [&](NodeId id) -> bool {
    if (!near_whole.empty()) {
      const Value node = identity(id);
      for (std::size_t j : near_whole) near[j] = node;
    }
    if (!rel) return keep(near);
    bool go = true;
    std::uint64_t walked = 0;
    match_detail::for_each_hop(
        ev.store, id, rel->direction,
        [&](const match_detail::Hop& h) {
          ++walked;
          if constexpr (match_detail::ProbesColumns<S>) {
            if (!far_probes.empty()) {
              using Found = typename Probe::Found;
              Row::Values values = near;
              const NodeRecord* far = nullptr;
              for (std::size_t q = 0; q < far_probes.size(); ++q) {
                const std::size_t j = far_keys[q];
                std::int64_t x = 0;
                const Found found = far_probes[q].find(h.to, x);
                if (found == Found::NotMember) return true;
                if (found == Found::Integer) {
                  values[j] = Value::integer(x);
                } else if (found == Found::String) {
                  values[j] = coded(j, far_probes[q], x);
                } else {
                  if (!far) far = ev.store.get_node(h.to);
                  if (!far) return true;
                  values[j] = read(*far, j);
                }
              }
              for (std::size_t j : far_whole) values[j] = identity(h.to);
              go = keep(std::move(values));
              return go;
            }
          }
          const NodeRecord* far = ev.store.get_node(h.to);
          if (!far || !labels_hold(*far, far_labels)) return true;
          Row::Values values = near;
          for (std::size_t j : far_keys) values[j] = read(*far, j);
          for (std::size_t j : far_whole) values[j] = identity(h.to);
          go = keep(std::move(values));
          return go;
        },
        &types);
    if (go && walked > 64 && poll(walked)) {
      failure = interrupted_error();
      go = false;
    }
    return go;
  };
  auto each = [&](RowVisit f) -> Status<ExecutorError> {
    failure.reset();
    index = 0;
    visit = &f;
    if constexpr (match_detail::ProbesColumns<S>) {
      if (!probes.empty()) {
        using Found = typename Probe::Found;
        const std::size_t n = ev.store.count_nodes_with_label(label);
        for (std::size_t i = 0; i < n && !failure; ++i) {
          QUARL_POLL(poll());
          const NodeId id = probes[0].id_at(i);
          for (std::size_t q = 0; q < probes.size(); ++q) {
            const std::size_t j = near_keys[q];
            std::int64_t x = 0;
            const Found found = probes[q].at(i, x);
            if (found == Found::Integer) {
              near[j] = Value::integer(x);
            } else if (found == Found::String) {
              near[j] = coded(j, probes[q], x);
            } else if (found == Found::Other && !probes[q].holds_key_at(i)) {
              near[j] = Value();
            } else {
              const NodeRecord* rec = ev.store.get_node(probes[q].id_at(i));
              if (!rec) return err(ExecutorError::Internal("scan column"));
              near[j] = read(*rec, j);
            }
          }
          if (!rows_of(id)) break;
        }
        if (failure) return err(std::move(*failure));
        return Unit{};
      }
    }
    ev.store.for_each_node_with_label(label, [&](const NodeRecord& rec) {
      if (poll()) {
        failure = interrupted_error();
        return false;
      }
      for (std::size_t j : near_keys) near[j] = read(rec, j);
      return rows_of(rec.id);
    });
    if (failure) return err(std::move(*failure));
    return Unit{};
  };
  // (Rows holding a node's identity are kept, to be given its value.)
  if (!shell->node_items.empty()) opts.sink = nullptr;
  auto out = project_row_stream(ev, shell->projection, 0, each, base, opts);
  if (!out.ok()) {
    if (ends_at_once(out.error())) return err(std::move(out).error());
    return None();
  }
  // The nodes of the rows as the matcher would have given them.
  for (Row& r : out->rows)
    for (NameId name : shell->node_items) {
      const int slot = r.layout()->slot_of(name);
      if (slot < 0) continue;
      Value& v = r.mutable_values()[std::size_t(slot)];
      if (!v.is(ValueKind::Node)) continue;
      const NodeRecord* rec = ev.store.get_node(v.as_node().id);
      if (!rec) return None();
      v = Value::node(node_value_from_record(rec->id, rec->labels, rec->properties));
    }
  return None(std::move(out).value());
}

// A segment's rows into the projection `p`: walked backwards (or in a
// plan's order) where the order cannot show, else as written. None only
// for a planned segment whose order could show: the caller then runs the
// query as written.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_segment(const EvalContext<S>& ev,
                                                                       clause_detail::Segment<S>& seg,
                                                                       const Projection& p, const Bindings& base,
                                                                       ProjectionOptions opts = {}) {
  auto each = [&](RowVisit f) { return seg.for_each(f); };
  auto reversed = QUARL_TRY(project_reversed(ev, seg, p, each, base));
  if (reversed || seg.planned()) return reversed;
  if (auto top = QUARL_TRY(project_scan_top(ev, seg, p, base, opts))) return top;
  if (auto scanned = QUARL_TRY(project_scan_rows(ev, seg, p, base, opts))) return scanned;
  // A cut of rows in the written order may end the matching early.
  std::optional<BoundNames> safe;
  const StoreStatistics<S> stats(ev.store);
  if (p.limit && !p.order_by && ev.state.plans == PlanMode::All && !ev.state.legacy &&
      (safe = seg.safe_names(&stats)))
    opts.safe_source = &*safe;
  return std::optional<ProjectionOutput>(QUARL_TRY(project_row_stream(ev, p, 0, each, base, opts)));
}

}  // namespace quarl

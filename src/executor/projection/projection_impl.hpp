// Definitions of the projection; see projection.hpp.
#pragma once

#include <algorithm>
#include <limits>

#include "support/hash_tables.hpp"
#include <absl/container/inlined_vector.h>

#include "ast/fmt.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/plans/where_parts.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/column_name.hpp"
#include "executor/projection/projection.hpp"
#include "support/large_buffer.hpp"
#include "support/graveyard.hpp"
#include "support/merge_sort.hpp"

namespace quarl {
namespace projection_detail {

// Where each input column and item lands in the output row.
// (Small vectors: a projection of a few items allocates nothing for them.)
using ItemNames = absl::InlinedVector<NameId, 4>;
struct Plan {
  const Layout* out = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> star;  // (input slot, output slot)
  std::vector<std::uint32_t> item_slot;
};

inline Plan make_plan(LayoutTable& layouts, const Layout* in, std::span<const NameId> items,
                      bool star, const NameTable& names) {
  Plan plan;
  absl::InlinedVector<NameId, 8> cols;
  if (star && in) {
    for (std::size_t i = 0; i < in->size(); ++i) {
      NameId n = in->name_at(i);
      if (names.is_hidden(n)) continue;
      plan.star.emplace_back(std::uint32_t(i), std::uint32_t(cols.size()));
      cols.push_back(n);
    }
  }
  for (NameId n : items) {
    auto it = std::find(cols.begin(), cols.end(), n);
    if (it == cols.end()) {
      plan.item_slot.push_back(std::uint32_t(cols.size()));
      cols.push_back(n);
    } else {
      plan.item_slot.push_back(std::uint32_t(it - cols.begin()));
    }
  }
  plan.out = layouts.of(cols);
  return plan;
}

// Two rows' ORDER BY keys (k each) in the items' directions; Integer pairs
// are compared in place.
inline std::weak_ordering order_keys(const Value* a, const Value* b, const std::vector<OrderItem>& order) {
  for (std::size_t j = 0; j < order.size(); ++j) {
    std::weak_ordering o = a[j].is(ValueKind::Integer) && b[j].is(ValueKind::Integer)
                               ? std::weak_ordering(a[j].as_int() <=> b[j].as_int())
                               : compare_values_for_order(a[j], b[j]);
    if (o == 0) continue;
    return order[j].direction == SortDirection::Ascending ? o : 0 <=> o;
  }
  return std::weak_ordering::equivalent;
}

// Kinds whose order is a strict weak order among themselves (and with
// Null), so that selecting the first rows by a heap gives the full sort's.
inline bool single_ordered_kind(std::uint32_t mask) {
  mask &= ~(1u << unsigned(ValueKind::Null));
  if (mask == 0) return true;
  if (mask & (mask - 1)) return false;
  constexpr std::uint32_t kContainers = (1u << unsigned(ValueKind::List)) |
                                        (1u << unsigned(ValueKind::Map)) |
                                        (1u << unsigned(ValueKind::Node)) |
                                        (1u << unsigned(ValueKind::Relationship)) |
                                        (1u << unsigned(ValueKind::Path));
  return (mask & kContainers) == 0;
}

// Replaces every sub-expression printed like an item's expression by a
// read of that item's column (DISTINCT ordering sees the projected row only).
inline void substitute_items(Expression& e, const std::vector<std::pair<std::string, std::string>>& items) {
  std::string text = fmt_expression(e);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->first == text) {
      e = Expression(Expression::Variable{it->second});
      return;
    }
  }
  using E = Expression;
  auto sub = [&](Owned<Expression>& x) {
    if (x) substitute_items(*x, items);
  };
  switch (e.kind()) {
    case E::Kind::PropertyAccess:
      sub(e.as<E::PropertyAccess>().object);
      break;
    case E::Kind::IndexAccess:
      sub(e.as<E::IndexAccess>().object);
      sub(e.as<E::IndexAccess>().index);
      break;
    case E::Kind::ListSlice:
      sub(e.as<E::ListSlice>().list);
      sub(e.as<E::ListSlice>().lower);
      sub(e.as<E::ListSlice>().upper);
      break;
    case E::Kind::LabelCheck:
      sub(e.as<E::LabelCheck>().subject);
      break;
    case E::Kind::BinaryOp:
      sub(e.as<E::BinaryOp>().left);
      sub(e.as<E::BinaryOp>().right);
      break;
    case E::Kind::UnaryOp:
      sub(e.as<E::UnaryOp>().operand);
      break;
    case E::Kind::FunctionCall:
      for (Expression& a : e.as<FunctionCall>().arguments) substitute_items(a, items);
      break;
    case E::Kind::List:
      for (Expression& a : e.as<E::List>().elements) substitute_items(a, items);
      break;
    case E::Kind::Map:
      for (auto& [k, v] : e.as<E::Map>().entries) substitute_items(v, items);
      break;
    case E::Kind::Case: {
      auto& c = e.as<CaseExpression>();
      sub(c.operand);
      for (CaseAlternative& a : c.alternatives) {
        substitute_items(a.when, items);
        substitute_items(a.then, items);
      }
      sub(c.default_);
      break;
    }
    case E::Kind::StringPredicate:
      sub(e.as<E::StringPredicate>().left);
      sub(e.as<E::StringPredicate>().right);
      break;
    case E::Kind::InPredicate:
      sub(e.as<E::InPredicate>().element);
      sub(e.as<E::InPredicate>().list);
      break;
    case E::Kind::NullPredicate:
      sub(e.as<E::NullPredicate>().subject);
      break;
    case E::Kind::Parenthesized:
      sub(e.as<E::Parenthesized>().inner);
      break;
    default:
      break;
  }
}

// ORDER BY keys that see the projected rows and the base bindings only
// (DISTINCT and grouped projections): a sub-expression printed like an
// item's expression reads that item's column. k per row, flat; an error
// fails the projection.
template <GraphBackend S>
Result<std::vector<Value>, ExecutorError> projected_row_keys(const EvalContext<S>& cx,
                                                             const Projection& p,
                                                             const std::vector<Row>& rows,
                                                             const Bindings& base) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const ProjectionItem& it : p.items.items())
    items.emplace_back(fmt_expression(it.expression), column_name(it));
  std::vector<Expression> exprs;
  exprs.reserve(p.order_by->size());
  for (const OrderItem& o : *p.order_by) {
    exprs.push_back(o.expression);
    substitute_items(exprs.back(), items);
    QUARL_CHECK(prepare_expression(cx.state, exprs.back()));
  }
  std::vector<Value> keys;
  keys.reserve(rows.size() * exprs.size());
  const Poll poll = cx.state.poll;
  for (const Row& r : rows) {
    QUARL_POLL(poll());
    Bindings b{base.parameters, &r, nullptr, base.outer};
    for (const Expression& e : exprs) keys.push_back(QUARL_TRY(evaluate_expression(cx, e, b)));
  }
  return keys;
}

// Rows of a list by index, hashed and compared by identity (DISTINCT).
struct RowAtHash {
  const std::vector<Row>* rows;
  std::size_t operator()(std::uint32_t i) const { return row_identity_hash((*rows)[i]); }
};
struct RowAtEq {
  const std::vector<Row>* rows;
  bool operator()(std::uint32_t a, std::uint32_t b) const { return row_identity_equal((*rows)[a], (*rows)[b]); }
};

// The common tail: DISTINCT, ORDER BY, SKIP, LIMIT over rows with their
// keys (k per row, flat) and optional sources.
template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> finish(const EvalContext<S>& cx, const Projection& p,
                                               const Bindings& base, std::vector<Row> rows,
                                               std::vector<Value> keys, std::size_t k,
                                               std::vector<std::vector<std::uint32_t>> sources,
                                               bool keys_from_projected_rows,
                                               const RowWindow* evaluated_window = nullptr) {
  const bool track = !sources.empty() || false;
  const Poll poll = cx.state.poll;
  BuryOnStop bury_stopped(rows, keys, sources);
  // DISTINCT on the projected columns; a kept row keeps its duplicates' sources.
  if (p.distinct && rows.size() > 1) {
    std::vector<std::uint32_t> keep;
    keep.reserve(rows.size());
    QueryHashMap<std::uint32_t, std::uint32_t, RowAtHash, RowAtEq> seen(rows.size(), RowAtHash{&rows},
                                                                       RowAtEq{&rows});
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      QUARL_POLL(poll());
      auto [it, fresh] = seen.try_emplace(i, std::uint32_t(keep.size()));
      if (fresh) {
        keep.push_back(i);
      } else if (track) {
        auto& into = sources[keep[it->second]];
        into.insert(into.end(), sources[i].begin(), sources[i].end());
      }
    }
    if (keep.size() != rows.size()) {
      std::vector<Row> r2;
      r2.reserve(keep.size());
      std::vector<Value> k2;
      std::vector<std::vector<std::uint32_t>> s2;
      for (std::uint32_t i : keep) {
        r2.push_back(std::move(rows[i]));
        if (!keys.empty())
          for (std::size_t j = 0; j < k; ++j) k2.push_back(std::move(keys[i * k + j]));
        if (track) s2.push_back(std::move(sources[i]));
      }
      rows = std::move(r2);
      if (!keys.empty()) keys = std::move(k2);
      if (track) sources = std::move(s2);
    }
  }

  const auto& order = p.order_by;
  const std::size_t n = rows.size();
  // Keys of DISTINCT rows see the projected row only.
  if (order && keys_from_projected_rows && n > 0) keys = QUARL_TRY(projected_row_keys(cx, p, rows, base));

  RowWindow window =
      evaluated_window ? *evaluated_window : QUARL_TRY(evaluate_row_window(cx, p, base));
  std::uint64_t skip = std::min<std::uint64_t>(window.skip, n);
  std::uint64_t want = n - skip;
  if (window.limit && *window.limit < want) want = *window.limit;

  std::vector<std::uint32_t> idx;
  if (order && n > 1 && want > 0) {
    auto less = [&](std::uint32_t a, std::uint32_t b) {
      for (std::size_t j = 0; j < k; ++j) {
        auto o = compare_values_for_order(keys[a * k + j], keys[b * k + j]);
        if (o == 0) continue;
        return (*order)[j].direction == SortDirection::Ascending ? o < 0 : o > 0;
      }
      return false;
    };
    const std::uint64_t m = skip + want;
    bool well_ordered = m < n;
    for (std::size_t j = 0; well_ordered && j < k; ++j) {
      std::uint32_t mask = 0;
      for (std::size_t i = 0; i < n; ++i) mask |= 1u << unsigned(keys[i * k + j].kind());
      well_ordered = single_ordered_kind(mask);
    }
    if (well_ordered) {
      // The first m rows of the stable sort: a heap ordered by (keys, index).
      auto before = [&](std::uint32_t a, std::uint32_t b) {
        if (less(a, b)) return true;
        if (less(b, a)) return false;
        return a < b;
      };
      if (!first_indices_in_order(std::uint32_t(n), m, before, poll, idx)) return err(interrupted_error());
    } else {
      idx.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) idx[i] = i;
      stable_merge_sort(idx, less);
      if (interrupt_requested()) return err(interrupted_error());  // the sort stopped part way
    }
  }

  ProjectionOutput out;
  out.rows.reserve(want);
  if (track) out.sources.reserve(want);
  for (std::uint64_t i = skip; i < skip + want; ++i) {
    QUARL_POLL(poll());
    std::uint32_t src = idx.empty() ? std::uint32_t(i) : idx[i];
    out.rows.push_back(std::move(rows[src]));
    if (track) out.sources.push_back(std::move(sources[src]));
  }
  return out;
}

// The tail over a grouped projection's rows.
template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> finish_grouped(const EvalContext<S>& cx, const Projection& p,
                                                       const Bindings& base, GroupedOutput g) {
  const std::size_t k = p.order_by ? p.order_by->size() : 0;
  std::vector<Value> keys;
  if (k) {
    keys.reserve(g.rows.size() * k);
    for (auto& rk : g.keys)
      for (Value& v : rk) keys.push_back(std::move(v));
  }
  return finish(cx, p, base, std::move(g.rows), std::move(keys), k, {}, false);
}

}  // namespace projection_detail

template <GraphBackend S>
Result<RowWindow, ExecutorError> evaluate_row_window(const EvalContext<S>& cx, const Projection& p,
                                                     const Bindings& base) {
  RowWindow w;
  auto read = [&](const Expression& e, bool is_skip) -> Result<std::optional<std::uint64_t>, ExecutorError> {
    Value v = QUARL_TRY(evaluate_expression(cx, e, base));
    const char* what = is_skip ? "SKIP" : "LIMIT";
    switch (v.kind()) {
      case ValueKind::Null:
        return std::optional<std::uint64_t>();
      case ValueKind::Integer:
        if (v.as_int() < 0)
          return err(ExecutorError::InvalidArgument(
              std::string(is_skip ? "SKIP: Cannot skip a negative number of rows: "
                                  : "LIMIT: Cannot limit to a negative number of rows: ") +
              std::to_string(v.as_int())));
        return std::optional<std::uint64_t>(std::uint64_t(v.as_int()));
      case ValueKind::Float:
        return err(ExecutorError::InvalidArgument(std::string("Syntax error: ") + what +
                                                  " requires an integer value, got float"));
      default:
        return err(ExecutorError::InvalidArgument(std::string(what) + ": Expected integer, got " +
                                                  std::string(type_name(v))));
    }
  };
  if (p.skip) w.skip = QUARL_TRY(read(*p.skip, true)).value_or(0);
  if (p.limit) w.limit = QUARL_TRY(read(*p.limit, false));
  return w;
}

template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> project_rows(const EvalContext<S>& cx, const Projection& p,
                                                     const std::vector<Row>& rows,
                                                     const Bindings& base, ProjectionOptions opts) {
  using namespace projection_detail;
  if (projection_aggregates(p)) return finish_grouped(cx, p, base, QUARL_TRY(project_grouped(cx, p, rows, base)));

  auto each = [&](RowVisit f) -> Status<ExecutorError> {
    return for_each_polled(cx.state.poll, rows.size(), [&](std::uint64_t r) { return f(rows[r], r); });
  };
  return project_row_stream(cx, p, rows.size(), each, base, opts);
}

namespace projection_detail {

// The projected row of one input row: the star's columns and the items.
template <GraphBackend S>
class RowProjector {
 public:
  RowProjector(const EvalContext<S>& cx, const Projection& p) : cx_(cx), p_(p) {
    item_names_.reserve(p.items.items().size());
    for (const ProjectionItem& it : p.items.items())
      item_names_.push_back(intern_column_name(cx.state.names, it));
    if (!p.items.has_star())
      fixed_ = make_plan(cx.state.layouts, nullptr, item_names_, false, cx.state.names);
  }

  // The same into `out`, reusing its storage when it has the same columns.
  Status<ExecutorError> project_into(const Row& in, const Bindings& b, Row& out) {
    const Plan* plan = plan_for(in);
    if (out.layout() != plan->out) out = Row(plan->out, plan->out->size());
    return fill(*plan, in, b, out);
  }

  // The same appended to `rows`, made in place.
  Status<ExecutorError> project_append(const Row& in, const Bindings& b, std::vector<Row>& rows) {
    const Plan* plan = plan_for(in);
    Row& out = rows.emplace_back(plan->out, plan->out->size());
    return fill(*plan, in, b, out);
  }

  const Plan* plan_for(const Row& in) {
    if (!p_.items.has_star()) return &fixed_;
    auto it = by_layout_.find(in.layout());
    if (it == by_layout_.end())
      it = by_layout_.emplace(in.layout(), make_plan(cx_.state.layouts, in.layout(), item_names_,
                                                     true, cx_.state.names)).first;
    return &it->second;
  }

  Status<ExecutorError> fill(const Plan& plan, const Row& in, const Bindings& b, Row& out) {
    for (auto [from, to] : plan.star) out.at(to) = in.at(from);
    const auto& items = p_.items.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      Value& into = out.at(plan.item_slot[i]);
      if (const Value* v = bound_variable(items[i].expression, in)) into = *v;
      else if (!b.outer && map_property(items[i].expression, in, into)) continue;
      else into = QUARL_TRY(evaluate_expression(cx_, items[i].expression, b));
    }
    return Unit{};
  }

  // The ORDER BY keys of a projected row, appended to `keys`.
  Status<ExecutorError> keys(const Row& projected, const Bindings& b, std::vector<Value>& keys) {
    Bindings inner{b.parameters, &projected, nullptr, &b};
    for (const OrderItem& o : *p_.order_by) {
      if (const Value* v = bound_variable(o.expression, projected)) keys.push_back(*v);
      else keys.push_back(QUARL_TRY(evaluate_expression(cx_, o.expression, inner)));
    }
    return Unit{};
  }

 private:
  // A variable that `row`, the innermost of the bindings, holds: what
  // evaluating it there gives, read without the evaluator.
  static const Value* bound_variable(const Expression& e, const Row& row) {
    const auto* v = e.get_if<Expression::Variable>();
    return v && v->symbol != kUnresolved && !v->take ? row.find(v->symbol) : nullptr;
  }

  // `v.key` where `row` holds all the bindings and v is a map (or Null)
  // there: what evaluating it gives, read without the evaluator. False when
  // anything else is the case.
  static bool map_property(const Expression& e, const Row& row, Value& out) {
    const auto* p = e.get_if<Expression::PropertyAccess>();
    if (!p || p->shortcut == kUnresolved) return false;
    const auto* v = p->object->get_if<Expression::Variable>();
    if (!v || v->symbol == kUnresolved || v->take) return false;
    const Value* obj = row.find(v->symbol);
    if (!obj) return false;
    if (obj->is(ValueKind::Map)) {
      const Value* found = obj->as_map().find(p->key);
      out = found ? *found : Value();
      return true;
    }
    if (obj->is_null()) {
      out = Value();
      return true;
    }
    return false;
  }

  const EvalContext<S>& cx_;
  const Projection& p_;
  ItemNames item_names_;
  Plan fixed_;
  FlatHashMap<const Layout*, Plan> by_layout_;
};

// ORDER BY with LIMIT, the rows streamed: only the first skip + limit rows
// by (keys, input index) are kept, in a heap, so rows that cannot be
// selected are never stored. That equals the full stable sort's selection
// when the keys are well ordered (single_ordered_kind per key); none when a
// key breaks that, and the caller sorts every row instead.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> select_first_rows(
    const EvalContext<S>& cx, const Projection& p, const Bindings& base, const RowWindow& window,
    RowStream for_each) {
  const std::size_t k = p.order_by->size();
  const std::uint64_t m = window.skip + *window.limit;
  RowProjector<S> projector(cx, p);
  struct Kept {
    Row row;
    std::uint64_t index;
  };
  std::vector<Kept> kept;
  std::vector<Value> kept_keys;  // k per kept row
  // A kept row in the heap. While the only key has been an Integer in every
  // row, `ord` is that key turned into an unsigned word that orders as the
  // key does in its direction, and (ord, index) decides alone: a comparison
  // reads no row. The first other key ends that (for Integers both orders
  // agree, so the heap stays valid).
  struct Entry {
    std::uint64_t ord;
    std::uint64_t index;
    std::uint32_t slot;  // position in kept
  };
  std::vector<Entry> heap;  // worst first
  BuryOnStop bury_stopped(kept, kept_keys);
  bool by_word = k == 1;
  const bool descending = (*p.order_by)[0].direction == SortDirection::Descending;
  auto word = [&](const Value& key) {
    std::uint64_t w = std::uint64_t(key.as_int()) ^ (std::uint64_t(1) << 63);
    return descending ? ~w : w;
  };
  std::vector<std::uint32_t> masks(k, 0);
  std::vector<Value> keys;
  keys.reserve(k);
  bool well_ordered = true;
  auto key_order = [&](const Value* a, const Value* b) { return order_keys(a, b, *p.order_by); };
  // a before b: keys, then input order.
  auto before = [&](const Entry& a, const Entry& b) {
    if (by_word) return a.ord < b.ord || (a.ord == b.ord && a.index < b.index);
    auto o = key_order(&kept_keys[std::size_t(a.slot) * k], &kept_keys[std::size_t(b.slot) * k]);
    return o < 0 || (o == 0 && a.index < b.index);
  };
  // The heap's front (its worst row) changed: move it down to its place.
  auto sift_down = [&] {
    std::size_t i = 0;
    const std::size_t n = heap.size();
    for (;;) {
      std::size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && before(heap[c], heap[c + 1])) ++c;
      if (!before(heap[i], heap[c])) break;
      std::swap(heap[i], heap[c]);
      i = c;
    }
  };
  Row row;  // the current row's projection; swapped into place when kept
  Status<ExecutorError> st = for_each([&](const Row& in, std::uint64_t index) -> Status<ExecutorError> {
    Bindings b{base.parameters, &in, nullptr, base.outer};
    QUARL_CHECK(projector.project_into(in, b, row));
    keys.clear();
    QUARL_CHECK(projector.keys(row, b, keys));
    if (!well_ordered) return Unit{};  // only the errors still matter
    for (std::size_t j = 0; j < k; ++j) {
      masks[j] |= 1u << unsigned(keys[j].kind());
      well_ordered = well_ordered && single_ordered_kind(masks[j]);
    }
    if (!well_ordered || m == 0) return Unit{};
    by_word = by_word && keys[0].is(ValueKind::Integer);
    const Entry fresh{by_word ? word(keys[0]) : 0, index, 0};
    if (kept.size() < m) {
      kept.push_back(Kept{row, index});
      for (Value& v : keys) kept_keys.push_back(std::move(v));
      heap.push_back(fresh);
      heap.back().slot = std::uint32_t(kept.size() - 1);
      std::push_heap(heap.begin(), heap.end(), before);
      return Unit{};
    }
    // Beats the worst kept row? (A later row never wins a tie.)
    Entry& top = heap.front();
    const std::uint32_t worst = top.slot;
    const bool beats = by_word ? fresh.ord < top.ord
                               : key_order(keys.data(), &kept_keys[std::size_t(worst) * k]) < 0;
    if (!beats) return Unit{};
    Row& into = kept[worst].row;
    if (into.layout() == row.layout()) {
      for (std::size_t i = 0; i < row.size(); ++i) into.at(i).swap(row.at(i));
    } else {
      std::swap(into, row);
    }
    kept[worst].index = index;
    for (std::size_t j = 0; j < k; ++j) kept_keys[std::size_t(worst) * k + j] = std::move(keys[j]);
    top = Entry{fresh.ord, index, worst};
    sift_down();
    return Unit{};
  });
  if (!st.ok()) return err(std::move(st).error());
  if (!well_ordered) return std::optional<ProjectionOutput>();
  std::sort_heap(heap.begin(), heap.end(), before);
  ProjectionOutput out;
  for (std::size_t i = window.skip; i < heap.size(); ++i) out.rows.push_back(std::move(kept[heap[i].slot].row));
  return std::optional<ProjectionOutput>(std::move(out));
}

// Whether no item of p can fail on a row binding `names` (a star: neither).
template <GraphBackend S>
bool items_cannot_fail(const EvalContext<S>& cx, const Projection& p, const BoundNames& names, const Bindings& base) {
  const ValueMap* params = base.parameters ? base.parameters : &cx.state.parameters;
  for (const ProjectionItem& it : p.items.items())
    if (!cannot_fail(it.expression, names, params)) return false;
  return true;
}

}  // namespace projection_detail

template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> project_row_stream(const EvalContext<S>& cx,
                                                           const Projection& p,
                                                           std::size_t size_hint,
                                                           RowStream for_each,
                                                           const Bindings& base,
                                                           ProjectionOptions opts) {
  using namespace projection_detail;
  if (projection_aggregates(p))
    return finish_grouped(cx, p, base, QUARL_TRY(project_grouped_stream(cx, p, for_each, base)));
  const std::size_t k = p.order_by ? p.order_by->size() : 0;
  const bool keys_now = k > 0 && !p.distinct;

  // Without DISTINCT or source tracking the window is known before the rows
  // (it reads the base bindings only), so rows outside it need not be kept.
  // Its error, if any, still comes after the rows' own.
  std::optional<RowWindow> window;
  if (!opts.track_sources && !p.distinct) {
    auto w = evaluate_row_window(cx, p, base);
    if (!w.ok()) {
      RowProjector<S> projector(cx, p);
      std::vector<Value> keys;
      Row row;
      QUARL_CHECK(for_each([&](const Row& in, std::uint64_t) -> Status<ExecutorError> {
        Bindings b{base.parameters, &in, nullptr, base.outer};
        QUARL_CHECK(projector.project_into(in, b, row));
        if (keys_now) {
          keys.clear();
          QUARL_CHECK(projector.keys(row, b, keys));
        }
        return Unit{};
      }));
      return err(std::move(w).error());
    }
    window = *w;
    if (k == 0) {
      // Rows before SKIP and after LIMIT are evaluated, not kept; where
      // neither they nor the stream can fail, the stream ends at the cut.
      RowProjector<S> projector(cx, p);
      const std::uint64_t skip = window->skip;
      const std::uint64_t end =
          window->limit ? skip + *window->limit : std::numeric_limits<std::uint64_t>::max();
      const bool stops = window->limit && opts.safe_source && items_cannot_fail(cx, p, *opts.safe_source, base);
      ProjectionOutput out;
      RowSink* sink = opts.sink;
      if (size_hint > skip && !sink)
        reserve_large(out.rows, std::min<std::uint64_t>(size_hint, end) - skip);
      Row scratch;  // rows outside the window, and rows for the sink
      BuryOnStop bury_stopped(out.rows);
      auto streamed = for_each([&](const Row& in, std::uint64_t index) -> Status<ExecutorError> {
        if (stops && index >= end) return err(enough_rows());
        Bindings b{base.parameters, &in, nullptr, base.outer};
        if (index < skip || index >= end) return projector.project_into(in, b, scratch);
        if (!sink) {
          QUARL_CHECK(projector.project_append(in, b, out.rows));
          return stops && index + 1 == end ? err(enough_rows()) : Status<ExecutorError>(Unit{});
        }
        QUARL_CHECK(projector.project_into(in, b, scratch));
        if (sink->take(scratch)) {
          ++sink->taken;
        } else {
          out.rows.push_back(std::move(scratch));
          scratch = Row();
          sink = nullptr;
        }
        return stops && index + 1 == end ? err(enough_rows()) : Status<ExecutorError>(Unit{});
      });
      if (!streamed.ok() && !(stops && is_enough_rows(streamed.error()))) return err(std::move(streamed).error());
      return out;
    }
    if (window->limit && projection_repeatable(p, cx.state)) {
      auto selected = QUARL_TRY(select_first_rows(cx, p, base, *window, for_each));
      if (selected) return std::move(*selected);
      // Keys of kinds whose order is not a strict weak order among
      // themselves: every row is needed after all, evaluated again.
    }
  }

  RowProjector<S> projector(cx, p);
  std::vector<Value> keys;
  if (keys_now) reserve_large(keys, size_hint * k);
  std::vector<Row> out;
  reserve_large(out, size_hint);
  std::vector<std::vector<std::uint32_t>> sources;
  if (opts.track_sources) sources.reserve(size_hint);
  // DISTINCT keeps one row of each kind as they come (finish() would drop
  // the others anyway, keeping the first).
  const bool distinct_now = p.distinct && !opts.track_sources && cx.state.plans != PlanMode::Written;
  // DISTINCT with a LIMIT and no ORDER BY: where neither the rows nor the
  // stream can fail, the stream ends once enough distinct rows came (the
  // window's own error is then the only one there can be).
  bool stops = false;
  std::uint64_t enough = 0;
  if (distinct_now && k == 0 && opts.safe_source && items_cannot_fail(cx, p, *opts.safe_source, base)) {
    window = QUARL_TRY(evaluate_row_window(cx, p, base));
    stops = window->limit && *window->limit <= std::numeric_limits<std::uint64_t>::max() - window->skip;
    if (stops) enough = window->skip + *window->limit;
  }
  QueryHashSet<std::uint32_t, RowAtHash, RowAtEq> seen(0, RowAtHash{&out}, RowAtEq{&out});
  BuryOnStop bury_stopped(out, keys, sources);
  auto streamed = for_each([&](const Row& in, std::uint64_t index) -> Status<ExecutorError> {
    if (stops && out.size() >= enough) return err(enough_rows());
    Bindings b{base.parameters, &in, nullptr, base.outer};
    QUARL_CHECK(projector.project_append(in, b, out));
    if (distinct_now && !seen.insert(std::uint32_t(out.size() - 1)).second) out.pop_back();
    if (keys_now) QUARL_CHECK(projector.keys(out.back(), b, keys));
    // Sources are tracked over row vectors only (far below 2^32 rows).
    if (opts.track_sources) sources.push_back({std::uint32_t(index)});
    return stops && out.size() >= enough ? err(enough_rows()) : Status<ExecutorError>(Unit{});
  });
  if (!streamed.ok() && !(stops && is_enough_rows(streamed.error()))) return err(std::move(streamed).error());
  return finish(cx, p, base, std::move(out), std::move(keys), k, std::move(sources),
                k > 0 && p.distinct, window ? &*window : nullptr);
}

}  // namespace quarl

// Definitions of the projection; see projection.hpp.
#pragma once

#include <algorithm>
#include <limits>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "ast/fmt.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/column_name.hpp"
#include "executor/projection/projection.hpp"
#include "support/merge_sort.hpp"

namespace quarl {
namespace projection_detail {

// Where each input column and item lands in the output row.
struct Plan {
  const Layout* out = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> star;  // (input slot, output slot)
  std::vector<std::uint32_t> item_slot;
};

inline Plan make_plan(LayoutTable& layouts, const Layout* in, const std::vector<NameId>& items,
                      bool star, const NameTable& names) {
  Plan plan;
  std::vector<NameId> cols;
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
    prepare_expression(cx.state, exprs.back());
  }
  std::vector<Value> keys;
  keys.reserve(rows.size() * exprs.size());
  for (const Row& r : rows) {
    Bindings b{base.parameters, &r, nullptr, base.outer};
    for (const Expression& e : exprs) keys.push_back(QUARL_TRY(evaluate_expression(cx, e, b)));
  }
  return keys;
}

// The common tail: DISTINCT, ORDER BY, SKIP, LIMIT over rows with their
// keys (k per row, flat) and optional sources.
template <GraphBackend S>
Result<ProjectionOutput, ExecutorError> finish(const EvalContext<S>& cx, const Projection& p,
                                               const Bindings& base, std::vector<Row> rows,
                                               std::vector<Value> keys, std::size_t k,
                                               std::vector<std::vector<std::uint32_t>> sources,
                                               bool keys_from_projected_rows) {
  const bool track = !sources.empty() || false;
  // DISTINCT on the projected columns; a kept row keeps its duplicates' sources.
  if (p.distinct && rows.size() > 1) {
    std::vector<std::uint32_t> keep;
    keep.reserve(rows.size());
    struct Hash {
      const std::vector<Row>* rows;
      std::size_t operator()(std::uint32_t i) const { return row_identity_hash((*rows)[i]); }
    };
    struct Eq {
      const std::vector<Row>* rows;
      bool operator()(std::uint32_t a, std::uint32_t b) const {
        return row_identity_equal((*rows)[a], (*rows)[b]);
      }
    };
    absl::flat_hash_map<std::uint32_t, std::uint32_t, Hash, Eq> seen(rows.size(), Hash{&rows},
                                                                     Eq{&rows});
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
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

  RowWindow window = QUARL_TRY(evaluate_row_window(cx, p, base));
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
      idx.reserve(m);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (idx.size() < m) {
          idx.push_back(i);
          std::push_heap(idx.begin(), idx.end(), before);
        } else if (before(i, idx.front())) {
          std::pop_heap(idx.begin(), idx.end(), before);
          idx.back() = i;
          std::push_heap(idx.begin(), idx.end(), before);
        }
      }
      std::sort_heap(idx.begin(), idx.end(), before);
    } else {
      idx.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) idx[i] = i;
      stable_merge_sort(idx, less);
    }
  }

  ProjectionOutput out;
  out.rows.reserve(want);
  if (track) out.sources.reserve(want);
  for (std::uint64_t i = skip; i < skip + want; ++i) {
    std::uint32_t src = idx.empty() ? std::uint32_t(i) : idx[i];
    out.rows.push_back(std::move(rows[src]));
    if (track) out.sources.push_back(std::move(sources[src]));
  }
  return out;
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
  const std::size_t k = p.order_by ? p.order_by->size() : 0;

  if (projection_aggregates(p)) {
    GroupedOutput g = QUARL_TRY(project_grouped(cx, p, rows, base));
    std::vector<Value> keys;
    if (k) {
      keys.reserve(g.rows.size() * k);
      for (auto& rk : g.keys)
        for (Value& v : rk) keys.push_back(std::move(v));
    }
    return finish(cx, p, base, std::move(g.rows), std::move(keys), k, {}, false);
  }

  const auto& items = p.items.items();
  const bool star = p.items.has_star();
  std::vector<NameId> item_names;
  item_names.reserve(items.size());
  for (const ProjectionItem& it : items) item_names.push_back(cx.state.names.intern(column_name(it)));

  Plan fixed;
  if (!star) fixed = make_plan(cx.state.layouts, nullptr, item_names, false, cx.state.names);
  absl::flat_hash_map<const Layout*, Plan> by_layout;

  const bool keys_now = k > 0 && !p.distinct;
  std::vector<Value> keys;
  if (keys_now) keys.reserve(rows.size() * k);
  std::vector<Row> out;
  out.reserve(rows.size());
  std::vector<std::vector<std::uint32_t>> sources;
  if (opts.track_sources) sources.reserve(rows.size());

  for (std::uint32_t r = 0; r < rows.size(); ++r) {
    const Row& in = rows[r];
    const Plan* plan = &fixed;
    if (star) {
      auto it = by_layout.find(in.layout());
      if (it == by_layout.end())
        it = by_layout.emplace(in.layout(), make_plan(cx.state.layouts, in.layout(), item_names, true,
                                                      cx.state.names)).first;
      plan = &it->second;
    }
    Row::Values values(plan->out->size());
    for (auto [from, to] : plan->star) values[to] = in.at(from);
    Bindings b{base.parameters, &in, nullptr, base.outer};
    for (std::size_t i = 0; i < items.size(); ++i)
      values[plan->item_slot[i]] = QUARL_TRY(evaluate_expression(cx, items[i].expression, b));
    out.emplace_back(plan->out, std::move(values));
    if (keys_now) {
      Bindings inner{base.parameters, &out.back(), nullptr, &b};
      for (const OrderItem& o : *p.order_by)
        keys.push_back(QUARL_TRY(evaluate_expression(cx, o.expression, inner)));
    }
    if (opts.track_sources) sources.push_back({r});
  }
  return finish(cx, p, base, std::move(out), std::move(keys), k, std::move(sources),
                k > 0 && p.distinct);
}

}  // namespace quarl

// Definition of evaluate_exists_subquery: whether a read-only subquery,
// run from the caller's row, makes at least one row.
//
// Each part (UNION branch) runs from one empty row. Every row is evaluated
// against the parameters, the caller's bindings and that row only (its
// columns win). MATCH and OPTIONAL MATCH run the pattern matcher per input
// row, a WHERE keeping a row only for the Boolean true; OPTIONAL MATCH is
// all-or-nothing per input row. UNWIND, WITH and RETURN are the top-level
// clauses' own runners and projection. Updating clauses and CALL are
// refused when reached; nothing after a part's first RETURN is run.
//
// A row leaving a part makes the answer true, and evaluation stops there
// when no skipped work could fail (form_plan.hpp says when): rows then flow
// one at a time through the part's MATCH clauses and the first to come out
// ends it, the later parts unrun. Otherwise the part runs clause by clause
// over all its rows, as written, so every error it would raise is raised;
// its RETURN is only counted when its values cannot change the count.
#pragma once

#include <absl/container/inlined_vector.h>

#include "executor/clauses/clause_loop_impl.hpp"
#include "executor/evaluator/exists_hop_impl.hpp"
#include "executor/evaluator/pattern_forms_impl.hpp"
#include "executor/matcher/join.hpp"
#include "support/stack_guard.hpp"

namespace quarl {
namespace exists_detail {

// WHERE f.key op x or x op f.key, x a literal or a parameter, op a
// comparison or an equality. The filter is used only where f is the
// pattern's node, and a bound f is read whatever columns are named "f.key".
template <class Run>
void plan_filter(QueryState& st, const Expression& where, Run& run) {
  const auto* b = where.get_if<Expression::BinaryOp>();
  if (!b || !is_comparison(b->op)) return;
  auto plain = [](const Expression& e) { return e.is<Literal>() || e.is<Expression::Parameter>(); };
  auto property = [](const Expression& e) -> const Expression::PropertyAccess* {
    const auto* p = e.get_if<Expression::PropertyAccess>();
    return p && p->object->is<Expression::Variable>() ? p : nullptr;
  };
  const Expression::PropertyAccess* p = property(*b->left);
  bool left = p && plain(*b->right);
  if (!left) {
    p = property(*b->right);
    if (!p || !plain(*b->left)) return;
  }
  run.filter.name = st.names.intern(p->object->as<Expression::Variable>().name);
  run.filter.key = p->key;
  run.filter.op = b->op;
  run.filter.property_left = left;
  run.filter_value = left ? b->right.get() : b->left.get();
}

template <GraphBackend S>
struct ExistsRuntime {
  struct ClauseRun {
    std::unique_ptr<match_detail::PatternMatcher<S>> matcher;
    MergePlans merges;
    // A WHERE that only compares a node's property with a literal or a
    // parameter: tested on the stored nodes (the value is set per call).
    const Expression* filter_value = nullptr;
    NodeFilter filter;
    NodeVerdicts verdicts;  // for a single hop (see exists_hop_impl.hpp)
    StepTypes types;        // the hop's types, as the store's keys
  };
  EvalContext<S> cx;  // the matchers' context, as long-lived as they are
  std::vector<std::vector<ClauseRun>> parts;
  // A single hop from a node of the caller's (see exists_hop_impl.hpp).
  std::optional<HopForm> hop;

  // Held by the form's plan for the whole query (not made for one call).
  bool lasting = false;
  Poll poll = cx.state.poll;

  ExistsRuntime(const EvalContext<S>& c, FormPlan& f) : cx(c) {
    parts.resize(f.parts.size());
    for (std::size_t p = 0; p < f.parts.size(); ++p) {
      auto& clauses = f.parts[p].clauses;
      parts[p].resize(clauses.size());
      for (std::size_t i = 0; i < clauses.size(); ++i)
        if (clauses[i].pattern) {
          parts[p][i].matcher = std::make_unique<match_detail::PatternMatcher<S>>(cx, *clauses[i].pattern);
          if (const MatchClause* m = clauses[i].clause->match(); m && m->where_clause)
            plan_filter(c.state, *m->where_clause, parts[p][i]);
        }
    }
    if (parts.size() == 1 && parts[0].size() == 1) {
      const ClauseRun& run = parts[0][0];
      const MatchClause* m = f.parts[0].clauses[0].clause->match();
      hop = hop_form(f, m && m->where_clause, run.filter_value ? run.filter.name : kNoName);
    }
  }
};

template <GraphBackend S>
class ExistsRun {
 public:
  ExistsRun(const EvalContext<S>& cx, FormPlan& plan, ExistsRuntime<S>& rt, const Bindings& caller)
      : cx_(cx), plan_(plan), rt_(rt), caller_(caller), base_{caller.parameters, nullptr, nullptr, &caller} {}

  Result<bool, ExecutorError> answer() {
    if (rt_.hop)
      if (int a = hop(*rt_.hop); a >= 0) return a == 1;
    const std::size_t n = plan_.parts.size();
    // Per part: whether all but its first clause's maps cannot fail, and
    // whether it and every later part cannot fail at all.
    absl::InlinedVector<char, 8> rest(n), later_whole(n + 1, 1);
    for (std::size_t i = 0; i < n; ++i) rest[i] = holds(plan_.parts[i].rest);
    for (std::size_t i = n; i-- > 0;)
      later_whole[i] = rest[i] && later_whole[i + 1] && holds(plan_.parts[i].first_maps);

    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (found && later_whole[i]) break;
      const bool stream = rest[i] && later_whole[i + 1] && plan_.parts[i].streamable;
      found |= stream ? QUARL_TRY(streamed(i)) : QUARL_TRY(run_exists_clauses(i));
      if (found && stream) break;
    }
    return found;
  }

 private:
  using ClauseRun = typename ExistsRuntime<S>::ClauseRun;

  bool holds(const SafetyPlan& s) const {
    if (!s.safe) return false;
    for (const CallerCheck& c : s.checks) {
      const Value* v = caller_.lookup(c.name);
      if (!v) {
        // Only the subquery binds it: to a node or relationship for a read
        // of its properties, to anything for a plain read.
        bool ok = c.property ? c.bound == BoundKind::Node || c.bound == BoundKind::Relationship
                             : c.bound != BoundKind::None;
        if (!ok) return false;
        continue;
      }
      if (!c.property) continue;
      switch (v->kind()) {
        case ValueKind::Null:
        case ValueKind::Map:
          break;
        case ValueKind::Node:
          if (!cx_.store.get_node(v->as_node().id)) return false;
          break;
        case ValueKind::Relationship:
          if (!cx_.store.get_relationship(v->as_relationship().id)) return false;
          break;
        default:
          return false;
      }
    }
    return true;
  }

  // The single hop's answer (1 or 0), or -1 when the general evaluation
  // must give it.
  int hop(const HopForm& h) {
    const ExistsPartPlan& part = plan_.parts[0];
    const Value* p = caller_.lookup(h.start);
    if (!p || !p->is(ValueKind::Node)) return -1;
    if ((h.rel != kNoName && caller_.lookup(h.rel)) || (h.end != kNoName && caller_.lookup(h.end))) return -1;
    if (!holds(part.rest) || !holds(part.first_maps)) return -1;
    ClauseRun& run = rt_.parts[0][0];
    const NodeFilter* filter = nullptr;
    if (run.filter_value) {
      Bindings b{caller_.parameters, nullptr, nullptr, &caller_};
      auto v = evaluate_expression(cx_, *run.filter_value, b);
      if (!v.ok()) return -1;
      run.filter.value = std::move(v).value();
      filter = &run.filter;
    }
    QueryState& st = cx_.state;
    const NodeId from = p->as_node().id;
    run.types.resolve(cx_.store, h.step->types);
    int a;
    if constexpr (WalksSlots<S>) {
      const std::uint64_t before = st.hops_listed;
      if (h.node->labels.empty() && !filter) {
        a = hop_exists_slots(cx_.store, from, h, run.types, nullptr, 0, st.hops_listed);
        st.hops_blind += st.hops_listed - before;
      } else if (verdicts_ready(run.verdicts, filter)) {
        const auto& v = run.verdicts.by_slot;
        if (rt_.lasting) {
          st.hop_stops = &v;
          st.hop_types = &h.step->types;
        }
        a = hop_exists_slots(cx_.store, from, h, run.types, v.data(), v.size(), st.hops_listed);
        st.hops_blind += st.hops_listed - before;
      } else {
        a = hop_exists(cx_.store, from, h, run.types, filter, st.regexes, st.hops_listed, &run.verdicts.asked);
      }
    } else {
      a = hop_exists(cx_.store, from, h, run.types, filter, st.regexes, st.hops_listed);
    }
    st.subquery_rows += a == 1;
    return a;
  }

  // Whether the verdicts hold for this store and filter, made now when the
  // nodes tested without them reach an eighth of the store's.
  bool verdicts_ready(NodeVerdicts& v, const NodeFilter* filter) {
    if (filter && !filter->value.is(ValueKind::Integer)) return false;
    const std::uint64_t changes = cx_.state.match_cache.changes;
    if (v.built && (v.changes != changes || (filter && filter->value.as_int() != v.value))) {
      if (cx_.state.hop_stops == &v.by_slot) cx_.state.hop_stops = nullptr;
      v.built = false;
      v.by_slot.clear();
      v.asked = 0;
    }
    if (v.built) return true;
    const std::size_t n = cx_.store.node_slots().size();
    if (v.asked < std::max<std::size_t>(n / 8, 256)) return false;
    build_verdicts(cx_.store, *rt_.hop, filter, cx_.state.regexes, v);
    v.changes = changes;
    if (filter) v.value = filter->value.as_int();
    return true;
  }

  // One MATCH or OPTIONAL MATCH clause on one input row: emit(Row&&) -> go
  // on, for each row it makes. False when emit asked to stop. With
  // `first_rows` the caller will likely stop early; when nothing reads the
  // rows (no WHERE, and the caller only counts them) they are left empty.
  template <class Emit>
  Result<bool, ExecutorError> exists_match_clause(std::size_t part, std::size_t i, const Row& in,
                                                  bool first_rows, Emit&& emit) {
    const ExistsClausePlan& cp = plan_.parts[part].clauses[i];
    ClauseRun& run = rt_.parts[part][i];
    const MatchClause& m = *cp.clause->match();
    QueryState& st = cx_.state;
    Bindings b{caller_.parameters, &in, nullptr, &caller_};
    bool any = false, stopped = false;
    std::optional<ExecutorError> failure;
    const bool unread = first_rows && !m.where_clause && i + 1 == plan_.parts[part].clauses.size();
    // The hidden columns are seen only by expressions naming them.
    MatchOptions opts{
        .first_rows = first_rows, .rows_unread = unread, .hidden_unread = !st.hidden_names_read};
    if (run.filter_value)
      if (auto v = evaluate_expression(cx_, *run.filter_value, b); v.ok()) {
        run.filter.value = std::move(v).value();
        opts.node_filters = {&run.filter, 1};
      }
    auto status = run.matcher->run(b, [&](Row&& r) -> bool {
      Row merged = in.size() == 0 || unread
                       ? std::move(r)
                       : merge_rows(run.merges.get(st.layouts, in.layout(), r.layout()), in, std::move(r));
      if (m.where_clause) {
        Bindings wb{caller_.parameters, &merged, nullptr, &caller_};
        auto keep = evaluate_expression(cx_, *m.where_clause, wb);
        if (!keep.ok()) {
          failure = std::move(keep).error();
          return false;
        }
        if (!keep->is(ValueKind::Boolean) || !keep->as_bool()) return true;
      }
      any = true;
      ++st.subquery_rows;
      if (!emit(std::move(merged))) {
        stopped = true;
        return false;
      }
      return true;
    }, opts);
    if (!status.ok()) return err(std::move(status).error());
    if (failure) return err(std::move(*failure));
    if (stopped) return false;
    if (any || cp.clause->kind() != Clause::Kind::OptionalMatch) return true;
    // OPTIONAL MATCH without a match: the row once, the pattern's
    // variables neither it nor the caller binds set to Null.
    Row r = in;
    for (NameId v : cp.declared)
      if (!r.contains(v) && !caller_.lookup(v)) r.push_new(st.layouts, v, Value());
    ++st.subquery_rows;
    return bool(emit(std::move(r)));
  }

  // Rows one at a time through the MATCH clauses from clause i on; false
  // once a row came out of the last (the part has a row).
  Result<bool, ExecutorError> stream_from(std::size_t part, std::size_t i, const Row& in) {
    if (i == plan_.parts[part].clauses.size()) return false;
    if (stack_exhausted()) return err(stack_exhausted_error());
    QUARL_POLL(rt_.poll());
    std::optional<ExecutorError> failure;
    bool go_on = QUARL_TRY(exists_match_clause(part, i, in, true, [&](Row&& r) -> bool {
      auto next = stream_from(part, i + 1, r);
      if (!next.ok()) {
        failure = std::move(next).error();
        return false;
      }
      return *next;
    }));
    if (failure) return err(std::move(*failure));
    return go_on;
  }

  Result<bool, ExecutorError> streamed(std::size_t part) {
    Row start(cx_.state.layouts.empty());
    return !QUARL_TRY(stream_from(part, 0, start));
  }

  Result<bool, ExecutorError> run_exists_clauses(std::size_t part) {
    const ExistsPartPlan& pp = plan_.parts[part];
    QueryState& st = cx_.state;
    std::vector<Row> rows = initial_rows(st.layouts);
    for (std::size_t i = 0; i < pp.clauses.size(); ++i) {
      const Clause& c = *pp.clauses[i].clause;
      switch (c.kind()) {
        case Clause::Kind::Match:
        case Clause::Kind::OptionalMatch: {
          std::vector<Row> out;
          for (const Row& in : rows) {
            QUARL_POLL(rt_.poll());
            QUARL_CHECK(exists_match_clause(part, i, in, false, [&](Row&& r) {
              out.push_back(std::move(r));
              return true;
            }));
          }
          rows = std::move(out);
          break;
        }
        case Clause::Kind::With:
          rows = QUARL_TRY(
              clause_detail::with_clause(cx_, c.get<Clause::Kind::With>(), std::move(rows), base_));
          st.subquery_rows += rows.size();
          break;
        case Clause::Kind::Unwind:
          rows = QUARL_TRY(
              clause_detail::unwind(cx_, c.get<Clause::Kind::Unwind>(), std::move(rows), base_));
          st.subquery_rows += rows.size();
          break;
        case Clause::Kind::Call:
          return err(ExecutorError::Internal("CALL is not allowed inside EXISTS"));
        case Clause::Kind::Return:  // never among the clauses before the first RETURN
          break;
        default:
          return err(ExecutorError::Internal("Mutating clause in read-only EXISTS subquery"));
      }
    }
    if (!pp.ret) return !rows.empty();
    return QUARL_TRY(returned_rows(*pp.ret, rows)) > 0;
  }

  // How many rows the RETURN makes of these rows. A plain RETURN without
  // DISTINCT or ORDER BY makes one per row: its items are evaluated for
  // their errors only, then SKIP and LIMIT cut the count.
  Result<std::size_t, ExecutorError> returned_rows(const Projection& p, const std::vector<Row>& rows) {
    if (p.distinct || p.order_by || projection_aggregates(p)) {
      ProjectionOutput out = QUARL_TRY(project_rows(cx_, p, rows, base_));
      return out.rows.size();
    }
    const auto& items = p.items.items();
    if (!items.empty())
      for (const Row& r : rows) {
        QUARL_POLL(rt_.poll());
        Bindings b{caller_.parameters, &r, nullptr, &caller_};
        for (const ProjectionItem& it : items) QUARL_CHECK(evaluate_expression(cx_, it.expression, b));
      }
    RowWindow w = QUARL_TRY(evaluate_row_window(cx_, p, base_));
    std::uint64_t n = rows.size();
    std::uint64_t left = w.skip < n ? n - w.skip : 0;
    if (w.limit && *w.limit < left) left = *w.limit;
    return std::size_t(left);
  }

  const EvalContext<S>& cx_;
  FormPlan& plan_;
  ExistsRuntime<S>& rt_;
  const Bindings& caller_;
  Bindings base_;
};

}  // namespace exists_detail

template <GraphBackend S>
Result<Value, ExecutorError> evaluate_exists_subquery(const EvalContext<S>& cx, const Query& q,
                                                      const Bindings& b) {
  using namespace exists_detail;
  using Runtime = ExistsRuntime<S>;
  FormPlan* f = form_detail::form_plan(cx.state, q.plan);
  if (f) {
    form_detail::FormUse<Runtime> use(*f, [&] {
      auto rt = std::make_unique<Runtime>(cx, *f);
      rt->lasting = true;
      return rt;
    });
    if (Runtime* rt = use.get()) return Value::boolean(QUARL_TRY(ExistsRun<S>(cx, *f, *rt, b).answer()));
  }
  // An unprepared subquery, or one whose runtime is in use: planned and
  // run for this call.
  FormPlan own = plan_exists(cx.state, q);
  Runtime rt(cx, own);
  return Value::boolean(QUARL_TRY(ExistsRun<S>(cx, own, rt, b).answer()));
}

}  // namespace quarl

// The reading clauses between two barriers: UNWIND and WITH on lists of
// rows, and segments, which stream rows from MATCH, OPTIONAL MATCH, UNWIND
// and plain WITH clauses straight into the projection that consumes them
// (a grouping keeps its groups, ORDER BY ... LIMIT a heap), so that the
// rows in between are never all held at once.
//
// The rows and their order are those of the written order (each clause
// over the complete list of its input rows): every clause handles its
// input rows in order and hands on each one's rows in order. Only which
// error comes first can differ: the written order finishes a clause for
// every row before the next clause starts. So a segment whose clauses meet
// an error runs again in the written order from its input rows, which it
// keeps (the clauses only read, and evaluating again gives the same values:
// queries calling rand() or timestamp() never stream); and an error of the
// consumer is reported only once the clauses produced every row without
// one. Nothing stops early.
#pragma once

#include <memory>
#include <optional>

#include <absl/functional/function_ref.h>

#include "support/graveyard.hpp"
#include "executor/clauses/match_impl.hpp"
#include "executor/clauses/runners.hpp"
#include "executor/evaluator/operators.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/plans/block_steps.hpp"
#include "executor/plans/reverse_plan.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/projection_impl.hpp"
#include "support/large_buffer.hpp"

namespace quarl {
namespace clause_detail {

// The lists of an UNWIND, evaluated for every input row first (so its
// errors come before those of whatever reads its rows), and the rows they
// make, produced one at a time: a projection right after the UNWIND reads
// them without a vector of rows in between.
struct UnwoundRows {
  // The items of one input row: its list, or the integers of a range()
  // that is never built (start, start + step, ... count of them).
  struct Items {
    std::uint32_t input;
    Value list;  // Null for a range
    std::int64_t start = 0, step = 0;
    std::uint64_t count = 0;
  };
  std::vector<Row> inputs;
  std::vector<Items> lists;
  std::size_t count = 0;  // rows made
  NameId variable = kNoName;

  // f(row, index) for every row made; the row lives for the call only.
  template <class F>
  Status<ExecutorError> for_each(LayoutTable& layouts, F&& f) const {
    const Poll poll;
    std::uint64_t index = 0;
    for (const Items& items : lists) {
      const Row& in = inputs[items.input];
      int slot = in.layout()->slot_of(variable);
      Row row(slot >= 0 ? in.layout() : layouts.extend(in.layout(), variable),
              Row::Values(in.values().begin(), in.values().end()));
      if (slot < 0) {
        slot = int(in.size());
        row.mutable_values().emplace_back();
      }
      Value& at = row.at(std::size_t(slot));
      if (items.list.is_null()) {
        QUARL_CHECK(for_each_polled(poll, items.count, [&](std::uint64_t i) {
          at = Value::integer(range_item(items, i));
          return f(static_cast<const Row&>(row), index++);
        }));
        continue;
      }
      const std::vector<Value>& list = items.list.as_list();
      QUARL_CHECK(for_each_polled(poll, list.size(), [&](std::uint64_t i) {
        at = list[i];
        return f(static_cast<const Row&>(row), index++);
      }));
    }
    return Unit{};
  }

  static std::int64_t range_item(const Items& items, std::uint64_t i) {
    // Every item lies between the bounds, so the 128-bit value fits.
    return std::int64_t(__int128(items.start) + __int128(i) * items.step);
  }
};

inline ExecutorError unwind_kind_error(const Value& v) {
  return ExecutorError::Type("UNWIND requires a list, got " + std::string(type_name(v)));
}

// An UNWIND over range(start, end[, step]) whose arguments are integers
// within the size limit: its integers, counted but not built (`range`).
// Anything else (Null, other kinds, a zero step, too many elements) calls
// range() itself with the evaluated arguments, for its exact result or
// error (`result`). False when the expression is not a call of range().
template <GraphBackend S>
Result<bool, ExecutorError> unwind_range(const EvalContext<S>& ev, const Expression& e,
                                         const Bindings& b,
                                         std::optional<UnwoundRows::Items>& range,
                                         Value& result) {
  const auto* call = e.get_if<FunctionCall>();
  static const FunctionEntry* const range_entry = builtin_functions().find("range");
  if (!call || !range_entry || call->resolved >= ev.state.functions.size() ||
      &ev.state.functions.entries()[call->resolved] != range_entry)
    return false;
  absl::InlinedVector<Value, 3> args;
  for (const Expression& a : call->arguments) args.push_back(QUARL_TRY(evaluate_expression(ev, a, b)));
  bool integers = args.size() == 2 || args.size() == 3;
  for (const Value& v : args) integers = integers && v.is(ValueKind::Integer);
  if (integers) {
    const __int128 start = args[0].as_int(), end = args[1].as_int();
    const __int128 step = args.size() == 3 ? args[2].as_int() : 1;
    __int128 count = 0;
    if (step > 0 && end >= start) count = (end - start) / step + 1;
    if (step < 0 && start >= end) count = (start - end) / -step + 1;
    if (step != 0 && count <= kMaxRangeElements) {
      range = UnwoundRows::Items{0, Value(), std::int64_t(start), std::int64_t(step),
                                 std::uint64_t(count)};
      return true;
    }
  }
  result = QUARL_TRY(call_function(ev, *call, std::span<Value>(args.data(), args.size())));
  return true;
}

// UNWIND, WITH and its WHERE only evaluate: they take the evaluation
// context, so EXISTS subqueries run them too.
template <GraphBackend S>
Result<UnwoundRows, ExecutorError> unwind_lists(const EvalContext<S>& ev, const UnwindClause& u,
                                                std::vector<Row> rows, const Bindings& base) {
  UnwoundRows out;
  out.variable = ev.state.names.intern(u.variable);
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    QUARL_POLL(ev.state.poll());
    Bindings b{base.parameters, &rows[i], nullptr, base.outer};
    Value v;
    std::optional<UnwoundRows::Items> range;
    if (!QUARL_TRY(unwind_range(ev, u.expression, b, range, v)))
      v = QUARL_TRY(evaluate_expression(ev, u.expression, b));
    if (range) {
      range->input = i;
      out.count += range->count;
      out.lists.push_back(std::move(*range));
      continue;
    }
    if (v.is_null()) continue;
    if (!v.is(ValueKind::List)) return err(unwind_kind_error(v));
    out.count += v.as_list().size();
    out.lists.push_back(UnwoundRows::Items{i, std::move(v)});
  }
  out.inputs = std::move(rows);
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> unwind(const EvalContext<S>& ev, const UnwindClause& u,
                                               std::vector<Row> rows, const Bindings& base) {
  UnwoundRows unwound = QUARL_TRY(unwind_lists(ev, u, std::move(rows), base));
  LayoutTable& layouts = ev.state.layouts;
  const Poll poll = ev.state.poll;
  std::vector<Row> out;
  BuryOnStop bury_stopped(unwound.inputs, out);
  reserve_large(out, unwound.count);
  for (auto& items : unwound.lists) {
    Value& v = items.list;
    const Row& in = unwound.inputs[items.input];
    const int slot = in.layout()->slot_of(unwound.variable);
    const Layout* layout = slot >= 0 ? in.layout() : layouts.extend(in.layout(), unwound.variable);
    // A list held elsewhere too (a parameter, a row) is read in place:
    // copying its elements one by one costs no more than taking it.
    auto emit = [&](auto&& item) {
      Row::Values values(in.values().begin(), in.values().end());
      if (slot >= 0) values[std::size_t(slot)] = std::forward<decltype(item)>(item);
      else values.push_back(std::forward<decltype(item)>(item));
      out.emplace_back(layout, std::move(values));
    };
    if (v.is_null()) {  // a range, never built
      QUARL_CHECK(for_each_polled(poll, items.count, [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(Value::integer(UnwoundRows::range_item(items, i)));
        return Unit{};
      }));
    } else if (v.is_unique()) {
      std::vector<Value> taken = std::move(v).take_list();
      QUARL_CHECK(for_each_polled(poll, taken.size(), [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(std::move(taken[i]));
        return Unit{};
      }));
    } else {
      const std::vector<Value>& list = v.as_list();
      QUARL_CHECK(for_each_polled(poll, list.size(), [&](std::uint64_t i) -> Status<ExecutorError> {
        emit(list[i]);
        return Unit{};
      }));
    }
  }
  return out;
}

// The WHERE of a WITH over a plain projection: each projected row stays
// with the first of its source rows for which the condition holds, and
// takes along the variables the condition used that it does not project.
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_where(const EvalContext<S>& ev, const Expression& where,
                                                   const std::vector<Row>& input,
                                                   ProjectionOutput projected, const Bindings& base) {
  std::vector<NameId> carried;
  for (const std::string& n : collect_variables(where)) carried.push_back(ev.state.names.intern(n));
  std::vector<Row> out;
  for (std::size_t i = 0; i < projected.rows.size(); ++i) {
    QUARL_POLL(ev.state.poll());
    Row& row = projected.rows[i];
    for (std::uint32_t src : projected.sources[i]) {
      const Row& in = input[src];
      Bindings source{base.parameters, &in, nullptr, base.outer};
      Bindings b{base.parameters, &row, nullptr, &source};
      Value keep = QUARL_TRY(evaluate_expression(ev, where, b));
      if (!is_truthy(keep)) continue;
      for (NameId n : carried)
        if (!row.contains(n))
          if (const Value* v = in.find(n)) row.push_new(ev.state.layouts, n, *v);
      out.push_back(std::move(row));
      break;
    }
  }
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_unwound(ExecutionContext<S>& cx, const WithClause& w,
                                                     const UnwoundRows& unwound,
                                                     const Bindings& base) {
  auto each = [&](RowVisit f) { return unwound.for_each(cx.state.layouts, f); };
  ProjectionOutput p =
      QUARL_TRY(project_row_stream(cx.eval(), w.projection, unwound.count, each, base));
  return std::move(p.rows);
}

// The WHERE of a WITH over the projected rows alone (a grouped projection).
template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> where_on_projected(const EvalContext<S>& ev, const Expression& where,
                                                           std::vector<Row> rows, const Bindings& base) {
  std::vector<Row> out;
  BuryOnStop bury_stopped(rows, out);
  for (Row& r : rows) {
    QUARL_POLL(ev.state.poll());
    Bindings b{base.parameters, &r, nullptr, base.outer};
    Value keep = QUARL_TRY(evaluate_expression(ev, where, b));
    if (is_truthy(keep)) out.push_back(std::move(r));
  }
  return out;
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> with_clause(const EvalContext<S>& ev, const WithClause& w,
                                                    std::vector<Row> rows, const Bindings& base) {
  BuryOnStop bury_stopped(rows);
  const bool aggregating = projection_aggregates(w.projection);
  if (!w.where_clause || aggregating) {
    ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base));
    if (!w.where_clause) return std::move(p.rows);
    return where_on_projected(ev, *w.where_clause, std::move(p.rows), base);
  }
  ProjectionOutput p = QUARL_TRY(project_rows(ev, w.projection, rows, base, {.track_sources = true}));
  return with_where(ev, *w.where_clause, rows, std::move(p), base);
}

// ---- segments ----------------------------------------------------------------

// A WITH that projects each row on its own: no aggregate, DISTINCT, ORDER
// BY, SKIP or LIMIT.
inline bool plain_with(const WithClause& w) {
  const Projection& p = w.projection;
  return !projection_aggregates(p) && !p.distinct && !p.order_by && !p.skip && !p.limit;
}

// Clauses a segment streams.
inline bool streams(const Clause& c) {
  switch (c.kind()) {
    case Clause::Kind::Match:
    case Clause::Kind::OptionalMatch:
    case Clause::Kind::Unwind:
      return true;
    case Clause::Kind::With:
      return plain_with(c.get<Clause::Kind::With>());
    default:
      return false;
  }
}

// A WITH that can read a segment's rows one at a time (a WHERE after an
// ordering or limiting plain projection pairs rows with their sources).
inline bool consumes(const Clause& c) {
  if (c.kind() != Clause::Kind::With) return false;
  const WithClause& w = c.get<Clause::Kind::With>();
  return !plain_with(w) && (!w.where_clause || projection_aggregates(w.projection));
}

using RowEmit = absl::FunctionRef<bool(Row&&)>;

// One clause of a segment: the rows of one input row handed on in order
// (false from emit: stop); finish() hands on what it still holds.
template <GraphBackend S>
class Link {
 public:
  virtual ~Link() = default;
  virtual Status<ExecutorError> run_row(Row& in, bool owned, const Row* ahead, RowEmit emit) = 0;
  virtual Status<ExecutorError> finish(RowEmit) { return Unit{}; }
  // Told before a row whether more rows follow it from the link before
  // (a MATCH then knows a lookup table will be used again).
  virtual void rows_follow(bool) {}
  // Told, before the rows of one input row, the values `name` takes in
  // them in order (an UNWIND's items), and kNoName after them.
  virtual void values_ahead(NameId, std::span<const Value>) {}
  Link* next = nullptr;  // the link after this one
};

template <GraphBackend S>
class MatchLink final : public Link<S> {
 public:
  MatchLink(const EvalContext<S>& ev, const Clause& c, const Bindings& base, const MatchUsage& reads,
            const Pattern* pattern = nullptr)
      : stage_(ev, *c.match(), c.kind() == Clause::Kind::OptionalMatch, base, &reads, pattern) {}
  Status<ExecutorError> run_row(Row& in, bool owned, const Row* ahead, RowEmit emit) override {
    return stage_.run_row(in, owned, ahead, emit);
  }
  Status<ExecutorError> finish(RowEmit emit) override { return stage_.finish(emit); }
  void rows_follow(bool more) override { stage_.rows_follow(more); }
  void values_ahead(NameId name, std::span<const Value> values) override { stage_.values_ahead(name, values); }

 private:
  MatchStage<S> stage_;
};

template <GraphBackend S>
class UnwindLink final : public Link<S> {
 public:
  UnwindLink(const EvalContext<S>& ev, const UnwindClause& u, const Bindings& base)
      : ev_(ev), u_(u), base_(base), variable_(ev.state.names.intern(u.variable)) {}

  Status<ExecutorError> run_row(Row& in, bool, const Row*, RowEmit emit) override {
    Bindings b{base_.parameters, &in, nullptr, base_.outer};
    Value v;
    std::optional<UnwoundRows::Items> range;
    if (!QUARL_TRY(unwind_range(ev_, u_.expression, b, range, v)))
      v = QUARL_TRY(evaluate_expression(ev_, u_.expression, b));
    if (!range && v.is_null()) return Unit{};
    if (!range && !v.is(ValueKind::List)) return err(unwind_kind_error(v));
    const int slot = in.layout()->slot_of(variable_);
    const Layout* layout = slot >= 0 ? in.layout() : ev_.state.layouts.extend(in.layout(), variable_);
    const std::uint64_t n = range ? range->count : v.as_list().size();
    const Poll poll = ev_.state.poll;
    struct Told {
      Link<S>* next;
      ~Told() {
        if (next) next->values_ahead(kNoName, {});
      }
    } told{range ? nullptr : this->next};
    if (told.next) told.next->values_ahead(variable_, v.as_list());
    for (std::uint64_t i = 0; i < n; ++i) {
      QUARL_POLL(poll());
      Row::Values values(in.values().begin(), in.values().end());
      Value item = range ? Value::integer(UnwoundRows::range_item(*range, i)) : v.as_list()[i];
      if (slot >= 0) values[std::size_t(slot)] = std::move(item);
      else values.push_back(std::move(item));
      if (this->next) this->next->rows_follow(i + 1 < n);
      if (!emit(Row(layout, std::move(values)))) break;
    }
    return Unit{};
  }

 private:
  const EvalContext<S>& ev_;
  const UnwindClause& u_;
  const Bindings& base_;
  NameId variable_;
};

// A plain WITH, and its WHERE: the projected row paired with its own
// input row, as with_where pairs them.
template <GraphBackend S>
class WithLink final : public Link<S> {
 public:
  WithLink(const EvalContext<S>& ev, const WithClause& w, const Bindings& base)
      : ev_(ev), w_(w), base_(base), projector_(ev, w.projection) {
    if (w.where_clause)
      for (const std::string& n : collect_variables(*w.where_clause)) carried_.push_back(ev.state.names.intern(n));
  }

  Status<ExecutorError> run_row(Row& in, bool, const Row*, RowEmit emit) override {
    Bindings b{base_.parameters, &in, nullptr, base_.outer};
    Row row;
    QUARL_CHECK(projector_.project_into(in, b, row));
    if (w_.where_clause) {
      Bindings wb{base_.parameters, &row, nullptr, &b};
      Value keep = QUARL_TRY(evaluate_expression(ev_, *w_.where_clause, wb));
      if (!is_truthy(keep)) return Unit{};
      for (NameId n : carried_)
        if (!row.contains(n))
          if (const Value* v = in.find(n)) row.push_new(ev_.state.layouts, n, *v);
    }
    emit(std::move(row));
    return Unit{};
  }

 private:
  const EvalContext<S>& ev_;
  const WithClause& w_;
  const Bindings& base_;
  projection_detail::RowProjector<S> projector_;
  std::vector<NameId> carried_;
};

// A joined step (JoinedStep): its far node's candidates matched once, on
// the first row, and each relationship from them back to a node counted;
// a row is then handed on as many times as it has such relationships (the
// rows differ only in what nothing reads).
template <GraphBackend S>
class JoinLink final : public Link<S> {
 public:
  JoinLink(const EvalContext<S>& ev, const JoinedStep& j, const Bindings& base) : ev_(ev), j_(j), base_(base) {}

  Status<ExecutorError> run_row(Row& in, bool, const Row*, RowEmit emit) override {
    if (!built_) {
      QUARL_CHECK(build());
      built_ = true;
    }
    const Value* v = in.find(j_.near);
    if (!v || !v->is(ValueKind::Node)) return Unit{};
    auto it = ends_.find(v->as_node().id);
    if (it == ends_.end()) return Unit{};
    for (std::uint32_t k = 1; k < it->second; ++k)
      if (!emit(Row(in))) return Unit{};
    emit(std::move(in));
    return Unit{};
  }

 private:
  Status<ExecutorError> build() {
    const MatchClause& m = *j_.candidates.match();
    std::vector<Row> far =
        QUARL_TRY(execute_match(ev_, m, false, initial_rows(ev_.state.layouts), base_));
    const Poll poll = ev_.state.poll;
    std::uint64_t walked = 0;
    auto count = [&](NodeId other, const RelationshipRecord&) {
      ++ends_[other];
      ++walked;
    };
    const bool out = j_.direction == Direction::Outgoing;
    for (const Row& r : far) {
      QUARL_POLL(poll());
      const Value* v = r.find(j_.far);
      if (!v || !v->is(ValueKind::Node)) continue;
      const NodeId id = v->as_node().id;
      if (j_.types.empty()) {
        if (out) ev_.store.for_each_outgoing(id, count);
        else ev_.store.for_each_incoming(id, count);
        continue;
      }
      for (std::size_t i = 0; i < j_.types.size(); ++i) {
        const std::string& t = j_.types[i];
        if (std::find(j_.types.begin(), j_.types.begin() + std::ptrdiff_t(i), t) != j_.types.begin() + std::ptrdiff_t(i))
          continue;
        if (out) ev_.store.for_each_outgoing_of_type(id, t, count);
        else ev_.store.for_each_incoming_of_type(id, t, count);
      }
    }
    ev_.state.hops_listed += walked;
    return Unit{};
  }

  const EvalContext<S>& ev_;
  const JoinedStep& j_;
  const Bindings& base_;
  bool built_ = false;
  FlatHashMap<NodeId, std::uint32_t> ends_;
};

template <GraphBackend S>
class StepFilter final : public Link<S> {
 public:
  StepFilter(const EvalContext<S>& ev, const std::vector<StepTest>& tests, const Bindings& base)
      : ev_(ev), tests_(tests), base_(base) {}
  Status<ExecutorError> run_row(Row& in, bool, const Row*, RowEmit emit) override {
    const Bindings b{base_.parameters, &in, nullptr, base_.outer};
    for (const StepTest& t : tests_) {
      Value v = QUARL_TRY(evaluate_expression(ev_, *t.expr, b));
      if (t.decides ? !is_truthy(v) : v.is(ValueKind::Boolean) && !v.as_bool()) return Unit{};
    }
    emit(std::move(in));
    return Unit{};
  }

 private:
  const EvalContext<S>& ev_;
  const std::vector<StepTest>& tests_;
  const Bindings& base_;
};

// Each WHERE's undecided conjuncts on the whole rows of a planned block, in
// written order, with the AND chain's own rule: a conjunct is evaluated
// unless the chain so far is false (Null goes on).
template <GraphBackend S>
class WhereRest final : public Link<S> {
 public:
  WhereRest(const EvalContext<S>& ev, const std::vector<std::vector<const Expression*>>& chains,
            const Bindings& base)
      : ev_(ev), chains_(chains), base_(base) {}
  Status<ExecutorError> run_row(Row& in, bool, const Row*, RowEmit emit) override {
    const Bindings b{base_.parameters, &in, nullptr, base_.outer};
    for (const auto& chain : chains_) {
      Value acc;
      for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0 && !acc.is_null() && !is_truthy(acc)) break;
        Value v = QUARL_TRY(evaluate_expression(ev_, *chain[i], b));
        acc = i == 0 ? std::move(v) : and_values(acc, v);
      }
      if (!is_truthy(acc)) return Unit{};
    }
    emit(std::move(in));
    return Unit{};
  }

 private:
  const EvalContext<S>& ev_;
  const std::vector<std::vector<const Expression*>>& chains_;
  const Bindings& base_;
};

// Clauses [begin, end) of a single query, all streamed, over input rows
// it keeps; the clauses after `end` tell a MATCH what its rows must hold.
// Or a planned block's steps over the query's first row: its rows come in
// the plan's order, which a consumer takes only where that order cannot
// show (see plan_reversal), never as written.
template <GraphBackend S>
class Segment {
 public:
  // Clauses per segment at most: each nests the next one's calls on the
  // stack (a longer run of reading clauses streams its last ones).
  static constexpr std::size_t kMaxClauses = 8;

  // `then`: the query's clauses after the block (what they read of its
  // rows, its steps build).
  Segment(const EvalContext<S>& ev, PlannedSteps planned, const Bindings& base, std::span<const Clause> then)
      : ev_(ev), planned_(std::make_unique<PlannedSteps>(std::move(planned))), inputs_(initial_rows(ev.state.layouts)),
        base_(base) {
    clauses_ = std::span<const Clause>(planned_->clauses);
    reads_.resize(clauses_.size());
    std::vector<const Expression*> tests;
    for (const auto& chain : planned_->rest) tests.insert(tests.end(), chain.begin(), chain.end());
    for (std::size_t i = clauses_.size(); i-- > 0;) {
      for (const StepTest& t : planned_->after[i]) tests.push_back(t.expr);
      reads_[i] = match_usage(*clauses_[i].match(), clauses_.subspan(i + 1), tests, then,
                              ev.state.plans == PlanMode::All);
    }
  }

  Segment(const EvalContext<S>& ev, std::span<const Clause> clauses, std::size_t begin, std::size_t end,
          std::vector<Row> inputs, const Bindings& base)
      : ev_(ev), clauses_(clauses.subspan(begin, end - begin)), inputs_(std::move(inputs)), base_(base) {
    reads_.resize(end - begin);
    for (std::size_t i = begin; i < end; ++i)
      if (clauses[i].match())
        reads_[i - begin] = match_usage(*clauses[i].match(), clauses.subspan(i + 1), ev.state.plans == PlanMode::All);
  }

  // f(const Row& row, std::uint64_t index) for every row the clauses make,
  // in order; as project_row_stream's for_each (it may be called again).
  template <class F>
  Status<ExecutorError> for_each(F&& f) {
    if (reverse_failed_) return err(*reverse_failed_);
    magnitude_ = 0;
    extreme_kinds_.clear();
    Pass<F> pass{*this, f, make_links()};
    const Poll poll = ev_.state.poll;
    const std::size_t n = inputs_.size();
    for (std::size_t i = 0; i < n && !pass.failure; ++i) {
      QUARL_POLL(poll());
      auto s = pass.links[0]->run_row(inputs_[i], false, i + 2 < n ? &inputs_[i + 2] : nullptr,
                                      [&](Row&& r) { return pass.deliver(1, std::move(r)); });
      if (!s.ok()) pass.failure = std::move(s).error();
    }
    for (std::size_t k = 0; k < pass.links.size() && !pass.failure; ++k) {
      auto s = pass.links[k]->finish([&](Row&& r) { return pass.deliver(k + 1, std::move(r)); });
      if (!s.ok()) pass.failure = std::move(s).error();
    }
    if (pass.failure) {
      if (ends_at_once(*pass.failure)) return err(std::move(*pass.failure));
      if (reversed_) {
        reverse_failed_ = *pass.failure;
        return err(std::move(*pass.failure));
      }
      // The written order's first error.
      auto rows = written();
      if (!rows.ok()) return err(std::move(rows).error());
      return err(std::move(*pass.failure));  // (not reached: evaluation repeats)
    }
    if (pass.consumer_failure) return err(std::move(*pass.consumer_failure));
    return Unit{};
  }

  // ---- Matching the first chain backwards (see reverse_plan.hpp) ----

  // Whether this segment may match backwards for `into`, its consumer: a
  // lone MATCH over the query's first row whose chain has far fewer
  // candidates at its last node than at its first. The passes then match
  // it backwards until end_reversal().
  bool plan_reversal(const Projection& into) {
    if (planned_) {
      exact_.clear();
      if (!order_hidden_by(into, exact_)) {
        exact_.clear();
        if (!order_hidden_without_order(into, exact_)) {
          // (A WITH the planner took because the RETURN after it hides
          // the order: the caller checks that RETURN's rows.)
          exact_.clear();
          if (!order_free_with(into, exact_)) return false;
        }
      }
      reversed_ = true;
      return true;
    }
    // (A query reading the matcher's hidden columns would see them swapped.)
    if (ev_.state.plans != PlanMode::All || ev_.state.hidden_names_read || clauses_.size() != 1 ||
        inputs_.size() != 1 || inputs_[0].size() != 0 || clauses_[0].kind() != Clause::Kind::Match)
      return false;
    exact_.clear();
    if (!order_hidden_by(into, exact_)) return false;
    const ValueMap* params = base_.parameters ? base_.parameters : &ev_.state.parameters;
    reverse_ = plan_reverse(*clauses_[0].match(), params);
    if (!reverse_) return false;
    auto candidates = [&](const std::vector<std::string>& labels) {
      std::size_t n = ev_.store.node_count();
      for (const std::string& l : labels) n = std::min(n, ev_.store.count_nodes_with_label(l));
      return n;
    };
    reversed_ = candidates(reverse_->last_labels) * 8 <= candidates(reverse_->first_labels);
    return reversed_;
  }
  // Back to the written direction; false when a pass met a problem (then
  // the result of the reversed passes is not taken).
  bool planned() const { return planned_ != nullptr; }
  // The segment's one MATCH over the query's first row (an empty row), or
  // null when it is anything else.
  const MatchClause* lone_first_match() const {
    if (planned_ || clauses_.size() != 1 || clauses_[0].kind() != Clause::Kind::Match || inputs_.size() != 1 ||
        inputs_[0].size() != 0)
      return nullptr;
    return clauses_[0].match();
  }

  // What the segment binds, when it is MATCH clauses over the query's
  // first row that cannot fail on any row (names_of_safe_matches).
  std::optional<BoundNames> safe_names(const plan::Statistics* stats = nullptr) const {
    if (planned_ || base_.outer || inputs_.size() != 1 || inputs_[0].size() != 0) return std::nullopt;
    return names_of_safe_matches(clauses_, base_.parameters ? base_.parameters : &ev_.state.parameters, stats);
  }

  // The last step is walked by the projection itself (a planned block's
  // tail, see project_tail): the passes end before it, and their rows lack
  // its names, so sums and averages are checked where it is walked.
  void cut_last(bool cut) {
    cut_ = cut;
    if (cut) exact_.clear();
  }

  bool end_reversal() {
    reversed_ = false;
    // (A planned segment's order is the plan's, every pass.)
    const bool ok = !reverse_failed_;
    reverse_failed_.reset();
    return ok;
  }

  // The clauses over the input rows in the written order.
  Result<std::vector<Row>, ExecutorError> written() const {
    std::vector<Row> rows = inputs_;
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
      const Clause& c = clauses_[i];
      switch (c.kind()) {
        case Clause::Kind::Match:
        case Clause::Kind::OptionalMatch:
          rows = QUARL_TRY(execute_match(ev_, *c.match(), c.kind() == Clause::Kind::OptionalMatch,
                                         std::move(rows), base_, &reads_[i]));
          break;
        case Clause::Kind::Unwind:
          rows = QUARL_TRY(unwind(ev_, c.get<Clause::Kind::Unwind>(), std::move(rows), base_));
          break;
        default:
          rows = QUARL_TRY(with_clause(ev_, c.get<Clause::Kind::With>(), std::move(rows), base_));
          break;
      }
    }
    return rows;
  }

 private:
  // Links are made for each pass: nothing of one pass reaches the next.
  std::vector<std::unique_ptr<Link<S>>> make_links() const {
    std::vector<std::unique_ptr<Link<S>>> links;
    for (std::size_t i = 0; i + (cut_ ? 1 : 0) < clauses_.size(); ++i) {
      const Clause& c = clauses_[i];
      if (planned_ && planned_->joins[i])
        links.push_back(std::make_unique<JoinLink<S>>(ev_, *planned_->joins[i], base_));
      else if (c.match())
        links.push_back(std::make_unique<MatchLink<S>>(ev_, c, base_, reads_[i],
                                                       reversed_ && reverse_ ? &reverse_->pattern : nullptr));
      else if (c.kind() == Clause::Kind::Unwind)
        links.push_back(std::make_unique<UnwindLink<S>>(ev_, c.get<Clause::Kind::Unwind>(), base_));
      else links.push_back(std::make_unique<WithLink<S>>(ev_, c.get<Clause::Kind::With>(), base_));
      if (planned_ && !planned_->after[i].empty())
        links.push_back(std::make_unique<StepFilter<S>>(ev_, planned_->after[i], base_));
    }
    if (planned_ && !planned_->rest.empty())
      links.push_back(std::make_unique<WhereRest<S>>(ev_, planned_->rest, base_));
    for (std::size_t i = 0; i + 1 < links.size(); ++i) links[i]->next = links[i + 1].get();
    return links;
  }

  template <class F>
  struct Pass {
    Segment& seg;
    F& f;
    std::vector<std::unique_ptr<Link<S>>> links;
    std::uint64_t index = 0;
    std::optional<ExecutorError> failure;           // of a clause (or a stop)
    std::optional<ExecutorError> consumer_failure;  // of f

    // A row made by link k - 1: into link k, or the consumer. False: stop.
    bool deliver(std::size_t k, Row&& r) {
      if (k == links.size()) {
        // After the consumer failed the clauses still run, for their errors.
        if (consumer_failure) return true;
        if (seg.reversed_ && !seg.exact_.empty() && !seg.exact_row(r)) {
          failure = ExecutorError::Internal("inexact");
          return false;
        }
        auto s = f(static_cast<const Row&>(r), index++);
        if (s.ok()) return true;
        if (ends_at_once(s.error())) {
          failure = std::move(s).error();
          return false;
        }
        consumer_failure = std::move(s).error();
        return true;
      }
      auto s = links[k]->run_row(r, true, nullptr, [&](Row&& x) { return deliver(k + 1, std::move(x)); });
      if (!s.ok() && !failure) failure = std::move(s).error();
      return !failure;
    }
  };

  // Whether the values a reversed pass feeds sum and avg keep their totals
  // exact in any order (Integers, or Null, whose magnitudes total at most
  // 2^53), and min and max their values (extreme_order_free).
  bool exact_row(const Row& r) {
    const Bindings b{base_.parameters, &r, nullptr, base_.outer};
    extreme_kinds_.resize(exact_.size());
    for (std::size_t i = 0; i < exact_.size(); ++i) {
      auto v = evaluate_expression(ev_, *exact_[i].argument, b);
      if (!v.ok()) return false;
      if (exact_[i].extreme) {
        if (!extreme_order_free(*v, extreme_kinds_[i])) return false;
        continue;
      }
      if (!(v->is_null() || v->is(ValueKind::Integer))) return false;
      if (v->is_null()) continue;
      const std::int64_t x = v->as_int();
      magnitude_ += x < 0 ? -__int128(x) : __int128(x);
      if (magnitude_ > (__int128(1) << 53)) return false;
    }
    return true;
  }

  const EvalContext<S>& ev_;
  std::unique_ptr<PlannedSteps> planned_;  // (the clauses live here, unmoved)
  std::span<const Clause> clauses_;
  std::vector<Row> inputs_;
  const Bindings& base_;
  std::vector<MatchUsage> reads_;
  std::optional<ReversePlan> reverse_;
  std::vector<OrderCheck> exact_;
  std::vector<std::uint32_t> extreme_kinds_;  // per exact_ entry
  bool reversed_ = false;
  bool cut_ = false;
  __int128 magnitude_ = 0;
  std::optional<ExecutorError> reverse_failed_;
};

}  // namespace clause_detail
}  // namespace quarl

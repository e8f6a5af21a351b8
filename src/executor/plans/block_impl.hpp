// Running a planned block (planner/block.hpp) into its consumer.
//
// Each step of the plan is a MATCH of its own, made for it: a scan is a
// pattern of one node, a walk a pattern of one step from a bound node (the
// arrow turned when the walk goes against it), and the conjuncts the plan
// tests there, with the checks that two steps of one written chain take
// different relationships, are its WHERE. From the first conjunct that may
// only drop a row on false, the step's conjuncts are tested by a filter
// after it, in written order, and every WHERE's
// undecided conjuncts once more on the whole rows. The rows stream into the
// consumer's projection, made without its ORDER BY, SKIP and LIMIT; the
// order must then decide every kept row, and sums must be exact, or the
// query runs as written. So does any error: nothing has changed yet.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ast/walk.hpp"
#include "executor/clauses/segment_impl.hpp"
#include "executor/evaluator/operators.hpp"
#include "executor/plans/count_impl.hpp"
#include "executor/plans/reverse_plan.hpp"
#include "planner/block.hpp"

namespace quarl {
namespace block_detail {

using clause_detail::Link;
using clause_detail::RowEmit;

inline Direction turned(Direction d) {
  return d == Direction::Outgoing ? Direction::Incoming : d == Direction::Incoming ? Direction::Outgoing : d;
}

inline Expression variable(const std::string& name) {
  Expression::Variable v;
  v.name = name;
  return Expression(std::move(v));
}

inline Expression both(Expression a, Expression b) {
  Expression::BinaryOp op;
  op.left = Owned<Expression>(std::move(a));
  op.op = BinaryOperator::And;
  op.right = Owned<Expression>(std::move(b));
  return Expression(std::move(op));
}

// Conjuncts tested after a step, in written order: one that decides drops
// a row on anything but true, another only on false.
struct StepTest {
  const Expression* expr;
  bool decides;
};

template <GraphBackend S>
class StepFilter final : public Link<S> {
 public:
  StepFilter(const EvalContext<S>& ev, std::vector<StepTest> tests, const Bindings& base)
      : ev_(ev), tests_(std::move(tests)), base_(base) {}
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
  std::vector<StepTest> tests_;
  const Bindings& base_;
};

// Each WHERE's undecided conjuncts on the whole rows, in written order,
// with the AND chain's own rule: a conjunct is evaluated unless the chain
// so far is false (Null goes on).
template <GraphBackend S>
class WhereRest final : public Link<S> {
 public:
  WhereRest(const EvalContext<S>& ev, std::vector<std::vector<const Expression*>> chains, const Bindings& base)
      : ev_(ev), chains_(std::move(chains)), base_(base) {}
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
  std::vector<std::vector<const Expression*>> chains_;
  const Bindings& base_;
};

}  // namespace block_detail

template <GraphBackend S>
class PlannedBlock {
 public:
  PlannedBlock(const EvalContext<S>& ev, const plan::BlockPlan& b, const Bindings& base)
      : ev_(ev), b_(b), base_(base) {}

  // Makes the clauses of the steps; fails only where preparing them fails.
  Status<ExecutorError> prepare() {
    using namespace block_detail;
    reads_.everything = true;
    clauses_.reserve(b_.steps.size());
    for (const plan::BlockStep& st : b_.steps) {
      MatchClause m;
      PatternChain chain;
      const plan::BlockNode& n = b_.nodes[st.node];
      NodePattern node;
      node.variable = n.name;
      if (!st.closes) {
        node.labels = n.labels;
        if (n.properties) node.properties = *n.properties;
      }
      if (st.kind == plan::BlockStep::Kind::Scan) {
        chain.start = std::move(node);
      } else {
        const plan::BlockRel& r = b_.rels[st.rel];
        chain.start.variable = b_.nodes[st.from].name;
        RelationshipPattern rel = *r.pattern;
        rel.variable = r.name;
        if (st.from != r.left) rel.direction = turned(rel.direction);
        chain.chain.emplace_back(std::move(rel), std::move(node));
      }
      PatternPart part;
      part.element.v = std::move(chain);
      m.pattern.parts.push_back(std::move(part));
      // The step's own WHERE tests the deciding conjuncts up to the first
      // that does not decide; from there on a filter tests them in order,
      // so that none drops a row before one written earlier saw it.
      std::optional<Expression> where;
      std::vector<StepTest> after;
      for (std::size_t c : st.conjuncts) {
        const plan::BlockConjunct& bc = b_.conjuncts[c];
        if (!bc.decides || !after.empty()) {
          after.push_back({bc.expr, bc.decides});
          continue;
        }
        Expression e = clone_expression(*bc.expr);
        where = where ? both(std::move(*where), std::move(e)) : std::move(e);
      }
      for (const auto& [x, y] : st.apart) {
        Expression e = apart(x, y);
        where = where ? both(std::move(*where), std::move(e)) : std::move(e);
      }
      if (where) QUARL_CHECK(prepare_expression(ev_.state, *where));
      m.where_clause = std::move(where);
      QUARL_CHECK(prepare_pattern(ev_.state, m.pattern));
      clauses_.push_back(Clause::make<Clause::Kind::Match>(std::move(m)));
      after_.push_back(std::move(after));
    }
    for (std::size_t clause : b_.wheres) {
      std::vector<const Expression*> chain;
      for (const plan::BlockConjunct& c : b_.conjuncts)
        if (c.clause == clause && !c.decides) chain.push_back(c.expr);
      if (!chain.empty()) rest_.push_back(std::move(chain));
    }
    return Unit{};
  }

  // f(const Row&, std::uint64_t index) for every row, in the plan's order.
  template <class F>
  Status<ExecutorError> for_each(F&& f) {
    using namespace block_detail;
    std::vector<std::unique_ptr<Link<S>>> links;
    for (std::size_t i = 0; i < clauses_.size(); ++i) {
      links.push_back(std::make_unique<clause_detail::MatchLink<S>>(ev_, clauses_[i], base_, reads_));
      if (!after_[i].empty()) links.push_back(std::make_unique<StepFilter<S>>(ev_, after_[i], base_));
    }
    if (!rest_.empty()) links.push_back(std::make_unique<WhereRest<S>>(ev_, rest_, base_));
    std::optional<ExecutorError> failure;
    std::uint64_t index = 0;
    // Link k's rows into link k + 1, the last one's into f.
    std::function<bool(std::size_t, Row&&)> deliver = [&](std::size_t k, Row&& r) -> bool {
      if (failure) return false;
      if (k == links.size()) {
        auto s = f(static_cast<const Row&>(r), index++);
        if (!s.ok()) failure = std::move(s).error();
        return !failure;
      }
      auto s = links[k]->run_row(r, true, nullptr, [&](Row&& x) { return deliver(k + 1, std::move(x)); });
      if (!s.ok() && !failure) failure = std::move(s).error();
      return !failure;
    };
    std::vector<Row> first = initial_rows(ev_.state.layouts);
    deliver(0, std::move(first[0]));
    for (std::size_t k = 0; k < links.size() && !failure; ++k) {
      auto s = links[k]->finish([&](Row&& r) { return deliver(k + 1, std::move(r)); });
      if (!s.ok() && !failure) failure = std::move(s).error();
    }
    if (failure) return err(std::move(*failure));
    QUARL_POLL(ev_.state.poll());
    return Unit{};
  }

 private:
  // Two steps of one chain take different relationships: `x <> y`, or
  // `NOT x IN y` when y is a variable-length step's list (the planner never
  // pairs two lists).
  Expression apart(std::size_t x, std::size_t y) const {
    using namespace block_detail;
    if (b_.rels[x].pattern->length) std::swap(x, y);
    if (b_.rels[y].pattern->length) {
      Expression::InPredicate in;
      in.element = Owned<Expression>(variable(b_.rels[x].name));
      in.list = Owned<Expression>(variable(b_.rels[y].name));
      Expression::UnaryOp no;
      no.op = UnaryOperator::Not;
      no.operand = Owned<Expression>(Expression(std::move(in)));
      return Expression(std::move(no));
    }
    Expression::BinaryOp ne;
    ne.left = Owned<Expression>(variable(b_.rels[x].name));
    ne.op = BinaryOperator::NotEqual;
    ne.right = Owned<Expression>(variable(b_.rels[y].name));
    return Expression(std::move(ne));
  }

  const EvalContext<S>& ev_;
  const plan::BlockPlan& b_;
  const Bindings& base_;
  MatchUsage reads_;
  std::vector<Clause> clauses_;
  std::vector<std::vector<block_detail::StepTest>> after_;
  std::vector<std::vector<const Expression*>> rest_;
};

// The block as one chain of one or two steps, when it is one (the counting
// plan's shape): its nodes and steps joined where they meet, the WHEREs
// joined in clause order. `unique` tells whether both steps come from one
// written chain. Only for conjuncts that cannot fail (the counting plan
// takes no other): joined, they are tested on whole matches only.
inline std::optional<MatchClause> merged_chain(const plan::BlockPlan& b, bool& unique) {
  if (b.rels.empty() || b.rels.size() > 2) return std::nullopt;
  for (const plan::BlockConjunct& c : b.conjuncts)
    if (c.can_fail) return std::nullopt;
  auto node = [&](std::size_t n) {
    NodePattern p;
    if (!b.nodes[n].name.starts_with("__")) p.variable = b.nodes[n].name;
    p.labels = b.nodes[n].labels;
    if (b.nodes[n].properties) p.properties = *b.nodes[n].properties;
    return p;
  };
  auto rel = [&](std::size_t r, bool turned) {
    RelationshipPattern p = *b.rels[r].pattern;
    if (turned) p.direction = block_detail::turned(p.direction);
    return p;
  };
  PatternChain chain;
  if (b.rels.size() == 1) {
    chain.start = node(b.rels[0].left);
    chain.chain.emplace_back(rel(0, false), node(b.rels[0].right));
    unique = true;
  } else {
    const plan::BlockRel &x = b.rels[0], &y = b.rels[1];
    // The node where they meet is the middle.
    std::size_t mid;
    if (x.right == y.left || x.right == y.right) mid = x.right;
    else if (x.left == y.left || x.left == y.right) mid = x.left;
    else return std::nullopt;
    const std::size_t first = x.left == mid ? x.right : x.left, last = y.left == mid ? y.right : y.left;
    if (first == mid || last == mid || first == last) return std::nullopt;
    chain.start = node(first);
    chain.chain.emplace_back(rel(0, x.left == mid), node(mid));
    chain.chain.emplace_back(rel(1, y.right == mid), node(last));
    unique = x.chain == y.chain;
  }
  MatchClause m;
  PatternPart part;
  part.element.v = std::move(chain);
  m.pattern.parts.push_back(std::move(part));
  std::optional<Expression> where;
  for (const plan::BlockConjunct& c : b.conjuncts) {
    Expression e = clone_expression(*c.expr);
    where = where ? block_detail::both(std::move(*where), std::move(e)) : std::move(e);
  }
  m.where_clause = std::move(where);
  return m;
}

// The consumer's rows over a planned block, or none when the plan's order
// could show (a tie where the order cuts, keys of several kinds, a sum that
// is not exact) or anything failed: the caller then runs the query as
// written. A stop or running out of memory is an error.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> project_planned_block(const EvalContext<S>& ev,
                                                                           const plan::BlockPlan& b,
                                                                           const Projection& p, const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  PlannedBlock<S> block(ev, b, base);
  auto prepared = block.prepare();
  if (!prepared.ok()) return None();
  std::vector<const Expression*> exact;
  const bool ordered = order_hidden_by(p, exact);
  if (!ordered && !order_hidden_without_order(p, exact)) return None();
  // Sums and averages fed only Integers, their magnitudes within 2^53: the
  // same total in any order.
  __int128 magnitude = 0;
  bool inexact = false;
  auto each = [&](auto&& f) {
    return block.for_each([&](const Row& r, std::uint64_t i) -> Status<ExecutorError> {
      if (!exact.empty() && !inexact) {
        const Bindings rb{base.parameters, &r, nullptr, base.outer};
        for (const Expression* e : exact) {
          auto v = evaluate_expression(ev, *e, rb);
          if (!v.ok() || !(v->is_null() || v->is(ValueKind::Integer))) {
            inexact = true;
            break;
          }
          if (v->is_null()) continue;
          const std::int64_t x = v->as_int();
          magnitude += x < 0 ? -__int128(x) : __int128(x);
          if (magnitude > (__int128(1) << 53)) inexact = true;
        }
      }
      return f(r, i);
    });
  };
  Projection all = p;
  all.order_by.reset();
  all.skip.reset();
  all.limit.reset();
  auto out = project_row_stream(ev, ordered ? all : p, 0, each, base);
  if (!out.ok()) {
    if (ends_at_once(out.error())) return err(std::move(out).error());
    return None();
  }
  if (inexact) return None();
  if (!ordered) return None(std::move(*out));
  std::vector<Row>& rows = out->rows;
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

}  // namespace quarl

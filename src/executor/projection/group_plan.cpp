// Planning the group evaluation of aggregating items; see group_plan.hpp.
#include "executor/projection/group_plan.hpp"

#include <string>
#include <string_view>

#include "support/hash_tables.hpp"

#include "support/stack_guard.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/expression_parts.hpp"

namespace quarl {
namespace {

using E = Expression;
using expression_parts::for_each_child;
using expression_parts::is_aggregate_call;

// `bound` works as a stack of the names in scope around `e`. Each call leaves it as it found it,
// so one vector serves the whole walk. It holds views into the names of the tree, which must stay
// alive meanwhile.
bool free_in(const Expression& e, std::vector<std::string_view>& bound) {
  // Out of stack: say yes, the safe answer (the part then sees a row).
  if (stack_exhausted()) return true;
  // Cutting back to `mark` removes just the names added here. An outer variable of the same name
  // stays bound, so nested forms may reuse a name.
  auto with = [&](std::initializer_list<std::string_view> names, const Expression& body) {
    std::size_t mark = bound.size();
    bound.insert(bound.end(), names);
    bool r = free_in(body, bound);
    bound.resize(mark);
    return r;
  };
  switch (e.kind()) {
    case E::Kind::Variable: {
      const std::string& n = e.as<E::Variable>().name;
      for (std::string_view b : bound)
        if (b == n) return false;
      return true;
    }
    // for_each_child does not enter these forms, so the default branch would find nothing in them
    // and answer false. The part would then be evaluated without the row it may read.
    case E::Kind::PatternComprehension:
    case E::Kind::PatternPredicate:
    case E::Kind::ExistsSubquery:
      return true;
    case E::Kind::ListComprehension: {
      auto& c = e.as<ListComprehension>();
      // The list is outside the scope of the element variable: in [x IN x | x + 1] the x after IN
      // is free, while the one in the projection is bound.
      if (free_in(*c.list, bound)) return true;
      if (c.filter && with({c.variable}, *c.filter)) return true;
      return c.projection && with({c.variable}, *c.projection);
    }
    case E::Kind::Quantifier: {
      auto& q = e.as<QuantifierExpression>();
      return free_in(*q.list, bound) || with({q.variable}, *q.condition);
    }
    case E::Kind::Reduce: {
      auto& r = e.as<ReduceExpression>();
      // Only the step sees the accumulator and the element. The initial value and the list are
      // checked with the outer names alone.
      return free_in(*r.init, bound) || free_in(*r.list, bound) ||
             with({r.accumulator, r.variable}, *r.expression);
    }
    default: {
      bool found = false;
      for_each_child(e, [&](const Expression& c) {
        // for_each_child cannot be stopped early, so `found` turns the remaining visits into
        // no-ops. A node without children, such as a literal, ends as false.
        if (!found) found = free_in(c, bound);
      });
      return found;
    }
  }
}

// Names that no query can bind: the parts of a shell, the aggregates of a
// body.
NameId part_name(QueryState& state, std::size_t i) {
  // Numbering restarts at 0 for each node, so different nodes share names. They do not clash,
  // because a body is evaluated with the overlays of its own node only.
  std::string n = "\x01part";
  n += std::to_string(i);
  return state.names.intern(n);
}

Expression part_variable(QueryState& state, std::size_t i) {
  NameId s = part_name(state, i);
  return Expression(E::Variable{state.names.name(s), s, false});
}

// Every sub-expression under `root` (as for_each_child reaches them) that
// holds an aggregate call. One walk, iterative.
void mark_aggregating(const Expression& root, FlatHashSet<const Expression*>& marks) {
  // A node is met twice: first to push its children, then, once they are all popped, to decide its
  // own mark. Children are therefore settled before their parent.
  struct Frame {
    const Expression* e;
    bool expanded;
  };
  std::vector<Frame> stack{{&root, false}};
  while (!stack.empty()) {
    // A copy, not a reference: the pushes below may reallocate the stack.
    Frame f = stack.back();
    if (!f.expanded) {
      stack.back().expanded = true;
      for_each_child(*f.e, [&](const Expression& c) { stack.push_back({&c, false}); });
      continue;
    }
    stack.pop_back();
    bool found = is_aggregate_call(*f.e);
    // Looking at direct children is enough, since marks climb one level at a time. In 1 + count(n)
    // the literal and n stay unmarked, the call is marked, then the addition because of it.
    if (!found)
      for_each_child(*f.e, [&](const Expression& c) { found = found || marks.contains(&c); });
    if (found) marks.insert(f.e);
  }
}

// Builds the nodes of one expression bottom-up: a node is added after its children, so the root
// comes last. `aggregating` is keyed by address, so a copied or moved expression has no mark until
// mark_aggregating runs on it at its new place.
struct GroupPlanner {
  QueryState& state;
  GroupPlan& plan;
  FlatHashSet<const Expression*> aggregating;

  using Index = Result<std::uint32_t, ExecutorError>;

  // Nodes refer to each other by index because the vector reallocates as it grows, which would
  // leave pointers dangling.
  std::uint32_t add(GroupNode n) {
    plan.nodes.push_back(std::move(n));
    return std::uint32_t(plan.nodes.size() - 1);
  }

  std::uint32_t free(const Expression& e) {
    GroupNode n;
    n.op = GroupNode::Op::Free;
    n.expr = &e;
    n.needs_row = has_free_variables(e);
    return add(std::move(n));
  }

  // A form computed over its parts: the parts become variables of a shell.
  template <class MakeShell>
  Index shell(const Expression& e, std::initializer_list<const Expression*> parts, MakeShell make) {
    GroupNode n;
    n.op = GroupNode::Op::Shell;
    n.expr = &e;
    // Absent parts are skipped without using up a number, so names[k] belongs to children[k]. For
    // list[..3] the list is part 0 and the upper bound is part 1, and `make` must number its
    // variables the same way.
    for (const Expression* p : parts) {
      if (!p) continue;
      n.names.push_back(part_name(state, n.names.size()));
      n.children.push_back(QUARL_TRY(plan_node(*p)));
    }
    n.body = make();
    QUARL_CHECK(prepare_expression(state, *n.body));
    return add(std::move(n));
  }

  // Replaces each aggregate call of a per-element body by a variable and
  // plans it as a child of the node.
  Status<ExecutorError> lift(Expression& body, GroupNode& n) {
    if (stack_exhausted()) return err(stack_exhausted_error());
    if (is_aggregate_call(body)) {
      // The call moves to a deque because push_back there leaves earlier elements in place. Both
      // the marks and the planned node keep its address.
      plan.lifted.push_back(std::move(body));
      // The call came from a copy whose addresses were never marked. Without this walk plan_node
      // would take it for a Free node.
      mark_aggregating(plan.lifted.back(), aggregating);
      // Names and body aggregates are added in step, so names[i] belongs to children[structural +
      // i]. For [x IN xs | x + count(n)] the body becomes x + part 0, and the count is child 1,
      // after the list.
      std::size_t i = n.names.size();
      n.names.push_back(part_name(state, i));
      body = part_variable(state, i);
      n.children.push_back(QUARL_TRY(plan_node(plan.lifted.back())));
      return Unit{};
    }
    Status<ExecutorError> status = Unit{};
    for_each_child(body, [&](Expression& c) {
      // After a failure the remaining children are skipped, and the first error is returned.
      if (status.ok()) status = lift(c, n);
    });
    return status;
  }

  Result<std::optional<Expression>, ExecutorError> body_of(const Owned<Expression>& part, GroupNode& n) {
    if (!part) return std::optional<Expression>();
    // Lifting rewrites the body, so it works on a copy and leaves the query's own tree as it was.
    // Preparation comes after it, when the part variables are in place.
    Expression copy = *part;
    QUARL_CHECK(lift(copy, n));
    QUARL_CHECK(prepare_expression(state, copy));
    return std::optional<Expression>(std::move(copy));
  }

  Index plan_node(const Expression& e) {
    if (stack_exhausted()) return err(stack_exhausted_error());
    // A whole subtree without an aggregate becomes a single Free node, evaluated in one go.
    if (!aggregating.contains(&e)) return free(e);
    GroupNode n;
    n.expr = &e;
    switch (e.kind()) {
      case E::Kind::CountAll:
        n.op = GroupNode::Op::CountAll;
        return add(std::move(n));
      case E::Kind::FunctionCall: {
        auto& f = e.as<FunctionCall>();
        // An aggregate gets no children: its arguments are evaluated from `expr`, the first once
        // per row. A namespaced call, or an ordinary function around an aggregate, falls through
        // to Call.
        if (f.namespace_.empty())
          if (auto kind = aggregate_kind(f.name)) {
            n.op = GroupNode::Op::Aggregate;
            n.aggregate = *kind;
            return add(std::move(n));
          }
        n.op = GroupNode::Op::Call;
        for (const Expression& a : f.arguments) n.children.push_back(QUARL_TRY(plan_node(a)));
        return add(std::move(n));
      }
      case E::Kind::List:
        n.op = GroupNode::Op::List;
        for (const Expression& a : e.as<E::List>().elements) n.children.push_back(QUARL_TRY(plan_node(a)));
        return add(std::move(n));
      case E::Kind::Map:
        n.op = GroupNode::Op::Map;
        // Values only, in entry order: evaluation walks the entries of `expr` again and pairs each
        // key with the next child.
        for (const auto& [k, v] : e.as<E::Map>().entries) n.children.push_back(QUARL_TRY(plan_node(v)));
        return add(std::move(n));
      case E::Kind::BinaryOp: {
        auto& b = e.as<E::BinaryOp>();
        n.op = GroupNode::Op::Binary;
        n.children.push_back(QUARL_TRY(plan_node(*b.left)));
        n.children.push_back(QUARL_TRY(plan_node(*b.right)));
        return add(std::move(n));
      }
      case E::Kind::UnaryOp:
        n.op = GroupNode::Op::Unary;
        n.children.push_back(QUARL_TRY(plan_node(*e.as<E::UnaryOp>().operand)));
        return add(std::move(n));
      case E::Kind::Parenthesized:
        // Parentheses add no node; the inner expression carries the mark as well.
        return plan_node(*e.as<E::Parenthesized>().inner);
      case E::Kind::Case: {
        auto& c = e.as<CaseExpression>();
        n.op = GroupNode::Op::Case;
        // The flags are needed to read the flat child list: five children may be an operand and
        // two alternatives, or two alternatives and a default.
        n.has_operand = bool(c.operand);
        n.has_default = bool(c.default_);
        if (c.operand) n.children.push_back(QUARL_TRY(plan_node(*c.operand)));
        for (const CaseAlternative& a : c.alternatives) {
          n.children.push_back(QUARL_TRY(plan_node(a.when)));
          n.children.push_back(QUARL_TRY(plan_node(a.then)));
        }
        if (c.default_) n.children.push_back(QUARL_TRY(plan_node(*c.default_)));
        return add(std::move(n));
      }
      case E::Kind::PropertyAccess: {
        auto& p = e.as<E::PropertyAccess>();
        return shell(e, {p.object.get()}, [&] {
          return Expression(E::PropertyAccess{part_variable(state, 0), p.key});
        });
      }
      case E::Kind::IndexAccess: {
        auto& x = e.as<E::IndexAccess>();
        return shell(e, {x.object.get(), x.index.get()}, [&] {
          return Expression(E::IndexAccess{part_variable(state, 0), part_variable(state, 1)});
        });
      }
      case E::Kind::ListSlice: {
        auto& x = e.as<E::ListSlice>();
        return shell(e, {x.list.get(), x.lower.get(), x.upper.get()}, [&] {
          E::ListSlice s{part_variable(state, 0), {}, {}};
          // Parts are numbered by presence: with both bounds they are 1 and 2, with only an upper
          // bound it is 1, as shell() names them.
          std::size_t i = 1;
          if (x.lower) s.lower = part_variable(state, i++);
          if (x.upper) s.upper = part_variable(state, i++);
          return Expression(std::move(s));
        });
      }
      case E::Kind::LabelCheck: {
        auto& l = e.as<E::LabelCheck>();
        return shell(e, {l.subject.get()}, [&] {
          return Expression(E::LabelCheck{part_variable(state, 0), l.labels});
        });
      }
      case E::Kind::StringPredicate: {
        auto& s = e.as<E::StringPredicate>();
        return shell(e, {s.left.get(), s.right.get()}, [&] {
          return Expression(E::StringPredicate{part_variable(state, 0), s.op, part_variable(state, 1)});
        });
      }
      case E::Kind::InPredicate: {
        auto& x = e.as<E::InPredicate>();
        return shell(e, {x.element.get(), x.list.get()}, [&] {
          return Expression(E::InPredicate{part_variable(state, 0), part_variable(state, 1)});
        });
      }
      case E::Kind::NullPredicate: {
        auto& x = e.as<E::NullPredicate>();
        return shell(e, {x.subject.get()}, [&] {
          return Expression(E::NullPredicate{part_variable(state, 0), x.is_null});
        });
      }
      case E::Kind::ListComprehension: {
        auto& c = e.as<ListComprehension>();
        n.op = GroupNode::Op::Comprehension;
        n.variable = state.names.intern(c.variable);
        n.children.push_back(QUARL_TRY(plan_node(*c.list)));
        n.structural = 1;
        // Filter before projection, both adding to the same names: if the filter lifts one
        // aggregate as part 0, the projection's first is part 1.
        n.body = QUARL_TRY(body_of(c.filter, n));
        n.body2 = QUARL_TRY(body_of(c.projection, n));
        return add(std::move(n));
      }
      case E::Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        n.op = GroupNode::Op::Quantifier;
        n.variable = state.names.intern(q.variable);
        n.children.push_back(QUARL_TRY(plan_node(*q.list)));
        n.structural = 1;
        n.body = QUARL_TRY(body_of(q.condition, n));
        return add(std::move(n));
      }
      case E::Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        n.op = GroupNode::Op::Reduce;
        n.variable = state.names.intern(r.variable);
        n.accumulator = state.names.intern(r.accumulator);
        // The list goes first, although for_each_child visits the initial value first. Evaluation
        // reads child 0 as the list and returns Null for a Null list before computing the initial
        // value.
        n.children.push_back(QUARL_TRY(plan_node(*r.list)));
        n.children.push_back(QUARL_TRY(plan_node(*r.init)));
        // Must equal the number of children pushed before body_of, since binding of the body
        // aggregates starts at this child.
        n.structural = 2;
        n.body = QUARL_TRY(body_of(r.expression, n));
        return add(std::move(n));
      }
      default:
        return free(e);
    }
  }
};

}  // namespace

bool has_free_variables(const Expression& e) {
  std::vector<std::string_view> bound;
  return free_in(e, bound);
}

Result<std::uint32_t, ExecutorError> plan_group_expression(QueryState& state, GroupPlan& plan,
                                                           const Expression& e) {
  GroupPlanner planner{state, plan, {}};
  // Must come before plan_node, which would otherwise see no marks and plan the whole item as
  // Free. The marks last for this call only, while the plan collects the nodes of several items.
  mark_aggregating(e, planner.aggregating);
  return planner.plan_node(e);
}

}  // namespace quarl

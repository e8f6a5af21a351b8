// Planning the group evaluation of aggregating items; see group_plan.hpp.
#include "executor/projection/group_plan.hpp"

#include <string>
#include <string_view>

#include "executor/projection/aggregates.hpp"

namespace quarl {
namespace {

using E = Expression;

// Every child expression of a node, in evaluation order, including the
// parts of comprehensions, quantifiers and reduce; patterns and subqueries
// are not entered (their aggregates belong to them).
template <class X, class F>
void for_each_child(X& e, F&& f) {
  auto opt = [&](auto& o) {
    if (o) f(*o);
  };
  switch (e.kind()) {
    case E::Kind::PropertyAccess:
      f(*e.template as<E::PropertyAccess>().object);
      break;
    case E::Kind::IndexAccess:
      f(*e.template as<E::IndexAccess>().object);
      f(*e.template as<E::IndexAccess>().index);
      break;
    case E::Kind::ListSlice: {
      auto& x = e.template as<E::ListSlice>();
      f(*x.list);
      opt(x.lower);
      opt(x.upper);
      break;
    }
    case E::Kind::LabelCheck:
      f(*e.template as<E::LabelCheck>().subject);
      break;
    case E::Kind::BinaryOp:
      f(*e.template as<E::BinaryOp>().left);
      f(*e.template as<E::BinaryOp>().right);
      break;
    case E::Kind::UnaryOp:
      f(*e.template as<E::UnaryOp>().operand);
      break;
    case E::Kind::FunctionCall:
      for (auto& a : e.template as<FunctionCall>().arguments) f(a);
      break;
    case E::Kind::List:
      for (auto& a : e.template as<E::List>().elements) f(a);
      break;
    case E::Kind::Map:
      for (auto& [k, v] : e.template as<E::Map>().entries) f(v);
      break;
    case E::Kind::Case: {
      auto& c = e.template as<CaseExpression>();
      opt(c.operand);
      for (auto& a : c.alternatives) {
        f(a.when);
        f(a.then);
      }
      opt(c.default_);
      break;
    }
    case E::Kind::ListComprehension: {
      auto& c = e.template as<ListComprehension>();
      f(*c.list);
      opt(c.filter);
      opt(c.projection);
      break;
    }
    case E::Kind::StringPredicate:
      f(*e.template as<E::StringPredicate>().left);
      f(*e.template as<E::StringPredicate>().right);
      break;
    case E::Kind::InPredicate:
      f(*e.template as<E::InPredicate>().element);
      f(*e.template as<E::InPredicate>().list);
      break;
    case E::Kind::NullPredicate:
      f(*e.template as<E::NullPredicate>().subject);
      break;
    case E::Kind::Reduce: {
      auto& r = e.template as<ReduceExpression>();
      f(*r.init);
      f(*r.list);
      f(*r.expression);
      break;
    }
    case E::Kind::Quantifier:
      f(*e.template as<QuantifierExpression>().list);
      f(*e.template as<QuantifierExpression>().condition);
      break;
    case E::Kind::Parenthesized:
      f(*e.template as<E::Parenthesized>().inner);
      break;
    default:
      break;
  }
}

bool free_in(const Expression& e, std::vector<std::string_view>& bound) {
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
    case E::Kind::PatternComprehension:
    case E::Kind::PatternPredicate:
    case E::Kind::ExistsSubquery:
      return true;
    case E::Kind::ListComprehension: {
      auto& c = e.as<ListComprehension>();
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
      return free_in(*r.init, bound) || free_in(*r.list, bound) ||
             with({r.accumulator, r.variable}, *r.expression);
    }
    default: {
      bool found = false;
      for_each_child(e, [&](const Expression& c) {
        if (!found) found = free_in(c, bound);
      });
      return found;
    }
  }
}

bool is_aggregate_call(const Expression& e) {
  if (e.kind() == E::Kind::CountAll) return true;
  auto* f = e.get_if<FunctionCall>();
  return f && f->namespace_.empty() && is_aggregate_function(f->name);
}

// Names that no query can bind: the parts of a shell, the aggregates of a
// body.
NameId part_name(QueryState& state, std::size_t i) {
  std::string n = "\x01part";
  n += std::to_string(i);
  return state.names.intern(n);
}

Expression part_variable(QueryState& state, std::size_t i) {
  NameId s = part_name(state, i);
  return Expression(E::Variable{state.names.name(s), s, false});
}

struct Planner {
  QueryState& state;
  GroupPlan& plan;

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
  std::uint32_t shell(const Expression& e, std::initializer_list<const Expression*> parts,
                      MakeShell make) {
    GroupNode n;
    n.op = GroupNode::Op::Shell;
    n.expr = &e;
    for (const Expression* p : parts) {
      if (!p) continue;
      n.names.push_back(part_name(state, n.names.size()));
      std::uint32_t c = plan_node(*p);
      n.children.push_back(c);
    }
    n.body = make();
    prepare_expression(state, *n.body);
    return add(std::move(n));
  }

  // Replaces each aggregate call of a per-element body by a variable and
  // plans it as a child of the node.
  void lift(Expression& body, GroupNode& n) {
    if (is_aggregate_call(body)) {
      plan.lifted.push_back(std::move(body));
      std::size_t i = n.names.size();
      n.names.push_back(part_name(state, i));
      body = part_variable(state, i);
      n.children.push_back(plan_node(plan.lifted.back()));
      return;
    }
    for_each_child(body, [&](Expression& c) { lift(c, n); });
  }

  std::optional<Expression> body_of(const Owned<Expression>& part, GroupNode& n) {
    if (!part) return std::nullopt;
    Expression copy = *part;
    lift(copy, n);
    prepare_expression(state, copy);
    return copy;
  }

  std::uint32_t plan_node(const Expression& e) {
    if (!contains_aggregate(e)) return free(e);
    GroupNode n;
    n.expr = &e;
    switch (e.kind()) {
      case E::Kind::CountAll:
        n.op = GroupNode::Op::CountAll;
        return add(std::move(n));
      case E::Kind::FunctionCall: {
        auto& f = e.as<FunctionCall>();
        if (f.namespace_.empty())
          if (auto kind = aggregate_kind(f.name)) {
            n.op = GroupNode::Op::Aggregate;
            n.aggregate = *kind;
            return add(std::move(n));
          }
        n.op = GroupNode::Op::Call;
        for (const Expression& a : f.arguments) n.children.push_back(plan_node(a));
        return add(std::move(n));
      }
      case E::Kind::List:
        n.op = GroupNode::Op::List;
        for (const Expression& a : e.as<E::List>().elements) n.children.push_back(plan_node(a));
        return add(std::move(n));
      case E::Kind::Map:
        n.op = GroupNode::Op::Map;
        for (const auto& [k, v] : e.as<E::Map>().entries) n.children.push_back(plan_node(v));
        return add(std::move(n));
      case E::Kind::BinaryOp: {
        auto& b = e.as<E::BinaryOp>();
        n.op = GroupNode::Op::Binary;
        n.children.push_back(plan_node(*b.left));
        n.children.push_back(plan_node(*b.right));
        return add(std::move(n));
      }
      case E::Kind::UnaryOp:
        n.op = GroupNode::Op::Unary;
        n.children.push_back(plan_node(*e.as<E::UnaryOp>().operand));
        return add(std::move(n));
      case E::Kind::Parenthesized:
        return plan_node(*e.as<E::Parenthesized>().inner);
      case E::Kind::Case: {
        auto& c = e.as<CaseExpression>();
        n.op = GroupNode::Op::Case;
        n.has_operand = bool(c.operand);
        n.has_default = bool(c.default_);
        if (c.operand) n.children.push_back(plan_node(*c.operand));
        for (const CaseAlternative& a : c.alternatives) {
          n.children.push_back(plan_node(a.when));
          n.children.push_back(plan_node(a.then));
        }
        if (c.default_) n.children.push_back(plan_node(*c.default_));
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
        n.children.push_back(plan_node(*c.list));
        n.structural = 1;
        n.body = body_of(c.filter, n);
        n.body2 = body_of(c.projection, n);
        return add(std::move(n));
      }
      case E::Kind::Quantifier: {
        auto& q = e.as<QuantifierExpression>();
        n.op = GroupNode::Op::Quantifier;
        n.variable = state.names.intern(q.variable);
        n.children.push_back(plan_node(*q.list));
        n.structural = 1;
        n.body = body_of(q.condition, n);
        return add(std::move(n));
      }
      case E::Kind::Reduce: {
        auto& r = e.as<ReduceExpression>();
        n.op = GroupNode::Op::Reduce;
        n.variable = state.names.intern(r.variable);
        n.accumulator = state.names.intern(r.accumulator);
        n.children.push_back(plan_node(*r.list));
        n.children.push_back(plan_node(*r.init));
        n.structural = 2;
        n.body = body_of(r.expression, n);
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

std::uint32_t plan_group_expression(QueryState& state, GroupPlan& plan, const Expression& e) {
  return Planner{state, plan}.plan_node(e);
}

}  // namespace quarl

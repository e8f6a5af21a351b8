// See equal_lists.hpp.
#include "planner/equal_lists.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarl::plan {

namespace {

using E = Expression;

Expression& unwrapped(Expression& e) {
  Expression* x = &e;
  while (auto* p = std::get_if<E::Parenthesized>(&x->v)) x = p->inner.get();
  return *x;
}

// `v.k`: v's name and k.
const E::PropertyAccess* variable_property(const Expression& e) {
  const auto* p = e.get_if<E::PropertyAccess>();
  return p && p->object && p->object->is<E::Variable>() ? p : nullptr;
}

// The operands of a tree of `op` (of any nesting and parentheses), in
// written order. (Iterative: a long chain nests deeply.)
std::vector<Expression*> operands(Expression& e, BinaryOperator op) {
  std::vector<Expression*> stack{&e}, out;
  while (!stack.empty()) {
    Expression& x = unwrapped(*stack.back());
    stack.pop_back();
    if (auto* b = std::get_if<E::BinaryOp>(&x.v); b && b->op == op) {
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
      continue;
    }
    out.push_back(&x);
  }
  return out;
}

bool constant(const Expression& e) { return e.is<Literal>() || e.is<E::Parameter>(); }

// An OR (of any nesting) of `v.k = c` or `c = v.k`, one v.k throughout,
// at least two of them: made `v.k IN [c, ...]` in written order.
bool rewrite(Expression& e) {
  const std::vector<Expression*> terms = operands(e, BinaryOperator::Or);
  if (terms.size() < 2) return false;
  const E::PropertyAccess* read = nullptr;
  std::vector<Expression*> constants;
  for (Expression* t : terms) {
    auto* b = std::get_if<E::BinaryOp>(&t->v);
    if (!b || b->op != BinaryOperator::Equal) return false;
    Expression &l = unwrapped(*b->left), &r = unwrapped(*b->right);
    const E::PropertyAccess* p = variable_property(l);
    Expression* c = &r;
    if (!p || !constant(r)) {
      p = variable_property(r);
      c = &l;
      if (!p || !constant(l)) return false;
    }
    if (read && (read->key != p->key ||
                 read->object->as<E::Variable>().name != p->object->as<E::Variable>().name))
      return false;
    read = p;
    constants.push_back(c);
  }
  E::List list;
  for (Expression* c : constants) list.elements.push_back(std::move(*c));
  E::PropertyAccess element;
  element.object = Owned<Expression>(E(E::Variable{read->object->as<E::Variable>().name}));
  element.key = read->key;
  E::InPredicate in;
  in.element = Owned<Expression>(E(std::move(element)));
  in.list = Owned<Expression>(E(std::move(list)));
  e = E(std::move(in));
  return true;
}

// Each conjunct of the AND tree under `where`.
bool rewrite_conjuncts(Expression& where) {
  bool changed = false;
  for (Expression* c : operands(where, BinaryOperator::And)) changed = rewrite(*c) || changed;
  return changed;
}

}  // namespace

bool lists_from_equalities(SingleQuery& q) {
  bool changed = false;
  for (Clause& c : q.clauses) {
    std::optional<Expression>* where = nullptr;
    if (c.kind() == Clause::Kind::Match) where = &c.get<Clause::Kind::Match>().where_clause;
    else if (c.kind() == Clause::Kind::OptionalMatch) where = &c.get<Clause::Kind::OptionalMatch>().where_clause;
    else if (c.kind() == Clause::Kind::With) where = &c.get<Clause::Kind::With>().where_clause;
    if (where && *where) changed = rewrite_conjuncts(**where) || changed;
  }
  return changed;
}

}  // namespace quarl::plan

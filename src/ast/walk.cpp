/*
 * Copies, reads, builds and tears down expression trees. Reading is plain recursion into one
 * shared output vector, so names come out in the order the fields are visited. Tearing down avoids
 * that recursion for operator nodes: they hand their children to a fixed worklist, so a long
 * chain, such as the left-deep AND chain that repeated conjoin calls build, is not destroyed one
 * nested call per level. Nothing is kept between calls. A tree may be read only while its
 * mandatory children are in place, since the reader dereferences them unchecked.
 */
#include "ast/walk.hpp"

namespace quarl {

Expression clone_expression(const Expression& e) { return Expression(e); }
Projection clone_projection(const Projection& p) { return Projection(p); }
PatternElement clone_pattern_element(const PatternElement& e) { return PatternElement(e); }
std::vector<PatternPart> clone_pattern_parts(const Pattern& p) { return p.parts; }

void collect_variables(const Expression& e, std::vector<std::string>& out) {
  using E = Expression;
  // For children that may be absent, such as a slice bound or a CASE default; an empty one adds no
  // name.
  auto opt = [&](const Owned<Expression>& b) {
    if (b) collect_variables(*b, out);
  };
  switch (e.kind()) {
    case E::Kind::Variable:
      out.push_back(e.as<E::Variable>().name);
      break;
    // The first three mention no variable. The pattern and subquery kinds can, so a caller that
    // needs those names has to look inside them itself.
    case E::Kind::Literal:
    case E::Kind::Parameter:
    case E::Kind::CountAll:
    case E::Kind::PatternComprehension:
    case E::Kind::ExistsSubquery:
    case E::Kind::PatternPredicate:
      break;
    case E::Kind::PropertyAccess:
      collect_variables(*e.as<E::PropertyAccess>().object, out);
      break;
    case E::Kind::IndexAccess: {
      auto& x = e.as<E::IndexAccess>();
      collect_variables(*x.object, out);
      collect_variables(*x.index, out);
      break;
    }
    case E::Kind::ListSlice: {
      auto& x = e.as<E::ListSlice>();
      collect_variables(*x.list, out);
      opt(x.lower);
      opt(x.upper);
      break;
    }
    case E::Kind::LabelCheck:
      collect_variables(*e.as<E::LabelCheck>().subject, out);
      break;
    case E::Kind::BinaryOp: {
      auto& x = e.as<E::BinaryOp>();
      collect_variables(*x.left, out);
      collect_variables(*x.right, out);
      break;
    }
    case E::Kind::StringPredicate: {
      auto& x = e.as<E::StringPredicate>();
      collect_variables(*x.left, out);
      collect_variables(*x.right, out);
      break;
    }
    case E::Kind::UnaryOp:
      collect_variables(*e.as<E::UnaryOp>().operand, out);
      break;
    case E::Kind::FunctionCall:
      for (const auto& a : e.as<FunctionCall>().arguments) collect_variables(a, out);
      break;
    case E::Kind::List:
      for (const auto& a : e.as<E::List>().elements) collect_variables(a, out);
      break;
    case E::Kind::Map:
      for (const auto& [k, v] : e.as<E::Map>().entries) collect_variables(v, out);
      break;
    case E::Kind::Case: {
      auto& c = e.as<CaseExpression>();
      opt(c.operand);
      for (const auto& a : c.alternatives) {
        collect_variables(a.when, out);
        collect_variables(a.then, out);
      }
      opt(c.default_);
      break;
    }
    // Only uses are pushed, not the binding: [x IN xs WHERE x > y | x] yields xs, x, y, x. A
    // caller after free variables has to drop x itself.
    case E::Kind::ListComprehension: {
      auto& c = e.as<ListComprehension>();
      collect_variables(*c.list, out);
      opt(c.filter);
      opt(c.projection);
      break;
    }
    case E::Kind::InPredicate: {
      auto& x = e.as<E::InPredicate>();
      collect_variables(*x.element, out);
      collect_variables(*x.list, out);
      break;
    }
    case E::Kind::NullPredicate:
      collect_variables(*e.as<E::NullPredicate>().subject, out);
      break;
    case E::Kind::Reduce: {
      auto& r = e.as<ReduceExpression>();
      collect_variables(*r.init, out);
      collect_variables(*r.list, out);
      collect_variables(*r.expression, out);
      break;
    }
    case E::Kind::Quantifier: {
      auto& q = e.as<QuantifierExpression>();
      collect_variables(*q.list, out);
      collect_variables(*q.condition, out);
      break;
    }
    case E::Kind::Parenthesized:
      collect_variables(*e.as<E::Parenthesized>().inner, out);
      break;
  }
}

std::vector<std::string> collect_variables(const Expression& e) {
  std::vector<std::string> out;
  collect_variables(e, out);
  return out;
}

namespace {

// The chain children of an operator node, detached from it.
template <class Push>
void detach_chain_children(Expression& e, Push push) {
  using E = Expression;
  // Only these four kinds are taken apart. Others, such as lists and calls, keep their children,
  // which go when the node itself is destroyed.
  switch (e.kind()) {
    case E::Kind::BinaryOp: {
      auto& b = std::get<E::BinaryOp>(e.v);
      push(b.left.release());
      push(b.right.release());
      break;
    }
    case E::Kind::UnaryOp:
      push(std::get<E::UnaryOp>(e.v).operand.release());
      break;
    case E::Kind::PropertyAccess:
      push(std::get<E::PropertyAccess>(e.v).object.release());
      break;
    case E::Kind::Parenthesized:
      push(std::get<E::Parenthesized>(e.v).inner.release());
      break;
    default:
      break;
  }
}

}  // namespace

void dismantle_operator_chains(Expression& e) noexcept {
  // A small fixed worklist: no allocation in a destructor. Chains keep it
  // short (one pending link per level at most for a one-sided chain); a
  // bushier tree that fills it is bounded in depth by its size and simply
  // recurses for the rest.
  std::unique_ptr<Expression> pending[64];
  std::size_t n = 0;
  // Takes ownership in either case, so a child that finds the list full is still freed, at the end
  // of this call.
  auto push = [&](std::unique_ptr<Expression> x) {
    if (!x) return;
    if (n < 64) pending[n++] = std::move(x);
    // else: x is destroyed here, recursively.
  };
  // Left goes in before right, so right is popped first. For ((a AND b) AND c) AND d that frees
  // the leaf d before the left link is opened, and no more than two slots are in use at any time.
  detach_chain_children(e, push);
  while (n > 0) {
    // Moved out of its slot first, because detaching its children may fill that slot again. By the
    // end of the round x has given up its chain children, so destroying it goes no deeper along
    // the chain.
    std::unique_ptr<Expression> x = std::move(pending[--n]);
    detach_chain_children(*x, push);
  }
}

// An empty item list gives an empty vector, which differs from nullopt.
std::optional<std::vector<std::string>> bare_variables(const Projection& p) {
  if (p.items.has_star()) return std::nullopt;
  std::vector<std::string> names;
  for (const ProjectionItem& it : p.items.items()) {
    const auto* v = it.expression.get_if<Expression::Variable>();
    // An alias equal to the name is no renaming: a, b AS b gives a and b, while a AS x gives
    // nullopt for the whole projection.
    if (!v || (it.alias && *it.alias != v->name)) return std::nullopt;
    names.push_back(v->name);
  }
  return names;
}

void conjoin(std::optional<Expression>& all, Expression x) {
  if (!all) {
    all = std::move(x);
    return;
  }
  // The old condition becomes the left operand, so adding a, b and c in turn gives (a AND b) AND
  // c. It is moved into the new node before all is overwritten, so nothing is copied.
  Expression::BinaryOp both;
  both.left = Owned<Expression>(std::move(*all));
  both.op = BinaryOperator::And;
  both.right = Owned<Expression>(std::move(x));
  all = Expression(std::move(both));
}

}  // namespace quarl

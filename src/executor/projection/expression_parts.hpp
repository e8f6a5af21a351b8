// The sub-expressions that aggregate detection and group evaluation look
// into, shared by both so that they always agree.
#pragma once

#include "ast/ast.hpp"
#include "executor/projection/aggregates.hpp"

namespace quarl {
namespace expression_parts {

using E = Expression;

// Every child expression of a node, in evaluation order, including the
// parts of comprehensions, quantifiers and reduce; patterns and subqueries
// are not entered (their aggregates belong to them).
template <class X, class F>
inline void for_each_child(X& e, F&& f) {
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

// An aggregate call itself: count(*), or a call of one of the ten names
// written without a namespace.
inline bool is_aggregate_call(const Expression& e) {
  if (e.kind() == E::Kind::CountAll) return true;
  auto* f = e.get_if<FunctionCall>();
  return f && f->namespace_.empty() && is_aggregate_function(f->name);
}

}  // namespace expression_parts
}  // namespace quarl

// Aggregate detection; see aggregates.hpp.
#include "executor/projection/aggregates.hpp"

#include "executor/evaluator/query_state.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl {

bool is_aggregate_function(std::string_view name) {
  std::string n = lower_case_full(name);
  for (std::string_view a : {"count", "sum", "avg", "min", "max", "collect", "stdev", "stdevp",
                             "percentilecont", "percentiledisc"})
    if (n == a) return true;
  return false;
}

bool contains_aggregate(const Expression& e) {
  using E = Expression;
  auto any = [](const std::vector<Expression>& xs) {
    for (const Expression& x : xs)
      if (contains_aggregate(x)) return true;
    return false;
  };
  auto opt = [](const Owned<Expression>& x) { return x && contains_aggregate(*x); };
  switch (e.kind()) {
    case E::Kind::CountAll:
      return true;
    case E::Kind::FunctionCall: {
      auto& f = e.as<FunctionCall>();
      if (f.namespace_.empty() ? is_aggregate_function(f.name) : false) return true;
      return any(f.arguments);
    }
    case E::Kind::PropertyAccess:
      return contains_aggregate(*e.as<E::PropertyAccess>().object);
    case E::Kind::IndexAccess:
      return contains_aggregate(*e.as<E::IndexAccess>().object) ||
             contains_aggregate(*e.as<E::IndexAccess>().index);
    case E::Kind::ListSlice: {
      auto& x = e.as<E::ListSlice>();
      return contains_aggregate(*x.list) || opt(x.lower) || opt(x.upper);
    }
    case E::Kind::BinaryOp:
      return contains_aggregate(*e.as<E::BinaryOp>().left) ||
             contains_aggregate(*e.as<E::BinaryOp>().right);
    case E::Kind::UnaryOp:
      return contains_aggregate(*e.as<E::UnaryOp>().operand);
    case E::Kind::List:
      return any(e.as<E::List>().elements);
    case E::Kind::Map:
      for (const auto& [k, v] : e.as<E::Map>().entries)
        if (contains_aggregate(v)) return true;
      return false;
    case E::Kind::Case: {
      auto& c = e.as<CaseExpression>();
      if (opt(c.operand) || opt(c.default_)) return true;
      for (const CaseAlternative& a : c.alternatives)
        if (contains_aggregate(a.when) || contains_aggregate(a.then)) return true;
      return false;
    }
    case E::Kind::ListComprehension: {
      auto& c = e.as<ListComprehension>();
      return contains_aggregate(*c.list) || opt(c.filter) || opt(c.projection);
    }
    case E::Kind::StringPredicate:
      return contains_aggregate(*e.as<E::StringPredicate>().left) ||
             contains_aggregate(*e.as<E::StringPredicate>().right);
    case E::Kind::InPredicate:
      return contains_aggregate(*e.as<E::InPredicate>().element) ||
             contains_aggregate(*e.as<E::InPredicate>().list);
    case E::Kind::NullPredicate:
      return contains_aggregate(*e.as<E::NullPredicate>().subject);
    case E::Kind::Reduce: {
      auto& r = e.as<ReduceExpression>();
      return contains_aggregate(*r.init) || contains_aggregate(*r.list) ||
             contains_aggregate(*r.expression);
    }
    case E::Kind::Quantifier:
      return contains_aggregate(*e.as<QuantifierExpression>().list) ||
             contains_aggregate(*e.as<QuantifierExpression>().condition);
    default:
      return false;
  }
}

bool projection_aggregates(const Projection& p) {
  for (const ProjectionItem& it : p.items.items())
    if (contains_aggregate(it.expression)) return true;
  return false;
}

}  // namespace quarl

// Non-generic parts of the projection.
#include "executor/projection/projection.hpp"

#include <algorithm>

#include "executor/projection/column_name.hpp"

namespace quarl {

namespace {

// Decides whether a projection can be evaluated twice over the same rows, and lists the columns
// its explicit items name. The test recurses through the item and ORDER BY expressions, and the
// first part that may not repeat ends it with false. project_row_stream asks before it tries
// select_first_rows, which can give up on its keys after rows were read, so that every row is
// evaluated again. On false the rows are stored and sorted instead.
bool repeatable(const Expression& e, const QueryState& st) {
  using E = Expression;
  // Absent optional parts are null and count as repeatable: a slice without an upper bound is
  // judged by its list and lower bound alone.
  auto all = [&](std::initializer_list<const Expression*> xs) {
    for (const Expression* x : xs)
      if (x && !repeatable(*x, st)) return false;
    return true;
  };
  switch (e.kind()) {
    case E::Kind::Literal:
    case E::Kind::Parameter:
    case E::Kind::Variable:
      return true;
    case E::Kind::PropertyAccess:
      return repeatable(*e.as<E::PropertyAccess>().object, st);
    case E::Kind::IndexAccess:
      return all({e.as<E::IndexAccess>().object.get(), e.as<E::IndexAccess>().index.get()});
    case E::Kind::ListSlice: {
      auto& x = e.as<E::ListSlice>();
      return all({x.list.get(), x.lower.get(), x.upper.get()});
    }
    case E::Kind::LabelCheck:
      return repeatable(*e.as<E::LabelCheck>().subject, st);
    case E::Kind::BinaryOp:
      return all({e.as<E::BinaryOp>().left.get(), e.as<E::BinaryOp>().right.get()});
    case E::Kind::UnaryOp:
      return repeatable(*e.as<E::UnaryOp>().operand, st);
    case E::Kind::FunctionCall: {
      auto& f = e.as<FunctionCall>();
      // A call not resolved yet is looked up here; the expression is const, so the index is not
      // stored in it.
      std::uint32_t r = f.resolved != kUnresolved ? f.resolved : resolve_function(st, f);
      // The bounds test comes first because the lookup may give no valid index; then the arguments
      // alone decide. Any other function whose value changes between calls has to be refused here
      // too.
      if (r < st.functions.size() && st.functions.entries()[r].key == "rand") return false;
      for (const Expression& a : f.arguments)
        if (!repeatable(a, st)) return false;
      return true;
    }
    case E::Kind::List:
      for (const Expression& x : e.as<E::List>().elements)
        if (!repeatable(x, st)) return false;
      return true;
    case E::Kind::Map:
      for (const auto& [k, x] : e.as<E::Map>().entries)
        if (!repeatable(x, st)) return false;
      return true;
    case E::Kind::Case: {
      auto& c = e.as<CaseExpression>();
      if (!all({c.operand.get(), c.default_.get()})) return false;
      for (const CaseAlternative& a : c.alternatives)
        if (!repeatable(a.when, st) || !repeatable(a.then, st)) return false;
      return true;
    }
    case E::Kind::ListComprehension: {
      auto& c = e.as<ListComprehension>();
      return all({c.list.get(), c.filter.get(), c.projection.get()});
    }
    case E::Kind::StringPredicate:
      return all({e.as<E::StringPredicate>().left.get(), e.as<E::StringPredicate>().right.get()});
    case E::Kind::InPredicate:
      return all({e.as<E::InPredicate>().element.get(), e.as<E::InPredicate>().list.get()});
    case E::Kind::NullPredicate:
      return repeatable(*e.as<E::NullPredicate>().subject, st);
    case E::Kind::Reduce: {
      auto& r = e.as<ReduceExpression>();
      return all({r.init.get(), r.list.get(), r.expression.get()});
    }
    case E::Kind::Quantifier: {
      auto& q = e.as<QuantifierExpression>();
      return all({q.list.get(), q.condition.get()});
    }
    case E::Kind::Parenthesized:
      return repeatable(*e.as<E::Parenthesized>().inner, st);
    // A kind added to Expression lands here until it gets a case; false costs only the heap
    // selection, while a wrong true could mix values of two evaluations.
    default:  // pattern forms, subqueries, count(*)
      return false;
  }
}

}  // namespace

// SKIP and LIMIT are not looked at: they read the base bindings, not the rows, and the window is
// computed once and handed on to finish.
bool projection_repeatable(const Projection& p, const QueryState& state) {
  for (const ProjectionItem& it : p.items.items())
    if (!repeatable(it.expression, state)) return false;
  if (p.order_by)
    for (const OrderItem& o : *p.order_by)
      if (!repeatable(o.expression, state)) return false;
  return true;
}

std::vector<NameId> explicit_columns(NameTable& names, const Projection& p) {
  std::vector<NameId> out;
  for (const ProjectionItem& it : p.items.items()) {
    NameId n = intern_column_name(names, it);
    // Positions here are not item positions once a name repeats: items a, b, a, c give a, b, c,
    // with c at 2 instead of 3.
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

}  // namespace quarl

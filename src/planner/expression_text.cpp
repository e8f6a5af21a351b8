// Expressions as query text; see expression_text.hpp.
#include "planner/expression_text.hpp"

#include "executor/functions/scalar.hpp"

namespace quarl {
namespace {

using E = Expression;

// Higher numbers bind tighter, and operand() only compares them, so their order matters and not
// their size. The comparisons and the regex match share the default, 4, above AND at 3 and below
// addition at 5. An operator added to the enum without a case here also gets 4.
int strength(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or:
      return 1;
    case BinaryOperator::Xor:
      return 2;
    case BinaryOperator::And:
      return 3;
    case BinaryOperator::Add:
    case BinaryOperator::Subtract:
      return 5;
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo:
      return 6;
    case BinaryOperator::Power:
      return 7;
    default:
      return 4;
  }
}

// The spaces are part of each text, so the BinaryOp case adds none. The fallback after the switch
// is reached only by a value that has no case.
const char* op_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add:
      return " + ";
    case BinaryOperator::Subtract:
      return " - ";
    case BinaryOperator::Multiply:
      return " * ";
    case BinaryOperator::Divide:
      return " / ";
    case BinaryOperator::Modulo:
      return " % ";
    case BinaryOperator::Power:
      return " ^ ";
    case BinaryOperator::Equal:
      return " = ";
    case BinaryOperator::NotEqual:
      return " <> ";
    case BinaryOperator::LessThan:
      return " < ";
    case BinaryOperator::LessThanOrEqual:
      return " <= ";
    case BinaryOperator::GreaterThan:
      return " > ";
    case BinaryOperator::GreaterThanOrEqual:
      return " >= ";
    case BinaryOperator::And:
      return " AND ";
    case BinaryOperator::Or:
      return " OR ";
    case BinaryOperator::Xor:
      return " XOR ";
    case BinaryOperator::RegexMatch:
      return " =~ ";
  }
  return " ? ";
}

// Declared ahead because join() and operand() call it and it calls them, for nested expressions.
void text(std::string& out, const Expression& e);

// The separator goes before each element except the first, so an empty list writes nothing and
// gives `f()` or `[]`.
void join(std::string& out, const std::vector<Expression>& xs) {
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i) out += ", ";
    text(out, xs[i]);
  }
}

// Adds the parentheses a tree implies but does not hold. For a product whose left side is the sum
// a + b, strength 5 is below the parent's 6, giving `(a + b) * c`. A Parenthesized child is no
// BinaryOp here and writes its own pair, so none is doubled.
void operand(std::string& out, const Expression& x, int parent) {
  auto* b = x.get_if<E::BinaryOp>();
  bool paren = b && strength(b->op) < parent;
  if (paren) out += '(';
  text(out, x);
  if (paren) out += ')';
}

// Appends to out and never clears it, so callers can write around the nested text. Children are
// dereferenced unchecked, except the bounds of a slice, so the others must not be null.
void text(std::string& out, const Expression& e) {
  switch (e.kind()) {
    case E::Kind::Literal: {
      const Literal& l = e.as<Literal>();
      switch (l.kind()) {
        case Literal::Kind::Null:
          out += "null";
          break;
        case Literal::Kind::Boolean:
          out += l.as_bool() ? "true" : "false";
          break;
        case Literal::Kind::Integer:
          out += std::to_string(l.as_int());
          break;
        case Literal::Kind::Float:
          // std::to_string would write six decimals, turning 0.5 into `0.500000`.
          append_float_text(out, l.as_float());
          break;
        case Literal::Kind::String:
          out += '\'';
          out += l.as_string();
          out += '\'';
          break;
      }
      return;
    }
    case E::Kind::Parameter:
      out += '$';
      out += e.as<E::Parameter>().name;
      return;
    case E::Kind::Variable:
      out += e.as<E::Variable>().name;
      return;
    case E::Kind::PropertyAccess: {
      auto& p = e.as<E::PropertyAccess>();
      // An indexed or sliced object is wrapped before the dot, as in `(xs[0]).name`; other kinds
      // are written bare.
      bool paren = p.object->is<E::IndexAccess>() || p.object->is<E::ListSlice>();
      if (paren) out += '(';
      text(out, *p.object);
      if (paren) out += ')';
      out += '.';
      out += p.key;
      return;
    }
    case E::Kind::IndexAccess: {
      auto& x = e.as<E::IndexAccess>();
      text(out, *x.object);
      out += '[';
      text(out, *x.index);
      out += ']';
      return;
    }
    case E::Kind::ListSlice: {
      auto& x = e.as<E::ListSlice>();
      text(out, *x.list);
      out += '[';
      // Either bound may be null, giving `xs[1..]`, `xs[..3]` or `xs[..]`. The dots are written
      // regardless, which keeps a slice distinct from an index.
      if (x.lower) text(out, *x.lower);
      out += "..";
      if (x.upper) text(out, *x.upper);
      out += ']';
      return;
    }
    case E::Kind::LabelCheck: {
      auto& l = e.as<E::LabelCheck>();
      text(out, *l.subject);
      for (const std::string& label : l.labels) {
        out += ':';
        out += label;
      }
      return;
    }
    case E::Kind::BinaryOp: {
      auto& b = e.as<E::BinaryOp>();
      // Both sides are measured against this operator: an OR (1) under an AND (3) gives `(a OR b)
      // AND c`, while an AND under an OR stays bare.
      int s = strength(b.op);
      operand(out, *b.left, s);
      out += op_text(b.op);
      operand(out, *b.right, s);
      return;
    }
    case E::Kind::UnaryOp: {
      auto& u = e.as<E::UnaryOp>();
      out += u.op == UnaryOperator::Not ? "NOT " : u.op == UnaryOperator::Negate ? "-" : "+";
      text(out, *u.operand);
      return;
    }
    case E::Kind::FunctionCall: {
      auto& f = e.as<FunctionCall>();
      out += f.name;
      out += f.distinct ? "(DISTINCT " : "(";
      join(out, f.arguments);
      out += ')';
      return;
    }
    case E::Kind::List:
      out += '[';
      join(out, e.as<E::List>().elements);
      out += ']';
      return;
    case E::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : e.as<E::Map>().entries) {
        if (!first) out += ", ";
        first = false;
        out += std::string_view(k);
        out += ": ";
        text(out, v);
      }
      out += '}';
      return;
    }
    // The operand and branches are not visited, so two different CASEs give the same text. Equal
    // text therefore does not prove equal expressions.
    case E::Kind::Case:
      out += "CASE";
      return;
    case E::Kind::ListComprehension:
    case E::Kind::PatternComprehension:
      out += "[...]";
      return;
    case E::Kind::ExistsSubquery:
      out += "EXISTS {...}";
      return;
    case E::Kind::CountAll:
      out += "count(*)";
      return;
    case E::Kind::StringPredicate: {
      auto& s = e.as<E::StringPredicate>();
      text(out, *s.left);
      // CONTAINS is the fallback for whatever is neither of the two tested operators.
      out += s.op == StringOperator::StartsWith ? " STARTS WITH "
             : s.op == StringOperator::EndsWith ? " ENDS WITH "
                                                : " CONTAINS ";
      text(out, *s.right);
      return;
    }
    case E::Kind::InPredicate: {
      auto& x = e.as<E::InPredicate>();
      text(out, *x.element);
      out += " IN ";
      text(out, *x.list);
      return;
    }
    case E::Kind::NullPredicate: {
      auto& n = e.as<E::NullPredicate>();
      text(out, *n.subject);
      out += n.is_null ? " IS NULL" : " IS NOT NULL";
      return;
    }
    case E::Kind::Reduce:
      out += "reduce(...)";
      return;
    case E::Kind::Quantifier:
      out += "quantifier(...)";
      return;
    case E::Kind::PatternPredicate:
      out += "(pattern)";
      return;
    // Parentheses held in the tree are kept even where operand() would add none, so `a - (b - c)`
    // keeps its grouping.
    case E::Kind::Parenthesized:
      out += '(';
      text(out, *e.as<E::Parenthesized>().inner);
      out += ')';
      return;
  }
}

}  // namespace

// column_of() in inline_with.cpp falls back on this text and matches names by it, so a changed
// spelling here changes column names too.
std::string expression_text(const Expression& e) {
  std::string out;
  text(out, e);
  return out;
}

}  // namespace quarl

// Planning the pattern forms and EXISTS subqueries; see form_plan.hpp.
#include "executor/evaluator/form_plan.hpp"

#include <algorithm>

#include "support/hash_tables.hpp"

#include "executor/clauses/match.hpp"
#include "executor/projection/aggregates.hpp"
#include "support/stack_guard.hpp"

namespace quarl {
namespace {

using E = Expression;
using Scope = FlatHashMap<NameId, BoundKind>;

// The first kind sticks while later bindings agree. A different kind turns the entry into Other
// for good, so (a)-[a]->() leaves a as Other. Unnamed pattern elements are skipped.
void bind(Scope& scope, NameId name, BoundKind kind) {
  if (name == kNoName) return;
  auto [it, fresh] = scope.try_emplace(name, kind);
  if (!fresh && it->second != kind) it->second = BoundKind::Other;
}

// The variables a pattern binds, by kind.
void bind_pattern(Scope& scope, const PatternPlan& p) {
  for (const PartPlan& part : p.parts) {
    bind(scope, part.path_var, BoundKind::Other);
    bind(scope, part.start.var, BoundKind::Node);
    for (const StepPlan& s : part.steps) {
      bind(scope, s.rel.var, s.rel.variable_length ? BoundKind::Other : BoundKind::Relationship);
      bind(scope, s.node.var, BoundKind::Node);
    }
  }
}

// Whether an expression cannot fail, given what the scope binds and the
// checks it adds on the caller's bindings. Safe: literals, parameters the
// query supplies, bound variables, property access on a variable,
// label tests, comparisons, AND, OR, XOR, NOT, IS [NOT] NULL, parentheses.
struct SafetyWalk {
  QueryState& st;
  const Scope& scope;
  SafetyPlan& out;

  NameId name_of(const E::Variable& v) {
    return v.symbol != kUnresolved ? NameId(v.symbol) : st.names.intern(v.name);
  }

  // Records a condition on the caller for each name read. A property read is recorded even for a
  // name the pattern binds, because the caller may bind that name too and its value then decides
  // whether the read can fail.
  void need(NameId name, bool property) {
    auto it = scope.find(name);
    BoundKind kind = it == scope.end() ? BoundKind::None : it->second;
    // Bound by the subquery and only read: nothing the caller can change.
    if (!property && kind != BoundKind::None) return;
    for (const CallerCheck& c : out.checks)
      if (c.name == name && c.property == property) return;
    out.checks.push_back(CallerCheck{name, property, kind});
  }

  // False means the expression may fail. Checks gathered before a false result stay in out, which
  // does no harm because safe then goes false and the checks no longer count.
  bool expr(const Expression& e) {
    // Nesting too deep to walk counts as able to fail, which costs only the early stop.
    if (stack_exhausted()) return false;
    switch (e.kind()) {
      case E::Kind::Literal:
        return true;
      case E::Kind::Parameter: {
        const auto& p = e.as<E::Parameter>();
        if (p.index != kUnresolved) return p.index != kMissingParameter;
        return st.parameters.find(p.name) != nullptr;
      }
      case E::Kind::Variable:
        need(name_of(e.as<E::Variable>()), false);
        return true;
      case E::Kind::PropertyAccess: {
        // Only a property read directly off a variable passes. In a.b.c the object of the outer
        // access is itself a property access, so the walk gives up.
        const auto* v = e.as<E::PropertyAccess>().object->get_if<E::Variable>();
        if (!v) return false;
        need(name_of(*v), true);
        return true;
      }
      case E::Kind::LabelCheck:
        return expr(*e.as<E::LabelCheck>().subject);
      case E::Kind::BinaryOp: {
        const auto& b = e.as<E::BinaryOp>();
        const bool logical = b.op == BinaryOperator::And || b.op == BinaryOperator::Or ||
                             b.op == BinaryOperator::Xor;
        return (is_comparison(b.op) || logical) && expr(*b.left) && expr(*b.right);
      }
      case E::Kind::UnaryOp: {
        const auto& u = e.as<E::UnaryOp>();
        // Negation and unary plus return a type error on some operands, so Not alone passes.
        return u.op == UnaryOperator::Not && expr(*u.operand);
      }
      case E::Kind::NullPredicate:
        return expr(*e.as<E::NullPredicate>().subject);
      case E::Kind::Parenthesized:
        return expr(*e.as<E::Parenthesized>().inner);
      // Anything not listed counts as able to fail. A new expression kind is therefore handled
      // conservatively until it gets a case here.
      default:
        return false;
    }
  }
};

// The verdict only moves from safe to unsafe, and once unsafe no further expression is walked.
void check(QueryState& st, const Scope& scope, SafetyPlan& out, const Expression& e) {
  if (out.safe && !SafetyWalk{st, scope, out}.expr(e)) out.safe = false;
}

// The property maps of a pattern: evaluated against the rows so far.
void check_maps(QueryState& st, const Scope& scope, SafetyPlan& out, const PatternPlan& p) {
  auto maps = [&](const PropertyPlan& m) {
    if (m.kind != PropertyPlan::Kind::Map) return;  // a $name map places no condition when it is no map
    for (const Expression* v : m.values) check(st, scope, out, *v);
  };
  for (const PartPlan& part : p.parts) {
    maps(part.start.props);
    for (const StepPlan& s : part.steps) {
      maps(s.rel.props);
      maps(s.node.props);
    }
  }
}

// Walks the clauses in order while scope grows, so each expression is judged against the names
// bound before it.
ExistsPartPlan plan_part(QueryState& st, const SingleQuery& q) {
  ExistsPartPlan part;
  Scope scope;
  SafetyPlan& rest = part.rest;
  for (std::size_t ci = 0; ci < q.clauses.size(); ++ci) {
    const Clause& c = q.clauses[ci];
    if (c.kind() == Clause::Kind::Return) {
      part.ret = &c.get<Clause::Kind::Return>().projection;
      break;
    }
    ExistsClausePlan cp;
    cp.clause = &c;
    const MatchClause* m = c.match();
    if (m) {
      cp.pattern = plan_pattern(st, m->pattern);
      // The rows build no more than the rest of the part reads.
      apply_usage(st, *cp.pattern,
                  match_usage(*m, std::span<const Clause>(q.clauses).subspan(ci + 1), true));
      if (c.kind() == Clause::Kind::OptionalMatch)
        for (const std::string& v : pattern_variables(m->pattern.parts)) {
          NameId s = st.names.intern(v);
          if (std::find(cp.declared.begin(), cp.declared.end(), s) == cp.declared.end())
            cp.declared.push_back(s);
        }
    }
    // Must be read before the push below, which makes the list non-empty.
    const bool first = part.clauses.empty();
    part.clauses.push_back(std::move(cp));
    // Clauses after an unsafe one still get their patterns planned above, since evaluation needs
    // them either way. Only the safety analysis stops.
    if (!rest.safe) continue;
    if (!m) {
      rest.safe = false;
      continue;
    }
    // cp has been moved from, so the pattern is read back from the list. The reference holds until
    // the next push_back, in the next round.
    const PatternPlan& p = *part.clauses.back().pattern;
    for (const PartPlan& pp : p.parts)
      if (pp.malformed) rest.safe = false;
    // Maps are checked before this pattern's names are bound, and WHERE after. In a first clause
    // (a)-->(b {x: a.y}) the read of a is recorded with kind None, so only a caller that binds a
    // satisfies it.
    check_maps(st, scope, first ? part.first_maps : rest, p);
    bind_pattern(scope, p);
    if (m->where_clause) check(st, scope, rest, *m->where_clause);
  }
  // RETURN is not counted: 32 clauses before it still stream, 33 do not.
  part.streamable = part.clauses.size() <= kMaxStreamedClauses;
  if (part.ret && rest.safe) {
    const Projection& r = *part.ret;
    // With these, a row reaching RETURN does not settle the answer: SKIP 1 drops the first row,
    // LIMIT 0 drops them all, and count(*) yields a row from no input.
    if (r.distinct || r.order_by || r.skip || r.limit || projection_aggregates(r)) rest.safe = false;
    for (const ProjectionItem& it : r.items.items()) check(st, scope, rest, it.expression);
  }
  return part;
}

}  // namespace

FormPlan plan_pattern_form(QueryState& st, const Pattern& p, std::optional<std::string_view> path_variable) {
  FormPlan f;
  f.pattern = plan_pattern(st, p, path_variable);
  return f;
}

// Each part is planned with a scope of its own, so a name bound in one part does not count as
// bound in another.
FormPlan plan_exists(QueryState& st, const Query& q) {
  FormPlan f;
  f.parts.reserve(q.parts.size());
  for (const SingleQuery& part : q.parts) f.parts.push_back(plan_part(st, part));
  return f;
}

}  // namespace quarl

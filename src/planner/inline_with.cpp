// Folding WITHs that only name values; see inline_with.hpp.
#include "planner/inline_with.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/walk.hpp"
#include "planner/expression_text.hpp"

namespace quarl::plan {

namespace {

using E = Expression;

// What a name holds for sure, before the WITH: a node or relationship (or
// Null), whose properties can be read without failing, or anything else.
enum class Holds : std::uint8_t { Entity, Other };
using Names = std::vector<std::pair<std::string, Holds>>;

const Holds* find(const Names& names, const std::string& n) {
  for (const auto& [name, h] : names)
    if (name == n) return &h;
  return nullptr;
}

void bind(Names& names, const std::string& n, Holds h) {
  for (auto& [name, had] : names)
    if (name == n) {
      if (had != h) had = Holds::Other;
      return;
    }
  names.emplace_back(n, h);
}

std::string column_of(const ProjectionItem& it) {
  if (it.alias) return *it.alias;
  if (it.original_text) return *it.original_text;
  return expression_text(it.expression);
}

const Expression& unwrapped(const Expression& e) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<E::Parenthesized>()) x = p->inner.get();
  return *x;
}

// The names bound before clause `end`, or none when a clause before it is
// one this does not follow (updates, calls, shortest paths).
std::optional<Names> names_before(const SingleQuery& q, std::size_t end) {
  Names names;
  for (std::size_t i = 0; i < end; ++i) {
    const Clause& c = q.clauses[i];
    if (const MatchClause* m = c.match()) {
      for (const PatternPart& part : m->pattern.parts) {
        const auto* chain = std::get_if<PatternChain>(&part.element.v);
        if (!chain) return std::nullopt;
        if (part.variable) bind(names, *part.variable, Holds::Other);
        if (chain->start.variable) bind(names, *chain->start.variable, Holds::Entity);
        for (const auto& [rel, node] : chain->chain) {
          if (rel.variable) bind(names, *rel.variable, rel.length ? Holds::Other : Holds::Entity);
          if (node.variable) bind(names, *node.variable, Holds::Entity);
        }
      }
      continue;
    }
    if (c.kind() == Clause::Kind::Unwind) {
      bind(names, c.get<Clause::Kind::Unwind>().variable, Holds::Other);
      continue;
    }
    if (c.kind() != Clause::Kind::With) return std::nullopt;
    const Projection& p = c.get<Clause::Kind::With>().projection;
    if (p.items.is_all()) continue;
    Names after = p.items.has_star() ? names : Names{};
    for (const ProjectionItem& it : p.items.items()) {
      const auto* v = unwrapped(it.expression).get_if<E::Variable>();
      const Holds* h = v ? find(names, v->name) : nullptr;
      bind(after, column_of(it), h ? *h : Holds::Other);
    }
    names = std::move(after);
  }
  return names;
}

// An operand read without failing: a literal, a node or relationship (or
// Null), or a property of one.
bool safe_operand(const Expression& e, const Names& names) {
  const Expression& x = unwrapped(e);
  if (x.is<Literal>()) return true;
  const Expression* v = &x;
  if (const auto* p = x.get_if<E::PropertyAccess>()) v = &unwrapped(*p->object);
  const auto* var = v->get_if<E::Variable>();
  const Holds* h = var ? find(names, var->name) : nullptr;
  return h && *h == Holds::Entity;
}

// A test whose value is always true, false or Null and whose evaluation
// cannot fail: comparisons and null tests of safe operands, joined by the
// boolean operators.
bool plain_test(const Expression& e, const Names& names) {
  const Expression& x = unwrapped(e);
  if (const auto* l = x.get_if<Literal>()) return std::holds_alternative<bool>(l->v) || l->is_null();
  if (const auto* n = x.get_if<E::NullPredicate>()) return safe_operand(*n->subject, names);
  if (const auto* u = x.get_if<E::UnaryOp>()) return u->op == UnaryOperator::Not && plain_test(*u->operand, names);
  const auto* b = x.get_if<E::BinaryOp>();
  if (!b) return false;
  if (b->op == BinaryOperator::And || b->op == BinaryOperator::Or || b->op == BinaryOperator::Xor)
    return plain_test(*b->left, names) && plain_test(*b->right, names);
  return is_comparison(b->op) && safe_operand(*b->left, names) && safe_operand(*b->right, names);
}

// A WITH item the fold may evaluate any number of times: a bound variable,
// a property of a bound node or relationship, a literal, a plain test, or
// a CASE of those.
bool foldable(const Expression& e, const Names& names) {
  const Expression& x = unwrapped(e);
  if (x.is<Literal>()) return true;
  if (const auto* v = x.get_if<E::Variable>()) return find(names, v->name) != nullptr;
  if (const auto* p = x.get_if<E::PropertyAccess>()) {
    const auto* v = unwrapped(*p->object).get_if<E::Variable>();
    const Holds* h = v ? find(names, v->name) : nullptr;
    return h && *h == Holds::Entity;
  }
  if (const auto* c = x.get_if<CaseExpression>()) {
    if ((c->operand && !foldable(*c->operand, names)) || (c->default_ && !foldable(*c->default_, names)))
      return false;
    for (const CaseAlternative& a : c->alternatives)
      if (!foldable(a.when, names) || !foldable(a.then, names)) return false;
    return true;
  }
  return plain_test(x, names);
}

using Defs = std::vector<std::pair<std::string, const Expression*>>;

const Expression* def_of(const Defs& defs, const std::string& n) {
  for (const auto& [name, e] : defs)
    if (name == n) return e;
  return nullptr;
}

// Replaces each variable by its definition, leaving those of `keep` as
// they are. False for a variable in neither, or for anything that binds
// names of its own or holds a pattern (not followed).
bool substitute(Expression& e, const Defs& defs, const std::vector<std::string>& keep) {
  auto sub = [&](Owned<Expression>& x) { return !x || substitute(*x, defs, keep); };
  switch (e.kind()) {
    case E::Kind::Literal:
    case E::Kind::Parameter:
    case E::Kind::CountAll:
      return true;
    case E::Kind::Variable: {
      const std::string& n = e.as<E::Variable>().name;
      if (std::find(keep.begin(), keep.end(), n) != keep.end()) return true;
      const Expression* d = def_of(defs, n);
      if (!d) return false;
      e = clone_expression(*d);
      return true;
    }
    case E::Kind::PropertyAccess:
      return sub(e.as<E::PropertyAccess>().object);
    case E::Kind::IndexAccess:
      return sub(e.as<E::IndexAccess>().object) && sub(e.as<E::IndexAccess>().index);
    case E::Kind::ListSlice:
      return sub(e.as<E::ListSlice>().list) && sub(e.as<E::ListSlice>().lower) && sub(e.as<E::ListSlice>().upper);
    case E::Kind::LabelCheck:
      return sub(e.as<E::LabelCheck>().subject);
    case E::Kind::BinaryOp:
      return sub(e.as<E::BinaryOp>().left) && sub(e.as<E::BinaryOp>().right);
    case E::Kind::UnaryOp:
      return sub(e.as<E::UnaryOp>().operand);
    case E::Kind::FunctionCall:
      for (Expression& a : e.as<FunctionCall>().arguments)
        if (!substitute(a, defs, keep)) return false;
      return true;
    case E::Kind::List:
      for (Expression& a : e.as<E::List>().elements)
        if (!substitute(a, defs, keep)) return false;
      return true;
    case E::Kind::Map:
      for (auto& [k, v] : e.as<E::Map>().entries)
        if (!substitute(v, defs, keep)) return false;
      return true;
    case E::Kind::Case: {
      auto& c = e.as<CaseExpression>();
      if (!sub(c.operand) || !sub(c.default_)) return false;
      for (CaseAlternative& a : c.alternatives)
        if (!substitute(a.when, defs, keep) || !substitute(a.then, defs, keep)) return false;
      return true;
    }
    case E::Kind::StringPredicate:
      return sub(e.as<E::StringPredicate>().left) && sub(e.as<E::StringPredicate>().right);
    case E::Kind::InPredicate:
      return sub(e.as<E::InPredicate>().element) && sub(e.as<E::InPredicate>().list);
    case E::Kind::NullPredicate:
      return sub(e.as<E::NullPredicate>().subject);
    case E::Kind::Parenthesized:
      return sub(e.as<E::Parenthesized>().inner);
    default:
      return false;
  }
}

// Whether every variable e reads is one of `names` (and e binds none of its own).
bool reads_only(const Expression& e, const std::vector<std::string>& names) {
  Expression copy = clone_expression(e);
  return substitute(copy, {}, names);
}

// Folds the WITH at clause i into clause i + 1; false, changing nothing,
// where it may not.
bool fold_at(SingleQuery& q, std::size_t i, AggregatesFn aggregates) {
  const Clause& c = q.clauses[i];
  const Clause& next = q.clauses[i + 1];
  if (c.kind() != Clause::Kind::With) return false;
  if (next.kind() != Clause::Kind::With && next.kind() != Clause::Kind::Return) return false;
  const WithClause& w = c.get<Clause::Kind::With>();
  const Projection& p = w.projection;
  if (p.items.has_star() || p.order_by || p.skip || p.limit || p.items.items().empty()) return false;
  const auto names = names_before(q, i);
  if (!names) return false;
  Defs defs;
  for (const ProjectionItem& it : p.items.items()) {
    if (!foldable(it.expression, *names)) return false;
    defs.emplace_back(column_of(it), &it.expression);
  }
  // A WITH of bare variables, none renamed, without DISTINCT: the planner
  // passes it through already.
  bool bare = !p.distinct;
  for (const ProjectionItem& it : p.items.items()) {
    const auto* v = unwrapped(it.expression).get_if<E::Variable>();
    bare = bare && v && column_of(it) == v->name;
  }
  // With a WHERE, where_into_match may take the WHERE first.
  if (bare && w.where_clause) return false;

  const Projection& np = next.kind() == Clause::Kind::With ? next.get<Clause::Kind::With>().projection
                                                           : next.get<Clause::Kind::Return>().projection;
  if (np.items.has_star()) return false;
  std::vector<std::string> columns;
  for (const ProjectionItem& it : np.items.items()) columns.push_back(column_of(it));
  const bool grouped = aggregates(np);
  // The WITH's own names, which its WHERE and the next clause may read.
  std::vector<std::string> outputs;
  for (const auto& [n, e] : defs) outputs.push_back(n);

  Projection folded = clone_projection(np);
  if (p.distinct) {
    // Only into a projection that passes each of its names on once, as it is.
    if (grouped || np.items.items().size() != defs.size()) return false;
    for (const ProjectionItem& it : np.items.items()) {
      const auto* v = unwrapped(it.expression).get_if<E::Variable>();
      if (!v || column_of(it) != v->name || !def_of(defs, v->name)) return false;
    }
    for (std::size_t a = 0; a < columns.size(); ++a)
      for (std::size_t b = a + 1; b < columns.size(); ++b)
        if (columns[a] == columns[b]) return false;
    folded.distinct = true;
  }
  auto& items = std::get<ProjectionItems::Explicit>(folded.items.v).items;
  for (ProjectionItem& it : items) {
    const std::string name = column_of(it);
    if (!substitute(it.expression, defs, {})) return false;
    it.alias = name;
  }
  if (folded.order_by) {
    for (OrderItem& o : *folded.order_by) {
      // A DISTINCT or grouped projection orders by its own columns alone.
      if (grouped || folded.distinct) {
        if (!reads_only(o.expression, columns)) return false;
        continue;
      }
      // Otherwise a name is its own column first, else the WITH's; a
      // definition may not read a name the projection rebinds to another
      // value.
      for (const std::string& v : collect_variables(o.expression)) {
        if (std::find(columns.begin(), columns.end(), v) != columns.end()) continue;
        const Expression* d = def_of(defs, v);
        if (!d) return false;
        for (const std::string& read : collect_variables(*d)) {
          auto at = std::find(columns.begin(), columns.end(), read);
          if (at == columns.end()) continue;
          const auto* same = unwrapped(items[std::size_t(at - columns.begin())].expression).get_if<E::Variable>();
          if (!same || same->name != read) return false;
        }
      }
      if (!substitute(o.expression, defs, columns)) return false;
    }
  }
  // The next WITH's WHERE sees that WITH's own columns.
  if (next.kind() == Clause::Kind::With) {
    const auto& nw = next.get<Clause::Kind::With>().where_clause;
    if (nw && !reads_only(*nw, columns)) return false;
  }
  // The WITH's WHERE, over its definitions, filters the variables they read.
  std::optional<Clause> filter;
  if (w.where_clause) {
    Expression cond = clone_expression(*w.where_clause);
    if (!substitute(cond, defs, {})) return false;
    std::vector<std::string> read;
    for (const auto& [n, e] : defs)
      for (const std::string& v : collect_variables(*e))
        if (std::find(read.begin(), read.end(), v) == read.end()) read.push_back(v);
    if (read.empty()) return false;
    WithClause pass;
    ProjectionItemList list;
    for (const std::string& v : read) list.items.push_back(ProjectionItem{Expression(E::Variable{v}), std::nullopt, v});
    pass.projection.items.v = std::move(list);
    pass.where_clause = std::move(cond);
    filter = Clause::make<Clause::Kind::With>(std::move(pass));
  }
  Clause& target = q.clauses[i + 1];
  if (target.kind() == Clause::Kind::With) target.get<Clause::Kind::With>().projection = std::move(folded);
  else target.get<Clause::Kind::Return>().projection = std::move(folded);
  if (filter) q.clauses[i] = std::move(*filter);
  else q.clauses.erase(q.clauses.begin() + std::ptrdiff_t(i));
  return true;
}

// A WITH that passes every variable on as it is (bare variables, none
// renamed, or `*` alone), and does nothing else but perhaps filter.
bool passes_on(const WithClause& w) {
  const Projection& p = w.projection;
  if (p.distinct || p.order_by || p.skip || p.limit) return false;
  if (p.items.is_all()) return true;
  if (p.items.has_star() || p.items.items().empty()) return false;
  for (const ProjectionItem& it : p.items.items()) {
    const auto* v = unwrapped(it.expression).get_if<E::Variable>();
    if (!v || column_of(it) != v->name) return false;
  }
  return true;
}

// `MATCH ... [WHERE a] WITH x, y WHERE b` filters the matches with b, as
// `MATCH ... WHERE a AND b` does: the WITH's WHERE moves into the MATCH,
// where the planner sees it with the pattern, and the WITH only passes
// the variables on. Without `a`, b meets the same rows in the same order.
// With it, `a AND b` also evaluates b where a is Null, so b must be a
// test that cannot fail. False, changing nothing, where the move is not
// exact.
bool where_into_match(SingleQuery& q, std::size_t i) {
  if (i == 0 || q.clauses[i - 1].kind() != Clause::Kind::Match) return false;
  if (q.clauses[i].kind() != Clause::Kind::With) return false;
  WithClause& w = q.clauses[i].get<Clause::Kind::With>();
  if (!w.where_clause || !passes_on(w)) return false;
  const auto names = names_before(q, i);
  if (!names || names->empty()) return false;
  std::vector<std::string> visible;
  if (w.projection.items.is_all())
    for (const auto& [n, h] : *names) visible.push_back(n);
  else
    for (const ProjectionItem& it : w.projection.items.items()) visible.push_back(column_of(it));
  for (const std::string& n : visible)
    if (!find(*names, n)) return false;
  if (!reads_only(*w.where_clause, visible)) return false;
  MatchClause& m = q.clauses[i - 1].get<Clause::Kind::Match>();
  if (m.where_clause && !plain_test(*w.where_clause, *names)) return false;
  conjoin(m.where_clause, std::move(*w.where_clause));
  w.where_clause.reset();
  return true;
}

// Drops a `WITH *` that does nothing before a WITH or RETURN that names
// its own items: both see the same variables.
bool drop_star(SingleQuery& q, std::size_t i) {
  const Clause& c = q.clauses[i];
  const Clause& next = q.clauses[i + 1];
  if (c.kind() != Clause::Kind::With) return false;
  const WithClause& w = c.get<Clause::Kind::With>();
  if (!w.projection.items.is_all() || w.where_clause || !passes_on(w)) return false;
  if (next.kind() != Clause::Kind::With && next.kind() != Clause::Kind::Return) return false;
  const Projection& np = next.kind() == Clause::Kind::With ? next.get<Clause::Kind::With>().projection
                                                           : next.get<Clause::Kind::Return>().projection;
  if (np.items.has_star()) return false;
  const auto names = names_before(q, i);
  if (!names || names->empty()) return false;
  q.clauses.erase(q.clauses.begin() + std::ptrdiff_t(i));
  return true;
}

// `RETURN items ORDER BY keys` where a key reads no column of the RETURN
// (`p.age` for `RETURN p.id AS id ORDER BY p.age`): the keys become
// columns of a WITH that orders, skips and limits, and the RETURN names
// the columns again. The rows, their order and their columns are the
// same; with its keys among its columns, the WITH shows the planner that
// the order of the matches cannot show. Only keys that cannot fail move;
// a key reading a column must be that column.
bool order_keys_as_columns(SingleQuery& q, AggregatesFn aggregates) {
  if (q.clauses.size() < 2 || q.clauses.back().kind() != Clause::Kind::Return) return false;
  Projection& p = q.clauses.back().get<Clause::Kind::Return>().projection;
  if (!p.order_by || p.distinct || p.items.has_star() || p.items.items().empty() || aggregates(p)) return false;
  const auto names = names_before(q, q.clauses.size() - 1);
  if (!names) return false;
  std::vector<std::string> columns;
  for (const ProjectionItem& it : p.items.items()) {
    std::string c = column_of(it);
    if (std::find(columns.begin(), columns.end(), c) != columns.end()) return false;
    columns.push_back(std::move(c));
  }
  std::vector<bool> moved;
  for (const OrderItem& o : *p.order_by) {
    bool reads_column = false;
    for (const std::string& v : collect_variables(o.expression))
      reads_column = reads_column || std::find(columns.begin(), columns.end(), v) != columns.end();
    if (reads_column && !unwrapped(o.expression).is<E::Variable>()) return false;
    if (!reads_column && !foldable(o.expression, *names)) return false;
    moved.push_back(!reads_column);
  }
  if (std::find(moved.begin(), moved.end(), true) == moved.end()) return false;
  // A name for each moved key that is no column and no name in scope.
  auto fresh = [&](std::size_t k) {
    std::string n = "order key " + std::to_string(k);
    while (std::find(columns.begin(), columns.end(), n) != columns.end() || find(*names, n)) n += "'";
    columns.push_back(n);
    return n;
  };
  const std::size_t shown = columns.size();
  WithClause w;
  ProjectionItemList list;
  for (std::size_t i = 0; i < shown; ++i)
    list.items.push_back(ProjectionItem{clone_expression(p.items.items()[i].expression), columns[i], std::nullopt});
  std::vector<OrderItem> order;
  for (std::size_t k = 0; k < moved.size(); ++k) {
    const OrderItem& o = (*p.order_by)[k];
    if (!moved[k]) {
      order.push_back(OrderItem{clone_expression(o.expression), o.direction});
      continue;
    }
    std::string n = fresh(k);
    list.items.push_back(ProjectionItem{clone_expression(o.expression), n, std::nullopt});
    order.push_back(OrderItem{Expression(E::Variable{std::move(n)}), o.direction});
  }
  w.projection.items.v = std::move(list);
  w.projection.order_by = std::move(order);
  w.projection.skip = std::move(p.skip);
  w.projection.limit = std::move(p.limit);
  ProjectionItemList again;
  for (std::size_t i = 0; i < shown; ++i)
    again.items.push_back(ProjectionItem{Expression(E::Variable{columns[i]}), columns[i], columns[i]});
  p.items.v = std::move(again);
  p.order_by.reset();
  p.skip.reset();
  p.limit.reset();
  q.clauses.insert(q.clauses.end() - 1, Clause::make<Clause::Kind::With>(std::move(w)));
  return true;
}

}  // namespace

bool inline_projections(SingleQuery& q, AggregatesFn aggregates) {
  bool changed = false;
  for (std::size_t i = 1; i < q.clauses.size(); ++i) changed |= where_into_match(q, i);
  for (std::size_t i = 1; i + 1 < q.clauses.size();) {
    if (drop_star(q, i) || fold_at(q, i, aggregates)) {
      changed = true;
      continue;  // the clause now at i may fold in turn
    }
    ++i;
  }
  changed |= order_keys_as_columns(q, aggregates);
  return changed;
}

}  // namespace quarl::plan

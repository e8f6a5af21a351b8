// Planning the block of reading clauses a query starts with; see block.hpp.
#include "planner/block.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "ast/walk.hpp"

namespace quarl::plan {

void conjuncts_of(const Expression& e, std::vector<const Expression*>& out) {
  const Expression* x = &e;
  while (auto* p = x->get_if<Expression::Parenthesized>()) x = p->inner.get();
  if (auto* b = x->get_if<Expression::BinaryOp>(); b && b->op == BinaryOperator::And) {
    conjuncts_of(*b->left, out);
    conjuncts_of(*b->right, out);
    return;
  }
  out.push_back(x);
}

const Pattern* asked_pattern(const Expression& conjunct, bool* negated) {
  if (negated) *negated = false;
  const Expression* e = &conjunct;
  while (const auto* x = e->get_if<Expression::Parenthesized>()) e = x->inner.get();
  if (const auto* u = e->get_if<Expression::UnaryOp>(); u && u->op == UnaryOperator::Not) {
    if (negated) *negated = true;
    e = u->operand.get();
    while (const auto* x = e->get_if<Expression::Parenthesized>()) e = x->inner.get();
  }
  if (const auto* p = e->get_if<Expression::PatternPredicate>()) return &p->pattern;
  const auto* x = e->get_if<Expression::ExistsSubquery>();
  if (!x) return nullptr;
  const Query& q = *x->query;
  if (q.parts.size() != 1 || q.parts[0].clauses.empty() || q.parts[0].clauses.size() > 2) return nullptr;
  // `EXISTS { pattern }` reads as a MATCH and a plain `RETURN *`, which
  // keeps every row the MATCH makes.
  if (q.parts[0].clauses.size() == 2) {
    const Clause& r = q.parts[0].clauses[1];
    if (r.kind() != Clause::Kind::Return) return nullptr;
    const Projection& p = r.get<Clause::Kind::Return>().projection;
    if (p.distinct || p.order_by || p.skip || p.limit || !p.items.is_all())
      return nullptr;
  }
  const Clause& c = q.parts[0].clauses[0];
  if (c.kind() != Clause::Kind::Match || c.match()->where_clause || !c.match()->hints.empty() ||
      !c.match()->apart.empty())
    return nullptr;
  return &c.match()->pattern;
}

namespace {

using E = Expression;


// Shares of rows kept, when nothing better is known.
constexpr double kEqualShare = 0.05;
constexpr double kRangeShare = 0.3;
constexpr double kOtherShare = 0.5;
// A start whose rows are estimated within this factor of the fewest is as
// good as the fewest.
constexpr double kClearlyCheaper = 1.5;
// Rows below which a step is never made a hash join.
constexpr double kJoinRows = 1000;

// Whether an expression holds a pattern or a subquery (its variables are
// not all visible to collect_variables).
bool holds_pattern(const Expression& e) {
  std::vector<const Expression*> todo{&e};
  while (!todo.empty()) {
    const Expression& x = *todo.back();
    todo.pop_back();
    switch (x.kind()) {
      case E::Kind::PatternComprehension:
      case E::Kind::ExistsSubquery:
      case E::Kind::PatternPredicate:
        return true;
      case E::Kind::PropertyAccess:
        todo.push_back(x.as<E::PropertyAccess>().object.get());
        break;
      case E::Kind::BinaryOp:
        todo.push_back(x.as<E::BinaryOp>().left.get());
        todo.push_back(x.as<E::BinaryOp>().right.get());
        break;
      case E::Kind::UnaryOp:
        todo.push_back(x.as<E::UnaryOp>().operand.get());
        break;
      case E::Kind::Parenthesized:
        todo.push_back(x.as<E::Parenthesized>().inner.get());
        break;
      case E::Kind::FunctionCall:
        for (const Expression& a : x.as<FunctionCall>().arguments) todo.push_back(&a);
        break;
      case E::Kind::NullPredicate:
        todo.push_back(x.as<E::NullPredicate>().subject.get());
        break;
      case E::Kind::InPredicate:
        todo.push_back(x.as<E::InPredicate>().element.get());
        todo.push_back(x.as<E::InPredicate>().list.get());
        break;
      case E::Kind::StringPredicate:
        todo.push_back(x.as<E::StringPredicate>().left.get());
        todo.push_back(x.as<E::StringPredicate>().right.get());
        break;
      case E::Kind::LabelCheck:
        todo.push_back(x.as<E::LabelCheck>().subject.get());
        break;
      case E::Kind::IndexAccess:
        todo.push_back(x.as<E::IndexAccess>().object.get());
        todo.push_back(x.as<E::IndexAccess>().index.get());
        break;
      case E::Kind::List:
        for (const Expression& a : x.as<E::List>().elements) todo.push_back(&a);
        break;
      case E::Kind::Map:
        for (const auto& [k, v] : x.as<E::Map>().entries) todo.push_back(&v);
        break;
      case E::Kind::Literal:
      case E::Kind::Parameter:
      case E::Kind::Variable:
      case E::Kind::CountAll:
        break;
      default:
        // Comprehensions, CASE, reduce, quantifiers, slices: looked at no
        // further; taken as holding one (whole rows only).
        return true;
    }
  }
  return false;
}


// The variables a pattern names, each once; false where it names a path,
// or holds a property map of anything but literals and parameters the
// query has.
bool pattern_names(const Pattern& pattern, const ValueMap& params, std::vector<std::string>& out) {
  auto constant = [&](const std::optional<PatternProperties>& p) {
    if (!p) return true;
    if (const auto* x = std::get_if<PatternProperties::Parameter>(&p->v)) return params.find(x->name) != nullptr;
    for (const auto& [k, v] : std::get<PatternProperties::Map>(p->v).entries) {
      const Expression* x = &v;
      if (const auto* u = x->get_if<E::UnaryOp>(); u && u->op == UnaryOperator::Negate) x = u->operand.get();
      if (const auto* param = x->get_if<E::Parameter>(); param && params.find(param->name)) continue;
      if (!x->is<Literal>()) return false;
    }
    return true;
  };
  auto add = [&](const std::optional<std::string>& v) {
    if (v && std::find(out.begin(), out.end(), *v) == out.end()) out.push_back(*v);
  };
  for (const PatternPart& part : pattern.parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (part.variable || !chain || !constant(chain->start.properties)) return false;
    add(chain->start.variable);
    for (const auto& [rel, node] : chain->chain) {
      if (!constant(rel.properties) || !constant(node.properties)) return false;
      add(rel.variable);
      add(node.variable);
    }
  }
  return true;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

bool string_function(std::string_view name) {
  const std::string n = lower_ascii(name);
  return n == "tolower" || n == "toupper" || n == "trim" || n == "ltrim" || n == "rtrim";
}

std::optional<bool> string_constant(const Expression& a, const ValueMap* parameters) {
  if (const auto* l = a.get_if<Literal>())
    return l->kind() == Literal::Kind::String || l->kind() == Literal::Kind::Null;
  if (const auto* p = a.get_if<E::Parameter>()) {
    const Value* v = parameters ? parameters->find(p->name) : nullptr;
    return v && (v->is(ValueKind::String) || v->is_null());
  }
  return std::nullopt;
}

bool scalar_constant(const Expression& a, const ValueMap* parameters) {
  const Expression* x = &a;
  while (const auto* p = x->get_if<E::Parenthesized>()) x = p->inner.get();
  if (const auto* u = x->get_if<E::UnaryOp>(); u && u->op == UnaryOperator::Negate) {
    const auto* l = u->operand->get_if<Literal>();
    return l && (l->kind() == Literal::Kind::Integer || l->kind() == Literal::Kind::Float);
  }
  if (const auto* l = x->get_if<Literal>()) return !l->is_null();
  if (const auto* p = x->get_if<E::Parameter>()) {
    const Value* v = parameters ? parameters->find(p->name) : nullptr;
    return v && (v->is(ValueKind::Boolean) || v->is_number() || v->is(ValueKind::String));
  }
  return false;
}

Expression entry_equality(const std::string& variable, std::string_view key, const Expression& value) {
  return Expression(E::BinaryOp{E(E::PropertyAccess{E(E::Variable{variable}), std::string(key)}),
                                BinaryOperator::Equal, clone_expression(value)});
}

// Two steps of one written chain whose types leave room for one
// relationship to match both.
bool may_share(const BlockPlan& b, std::size_t a, std::size_t c) {
  const BlockRel& x = b.rels[a];
  const BlockRel& y = b.rels[c];
  if (x.chain != y.chain) return false;
  const auto& tx = x.pattern->types;
  const auto& ty = y.pattern->types;
  if (tx.empty() || ty.empty()) return true;
  for (const std::string& t : tx)
    if (std::find(ty.begin(), ty.end(), t) != ty.end()) return true;
  return false;
}

namespace {

class Extractor {
 public:
  Extractor(const SingleQuery& q, const Statistics& stats, const ValueMap& params)
      : q_(q), stats_(stats), params_(params) {}

  std::optional<BlockPlan> run(ConsumerFn consumer_ok, ConsumerFn order_shown_ok) {
    std::size_t i = 0;
    std::vector<std::string> dropped;
    for (; i < q_.clauses.size(); ++i) {
      const Clause& c = q_.clauses[i];
      if (c.kind() == Clause::Kind::Match) {
        if (!match(c, i, dropped)) return std::nullopt;
        continue;
      }
      if (c.kind() == Clause::Kind::With && passes_on(c.get<Clause::Kind::With>(), dropped)) {
        if (const auto& w = c.get<Clause::Kind::With>().where_clause) {
          where(*w, i);
          b_.with_where = true;
        }
        continue;
      }
      break;
    }
    if (i == q_.clauses.size() || matches_ == 0) return std::nullopt;
    // A property map is evaluated where the written order meets its
    // pattern: one that can fail keeps the written order.
    for (const BlockNode& n : b_.nodes)
      if (!constant_map(n.properties)) return std::nullopt;
    for (const BlockRel& r : b_.rels)
      if (!constant_map(r.pattern->properties ? &*r.pattern->properties : nullptr)) return std::nullopt;
    // Two variable-length steps of one chain that may share relationships
    // need a test the plan cannot make.
    for (std::size_t x = 0; x < b_.rels.size(); ++x)
      for (std::size_t y = x + 1; y < b_.rels.size(); ++y)
        if (b_.rels[x].pattern->length && b_.rels[y].pattern->length && may_share(b_, x, y)) return std::nullopt;
    const Clause& consumer = q_.clauses[i];
    const Projection* p = consumer.kind() == Clause::Kind::With     ? &consumer.get<Clause::Kind::With>().projection
                          : consumer.kind() == Clause::Kind::Return ? &consumer.get<Clause::Kind::Return>().projection
                                                                    : nullptr;
    if (!p || p->items.has_star()) return std::nullopt;
    if (!consumer_ok(q_, i)) {
      if (!order_shown_ok || !order_shown_ok(q_, i)) return std::nullopt;
      b_.order_seen = true;
    }
    // A name a passing WITH dropped means another variable after it.
    if (!dropped.empty() && mentions_any(i, dropped)) return std::nullopt;
    b_.end = i;
    for (BlockNode& n : b_.nodes) n.read_after = !n.name.starts_with("__") && mentions_any(i, {n.name});
    for (BlockRel& r : b_.rels) r.read_after = !r.name.starts_with("__") && mentions_any(i, {r.name});
    maps_as_conjuncts();
    if (!patterns_see_their_names()) return std::nullopt;
    for (BlockConjunct& c : b_.conjuncts) analyze(c);
    decide();
    return std::move(b_);
  }

 private:
  // ---- the clauses --------------------------------------------------------------

  std::size_t node_of(const NodePattern& n, std::size_t clause) {
    if (n.variable) {
      for (std::size_t k = 0; k < b_.nodes.size(); ++k)
        if (b_.nodes[k].name == *n.variable) return merge(k, n, clause) ? k : kFailed;
    }
    BlockNode node;
    node.name = n.variable ? *n.variable : hidden("n");
    node.labels = n.labels;
    node.properties = n.properties ? &*n.properties : nullptr;
    node.clause = node.map_clause = clause;
    b_.nodes.push_back(std::move(node));
    return b_.nodes.size() - 1;
  }

  // Another pattern of a node: its labels join; a second property map is
  // not taken (two maps of one node would need a test of their own).
  bool merge(std::size_t k, const NodePattern& n, std::size_t clause) {
    BlockNode& node = b_.nodes[k];
    for (const std::string& l : n.labels)
      if (std::find(node.labels.begin(), node.labels.end(), l) == node.labels.end()) node.labels.push_back(l);
    if (n.properties) {
      if (node.properties) return false;
      node.properties = &*n.properties;
      node.map_clause = clause;
    }
    return true;
  }

  bool match(const Clause& c, std::size_t clause, const std::vector<std::string>& dropped) {
    const MatchClause& m = *c.match();
    if (!m.hints.empty() || !m.apart.empty()) return false;
    ++matches_;
    for (const PatternPart& part : m.pattern.parts) {
      const auto* chain = std::get_if<PatternChain>(&part.element.v);
      if (part.variable || !chain) return false;
      auto named = [&](const std::optional<std::string>& v) {
        return v && std::find(dropped.begin(), dropped.end(), *v) != dropped.end();
      };
      if (named(chain->start.variable)) return false;
      const std::size_t known = b_.nodes.size();
      std::size_t prev = node_of(chain->start, clause);
      if (prev == kFailed) return false;
      if (prev >= known) b_.written.push_back({BlockStep::Kind::Scan, prev});
      const std::uint32_t id = chains_++;
      for (const auto& [rel, node] : chain->chain) {
        if (named(node.variable) || named(rel.variable)) return false;
        // A relationship named twice, or a variable-length step with a
        // name (its list) or both ways: left to the written order.
        if (rel.length && (rel.variable || rel.direction == Direction::Both)) return false;
        if (rel.variable)
          for (const BlockRel& r : b_.rels)
            if (r.name == *rel.variable) return false;
        const std::size_t next = node_of(node, clause);
        if (next == kFailed) return false;
        BlockRel r;
        r.name = rel.variable ? *rel.variable : hidden("r");
        r.pattern = &rel;
        r.left = prev;
        r.right = next;
        r.chain = id;
        r.clause = clause;
        b_.rels.push_back(std::move(r));
        b_.written.push_back({BlockStep::Kind::Expand, b_.rels.size() - 1});
        prev = next;
      }
    }
    if (m.where_clause) {
      // A name a passing WITH dropped is a new one in a pattern asked
      // about here; the block's rows still hold the old one.
      if (!dropped.empty()) {
        std::vector<const Expression*> cs;
        conjuncts_of(*m.where_clause, cs);
        for (const Expression* c : cs) {
          std::vector<std::string> names;
          if (!holds_pattern(*c)) continue;
          const Pattern* asked = asked_pattern(*c);
          if (!asked || !pattern_names(*asked, params_, names)) return false;
          for (const std::string& v : names)
            if (std::find(dropped.begin(), dropped.end(), v) != dropped.end()) return false;
        }
      }
      where(*m.where_clause, clause);
    }
    return true;
  }

  // A WHERE of the clause: its conjuncts, one AND chain.
  void where(const Expression& w, std::size_t clause) {
    b_.wheres.push_back(clause);
    std::vector<const Expression*> cs;
    conjuncts_of(w, cs);
    for (std::uint32_t k = 0; k < cs.size(); ++k) {
      BlockConjunct bc;
      bc.expr = cs[k];
      bc.clause = clause;
      bc.position = k;
      b_.conjuncts.push_back(bc);
    }
  }

  // A WITH that passes variables on unchanged: `*` or bare variables (no
  // renaming), nothing else but a WHERE over them. The WHERE then filters
  // the rows as one more WHERE of the block, tested after those written
  // before it; it may read nothing the WITH leaves out (that fails as
  // written) and holds no pattern of its own. The names the WITH leaves
  // out are gathered.
  bool passes_on(const WithClause& w, std::vector<std::string>& dropped) {
    const Projection& p = w.projection;
    if (p.distinct || p.order_by || p.skip || p.limit) return false;
    if (w.where_clause) {
      // (A conjunct asking about a pattern of kept variables reads them
      // alone: a name it meets free would be a new one after the WITH.)
      std::vector<const Expression*> cs;
      conjuncts_of(*w.where_clause, cs);
      for (const Expression* c : cs) {
        std::vector<std::string> names;
        if (!holds_pattern(*c)) names = collect_variables(*c);
        else if (const Pattern* asked = asked_pattern(*c); !asked || !pattern_names(*asked, params_, names)) return false;
        for (const std::string& v : names) {
          bool kept = p.items.is_all();
          for (const ProjectionItem& it : p.items.items())
            if (const auto* x = it.expression.get_if<E::Variable>(); x && x->name == v) kept = true;
          if (!kept || (!find_node(v) && !find_rel(v))) return false;
        }
      }
    }
    if (p.items.is_all()) return true;
    const auto bare = bare_variables(p);
    if (!bare) return false;
    const std::vector<std::string>& kept = *bare;
    auto keep = [&](const std::string& n) {
      if (n.starts_with("__")) return;  // hidden names are gone after any WITH
      if (std::find(kept.begin(), kept.end(), n) == kept.end() &&
          std::find(dropped.begin(), dropped.end(), n) == dropped.end())
        dropped.push_back(n);
    };
    for (const BlockNode& n : b_.nodes) keep(n.name);
    for (const BlockRel& r : b_.rels) keep(r.name);
    // A WITH that names what is not bound fails as written.
    for (const std::string& k : kept) {
      bool known = false;
      for (const BlockNode& n : b_.nodes) known = known || n.name == k;
      for (const BlockRel& r : b_.rels) known = known || r.name == k;
      if (!known) return false;
    }
    return true;
  }

  // Whether any clause from `from` on names one of `names`.
  bool mentions_any(std::size_t from, const std::vector<std::string>& names) const {
    auto in = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    auto expr = [&](const Expression& e) {
      if (holds_pattern(e)) return true;
      for (const std::string& v : collect_variables(e))
        if (in(v)) return true;
      return false;
    };
    auto projection = [&](const Projection& p) {
      for (const ProjectionItem& it : p.items.items())
        if (expr(it.expression)) return true;
      if (p.order_by)
        for (const OrderItem& o : *p.order_by)
          if (expr(o.expression)) return true;
      return (p.skip && expr(*p.skip)) || (p.limit && expr(*p.limit));
    };
    for (std::size_t i = from; i < q_.clauses.size(); ++i) {
      const Clause& c = q_.clauses[i];
      switch (c.kind()) {
        case Clause::Kind::With: {
          const WithClause& w = c.get<Clause::Kind::With>();
          if (projection(w.projection) || (w.where_clause && expr(*w.where_clause))) return true;
          // What a projection does not carry on is out of reach after it.
          return false;
        }
        case Clause::Kind::Return:
          return projection(c.get<Clause::Kind::Return>().projection);
        default:
          return true;  // (looked at no further)
      }
    }
    return false;
  }

  // A map of literals and parameters the query has (or a map parameter it
  // has): it cannot fail.
  bool constant_map(const PatternProperties* p) const {
    if (!p) return true;
    if (const auto* param = std::get_if<PatternProperties::Parameter>(&p->v)) return params_.find(param->name);
    for (const auto& [k, v] : std::get<PatternProperties::Map>(p->v).entries) {
      const Expression* x = &v;
      if (const auto* u = x->get_if<E::UnaryOp>(); u && u->op == UnaryOperator::Negate) x = u->operand.get();
      if (x->is<Literal>()) continue;
      if (const auto* param = x->get_if<E::Parameter>(); param && params_.find(param->name)) continue;
      return false;
    }
    return true;
  }

  // A node's map of scalar constants is planned as the equalities of its
  // entries, so that a map and a WHERE saying the same are one plan.
  void maps_as_conjuncts() {
    for (BlockNode& n : b_.nodes) {
      const auto* m = n.properties ? std::get_if<PatternProperties::Map>(&n.properties->v) : nullptr;
      if (!m) continue;
      bool scalars = true;
      for (const auto& [k, v] : m->entries) scalars = scalars && scalar_constant(v, &params_);
      if (!scalars) continue;
      for (const auto& [k, v] : m->entries) {
        auto e = std::make_shared<const Expression>(entry_equality(n.name, k.view(), v));
        BlockConjunct bc;
        bc.expr = e.get();
        bc.clause = n.map_clause;
        bc.from_map = true;
        b_.made.push_back(std::move(e));
        b_.conjuncts.push_back(std::move(bc));
      }
      n.map = n.properties;
      n.properties = nullptr;
    }
  }

  std::string hidden(const char* kind) { return "__planned_" + std::string(kind) + std::to_string(hidden_++); }

  // ---- the conjuncts ------------------------------------------------------------

  std::optional<std::size_t> find_node(const std::string& n) const {
    for (std::size_t k = 0; k < b_.nodes.size(); ++k)
      if (b_.nodes[k].name == n) return k;
    return std::nullopt;
  }
  std::optional<std::size_t> find_rel(const std::string& n) const {
    for (std::size_t k = 0; k < b_.rels.size(); ++k)
      if (b_.rels[k].name == n) return k;
    return std::nullopt;
  }

  void analyze(BlockConjunct& c) {
    c.can_fail = fails(*c.expr);
    bool whole = false;
    std::vector<std::string> names;
    if (!holds_pattern(*c.expr)) {
      names = collect_variables(*c.expr);
    } else if (const Pattern* asked = asked_pattern(*c.expr); !asked || !pattern_names(*asked, params_, names)) {
      whole = true;
    }
    // (A pattern asked about reads its variables: each is bound by its
    // clause or before, or by no clause of the block.)
    for (const std::string& v : whole ? std::vector<std::string>{} : names) {
      if (auto n = find_node(v)) c.nodes.push_back(*n);
      else if (auto r = find_rel(v)) c.rels.push_back(*r);
      else whole = true;  // a name of the expression's own, or of no one
    }
    c.whole_rows = whole;
    if (whole) {
      // Every variable in scope at its clause.
      c.nodes.clear();
      c.rels.clear();
      for (std::size_t k = 0; k < b_.nodes.size(); ++k)
        if (b_.nodes[k].clause <= c.clause) c.nodes.push_back(k);
      for (std::size_t k = 0; k < b_.rels.size(); ++k)
        if (b_.rels[k].clause <= c.clause) c.rels.push_back(k);
    }
  }

  // A name a pattern of a conjunct meets that only a later clause binds is
  // a new one there, but whatever tests the conjunct after that clause
  // (or after the plan bound it first) would see it bound: false where a
  // pattern may meet such a name (any, where its names are not known).
  bool patterns_see_their_names() const {
    for (const BlockConjunct& c : b_.conjuncts) {
      if (!holds_pattern(*c.expr)) continue;
      std::vector<std::string> names;
      const Pattern* asked = asked_pattern(*c.expr);
      const bool known = asked && pattern_names(*asked, params_, names);
      auto met = [&](const std::string& n) { return !known || std::find(names.begin(), names.end(), n) != names.end(); };
      for (const BlockNode& n : b_.nodes)
        if (n.clause > c.clause && met(n.name)) return false;
      for (const BlockRel& r : b_.rels)
        if (r.clause > c.clause && met(r.name)) return false;
    }
    return true;
  }

  // Whether a conjunct's `decides`: nothing after it in its WHERE can fail.
  void decide() {
    for (BlockConjunct& c : b_.conjuncts) {
      c.decides = true;
      if (c.from_map) continue;
      for (const BlockConjunct& d : b_.conjuncts)
        if (d.clause == c.clause && d.position > c.position && d.can_fail) c.decides = false;
    }
  }

  // The labels a node variable surely has.
  const std::vector<std::string>* labels_of(const Expression& e) const {
    const auto* v = e.get_if<E::Variable>();
    if (!v) return nullptr;
    auto n = find_node(v->name);
    return n ? &b_.nodes[*n].labels : nullptr;
  }

  bool is_entity(const Expression& e) const {
    const auto* v = e.get_if<E::Variable>();
    return v && (find_node(v->name) || find_rel(v->name));
  }

  // Whether every stored value of `v.key` (v a node of some label) is a
  // String or absent.
  bool stored_strings(const Expression& access) const {
    const auto* p = access.get_if<E::PropertyAccess>();
    if (!p) return false;
    const std::vector<std::string>* labels = labels_of(*p->object);
    if (!labels || labels->empty()) return false;
    return strings_only(stats_.kind_counts((*labels)[0], p->key));
  }

  // Whether evaluating e may raise an error. Comparisons, the boolean
  // operators and null tests never do; property reads of the block's
  // variables never do; the string functions do only on what is no string,
  // which the stored kinds may rule out.
  bool fails(const Expression& e) const {
    switch (e.kind()) {
      case E::Kind::Literal:
      case E::Kind::Variable:
        return false;
      case E::Kind::Parameter:
        return params_.find(e.as<E::Parameter>().name) == nullptr;
      case E::Kind::Parenthesized:
        return fails(*e.as<E::Parenthesized>().inner);
      case E::Kind::PropertyAccess:
        return !is_entity(*e.as<E::PropertyAccess>().object);
      case E::Kind::LabelCheck:
        return !is_entity(*e.as<E::LabelCheck>().subject);
      case E::Kind::NullPredicate:
        return fails(*e.as<E::NullPredicate>().subject);
      case E::Kind::UnaryOp: {
        const auto& u = e.as<E::UnaryOp>();
        return u.op != UnaryOperator::Not || fails(*u.operand);
      }
      case E::Kind::BinaryOp: {
        const auto& b = e.as<E::BinaryOp>();
        switch (b.op) {
          case BinaryOperator::And:
          case BinaryOperator::Or:
          case BinaryOperator::Xor:
          case BinaryOperator::Equal:
          case BinaryOperator::NotEqual:
          case BinaryOperator::LessThan:
          case BinaryOperator::LessThanOrEqual:
          case BinaryOperator::GreaterThan:
          case BinaryOperator::GreaterThanOrEqual:
            return fails(*b.left) || fails(*b.right);
          default:
            return true;
        }
      }
      case E::Kind::InPredicate: {
        const auto& in = e.as<E::InPredicate>();
        if (fails(*in.element)) return true;
        if (in.list->is<E::List>()) {
          for (const Expression& x : in.list->as<E::List>().elements)
            if (fails(x)) return true;
          return false;
        }
        if (const auto* p = in.list->get_if<E::Parameter>()) {
          const Value* v = params_.find(p->name);
          return !v || !(v->is(ValueKind::List) || v->is_null());
        }
        return true;
      }
      case E::Kind::PatternPredicate:
      case E::Kind::ExistsSubquery: {
        // Matching a pattern of constant maps raises nothing.
        std::vector<std::string> names;
        const Pattern* asked = asked_pattern(e);
        return !asked || !pattern_names(*asked, params_, names);
      }
      case E::Kind::FunctionCall: {
        const FunctionCall& f = e.as<FunctionCall>();
        if (!f.namespace_.empty() || f.distinct) return true;
        const std::string name = lower_ascii(f.name);
        // The first of its arguments that is not Null: fails only as they do.
        if (name == "coalesce" && !f.arguments.empty()) {
          for (const Expression& x : f.arguments)
            if (fails(x)) return true;
          return false;
        }
        if (f.arguments.size() != 1) return true;
        const Expression& a = f.arguments[0];
        if (name == "id" || name == "labels" || name == "type") return !is_entity(a);
        if (string_function(name)) {
          if (auto constant = string_constant(a, &params_)) return !*constant;
          return !stored_strings(a);
        }
        return true;
      }
      case E::Kind::Case: {
        const CaseExpression& c = e.as<CaseExpression>();
        if ((c.operand && fails(*c.operand)) || (c.default_ && fails(*c.default_))) return true;
        for (const CaseAlternative& a : c.alternatives)
          if (fails(a.when) || fails(a.then)) return true;
        return false;
      }
      default:
        return true;
    }
  }

  static constexpr std::size_t kFailed = ~std::size_t{0};

  const SingleQuery& q_;
  const Statistics& stats_;
  const ValueMap& params_;
  BlockPlan b_;
  std::uint32_t chains_ = 0;
  std::size_t matches_ = 0;
  std::uint32_t hidden_ = 0;
};

// ---- the order ----------------------------------------------------------------------

class Orderer {
 public:
  Orderer(BlockPlan& b, const Statistics& s, const ValueMap& params) : b_(b), s_(s), params_(params) {}

  void run() {
    bound_node_.assign(b_.nodes.size(), false);
    bound_rel_.assign(b_.rels.size(), false);
    placed_.assign(b_.conjuncts.size(), false);
    double rows = 1;
    while (true) {
      // The cheapest next step allowed: a walk from a bound node (or one that
      // closes a cycle), else a scan starting another part of the block:
      // the one from which the walks that follow make the fewest rows in
      // all.
      std::optional<std::pair<BlockStep, double>> best = cheapest_walk(rows);
      if (!best) {
        const auto fence = first_unplaced_failing();
        double best_total = 0;
        std::optional<std::pair<BlockStep, double>> written;
        double written_total = 0;
        for (std::size_t n = 0; n < b_.nodes.size(); ++n) {
          if (bound_node_[n] || !allowed(rank_of_node(n), fence)) continue;
          BlockStep st;
          st.kind = BlockStep::Kind::Scan;
          st.node = n;
          const double out = rows * candidates(n);
          const double total = rows_from(n, out);
          if (!best || total < best_total) {
            best.emplace(st, out);
            best_total = total;
          }
          if (b_.steps.empty() && !b_.written.empty() && b_.written[0].first == BlockStep::Kind::Scan &&
              b_.written[0].second == n) {
            written.emplace(st, out);
            written_total = total;
          }
        }
        // The written start unless another is clearly cheaper: estimates
        // this close do not tell them apart.
        if (written && written_total <= best_total * kClearlyCheaper) best = written;
      }
      if (!best) break;
      auto [st, out] = std::move(*best);
      take(st, out, rows);
      b_.steps.push_back(std::move(st));
    }
    // Conjuncts no step made ready (none should be left): after the last.
    if (!b_.steps.empty())
      for (std::size_t c = 0; c < b_.conjuncts.size(); ++c)
        if (!placed_[c]) b_.steps.back().conjuncts.push_back(c);
    b_.as_written = written_order();
    choose_joins();
  }

 private:
  // The walk allowed from a bound node that makes the fewest rows, and
  // those rows.
  std::optional<std::pair<BlockStep, double>> cheapest_walk(double rows) const {
    const auto fence = first_unplaced_failing();
    std::optional<std::pair<BlockStep, double>> best;
    for (std::size_t r = 0; r < b_.rels.size(); ++r) {
      if (bound_rel_[r] || !allowed(rank_of_rel(r), fence)) continue;
      const BlockRel& rel = b_.rels[r];
      for (int side = 0; side < 2; ++side) {
        const std::size_t from = side == 0 ? rel.left : rel.right;
        const std::size_t to = side == 0 ? rel.right : rel.left;
        if (!bound_node_[from]) continue;
        BlockStep st;
        st.kind = BlockStep::Kind::Expand;
        st.rel = r;
        st.from = from;
        st.node = to;
        st.closes = bound_node_[to];
        const double out =
            rows * fan_out(rel, from, to, st.closes) * (st.closes ? 1 : node_share(to, !rel.pattern->types.empty()));
        if (!best || out < best->second) best.emplace(st, out);
      }
    }
    return best;
  }

  // Binds what the step binds and tests what it makes ready; rows: those
  // it makes.
  void take(BlockStep& st, double out, double& rows) {
    if (st.kind == BlockStep::Kind::Expand) bound_rel_[st.rel] = true;
    bound_node_[st.node] = true;
    rows = out;
    place(st, rows);
    st.rows = rows;
  }

  // The rows a start at node n making `out` rows and the walks chosen
  // after it make, summed (nothing is kept of the trial).
  double rows_from(std::size_t n, double out) {
    const auto saved = std::make_tuple(bound_node_, bound_rel_, placed_);
    BlockStep st;
    st.kind = BlockStep::Kind::Scan;
    st.node = n;
    double rows = 0;
    take(st, out, rows);
    double total = rows;
    while (auto next = cheapest_walk(rows)) {
      take(next->first, next->second, rows);
      total += rows;
    }
    std::tie(bound_node_, bound_rel_, placed_) = saved;
    return total;
  }

  // Steps made hash joins (BlockStep::joined): where the rows reaching a
  // step would walk several times the relationships that its node's
  // candidates have on that side. Not under a consumer that shows the
  // order of its rows (the plan is then the written one), nor for a few
  // rows (building costs more than it saves).
  void choose_joins() {
    if (b_.order_seen) return;
    for (std::size_t i = 1; i < b_.steps.size(); ++i) {
      BlockStep& st = b_.steps[i];
      if (!joinable(i)) continue;
      const BlockRel& r = b_.rels[st.rel];
      const double in = b_.steps[i - 1].rows;
      const double walked = in * degree(r, st.from);
      const double built = nodes_of(b_.nodes[st.node].labels) / 8 + candidates(st.node) * degree(r, st.node);
      if (in >= kJoinRows && built * 4 < walked) {
        st.joined = true;
        b_.as_written = false;
      }
    }
  }
  bool joinable(std::size_t i) const {
    const BlockStep& st = b_.steps[i];
    if (st.kind != BlockStep::Kind::Expand || st.closes || !st.apart.empty()) return false;
    const BlockRel& r = b_.rels[st.rel];
    const BlockNode& n = b_.nodes[st.node];
    if (r.pattern->length || r.pattern->properties || r.pattern->direction == Direction::Both || n.properties ||
        n.read_after || r.read_after)
      return false;
    for (std::size_t j = i + 1; j < b_.steps.size(); ++j) {
      const BlockStep& later = b_.steps[j];
      if (later.node == st.node || (later.kind == BlockStep::Kind::Expand && later.from == st.node)) return false;
      for (const auto& [x, y] : later.apart)
        if (x == st.rel || y == st.rel) return false;
    }
    for (std::size_t c = 0; c < b_.conjuncts.size(); ++c) {
      const BlockConjunct& bc = b_.conjuncts[c];
      if (std::find(st.conjuncts.begin(), st.conjuncts.end(), c) != st.conjuncts.end()) {
        if (!own_test(bc, st.node) || !bc.decides || bc.can_fail) return false;
        continue;
      }
      if (std::find(bc.nodes.begin(), bc.nodes.end(), st.node) != bc.nodes.end() ||
          std::find(bc.rels.begin(), bc.rels.end(), st.rel) != bc.rels.end())
        return false;
    }
    return true;
  }

  // Written ranks: a clause's steps, its maps, then its WHERE's conjuncts
  // in order.
  static std::uint64_t rank(std::size_t clause, std::uint64_t within) { return (std::uint64_t(clause) << 32) | within; }
  std::uint64_t rank_of_rel(std::size_t r) const { return rank(b_.rels[r].clause, 0); }
  std::uint64_t rank_of_node(std::size_t n) const { return rank(b_.nodes[n].clause, 0); }
  std::uint64_t rank_of_conjunct(std::size_t c) const {
    const BlockConjunct& bc = b_.conjuncts[c];
    return rank(bc.clause, bc.from_map ? 1 : 2 + std::uint64_t(bc.position));
  }

  // The rank of the first conjunct not tested yet that can fail: nothing
  // written after it may drop a row before it is tested.
  std::optional<std::uint64_t> first_unplaced_failing() const {
    std::optional<std::uint64_t> f;
    for (std::size_t c = 0; c < b_.conjuncts.size(); ++c)
      if (!placed_[c] && b_.conjuncts[c].can_fail && (!f || rank_of_conjunct(c) < *f)) f = rank_of_conjunct(c);
    return f;
  }
  static bool allowed(std::uint64_t r, std::optional<std::uint64_t> fence) { return !fence || r < *fence; }

  bool ready(std::size_t c) const {
    const BlockConjunct& bc = b_.conjuncts[c];
    for (std::size_t n : bc.nodes)
      if (!bound_node_[n]) return false;
    for (std::size_t r : bc.rels)
      if (!bound_rel_[r]) return false;
    return true;
  }

  // Tests every conjunct that is ready and allowed, in written order (a
  // test may make the next allowed), and the relationships that must differ.
  void place(BlockStep& st, double& rows) {
    for (bool more = true; more;) {
      more = false;
      for (std::size_t c = 0; c < b_.conjuncts.size(); ++c) {
        if (placed_[c] || !ready(c) || !allowed(rank_of_conjunct(c), first_unplaced_failing_except(c))) continue;
        placed_[c] = true;
        st.conjuncts.push_back(c);
        // (A test of the step's node alone is in the step's rows already.)
        if (!own_test(b_.conjuncts[c], st.node)) rows *= share(*b_.conjuncts[c].expr);
        more = true;
      }
    }
    if (st.kind != BlockStep::Kind::Expand) return;
    for (std::size_t r = 0; r < b_.rels.size(); ++r)
      if (r != st.rel && bound_rel_[r] && may_share(r, st.rel)) st.apart.emplace_back(r, st.rel);
  }
  std::optional<std::uint64_t> first_unplaced_failing_except(std::size_t self) const {
    std::optional<std::uint64_t> f;
    for (std::size_t c = 0; c < b_.conjuncts.size(); ++c)
      if (c != self && !placed_[c] && b_.conjuncts[c].can_fail && (!f || rank_of_conjunct(c) < *f))
        f = rank_of_conjunct(c);
    return f;
  }

  bool may_share(std::size_t a, std::size_t b) const { return plan::may_share(b_, a, b); }

  double nodes_of(const std::vector<std::string>& labels) const {
    double n = double(s_.node_count());
    for (const std::string& l : labels) n = std::min(n, double(s_.label_count(l)));
    return n;
  }

  static double map_share(const PatternProperties* p) {
    if (!p) return 1;
    if (auto* m = std::get_if<PatternProperties::Map>(&p->v)) return std::pow(kEqualShare, double(m->entries.size()));
    return kEqualShare;
  }

  // The share an equality on a node's key keeps: about one node when the
  // store indexes the key for one of its labels (indexes are kept for keys
  // that tell nodes apart, ids).
  // Else, when the block has more than one node to start from, what the
  // first few nodes of the label hold: one in as many as the label holds
  // different values, estimated from how many the sample shows once (a
  // sample of only different values: every node a value of its own).
  double equal_share(std::size_t n, std::string_view key) const {
    const auto& labels = b_.nodes[n].labels;
    for (const std::string& l : labels)
      if (s_.has_index(l, key)) return 1.0 / std::max(1.0, nodes_of(labels));
    const ValueSample* sampled = node_sample(n, key);
    if (!sampled) return kEqualShare;
    const ValueSample& v = *sampled;
    if (v.sampled == 0) return kEqualShare;
    const double all = std::max(1.0, nodes_of(labels));
    if (v.present == 0) return 1.0 / all;
    return double(v.present) / double(v.sampled) / estimated_values(v, all);
  }
  // The sample of `key` on node n's smallest label; none where n has no
  // label or the block no other node (a lone node's plan does not turn on it).
  const ValueSample* node_sample(std::size_t n, std::string_view key) const {
    const auto& labels = b_.nodes[n].labels;
    if (labels.empty() || b_.nodes.size() < 2) return nullptr;
    const std::string* label = &labels[0];
    for (const std::string& l : labels)
      if (s_.label_count(l) < s_.label_count(*label)) label = &l;
    return &sample(*label, key);
  }
  const ValueSample& sample(const std::string& label, std::string_view key) const {
    for (const auto& [l, k, v] : samples_)
      if (l == label && k == key) return v;
    samples_.emplace_back(label, std::string(key), s_.value_sample(label, key));
    return std::get<2>(samples_.back());
  }
  double node_map_share(std::size_t n) const {
    const PatternProperties* p = b_.nodes[n].properties;
    if (!p) return 1;
    const auto* m = std::get_if<PatternProperties::Map>(&p->v);
    if (!m) return kEqualShare;
    double s = 1;
    for (const auto& [k, v] : m->entries) s *= equal_share(n, k);
    return s;
  }
  // `v.key = e` or `e = v.key` over node n: its key. (A case or space
  // function of `v.key` tells values apart about as well.)
  std::optional<std::string_view> equality_key(const Expression& c, std::size_t n) const {
    const auto* b = c.get_if<E::BinaryOp>();
    if (!b || b->op != BinaryOperator::Equal) return std::nullopt;
    for (const Expression* side : {b->left.get(), b->right.get()}) {
      if (const auto* f = side->get_if<FunctionCall>(); f && f->namespace_.empty() && f->arguments.size() == 1 &&
                                                           string_function(f->name))
        side = &f->arguments[0];
      const auto* a = side->get_if<E::PropertyAccess>();
      if (!a) continue;
      const auto* v = a->object->get_if<E::Variable>();
      if (v && v->name == b_.nodes[n].name) return std::string_view(a->key);
    }
    return std::nullopt;
  }

  // `id(v) = c` or `id(v) IN c` over node n: how many ids it names (a
  // list parameter's length, ten for any other list).
  std::optional<double> identities(const Expression& c, std::size_t n) const {
    auto identity = [&](const Expression& x) {
      const Expression* e = &x;
      while (const auto* p = e->get_if<E::Parenthesized>()) e = p->inner.get();
      const auto* f = e->get_if<FunctionCall>();
      if (!f || !f->namespace_.empty() || f->arguments.size() != 1 || lower_ascii(f->name) != "id") return false;
      const auto* v = f->arguments[0].get_if<E::Variable>();
      return v && v->name == b_.nodes[n].name;
    };
    if (const auto* b = c.get_if<E::BinaryOp>(); b && b->op == BinaryOperator::Equal &&
                                                  (identity(*b->left) || identity(*b->right)))
      return 1.0;
    const auto* in = c.get_if<E::InPredicate>();
    if (!in || !identity(*in->element)) return std::nullopt;
    if (const auto* l = in->list->get_if<E::List>()) return double(l->elements.size());
    if (const auto* p = in->list->get_if<E::Parameter>())
      if (const Value* v = params_.find(p->name); v && v->is(ValueKind::List)) return double(v->as_list().size());
    return 10.0;
  }

  // `v.key op number` or `number op v.key` over node n, op <, <=, > or >=,
  // as `v.key op' number`.
  struct Comparison {
    std::string_view key;
    BinaryOperator op;
    double number;
  };
  std::optional<Comparison> comparison(const Expression& c, std::size_t n) const {
    const auto* b = c.get_if<E::BinaryOp>();
    if (!b) return std::nullopt;
    BinaryOperator op = b->op, flipped;
    switch (op) {
      case BinaryOperator::LessThan: flipped = BinaryOperator::GreaterThan; break;
      case BinaryOperator::LessThanOrEqual: flipped = BinaryOperator::GreaterThanOrEqual; break;
      case BinaryOperator::GreaterThan: flipped = BinaryOperator::LessThan; break;
      case BinaryOperator::GreaterThanOrEqual: flipped = BinaryOperator::LessThanOrEqual; break;
      default: return std::nullopt;
    }
    auto key = [&](const Expression& x) -> std::optional<std::string_view> {
      const auto* a = x.get_if<E::PropertyAccess>();
      const auto* v = a ? a->object->get_if<E::Variable>() : nullptr;
      if (v && v->name == b_.nodes[n].name) return std::string_view(a->key);
      return std::nullopt;
    };
    if (auto k = key(*b->left); k && number(*b->right)) return Comparison{*k, op, *number(*b->right)};
    if (auto k = key(*b->right); k && number(*b->left)) return Comparison{*k, flipped, *number(*b->left)};
    return std::nullopt;
  }
  std::optional<double> number(const Expression& e) const {
    const Expression* x = &e;
    double sign = 1;
    if (const auto* u = x->get_if<E::UnaryOp>(); u && u->op == UnaryOperator::Negate) {
      x = u->operand.get();
      sign = -1;
    }
    if (const auto* l = x->get_if<Literal>()) {
      if (l->kind() == Literal::Kind::Integer) return sign * double(l->as_int());
      if (l->kind() == Literal::Kind::Float) return sign * l->as_float();
    } else if (const auto* p = x->get_if<E::Parameter>(); p && sign > 0) {
      const Value* v = params_.find(p->name);
      if (v && v->is(ValueKind::Integer)) return double(v->as_int());
      if (v && v->is(ValueKind::Float)) return v->as_float();
    }
    return std::nullopt;
  }
  // The share of node n's label that comparisons of one key keep: that of
  // the sampled values (half a value where none passes), or the usual
  // guess where the block has one node or the label's first nodes hold no
  // number under the key.
  double range_share(std::size_t n, const std::vector<const Comparison*>& of) const {
    double guess = 1;
    for (std::size_t i = 0; i < of.size(); ++i) guess *= kRangeShare;
    const ValueSample* v = node_sample(n, of[0]->key);
    if (!v || v->sampled == 0 || v->numbers.empty()) return guess;
    std::size_t pass = 0;
    for (double x : v->numbers) {
      bool all = true;
      for (const Comparison* c : of) {
        switch (c->op) {
          case BinaryOperator::LessThan: all = all && x < c->number; break;
          case BinaryOperator::LessThanOrEqual: all = all && x <= c->number; break;
          case BinaryOperator::GreaterThan: all = all && x > c->number; break;
          default: all = all && x >= c->number; break;
        }
      }
      pass += all;
    }
    return std::max(double(pass), 0.5) / double(v->sampled);
  }

  static double share(const Expression& c) {
    if (const auto* b = c.get_if<E::BinaryOp>()) {
      switch (b->op) {
        case BinaryOperator::Equal:
          return kEqualShare;
        case BinaryOperator::LessThan:
        case BinaryOperator::LessThanOrEqual:
        case BinaryOperator::GreaterThan:
        case BinaryOperator::GreaterThanOrEqual:
          return kRangeShare;
        default:
          break;
      }
    }
    if (c.is<E::InPredicate>()) return kEqualShare * 4;
    return kOtherShare;
  }

  // The share of a node's candidates its own tests keep.
  double degree(const BlockRel& r, std::size_t from) const {
    const Direction written = r.pattern->direction;
    const bool both = written == Direction::Both;
    const bool out = both || (from == r.left) == (written == Direction::Outgoing);
    const bool in = both || !out;
    const auto& labels = b_.nodes[from].labels;
    const std::string* label = nullptr;
    for (const std::string& l : labels)
      if (!label || s_.label_count(l) < s_.label_count(*label)) label = &l;
    const std::string_view name = label ? std::string_view(*label) : std::string_view();
    for (const auto& [rel, side, d] : degrees_)
      if (rel == &r && side == from) return d;
    const DegreeSample d = s_.degree_sample(name, r.pattern->types, out, in);
    double per = d.sampled == 0 ? 0 : double(d.relationships) / double(d.sampled);
    // Degrees are often skewed (a few nodes with most of the relationships),
    // and a few nodes then show fewer than the mean: where the sample has
    // relationships of named types at all, the label is taken to have its
    // share of them (every one, in each direction it walks).
    if (per > 0 && !r.pattern->types.empty() && label) {
      double rels = 0;
      for (const std::string& t : r.pattern->types) rels += double(s_.type_count(t));
      per = std::max(per, rels * ((out ? 1 : 0) + (in ? 1 : 0)) / std::max(1.0, double(s_.label_count(*label))));
    }
    degrees_.emplace_back(&r, from, per);
    return per;
  }

  // A conjunct that tests node n alone (node_share counts it).
  static bool own_test(const BlockConjunct& c, std::size_t n) {
    return !c.whole_rows && c.rels.empty() && c.nodes.size() == 1 && c.nodes[0] == n;
  }

  // `typed`: n is reached by a step of named types, whose far nodes are
  // taken to carry n's labels (a type links nodes of the same few labels);
  // else a node carries them as often as any node does.
  double node_share(std::size_t n, bool typed = false) const {
    double s = node_map_share(n);
    std::vector<Comparison> ranges;
    for (const BlockConjunct& c : b_.conjuncts)
      if (own_test(c, n)) {
        const auto key = equality_key(*c.expr, n);
        if (auto ids = identities(*c.expr, n)) s *= std::min(1.0, *ids / std::max(1.0, nodes_of(b_.nodes[n].labels)));
        else if (key) s *= equal_share(n, *key);
        else if (auto r = comparison(*c.expr, n)) ranges.push_back(*r);
        else s *= share(*c.expr);
      }
    // Comparisons of one key with numbers keep the share of the sample's
    // values that pass them all (a range, say, not the product of its ends').
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      bool first = true;
      for (std::size_t j = 0; j < i; ++j) first = first && ranges[j].key != ranges[i].key;
      if (!first) continue;
      std::vector<const Comparison*> of;
      for (const Comparison& r : ranges)
        if (r.key == ranges[i].key) of.push_back(&r);
      s *= range_share(n, of);
    }
    const double all = std::max(1.0, double(s_.node_count()));
    return s * (b_.nodes[n].labels.empty() || typed ? 1.0 : nodes_of(b_.nodes[n].labels) / all);
  }

  double candidates(std::size_t n) const { return std::max(1e-3, node_share(n) * double(s_.node_count())); }

  // Relationships per node walked from `from` to `to`: as many as the
  // first few nodes of its label have in the walk's direction.
  double fan_out(const BlockRel& r, std::size_t from, std::size_t to, bool closes) const {
    double per = degree(r, from);
    if (r.pattern->length) {
      const std::uint32_t lo = r.pattern->length->min.value_or(1);
      const std::uint32_t hi = std::min<std::uint32_t>(r.pattern->length->max.value_or(lo + 3), lo + 3);
      double hops = 0;
      for (std::uint32_t k = lo; k <= hi; ++k) hops += std::pow(std::max(per, 1.0), double(k));
      per = hops;
    }
    per *= map_share(r.pattern->properties ? &*r.pattern->properties : nullptr);
    if (closes) per /= std::max(1.0, nodes_of(b_.nodes[to].labels));
    return per;
  }

  // The plan scans and walks as the clauses are written (each step from
  // its left node), in one clause: the written order, which the clause
  // loop runs as well.
  bool written_order() const {
    if (b_.with_where || b_.steps.size() != b_.written.size()) return false;
    for (std::size_t i = 0; i < b_.steps.size(); ++i) {
      const BlockStep& st = b_.steps[i];
      const auto& [kind, index] = b_.written[i];
      if (st.kind != kind) return false;
      if (kind == BlockStep::Kind::Scan ? st.node != index : st.rel != index || st.from != b_.rels[index].left)
        return false;
    }
    for (const BlockNode& n : b_.nodes)
      if (n.clause != b_.nodes[0].clause) return false;
    // A conjunct tested before the last step is what the plan adds (a
    // map's entries are tested where it stands, as written).
    for (std::size_t i = 0; i + 1 < b_.steps.size(); ++i)
      for (std::size_t c : b_.steps[i].conjuncts)
        if (!b_.conjuncts[c].from_map) return false;
    return true;
  }

  BlockPlan& b_;
  const Statistics& s_;
  const ValueMap& params_;
  std::vector<bool> bound_node_, bound_rel_, placed_;
  mutable std::vector<std::tuple<std::string, std::string, ValueSample>> samples_;
  mutable std::vector<std::tuple<const BlockRel*, std::size_t, double>> degrees_;
};

}  // namespace

LogicalPlan block_logical_plan(const SingleQuery& q, const BlockPlan& b, AggregatesFn aggregates) {
  auto make = [](OpKind k, std::unique_ptr<Op> in) {
    auto op = std::make_unique<Op>();
    op->kind = k;
    if (in) op->inputs.push_back(std::move(in));
    return op;
  };
  std::unique_ptr<Op> top = make(OpKind::Start, nullptr);
  std::vector<std::string> bound;
  auto turned = [](Direction d) {
    return d == Direction::Outgoing ? Direction::Incoming : d == Direction::Incoming ? Direction::Outgoing : d;
  };
  for (const BlockStep& st : b.steps) {
    const BlockNode& n = b.nodes[st.node];
    if (st.joined) {
      // The built side: the node's candidates, their tests, and the walk
      // back to the node the rows hold.
      const BlockRel& r = b.rels[st.rel];
      std::unique_ptr<Op> built = make(OpKind::NodeScan, make(OpKind::Start, nullptr));
      built->variable = n.name;
      built->labels = n.labels;
      if (!st.conjuncts.empty()) {
        built = make(OpKind::Filter, std::move(built));
        for (std::size_t c : st.conjuncts) built->conjuncts.push_back(b.conjuncts[c].expr);
      }
      built = make(OpKind::Expand, std::move(built));
      Step s;
      s.from = n.name;
      s.rel = r.name;
      s.types = r.pattern->types;
      s.direction = st.from == r.left ? turned(r.pattern->direction) : r.pattern->direction;
      s.to = b.nodes[st.from].name;
      built->step = std::move(s);
      top = make(OpKind::HashJoin, std::move(top));
      top->variable = b.nodes[st.from].name;
      top->inputs.push_back(std::move(built));
      top->rows = st.rows;
      bound.push_back(n.name);
      bound.push_back(r.name);
      continue;
    }
    if (st.kind == BlockStep::Kind::Scan) {
      top = make(OpKind::NodeScan, std::move(top));
      top->variable = n.name;
      top->labels = n.labels;
      top->properties = n.properties;
    } else {
      const BlockRel& r = b.rels[st.rel];
      const bool forward = st.from == r.left;
      top = make(r.pattern->length ? OpKind::VarExpand : OpKind::Expand, std::move(top));
      Step s;
      s.from = b.nodes[st.from].name;
      s.rel = r.name;
      s.types = r.pattern->types;
      s.direction = forward ? r.pattern->direction
                    : r.pattern->direction == Direction::Outgoing ? Direction::Incoming
                    : r.pattern->direction == Direction::Incoming ? Direction::Outgoing
                                                                  : Direction::Both;
      s.length = r.pattern->length;
      s.rel_properties = r.pattern->properties ? &*r.pattern->properties : nullptr;
      s.to = n.name;
      if (!st.closes) {
        s.to_labels = n.labels;
        s.to_properties = n.properties;
      }
      s.to_bound = st.closes;
      top->step = std::move(s);
    }
    top->rows = st.rows;
    bound.push_back(n.name);
    if (st.kind == BlockStep::Kind::Expand) bound.push_back(b.rels[st.rel].name);
    if (!st.conjuncts.empty() || !st.apart.empty()) {
      top = make(OpKind::Filter, std::move(top));
      for (std::size_t c : st.conjuncts) top->conjuncts.push_back(b.conjuncts[c].expr);
      for (const auto& [x, y] : st.apart) top->tests.push_back(b.rels[x].name + " <> " + b.rels[y].name);
      top->rows = st.rows;
    }
  }
  // What the early tests could not decide is tested again on whole rows.
  std::vector<const Expression*> again;
  for (const BlockConjunct& c : b.conjuncts)
    if (!c.decides) again.push_back(c.expr);
  if (!again.empty()) {
    top = make(OpKind::Filter, std::move(top));
    top->conjuncts = std::move(again);
  }
  LogicalPlan plan;
  plan.root = written_ops_from(q, b.end, std::move(top), std::move(bound), aggregates);
  return plan;
}

std::optional<BlockPlan> plan_first_block(const SingleQuery& q, const Statistics& stats, const ValueMap& params,
                                          ConsumerFn consumer_ok, ConsumerFn order_shown_ok) {
  auto b = Extractor(q, stats, params).run(consumer_ok, order_shown_ok);
  if (!b) return std::nullopt;
  Orderer(*b, stats, params).run();
  if (b->order_seen && !b->as_written) return std::nullopt;
  return b;
}

}  // namespace quarl::plan

// Reading a WHERE for the early-testing plans; see where_parts.hpp.
#include "executor/plans/where_parts.hpp"

#include "planner/block.hpp"

#include <algorithm>
#include <cctype>
#include <climits>

namespace quarl {

using E = Expression;

// Sorts parts of a WHERE, and of the clauses before it, into those that cannot raise an error and
// those a plan can test early as plain comparisons. Helpers peel parentheses with `unwrapped`,
// match the expression kinds they know and refuse the rest, so an unknown form costs a plan but
// hides no error. `early_comparisons` splits a WHERE with `where_conjuncts` and gives up as a
// whole on the first conjunct it cannot place. `names_of_safe_matches` walks clauses in order,
// growing a `BoundNames` through `bind_pattern` and `passes_on`, which `cannot_fail` then
// consults. Results such as `PropertyRead` and `EarlyComparison` point into the expression tree,
// which must outlive them.
const Expression& unwrapped(const Expression& e) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<E::Parenthesized>()) x = p->inner.get();
  return *x;
}

// Parentheses are peeled both around the access and around its object, so `((v).key)` is read like
// `v.key`. A nested read `v.a.b` gives none, since the object of the outer access is itself an
// access and no variable.
std::optional<PropertyRead> property_read(const Expression& e) {
  const auto* p = unwrapped(e).get_if<E::PropertyAccess>();
  if (!p) return std::nullopt;
  const auto* v = unwrapped(*p->object).get_if<E::Variable>();
  if (!v) return std::nullopt;
  return PropertyRead{&v->name, &p->key};
}

// True tells that the operand is constant, not that `out` was written: a Null literal returns true
// and leaves `*out` as it was. A caller that needs the value must allow for that, as
// `numeric_operand` does by judging literals before it asks here.
bool constant_operand(const Expression& e, const ValueMap* parameters, Value* out) {
  const Expression& x = unwrapped(e);
  if (const auto* l = x.get_if<Literal>()) {
    // (Only numbers and Strings are read in place.)
    if (out && l->kind() == Literal::Kind::Integer) *out = Value::integer(l->as_int());
    if (out && l->kind() == Literal::Kind::Float) *out = Value::floating(l->as_float());
    if (out && l->kind() == Literal::Kind::String) *out = Value::string(l->as_string());
    return true;
  }
  if (const auto* p = x.get_if<E::Parameter>()) {
    // Without a parameter map, or with the name missing from it, the operand is refused: reading
    // an absent parameter would be an error.
    const Value* v = parameters ? parameters->find(p->name) : nullptr;
    if (v && out) *out = *v;
    return v != nullptr;
  }
  if (const auto* u = x.get_if<E::UnaryOp>()) {
    const auto* l = unwrapped(*u->operand).get_if<Literal>();
    if (u->op != UnaryOperator::Negate || !l) return false;
    // Negating INT64_MIN overflows a signed 64-bit integer, so that one value is left out; it
    // matches neither branch and ends at the final `return false`.
    if (l->kind() == Literal::Kind::Integer && l->as_int() != INT64_MIN) {
      if (out) *out = Value::integer(-l->as_int());
      return true;
    }
    if (l->kind() == Literal::Kind::Float) {
      if (out) *out = Value::floating(-l->as_float());
      return true;
    }
  }
  return false;
}

// No property map means no condition, hence true. In a written map one value that is not constant
// is enough to refuse, so `{a: 1, b: n.x}` fails on its second entry.
bool constant_properties(const std::optional<PatternProperties>& p, const ValueMap* parameters) {
  if (!p) return true;
  if (const auto* m = std::get_if<PatternProperties::Map>(&p->v))
    for (const auto& [k, v] : m->entries)
      if (!constant_operand(v, parameters)) return false;
  return true;
}

// A list literal of constants, or a parameter holding a list or Null.
static bool constant_list(const Expression& e, const ValueMap* parameters) {
  const Expression& x = unwrapped(e);
  if (const auto* l = x.get_if<E::List>()) {
    for (const Expression& item : l->elements)
      if (!constant_operand(item, parameters)) return false;
    return true;
  }
  if (const auto* p = x.get_if<E::Parameter>()) {
    const Value* v = parameters ? parameters->find(p->name) : nullptr;
    return v && (v->is(ValueKind::List) || v->is_null());
  }
  return false;
}

// A pattern whose matching cannot fail: chains only, constant maps, and
// named nodes only those of `nodes` (nodes for sure) or, inside EXISTS,
// new ones; no relationship or path variables.
static bool pattern_cannot_fail(const Pattern& p, std::span<const std::string> nodes, const ValueMap* parameters,
                                bool new_names) {
  // A node passes with constant properties and either no name or one listed in `nodes`. A name
  // outside that list could hold a value that is no node, and matching against it could fail.
  auto node_ok = [&](const NodePattern& n) {
    if (!constant_properties(n.properties, parameters)) return false;
    return !n.variable || new_names || std::find(nodes.begin(), nodes.end(), *n.variable) != nodes.end();
  };
  for (const PatternPart& part : p.parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    // A named path, or an element that is no plain chain, is refused before its nodes are looked
    // at.
    if (part.variable || !chain || !node_ok(chain->start)) return false;
    for (const auto& [rel, node] : chain->chain)
      if (rel.variable || !constant_properties(rel.properties, parameters) || !node_ok(node)) return false;
  }
  return true;
}

// NOT is followed to whatever depth it is nested, since negating a test that cannot fail cannot
// fail either. Any other unary operator is refused here, even over numbers, because this function
// takes pattern tests and nothing else.
bool conjunct_cannot_fail(const Expression& c, std::span<const std::string> nodes, const ValueMap* parameters) {
  const Expression& e = unwrapped(c);
  if (const auto* u = e.get_if<E::UnaryOp>())
    return u->op == UnaryOperator::Not && conjunct_cannot_fail(*u->operand, nodes, parameters);
  if (const auto* p = e.get_if<E::PatternPredicate>()) return pattern_cannot_fail(p->pattern, nodes, parameters, false);
  if (const auto* x = e.get_if<E::ExistsSubquery>()) {
    const Query& q = *x->query;
    // One part with one clause is the simple form; a longer subquery could do work this function
    // does not examine.
    if (q.parts.size() != 1 || q.parts[0].clauses.size() != 1) return false;
    const MatchClause* m = q.parts[0].clauses[0].match();
    // (A name of the pattern's not among `nodes` may be the caller's, of
    // any kind: only the pattern's own nodes are taken.)
    if (!m || m->where_clause) return false;
    for (const PatternPart& part : m->pattern.parts) {
      const auto* chain = std::get_if<PatternChain>(&part.element.v);
      if (!chain) return false;
      if (chain->start.variable && std::find(nodes.begin(), nodes.end(), *chain->start.variable) == nodes.end())
        return false;
      for (const auto& [rel, node] : chain->chain)
        if (node.variable && std::find(nodes.begin(), nodes.end(), *node.variable) == nodes.end()) return false;
    }
    return pattern_cannot_fail(m->pattern, nodes, parameters, false);
  }
  return false;
}

// Looks through the three kinds but not `labels`, which merely annotates names that are in `nodes`
// too.
bool BoundNames::binds(const std::string& n) const {
  for (const auto* v : {&nodes, &relationships, &others})
    if (std::find(v->begin(), v->end(), n) != v->end()) return true;
  return false;
}

namespace {

bool in_names(const std::vector<std::string>& v, const std::string& n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

// Adds a pattern's names to `names`: false when one is bound already as
// another kind, or the pattern is other than chains of constant maps.
bool bind_pattern(const Pattern& p, BoundNames& names, const ValueMap* parameters) {
  // Meeting a name again as the same kind is fine, as in `(a)-->(b)-->(a)`, and adds no second
  // entry. The same name as another kind is refused, which keeps each name in one list.
  auto add = [&](const std::string& n, std::vector<std::string>& kind) {
    if (in_names(kind, n)) return true;
    if (names.binds(n)) return false;
    kind.push_back(n);
    return true;
  };
  for (const PatternPart& part : p.parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (!chain) return false;
    if (part.variable && !add(*part.variable, names.others)) return false;
    auto node = [&](const NodePattern& n) {
      if (!constant_properties(n.properties, parameters) || (n.variable && !add(*n.variable, names.nodes)))
        return false;
      // One label per written node is enough: a node that matched has this label, so the stored
      // kinds for label and key cover each value it can have. A node written twice with labels
      // gets two entries, and lookups use the first.
      if (n.variable && !n.labels.empty()) names.labels.emplace_back(*n.variable, n.labels[0]);
      return true;
    };
    if (!node(chain->start)) return false;
    for (const auto& [rel, n] : chain->chain) {
      // The end node is bound before the relationship's variable, so a name shared by the two is
      // caught by the test below. A relationship with a length goes to `others`, because its
      // variable holds a list, and a property read or type() of it is then refused.
      if (!constant_properties(rel.properties, parameters) || !node(n)) return false;
      // (A relationship variable bound before is a test that may fail.)
      if (rel.variable && (names.binds(*rel.variable) ||
                           !add(*rel.variable, rel.length ? names.others : names.relationships)))
        return false;
    }
  }
  return true;
}

// A String or Null for sure: such a literal or parameter, or a property of
// a node whose label's stored values of the key are all Strings.
bool string_operand(const Expression& e, const BoundNames& names, const ValueMap* parameters) {
  const Expression& x = unwrapped(e);
  // When the operand is a constant its answer is final, and statistics are not consulted.
  if (auto constant = plan::string_constant(x, parameters)) return *constant;
  const auto read = property_read(x);
  if (!read || !names.stats) return false;
  // The first label recorded for the variable decides, and a later one is not tried. A variable
  // without a recorded label falls through to false, as the statistics are asked by label.
  for (const auto& [name, label] : names.labels)
    if (name == *read->variable) return plan::strings_only(names.stats->kind_counts(label, *read->key));
  return false;
}

// A number or Null for sure: numeric constants, properties whose stored
// values are all numbers (or absent), and arithmetic of such (which never
// fails on numbers: Integers wrap, a division by zero gives Null).
bool numeric_operand(const Expression& e, const BoundNames& names, const ValueMap* parameters) {
  const Expression& x = unwrapped(e);
  if (const auto* l = x.get_if<Literal>())
    return l->kind() == Literal::Kind::Integer || l->kind() == Literal::Kind::Float || l->kind() == Literal::Kind::Null;
  if (x.is<E::Parameter>()) {
    // `v` is filled whenever `constant_operand` accepts a parameter, so the kind tests below see
    // its actual value.
    Value v;
    return constant_operand(x, parameters, &v) &&
           (v.is(ValueKind::Integer) || v.is(ValueKind::Float) || v.is_null());
  }
  if (const auto* u = x.get_if<E::UnaryOp>())
    return u->op != UnaryOperator::Not && numeric_operand(*u->operand, names, parameters);
  // The test relies on the order of `BinaryOperator`: everything up to `Power` counts as
  // arithmetic. An operator added before `Power` would be taken for arithmetic here and in
  // `cannot_fail`.
  if (const auto* b = x.get_if<E::BinaryOp>())
    return b->op <= BinaryOperator::Power && numeric_operand(*b->left, names, parameters) &&
           numeric_operand(*b->right, names, parameters);
  const auto read = property_read(x);
  if (!read || !names.stats) return false;
  for (const auto& [name, label] : names.labels)
    if (name == *read->variable) return plan::numbers_only(names.stats->kind_counts(label, *read->key));
  return false;
}

// A WITH that only passes bound variables on (each perhaps renamed, the
// new name of the same kind; the names it drops stay, unread), with no
// DISTINCT, ORDER BY, SKIP or LIMIT: it cannot fail.
bool passes_on(const Projection& p, BoundNames& names) {
  if (p.distinct || p.order_by || p.skip || p.limit) return false;
  for (const ProjectionItem& it : p.items.items()) {
    const auto* v = unwrapped(it.expression).get_if<E::Variable>();
    if (!v || !names.binds(v->name)) return false;
    // An item without an alias, or with its own name as the alias, changes nothing in the lists.
    if (!it.alias || *it.alias == v->name) continue;
    const std::string& to = *it.alias;
    // A name already in use may not be taken over, as it would then stand for two things. So `WITH
    // a AS b, b AS a` is refused at its first item when both are bound.
    if (names.binds(to)) return false;
    for (auto* kind : {&names.nodes, &names.relationships, &names.others})
      if (in_names(*kind, v->name)) kind->push_back(to);
    // The new name inherits the recorded labels, so string and number tests on its properties
    // still work after the rename. The count is taken up front, which keeps the loop to entries
    // that were there before it began appending.
    for (std::size_t i = 0, n = names.labels.size(); i < n; ++i)
      if (names.labels[i].first == v->name) {
        std::string label = names.labels[i].second;  // (the vector may move)
        names.labels.emplace_back(to, std::move(label));
      }
  }
  return true;
}

// True for an empty span, so `[]` as a list literal cannot fail.
bool all_cannot_fail(std::span<const Expression> es, const BoundNames& names, const ValueMap* parameters) {
  for (const Expression& e : es)
    if (!cannot_fail(e, names, parameters)) return false;
  return true;
}

}  // namespace

// Works from the outside in: an expression passes when its own operation cannot fail on the
// operands it may meet and those operands pass too. Kinds not named in the switch are refused, so
// a new kind of expression is handled cautiously until it gets a case.
bool cannot_fail(const Expression& root, const BoundNames& names, const ValueMap* parameters) {
  const Expression& e = unwrapped(root);
  // A variable in `others` is no entity: it may hold a path or a list, on which a property read or
  // id() could fail.
  auto entity = [&](const Expression& x) {
    const auto* v = unwrapped(x).get_if<E::Variable>();
    return v && (in_names(names.nodes, v->name) || in_names(names.relationships, v->name));
  };
  switch (e.kind()) {
    case E::Kind::Literal:
      return true;
    case E::Kind::Parameter:
      return parameters && parameters->find(e.as<E::Parameter>().name);
    case E::Kind::Variable:
      return names.binds(e.as<E::Variable>().name);
    case E::Kind::PropertyAccess:
      return entity(*e.as<E::PropertyAccess>().object);
    case E::Kind::LabelCheck: {
      const auto* v = unwrapped(*e.as<E::LabelCheck>().subject).get_if<E::Variable>();
      return v && in_names(names.nodes, v->name);
    }
    case E::Kind::BinaryOp: {
      const auto& b = e.as<E::BinaryOp>();
      // Arithmetic needs more than operands that cannot fail: a String operand is harmless to
      // read, yet arithmetic on it may raise an error. The whole expression therefore goes to
      // `numeric_operand`, which proves numbers or Null on both sides.
      if (b.op <= BinaryOperator::Power) return numeric_operand(e, names, parameters);
      const bool never = is_comparison(b.op) || b.op == BinaryOperator::And || b.op == BinaryOperator::Or ||
                         b.op == BinaryOperator::Xor;
      return never && cannot_fail(*b.left, names, parameters) && cannot_fail(*b.right, names, parameters);
    }
    case E::Kind::UnaryOp: {
      const auto& u = e.as<E::UnaryOp>();
      if (u.op != UnaryOperator::Not) return numeric_operand(e, names, parameters);
      return cannot_fail(*u.operand, names, parameters);
    }
    case E::Kind::StringPredicate: {
      const auto& s = e.as<E::StringPredicate>();
      // The operands' types need no proof, since anything but two Strings gives Null.
      return cannot_fail(*s.left, names, parameters) && cannot_fail(*s.right, names, parameters);
    }
    case E::Kind::NullPredicate:
      return cannot_fail(*e.as<E::NullPredicate>().subject, names, parameters);
    // The elements of a written list may be any expressions that cannot fail, so `n.a IN [n.b, 1]`
    // passes for a bound node. Another list expression must be a parameter that holds a list or
    // Null, as the operator fails on some other values.
    case E::Kind::InPredicate: {
      const auto& in = e.as<E::InPredicate>();
      if (!cannot_fail(*in.element, names, parameters)) return false;
      const Expression& list = unwrapped(*in.list);
      if (const auto* l = list.get_if<E::List>()) return all_cannot_fail(l->elements, names, parameters);
      return constant_list(list, parameters);
    }
    case E::Kind::List:
      return all_cannot_fail(e.as<E::List>().elements, names, parameters);
    case E::Kind::Map: {
      for (const auto& [k, v] : e.as<E::Map>().entries)
        if (!cannot_fail(v, names, parameters)) return false;
      return true;
    }
    case E::Kind::Case: {
      const CaseExpression& c = e.as<CaseExpression>();
      // The operand and the default are optional and are checked only where written. Each branch
      // is checked too, because which one runs depends on the row.
      if ((c.operand && !cannot_fail(*c.operand, names, parameters)) ||
          (c.default_ && !cannot_fail(*c.default_, names, parameters)))
        return false;
      for (const CaseAlternative& a : c.alternatives)
        if (!cannot_fail(a.when, names, parameters) || !cannot_fail(a.then, names, parameters)) return false;
      return true;
    }
    case E::Kind::FunctionCall: {
      const FunctionCall& f = e.as<FunctionCall>();
      // A namespaced function could be anything, and DISTINCT is not a form handled here, so both
      // are refused before the name is compared.
      if (!f.namespace_.empty() || f.distinct) return false;
      // (Function names are found whatever their case.)
      std::string name = f.name;
      for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      // The first of its arguments that is not Null: fails only as they do.
      if (name == "coalesce") return !f.arguments.empty() && all_cannot_fail(f.arguments, names, parameters);
      // The functions below are accepted with exactly one argument; coalesce, which takes more,
      // has been dealt with above.
      if (f.arguments.size() != 1) return false;
      if (name == "id" || name == "keys" || name == "properties") return entity(f.arguments[0]);
      const auto* v = unwrapped(f.arguments[0]).get_if<E::Variable>();
      if (name == "labels") return v && in_names(names.nodes, v->name);
      if (name == "type") return v && in_names(names.relationships, v->name);
      // `name` is in lower case by now. The argument must be proven a String or Null, because for
      // these functions an argument that merely cannot fail is not enough.
      if (plan::string_function(name)) return string_operand(f.arguments[0], names, parameters);
      if (name == "size") {
        const Expression& a = unwrapped(f.arguments[0]);
        // These two forms surely give a list. For a variable or a property the value's type is
        // unknown here, so size() of it is refused.
        return (a.is<PatternComprehension>() || a.is<E::List>()) && cannot_fail(a, names, parameters);
      }
      return false;
    }
    case E::Kind::PatternPredicate:
      return conjunct_cannot_fail(e, names.nodes, parameters);
    case E::Kind::PatternComprehension: {
      const PatternComprehension& c = e.as<PatternComprehension>();
      // The copy keeps names introduced in the comprehension from leaking into the rest of the
      // expression, where they are not bound.
      BoundNames inner = names;
      if (c.variable && inner.binds(*c.variable)) return false;
      // The path variable goes in before the pattern, so a node or single-step relationship of the
      // same name is refused by `bind_pattern` as a clash of kinds.
      if (c.variable) inner.others.push_back(*c.variable);
      if (!bind_pattern(c.pattern, inner, parameters)) return false;
      return (!c.filter || cannot_fail(*c.filter, inner, parameters)) && cannot_fail(*c.projection, inner, parameters);
    }
    default:
      return false;
  }
}

// Clauses must be given in query order, since each WHERE is judged against the names bound up to
// and including its own clause. An empty span gives an empty set of names, not none.
std::optional<BoundNames> names_of_safe_matches(std::span<const Clause> clauses, const ValueMap* parameters,
                                                const plan::Statistics* stats) {
  BoundNames names;
  names.stats = stats;
  for (const Clause& c : clauses) {
    if (c.kind() == Clause::Kind::With) {
      const WithClause& w = c.get<Clause::Kind::With>();
      if (!passes_on(w.projection, names)) return std::nullopt;
      // Checked after `passes_on`, so the condition can use the names this WITH has just
      // introduced.
      if (w.where_clause && !cannot_fail(*w.where_clause, names, parameters)) return std::nullopt;
      continue;
    }
    const MatchClause* m = c.match();
    // The pattern is bound last in this chain, and the WHERE comes after it because it may read
    // the pattern's variables.
    if (!m || !m->hints.empty() || !m->apart.empty() || !bind_pattern(m->pattern, names, parameters)) return std::nullopt;
    if (m->where_clause && !cannot_fail(*m->where_clause, names, parameters)) return std::nullopt;
  }
  return names;
}

const Pattern* asked_pattern(const Expression& conjunct, bool& negated) {
  return plan::asked_pattern(conjunct, &negated);
}

// `rel` and `far` in the result point into the conjunct's own pattern, so it must outlive them.
std::optional<NearConjunct> near_conjunct(const Expression& conjunct, std::span<const std::string> nodes,
                                          const ValueMap* parameters) {
  NearConjunct out;
  const Pattern* pattern = asked_pattern(conjunct, out.negated);
  if (!pattern || pattern->parts.size() != 1 || pattern->parts[0].variable) return std::nullopt;
  const auto* chain = std::get_if<PatternChain>(&pattern->parts[0].element.v);
  if (!chain || chain->chain.size() != 1) return std::nullopt;
  const RelationshipPattern& rel = chain->chain[0].first;
  // A variable, a property map or a length would make this more than a plain one-step test of
  // existence.
  if (rel.variable || rel.properties || rel.length) return std::nullopt;
  // The near end must be a bare name. A label or map on it would be a further condition on `v`
  // itself, which a lookup by the far node's relationships does not test.
  auto near_end = [&](const NodePattern& n) {
    return n.variable && n.labels.empty() && !n.properties &&
           std::find(nodes.begin(), nodes.end(), *n.variable) != nodes.end();
  };
  // The far end needs a label and no name. Unlike `constant_properties`, this refuses a map given
  // as a parameter and takes a written map of constants only.
  auto far_end = [&](const NodePattern& n) {
    if (n.variable || n.labels.empty()) return false;
    if (!n.properties) return true;
    const auto* m = std::get_if<PatternProperties::Map>(&n.properties->v);
    if (!m) return false;
    for (const auto& [k, v] : m->entries)
      if (!constant_operand(v, parameters)) return false;
    return true;
  };
  const NodePattern& a = chain->start;
  const NodePattern& b = chain->chain[0].second;
  // At most one order can match, as a near end must have a variable and a far end must not. For
  // `(:L {k: 1})<-[:T]-(v)` the start is the far node, so the second branch sets `far_at_end` to
  // false.
  if (near_end(a) && far_end(b)) {
    out.variable = *a.variable;
    out.far = &b;
    out.far_at_end = true;
  } else if (near_end(b) && far_end(a)) {
    out.variable = *b.variable;
    out.far = &a;
    out.far_at_end = false;
  } else {
    return std::nullopt;
  }
  out.rel = &rel;
  return out;
}

// An explicit stack replaces recursion, so a long AND chain does not deepen the call stack. A
// WHERE without a top-level AND gives one conjunct, itself.
std::vector<const Expression*> where_conjuncts(const Expression& where) {
  std::vector<const Expression*> out, stack{&where};
  while (!stack.empty()) {
    const Expression& e = unwrapped(*stack.back());
    stack.pop_back();
    const auto* b = e.get_if<E::BinaryOp>();
    if (b && b->op == BinaryOperator::And) {
      // The right side is pushed first so that the left is popped first. `(a AND b) AND c` pushes
      // c, then `a AND b`; that one pushes b, then a; the output is a, b, c.
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
    } else {
      out.push_back(&e);
    }
  }
  return out;
}

namespace {

// A case mapping or trim of one argument: its argument, else null.
const Expression* string_function_argument(const Expression& e, std::string* name = nullptr) {
  const auto* f = unwrapped(e).get_if<FunctionCall>();
  if (!f || !f->namespace_.empty() || f->distinct || f->arguments.size() != 1) return nullptr;
  std::string n = f->name;
  for (char& ch : n) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  if (n != "tolower" && n != "toupper" && n != "trim" && n != "ltrim" && n != "rtrim") return nullptr;
  if (name) *name = std::move(n);
  return &f->arguments[0];
}

// Such functions of a property read: the read, and the functions innermost first.
std::optional<PropertyRead> string_functions_of_read(const Expression& e, std::vector<std::string>& functions) {
  std::vector<std::string> outer;
  const Expression* x = &e;
  std::string name;
  while (const Expression* a = string_function_argument(*x, &name)) {
    outer.push_back(name);
    x = a;
  }
  if (outer.empty()) return std::nullopt;
  auto r = property_read(*x);
  // The calls were met from the outside in, so they are reversed: `toUpper(trim(v.key))` collects
  // toupper, trim and yields trim, toupper. `functions` is left alone when there is no read, which
  // lets the caller try the other side with the same vector.
  if (r) functions.assign(outer.rbegin(), outer.rend());
  return r;
}

// A constant, or such functions of one (evaluated when the filter is made;
// an error there leaves the WHERE to run as written).
bool constant_string_side(const Expression& e, const ValueMap* parameters) {
  const Expression* x = &e;
  while (const Expression* a = string_function_argument(*x)) x = a;
  return constant_operand(*x, parameters);
}

}  // namespace

// Each conjunct is tried against the forms in turn: pattern tests, id(), IN on a property, string
// predicates, string functions, then plain comparisons. A conjunct that belongs to a form but
// breaks its rules ends the whole attempt, since dropping rows early could hide its error.
std::optional<std::vector<EarlyComparison>> early_comparisons(const Expression& where,
                                                              std::span<const std::string> nodes,
                                                              const ValueMap* parameters,
                                                              const std::vector<std::string>* declared,
                                                              bool* partial, const StringsOnly* strings_only) {
  std::vector<EarlyComparison> out;
  if (partial) *partial = false;
  for (const Expression* c : where_conjuncts(where)) {
    // Skipped conjuncts get no entry in the result; `*partial` tells the caller they exist and
    // remain to be tested. Without `partial` such a conjunct matches no later form and the result
    // is none.
    if (partial && conjunct_cannot_fail(*c, nodes, parameters)) {
      *partial = true;
      continue;
    }
    // `id(v) = c` or `id(v) IN c`: which node v is (never fails).
    auto identity = [&](const Expression& x) -> const std::string* {
      const auto* f = unwrapped(x).get_if<FunctionCall>();
      // Setting bit 0x20 folds ASCII letters to lower case, so `ID(v)` and `Id(v)` are recognised
      // as well.
      if (!f || !f->namespace_.empty() || f->distinct || f->arguments.size() != 1 || f->name.size() != 2 ||
          (f->name[0] | 0x20) != 'i' || (f->name[1] | 0x20) != 'd')
        return nullptr;
      const auto* v = unwrapped(f->arguments[0]).get_if<E::Variable>();
      if (!v || std::find(nodes.begin(), nodes.end(), v->name) == nodes.end()) return nullptr;
      return &v->name;
    };
    if (const auto* in = c->get_if<E::InPredicate>(); in && identity(*in->element)) {
      if (!constant_list(*in->list, parameters)) return std::nullopt;
      // The values fill `EarlyComparison` by position: variable, key, op, property_left, in_list,
      // row_value, constant, conjunct. Reordering the struct's fields would silently change this
      // and the similar initialisers below.
      EarlyComparison e{*identity(*in->element), "", BinaryOperator::Equal, true, true, false, &unwrapped(*in->list), c};
      e.identity = true;
      out.push_back(std::move(e));
      continue;
    }
    // `<>` on an id is left out here. It reaches the general comparison at the end, where neither
    // side is a property read, and so gives none.
    if (const auto* b = c->get_if<E::BinaryOp>(); b && is_comparison(b->op) && b->op != BinaryOperator::NotEqual) {
      const std::string* v = identity(*b->left);
      const Expression* k = b->right.get();
      // With the id on the right, as in `5 < id(v)`, the constant is the left side and
      // `property_left` becomes false. The operator is kept as written, so whoever tests it must
      // mind the side. `id(a) = id(b)` takes a, finds `id(b)` neither constant nor a variable, and
      // gives none.
      if (!v) {
        v = identity(*b->right);
        k = b->left.get();
      }
      if (v) {
        bool row_value = false;
        if (!constant_operand(*k, parameters)) {
          // (Equal to a variable of the caller's row: the id it holds.)
          const auto* x = unwrapped(*k).get_if<E::Variable>();
          // A variable counts as the caller's when it is missing from `declared`. The pattern's
          // own variables are refused, and without `declared` the two cannot be told apart.
          if (b->op != BinaryOperator::Equal || !declared || !x ||
              std::find(declared->begin(), declared->end(), x->name) != declared->end())
            return std::nullopt;
          row_value = true;
        }
        EarlyComparison e{*v, "", b->op, k == b->right.get(), false, row_value, &unwrapped(*k), c};
        e.identity = true;
        out.push_back(std::move(e));
        continue;
      }
    }
    if (const auto* in = c->get_if<E::InPredicate>()) {
      // IN fails only on a collection that is no list, string or Null.
      auto r = property_read(*in->element);
      if (!r || std::find(nodes.begin(), nodes.end(), *r->variable) == nodes.end()) return std::nullopt;
      if (!constant_list(*in->list, parameters)) return std::nullopt;
      out.push_back(EarlyComparison{*r->variable, *r->key, BinaryOperator::Equal, true, true, false,
                                    &unwrapped(*in->list), c});
      continue;
    }
    // A property with a constant (or the caller's variable), either side:
    // false when the pair is anything else.
    auto sides = [&](const Expression& l, const Expression& r, EarlyComparison& e) {
      auto left = property_read(l), right = property_read(r);
      // Exactly one side must be a property read: `a.x = b.y` has two and `1 = 2` has none, and
      // both are refused.
      if (left.has_value() == right.has_value()) return false;
      const PropertyRead& read = left ? *left : *right;
      const Expression& k = left ? r : l;
      // A property read of anything but a node of the pattern may fail (a
      // number, a list of relationships).
      if (std::find(nodes.begin(), nodes.end(), *read.variable) == nodes.end()) return false;
      if (!constant_operand(k, parameters)) {
        // Reading a variable of the caller's row cannot fail.
        const auto* v = unwrapped(k).get_if<E::Variable>();
        if (!declared || !v || std::find(declared->begin(), declared->end(), v->name) != declared->end())
          return false;
        e.row_value = true;
      }
      // `op` or `string_op` is left for the caller to set, as this helper serves both sorts of
      // predicate.
      e.variable = *read.variable;
      e.key = *read.key;
      e.property_left = left.has_value();
      e.constant = &unwrapped(k);
      e.conjunct = c;
      return true;
    };
    if (const auto* s = c->get_if<E::StringPredicate>()) {
      EarlyComparison e;
      // The side matters for these operators: `'abc' STARTS WITH v.key` is accepted with
      // `property_left` false, the property then being the prefix.
      if (!sides(*s->left, *s->right, e)) return std::nullopt;
      e.string_op = s->op;
      out.push_back(std::move(e));
      continue;
    }
    const auto* b = c->get_if<E::BinaryOp>();
    if (!b || !is_comparison(b->op)) return std::nullopt;
    if (strings_only && (b->op == BinaryOperator::Equal || b->op == BinaryOperator::NotEqual)) {
      std::vector<std::string> functions;
      auto read = string_functions_of_read(*b->left, functions);
      const Expression* k = b->right.get();
      if (!read) {
        read = string_functions_of_read(*b->right, functions);
        k = b->left.get();
      }
      // From here a failed condition gives none at once, as `sides` reads bare properties and
      // could not accept a function call. For `toLower(a.x) = toLower(b.y)` the left is the read,
      // the right peels to `b.y`, which is no constant, and the result is none.
      if (read) {
        if (std::find(nodes.begin(), nodes.end(), *read->variable) == nodes.end() ||
            !(*strings_only)(*read->variable, *read->key) || !constant_string_side(*k, parameters))
          return std::nullopt;
        // `constant` keeps any functions written around it, so in `trim(v.key) = toLower('AB')` it
        // is the whole call and still has to be evaluated.
        EarlyComparison e{*read->variable, *read->key, b->op, k == b->right.get(), false, false, &unwrapped(*k), c};
        e.functions = std::move(functions);
        out.push_back(std::move(e));
        continue;
      }
    }
    EarlyComparison e;
    if (!sides(*b->left, *b->right, e)) return std::nullopt;
    e.op = b->op;
    out.push_back(std::move(e));
  }
  // A WHERE made up of skipped pattern tests alone ends here with none, even though `*partial` is
  // true: there is no comparison to test early.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace quarl

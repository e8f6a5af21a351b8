/*
 * Turns a syntax tree back into one line of query-like text, so that tests can compare trees as
 * strings. dump_statement and dump_pattern walk down through clauses, patterns and projections,
 * and reach dump_expression wherever an expression hangs in the tree. The helpers return strings
 * and share no state, so they can be called in any order. The text also shows details that plain
 * query text would hide, such as operator grouping, an empty sort list or the original text of a
 * projection item.
 */
#include "dump.hpp"

#include "ast/fmt.hpp"

namespace quarl::test {

namespace {

// Indexed by the numeric value of a BinaryOp's operator, so the order here must match the order of
// that enumeration. Inserting or moving an operator there without doing the same here prints the
// wrong symbol or reads past the end.
const char* const kOps[] = {"+", "-", "*", "/", "%", "^", "=", "<>", "<", "<=", ">", ">=",
                            "AND", "OR", "XOR", "=~"};

// Puts sep between elements only, so an empty vector gives an empty string and a single element
// has no separator.
template <class T, class F>
std::string join(const std::vector<T>& v, const char* sep, F f) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += f(v[i]);
  }
  return out;
}

// Entries appear in the iteration order of the OrderedMap, so two maps with the same entries in
// another order dump differently.
std::string map_text(const OrderedMap<Expression>& m) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ", ";
    first = false;
    out += k + ": " + dump_expression(v);
  }
  return out + "}";
}

// The result brings its own leading space, or is empty when there are no properties, so callers
// can append it without a check. A parameter in place of a map prints as " $name".
std::string props(const std::optional<PatternProperties>& p) {
  if (!p) return "";
  if (auto* m = std::get_if<PatternProperties::Map>(&p->v)) return " " + map_text(m->entries);
  return " $" + std::get<PatternProperties::Parameter>(p->v).name;
}

// An anonymous node without labels or properties is "()", and one with everything looks like
// "(a:X:Y {k: 1})".
std::string node(const NodePattern& n) {
  std::string out = "(" + n.variable.value_or("");
  for (const auto& l : n.labels) out += ":" + l;
  return out + props(n.properties) + ")";
}

std::string rel(const RelationshipPattern& r) {
  std::string d = r.variable.value_or("");
  if (!r.types.empty()) d += ":" + join(r.types, "|", [](const std::string& s) { return s; });
  // Bounds that are absent leave their side empty: 1 to 3 prints "*1..3", no bounds at all "*..",
  // and only an upper bound of 3 "*..3".
  if (r.length) {
    d += "*";
    if (r.length->min) d += std::to_string(*r.length->min);
    d += "..";
    if (r.length->max) d += std::to_string(*r.length->max);
    // Normally min_explicit agrees with the presence of a lower bound and nothing is added. The
    // "!" makes a disagreement visible, for example a bound that is filled in but not marked as
    // explicit.
    if (r.length->min_explicit != r.length->min.has_value()) d += "!";
  }
  d += props(r.properties);
  std::string body = "-[" + d + "]-";
  // The arrow head goes on one side only; any other direction prints as the plain "-[...]-".
  if (r.direction == Direction::Outgoing) return body + ">";
  if (r.direction == Direction::Incoming) return "<" + body;
  return body;
}

// A chain prints its start node and then each relationship with the node it leads to. The two
// shortest-path forms wrap an inner element, which is dumped by recursion.
std::string element(const PatternElement& e) {
  if (auto* c = std::get_if<PatternChain>(&e.v)) {
    std::string out = node(c->start);
    for (const auto& [r, n] : c->chain) out += rel(r) + node(n);
    return out;
  }
  if (e.kind() == PatternElement::Kind::ShortestPath) return "shortestPath(" + element(*e.inner()) + ")";
  return "allShortestPaths(" + element(*e.inner()) + ")";
}

std::string part(const PatternPart& p) { return (p.variable ? *p.variable + " = " : "") + element(p.element); }

// Starts with a space when a condition exists and is empty otherwise, so it can follow any clause
// text directly.
std::string opt_where(const std::optional<Expression>& w) { return w ? " WHERE " + dump_expression(*w) : ""; }

std::string projection(const Projection& p) {
  std::string out = p.distinct ? "DISTINCT " : "";
  if (p.items.is_all()) {
    out += "*";
  } else {
    out += join(p.items.items(), ", ", [](const ProjectionItem& i) {
      std::string s = dump_expression(i.expression);
      if (i.alias) s += " AS " + *i.alias;
      if (i.original_text) s += " /*" + *i.original_text + "*/";
      return s;
    });
  }
  if (p.order_by) {
    // A sort list that is present but empty still prints " ORDER BY", without the trailing space,
    // which keeps it distinct from an absent one.
    out += " ORDER BY" + std::string(p.order_by->empty() ? "" : " ") +
           join(*p.order_by, ", ", [](const OrderItem& o) {
             return dump_expression(o.expression) + (o.direction == SortDirection::Ascending ? " ASC" : " DESC");
           });
  }
  if (p.skip) out += " SKIP " + dump_expression(*p.skip);
  if (p.limit) out += " LIMIT " + dump_expression(*p.limit);
  return out;
}

std::string set_items(const SetClause& s) {
  // The return type is spelled out because the branches return std::string and the fallback
  // returns a string literal, so it could not be deduced.
  return join(s.items, ", ", [](const SetItem& it) -> std::string {
    switch (it.kind()) {
      case SetItem::Kind::Property: {
        auto& p = std::get<SetItem::Property>(it.v);
        return dump_expression(p.target) + "." + p.key + " = " + dump_expression(p.value);
      }
      case SetItem::Kind::AllProperties: {
        auto& p = std::get<SetItem::AllProperties>(it.v);
        return p.variable + " = " + dump_expression(p.value);
      }
      case SetItem::Kind::MergeProperties: {
        auto& p = std::get<SetItem::MergeProperties>(it.v);
        return p.variable + " += " + dump_expression(p.value);
      }
      case SetItem::Kind::Labels: {
        auto& p = std::get<SetItem::Labels>(it.v);
        std::string s = p.variable;
        for (const auto& l : p.labels) s += ":" + l;
        return s;
      }
    }
    return "";
  });
}

std::string remove_items(const RemoveClause& r) {
  return join(r.items, ", ", [](const RemoveItem& it) -> std::string {
    if (auto* p = std::get_if<RemoveItem::Property>(&it.v)) return dump_expression(p->target) + "." + p->key;
    auto& l = std::get<RemoveItem::Labels>(it.v);
    std::string s = l.variable;
    for (const auto& x : l.labels) s += ":" + x;
    return s;
  });
}

std::string create(const CreateClause& c) { return "CREATE " + join(c.pattern.parts, ", ", part); }

std::string merge(const MergeClause& m) {
  std::string out = "MERGE " + part(m.pattern);
  if (m.on_create) out += " ON CREATE SET " + set_items(*m.on_create);
  if (m.on_match) out += " ON MATCH SET " + set_items(*m.on_match);
  return out;
}

std::string del(const DeleteClause& d) {
  return std::string(d.detach ? "DETACH " : "") + "DELETE " + join(d.expressions, ", ", dump_expression);
}

// Declared ahead because update() and foreach_text() call each other: a FOREACH body is a list of
// updates and may hold another FOREACH.
std::string foreach_text(const ForeachClause& f);

// Only updating clauses can stand inside FOREACH. They share create(), merge(), del() and the item
// helpers with clause(), so a clause reads the same inside a loop and at the top level.
std::string update(const UpdateClause& u) {
  switch (u.kind()) {
    case UpdateClause::Kind::Create:
      return create(std::get<CreateClause>(u.v));
    case UpdateClause::Kind::Merge:
      return merge(std::get<MergeClause>(u.v));
    case UpdateClause::Kind::Set:
      return "SET " + set_items(std::get<SetClause>(u.v));
    case UpdateClause::Kind::Delete:
      return del(std::get<DeleteClause>(u.v));
    case UpdateClause::Kind::Remove:
      return "REMOVE " + remove_items(std::get<RemoveClause>(u.v));
    case UpdateClause::Kind::Foreach:
      return foreach_text(std::get<ForeachClause>(u.v));
  }
  return "";
}

std::string foreach_text(const ForeachClause& f) {
  return "FOREACH (" + f.variable + " IN " + dump_expression(f.expression) + " | " +
         join(f.clauses, " ", update) + ")";
}

std::string hint(const Hint& h) {
  switch (h.kind()) {
    case Hint::Kind::UseIndex: {
      auto& x = std::get<Hint::UseIndex>(h.v);
      return "USING INDEX " + x.variable + ":" + x.label + "(" + x.property + ")";
    }
    case Hint::Kind::UseScan: {
      auto& x = std::get<Hint::UseScan>(h.v);
      return "USING SCAN " + x.variable + ":" + x.label;
    }
    case Hint::Kind::UseJoin:
      return "USING JOIN ON " + join(std::get<Hint::UseJoin>(h.v).variables, ", ", [](const std::string& s) { return s; });
  }
  return "";
}

std::string clause(const Clause& c) {
  using K = Clause::Kind;
  switch (c.kind()) {
    case K::Match:
    // Both kinds carry the same MatchClause and differ only in the leading word. Hints come before
    // the condition, as in query text.
    case K::OptionalMatch: {
      const MatchClause& m = *c.match();
      std::string out = c.kind() == K::OptionalMatch ? "OPTIONAL MATCH " : "MATCH ";
      out += join(m.pattern.parts, ", ", part);
      for (const Hint& h : m.hints) out += " " + hint(h);
      return out + opt_where(m.where_clause);
    }
    case K::Create:
      return create(c.get<K::Create>());
    case K::Merge:
      return merge(c.get<K::Merge>());
    case K::Delete:
      return del(c.get<K::Delete>());
    case K::Set:
      return "SET " + set_items(c.get<K::Set>());
    case K::Remove:
      return "REMOVE " + remove_items(c.get<K::Remove>());
    case K::With:
      return "WITH " + projection(c.get<K::With>().projection) + opt_where(c.get<K::With>().where_clause);
    case K::Return:
      return "RETURN " + projection(c.get<K::Return>().projection);
    case K::Unwind:
      return "UNWIND " + dump_expression(c.get<K::Unwind>().expression) + " AS " + c.get<K::Unwind>().variable;
    case K::Foreach:
      return foreach_text(c.get<K::Foreach>());
    case K::Call: {
      auto& call = c.get<K::Call>();
      std::string name;
      // Each namespace part brings its own dot, so parts a and b with the name c print as "a.b.c",
      // and an empty namespace adds nothing.
      for (const auto& n : call.procedure.namespace_) name += n + ".";
      std::string out = "CALL " + name + call.procedure.name + "(" +
                        join(call.procedure.arguments, ", ", dump_expression) + ")";
      // Without a YIELD nothing is added. With one, a star, a list of names with optional aliases,
      // and a condition are each told apart in the text.
      if (call.yield_items) {
        out += " YIELD ";
        if (call.yield_items->items.is_all()) {
          out += "*";
        } else {
          out += join(std::get<YieldItems::Explicit>(call.yield_items->items.v).items, ", ",
                      [](const YieldItem& y) { return y.name + (y.alias ? " AS " + *y.alias : ""); });
        }
        out += opt_where(call.yield_items->where_clause);
      }
      return out;
    }
  }
  return "";
}

}  // namespace

// Kinds whose children should appear in this file's notation are handled here and recurse; the
// rest go to fmt_expression, so operators nested inside those print in its notation.
std::string dump_expression(const Expression& e) {
  using E = Expression;
  switch (e.kind()) {
    case E::Kind::Variable:
      return e.as<E::Variable>().name;
    case E::Kind::Parameter:
      return "$" + e.as<E::Parameter>().name;
    case E::Kind::Literal: {
      const Literal& l = e.as<Literal>();
      switch (l.kind()) {
        case Literal::Kind::Null:
          return "null";
        case Literal::Kind::Boolean:
          return l.as_bool() ? "true" : "false";
        case Literal::Kind::Integer:
          return std::to_string(l.as_int());
        case Literal::Kind::Float: {
          std::string s;
          fmt_float(s, l.as_float());
          return s;
        }
        case Literal::Kind::String:
          return "'" + l.as_string() + "'";
      }
      return "";
    }
    case E::Kind::PropertyAccess:
      return dump_expression(*e.as<E::PropertyAccess>().object) + "." + e.as<E::PropertyAccess>().key;
    case E::Kind::BinaryOp: {
      auto& b = e.as<E::BinaryOp>();
      // The parentheses are unconditional, so the text shows how the parser grouped the operands:
      // 1 + 2 * 3 dumps as "(1 + (2 * 3))" when the product binds tighter.
      return "(" + dump_expression(*b.left) + " " + kOps[static_cast<int>(b.op)] + " " + dump_expression(*b.right) + ")";
    }
    case E::Kind::Map:
      return map_text(e.as<E::Map>().entries);
    case E::Kind::List:
      return "[" + join(e.as<E::List>().elements, ", ", dump_expression) + "]";
    default:
      return fmt_expression(e);
  }
}

std::string dump_pattern(const Pattern& p) { return join(p.parts, ", ", part); }

// Index statements print in a call-like form, while queries print as clauses separated by single
// spaces.
std::string dump_statement(const Statement& s) {
  switch (s.kind()) {
    case Statement::Kind::CreateIndex: {
      auto& c = std::get<Statement::CreateIndex>(s.v);
      return "CreateIndex(" + c.label + ", " + c.property + ")";
    }
    case Statement::Kind::DropIndex: {
      auto& c = std::get<Statement::DropIndex>(s.v);
      return "DropIndex(" + c.label + ", " + c.property + ")";
    }
    case Statement::Kind::Query: {
      const Query& q = std::get<Query>(s.v);
      std::string out;
      for (std::size_t i = 0; i < q.parts.size(); ++i) {
        // union_all belongs to the whole query, not to a single join, so the same separator stands
        // between all parts.
        if (i) out += q.union_all ? " UNION ALL " : " UNION ";
        out += join(q.parts[i].clauses, " ", clause);
      }
      return out;
    }
  }
  return "";
}

}  // namespace quarl::test

// Finding what the rest of a query reads; see usage.hpp. The walk keeps its
// own stack of expressions (subqueries and patterns push theirs onto it), so
// a deep tree costs no call stack.
#include "executor/matcher/usage.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "executor/functions/unicode.hpp"
#include "executor/projection/expression_parts.hpp"

namespace quarl {
namespace {

using E = Expression;

const Expression& unwrap(const Expression& e) {
  const Expression* x = &e;
  while (const auto* p = x->get_if<E::Parenthesized>()) x = p->inner.get();
  return *x;
}

struct Walker {
  MatchUsage& u;
  bool partial = false;
  // (expression, read by a projection item: its aggregates count rows)
  std::vector<std::pair<const Expression*, bool>> todo;

  void note(const std::string& n, VarUse use) {
    VarUse& x = u.names[n];
    if (x < use) x = use;
  }
  void push(const Expression& e, bool item = false) { todo.emplace_back(&e, item); }
  void opt(const std::optional<Expression>& e) {
    if (e) push(*e);
  }

  // ---- Patterns. A CREATE reads only which node a bound node variable
  // holds; so does a matched pattern, which holds a bound node to its id,
  // where the node pattern has no label or property map (those are tested
  // on the bound value itself) and no path is built over it (a path holds
  // the bound value). Relationship and path variables are read in full.
  void properties(const std::optional<PatternProperties>& p) {
    if (!p) return;
    if (const auto* m = std::get_if<PatternProperties::Map>(&p->v))
      for (const auto& [k, v] : m->entries) push(v);
  }
  // `tested`: labels and a property map would be tested on the value.
  void node(const NodePattern& n, VarUse use, bool tested) {
    if (n.variable) note(*n.variable, tested && (!n.labels.empty() || n.properties) ? VarUse::Full : use);
    properties(n.properties);
  }
  void element(const PatternElement& el, VarUse node_use, bool tested) {
    if (const PatternElement* inner = el.inner()) return element(*inner, VarUse::Full, tested);
    const auto& c = std::get<PatternChain>(el.v);
    node(c.start, node_use, tested);
    for (const auto& [rel, n] : c.chain) {
      if (rel.variable) note(*rel.variable, VarUse::Full);
      properties(rel.properties);
      node(n, node_use, tested);
    }
  }
  void part(const PatternPart& p, VarUse node_use, bool tested) {
    if (p.variable) {
      note(*p.variable, VarUse::Full);
      node_use = VarUse::Full;
    }
    element(p.element, node_use, tested);
  }
  void pattern(const Pattern& p, VarUse node_use, bool tested) {
    for (const PatternPart& x : p.parts) part(x, node_use, tested);
  }
  // A pattern the matcher matches.
  void matched(const Pattern& p) { pattern(p, VarUse::Identity, true); }
  // A pattern CREATE makes.
  void created(const Pattern& p) { pattern(p, VarUse::Identity, false); }

  // A WITH item that is a bare variable hands its value on under the
  // item's name: the value needs what later reads of that name need (at
  // least which node it is). (name, the name it is handed on as)
  std::vector<std::pair<std::string, std::string>> aliases;

  // ---- Clauses
  void projection(const Projection& p, bool with = false) {
    if (p.items.has_star()) u.everything = true;
    for (const ProjectionItem& it : p.items.items()) {
      const auto* v = unwrap(it.expression).get_if<E::Variable>();
      if (with && partial && v) {
        aliases.emplace_back(v->name, it.alias ? *it.alias : v->name);
        continue;
      }
      push(it.expression, true);
    }
    if (p.order_by)
      for (const OrderItem& o : *p.order_by) push(o.expression);
    opt(p.skip);
    opt(p.limit);
  }
  void set(const SetClause& s) {
    for (const SetItem& it : s.items) {
      if (const auto* p = std::get_if<SetItem::Property>(&it.v)) {
        push(p->target);
        push(p->value);
      } else if (const auto* a = std::get_if<SetItem::AllProperties>(&it.v)) {
        note(a->variable, VarUse::Full);
        push(a->value);
      } else if (const auto* m = std::get_if<SetItem::MergeProperties>(&it.v)) {
        note(m->variable, VarUse::Full);
        push(m->value);
      } else {
        note(std::get<SetItem::Labels>(it.v).variable, VarUse::Full);
      }
    }
  }
  void remove(const RemoveClause& r) {
    for (const RemoveItem& it : r.items) {
      if (const auto* p = std::get_if<RemoveItem::Property>(&it.v))
        push(p->target);
      else
        note(std::get<RemoveItem::Labels>(it.v).variable, VarUse::Full);
    }
  }
  void merge(const MergeClause& m) {
    part(m.pattern, VarUse::Full, false);
    if (m.on_create) set(*m.on_create);
    if (m.on_match) set(*m.on_match);
  }
  void foreach_clause(const ForeachClause& f) {
    push(f.expression);
    for (const UpdateClause& c : f.clauses) {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, CreateClause>) created(x.pattern);
            else if constexpr (std::is_same_v<T, MergeClause>) merge(x);
            else if constexpr (std::is_same_v<T, SetClause>) set(x);
            else if constexpr (std::is_same_v<T, DeleteClause>) for (const Expression& e : x.expressions) push(e);
            else if constexpr (std::is_same_v<T, RemoveClause>) remove(x);
            else foreach_clause(x);
          },
          c.v);
    }
  }
  void clause(const Clause& c) {
    switch (c.kind()) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch:
        matched(c.match()->pattern);
        opt(c.match()->where_clause);
        for (const std::string& r : c.match()->apart) note(r, VarUse::Full);
        break;
      case Clause::Kind::Create:
        created(c.get<Clause::Kind::Create>().pattern);
        break;
      case Clause::Kind::Merge:
        merge(c.get<Clause::Kind::Merge>());
        break;
      case Clause::Kind::Delete:
        for (const Expression& e : c.get<Clause::Kind::Delete>().expressions) push(e);
        break;
      case Clause::Kind::Set:
        set(c.get<Clause::Kind::Set>());
        break;
      case Clause::Kind::Remove:
        remove(c.get<Clause::Kind::Remove>());
        break;
      case Clause::Kind::With:
        projection(c.get<Clause::Kind::With>().projection, true);
        opt(c.get<Clause::Kind::With>().where_clause);
        break;
      case Clause::Kind::Return:
        projection(c.get<Clause::Kind::Return>().projection);
        break;
      case Clause::Kind::Unwind:
        push(c.get<Clause::Kind::Unwind>().expression);
        break;
      case Clause::Kind::Foreach:
        foreach_clause(c.get<Clause::Kind::Foreach>());
        break;
      case Clause::Kind::Call: {
        const auto& call = c.get<Clause::Kind::Call>();
        for (const Expression& e : call.procedure.arguments) push(e);
        if (call.yield_items) opt(call.yield_items->where_clause);
        break;
      }
    }
  }
  void query(const Query& q) {
    for (const SingleQuery& part : q.parts)
      for (const Clause& c : part.clauses) clause(c);
  }

  // ---- Expressions
  static bool is_distinct_count(const FunctionCall& f) {
    return f.namespace_.empty() && f.distinct && f.arguments.size() == 1 &&
           unwrap(f.arguments[0]).is<E::Variable>() && lower_case_full(f.name) == "count";
  }
  static bool is_id_of_variable(const FunctionCall& f) {
    return f.namespace_.empty() && !f.distinct && f.arguments.size() == 1 &&
           unwrap(f.arguments[0]).is<E::Variable>() && lower_case_full(f.name) == "id";
  }
  static bool is_row_count(const FunctionCall& f) {
    return f.namespace_.empty() && !f.distinct && f.arguments.size() == 1 &&
           unwrap(f.arguments[0]).is<E::Variable>() && lower_case_full(f.name) == "count";
  }

  void expr(const Expression& e, bool item) {
    switch (e.kind()) {
      case E::Kind::Variable:
        note(e.as<E::Variable>().name, VarUse::Full);
        return;
      case E::Kind::PropertyAccess: {
        const Expression& o = unwrap(*e.as<E::PropertyAccess>().object);
        const auto* v = o.get_if<E::Variable>();
        if (!v || !partial) return push(o, item);
        note(v->name, VarUse::Properties);
        std::vector<std::string>& keys = u.keys[v->name];
        const std::string& key = e.as<E::PropertyAccess>().key;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        return;
      }
      case E::Kind::NullPredicate: {
        const Expression& s = unwrap(*e.as<E::NullPredicate>().subject);
        if (const auto* v = s.get_if<E::Variable>()) note(v->name, VarUse::Presence);
        else push(s, item);
        return;
      }
      case E::Kind::FunctionCall: {
        const auto& f = e.as<FunctionCall>();
        // The aggregate count(v) of a projection reads whether v is Null;
        // count(DISTINCT v) which entity it is (values of one entity are
        // made alike, so they are told apart by their id).
        if (item && is_row_count(f)) {
          note(unwrap(f.arguments[0]).as<E::Variable>().name, VarUse::Presence);
          return;
        }
        if (item && is_distinct_count(f)) {
          note(unwrap(f.arguments[0]).as<E::Variable>().name, VarUse::Identity);
          return;
        }
        // id(v) reads which entity v is, nothing more.
        if (is_id_of_variable(f)) {
          note(unwrap(f.arguments[0]).as<E::Variable>().name, VarUse::Identity);
          return;
        }
        for (const Expression& a : f.arguments) push(a, item);
        return;
      }
      case E::Kind::PatternComprehension: {
        const auto& c = e.as<PatternComprehension>();
        // Its path variable is its first part's path.
        if (c.variable) {
          note(*c.variable, VarUse::Full);
          pattern(c.pattern, VarUse::Full, true);
        } else {
          matched(c.pattern);
        }
        if (c.filter) push(*c.filter);
        if (c.projection) push(*c.projection);
        return;
      }
      case E::Kind::ExistsSubquery:
        query(*e.as<E::ExistsSubquery>().query);
        return;
      case E::Kind::PatternPredicate:
        matched(e.as<E::PatternPredicate>().pattern);
        return;
      default:
        expression_parts::for_each_child(e, [&](const Expression& x) { push(x, item); });
        return;
    }
  }

  void run() {
    while (!todo.empty()) {
      auto [e, item] = todo.back();
      todo.pop_back();
      expr(*e, item);
    }
  }

  // Each handed-on value needs what its later names need; the last WITH
  // first, so needs flow back through renames.
  void resolve_aliases() {
    for (auto it = aliases.rbegin(); it != aliases.rend(); ++it) {
      const auto& [from, to] = *it;
      const VarUse need = std::max(VarUse::Identity, u.of(to));
      if (need == VarUse::Properties && from != to) {
        std::vector<std::string> add = u.keys[to];
        std::vector<std::string>& keys = u.keys[from];
        for (std::string& k : add)
          if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(std::move(k));
      }
      note(from, need);
    }
  }
};

}  // namespace

namespace {

MatchUsage walk_usage(const MatchClause& clause, std::span<const Clause> rest, bool partial, bool with_where,
                      std::span<const Expression* const> also = {}, std::span<const Clause> then = {}) {
  MatchUsage u;
  Walker w{u, partial, {}};
  if (with_where) w.opt(clause.where_clause);
  for (const Clause& c : rest) {
    w.clause(c);
    w.run();
    if (u.everything) return u;
  }
  for (const Expression* e : also) w.push(*e);
  w.run();
  for (const Clause& c : then) {
    if (u.everything) break;
    w.clause(c);
    w.run();
  }
  w.resolve_aliases();
  return u;
}

}  // namespace

MatchUsage match_usage(const MatchClause& clause, std::span<const Clause> rest, bool partial) {
  MatchUsage u = walk_usage(clause, rest, partial, true);
  // (Walked again rather than copied: a copy of the tables that runs out of
  // memory halfway is not safe to unwind.)
  if (clause.where_clause) u.without_where = std::make_shared<MatchUsage>(walk_usage(clause, rest, partial, false));
  return u;
}

MatchUsage match_usage(const MatchClause& clause, std::span<const Clause> rest,
                       std::span<const Expression* const> also, std::span<const Clause> then, bool partial) {
  MatchUsage u = walk_usage(clause, rest, partial, true, also, then);
  if (clause.where_clause)
    u.without_where = std::make_shared<MatchUsage>(walk_usage(clause, rest, partial, false, also, then));
  return u;
}

}  // namespace quarl

// Which clauses may match their first chain backwards; see reverse_plan.hpp.
#include "executor/plans/reverse_plan.hpp"

#include <algorithm>

#include "executor/plans/where_parts.hpp"
#include "planner/expression_text.hpp"
#include "executor/projection/accumulators.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/expression_parts.hpp"

namespace quarl {
namespace {

using E = Expression;

}  // namespace

std::optional<ReversePlan> plan_reverse(const MatchClause& clause, const ValueMap* parameters) {
  if (clause.pattern.parts.empty() || !clause.hints.empty() || !clause.apart.empty()) return std::nullopt;
  const PatternPart& part = clause.pattern.parts[0];
  const auto* chain = std::get_if<PatternChain>(&part.element.v);
  if (part.variable || !chain || chain->chain.empty()) return std::nullopt;
  if (!chain->chain.back().second.properties) return std::nullopt;
  std::vector<std::string> names;
  auto node = [&](const NodePattern& n) {
    if (n.variable) names.push_back(*n.variable);
    return constant_properties(n.properties, parameters);
  };
  if (!node(chain->start)) return std::nullopt;
  for (const auto& [rel, n] : chain->chain) {
    if (rel.variable) names.push_back(*rel.variable);
    if (rel.length && (rel.variable || rel.direction == Direction::Both)) return std::nullopt;
    if (!constant_properties(rel.properties, parameters) || !node(n)) return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return std::nullopt;

  ReversePlan plan;
  plan.first_labels = chain->start.labels;
  plan.last_labels = chain->chain.back().second.labels;
  PatternChain back;
  back.start = chain->chain.back().second;
  for (std::size_t i = chain->chain.size(); i-- > 0;) {
    RelationshipPattern r = chain->chain[i].first;
    r.direction = reversed(r.direction);
    back.chain.emplace_back(std::move(r), i == 0 ? chain->start : chain->chain[i - 1].second);
  }
  plan.pattern = clause.pattern;
  plan.pattern.parts[0].element.v = std::move(back);
  return plan;
}

namespace {

// Whether the aggregates among e's parts ignore the order of their input:
// count (of distinct values too), and sum, avg, min and max whose
// arguments (into `exact`) the caller checks.
bool order_free_aggregates(const Expression& root, std::vector<OrderCheck>& exact) {
  std::vector<const Expression*> todo{&root};
  while (!todo.empty()) {
    const Expression& e = *todo.back();
    todo.pop_back();
    if (const auto* f = e.get_if<FunctionCall>(); f && f->namespace_.empty() && is_aggregate_function(f->name)) {
      const auto kind = aggregate_kind(f->name);
      if (!kind) return false;
      // How many distinct values come is the same in any order (sum and
      // avg of distinct values would add whichever of 1 and 1.0 came first).
      if (*kind == AggregateKind::Count) continue;
      if (f->distinct) return false;
      const bool extreme = *kind == AggregateKind::Min || *kind == AggregateKind::Max;
      if ((*kind != AggregateKind::Sum && *kind != AggregateKind::Avg && !extreme) || f->arguments.size() != 1)
        return false;
      exact.push_back(OrderCheck{&f->arguments[0], extreme});
      continue;
    }
    if (e.is<E::ExistsSubquery>() || e.is<PatternComprehension>() || e.is<E::PatternPredicate>()) continue;
    expression_parts::for_each_child(e, [&](const Expression& x) { todo.push_back(&x); });
  }
  return true;
}

}  // namespace

bool order_hidden_by(const Projection& p, std::vector<OrderCheck>& exact) {
  if (p.distinct || p.items.has_star() || !p.order_by) return false;
  // An order key is an output column: named by its alias or variable, or
  // written as an item is (`s.state` for the item `s.state`).
  std::vector<std::string> columns, items;
  for (const ProjectionItem& it : p.items.items()) {
    if (it.alias) columns.push_back(*it.alias);
    else if (const auto* v = unwrapped(it.expression).get_if<E::Variable>()) columns.push_back(v->name);
    if (!it.alias && !contains_aggregate(it.expression)) items.push_back(expression_text(it.expression));
  }
  for (const OrderItem& o : *p.order_by) {
    const auto* v = unwrapped(o.expression).get_if<E::Variable>();
    if (v && std::find(columns.begin(), columns.end(), v->name) != columns.end()) continue;
    if (!v && o.expression.is<E::PropertyAccess>() &&
        std::find(items.begin(), items.end(), expression_text(o.expression)) != items.end())
      continue;
    // Any other key reading columns only (`p.age` for the column p): the
    // output rows give it too (an error there hands the query back).
    if (!v && !contains_aggregate(o.expression)) {
      const std::vector<std::string> read = collect_variables(o.expression);
      if (!read.empty() && std::all_of(read.begin(), read.end(), [&](const std::string& n) {
            return std::find(columns.begin(), columns.end(), n) != columns.end();
          }))
        continue;
    }
    return false;
  }
  for (const ProjectionItem& it : p.items.items())
    if (!order_free_aggregates(it.expression, exact)) return false;
  return true;
}

bool order_hidden_without_order(const Projection& p, std::vector<OrderCheck>& exact) {
  if (p.distinct || p.items.has_star() || p.order_by || p.skip || p.limit || p.items.items().empty()) return false;
  for (const ProjectionItem& it : p.items.items())
    if (!contains_aggregate(it.expression) || !order_free_aggregates(it.expression, exact)) return false;
  return true;
}

bool order_hidden(const Projection& p) {
  std::vector<OrderCheck> exact;
  return order_hidden_by(p, exact) || order_hidden_without_order(p, exact);
}

bool order_free_with(const Projection& p, std::vector<OrderCheck>& exact) {
  if (p.distinct || p.items.has_star() || p.order_by || p.skip || p.limit || p.items.items().empty()) return false;
  for (const ProjectionItem& it : p.items.items())
    if (!order_free_aggregates(it.expression, exact)) return false;
  return true;
}

bool consumer_hides_order(const SingleQuery& q, std::size_t i) {
  const Clause& c = q.clauses[i];
  if (c.kind() == Clause::Kind::Return) return order_hidden(c.get<Clause::Kind::Return>().projection);
  if (c.kind() != Clause::Kind::With) return false;
  const Projection& w = c.get<Clause::Kind::With>().projection;
  if (order_hidden(w)) return true;
  if (i + 2 != q.clauses.size() || q.clauses[i + 1].kind() != Clause::Kind::Return) return false;
  std::vector<OrderCheck> exact;
  if (!order_free_with(w, exact)) return false;
  // (The RETURN's rows are checked as the plan makes them: only its
  // ORDER BY's tie check, no check of the values it sums.)
  const Projection& r = q.clauses[i + 1].get<Clause::Kind::Return>().projection;
  std::vector<OrderCheck> summed;
  return (order_hidden_by(r, summed) || order_hidden_without_order(r, summed)) && summed.empty();
}

}  // namespace quarl

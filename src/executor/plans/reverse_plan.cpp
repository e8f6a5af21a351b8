// Which clauses may match their first chain backwards; see reverse_plan.hpp.
#include "executor/plans/reverse_plan.hpp"

#include <algorithm>

#include "executor/plans/where_parts.hpp"
#include "executor/projection/accumulators.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/expression_parts.hpp"

namespace quarl {
namespace {

using E = Expression;

}  // namespace

std::optional<ReversePlan> plan_reverse(const MatchClause& clause, const ValueMap* parameters) {
  if (clause.pattern.parts.empty() || !clause.hints.empty()) return std::nullopt;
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

bool order_hidden_by(const Projection& p, std::vector<const Expression*>& exact) {
  if (p.distinct || p.items.has_star() || !p.order_by) return false;
  std::vector<std::string> columns;
  for (const ProjectionItem& it : p.items.items()) {
    if (it.alias) columns.push_back(*it.alias);
    else if (const auto* v = unwrapped(it.expression).get_if<E::Variable>()) columns.push_back(v->name);
  }
  for (const OrderItem& o : *p.order_by) {
    const auto* v = unwrapped(o.expression).get_if<E::Variable>();
    if (!v || std::find(columns.begin(), columns.end(), v->name) == columns.end()) return false;
  }
  std::vector<const Expression*> todo;
  for (const ProjectionItem& it : p.items.items()) todo.push_back(&it.expression);
  while (!todo.empty()) {
    const Expression& e = *todo.back();
    todo.pop_back();
    if (const auto* f = e.get_if<FunctionCall>(); f && f->namespace_.empty() && is_aggregate_function(f->name)) {
      const auto kind = aggregate_kind(f->name);
      if (!kind || f->distinct) return false;
      if (*kind == AggregateKind::Count) continue;
      if ((*kind != AggregateKind::Sum && *kind != AggregateKind::Avg) || f->arguments.size() != 1) return false;
      exact.push_back(&f->arguments[0]);
      continue;
    }
    if (e.is<E::ExistsSubquery>() || e.is<PatternComprehension>() || e.is<E::PatternPredicate>()) continue;
    expression_parts::for_each_child(e, [&](const Expression& x) { todo.push_back(&x); });
  }
  return true;
}

}  // namespace quarl

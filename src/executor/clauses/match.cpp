// The non-generic part of MATCH: the variables a pattern declares, the
// lists a WHERE's subqueries walk.
#include "executor/clauses/match.hpp"

namespace quarl {

// A part's path variable comes before those of its chain: p = (a)-[r]->(b) gives p, a, r, b.
// Repeats do no harm under OPTIONAL MATCH, which checks that the row lacks a name before adding
// its Null.
std::vector<std::string> pattern_variables(const std::vector<PatternPart>& parts) {
  std::vector<std::string> out;
  for (const PatternPart& part : parts) {
    if (part.variable) out.push_back(*part.variable);
    const PatternElement* e = &part.element;
    while (e && e->kind() != PatternElement::Kind::Chain) e = e->inner();
    // No chain inside the wrappers: the part adds only its own variable.
    if (!e) continue;
    const PatternChain& c = std::get<PatternChain>(e->v);
    if (c.start.variable) out.push_back(*c.start.variable);
    for (const auto& [rel, node] : c.chain) {
      if (rel.variable) out.push_back(*rel.variable);
      if (node.variable) out.push_back(*node.variable);
    }
  }
  return out;
}

namespace {

// The walk a pattern's first chain starts with; `reads` when a WHERE reads
// what it reaches.
void add_walk(const Pattern& pattern, bool reads, std::vector<ListWalk>& out) {
  if (pattern.parts.empty()) return;
  const PatternChain* c = std::get_if<PatternChain>(&pattern.parts[0].element.v);
  if (!c || c->chain.empty()) return;
  // A walk needs a named node to look up in the row: the start if it has a name, else the last
  // node. With neither named, nothing is added.
  if (c->start.variable) {
    const NodePattern& to = c->chain.front().second;
    out.push_back({*c->start.variable, c->chain.front().first.direction, reads || to.properties.has_value()});
  } else if (const NodePattern& last = c->chain.back().second; last.variable) {
    Direction d = c->chain.back().first.direction;
    // Walking from the end turns the arrow round: (:A)-[:R]->(b) is read from b as Incoming. Both
    // stays Both.
    d = d == Direction::Outgoing ? Direction::Incoming : d == Direction::Incoming ? Direction::Outgoing : d;
    out.push_back({*last.variable, d, reads || c->chain.back().first.properties.has_value()});
  }
}

void add_walk(const Query& q, std::vector<ListWalk>& out) {
  if (q.parts.empty() || q.parts[0].clauses.empty()) return;
  const MatchClause* m = q.parts[0].clauses[0].match();
  // A WHERE inside the subquery counts as reading the nodes reached, whatever it tests.
  if (m) add_walk(m->pattern, m->where_clause.has_value(), out);
}

}  // namespace

std::vector<ListWalk> where_list_walks(const Expression& where) {
  std::vector<ListWalk> out;
  std::vector<const Expression*> todo{&where};  // no recursion: a WHERE may nest deep
  while (!todo.empty()) {
    const Expression* e = todo.back();
    todo.pop_back();
    if (const auto* p = e->get_if<Expression::Parenthesized>()) {
      todo.push_back(p->inner.get());
    } else if (const auto* u = e->get_if<Expression::UnaryOp>()) {
      if (u->op == UnaryOperator::Not) todo.push_back(u->operand.get());
    } else if (const auto* b = e->get_if<Expression::BinaryOp>()) {
      if (b->op == BinaryOperator::And || b->op == BinaryOperator::Or || b->op == BinaryOperator::Xor) {
        // The right side is pushed first so that the left is popped first, which keeps the walks
        // in written order.
        todo.push_back(b->right.get());
        todo.push_back(b->left.get());
      }
    } else if (const auto* x = e->get_if<Expression::ExistsSubquery>()) {
      if (x->query) add_walk(*x->query, out);
    } else if (const auto* pp = e->get_if<Expression::PatternPredicate>()) {
      // A bare pattern has no WHERE, hence false.
      add_walk(pp->pattern, false, out);
    }
  }
  // When this is empty, WhereAhead stays off and matches are not held in batches.
  return out;
}

}  // namespace quarl

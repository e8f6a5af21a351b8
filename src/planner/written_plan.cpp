// The written plan of a query; see planner.hpp.
#include <utility>

#include "planner/block.hpp"
#include "planner/planner.hpp"

namespace quarl::plan {

// The names begin the lines of plan_text, so changing one changes the printed plans. There is no
// default case, which lets a compiler that checks enum switches point out a missing kind; a value
// outside the enumerators falls through to "?".
const char* op_name(OpKind k) {
  switch (k) {
    case OpKind::Start: return "Start";
    case OpKind::NodeScan: return "NodeScan";
    case OpKind::IndexSeek: return "IndexSeek";
    case OpKind::Expand: return "Expand";
    case OpKind::VarExpand: return "VarExpand";
    case OpKind::ShortestPath: return "ShortestPath";
    case OpKind::Filter: return "Filter";
    case OpKind::Cartesian: return "Cartesian";
    case OpKind::HashJoin: return "HashJoin";
    case OpKind::Optional: return "Optional";
    case OpKind::Unwind: return "Unwind";
    case OpKind::Projection: return "Projection";
    case OpKind::Aggregation: return "Aggregation";
    case OpKind::Distinct: return "Distinct";
    case OpKind::Sort: return "Sort";
    case OpKind::Top: return "Top";
    case OpKind::Skip: return "Skip";
    case OpKind::Limit: return "Limit";
    case OpKind::Call: return "Call";
    case OpKind::Update: return "Update";
    case OpKind::Union: return "Union";
    case OpKind::Produce: return "Produce";
  }
  return "?";
}

namespace {

using OpPtr = std::unique_ptr<Op>;

// Takes ownership of input and makes it inputs[0], the main input; a null input leaves a leaf. The
// clause pointer is not owned: operators point into the Query, which must therefore outlive the
// plan and stay where it is.
OpPtr make(OpKind k, OpPtr input, const Clause* c = nullptr) {
  auto op = std::make_unique<Op>();
  op->kind = k;
  op->clause = c;
  if (input) op->inputs.push_back(std::move(input));
  return op;
}

// Turns one SingleQuery into a chain of operators, clause by clause. The methods take the chain so
// far as top and return the new top, while bound_ records the names known at that point; the order
// of calls therefore decides which nodes are scanned and which are taken as given.
class Builder {
 public:
  explicit Builder(AggregatesFn aggregates) : aggregates_(aggregates) {}

  // The clauses from `from` on, over `top` (a Start when null), with
  // `bound` bound before them.
  OpPtr single(const SingleQuery& q, std::size_t from = 0, OpPtr top = nullptr, std::vector<std::string> bound = {}) {
    // Replaces whatever names an earlier call left behind.
    bound_ = std::move(bound);
    if (!top) top = make(OpKind::Start, nullptr);
    // Each clause goes on top of the one before, so the last clause ends up as the root. MATCH (n)
    // RETURN n gives Produce over Projection over NodeScan over Start.
    for (std::size_t i = from; i < q.clauses.size(); ++i) top = clause(q.clauses[i], std::move(top));
    return top;
  }

 private:
  OpPtr clause(const Clause& c, OpPtr top) {
    switch (c.kind()) {
      case Clause::Kind::Match:
        return match(c, std::move(top));
      case Clause::Kind::OptionalMatch: {
        // The whole pattern, matched from each input row: Nulls for it where it has no match.
        OpPtr inner = match(c, make(OpKind::Start, nullptr));
        // The order of inputs matters: the incoming rows are inputs[0], the inner plan inputs[1].
        // The inner plan was built with the outer names still in bound_, so a pattern starting at
        // a known node has no scan and expands right away from Start.
        OpPtr op = make(OpKind::Optional, std::move(top), &c);
        op->inputs.push_back(std::move(inner));
        return op;
      }
      case Clause::Kind::Unwind: {
        OpPtr op = make(OpKind::Unwind, std::move(top), &c);
        op->unwind = &c.get<Clause::Kind::Unwind>();
        // The variable joins the bound names, so a later pattern that starts at it takes its value
        // instead of scanning.
        bound_.push_back(op->unwind->variable);
        return op;
      }
      case Clause::Kind::With: {
        const WithClause& w = c.get<Clause::Kind::With>();
        top = projection(c, w.projection, std::move(top));
        // The filter sits above the projection, so a WHERE after WITH runs on the projected rows,
        // after any DISTINCT, SKIP and LIMIT.
        if (w.where_clause) top = filter(c, *w.where_clause, std::move(top));
        return top;
      }
      case Clause::Kind::Return: {
        const Projection& p = c.get<Clause::Kind::Return>().projection;
        // Produce comes last, over the sorting and limiting, and keeps the same projection to name
        // the output columns.
        OpPtr op = make(OpKind::Produce, projection(c, p, std::move(top)), &c);
        op->projection = &p;
        return op;
      }
      case Clause::Kind::Call:
        return make(OpKind::Call, std::move(top), &c);
      default:
        // Takes all the kinds not handled above; the clause pointer is what tells the updates
        // apart later.
        return make(OpKind::Update, std::move(top), &c);
    }
  }

  bool is_bound(const std::string& v) const {
    for (const std::string& b : bound_)
      if (b == v) return true;
    return false;
  }
  // Does nothing for an anonymous element or a name already bound.
  void bind(const std::optional<std::string>& v) {
    if (v && !is_bound(*v)) bound_.push_back(*v);
  }

  // Must be given a MATCH or OPTIONAL MATCH clause, since c.match() is dereferenced untested.
  // Comma-separated parts are stacked, the later over the earlier, and WHERE comes after them all
  // so it can use names from any part.
  OpPtr match(const Clause& c, OpPtr top) {
    const MatchClause& m = *c.match();
    for (const PatternPart& part : m.pattern.parts) top = pattern_part(c, part, std::move(top));
    if (m.where_clause) top = filter(c, *m.where_clause, std::move(top));
    return top;
  }

  OpPtr scan(const Clause& c, const NodePattern& n, OpPtr top) {
    // A node bound earlier already has its value in the row, so top passes through unchanged. An
    // anonymous node is never taken as bound and gets its own scan.
    if (n.variable && is_bound(*n.variable)) return top;
    OpPtr op = make(OpKind::NodeScan, std::move(top), &c);
    op->variable = n.variable.value_or("");
    op->labels = n.labels;
    op->properties = n.properties ? &*n.properties : nullptr;
    bind(n.variable);
    return op;
  }

  // Builds a plain chain as a scan of its first node and one expand per relationship. A wrapped
  // chain becomes a single ShortestPath operator over the scans of its ends.
  OpPtr pattern_part(const Clause& c, const PatternPart& part, OpPtr top) {
    if (auto* chain = std::get_if<PatternChain>(&part.element.v)) {
      top = scan(c, chain->start, std::move(top));
      const NodePattern* from = &chain->start;
      for (const auto& [rel, node] : chain->chain) {
        // The presence of a length decides, not its bounds: even *1..1 makes a VarExpand.
        OpPtr op = make(rel.length ? OpKind::VarExpand : OpKind::Expand, std::move(top), &c);
        Step s;
        s.from = from->variable.value_or("");
        s.rel = rel.variable.value_or("");
        s.types = rel.types;
        s.direction = rel.direction;
        s.length = rel.length;
        s.rel_properties = rel.properties ? &*rel.properties : nullptr;
        s.to = node.variable.value_or("");
        s.to_labels = node.labels;
        s.to_properties = node.properties ? &*node.properties : nullptr;
        // Must be asked before the bind calls below, or every named end node would seem bound. In
        // (a)-[r]->(b)-[s]->(a) the first step finds b unbound, while the second finds a bound by
        // the scan and closes the cycle.
        s.to_bound = node.variable && is_bound(*node.variable);
        op->step = std::move(s);
        bind(rel.variable);
        bind(node.variable);
        top = std::move(op);
        // The next step starts where this one ended.
        from = &node;
      }
      bind(part.variable);
      return top;
    }
    // shortestPath and allShortestPaths: both ends first, then the search.
    const PatternElement* inner = part.element.inner();
    if (auto* chain = inner ? std::get_if<PatternChain>(&inner->v) : nullptr) {
      top = scan(c, chain->start, std::move(top));
      // Scans the last node of the chain and none between. An end already bound, such as the start
      // node named again, adds no second scan.
      if (!chain->chain.empty()) top = scan(c, chain->chain.back().second, std::move(top));
      // The scans bound the two ends, which leaves the relationship names to add here.
      for (const auto& [rel, node] : chain->chain) bind(rel.variable);
    }
    OpPtr op = make(OpKind::ShortestPath, std::move(top), &c);
    op->part = &part;
    bind(part.variable);
    return op;
  }

  OpPtr filter(const Clause& c, const Expression& where, OpPtr top) {
    OpPtr op = make(OpKind::Filter, std::move(top), &c);
    // Splits the condition into parts joined by AND, which are held one by one in the operator.
    conjuncts_of(where, op->conjuncts);
    return op;
  }

  // Stacks the operators of a WITH or RETURN in the order they run and then replaces the bound
  // names with the output columns.
  OpPtr projection(const Clause& c, const Projection& p, OpPtr top) {
    OpPtr op = make(aggregates_(p) ? OpKind::Aggregation : OpKind::Projection, std::move(top), &c);
    op->projection = &p;
    top = std::move(op);
    // Puts one more operator over top. All of them share the projection, from which each reads its
    // own part, such as the SKIP or ORDER BY expression.
    auto step = [&](OpKind k) {
      OpPtr s = make(k, std::move(top), &c);
      s->projection = &p;
      top = std::move(s);
    };
    // ORDER BY with LIMIT keeps the first SKIP + LIMIT rows, then skips.
    if (p.distinct) step(OpKind::Distinct);
    if (p.order_by) step(p.limit ? OpKind::Top : OpKind::Sort);
    if (p.skip) step(OpKind::Skip);
    // With ORDER BY the limit is already in Top. SKIP 5 LIMIT 10 then gives Top keeping 15 rows
    // and Skip dropping 5, which leaves 10; without ORDER BY it gives Skip and a Limit over it.
    if (p.limit && !p.order_by) step(OpKind::Limit);
    // The projection's columns are what later clauses see.
    if (!p.items.has_star()) bound_.clear();
    for (const ProjectionItem& it : p.items.items()) {
      // An alias wins over the variable's own name. Another expression without an alias adds no
      // name that a pattern could refer to.
      if (it.alias) bound_.push_back(*it.alias);
      else if (auto* v = it.expression.get_if<Expression::Variable>()) bound_.push_back(v->name);
    }
    return top;
  }

  AggregatesFn aggregates_;
  std::vector<std::string> bound_;
};

}  // namespace
std::unique_ptr<Op> written_ops_from(const SingleQuery& q, std::size_t from, std::unique_ptr<Op> top,
                                     std::vector<std::string> bound, AggregatesFn aggregates) {
  // A fresh Builder starts from the given names alone; a null top becomes a Start.
  return Builder(aggregates).single(q, from, std::move(top), std::move(bound));
}

LogicalPlan written_plan(const Query& q, AggregatesFn aggregates) {
  LogicalPlan plan;
  // A query of one part needs no Union and has its clause chain as root.
  if (q.parts.size() == 1) {
    plan.root = Builder(aggregates).single(q.parts[0]);
    return plan;
  }
  plan.root = make(OpKind::Union, nullptr);
  plan.root->all = q.union_all;
  // A Builder for each part keeps the names bound in one from being taken as bound in the next.
  for (const SingleQuery& part : q.parts) plan.root->inputs.push_back(Builder(aggregates).single(part));
  return plan;
}

}  // namespace quarl::plan

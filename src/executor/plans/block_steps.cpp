// The steps of a planned block; see block_steps.hpp.
#include "executor/plans/block_steps.hpp"

#include <algorithm>
#include <utility>

#include "ast/walk.hpp"

namespace quarl {
namespace {

Direction turned(Direction d) {
  return d == Direction::Outgoing ? Direction::Incoming : d == Direction::Incoming ? Direction::Outgoing : d;
}

}  // namespace

Result<clause_detail::PlannedSteps, ExecutorError> planned_steps(QueryState& state, const plan::BlockPlan& b) {
  clause_detail::PlannedSteps out;
  out.clauses.reserve(b.steps.size());
  for (const plan::BlockStep& st : b.steps) {
    MatchClause m;
    PatternChain chain;
    const plan::BlockNode& n = b.nodes[st.node];
    NodePattern node;
    node.variable = n.name;
    if (!st.closes) {
      node.labels = n.labels;
      if (n.properties) node.properties = *n.properties;
    }
    if (st.kind == plan::BlockStep::Kind::Scan) {
      chain.start = std::move(node);
    } else {
      const plan::BlockRel& r = b.rels[st.rel];
      chain.start.variable = b.nodes[st.from].name;
      RelationshipPattern rel = *r.pattern;
      rel.variable = r.name;
      if (st.from != r.left) rel.direction = turned(rel.direction);
      chain.chain.emplace_back(std::move(rel), std::move(node));
    }
    PatternPart part;
    part.element.v = std::move(chain);
    m.pattern.parts.push_back(std::move(part));
    // The step's own WHERE tests the deciding conjuncts up to the first
    // that does not decide; from there on a filter tests them in order,
    // so that none drops a row before one written earlier saw it.
    std::optional<Expression> where;
    std::vector<clause_detail::StepTest> after;
    for (std::size_t c : st.conjuncts) {
      const plan::BlockConjunct& bc = b.conjuncts[c];
      if (!bc.decides || !after.empty()) {
        after.push_back({bc.expr, bc.decides});
        continue;
      }
      Expression e = clone_expression(*bc.expr);
      conjoin(where, std::move(e));
    }
    // Two steps of one chain take different relationships: the step keeps
    // apart from the earlier one's (y is always the step's own).
    for (const auto& [x, y] : st.apart) m.apart.push_back(b.rels[x].name);
    std::optional<clause_detail::JoinedStep> joined;
    if (st.joined) {
      // (The step's tests all decide, so they are its WHERE.)
      const plan::BlockRel& r = b.rels[st.rel];
      MatchClause scan;
      PatternChain lone;
      lone.start.variable = n.name;
      lone.start.labels = n.labels;
      PatternPart part;
      part.element.v = std::move(lone);
      scan.pattern.parts.push_back(std::move(part));
      if (where) {
        scan.where_clause = clone_expression(*where);
        QUARL_CHECK(prepare_expression(state, *scan.where_clause));
      }
      QUARL_CHECK(prepare_pattern(state, scan.pattern));
      joined.emplace();
      joined->candidates = Clause::make<Clause::Kind::Match>(std::move(scan));
      joined->far = state.names.intern(n.name);
      joined->near = state.names.intern(b.nodes[st.from].name);
      joined->types = r.pattern->types;
      joined->direction = st.from == r.left ? turned(r.pattern->direction) : r.pattern->direction;
    }
    if (where) QUARL_CHECK(prepare_expression(state, *where));
    m.where_clause = std::move(where);
    QUARL_CHECK(prepare_pattern(state, m.pattern));
    out.clauses.push_back(Clause::make<Clause::Kind::Match>(std::move(m)));
    out.after.push_back(std::move(after));
    out.joins.push_back(std::move(joined));
  }
  for (std::size_t clause : b.wheres) {
    std::vector<const Expression*> chain;
    for (const plan::BlockConjunct& c : b.conjuncts)
      if (c.clause == clause && !c.decides) chain.push_back(c.expr);
    if (!chain.empty()) out.rest.push_back(std::move(chain));
  }
  return out;
}

std::optional<MatchClause> merged_chain(const plan::BlockPlan& b, bool& unique) {
  if (b.rels.size() > 2 || (b.rels.empty() && b.nodes.size() != 1)) return std::nullopt;
  for (const plan::BlockConjunct& c : b.conjuncts)
    if (c.can_fail) return std::nullopt;
  auto node = [&](std::size_t n) {
    NodePattern p;
    if (!b.nodes[n].name.starts_with("__")) p.variable = b.nodes[n].name;
    p.labels = b.nodes[n].labels;
    if (const PatternProperties* m = b.nodes[n].properties ? b.nodes[n].properties : b.nodes[n].map) p.properties = *m;
    return p;
  };
  auto rel = [&](std::size_t r, bool against) {
    RelationshipPattern p = *b.rels[r].pattern;
    if (against) p.direction = turned(p.direction);
    return p;
  };
  PatternChain chain;
  if (b.rels.empty()) {
    chain.start = node(0);
    unique = true;
  } else if (b.rels.size() == 1) {
    chain.start = node(b.rels[0].left);
    chain.chain.emplace_back(rel(0, false), node(b.rels[0].right));
    unique = true;
  } else {
    const plan::BlockRel &x = b.rels[0], &y = b.rels[1];
    // The node where they meet is the middle.
    std::size_t mid;
    if (x.right == y.left || x.right == y.right) mid = x.right;
    else if (x.left == y.left || x.left == y.right) mid = x.left;
    else return std::nullopt;
    const std::size_t first = x.left == mid ? x.right : x.left, last = y.left == mid ? y.right : y.left;
    // (first == last: a cycle back to a named node)
    if (first == mid || last == mid || (first == last && b.nodes[first].name.starts_with("__"))) return std::nullopt;
    chain.start = node(first);
    chain.chain.emplace_back(rel(0, x.left == mid), node(mid));
    chain.chain.emplace_back(rel(1, y.right == mid), node(last));
    unique = x.chain == y.chain;
  }
  MatchClause m;
  PatternPart part;
  part.element.v = std::move(chain);
  m.pattern.parts.push_back(std::move(part));
  std::optional<Expression> where;
  for (const plan::BlockConjunct& c : b.conjuncts) {
    if (c.from_map) continue;  // the pattern's map again
    Expression e = clone_expression(*c.expr);
    conjoin(where, std::move(e));
  }
  m.where_clause = std::move(where);
  return m;
}

namespace {

// The nodes a scan of `labels` lists: its smallest label's, else every node.
double listed(const std::vector<std::string>& labels, const plan::Statistics& s) {
  if (labels.empty()) return double(s.node_count());
  std::uint64_t fewest = s.label_count(labels[0]);
  for (const std::string& l : labels) fewest = std::min(fewest, s.label_count(l));
  return double(fewest);
}

}  // namespace

bool walk_beats_count(const plan::BlockPlan& b, const CountPlan& c, const plan::Statistics& s, bool tail) {
  if (b.steps.empty()) return false;
  // A way back asked about: the walk would list a relationship list per
  // row to answer it, the count one per centre that passes.
  if (c.semi) return false;
  // A centre the count finds through an index (an equality of an indexed
  // key with a constant, as a map's scalar entries become) walks only its
  // own lists, as the walk from it would, and makes no rows: one step
  // around one group is counted.
  const CountNodeTest& looked_up = c.nodes[c.center];
  bool indexed = false;
  auto index_of = [&](std::string_view key) {
    for (const std::string& l : looked_up.labels) indexed = indexed || s.has_index(l, key);
  };
  for (const CountConjunct& x : looked_up.conjuncts)
    if (x.equal_constant >= 0) index_of(x.keys[0]);
  if (indexed && c.steps.size() == 1 && !c.grouped && !c.pair && !c.distinct_far && !c.cycle && c.end_group < 0)
    return false;
  // The walk: its start's label listed (tested on a column, a small share
  // of a row's cost, where it has tests of its own), then each step's rows.
  const plan::BlockStep& first = b.steps[0];
  const bool tested = !first.conjuncts.empty() || b.nodes[first.node].properties;
  double walked = listed(b.nodes[first.node].labels, s) / (tested ? 8 : 1);
  for (const plan::BlockStep& st : b.steps) walked += st.rows;
  // The count: its centres (a lone one tested on columns as the walk's
  // start is), and about every relationship of each step's types (walked
  // from the centres, or scanned).
  const CountNodeTest& centre = c.nodes[c.center];
  const bool lone_tested = c.steps.empty() && (!centre.conjuncts.empty() || centre.properties);
  double counted = listed(centre.labels, s) / (lone_tested ? 8 : 1);
  for (const CountStep& st : c.steps) {
    if (st.types.empty()) {
      counted += double(s.relationship_count());
      continue;
    }
    for (std::size_t i = 0; i < st.types.size(); ++i)
      if (std::find(st.types.begin(), st.types.begin() + std::ptrdiff_t(i), st.types[i]) == st.types.begin() + std::ptrdiff_t(i))
        counted += double(s.type_count(st.types[i]));
  }
  return walked * (tail ? 4 : 32) < counted;
}

}  // namespace quarl

// Which MATCH-then-aggregate queries are counted without listing their
// matches, and the ORDER BY check the grouped ones need; see count_plan.hpp.
#include "executor/plans/count_plan.hpp"

#include <algorithm>

#include "executor/projection/accumulators.hpp"
#include "executor/projection/aggregates.hpp"
#include "executor/projection/column_name.hpp"
#include "executor/projection/expression_parts.hpp"
#include "support/stack_guard.hpp"
#include "executor/plans/where_parts.hpp"
#include "planner/block.hpp"

namespace quarl {
namespace {

using E = Expression;
using NoPlan = std::optional<CountPlan>;

struct Recognizer {
  QueryState& state;
  const ValueMap* parameters;
  std::vector<std::string> node_names;  // per node, "" when anonymous
  CountPlan plan;

  int node_of(const std::string& name) const {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < node_names.size(); ++i)
      if (node_names[i] == name) return int(i);
    return -1;
  }

  // An operand of a conjunct: a property of a node of the pattern (the
  // same node throughout the conjunct) or a constant.
  bool operand(const Expression& e, int& node) {
    if (auto r = property_read(e)) {
      const int n = node_of(*r->variable);
      if (n < 0 || (node >= 0 && node != n)) return false;
      node = n;
      return true;
    }
    return constant_operand(e, parameters);
  }

  // Replaces each property read among the operands by a part variable.
  void to_part(Expression& e, CountConjunct& c) {
    auto r = property_read(e);
    if (!r) return;
    // A key read twice is one part: a test of one key is decided per value.
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      if (c.keys[i] == *r->key) {
        e = Expression(E::Variable{state.names.name(c.parts[i]), c.parts[i], false});
        return;
      }
    std::string name = "\x01side" + std::to_string(c.parts.size());
    const NameId id = state.names.intern(name);
    c.keys.push_back(*r->key);
    c.parts.push_back(id);
    e = Expression(E::Variable{std::move(name), id, false});
  }

  // One conjunct, given to the node it reads; false when it is not one the
  // plan takes (or, with `only` set, reads another node than that).
  Result<bool, ExecutorError> conjunct(const Expression& e, int only = -1) {
    int node = -1;
    if (const auto* l = e.get_if<E::LabelCheck>()) {
      const auto* v = unwrapped(*l->subject).get_if<E::Variable>();
      if (!v || (node = node_of(v->name)) < 0 || (only >= 0 && node != only)) return false;
      auto& labels = plan.nodes[std::size_t(node)].labels;
      labels.insert(labels.end(), l->labels.begin(), l->labels.end());
      return true;
    }
    bool negated = false;
    if (const Pattern* asked = asked_pattern(e, negated)) return pattern_test(*asked, negated, e, only);
    CountConjunct c;
    c.shell = e;
    if (const auto* b = e.get_if<E::BinaryOp>()) {
      int at = -1;
      if (!is_comparison(b->op) || !operand(*b->left, at) || !operand(*b->right, at)) return general_conjunct(e, only);
      node = at;
      auto& shell = c.shell.as<E::BinaryOp>();
      const bool left = property_read(*b->left).has_value(), right = property_read(*b->right).has_value();
      Value k;
      if (left != right && constant_operand(left ? *b->right : *b->left, parameters, &k) && k.is(ValueKind::Integer)) {
        c.op = b->op;
        c.property_left = left;
        c.constant = k.as_int();
      }
      if (left != right && b->op == BinaryOperator::Equal && plan::scalar_constant(left ? *b->right : *b->left, parameters))
        c.equal_constant = left ? 1 : 0;
      to_part(*shell.left, c);
      to_part(*shell.right, c);
    } else if (const auto* in = e.get_if<E::InPredicate>()) {
      if (!operand(*in->element, node)) return general_conjunct(e, only);
      const Expression& list = unwrapped(*in->list);
      Value v;
      if (const auto* items = list.get_if<E::List>()) {
        for (const Expression& x : items->elements)
          if (!constant_operand(x, parameters)) return general_conjunct(e, only);
      } else if (!list.is<E::Parameter>() || !constant_operand(list, parameters, &v) || !v.is(ValueKind::List)) {
        // A list made by an expression (`range(20, 29)`): decided once per value.
        return general_conjunct(e, only);
      }
      if (property_read(*in->element)) {
        std::vector<std::int64_t> members;
        bool floats = false;
        auto take = [&](const Value& x) {
          if (x.is(ValueKind::Integer)) members.push_back(x.as_int());
          floats = floats || x.is(ValueKind::Float);
        };
        if (const auto* items = list.get_if<E::List>()) {
          for (const Expression& x : items->elements) {
            Value m;
            constant_operand(x, parameters, &m);  // (numbers; other literals never equal an Integer)
            take(m);
          }
        } else {
          for (const Value& x : v.as_list()) take(x);
        }
        if (!floats) {
          std::sort(members.begin(), members.end());
          c.members = std::move(members);
        }
      }
      to_part(*c.shell.as<E::InPredicate>().element, c);
    } else if (const auto* s = e.get_if<E::StringPredicate>()) {
      if (!operand(*s->left, node) || !operand(*s->right, node)) return general_conjunct(e, only);
      Value k;
      if (property_read(*s->left) && !property_read(*s->right) && constant_operand(*s->right, parameters, &k) &&
          k.is(ValueKind::String)) {
        c.string_op = s->op;
        c.needle = std::string(k.as_string());
      }
      auto& shell = c.shell.as<E::StringPredicate>();
      to_part(*shell.left, c);
      to_part(*shell.right, c);
    } else if (const auto* n = e.get_if<E::NullPredicate>()) {
      if (!property_read(*n->subject) || !operand(*n->subject, node)) return false;
      to_part(*c.shell.as<E::NullPredicate>().subject, c);
    } else {
      return general_conjunct(e, only);
    }
    if (node < 0 || (only >= 0 && node != only)) return false;  // constants alone: not a test of a node
    QUARL_CHECK(prepare_expression(state, c.shell));
    plan.nodes[std::size_t(node)].conjuncts.push_back(std::move(c));
    return true;
  }

  // Any other conjunct over one node's properties (see one_node_shell). One
  // that may fail must meet every node the written order tests it on: it
  // is taken only where it cannot fail, or as the first test of a lone
  // node's WHERE (every candidate reaches it), no label test after it.
  // Its errors hand the query to the written order, as every plan's do.
  bool general_conjunct(const Expression& e, int only) {
    CountConjunct c;
    c.shell = e;
    int n = -1;
    if (!one_node_shell(c, n) || (only >= 0 && n != only)) return false;
    if (!(plan.steps.empty() && where_first && !where_labels)) {
      BoundNames names;
      names.stats = stats;
      for (std::size_t i = 0; i < node_names.size(); ++i) {
        if (node_names[i].empty() || node_names[i][0] == '\x01') continue;
        names.nodes.push_back(node_names[i]);
        for (const std::string& l : plan.nodes[i].labels) names.labels.emplace_back(node_names[i], l);
      }
      if (!cannot_fail(e, names, parameters)) return false;
    }
    c.general = true;
    Value k;
    if (const auto* b = unwrapped(e).get_if<E::BinaryOp>();
        b && b->op == BinaryOperator::RegexMatch && c.keys.size() == 1 && property_read(*b->left) &&
        constant_operand(*b->right, parameters, &k) && k.is(ValueKind::String)) {
      c.regex = true;
      c.needle = std::string(k.as_string());
    }
    plan.nodes[std::size_t(n)].conjuncts.push_back(std::move(c));
    return true;
  }

  // `NOT (v)-[:T]->(:L {k: c})` (or a NOT EXISTS of it alone) with v a
  // named node of the pattern, bare there, and the other end anonymous,
  // tested by labels and a constant map: a test of v (see
  // NodePatternTest). False when it is not one. (Asked without NOT, far
  // nodes given a map are a start the planned walk takes instead.)
  bool pattern_test(const Pattern& pattern, bool negated, const Expression& e, int only) {
    if (pattern.parts.size() != 1 || pattern.parts[0].variable) return false;
    const auto* chain = std::get_if<PatternChain>(&pattern.parts[0].element.v);
    if (!chain || chain->chain.size() != 1) return false;
    const RelationshipPattern& rel = chain->chain[0].first;
    if (rel.variable || rel.properties || rel.length) return false;
    const NodePattern &x = chain->start, &y = chain->chain[0].second;
    const bool near_first = x.variable && !y.variable;
    if (!near_first && !(y.variable && !x.variable)) return false;
    const NodePattern& near = near_first ? x : y;
    const NodePattern& far = near_first ? y : x;
    if (!near.labels.empty() || near.properties || (far.properties && (!negated || !constant_map(*far.properties))))
      return false;
    const int n = node_of(*near.variable);
    if (n < 0 || (only >= 0 && n != only)) return false;
    auto test = std::make_shared<NodePatternTest>();
    test->direction = near_first ? rel.direction : reversed(rel.direction);
    test->types = rel.types;
    test->far = std::make_shared<const CountNodeTest>(
        CountNodeTest{far.labels, {}, far.properties ? &*far.properties : nullptr});
    test->negated = negated;
    CountConjunct c;
    c.shell = e;
    c.general = true;
    c.pattern = std::move(test);
    plan.nodes[std::size_t(n)].conjuncts.push_back(std::move(c));
    return true;
  }

  // A conjunct `(b)-[:U]->(a)` between the step's two named nodes (its
  // NOT, or an EXISTS of that pattern alone, too) as the plan's way back
  // (CountPlan::semi). False when it is not one.
  bool semi_join(const Expression& conjunct) {
    if (plan.steps.size() != 1 || plan.steps[0].var_length || plan.cycle || plan.nodes.size() != 2) return false;
    const std::string &a = node_names[0], &b = node_names[1];
    if (a.empty() || b.empty() || a[0] == '\x01' || b[0] == '\x01' || a == b) return false;
    bool negated = false;
    const Pattern* pattern = asked_pattern(conjunct, negated);
    if (!pattern || pattern->parts.size() != 1 || pattern->parts[0].variable) return false;
    const auto* chain = std::get_if<PatternChain>(&pattern->parts[0].element.v);
    if (!chain || chain->chain.size() != 1) return false;
    const RelationshipPattern& rel = chain->chain[0].first;
    const NodePattern &x = chain->start, &y = chain->chain[0].second;
    if (rel.variable || rel.properties || rel.length) return false;
    auto bare = [](const NodePattern& n) { return n.variable && n.labels.empty() && !n.properties; };
    if (!bare(x) || !bare(y)) return false;
    Direction back;
    if (*x.variable == b && *y.variable == a) back = rel.direction;
    else if (*x.variable == a && *y.variable == b) back = reversed(rel.direction);
    else return false;
    plan.nodes.push_back(CountNodeTest{});
    node_names.push_back("");
    plan.steps.push_back(CountStep{back, rel.types});
    plan.cycle = plan.semi = true;
    plan.negated = negated;
    return true;
  }

  // The pattern: one chain of up to two single steps, without hints or a
  // path variable, every name bound once; its nodes' property maps are
  // kept in `maps` (see map_tests).
  bool pattern(const MatchClause& clause) {
    if (clause.pattern.parts.size() != 1 || !clause.hints.empty() || !clause.apart.empty()) return false;
    const PatternPart& part = clause.pattern.parts[0];
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (part.variable || !chain || chain->chain.size() > 2) return false;
    std::vector<std::string> names;
    auto node = [&](const NodePattern& n) {
      if (n.properties) maps.emplace_back(plan.nodes.size(), &*n.properties);
      node_names.push_back(n.variable.value_or(""));
      if (n.variable) names.push_back(*n.variable);
      plan.nodes.push_back(CountNodeTest{n.labels, {}});
      return true;
    };
    if (!node(chain->start)) return false;
    for (const auto& [rel, next] : chain->chain) {
      if (rel.properties || !node(next)) return false;
      if (rel.variable) names.push_back(*rel.variable);
      plan.steps.push_back(CountStep{rel.direction, rel.types});
      if (rel.length) {
        // One directed variable-length step whose relationships are not named.
        if (chain->chain.size() != 1 || rel.variable || rel.direction == Direction::Both) return false;
        CountStep& st = plan.steps.back();
        st.var_length = true;
        st.min_hops = rel.length->min.value_or(1);
        st.max_hops = rel.length->max.value_or(std::numeric_limits<std::uint32_t>::max());
      }
    }
    // Two steps back to the first node: the cycle.
    if (chain->chain.size() == 2 && chain->start.variable && chain->chain[1].second.variable == chain->start.variable &&
        node_names[1] != node_names[0]) {
      plan.cycle = true;
      names.erase(std::find(names.begin() + 1, names.end(), *chain->start.variable));
      auto& labels = plan.nodes[0].labels;
      for (const std::string& l : plan.nodes[2].labels)
        if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
      plan.nodes[2].labels.clear();
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    for (const std::string& n : names) plan.variables.push_back(state.names.intern(n));
    pattern_names = std::move(names);
    return true;
  }
  std::vector<std::pair<std::size_t, const PatternProperties*>> maps;  // (node, map)
  // The conjunct at hand is the WHERE's first; the WHERE tests a label.
  bool where_first = false, where_labels = false;

  // The nodes' property maps as tests, before the WHERE's: a map of scalar
  // constants as its entries' equalities (plan::scalar_constant), tested as
  // a WHERE's are; any other constant map entry by entry. False when a map
  // is not constant.
  Result<bool, ExecutorError> map_tests() {
    for (auto [n, m] : maps) {
      if (plan.cycle && n == 2) n = 0;  // the cycle's last node is its first
      bool as_conjuncts = std::holds_alternative<PatternProperties::Map>(m->v);
      if (as_conjuncts) {
        for (const auto& [key, e] : std::get<PatternProperties::Map>(m->v).entries)
          as_conjuncts = as_conjuncts && plan::scalar_constant(e, parameters);
      }
      if (!as_conjuncts) {
        if (!constant_map(*m) || plan.nodes[n].properties) return false;
        plan.nodes[n].properties = m;
        continue;
      }
      if (node_names[n].empty()) node_names[n] = "\x01node" + std::to_string(n);
      for (const auto& [key, e] : std::get<PatternProperties::Map>(m->v).entries) {
        if (!QUARL_TRY(conjunct(plan::entry_equality(node_names[n], key.view(), e), int(n)))) return false;
      }
    }
    return true;
  }
  std::vector<std::string> pattern_names;
  // Names bound by an OPTIONAL MATCH only: Null where it did not match.
  std::vector<std::string> optional_names;
  const plan::Statistics* stats = nullptr;

  // A node's property map as a test: constants only (a literal, a
  // parameter given, or the parameter map itself given as a map), so
  // that testing it never fails.
  bool constant_map(const PatternProperties& m) const {
    if (const auto* p = std::get_if<PatternProperties::Parameter>(&m.v)) {
      const Value* v = parameters ? parameters->find(p->name) : nullptr;
      return v && v->is(ValueKind::Map);
    }
    for (const auto& [key, e] : std::get<PatternProperties::Map>(m.v).entries)
      if (!constant_operand(e, parameters)) return false;
    return true;
  }

  // `v.key` of a node of the pattern with a label, every node of which
  // holds the key.
  bool always_held(const Expression& e) const {
    auto r = property_read(e);
    const int n = r ? node_of(*r->variable) : -1;
    if (n < 0 || !stats || plan.nodes[std::size_t(n)].labels.empty()) return false;
    return stats->kind_counts(plan.nodes[std::size_t(n)].labels[0], *r->key)[std::size_t(PropertyKind::Null)] == 0;
  }

  bool binds(const std::string& name) const {
    return std::find(pattern_names.begin(), pattern_names.end(), name) != pattern_names.end();
  }

  // A group key computed from one node's properties alone, made into a
  // shell as conjuncts are (`n` the node).
  bool computed_key(const Expression& e, int& n, CountItem& item) {
    CountConjunct c;
    c.shell = e;
    if (!one_node_shell(c, n)) return false;
    item.kind = CountItem::Kind::GroupComputed;
    item.computed = std::move(c);
    return true;
  }

  // c.shell, an expression of the properties of one node of the pattern
  // (n, or the one it reads when n < 0), made a shell and prepared; false
  // for anything that reads more, binds names, aggregates or may differ
  // between two evaluations.
  bool one_node_shell(CountConjunct& c, int& n) {
    const bool ok = shell_of_reads(c.shell, [&](Expression& x) {
      auto r = property_read(x);
      const int m = r ? node_of(*r->variable) : -1;
      if (m < 0 || (n >= 0 && m != n)) return false;
      n = m;
      to_part(x, c);
      return true;
    });
    return ok && n >= 0 && prepare_expression(state, c.shell).ok();
  }

  // The projection's items; false when one is not taken.
  bool items(const Projection& p) {
    if (p.items.has_star() || p.items.items().empty()) return false;
    // (A DISTINCT LIMIT without ORDER BY stops its match early instead.)
    if (p.distinct && p.limit && !p.order_by) return false;
    int group_node = -1;
    // One step grouped by properties of both its nodes: the other one.
    int pair_node = -1;
    // count(DISTINCT x): x's node and key ("" for the node itself).
    int distinct_node = -1;
    std::string distinct_key;
    std::vector<NameId> grouping, aggregates;
    for (const ProjectionItem& it : p.items.items()) {
      CountItem item;
      item.column = intern_column_name(state.names, it);
      const Expression& e = unwrapped(it.expression);
      if (e.is<E::CountAll>()) {
        item.kind = CountItem::Kind::Count;
      } else if (const auto* f = e.get_if<FunctionCall>(); f && f->namespace_.empty()) {
        const auto kind = aggregate_kind(f->name);
        if (!kind || p.distinct || f->arguments.size() != 1) return false;
        const Expression& arg = unwrapped(f->arguments[0]);
        if (f->distinct) {
          // Of one node or one node's property, the same in every item.
          if (*kind != AggregateKind::Count) return false;
          const auto* v = arg.get_if<E::Variable>();
          auto r = v ? std::nullopt : property_read(arg);
          const int n = v ? node_of(v->name) : r ? node_of(*r->variable) : -1;
          const std::string key = r ? *r->key : std::string();
          if (n < 0 || (distinct_node >= 0 && (n != distinct_node || key != distinct_key))) return false;
          distinct_node = n;
          distinct_key = key;
          item.kind = CountItem::Kind::Groups;
          item.node = std::uint32_t(n);
          item.key = key;
        } else if (*kind == AggregateKind::Count) {
          // A variable of the match is never Null there; nor is a key every
          // node of its label holds.
          const auto* v = arg.get_if<E::Variable>();
          if (!(v && binds(v->name)) && !always_held(arg)) return false;
          item.kind = CountItem::Kind::Count;
          const std::string& of = v ? v->name : *property_read(arg)->variable;
          item.matched = std::find(optional_names.begin(), optional_names.end(), of) != optional_names.end();
        } else if (*kind == AggregateKind::Sum || *kind == AggregateKind::Avg || *kind == AggregateKind::Min ||
                   *kind == AggregateKind::Max) {
          auto r = property_read(arg);
          const int n = r ? node_of(*r->variable) : -1;
          if (n < 0) return false;
          item.kind = *kind == AggregateKind::Sum   ? CountItem::Kind::Sum
                      : *kind == AggregateKind::Avg ? CountItem::Kind::Avg
                      : *kind == AggregateKind::Min ? CountItem::Kind::Min
                                                    : CountItem::Kind::Max;
          item.node = std::uint32_t(n);
          item.key = *r->key;
        } else {
          return false;
        }
      } else {
        int n = -1;
        if (const auto* v = e.get_if<E::Variable>()) {
          n = node_of(v->name);
          item.kind = CountItem::Kind::GroupNode;
          item.variable = v->name;
        } else if (auto r = property_read(e)) {
          n = node_of(*r->variable);
          item.kind = CountItem::Kind::GroupProperty;
          item.key = *r->key;
        } else if (p.distinct || !computed_key(e, n, item)) {
          return false;
        }
        if (n < 0) return false;
        if (group_node >= 0 && n != group_node) {
          if (plan.steps.size() != 1 || item.kind != CountItem::Kind::GroupProperty || (pair_node >= 0 && n != pair_node))
            return false;
          pair_node = n;
          item.node = std::uint32_t(n);
          grouping.push_back(item.column);
          plan.items.push_back(std::move(item));
          continue;
        }
        group_node = n;
        item.node = std::uint32_t(n);
        if (item.kind == CountItem::Kind::GroupNode) plan.by_node = true;
      }
      if (item.kind == CountItem::Kind::GroupComputed) plan.computed_groups = true;
      (item.groups() ? grouping : aggregates).push_back(item.column);
      plan.items.push_back(std::move(item));
    }
    if (distinct_node >= 0 && group_node >= 0) {
      // count(DISTINCT a) grouped by properties of the other node of one
      // step: the centres a that reach each group's far nodes.
      if (plan.steps.size() != 1 || group_node == distinct_node || !distinct_key.empty() || plan.by_node ||
          pair_node >= 0 || !p.order_by)
        return false;
      plan.center = std::uint32_t(distinct_node);
      plan.grouped = true;
      plan.distinct_far = true;
    } else if (distinct_node >= 0) {
      // Counted groups are the only items: the plan groups by x, one row.
      if (group_node >= 0 || !grouping.empty() || aggregates.size() != plan.items.size()) return false;
      for (const CountItem& it : plan.items)
        if (it.kind != CountItem::Kind::Groups) return false;
      plan.center = std::uint32_t(distinct_node);
      if (plan.steps.size() == 2 && distinct_node != 1) {
        plan.center = 1;
        plan.end_group = distinct_node;
      }
      plan.grouped = true;
      plan.counts_groups = true;
      plan.by_node = distinct_key.empty();
    } else if (p.distinct && !aggregates.empty()) {
      return false;
    }
    // Computed keys group one node's rows, around it (not by pairs, an end
    // of two steps, or the node itself).
    if (plan.computed_groups && (pair_node >= 0 || plan.by_node || distinct_node >= 0 ||
                                 (plan.steps.size() == 2 && group_node != 1)))
      return false;
    if (pair_node >= 0) {
      // Counts alone, grouped by property values at both ends (the keys of
      // pairs are not made per match); ORDER BY decides their order.
      if (plan.by_node || !p.order_by) return false;
      for (const CountItem& it : plan.items)
        if (it.kind != CountItem::Kind::Count && it.kind != CountItem::Kind::GroupProperty) return false;
      plan.pair = true;
    }
    if (group_node >= 0 && !plan.distinct_far) {
      // Grouped rows come in an order the counts rebuild only for one step
      // (by a walk in the written order) or none (the scan's order); else
      // ORDER BY must decide it (checked on the rows).
      plan.first_seen = plan.steps.size() <= 1 && !plan.pair;
      if (!p.order_by && !plan.first_seen) return false;
      // Two steps group by the middle node, or by an end for counts alone;
      // one step by either end.
      plan.center = std::uint32_t(group_node);
      if (plan.steps.size() == 2 && group_node != 1) {
        for (const CountItem& it : plan.items)
          if (it.reads_value()) return false;
        plan.center = 1;
        plan.end_group = group_node;
      }
      plan.grouped = true;
    }
    // The output layout: grouping items first, each name once.
    for (NameId n : grouping) plan.columns.push_back(n);
    for (NameId n : aggregates) plan.columns.push_back(n);
    std::vector<NameId> unique;
    for (NameId n : plan.columns)
      if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    plan.columns = std::move(unique);
    for (const CountItem& it : plan.items)
      plan.slot.push_back(std::uint32_t(std::find(plan.columns.begin(), plan.columns.end(), it.column) -
                                        plan.columns.begin()));
    return true;
  }
};

}  // namespace

bool shell_of_reads(Expression& e, absl::FunctionRef<bool(Expression&)> read) {
  bool ok = true;
  auto walk = [&](auto&& self, Expression& x) -> void {
    if (!ok || stack_exhausted()) {
      ok = false;
      return;
    }
    if (expression_parts::is_aggregate_call(x)) {
      ok = read(x);
      return;
    }
    switch (x.kind()) {
      case E::Kind::PropertyAccess:
        ok = read(x);
        return;
      case E::Kind::FunctionCall: {
        const auto& f = x.as<FunctionCall>();
        std::string name = f.name;
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (!f.namespace_.empty() || f.distinct || aggregate_kind(f.name) || name == "rand" || name == "randomuuid" ||
            name == "timestamp")
          ok = false;
        break;
      }
      case E::Kind::Literal:
      case E::Kind::Parameter:
      case E::Kind::BinaryOp:
      case E::Kind::UnaryOp:
      case E::Kind::Case:
      case E::Kind::StringPredicate:
      case E::Kind::InPredicate:
      case E::Kind::NullPredicate:
      case E::Kind::List:
      case E::Kind::Parenthesized:
        break;
      default:
        ok = false;
        return;
    }
    if (ok) expression_parts::for_each_child(x, [&](Expression& y) { self(self, y); });
  };
  walk(walk, e);
  return ok;
}

bool counted_projection(const Projection& p) { return p.distinct || projection_aggregates(p); }

std::optional<ScanShell> scan_shell(QueryState& state, std::span<const std::string> vars, const Projection& p,
                                    const Expression* where) {
  if (!counted_projection(p) || p.items.has_star()) return std::nullopt;
  ScanShell out;
  auto var_of = [&](const std::string& name) {
    std::uint32_t n = 0;
    while (n < vars.size() && vars[n] != name) ++n;
    return n;
  };
  auto column = [&](Expression& x) {
    auto r = property_read(x);
    const std::uint32_t n = r ? var_of(*r->variable) : std::uint32_t(vars.size());
    if (n == vars.size()) return false;
    std::size_t i = 0;
    while (i < out.keys.size() && (out.whole[i] || out.keys[i].first != n || out.keys[i].second != *r->key)) ++i;
    if (i == out.keys.size()) {
      out.keys.emplace_back(n, *r->key);
      out.whole.push_back(false);
      out.parts.push_back(state.names.intern("\x01scan" + std::to_string(i)));
    }
    x = Expression(E::Variable{state.names.name(out.parts[i]), out.parts[i], false});
    return true;
  };
  // Aggregates only where the projection may have them, and not nested.
  auto rewrite = [&](Expression& e, bool aggregates) {
    return shell_of_reads(e, [&](Expression& x) {
      if (!expression_parts::is_aggregate_call(x)) return column(x);
      if (!aggregates) return false;
      if (x.is<E::CountAll>()) return true;
      for (Expression& a : x.as<FunctionCall>().arguments)
        if (!shell_of_reads(a, column)) return false;
      return true;
    });
  };
  out.projection = clone_projection(p);
  auto& items = std::get<ProjectionItems::Explicit>(out.projection.items.v).items;
  for (ProjectionItem& it : items) {
    if (!it.alias) it.alias = state.names.name(intern_column_name(state.names, it));
    // (A node as an item: its identity while grouping.)
    if (const auto* x = unwrapped(it.expression).get_if<E::Variable>(); x && var_of(x->name) < vars.size()) {
      const std::uint32_t n = var_of(x->name);
      out.keys.emplace_back(n, std::string());
      out.whole.push_back(true);
      out.parts.push_back(state.names.intern("\x01scannode" + std::to_string(n)));
      it.expression = Expression(E::Variable{state.names.name(out.parts.back()), out.parts.back(), false});
      out.node_items.push_back(state.names.intern(*it.alias));
      continue;
    }
    if (!rewrite(it.expression, true)) return std::nullopt;
  }
  // (A column's name stays, even one naming a node: the projection reads
  // its value.)
  auto column_name = [&](const std::string& name) {
    for (const ProjectionItem& it : items)
      if (*it.alias == name) return true;
    return false;
  };
  if (out.projection.order_by)
    for (OrderItem& o : *out.projection.order_by) {
      if (const auto* x = o.expression.get_if<E::Variable>(); x && (column_name(x->name) || var_of(x->name) == vars.size()))
        continue;
      if (!rewrite(o.expression, true)) return std::nullopt;
    }
  if (where) {
    out.where = clone_expression(*where);
    if (!rewrite(*out.where, false)) return std::nullopt;
  }
  for (ProjectionItem& it : items)
    if (!prepare_expression(state, it.expression).ok()) return std::nullopt;
  if (out.projection.order_by)
    for (OrderItem& o : *out.projection.order_by)
      if (!prepare_expression(state, o.expression).ok()) return std::nullopt;
  if (out.where && !prepare_expression(state, *out.where).ok()) return std::nullopt;
  return out;
}

CrossConjunct cross_conjunct(const Expression& where,
                             absl::FunctionRef<bool(const PropertyName&, const PropertyName&)> take) {
  CrossConjunct out;
  for (const Expression* c : where_conjuncts(where)) {
    if (!out.cross) {
      Expression x = clone_expression(*c);
      std::vector<PropertyName> met;
      const bool reads_only = shell_of_reads(x, [&](Expression& y) {
        auto r = property_read(y);
        if (!r) return false;
        PropertyName read{*r->variable, *r->key};
        if (std::find(met.begin(), met.end(), read) == met.end()) met.push_back(std::move(read));
        return true;
      });
      if (reads_only && met.size() == 2 && met[0].first != met[1].first && take(met[0], met[1])) {
        out.cross = std::move(x);
        out.reads[0] = std::move(met[0]);
        out.reads[1] = std::move(met[1]);
        continue;
      }
    }
    conjoin(out.rest, clone_expression(*c));
  }
  return out;
}

std::optional<OverAggregates> over_aggregates(QueryState& state, const Projection& p) {
  if (p.distinct || p.order_by || p.skip || p.limit || p.items.has_star()) return std::nullopt;
  OverAggregates over;
  ProjectionItemList inner;
  bool computed = false;
  auto hidden = [&](Expression e) {
    ProjectionItem it;
    it.alias = "\x01over" + std::to_string(inner.items.size());
    it.expression = std::move(e);
    const NameId name = state.names.intern(*it.alias);
    inner.items.push_back(std::move(it));
    return Expression(E::Variable{*inner.items.back().alias, name, false});
  };
  for (const ProjectionItem& it : p.items.items()) {
    over.columns.push_back(intern_column_name(state.names, it));
    const Expression& e = unwrapped(it.expression);
    if (!contains_aggregate(e) || expression_parts::is_aggregate_call(e)) {
      over.made.push_back(hidden(clone_expression(it.expression)));
      continue;
    }
    Expression shell = clone_expression(it.expression);
    if (!shell_of_reads(shell, [&](Expression& x) {
          if (!expression_parts::is_aggregate_call(x)) return false;
          x = hidden(std::move(x));
          return true;
        }))
      return std::nullopt;
    computed = true;
    over.made.push_back(std::move(shell));
  }
  if (!computed) return std::nullopt;
  for (ProjectionItem& it : inner.items)
    if (!prepare_expression(state, it.expression).ok()) return std::nullopt;
  for (Expression& e : over.made)
    if (!prepare_expression(state, e).ok()) return std::nullopt;
  over.inner.items.v = std::move(inner);
  return over;
}

namespace {

// A conjunct `v.key = constant`: it keeps few nodes.
bool equality(const CountConjunct& c) {
  if (c.general) return false;
  const auto* b = unwrapped(c.shell).get_if<E::BinaryOp>();
  return b && b->op == BinaryOperator::Equal;
}

// Whether an equality on a lone node keeps few of its label's nodes, so
// that a row for each beats testing every node: the key is indexed, or the
// label's sampled values are many (more than about sixteen equally held).
// Without a label or a sample it is taken to keep few.
bool keeps_few(const plan::Statistics* stats, const CountNodeTest& n, const CountConjunct& c) {
  if (!stats || n.labels.empty() || c.keys.size() != 1) return true;
  const std::string& key = c.keys[0];
  double all = 0, share = 1.0;
  for (const std::string& l : n.labels) {
    if (stats->has_index(l, key)) return true;
    const double nodes = double(stats->label_count(l));
    if (all == 0 || nodes < all) {
      const plan::ValueSample v = stats->value_sample(l, key);
      if (v.sampled == 0 || v.present == 0) return true;
      all = nodes;
      share = double(v.present) / double(v.sampled) / plan::estimated_values(v, std::max(1.0, nodes));
    }
  }
  return share * 16.0 < 1.0;
}

// Whether the label's values of a conjunct's one key are few enough that
// its column codes them (each then tested once); unknown without a sample.
bool few_values(const plan::Statistics* stats, const CountNodeTest& n, const CountConjunct& c) {
  if (!stats || n.labels.size() != 1 || c.keys.size() != 1) return false;
  const plan::ValueSample v = stats->value_sample(n.labels[0], c.keys[0]);
  if (v.sampled == 0) return false;
  return plan::estimated_values(v, double(stats->label_count(n.labels[0]))) <= 256.0;
}

// Averages and extremes are taken of the centre node's values, which every
// match through it repeats, and of the far node of one step too (nor of an
// optional step's nodes, whose rows without a match would count).
bool averages_at_center(const CountPlan& plan) {
  for (const CountItem& it : plan.items) {
    const bool far_average = plan.steps.size() == 1 && !plan.pair && !plan.distinct_far;
    if (it.at_center() && ((it.node != plan.center && !far_average) || plan.optional)) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<CountPlan>, ExecutorError> plan_count(QueryState& state, const MatchClause& clause,
                                                           const Projection& projection,
                                                           const ValueMap* parameters,
                                                           const plan::Statistics* stats) {
  Recognizer r{state, parameters, {}, {}};
  r.stats = stats;
  if (!r.pattern(clause) || !r.items(projection)) return NoPlan();
  if (r.plan.cycle) {
    // Counts alone, around the first node.
    if (r.plan.grouped) return NoPlan();
    for (const CountItem& it : r.plan.items)
      if (it.kind != CountItem::Kind::Count) return NoPlan();
    r.plan.center = 0;
  }
  if (!QUARL_TRY(r.map_tests())) return NoPlan();
  if (clause.where_clause) {
    const std::vector<const Expression*> conjuncts = where_conjuncts(*clause.where_clause);
    for (const Expression* c : conjuncts) r.where_labels = r.where_labels || unwrapped(*c).is<E::LabelCheck>();
    for (const Expression* c : conjuncts) {
      r.where_first = c == conjuncts.front();
      if (!r.semi_join(*c) && !QUARL_TRY(r.conjunct(*c))) return NoPlan();
    }
    r.where_first = false;
  }
  if (r.plan.semi) {
    // Counts alone, around the first node, as the cycle's.
    if (r.plan.grouped) return NoPlan();
    for (const CountItem& it : r.plan.items)
      if (it.kind != CountItem::Kind::Count) return NoPlan();
    r.plan.center = 0;
  }
  // One step grouped by its far end's keys, counts only, the other end
  // tested by a range or the like and ORDER BY deciding the groups' order:
  // counted around the tested end (a pair plan without keys of its own), so
  // that only the nodes passing the test walk their lists. (An equality
  // there keeps few nodes, which the planned walks list faster.)
  if (CountPlan& c = r.plan; c.grouped && c.steps.size() == 1 && !c.pair && !c.distinct_far && !c.by_node &&
                             !c.computed_groups && !c.counts_groups && !c.optional && !c.cycle && projection.order_by) {
    const std::uint32_t other = 1 - c.center;
    const CountNodeTest &centre = c.nodes[c.center], &tested = c.nodes[other];
    bool take = !tested.conjuncts.empty() && !tested.properties && centre.conjuncts.empty() && !centre.properties;
    for (const CountItem& it : c.items)
      take = take && (it.kind == CountItem::Kind::Count || it.kind == CountItem::Kind::GroupProperty);
    for (const CountConjunct& t : tested.conjuncts)
      take = take && !equality(t) && !unwrapped(t.shell).is<E::InPredicate>();
    if (take) {
      c.pair = true;
      c.first_seen = false;
      c.center = other;
    }
  }
  // DISTINCT rows and values, and counts grouped by an end of two steps:
  // an equality, a list of values or a map keeps few matches, which the
  // planned walks list faster than these counts are made.
  if (projection.distinct || r.plan.counts_groups || r.plan.end_group >= 0 || r.plan.pair || r.plan.distinct_far)
    for (const CountNodeTest& n : r.plan.nodes) {
      if (n.properties) return NoPlan();
      for (const CountConjunct& c : n.conjuncts)
        if (equality(c) || unwrapped(c.shell).is<E::InPredicate>()) return NoPlan();
    }
  // A lone node: its groups and its sums are kept without a row per node,
  // and its plain count is its label's, its Integer comparisons', its
  // tests of presence or its tests of a key of few values (made down the
  // columns); other tests have a cheaper path for a plain count (the
  // scan's column of coded Strings), and so has an equality wherever it
  // stands (it keeps few nodes: a row for each then beats testing every
  // node).
  if (r.plan.steps.empty()) {
    r.plan.center = 0;
    bool reads = false;
    for (const CountItem& it : r.plan.items) reads = reads || it.reads_value();
    for (const CountConjunct& c : r.plan.nodes[0].conjuncts)
      if (equality(c) ? keeps_few(r.stats, r.plan.nodes[0], c)
                      : !r.plan.grouped && !reads && !c.integer_test() && !c.general && !c.presence() &&
                            !few_values(r.stats, r.plan.nodes[0], c))
        return NoPlan();
  }
  // One step, not grouped: counted around the end that is tested or
  // summed over, so that the other end's side is a degree where it can be
  // (around the far end, each of its relationships would be walked to test
  // the node at the other end).
  CountPlan& plan = r.plan;
  if (plan.steps.size() == 1 && !plan.grouped) {
    auto read = [&](std::uint32_t n) {
      if (!plan.nodes[n].conjuncts.empty()) return true;
      for (const CountItem& it : plan.items)
        if (it.reads_value() && it.node == n) return true;
      return false;
    };
    if (read(0) && !read(1)) plan.center = 0;
  }
  if (!averages_at_center(plan)) return NoPlan();
  // Trails of a variable-length step: plain counts of rows, in one group,
  // walked from the end that is tested (the first where both or neither is).
  if (plan.steps.size() == 1 && plan.steps[0].var_length) {
    if (plan.grouped || plan.optional || plan.pair || plan.distinct_far || plan.end_group >= 0) return NoPlan();
    for (const CountItem& it : plan.items)
      if (it.kind != CountItem::Kind::Count || it.reads_value()) return NoPlan();
    auto tested = [&](std::uint32_t n) { return !plan.nodes[n].conjuncts.empty() || plan.nodes[n].properties; };
    plan.center = tested(1) && !tested(0) ? 1 : 0;
  }
  return std::optional<CountPlan>(std::move(r.plan));
}

Result<std::optional<CountPlan>, ExecutorError> plan_optional_count(QueryState& state, const MatchClause& match,
                                                                    const MatchClause& optional,
                                                                    const Projection& projection,
                                                                    const ValueMap* parameters,
                                                                    const plan::Statistics* stats) {
  Recognizer r{state, parameters, {}, {}};
  r.stats = stats;
  // The MATCH: one named node.
  if (match.pattern.parts.size() != 1 || !match.hints.empty() || optional.pattern.parts.size() != 1 ||
      !optional.hints.empty() || !match.apart.empty() || !optional.apart.empty())
    return NoPlan();
  const PatternPart& first = match.pattern.parts[0];
  const auto* lone = std::get_if<PatternChain>(&first.element.v);
  if (first.variable || !lone || !lone->chain.empty() || !lone->start.variable) return NoPlan();
  const NodePattern& centre = lone->start;
  if (centre.properties && !r.constant_map(*centre.properties)) return NoPlan();
  // The OPTIONAL MATCH: one single step from that node, written bare there
  // (a label or map on it would decide whether the step matches, not
  // whether the row is made), to a node it names for the first time.
  const PatternPart& second = optional.pattern.parts[0];
  const auto* chain = std::get_if<PatternChain>(&second.element.v);
  if (second.variable || !chain || chain->chain.size() != 1) return NoPlan();
  const auto& [rel, end] = chain->chain[0];
  if (rel.length || rel.properties) return NoPlan();
  auto bare_centre = [&](const NodePattern& n) {
    return n.variable == centre.variable && n.labels.empty() && !n.properties;
  };
  const bool from_start = bare_centre(chain->start);
  if (!from_start && !bare_centre(end)) return NoPlan();
  const NodePattern& far = from_start ? end : chain->start;
  if (far.variable == centre.variable || (far.properties && !r.constant_map(*far.properties))) return NoPlan();
  CountPlan& plan = r.plan;
  plan.nodes.push_back(CountNodeTest{centre.labels, {}, centre.properties ? &*centre.properties : nullptr});
  plan.nodes.push_back(CountNodeTest{far.labels, {}, far.properties ? &*far.properties : nullptr});
  r.node_names = {*centre.variable, far.variable.value_or("")};
  plan.steps.push_back(CountStep{from_start ? rel.direction : reversed(rel.direction), rel.types});
  plan.optional = true;
  plan.center = 0;
  std::vector<std::string> names{*centre.variable};
  if (far.variable) r.optional_names.push_back(*far.variable);
  if (rel.variable) r.optional_names.push_back(*rel.variable);
  names.insert(names.end(), r.optional_names.begin(), r.optional_names.end());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return NoPlan();
  for (const std::string& n : names) plan.variables.push_back(state.names.intern(n));
  r.pattern_names = std::move(names);
  if (!r.items(projection) || !averages_at_center(plan)) return NoPlan();
  // Grouped only by the centre (the rows without a match have no far node).
  if (plan.grouped && (plan.center != 0 || plan.pair)) return NoPlan();
  // Each WHERE tests its own clause's node.
  if (match.where_clause)
    for (const Expression* c : where_conjuncts(*match.where_clause))
      if (!QUARL_TRY(r.conjunct(*c, 0))) return NoPlan();
  if (optional.where_clause)
    for (const Expression* c : where_conjuncts(*optional.where_clause))
      if (!QUARL_TRY(r.conjunct(*c, 1))) return NoPlan();
  return std::optional<CountPlan>(std::move(r.plan));
}

}  // namespace quarl

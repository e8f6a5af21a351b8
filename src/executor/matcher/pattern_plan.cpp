// Planning a pattern; see pattern_plan.hpp.
#include "executor/matcher/pattern_plan.hpp"

#include "support/hash_tables.hpp"

namespace quarl {
namespace {

// Turns a parsed pattern into the tables the matcher walks, then settles which columns its rows
// carry. Planner fills one PatternPlan part by part, and the parts share its variable numbers and
// its count of property entries. apply_usage then records how much of each name is read, and
// part_row_plan has RowBuilder turn that into a layout with one value source per slot, kept in the
// part. Usage has to be applied first, because a kept row plan is handed back as it stands.
struct Planner {
  QueryState& st;
  PatternPlan& out;
  FlatHashMap<NameId, std::uint32_t> var_index;

  NameId name(const std::optional<std::string>& n) { return n ? st.names.intern(*n) : kNoName; }

  // The candidate number is the size of vars before the push, so a number is also the name's
  // position there. In (a)-[r]->(b), (a) the names get 0, 1 and 2, and the second part's a gets 0
  // again.
  std::uint32_t index_of(NameId s) {
    if (s == kNoName) return kNoVar;
    auto [it, fresh] = var_index.try_emplace(s, std::uint32_t(out.vars.size()));
    if (fresh) out.vars.push_back(s);
    return it->second;
  }

  // The plan points at the map's expressions instead of copying them, so the Pattern has to
  // outlive the plan. An empty map still gives Kind::Map, with no keys.
  PropertyPlan props(const std::optional<PatternProperties>& p) {
    PropertyPlan plan;
    if (!p) return plan;
    if (auto* m = std::get_if<PatternProperties::Map>(&p->v)) {
      plan.kind = PropertyPlan::Kind::Map;
      // Read before the count grows below, since entries are numbered across the whole pattern: a
      // map of two keys followed by one of three get first entries 0 and 2, and the count ends at
      // 5.
      plan.first_entry = out.entry_count;
      for (const auto& [k, v] : m->entries) {
        plan.keys.emplace_back(std::string_view(k));
        plan.values.push_back(&v);
      }
      out.entry_count += std::uint32_t(plan.keys.size());
    } else {
      plan.kind = PropertyPlan::Kind::Parameter;
      plan.parameter = std::get<PatternProperties::Parameter>(p->v).name;
    }
    return plan;
  }

  NodePlan node(const NodePattern& n) {
    NodePlan plan;
    plan.var = name(n.variable);
    plan.var_index = index_of(plan.var);
    plan.labels = n.labels;
    plan.props = props(n.properties);
    return plan;
  }

  RelPlan rel(const RelationshipPattern& r) {
    RelPlan plan;
    plan.var = name(r.variable);
    plan.var_index = index_of(plan.var);
    plan.types = r.types;
    plan.direction = r.direction;
    // Without a length the defaults of exactly one hop stand. With one, a missing lower bound
    // means 1 and a missing upper bound means no limit, so a length giving just a maximum of 3
    // runs from 1 to 3.
    if (r.length) {
      plan.variable_length = true;
      plan.min = r.length->min.value_or(1);
      plan.max = r.length->max.value_or(kUnboundedHops);
    }
    plan.props = props(r.properties);
    return plan;
  }

  // Keeps names in order of first use. Listing each once matters to apply_usage, which takes a
  // name's appearances in these lists as the number of parts that bind it.
  void add_variable(PartPlan& part, NameId s) {
    if (s == kNoName) return;
    for (NameId v : part.variables)
      if (v == s) return;
    part.variables.push_back(s);
  }

  void chain(PartPlan& part, const PatternChain& c) {
    part.start = node(c.start);
    // name -> what the chain bound it to last, and at which level
    FlatHashMap<NameId, EarlierBinding> seen;
    // Unnamed patterns stay out of the map. They share kNoName, so storing it would make each
    // later unnamed node look like a repeat of an earlier one.
    if (part.start.var != kNoName) seen[part.start.var] = {EarlierBinding::Kind::Node, 0};
    std::uint32_t level = 0;
    for (const auto& [r, n] : c.chain) {
      ++level;
      StepPlan step;
      step.rel = rel(r);
      step.node = node(n);
      // Both look at what the earlier steps bound: the step binds its own
      // variables only once its tests have passed.
      if (auto it = seen.find(step.rel.var); it != seen.end()) step.rel_earlier = it->second;
      // In (a)-[r]->(b)-[s]->(a) the second step finds a at level 0 here, and the entry then moves
      // on to level 2 for steps after it.
      if (auto it = seen.find(step.node.var); it != seen.end()) step.node_earlier = it->second;
      if (step.rel.var != kNoName)
        seen[step.rel.var] = {step.rel.variable_length ? EarlierBinding::Kind::RelationshipList
                                                       : EarlierBinding::Kind::Relationship,
                              level};
      if (step.node.var != kNoName) seen[step.node.var] = {EarlierBinding::Kind::Node, level};
      part.steps.push_back(std::move(step));
    }
    for (std::uint32_t i = 0; i < part.steps.size(); ++i)
      if (part.steps[i].rel.var_index != kNoVar) part.rel_vars.emplace_back(i, part.steps[i].rel.var_index);
    add_variable(part, part.path_var);
    add_variable(part, part.start.var);
    for (const StepPlan& s : part.steps) {
      add_variable(part, s.rel.var);
      add_variable(part, s.node.var);
    }
    // Until usage says otherwise: a node whose variable is named, the last
    // one, or every one of a path.
    part.node_values.assign(part.steps.size() + 1, false);
    // Level 0, the start node, stays false. For (a)-->()-->(c) without a path variable the result
    // is false, false, true.
    for (std::size_t i = 0; i < part.steps.size(); ++i)
      part.node_values[i + 1] = part.steps[i].node.var != kNoName || i + 1 == part.steps.size() ||
                                part.path_var != kNoName;
  }

  // Errors are stored, not returned, so planning succeeds and the part fails when it is matched. A
  // malformed part may have no steps at all, so malformed has to be checked before steps[0] is
  // read.
  void shortest(PartPlan& part, const PatternElement& inner) {
    const auto* c = std::get_if<PatternChain>(&inner.v);
    if (!c) {
      part.malformed = ExecutorError::Internal("Invalid shortest path element");
      return;
    }
    chain(part, *c);
    if (c->chain.empty()) {
      part.malformed = ExecutorError::Path("shortestPath requires at least one relationship");
    } else if (c->chain.size() > 1) {
      part.malformed = ExecutorError::Path("shortestPath requires exactly one relationship, got " +
                                           std::to_string(c->chain.size()));
    } else if (part.steps[0].rel.min > 1) {
      part.malformed = ExecutorError::Path("shortestPath requires a minimum length of 0 or 1, got " +
                                           std::to_string(part.steps[0].rel.min));
    } else {
      // The test for kNoName keeps two unnamed ends from counting as one variable, which would
      // limit the search to pairs of a node with itself.
      NameId a = part.start.var, b = part.steps[0].node.var;
      part.same_end_variable = a != kNoName && a == b;
    }
  }

  void part(const PatternPart& p, std::optional<std::string_view> path_override) {
    PartPlan plan;
    if (path_override)
      plan.path_var = st.names.intern(*path_override);
    else
      plan.path_var = name(p.variable);
    // Called for its side effect: the path variable must be in vars for apply_usage to note its
    // use, as an unlisted name is carried in full.
    index_of(plan.path_var);
    switch (p.element.kind()) {
      case PatternElement::Kind::Chain:
        chain(plan, std::get<PatternChain>(p.element.v));
        break;
      case PatternElement::Kind::ShortestPath:
        plan.kind = PartPlan::Kind::ShortestPath;
        shortest(plan, *p.element.inner());
        break;
      case PatternElement::Kind::AllShortestPaths:
        plan.kind = PartPlan::Kind::AllShortestPaths;
        shortest(plan, *p.element.inner());
        break;
    }
    out.parts.push_back(std::move(plan));
  }
};

// Replays the insertions that build a part's row, keeping for each slot the
// source of the value inserted last.
struct RowBuilder {
  LayoutTable& layouts;
  const PatternPlan& pp;
  RowPlan plan;
  bool hidden = true;  // false: the hidden columns are left out

  void insert(NameId s, SlotSource src) {
    if (s == kNoName) return;
    if (!hidden && layouts.names().is_hidden(s)) return;
    src.use = pp.use_of(s);
    // Returning before the layout is touched is what leaves an unread column without a slot.
    if (src.use == VarUse::None) return;
    if (src.use == VarUse::Properties) {
      // A relationship or path is read whole.
      if (src.kind == SlotSource::Kind::Node) {
        // apply_usage adds the key list whenever it notes Properties for a name, so the search
        // finds an entry.
        for (std::size_t i = 0; i < pp.read_keys.size(); ++i)
          if (pp.read_keys[i].first == s) src.keys = std::uint32_t(i);
      } else {
        src.use = VarUse::Full;
      }
    }
    // A name inserted again keeps its slot and changes only its source. Over a two-step chain with
    // an unbound start, last_node goes from level 0 to 1 to 2 in one column.
    int slot = plan.layout->slot_of(s);
    if (slot >= 0) {
      plan.sources[std::size_t(slot)] = src;
      return;
    }
    // Layout and sources must grow together, since build_row pushes one value per source in this
    // order.
    plan.layout = layouts.extend(plan.layout, s);
    plan.sources.push_back(src);
  }

  // The entries of a start row: the variable alone when the caller bound it,
  // else the variable and both hidden nodes.
  void start_row(const PatternPlan& pp, NameId var, bool bound, std::uint32_t level) {
    SlotSource node{SlotSource::Kind::Node, level};
    insert(var, node);
    if (bound) return;
    insert(pp.last_node, node);
    insert(pp.path_start, node);
  }
};

}  // namespace

PatternPlan plan_pattern(QueryState& st, const Pattern& p,
                         std::optional<std::string_view> first_path_variable) {
  PatternPlan out;
  out.last_node = st.names.intern("__last_node__");
  out.path_start = st.names.intern("__path_start_node__");
  out.path_relationships = st.names.intern("__path_relationships__");
  Planner planner{st, out, {}};
  for (std::size_t i = 0; i < p.parts.size(); ++i)
    planner.part(p.parts[i], i == 0 ? first_path_variable : std::nullopt);
  return out;
}

void apply_usage(QueryState& st, PatternPlan& plan, const MatchUsage& usage) {
  // Counts parts, not mentions: for (a)-->(b), (b)-->(c) it holds 2 for b and 1 for a and c.
  std::vector<std::uint32_t> parts_binding(plan.vars.size(), 0);
  for (const PartPlan& part : plan.parts)
    for (NameId v : part.variables)
      for (std::size_t i = 0; i < plan.vars.size(); ++i)
        if (plan.vars[i] == v) ++parts_binding[i];
  plan.uses.clear();
  plan.read_keys.clear();
  auto add = [&](NameId s, VarUse u) {
    const std::string& name = st.names.name(s);
    if (u == VarUse::Properties) {
      // With no key list to go by, the whole value is carried, so a read cannot miss a property.
      auto it = usage.keys.find(name);
      if (it == usage.keys.end()) u = VarUse::Full;
      else plan.read_keys.emplace_back(s, it->second);
    }
    plan.uses.emplace_back(s, u);
  };
  for (std::size_t i = 0; i < plan.vars.size(); ++i) {
    VarUse u = usage.of(st.names.name(plan.vars[i]));
    // Uses ranking below Identity are raised to it, and higher ones stay. Without this the join
    // could be left with no node to compare.
    if (parts_binding[i] > 1 && u < VarUse::Identity) u = VarUse::Identity;
    add(plan.vars[i], u);
  }
  // The hidden names are not in vars, so they need entries of their own; otherwise use_of would
  // report them as Full.
  for (NameId h : {plan.last_node, plan.path_start, plan.path_relationships}) add(h, usage.of(st.names.name(h)));
  // Properties read from the store want the record early as well.
  auto full = [&](NameId s) { return s != kNoName && plan.use_of(s) >= VarUse::Properties; };
  // Replaces the first guess made in chain() for levels 1 and up; shortest-path parts keep theirs.
  // An unnamed node must be ruled out by name, because use_of answers Full for whatever is not
  // listed.
  for (PartPlan& part : plan.parts) {
    if (part.kind != PartPlan::Kind::Chain) continue;
    std::size_t n = part.steps.size();
    for (std::size_t level = 1; level <= n; ++level)
      part.node_values[level] = full(part.steps[level - 1].node.var) || full(part.path_var) ||
                                (level == n && full(plan.last_node));
  }
}

const RowPlan& part_row_plan(QueryState& st, const PatternPlan& pp, PartPlan& part,
                             bool start_bound, bool end_bound, bool hidden) {
  // A bound start, an unbound end and no hidden columns give 1 | 0 | 4, slot 5. The reference
  // returned points into the part, so it holds only while the part stays where it is.
  RowPlan& cached = part.rows[(start_bound ? 1 : 0) | (end_bound ? 2 : 0) | (hidden ? 0 : 4)];
  // The layout pointer doubles as the mark that the plan was made, as it is null until then.
  if (cached.layout) return cached;
  RowBuilder b{st.layouts, pp, RowPlan{st.layouts.empty(), {}}, hidden};
  if (part.kind == PartPlan::Kind::Chain) {
    b.start_row(pp, part.start.var, start_bound, 0);
    for (std::uint32_t i = 0; i < part.steps.size(); ++i) {
      const StepPlan& s = part.steps[i];
      std::uint32_t level = i + 1;
      // Each step overwrites this source with its own level, and source_value gathers hops from
      // level 1 up to it, so the last step's entry covers the whole chain.
      b.insert(pp.path_relationships, {SlotSource::Kind::AllRelationships, level});
      b.insert(s.rel.var, {s.rel.variable_length ? SlotSource::Kind::RelationshipList
                                                 : SlotSource::Kind::Relationship,
                           level});
      b.insert(s.node.var, {SlotSource::Kind::Node, level});
      b.insert(pp.last_node, {SlotSource::Kind::Node, level});
    }
  } else {
    // The first end's row extended with the last end's, then the
    // relationship variable.
    const StepPlan& s = part.steps[0];
    b.start_row(pp, part.start.var, start_bound, 0);
    b.start_row(pp, s.node.var, end_bound, 1);
    b.insert(s.rel.var, {s.rel.variable_length ? SlotSource::Kind::RelationshipList
                                               : SlotSource::Kind::Relationship,
                         1});
  }
  // The level is unused for a path, since path_value walks all levels. An unnamed path is dropped
  // by insert.
  b.insert(part.path_var, {SlotSource::Kind::Path, 0});
  cached = std::move(b.plan);
  return cached;
}

}  // namespace quarl

// MERGE: for every row, refuse literal null properties, look for the
// pattern; when found, one row per match (with ON MATCH SET applied to
// each), else create the whole pattern (reusing the nodes the row already
// holds, which must pass their node patterns) and apply ON CREATE SET. Each
// row sees what earlier rows merged and set, and every row comes out
// showing the entities as the whole clause left them.
#pragma once

#include <span>

#include "support/graveyard.hpp"
#include "executor/clauses/create_impl.hpp"
#include "executor/clauses/set_impl.hpp"
#include "executor/matcher/matcher.hpp"

namespace quarl {
namespace merge_detail {

using update_detail::row_bindings;

// Evaluates every literal property of the pattern and refuses a null one:
// the start node, each relationship and each later node have their texts.
template <GraphBackend S>
Status<ExecutorError> check_nulls(const EvalContext<S>& ev, const PatternChain& chain,
                                  const Bindings& b) {
  enum class Where { Start, Relationship, Later };
  auto check = [&](const std::optional<PatternProperties>& p, Where where) -> Status<ExecutorError> {
    if (!p) return Unit{};
    const auto* m = std::get_if<PatternProperties::Map>(&p->v);
    if (!m) return Unit{};
    for (const auto& [key, e] : m->entries) {
      Value v = QUARL_TRY(evaluate_expression(ev, e, b));
      if (!v.is_null()) continue;
      std::string text = where == Where::Start ? "Semantic error: Cannot merge node"
                         : where == Where::Relationship ? "Semantic error: Cannot merge relationship"
                                                        : "Cannot merge node";
      text += " with null property value for key '";
      text += std::string_view(key);
      text += "'";
      return err(ExecutorError::ConstraintViolation(std::move(text)));
    }
    return Unit{};
  };
  QUARL_CHECK(check(chain.start.properties, Where::Start));
  for (const auto& [rp, np] : chain.chain) {
    QUARL_CHECK(check(rp.properties, Where::Relationship));
    QUARL_CHECK(check(np.properties, Where::Later));
  }
  return Unit{};
}

inline const Value* row_value(const NameTable& names, const Row& row,
                              const std::optional<std::string>& var) {
  if (!var) return nullptr;
  NameId s = names.find(*var);
  return s == kNoName ? nullptr : row.find(s);
}

inline bool type_fits(const RelationshipPattern& rp, std::string_view type) {
  if (rp.types.empty()) return true;
  for (const std::string& t : rp.types)
    if (t == type) return true;
  return false;
}

}  // namespace merge_detail

// The path value of a named MERGE pattern from a merged row: its nodes as
// the row holds them, and for each step the relationship the row holds, or,
// for an unnamed one, the first of the previous node's relationships
// (outgoing, then incoming) whose type and direction fit.
template <GraphBackend S>
Value build_merge_path(const S& store, const NameTable& names, const Row& row,
                       const PatternChain& chain) {
  using merge_detail::row_value;
  PathValue path;
  std::optional<NodeId> prev;
  if (const Value* v = row_value(names, row, chain.start.variable); v && v->is(ValueKind::Node)) {
    path.nodes.push_back(v->as_node());
    prev = v->as_node().id;
  }
  for (const auto& [rp, np] : chain.chain) {
    const Value* cur = row_value(names, row, np.variable);
    if (cur && !cur->is(ValueKind::Node)) cur = nullptr;
    if (rp.variable) {
      if (const Value* r = row_value(names, row, rp.variable)) {
        if (r->is(ValueKind::Relationship)) {
          path.relationships.push_back(r->as_relationship());
        } else if (r->is(ValueKind::List)) {
          for (const Value& x : r->as_list())
            if (x.is(ValueKind::Relationship)) path.relationships.push_back(x.as_relationship());
        }
      }
    } else if (prev && cur) {
      const NodeId p = *prev, c = cur->as_node().id;
      for (const IncidentRel& ir : store.node_relationships(p)) {
        if (!merge_detail::type_fits(rp, ir.rel->rel_type.view())) continue;
        const bool forward = ir.start == p && ir.end == c;
        const bool backward = ir.start == c && ir.end == p;
        const bool fits = rp.direction == Direction::Outgoing   ? forward
                          : rp.direction == Direction::Incoming ? backward
                                                                : forward || backward;
        if (!fits) continue;
        path.relationships.push_back(relationship_value_from_record(
            ir.rel->id, ir.rel->rel_type.str(), ir.start, ir.end, ir.rel->properties.map()));
        break;
      }
    }
    if (cur) {
      path.nodes.push_back(cur->as_node());
      prev = cur->as_node().id;
    }
  }
  return Value::path(std::move(path));
}

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_merge(ExecutionContext<S>& cx, const MergeClause& c,
                                                      std::vector<Row> rows, const Bindings& base,
                                                      ChangeSet& changes, Touched* touched) {
  BuryOnStop bury_stopped(rows);
  const EvalContext<S> ev = cx.eval();
  const PatternChain* chain = std::get_if<PatternChain>(&c.pattern.element.v);
  const NameId path_var = c.pattern.variable && chain ? cx.state.names.intern(*c.pattern.variable) : kNoName;
  // The matcher plans the pattern once for the whole call.
  const Pattern pattern{{c.pattern}};
  PatternPlan plan = plan_pattern(cx.state, pattern);
  auto bind_path = [&](Row& r) {
    if (path_var != kNoName)
      r.insert(cx.state.layouts, path_var, build_merge_path(cx.store, cx.state.names, r, *chain));
  };
  Touched own;
  Touched& t = touched ? *touched : own;

  std::vector<Row> out;
  out.reserve(rows.size());
  for (Row& row : rows) {
    QUARL_POLL(interrupted());
    // What earlier rows set is read through the entities the row holds.
    refresh_top_level(cx.store, t, row);
    const Bindings b = merge_detail::row_bindings(base, row);
    if (chain) QUARL_CHECK(merge_detail::check_nulls(ev, *chain, b));
    // Each match merged into a copy of the row (the matcher's hidden
    // columns come along).
    std::vector<Row> found;
    QUARL_CHECK(match_pattern_part(ev, plan, b, [&](Row&& m) {
      Row combined = row;
      combined.extend(cx.state.layouts, m);
      found.push_back(std::move(combined));
      return true;
    }));
    if (!found.empty()) {
      for (Row& m : found) {
        bind_path(m);
        if (c.on_match) {
          refresh_top_level(cx.store, t, m);
          QUARL_CHECK(apply_set_items(cx, c.on_match->items, std::span<const Row>(&m, 1), base, changes, t));
        }
        out.push_back(std::move(m));
      }
      continue;
    }
    std::vector<Row> created;
    created.push_back(std::move(row));
    created = QUARL_TRY(create_pattern(cx, std::span<const PatternPart>(&c.pattern, 1),
                                       std::move(created), base, changes, true));
    for (Row& r : created) bind_path(r);
    if (c.on_create) QUARL_CHECK(apply_set_items(cx, c.on_create->items, created, base, changes, t));
    for (Row& r : created) out.push_back(std::move(r));
  }
  // Every row shows what the whole clause set, the earlier rows included.
  refresh_rows(cx.store, t, out);
  changes.recount();
  return out;
}

}  // namespace quarl

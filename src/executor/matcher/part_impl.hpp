// The rows of one pattern part: chains (start nodes, then each step), and
// shortest paths, with the part's rows built from the nodes and
// relationships of each match.
//
// A chain is matched two ways, same rows in the same order:
//   - streamed, depth first: a start node, then the first match of each
//     step in turn, one row as soon as the last step matches; each step is
//     a generator holding its own candidates, so the walk is a loop over
//     the steps and can stop after any row;
//   - step by step (calls that can fail): every match of step i before
//     step i + 1, so an entry in error surfaces where the step-by-step
//     order meets it first.
#pragma once

#include <deque>

#include "executor/matcher/shortest_impl.hpp"
#include "executor/matcher/var_length_impl.hpp"
#include "support/hash_tables.hpp"

namespace quarl {
namespace match_detail {

template <GraphBackend S>
class PartRunner {
 public:
  PartRunner(MatchCall<S>& call, PartPlan& part) : call_(call), part_(part), poll_(call.state().poll) {
    hop_steps_.resize(part.steps.size());
    var_steps_.resize(part.steps.size());
  }

  // Streams the part's rows; emit(Row&&) -> bool (go on). False when stopped.
  template <class Emit>
  Result<bool, ExecutorError> stream(Emit&& emit) {
    if (part_.kind != PartPlan::Kind::Chain) return shortest(nullptr, nullptr, emit);
    return for_each_start_view(
        part_.start, [&](const LevelView& start) -> Result<bool, ExecutorError> { return chain_from(start, emit); },
        part_.steps.empty() ? nullptr : &part_.steps[0]);
  }

  // The rows of a chain that starts at a node an earlier part of the
  // pattern bound. That part tested the node's filters (every pattern of a
  // filtered variable does), so only this pattern's labels and map are.
  template <class Emit>
  Result<bool, ExecutorError> stream_from(NodeId start, Emit&& emit) {
    const NodeRecord* rec = call_.store().get_node(start);
    if (!rec) return true;
    bool ok = QUARL_TRY(call_.node_test(*rec, part_.start, call_.conditions(part_.start.props), nullptr, true));
    if (!ok) return true;
    return chain_from(LevelView{start, nullptr, {}}, emit);
  }

  // The rows of a shortest-path part between given ends (null: the ends
  // the part's node patterns find).
  template <class Emit>
  Result<bool, ExecutorError> stream_between(const std::vector<LevelView>* firsts,
                                             const std::vector<LevelView>* lasts, Emit&& emit) {
    return shortest(firsts, lasts, emit);
  }

  // Every row of the part, step by step.
  Result<std::vector<Row>, ExecutorError> materialize() {
    std::vector<Row> rows;
    auto keep = [&](Row&& r) {
      rows.push_back(std::move(r));
      return true;
    };
    if (part_.kind != PartPlan::Kind::Chain) {
      QUARL_CHECK(shortest(nullptr, nullptr, keep));
      return rows;
    }
    QUARL_CHECK(chain_step_by_step(keep));
    return rows;
  }

  // A stored node (or the caller's node) as the view of a match's end,
  // when it passes the node pattern.
  template <class F>
  Result<bool, ExecutorError> for_each_start_view(const NodePlan& n, F&& f, const StepPlan* walk = nullptr) {
    if (const Value* v = call_.bound_value(n.var_index)) {
      // A bound start is tested as its value carries it.
      if (!v->is(ValueKind::Node)) return true;
      const NodeValue& node = v->as_node();
      if (!labels_hold(node, n.labels)) return true;
      Conditions c = call_.conditions(n.props);
      if (!c.empty() && !QUARL_TRY(conditions_hold(c, node.properties))) return true;
      return f(LevelView{node.id, v, {}});
    }
    return call_.for_each_start(
        n, [&](NodeId id) -> Result<bool, ExecutorError> { return f(LevelView{id, nullptr, {}}); }, walk);
  }

 private:
  bool is_var(std::size_t i) const { return part_.steps[i].rel.variable_length; }

  void start_step(std::size_t i, std::span<const LevelView> levels) {
    if (is_var(i))
      var_steps_[i].start(call_, part_, std::uint32_t(i), levels);
    else
      hop_steps_[i].start(call_, part_, std::uint32_t(i), levels);
  }
  Result<bool, ExecutorError> next_step(std::size_t i) {
    return is_var(i) ? var_steps_[i].next() : hop_steps_[i].next();
  }
  // A step's node the caller bound keeps the caller's value in the rows, as
  // a bound start does: the rows would otherwise carry a value made for the
  // reads after the clause, which replaces the caller's when merged into its
  // row and may lack what the clause's WHERE reads.
  LevelView step_view(std::size_t i) const {
    const Value* held = call_.bound_value(part_.steps[i].node.var_index);
    if (held && !held->is(ValueKind::Node)) held = nullptr;
    if (is_var(i)) return LevelView{var_steps_[i].node(), held, var_steps_[i].hops(), nullptr};
    return LevelView{hop_steps_[i].node(), held, hop_steps_[i].hops(), nullptr};
  }

  template <class Emit>
  Result<bool, ExecutorError> chain_from(const LevelView& start, Emit& emit) {
    const RowPlan& rp = part_row_plan(call_.state(), call_.plan, part_, start.bound != nullptr, false, call_.hidden);
    std::size_t n = part_.steps.size();
    levels_.resize(1);
    levels_[0] = start;
    // The node values of the levels, shared by the rows of one prefix: the
    // full values, then the values with some properties.
    level_values_.assign(2 * (n + 1), Value());
    if (n == 0) return bool(emit(build_row(rp, levels_, level_values_.data())));
    start_step(0, levels_);
    std::size_t i = 0;
    for (;;) {
      QUARL_POLL(poll_());
      if (!QUARL_TRY(next_step(i))) {
        if (i == 0) return true;
        --i;
        continue;
      }
      levels_.resize(i + 2);
      levels_[i + 1] = step_view(i);
      levels_[i + 1].hop_values = is_var(i) ? var_steps_[i].hop_values() : hop_steps_[i].hop_values();
      level_values_[i + 1] = Value();
      level_values_[n + 2 + i] = Value();
      if (i + 1 == n) {
        if (!emit(build_row(rp, levels_, level_values_.data()))) return false;
        continue;
      }
      ++i;
      start_step(i, levels_);
    }
  }

  template <class Emit>
  Status<ExecutorError> chain_step_by_step(Emit& emit) {
    struct State {
      std::uint32_t parent;
      NodeId node;
      const Value* bound;
      std::uint32_t hop_off, hop_len;
    };
    std::size_t n = part_.steps.size();
    std::vector<std::vector<State>> states(n + 1);
    std::vector<Hop> arena;
    QUARL_CHECK(for_each_start_view(part_.start, [&](const LevelView& v) -> Result<bool, ExecutorError> {
      states[0].push_back(State{0, v.node, v.bound, 0, 0});
      return true;
    }));
    std::vector<LevelView> views;
    auto collect = [&](std::size_t level, std::uint32_t idx) {
      views.resize(level + 1);
      for (std::size_t k = level + 1; k-- > 0;) {
        const State& s = states[k][idx];
        views[k] = LevelView{s.node, s.bound, std::span<const Hop>(arena.data() + s.hop_off, s.hop_len)};
        idx = s.parent;
      }
    };
    for (std::size_t i = 0; i < n; ++i)
      for (std::uint32_t idx = 0; idx < states[i].size(); ++idx) {
        collect(i, idx);
        start_step(i, views);
        while (QUARL_TRY(next_step(i))) {
          QUARL_POLL(poll_());
          LevelView v = step_view(i);
          std::uint32_t off = std::uint32_t(arena.size());
          arena.insert(arena.end(), v.hops.begin(), v.hops.end());
          states[i + 1].push_back(State{idx, v.node, v.bound, off, std::uint32_t(v.hops.size())});
        }
      }
    if (states[n].empty()) return Unit{};
    const RowPlan& rp =
        part_row_plan(call_.state(), call_.plan, part_, states[0][0].bound != nullptr, false, call_.hidden);
    for (std::uint32_t idx = 0; idx < states[n].size(); ++idx) {
      QUARL_POLL(poll_());
      collect(n, idx);
      if (!emit(build_row(rp, views))) break;
    }
    return Unit{};
  }

  // ---- Shortest paths --------------------------------------------------------

  template <class Emit>
  Result<bool, ExecutorError> shortest(const std::vector<LevelView>* firsts_given,
                                       const std::vector<LevelView>* lasts_given, Emit& emit) {
    if (part_.malformed) return err(*part_.malformed);
    const StepPlan& step = part_.steps[0];
    std::vector<LevelView> firsts_found, lasts_found;
    auto collect = [](std::vector<LevelView>& into) {
      return [&into](const LevelView& v) -> Result<bool, ExecutorError> {
        into.push_back(v);
        return true;
      };
    };
    if (!firsts_given) QUARL_CHECK(for_each_start_view(part_.start, collect(firsts_found)));
    if (!lasts_given) QUARL_CHECK(for_each_start_view(step.node, collect(lasts_found)));
    const auto& firsts = firsts_given ? *firsts_given : firsts_found;
    const auto& lasts = lasts_given ? *lasts_given : lasts_found;
    if (firsts.empty() || lasts.empty()) return true;
    const RowPlan& rp = part_row_plan(call_.state(), call_.plan, part_, firsts[0].bound != nullptr,
                                      lasts[0].bound != nullptr, call_.hidden);
    bool all = part_.kind == PartPlan::Kind::AllShortestPaths;
    const Value* held_rel = call_.bound_value(step.rel.var_index);
    std::vector<LevelView> lv(2);
    auto emit_path = [&](const LevelView& s, const LevelView& e, std::span<const Hop> hops) -> bool {
      lv[0] = s;
      lv[1] = LevelView{e.node, e.bound, hops};
      if (held_rel) {
        SlotSource src{step.rel.variable_length ? SlotSource::Kind::RelationshipList
                                                : SlotSource::Kind::Relationship,
                       1};
        if (!values_equal(*held_rel, source_value(src, lv))) return true;
      }
      return emit(build_row(rp, lv));
    };
    FlatHashSet<NodeId> targets;
    std::vector<Hop> path;
    for (const LevelView& s : firsts) {
      QUARL_POLL(poll_());
      targets.clear();
      if (!part_.same_end_variable)
        for (const LevelView& e : lasts)
          if (e.node != s.node) targets.insert(e.node);
      if (!targets.empty()) QUARL_CHECK(search_.run(call_, step, s.node, targets, all));
      for (const LevelView& e : lasts) {
        if (e.node == s.node) {
          if (step.rel.min == 0 && !emit_path(s, e, {})) return false;
          continue;
        }
        if (part_.same_end_variable || !search_.reached(e.node)) continue;
        if (all) {
          if (!search_.for_each_path(e.node, [&](std::span<const Hop> hops) { return emit_path(s, e, hops); }))
            return false;
        } else {
          search_.path_to(e.node, path);
          if (!emit_path(s, e, path)) return false;
        }
      }
    }
    return true;
  }

  // ---- Rows --------------------------------------------------------------------

  Value hop_value(const LevelView& l, std::size_t i) {
    if (!l.hop_values) return call_.relationship_value(l.hops[i]);
    Value& v = l.hop_values[i];
    if (v.is_null()) v = call_.make_relationship_value(l.hops[i]);
    return v;
  }

  Value relationship_list(std::span<const LevelView> lv, std::size_t from, std::size_t to) {
    std::vector<Value> out;
    std::size_t n = 0;
    for (std::size_t k = from; k <= to && k < lv.size(); ++k) n += lv[k].hops.size();
    out.reserve(n);
    for (std::size_t k = from; k <= to && k < lv.size(); ++k)
      for (std::size_t i = 0; i < lv[k].hops.size(); ++i) out.push_back(hop_value(lv[k], i));
    // Entity lists nest one level over stored values: bounded by construction.
    return Value::list_unchecked(std::move(out));
  }

  Value path_value(std::span<const LevelView> lv) {
    PathValue p;
    Value first = call_.node_value(lv[0]);
    if (first.is(ValueKind::Node)) p.nodes.push_back(first.as_node());
    for (std::size_t k = 1; k < lv.size(); ++k)
      for (std::size_t i = 0; i < lv[k].hops.size(); ++i) {
        const Hop& h = lv[k].hops[i];
        Value r = hop_value(lv[k], i);
        Value n = call_.node_value(h.to);
        if (r.is(ValueKind::Relationship)) p.relationships.push_back(r.as_relationship());
        if (n.is(ValueKind::Node)) p.nodes.push_back(n.as_node());
      }
    return Value::path(std::move(p));
  }

  // `memo`, when given, holds two node values per level, the full one and
  // the one with the properties read (Null: not made yet).
  Value source_value(const SlotSource& s, std::span<const LevelView> lv, Value* memo = nullptr) {
    if (s.use == VarUse::Presence) {
      // Read only for whether it is Null: a stand-in that is not.
      if (s.kind == SlotSource::Kind::Node && lv[s.level].bound) return *lv[s.level].bound;
      if (s.kind == SlotSource::Kind::Relationship && lv[s.level].hops.empty()) return Value();
      return Value::boolean(true);
    }
    switch (s.kind) {
      case SlotSource::Kind::Node:
        if (s.use == VarUse::Identity) return call_.node_reference(lv[s.level]);
        if (s.use == VarUse::Properties) {
          if (!memo) return call_.node_with_properties(lv[s.level], s.keys);
          Value& m = memo[lv.size() + s.level];
          if (m.is_null()) m = call_.node_with_properties(lv[s.level], s.keys);
          return m;
        }
        if (!memo) return call_.node_value(lv[s.level]);
        if (memo[s.level].is_null()) memo[s.level] = call_.node_value(lv[s.level]);
        return memo[s.level];
      case SlotSource::Kind::Relationship:
        return lv[s.level].hops.empty() ? Value() : hop_value(lv[s.level], 0);
      case SlotSource::Kind::RelationshipList:
        return relationship_list(lv, s.level, s.level);
      case SlotSource::Kind::AllRelationships:
        return relationship_list(lv, 1, s.level);
      case SlotSource::Kind::Path:
        return path_value(lv);
    }
    return Value();
  }

  Row build_row(const RowPlan& rp, std::span<const LevelView> lv, Value* memo = nullptr) {
    if (call_.rows_unread) return Row(call_.state().layouts.empty());
    absl::InlinedVector<Value, 8> local;
    if (!memo) {
      local.resize(2 * lv.size());
      memo = local.data();
    }
    Row row(rp.layout);
    Row::Values& values = row.mutable_values();
    values.reserve(rp.sources.size());
    for (const SlotSource& s : rp.sources) values.push_back(source_value(s, lv, memo));
    return row;
  }

  MatchCall<S>& call_;
  PartPlan& part_;
  Poll poll_;
  std::vector<HopStep<S>> hop_steps_;
  std::vector<VarStep<S>> var_steps_;
  std::vector<LevelView> levels_;
  std::vector<Value> level_values_;
  ShortestSearch<S> search_;
};

}  // namespace match_detail
}  // namespace quarl

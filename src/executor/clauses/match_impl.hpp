// Definition of execute_match (see match.hpp): the matcher run once per
// input row, each match merged into a copy of the row and kept when WHERE
// holds; under OPTIONAL MATCH a row that keeps no match survives once, the
// pattern's variables it does not bind yet set to Null.
#pragma once

#include "executor/clauses/match.hpp"
#include "executor/matcher/join.hpp"
#include "executor/matcher/matcher_impl.hpp"

#include <absl/container/inlined_vector.h>
#include <algorithm>

namespace quarl {

// A WHERE whose EXISTS subqueries start by walking the relationship lists
// of the row's nodes runs a few matches at a time, after the first
// relationships of those lists were asked for side by side
// (SlotStore::prefetch_lists): the subqueries then find them near instead of
// waiting on each miss in turn. How far down the lists is learnt from how
// many relationships the last batch listed per row, and whether to ask for
// the nodes they lead to from whether it read them; a single-hop EXISTS
// that keeps its answers per node tells where each walk will stop.
template <class S>
concept PrefetchesLists = requires(const S& s, std::span<const NodeId> ids) {
  s.template prefetch_lists<true>(ids, std::size_t{1}, ListReach::Nodes);
};

template <GraphBackend S>
class WhereAhead {
 public:
  WhereAhead(const EvalContext<S>& cx, const MatchClause& clause) : cx_(cx) {
    if constexpr (PrefetchesLists<S>) {
      if (!clause.where_clause) return;
      for (ListWalk& w : where_list_walks(*clause.where_clause))
        walks_.push_back({cx.state.names.intern(w.variable), w.direction, w.reads_nodes});
      held_.reserve(kBatch);
    }
  }
  bool on() const { return !walks_.empty(); }
  // Holds a match; false when the batch is full (flush it).
  bool hold(Row&& r) {
    held_.push_back(std::move(r));
    return held_.size() < kBatch;
  }
  // The held matches through keep(Row&) -> go on, in order; false when it
  // stopped.
  template <class Keep>
  bool flush(Keep&& keep) {
    if (held_.empty()) return true;
    if constexpr (PrefetchesLists<S>) {
      for (const Walk& w : walks_) {
        ids_.clear();
        for (const Row& r : held_)
          if (const Value* v = r.find(w.name); v && v->is(ValueKind::Node)) ids_.push_back(v->as_node().id);
        const ListReach reach = blind_ ? ListReach::Relationships : w.reads ? ListReach::Properties : ListReach::Nodes;
        const QueryState& st = cx_.state;
        if (blind_ && st.hop_stops && st.hop_types) {
          // Each list up to where its walk will stop.
          const std::vector<std::uint8_t>& v = *st.hop_stops;
          TypeTest type{st.hop_types};
          auto stop = [&](std::uint32_t slot, const RelationshipRecord& r) {
            return slot < v.size() && v[slot] == 1 && type(r.rel_type);
          };
          // Down the lists of the walk's types only, as it walks.
          types_.resolve(cx_.store, *st.hop_types);
          const std::uint32_t* keys = types_.every ? nullptr : types_.keys.data();
          if (w.direction != Direction::Incoming)
            cx_.store.template prefetch_lists<true>(ids_, kFar, reach, stop, keys, types_.keys.size());
          if (w.direction != Direction::Outgoing)
            cx_.store.template prefetch_lists<false>(ids_, kFar, reach, stop, keys, types_.keys.size());
          continue;
        }
        if (w.direction != Direction::Incoming) cx_.store.template prefetch_lists<true>(ids_, depth_, reach);
        if (w.direction != Direction::Outgoing) cx_.store.template prefetch_lists<false>(ids_, depth_, reach);
      }
    }
    QueryState& st = cx_.state;
    const std::uint64_t before = st.hops_listed, blind = st.hops_blind;
    bool go = true;
    for (Row& r : held_)
      if (!(go = keep(r))) break;
    const std::uint64_t listed = st.hops_listed - before;
    // Half as far again as the mean: lists longer than it are common.
    depth_ = std::clamp<std::uint64_t>((listed * 3 / 2 + held_.size() - 1) / held_.size(), 1, 32);
    blind_ = listed > 0 && st.hops_blind - blind == listed;
    held_.clear();
    return go;
  }

 private:
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kFar = 32;  // the farthest read ahead down a list
  struct Walk {
    NameId name;
    Direction direction;
    bool reads;
  };
  const EvalContext<S>& cx_;
  absl::InlinedVector<Walk, 2> walks_;
  std::vector<Row> held_;
  StepTypes types_;
  std::vector<NodeId> ids_;
  std::size_t depth_ = 1;
  // The last batch's walks read no node they led to.
  bool blind_ = false;
};

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>& cx,
                                                      const MatchClause& clause, bool optional,
                                                      std::vector<Row> rows, const Bindings& base,
                                                      const MatchUsage* reads) {
  try {
    QueryState& st = cx.state;
    PatternPlan plan = plan_pattern(st, clause.pattern);
    if (reads) apply_usage(st, plan, *reads);
    std::vector<NameId> declared;
    if (optional)
      for (const std::string& v : pattern_variables(clause.pattern.parts)) declared.push_back(st.names.intern(v));
    std::vector<Row> out;
    // Room for one match per row from the start (a lookup per row, say).
    out.reserve(rows.size());
    MergePlans merges;
    std::optional<ExecutorError> failure;
    match_detail::PatternMatcher<S> matcher(cx, plan);
    WhereAhead<S> ahead(cx, clause);
    // Matches held for the WHERE (when it walks lists ahead); false when
    // the WHERE failed.
    auto keep_where = [&](Row& merged) -> bool {
      Bindings wb{base.parameters, &merged, nullptr, base.outer};
      auto keep = evaluate_predicate(cx, *clause.where_clause, wb);
      if (!keep.ok()) {
        failure = std::move(keep).error();
        return false;
      }
      if (*keep) out.push_back(std::move(merged));
      return true;
    };
    auto flush = [&] { return ahead.flush(keep_where); };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Row& in = rows[i];
      // The index entries of the row after next on their way while this
      // one is matched.
      if (i + 2 < rows.size()) matcher.prefetch(Bindings{base.parameters, &rows[i + 2], nullptr, base.outer});
      Bindings b{base.parameters, &in, nullptr, base.outer};
      std::size_t before = out.size();
      auto status = matcher.run(b, [&](Row&& m) -> bool {
        if (in.size() == 0 && !clause.where_clause) {
          out.push_back(std::move(m));
          return true;
        }
        Row merged = in.size() == 0 ? std::move(m)
                                    : merge_rows(merges.get(st.layouts, in.layout(), m.layout()), in, std::move(m));
        if (ahead.on()) return ahead.hold(std::move(merged)) || flush();
        if (clause.where_clause && !keep_where(merged)) return false;
        if (!clause.where_clause) out.push_back(std::move(merged));
        return true;
      });
      // Held matches came first: their errors before the matcher's.
      if ((optional || i + 1 == rows.size() || !status.ok()) && !flush()) return err(std::move(*failure));
      if (!status.ok()) return err(std::move(status).error());
      if (failure) return err(std::move(*failure));
      if (optional && out.size() == before) {
        Row r = std::move(in);
        for (NameId v : declared)
          if (!r.contains(v) && !base.lookup(v)) r.push_new(st.layouts, v, Value());
        out.push_back(std::move(r));
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

}  // namespace quarl

// Definition of match_pattern_part (see matcher.hpp): the parts of a
// pattern matched and joined, streamed when the call cannot fail.
//
// Streaming: each row of the first part runs down the later parts through
// an explicit stack (one frame per part, no recursion), meeting at each
// part only the rows that can join it: those of the same start node when
// the part starts at a node of the rows so far (made once per node), else
// those sharing the id of a node or relationship variable (a hash of the
// part's rows, made once), else all of them. The output order is the
// join's: rows so far first, each with the part's rows in order.
#pragma once

#include <deque>

#include <absl/container/inlined_vector.h>

#include "executor/matcher/join.hpp"
#include "executor/matcher/matcher.hpp"
#include "executor/matcher/part_impl.hpp"
#include "support/hash_tables.hpp"

namespace quarl {
namespace match_detail {

template <GraphBackend S>
class PatternMatcher {
 public:
  // One matcher serves many calls of one plan (a MATCH clause's input
  // rows): the steps keep their buffers from call to call.
  PatternMatcher(const EvalContext<S>& cx, PatternPlan& plan)
      : call_{cx, plan, nullptr, {}, {}, false}, poll_(cx.state.poll) {
    for (PartPlan& part : plan.parts) runners_.emplace_back(call_, part);
  }

  // Whether a call with these bindings would end at once, without a match
  // (see NearStarts), known without preparing it: the set is made and
  // current, the start is not in it.
  bool ends_at_once(const Bindings& b) const {
    const NearStarts& n = near_;
    if (!n.built || n.changes != call_.state().match_cache.changes) return false;
    const PartPlan& part = call_.plan.parts[0];
    const Value* start = b.lookup(call_.plan.vars[part.start.var_index]);
    if (!start || !start->is(ValueKind::Node)) return false;
    const StepPlan& step = part.steps[0];
    if (step.rel.var_index != kNoVar && b.lookup(call_.plan.vars[step.rel.var_index])) return false;
    return !n.near.contains(start->as_node().id);
  }

  // See MatchCall::prefetch: for a call to come after this one.
  void prefetch(const Bindings& ahead) { call_.prefetch(ahead); }
  // Whether a call for another input row follows the next one.
  void more_ahead(bool more) { call_.more_ahead = more; }
  // The values `name` takes in the rows to come (none: unknown).
  void values_ahead(NameId name, std::span<const Value> values) { call_.values_ahead = {name, values}; }
  // Whether the last call used the filter (see MatchOptions).
  bool filtered_by(const NodeFilter& f) const {
    return std::find(call_.filters.begin(), call_.filters.end(), &f) != call_.filters.end();
  }

  Status<ExecutorError> run(const Bindings& b, MatchEmit emit, MatchOptions opts = {}) {
    call_.prepare(b);
    failure_.reset();
    PatternPlan& plan = call_.plan;
    call_.first_rows = opts.first_rows;
    call_.rows_unread = opts.rows_unread && plan.parts.size() == 1;
    call_.hidden = !opts.hidden_unread;
    call_.take_filters(opts.node_filters);
    if (call_.can_fail) return run_step_by_step(emit);
    const int near = QUARL_TRY(near_start());
    if (near == 0) return Unit{};
    if (near == 1 && call_.first_rows && call_.rows_unread && near_.exact && call_.filters.empty() &&
        !call_.bound_value(call_.plan.parts[0].steps[0].node.var_index)) {
      // Only whether a match exists: the set answers it.
      emit(Row(call_.state().layouts.empty()));
      return Unit{};
    }
    const std::uint64_t listed = call_.state().hops_listed;
    // A later part's rows and hashes are the call's own; its join plans
    // serve every call.
    later_.resize(plan.parts.size());
    for (std::size_t k = 1; k < plan.parts.size(); ++k) {
      later_[k].reset();
      plan_later(k);
    }
    auto r = runners_[0].stream([&](Row&& row) { return pipeline(std::move(row), emit); });
    near_.walked += call_.state().hops_listed - listed;
    if (!r.ok()) return err(std::move(r).error());
    if (failure_) return err(std::move(*failure_));
    return Unit{};
  }

 private:
  static constexpr NodeId kAny = ~NodeId{0};
  // Start nodes asked for before rows stop being kept per start node.
  static constexpr std::uint64_t kKeepTrial = 1024;

  struct Later {
    // How the part meets a row so far.
    NameId start_name = kNoName;  // a chain (or shortest path) starting at a node of the rows
    NameId end_name = kNoName;    // a shortest path ending at a node of the rows
    // All of the part's rows (made on first need), and a hash of them by
    // the id of one entity variable, for the rows so far of one layout.
    bool computed = false;
    std::vector<Row> rows;
    const Layout* hashed_for = nullptr;
    int key_left = -1;
    int key_right = -1;
    ValueKind key_kind = ValueKind::Null;
    QueryHashMap<std::uint64_t, absl::InlinedVector<std::uint32_t, 2>> hash;
    // Rows per start node (and end node); each list on its own, so a
    // frame's pointer to one survives later insertions. (Made before it is
    // entered: a table entry whose making fails would be left half made.)
    FlatHashMap<std::pair<NodeId, NodeId>, std::unique_ptr<std::vector<Row>>> by_ends;
    // Rows kept per start node pay when rows so far meet few start nodes
    // many times; when most come once, each one's rows are made into
    // `scratch` and not kept.
    bool keep_by_ends = true;
    std::uint64_t asked = 0, found = 0;
    std::vector<Row> scratch;
    // The ends the part's own node patterns find, for a shortest path
    // whose other end comes from the rows.
    std::optional<std::vector<LevelView>> firsts, lasts;
    MergePlans merges;

    void reset() {
      start_name = end_name = kNoName;
      computed = false;
      rows.clear();
      hashed_for = nullptr;
      key_left = key_right = -1;
      hash.clear();
      by_ends.clear();
      keep_by_ends = true;
      asked = found = 0;
      scratch.clear();
      firsts.reset();
      lasts.reset();
    }
  };

  // Whether part k can start from the rows so far: its start (or, for a
  // shortest path, either end) names a variable an earlier part binds and
  // the caller does not.
  void plan_later(std::size_t k) {
    PatternPlan& plan = call_.plan;
    const PartPlan& part = plan.parts[k];
    auto from_rows = [&](const NodePlan& n) {
      if (n.var == kNoName || call_.bound_value(n.var_index)) return false;
      for (std::size_t j = 0; j < k; ++j)
        for (NameId v : plan.parts[j].variables)
          if (v == n.var) return true;
      return false;
    };
    Later& l = later_[k];
    if (from_rows(part.start)) l.start_name = part.start.var;
    if (part.kind != PartPlan::Kind::Chain && from_rows(part.steps[0].node)) l.end_name = part.steps[0].node.var;
  }

  // The rows of part k that may join `left`: a list and, optionally, the
  // indexes into it. Null when the whole match must end (a part without
  // rows) or failed.
  struct Candidates {
    const std::vector<Row>* rows = nullptr;
    const absl::InlinedVector<std::uint32_t, 2>* only = nullptr;
    bool none = false;
  };

  static std::optional<NodeId> node_in(const Row& row, NameId name) {
    const Value* v = row.find(name);
    if (!v || !v->is(ValueKind::Node)) return std::nullopt;
    return v->as_node().id;
  }

  std::optional<Candidates> candidates(std::size_t k, const Row& left) {
    Later& l = later_[k];
    PartRunner<S>& runner = runners_[k];
    const PartPlan& part = call_.plan.parts[k];
    if (l.start_name != kNoName || l.end_name != kNoName) {
      NodeId first = kAny, last = kAny;
      if (l.start_name != kNoName) {
        auto id = node_in(left, l.start_name);
        if (!id) return Candidates{nullptr, nullptr, true};
        first = *id;
      }
      if (l.end_name != kNoName) {
        auto id = node_in(left, l.end_name);
        if (!id) return Candidates{nullptr, nullptr, true};
        last = *id;
      }
      ++l.asked;
      if (l.keep_by_ends) {
        if (auto it = l.by_ends.find(std::pair{first, last}); it != l.by_ends.end()) {
          ++l.found;
          return Candidates{it->second.get(), nullptr, false};
        }
        // (No frame of this part is open while its candidates are asked for.)
        if (l.asked >= kKeepTrial && l.found * 2 < l.asked) {
          l.keep_by_ends = false;
          l.by_ends.clear();
        }
      }
      std::vector<Row>* kept = &l.scratch;
      if (l.keep_by_ends) {
        kept = l.by_ends.try_emplace(std::pair{first, last}, std::make_unique<std::vector<Row>>()).first->second.get();
      } else {
        l.scratch.clear();
      }
      {
        std::vector<Row>& out = *kept;
        auto keep = [&out](Row&& r) {
          out.push_back(std::move(r));
          return true;
        };
        Result<bool, ExecutorError> r = true;
        if (part.kind == PartPlan::Kind::Chain) {
          r = runner.stream_from(first, keep);
        } else {
          std::vector<LevelView> fs, ls;
          r = ends(runner, part.start, first, l.firsts, fs);
          if (r.ok()) r = ends(runner, part.steps[0].node, last, l.lasts, ls);
          if (r.ok())
            r = runner.stream_between(first == kAny ? &*l.firsts : &fs, last == kAny ? &*l.lasts : &ls, keep);
        }
        if (!r.ok()) {
          failure_ = std::move(r).error();
          return std::nullopt;
        }
      }
      return Candidates{kept, nullptr, false};
    }
    if (!l.computed) {
      l.computed = true;
      auto r = runner.stream([&l](Row&& row) {
        l.rows.push_back(std::move(row));
        return true;
      });
      if (!r.ok()) {
        failure_ = std::move(r).error();
        return std::nullopt;
      }
    }
    if (l.rows.empty()) return std::nullopt;  // a part without rows: no match at all
    if (l.hashed_for != left.layout()) index(l, left.layout());
    if (l.key_left < 0) return Candidates{&l.rows, nullptr, false};
    const Value& v = left.at(std::size_t(l.key_left));
    if (!v.is(l.key_kind)) return Candidates{nullptr, nullptr, true};
    auto it = l.hash.find(entity_id(v));
    if (it == l.hash.end()) return Candidates{nullptr, nullptr, true};
    return Candidates{&l.rows, &it->second, false};
  }

  // The candidate views of one end of a shortest path: the node of the
  // rows (when it passes the node pattern), or every node the pattern finds.
  Result<bool, ExecutorError> ends(PartRunner<S>& runner, const NodePlan& n, NodeId id,
                                   std::optional<std::vector<LevelView>>& all, std::vector<LevelView>& one) {
    if (id == kAny) {
      if (!all) {
        all.emplace();
        QUARL_CHECK(runner.for_each_start_view(n, [&](const LevelView& v) -> Result<bool, ExecutorError> {
          all->push_back(v);
          return true;
        }));
      }
      return true;
    }
    const NodeRecord* rec = call_.store().get_node(id);
    if (!rec) return true;
    if (QUARL_TRY(call_.node_test(*rec, n, call_.conditions(n.props)))) one.push_back(LevelView{id, nullptr, {}});
    return true;
  }

  static std::uint64_t entity_id(const Value& v) {
    return v.is(ValueKind::Node) ? v.as_node().id : v.as_relationship().id;
  }

  // Hashes the part's rows by a shared node or relationship variable.
  void index(Later& l, const Layout* left) {
    l.hashed_for = left;
    l.key_left = l.key_right = -1;
    l.hash.clear();
    const MergePlan& p = l.merges.get(call_.state().layouts, left, l.rows[0].layout());
    for (const auto& [lslot, rslot] : p.shared) {
      ValueKind k = l.rows[0].at(rslot).kind();
      if (k != ValueKind::Node && k != ValueKind::Relationship) continue;
      bool same = true;
      for (const Row& r : l.rows)
        if (r.layout() != l.rows[0].layout() || r.at(rslot).kind() != k) {
          same = false;
          break;
        }
      if (!same) continue;
      l.key_left = int(lslot);
      l.key_right = int(rslot);
      l.key_kind = k;
      for (std::uint32_t i = 0; i < l.rows.size(); ++i) l.hash[entity_id(l.rows[i].at(rslot))].push_back(i);
      return;
    }
  }

  // Runs one row of the first part down the later parts; false stops the
  // whole match.
  bool pipeline(Row&& first, MatchEmit emit) {
    std::size_t parts = call_.plan.parts.size();
    if (parts == 1) return emit(std::move(first));
    std::vector<Frame>& stack = stack_;
    stack.clear();
    auto push = [&](Row&& row, std::size_t k) -> bool {
      auto c = candidates(k, row);
      if (!c) return false;
      if (!c->none) stack.push_back(Frame{std::move(row), k, *c, 0});
      return true;
    };
    if (!push(std::move(first), 1)) return false;
    while (!stack.empty()) {
      if (poll_()) return false;  // the statement fails at its end
      Frame& f = stack.back();
      std::size_t n = f.c.only ? f.c.only->size() : f.c.rows->size();
      if (f.pos == n) {
        stack.pop_back();
        continue;
      }
      std::size_t i = f.c.only ? (*f.c.only)[f.pos] : f.pos;
      ++f.pos;
      const Row& right = (*f.c.rows)[i];
      std::size_t k = f.part;
      const MergePlan& p = later_[k].merges.get(call_.state().layouts, f.row.layout(), right.layout());
      if (!rows_compatible(p, f.row, right)) continue;
      Row merged = merge_rows(p, f.row, right);
      if (k + 1 == parts) {
        if (!emit(std::move(merged))) return false;
        continue;
      }
      if (!push(std::move(merged), k + 1)) return false;
    }
    return true;
  }

  Status<ExecutorError> run_step_by_step(MatchEmit emit) {
    LayoutTable& layouts = call_.state().layouts;
    std::vector<Row> rows = initial_rows(layouts);
    for (PartRunner<S>& runner : runners_) {
      std::vector<Row> part_rows = QUARL_TRY(runner.materialize());
      if (part_rows.empty()) return Unit{};
      // Later parts are matched even once no row is left, so their errors
      // surface as they would.
      rows = join_compatible_rows(layouts, std::move(rows), std::move(part_rows));
    }
    for (Row& r : rows) {
      QUARL_POLL(poll_());
      if (!emit(std::move(r))) break;
    }
    return Unit{};
  }

  struct Frame {
    Row row;
    std::size_t part;
    Candidates c;
    std::size_t pos;
  };

  // ---- Starts with no way out ---------------------------------------------
  //
  // A first part that starts at a node the caller binds and steps to a node
  // whose pattern tests only constants (labels and a map of literals and
  // parameters) cannot match from a start that no relationship joins to a
  // node passing that test. Those starts are the near ends of the
  // relationships of the passing nodes, found from them once: when many
  // calls each walk their start's lists (an OPTIONAL MATCH of a rare
  // interest per person), most calls then end at once. The set is made
  // once the walks so far have cost as much as making it (the trials
  // doubling apart), and kept while the store is unchanged.
  struct NearStarts {
    int eligible = -1;  // unknown yet
    // The pattern is that one step and nothing else to test: a start is in
    // the set exactly when it has a match.
    bool exact = false;
    bool built = false;
    std::uint64_t changes = 0;
    std::uint64_t calls = 0, next_trial = 64;
    std::uint64_t walked = 0;  // relationships the calls listed
    FlatHashSet<NodeId> near;
  } near_;

  bool near_eligible() {
    const PatternPlan& plan = call_.plan;
    // (Relationships kept apart may leave a near start without a match.)
    if (plan.parts.empty() || !plan.apart.empty()) return false;
    const PartPlan& part = plan.parts[0];
    if (part.kind != PartPlan::Kind::Chain || part.steps.empty() || part.start.var_index == kNoVar) return false;
    const StepPlan& s = part.steps[0];
    if (s.rel.variable_length || s.rel_earlier.kind != EarlierBinding::Kind::None || s.node.labels.empty())
      return false;
    // A node of labels only is seldom rare: the set would rule out little
    // (every city has persons) and cost a walk of all their lists.
    if (s.node.props.kind != PropertyPlan::Kind::Map || s.node.props.values.empty()) return false;
    for (const Expression* v : s.node.props.values)
      if (!v->is<Literal>() && !v->is<Expression::Parameter>()) return false;
    near_.exact = plan.parts.size() == 1 && part.steps.size() == 1 && part.path_var == kNoName &&
                  part.start.labels.empty() && part.start.props.kind == PropertyPlan::Kind::None &&
                  s.rel.props.kind == PropertyPlan::Kind::None && s.node_earlier.kind == EarlierBinding::Kind::None;
    return true;
  }

  // 0 when the call cannot match, 1 when its start is in the set (see
  // NearStarts), -1 when the set does not tell.
  Result<int, ExecutorError> near_start() {
    NearStarts& n = near_;
    if (n.eligible < 0) n.eligible = near_eligible();
    if (!n.eligible) return -1;
    const PartPlan& part = call_.plan.parts[0];
    const Value* start = call_.bound_value(part.start.var_index);
    if (!start || !start->is(ValueKind::Node)) return -1;
    const StepPlan& step = part.steps[0];
    if (call_.bound_value(step.rel.var_index)) return -1;
    const std::uint64_t changes = call_.state().match_cache.changes;
    if (n.built && n.changes != changes) {
      n.built = false;
      n.near.clear();
      n.walked = 0;
      n.calls = 0;
      n.next_trial = 64;
    }
    ++n.calls;
    if (!n.built) {
      if (n.calls < n.next_trial) return -1;
      n.next_trial *= 2;
      if (!QUARL_TRY(build_near(step, n.walked + n.calls))) return -1;
      n.changes = changes;
    }
    return n.near.contains(start->as_node().id) ? 1 : 0;
  }

  // The near ends of the relationships of the nodes passing the step's
  // node test, unless finding them costs more than `budget`.
  Result<bool, ExecutorError> build_near(const StepPlan& step, std::uint64_t budget) {
    const S& store = call_.store();
    std::size_t smallest = ~std::size_t{0};
    for (const std::string& l : step.node.labels) smallest = std::min(smallest, store.count_nodes_with_label(l));
    if (smallest > budget) return false;
    StepTypes types;
    types.resolve(store, step.rel.types);
    // Seen from the far node, the step runs the other way.
    const Direction d = step.rel.direction;
    const bool out = d != Direction::Outgoing, in = d != Direction::Incoming;
    auto degree = [&](NodeId id) -> std::uint64_t { return typed_degree(store, id, out, in, types); };
    std::vector<NodeId> far;
    std::uint64_t total = 0;
    // The node's own test only: the caller's filters are this call's (a
    // later call's may hold other values).
    auto filters = std::move(call_.filters);
    call_.filters.clear();
    auto r = call_.for_each_start(step.node, [&](NodeId id) -> Result<bool, ExecutorError> {
      total += degree(id);
      far.push_back(id);
      return total <= budget;
    });
    call_.filters = std::move(filters);
    if (!r.ok()) {
      // An error of the node test: the calls meet it as written.
      if (::quarl::ends_at_once(r.error())) return err(std::move(r).error());
      return false;
    }
    if (!*r) return false;
    NearStarts& n = near_;
    n.near.clear();
    n.near.reserve(std::min<std::uint64_t>(total, store.node_count()));
    QUARL_CHECK(add_neighbours(store, std::span<const NodeId>(far), out, in, types, call_.state().poll, n.near));
    if (n.near.size() * 2 > store.node_count()) {
      // Most nodes are near: the set would rule out little.
      n.near = {};
      n.eligible = 0;
      return false;
    }
    n.built = true;
    return true;
  }

  MatchCall<S> call_;
  Poll poll_;
  std::deque<PartRunner<S>> runners_;
  std::vector<Later> later_;
  std::vector<Frame> stack_;
  std::optional<ExecutorError> failure_;
};

}  // namespace match_detail

template <GraphBackend S>
Status<ExecutorError> match_pattern_part(const EvalContext<S>& cx, PatternPlan& plan,
                                         const Bindings& b, MatchEmit emit) {
  try {
    match_detail::PatternMatcher<S> m(cx, plan);
    return m.run(b, emit);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

}  // namespace quarl

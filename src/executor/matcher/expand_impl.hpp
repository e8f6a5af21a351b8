// One relationship step of a chain: the neighbours of a node by direction,
// and the single hop, as a generator the chain drivers pull matches from.
// A step that names types walks the store's lists of those types only
// (the order filtering every list would give).
//
// Tests that cannot fail (uniqueness, type, a bound relationship) are made
// while the neighbours are listed; the node test and the relationship's
// property map follow in that order, so an entry in error is met exactly
// when a candidate reaches it.
#pragma once

#include "support/hash_tables.hpp"
#include <absl/container/inlined_vector.h>

#include "executor/matcher/match_call_impl.hpp"

namespace quarl {
namespace match_detail {

// A node's relationships in one direction (types null: of every type).
template <bool Out, GraphBackend S, class G>
void list_direction(const S& store, NodeId from, const StepTypes* types, G&& g) {
  if (!types || types->every) {
    if constexpr (Out)
      store.for_each_outgoing(from, g);
    else
      store.for_each_incoming(from, g);
  } else if (!types->keys.empty()) {
    if constexpr (Out)
      store.for_each_outgoing_of_types(from, types->span(), g);
    else
      store.for_each_incoming_of_types(from, types->span(), g);
  }
}

// How many relationships of the types a node has out of it (`out`) and
// into it (`in`).
template <GraphBackend S>
std::size_t typed_degree(const S& store, NodeId id, bool out, bool in, const StepTypes& types) {
  std::size_t k = 0;
  if (types.every) {
    if (out) k += store.out_degree(id);
    if (in) k += store.in_degree(id);
  } else {
    if (out) k += store.out_degree_of_types(id, types.span());
    if (in) k += store.in_degree_of_types(id, types.span());
  }
  return k;
}

// The far ends of the relationships of the types out of (`out`) and into
// (`in`) the nodes `from`, added to `into`; the poll may stop it.
template <GraphBackend S>
Status<ExecutorError> add_neighbours(const S& store, std::span<const NodeId> from, bool out, bool in,
                                     const StepTypes& types, const Poll& poll, FlatHashSet<NodeId>& into);

// The relationships of a node for one direction, in the store's list
// order: outgoing, incoming, or both (outgoing first, then the incoming
// ones that are no self-loop, which the outgoing list holds already).
// f(const Hop&) -> bool (go on); false when f stopped the walk.
template <GraphBackend S, class F>
bool for_each_hop(const S& store, NodeId from, Direction d, F&& f, const StepTypes* types = nullptr) {
  bool go = true;
  if (d != Direction::Incoming)
    list_direction<true>(store, from, types, [&](NodeId other, const RelationshipRecord& r) {
      go = f(Hop{r.id, from, other, other, &r, nullptr});
      return go;
    });
  if (!go) return false;
  if (d != Direction::Outgoing)
    list_direction<false>(store, from, types, [&](NodeId other, const RelationshipRecord& r) {
      if (d == Direction::Both && other == from) return true;
      go = f(Hop{r.id, other, from, other, &r, nullptr});
      return go;
    });
  return go;
}

template <GraphBackend S>
Status<ExecutorError> add_neighbours(const S& store, std::span<const NodeId> from, bool out, bool in,
                                     const StepTypes& types, const Poll& poll, FlatHashSet<NodeId>& into) {
  auto add = [&](NodeId other, const RelationshipRecord&) {
    into.insert(other);
    return true;
  };
  for (NodeId f : from) {
    QUARL_POLL(poll(1 + typed_degree(store, f, out, in, types)));
    if (out) list_direction<true>(store, f, &types, add);
    if (in) list_direction<false>(store, f, &types, add);
  }
  return Unit{};
}

// The same hops into a list, those `keep(const Hop&)` accepts.
template <GraphBackend S, class Keep>
void list_hops(const S& store, NodeId from, Direction d, std::vector<Hop>& out, Keep&& keep,
               const StepTypes* types = nullptr) {
  out.clear();
  for_each_hop(
      store, from, d,
      [&](const Hop& h) {
        if (keep(h)) out.push_back(h);
        return true;
      },
      types);
}

template <class S>
concept ListsManyAtOnce = requires(const S& s, std::span<const NodeId> ids, std::span<const std::uint32_t> keys) {
  s.for_each_outgoing_of(ids, [](std::size_t, NodeId, const RelationshipRecord&) {});
  s.for_each_incoming_of(ids, [](std::size_t, NodeId, const RelationshipRecord&) {});
  s.for_each_outgoing_of(ids, keys, [](std::size_t, NodeId, const RelationshipRecord&) {});
  s.for_each_incoming_of(ids, keys, [](std::size_t, NodeId, const RelationshipRecord&) {});
};

// The hops of several nodes, each node's as for_each_hop lists them, those
// keep(const Hop&) accepts, appended to `out` node after node; ranges[i]
// (appended too) is node i's [begin, end) in `out`. Stores that can walk
// many lists at once do (see SlotStore::for_each_outgoing_of).
struct HopLists {
  std::vector<Hop> hops;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<std::pair<std::uint32_t, Hop>> scratch;  // (node index, hop) as listed
  std::vector<std::uint32_t> counts;
};

template <GraphBackend S, class Keep>
void list_hops_of(const S& store, std::span<const NodeId> from, Direction d, HopLists& out, Keep&& keep,
                  const StepTypes* types = nullptr) {
  if constexpr (ListsManyAtOnce<S>) {
    auto& scratch = out.scratch;
    scratch.clear();
    const bool every = !types || types->every;
    auto outgoing = [&](std::size_t i, NodeId other, const RelationshipRecord& r) {
      Hop h{r.id, from[i], other, other, &r, nullptr};
      if (keep(h)) scratch.emplace_back(std::uint32_t(i), h);
    };
    auto incoming = [&](std::size_t i, NodeId other, const RelationshipRecord& r) {
      if (d == Direction::Both && other == from[i]) return;
      Hop h{r.id, other, from[i], other, &r, nullptr};
      if (keep(h)) scratch.emplace_back(std::uint32_t(i), h);
    };
    if (d != Direction::Incoming) {
      if (every)
        store.for_each_outgoing_of(from, outgoing);
      else if (!types->keys.empty())
        store.for_each_outgoing_of(from, types->span(), outgoing);
    }
    if (d != Direction::Outgoing) {
      if (every)
        store.for_each_incoming_of(from, incoming);
      else if (!types->keys.empty())
        store.for_each_incoming_of(from, types->span(), incoming);
    }
    // Grouped by node, each node's hops in the order they were listed.
    auto& counts = out.counts;
    counts.assign(from.size() + 1, 0);
    for (const auto& e : scratch) ++counts[e.first + 1];
    std::uint32_t base = std::uint32_t(out.hops.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
      counts[i + 1] += counts[i];
      out.ranges.emplace_back(base + counts[i], base + counts[i + 1]);
    }
    out.hops.resize(base + scratch.size());
    for (const auto& [i, h] : scratch) out.hops[base + counts[i]++] = h;
  } else {
    for (NodeId n : from) {
      std::uint32_t begin = std::uint32_t(out.hops.size());
      for_each_hop(
          store, n, d,
          [&](const Hop& h) {
            if (keep(h)) out.hops.push_back(h);
            return true;
          },
          types);
      out.ranges.emplace_back(begin, std::uint32_t(out.hops.size()));
    }
  }
}

template <class S>
concept ResumesLists = requires(const S& s, const RelationshipRecord& r, std::span<const std::uint32_t> keys) {
  s.for_each_outgoing_after(r, [](NodeId, const RelationshipRecord&) { return true; });
  s.for_each_incoming_after(r, [](NodeId, const RelationshipRecord&) { return true; });
  s.for_each_outgoing_of_types_after(r, keys, [](NodeId, const RelationshipRecord&) { return true; });
  s.for_each_incoming_of_types_after(r, keys, [](NodeId, const RelationshipRecord&) { return true; });
};

// Where a walk of for_each_hop's lists stopped: in which list, after which
// relationship.
struct HopCursor {
  bool incoming = false;
  bool started = false;
  const RelationshipRecord* last = nullptr;
};

// for_each_hop from the cursor on, moving it past every relationship
// walked; true when the lists are done.
template <GraphBackend S, class F>
bool resume_hops(const S& store, NodeId from, Direction d, HopCursor& c, F&& f, const StepTypes* types = nullptr) {
  bool go = true;
  const bool every = !types || types->every;
  auto out = [&](NodeId other, const RelationshipRecord& r) {
    c.started = true;
    c.last = &r;
    go = f(Hop{r.id, from, other, other, &r, nullptr});
    return go;
  };
  auto in = [&](NodeId other, const RelationshipRecord& r) {
    c.started = true;
    c.last = &r;
    if (d == Direction::Both && other == from) return true;
    go = f(Hop{r.id, other, from, other, &r, nullptr});
    return go;
  };
  if (!c.incoming && d != Direction::Incoming) {
    if (!c.started)
      list_direction<true>(store, from, types, out);
    else if (every)
      store.for_each_outgoing_after(*c.last, out);
    else
      store.for_each_outgoing_of_types_after(*c.last, types->span(), out);
    if (!go) return false;
    c.incoming = true;
    c.started = false;
  }
  if (d != Direction::Outgoing) {
    if (!c.started)
      list_direction<false>(store, from, types, in);
    else if (every)
      store.for_each_incoming_after(*c.last, in);
    else
      store.for_each_incoming_of_types_after(*c.last, types->span(), in);
  }
  return go;
}

// Whether the rows keep the full value of the node a step reaches.
inline bool needs_node_values(const PartPlan& part, std::size_t step) { return part.node_values[step + 1]; }

// Asks the memory for a node's properties ahead of building its value
// (the rows of a step are made soon after its candidates are listed, and
// their misses then overlap).
template <GraphBackend S>
void prefetch_properties(const S& store, NodeId id) {
  if (const NodeRecord* r = store.get_node(id)) __builtin_prefetch(r->properties.entries().data());
}

// The relationship ids a partial match has used. Few: a short list; many
// (long variable-length paths): a hash set.
class UsedIds {
 public:
  void clear() {
    small_.clear();
    big_.clear();
    big_mode_ = false;
  }
  void add(RelId id) {
    if (!big_mode_) {
      if (small_.size() < 16) {
        small_.push_back(id);
        return;
      }
      big_.insert(small_.begin(), small_.end());
      small_.clear();
      big_mode_ = true;
    }
    big_.insert(id);
  }
  // Removes an id added once (the last hop of a path being backtracked).
  void remove(RelId id) {
    if (big_mode_) {
      big_.erase(id);
      return;
    }
    for (std::size_t i = small_.size(); i-- > 0;)
      if (small_[i] == id) {
        small_.erase(small_.begin() + std::ptrdiff_t(i));
        return;
      }
  }
  bool contains(RelId id) const {
    if (big_mode_) return big_.contains(id);
    for (RelId x : small_)
      if (x == id) return true;
    return false;
  }
  void add_levels(std::span<const LevelView> levels) {
    for (const LevelView& l : levels)
      for (const Hop& h : l.hops) add(h.id);
  }

 private:
  absl::InlinedVector<RelId, 16> small_;
  FlatHashSet<RelId> big_;
  bool big_mode_ = false;
};

// What a step's variable is held to: nothing, an id, or no match at all (a
// binding of the wrong kind, Null included: there is no wildcard).
struct Held {
  bool none_match = false;
  bool by_id = false;
  std::uint64_t id = 0;
};

template <GraphBackend S>
Held held_node(MatchCall<S>& call, const NodePlan& n, const EarlierBinding& earlier,
               std::span<const LevelView> levels) {
  Held h;
  if (earlier.kind == EarlierBinding::Kind::Node) {
    h.by_id = true;
    h.id = levels[earlier.level].node;
  } else if (earlier.kind != EarlierBinding::Kind::None) {
    h.none_match = true;
  } else if (const Value* v = call.bound_value(n.var_index)) {
    if (v->is(ValueKind::Node)) {
      h.by_id = true;
      h.id = v->as_node().id;
    } else {
      h.none_match = true;
    }
  }
  return h;
}

template <class S>
concept PrefetchesNodes = requires(const S& s) { s.prefetch_node_record(NodeId{}, 0); };
template <class S>
concept KeepsSingleHops = requires(const S& s) { s.template single_hop<true>(NodeId{}, 0u); };
template <class S>
concept ProbesColumns = requires(const S& s) { s.probe_column("", ""); };
template <class S>
concept WalksPassing = ProbesColumns<S> && requires(const S& s, std::span<const std::uint32_t> keys) {
  s.template for_each_passing_of_types<true>(NodeId{}, keys, [](std::uint32_t) { return true; },
                                             [](NodeId, const RelationshipRecord&, std::uint32_t) { return true; });
};
// The store's column probe, where it has one (a placeholder elsewhere).
template <class S>
struct ColumnProbeType {
  struct type {
    enum class Verdict : std::uint8_t { NotMember, Other, Kept, Rejected };
    template <class Keep>
    Verdict test(NodeId, const Keep&) {
      return Verdict::Other;
    }
    void prefetch(NodeId, int) const {}
  };
};
template <ProbesColumns S>
struct ColumnProbeType<S> {
  using type = typename S::ColumnProbe;
};
template <class S>
using ColumnProbeOf = typename ColumnProbeType<S>::type;
template <class S>
using ColumnVerdict = typename ColumnProbeOf<S>::Verdict;

// A single hop from the last node of a partial match.
//
// The candidates are listed when the step starts, all at once; for a
// caller that wants the first rows only (MatchCall::first_rows), a few at
// a time, each listing taking four times as many, so a step that yields
// its first match early walks little more than that far. A listing takes
// the walk up where the last stopped when the store can, else walks the
// node's relationships again past those seen.
template <GraphBackend S>
class HopStep {
 public:
  // Lists the candidates; the views are read here only.
  void start(MatchCall<S>& call, const PartPlan& part, std::uint32_t index, std::span<const LevelView> levels) {
    const StepPlan& step = part.steps[index];
    call_ = &call;
    step_ = &step;
    poll_ = call.state().poll;
    pos_ = 0;
    probe_.reset();
    complete_ = true;
    candidates_.clear();
    listed_.clear();
    node_conds_ = call.conditions(step.node.props);
    rel_conds_ = call.conditions(step.rel.props);
    want_ = held_node(call, step.node, step.node_earlier, levels);
    filtered_ = call.filtered(step.node.var);
    reads_nodes_ = filtered_ || !step.node.labels.empty() || !node_conds_.empty() || needs_node_values(part, index);
    if (want_.none_match) return;
    used_.clear();
    used_.add_levels(levels);
    for (RelId id : call.excluded) used_.add(id);
    TypeTest type{&step.rel.types};
    types_.resolve(call.store(), step.rel.types);
    NodeId from = levels.back().node;
    auto keep = [&](const Hop& h) { return !used_.contains(h.id) && type(h.rec->rel_type); };

    const EarlierBinding& e = step.rel_earlier;
    if (e.kind != EarlierBinding::Kind::None) return;  // a relationship of this chain cannot recur; others are the wrong kind
    const Value* bound = call.bound_value(step.rel.var_index);
    if (!bound) {
      if (want_.by_id && list_from_far(from)) return;
      prefetch_ = needs_node_values(part, index);
      if (call.first_rows) {
        from_ = from;
        seen_ = 0;
        cursor_ = HopCursor{};
        chunk_ = 1;
        list_more();
        return;
      }
      if (!single_hop(from) && !list_passing(from, keep)) {
        list_hops(call.store(), from, step.rel.direction, candidates_, keep, &types_);
        call.state().hops_listed += candidates_.size();
      }
      if (prefetch_)
        for (const Hop& h : candidates_) prefetch_properties(call.store(), h.to);
      if constexpr (ProbesColumns<S>)
        if (listed_.empty() && filtered_ && !step.node.labels.empty() && candidates_.size() >= kProbeMin) {
          take_probe(step.node);
          if (probe_) count_probed();
        }
      return;
    }
    if (!bound->is(ValueKind::Relationship)) return;
    // The caller's relationship is the only candidate: check it joins `from`
    // in the pattern's direction instead of listing the node's neighbours.
    RelId id = bound->as_relationship().id;
    const RelationshipRecord* rec = call.store().get_relationship(id);
    auto ends = call.store().relationship_endpoints(id);
    if (!rec || !ends) return;
    Hop h{id, ends->start, ends->end, 0, rec, nullptr};
    Direction d = step.rel.direction;
    if (d != Direction::Incoming && ends->start == from)
      h.to = ends->end;
    else if (d != Direction::Outgoing && ends->end == from)
      h.to = ends->start;
    else
      return;
    if (keep(h)) candidates_.push_back(h);
  }

  // The next candidate that passes; false when there is none left.
  Result<bool, ExecutorError> next() {
    const S& store = call_->store();
    for (;;) {
      QUARL_POLL(poll_());
      if (pos_ == candidates_.size()) {
        if (complete_) return false;
        list_more();
        continue;
      }
      bool passed = false;  // the column passed the node's filters
      bool known = false;   // and that was the whole node test
      if (!listed_.empty()) {
        passed = listed_[pos_] == 1 && table_.tests.all;
        known = passed && table_.whole;
      } else if (probe_) {
        ahead_probed(store);
        const ColumnVerdict<S> v = probe_->test(candidates_[pos_].to, probe_tests_);
        // Rejected: the node test fails on the label or on the filters.
        if (v == ColumnVerdict<S>::NotMember || v == ColumnVerdict<S>::Rejected) {
          ++pos_;
          continue;
        }
        passed = v == ColumnVerdict<S>::Kept && probe_tests_.all;
        known = passed && probe_whole_;
      } else if constexpr (PrefetchesNodes<S>) {
        if (reads_nodes_) ahead(store);
      }
      const Hop& h = candidates_[pos_++];
      // A bound node decides first when nothing can fail (cheaper than the
      // node test; the order only matters for errors).
      if (want_.by_id && !call_->can_fail && h.to != want_.id) continue;
      // A node the adjacency led to exists: its record is read only when
      // there is something to test.
      if (!known && (!step_->node.labels.empty() || !node_conds_.empty() || filtered_)) {
        const NodeRecord* rec = store.get_node(h.to);
        if (!rec) continue;
        bool ok = QUARL_TRY(call_->node_test(*rec, step_->node, node_conds_, nullptr, passed));
        if (!ok) continue;
      }
      if (want_.by_id && h.to != want_.id) continue;
      if (!rel_conds_.empty() && !QUARL_TRY(conditions_hold(rel_conds_, h.rec->properties))) continue;
      current_ = h;
      current_value_ = Value();
      return true;
    }
  }

  std::span<const Hop> hops() const { return {&current_, 1}; }
  Value* hop_values() { return &current_value_; }
  NodeId node() const { return current_.to; }

 private:
  // Long lists reach nodes all over memory: those of the candidates a few
  // places on are asked for in stages as the candidates are taken.
  void ahead(const S& store) const {
    const std::size_t n = candidates_.size();
    if (pos_ + 12 < n) store.prefetch_node_record(candidates_[pos_ + 12].to, 0);
    if (pos_ + 8 < n) store.prefetch_node_record(candidates_[pos_ + 8].to, 1);
    if (pos_ + 4 < n) store.prefetch_node_record(candidates_[pos_ + 4].to, 2);
  }

  // A long list of candidates whose node is filtered on Integer comparisons
  // or String equalities of one key and carries a label: the store's column
  // of that (label, key), when it keeps one, answers the label and those
  // filters for most of them without reading the node (as a label scan
  // does, see MatchCall::scan_by_column); when they are the whole node
  // test, a node it passes is not read at all. Rows, order and errors stay
  // those of the node test: a node it rejects fails the test on its label
  // or filters, and no property map of the pattern can fail where filters
  // are tested early.
  static constexpr std::size_t kProbeMin = 256;

  void take_probe(const NodePlan& node) {
    probe_tests_ = call_->column_tests(node.var);
    probe_whole_ = node.labels.size() == 1 && node_conds_.empty();
    if (!probe_tests_.tests.empty()) probe_ = call_->store().probe_column(node.labels[0], probe_tests_.tests[0]->key);
  }
  // Walks from many nodes whose lists together reach a good part of the
  // label: once the column has been asked about a quarter of its members,
  // over a few lists at least (one long list says nothing of lists to
  // come: the table would cost a pass over the label for none), its
  // verdicts are laid out by node slot (SlotStore::slot_verdicts), and
  // later lists skip the nodes it rejects without reading their
  // relationships (for_each_passing_of_types). Only for filters that stay
  // the same from call to call, and the store unchanged.
  struct SlotTable {
    std::vector<std::uint8_t> verdicts;  // empty: none made
    std::uint64_t changes = 0;
    const NodePlan* node = nullptr;
    typename MatchCall<S>::ColumnTests tests;
    bool whole = false;
  };
  void count_probed() {
    if (!table_.verdicts.empty() || table_refused_) return;
    probed_ += candidates_.size();
    if (++lists_probed_ < kTableLists) return;
    const NodePlan& node = step_->node;
    const std::size_t members = call_->store().count_nodes_with_label(node.labels[0]);
    if (probed_ * 4 < members) return;
    table_refused_ = true;  // one try per step
    for (const NodeFilter* f : probe_tests_.tests)
      if (f->from_row != kNoName) return;
    if constexpr (WalksPassing<S>) {
      table_.verdicts = call_->store().slot_verdicts(node.labels[0], probe_tests_.tests[0]->key, probe_tests_);
      table_.changes = call_->state().match_cache.changes;
      table_.node = &node;
      table_.tests = probe_tests_;
      table_.whole = probe_whole_;
    }
  }
  // The candidates from the table's passing nodes, with their verdicts in
  // listed_; false when it does not serve this walk.
  template <class Keep>
  bool list_passing(NodeId from, const Keep& keep) {
    if constexpr (WalksPassing<S>) {
      if (table_.verdicts.empty() || table_.node != &step_->node) return false;
      if (table_.changes != call_->state().match_cache.changes) {
        table_.verdicts.clear();
        return false;
      }
      const Direction d = step_->rel.direction;
      if (d == Direction::Both || types_.every) return false;
      const std::vector<std::uint8_t>& v = table_.verdicts;
      auto pass = [&](std::uint32_t slot) { return slot >= v.size() || v[slot] != 0; };
      auto take = [&](NodeId other, const RelationshipRecord& r, std::uint32_t slot) {
        const Hop h = d == Direction::Outgoing ? Hop{r.id, from, other, other, &r, nullptr}
                                               : Hop{r.id, other, from, other, &r, nullptr};
        if (keep(h)) {
          candidates_.push_back(h);
          listed_.push_back(slot < v.size() ? v[slot] : 2);
        }
        return true;
      };
      if (d == Direction::Outgoing) call_->store().template for_each_passing_of_types<true>(from, types_.keys, pass, take);
      else call_->store().template for_each_passing_of_types<false>(from, types_.keys, pass, take);
      call_->state().hops_listed += candidates_.size();
      return true;
    } else {
      return false;
    }
  }

  // The records of the candidates a few places on that the column leaves
  // to the node test.
  void ahead_probed(const S& store) {
    if constexpr (PrefetchesNodes<S>) {
      // What the test reads comes near in stages first (its reads depend
      // on each other: slot, place among the label's members, value).
      const std::size_t n = candidates_.size();
      if (pos_ + 32 < n) probe_->prefetch(candidates_[pos_ + 32].to, 0);
      if (pos_ + 24 < n) probe_->prefetch(candidates_[pos_ + 24].to, 1);
      if (pos_ + 16 < n) probe_->prefetch(candidates_[pos_ + 16].to, 2);
      constexpr std::size_t kAheadProbed = 8;
      if (pos_ + kAheadProbed >= n) return;
      const NodeId id = candidates_[pos_ + kAheadProbed].to;
      const ColumnVerdict<S> v = probe_->test(id, probe_tests_);
      if (v == ColumnVerdict<S>::Kept && probe_tests_.all && probe_whole_) {
        // Passed without its record: what a walk from it reads instead.
        if constexpr (KeepsSingleHops<S>) store.prefetch_single_hops(id);
      } else if (v == ColumnVerdict<S>::Kept || v == ColumnVerdict<S>::Other) {
        store.prefetch_node_record(id, 1);
      }
    }
  }

  // A step of one type in one direction from a node with at most one such
  // relationship: its candidate read from the store's table of single
  // relationships (see SlotStore::single_hop) instead of the node's lists.
  // False when the lists are to be walked.
  bool single_hop(NodeId from) {
    if constexpr (!KeepsSingleHops<S>) {
      return false;
    } else {
      const Direction d = step_->rel.direction;
      if (d == Direction::Both || types_.every || types_.keys.size() != 1) return false;
      const auto one = d == Direction::Outgoing ? call_->store().template single_hop<true>(from, types_.keys[0])
                                                : call_->store().template single_hop<false>(from, types_.keys[0]);
      using Kind = typename decltype(one)::Kind;
      if (one.kind == Kind::Many) return false;
      if (one.kind == Kind::None) return true;
      ++call_->state().hops_listed;
      Hop h = d == Direction::Outgoing ? Hop{one.id, from, one.other, one.other, one.rec, nullptr}
                                       : Hop{one.id, one.other, from, one.other, one.rec, nullptr};
      if (!used_.contains(h.id)) candidates_.push_back(h);
      return true;
    }
  }

  // A step between two bound nodes may walk the far node's list, in the
  // other direction, instead of the near node's: when it is much the
  // shorter (a filter such as `NOT (b)-->(a)` with a much-followed b), or
  // when the far node recurs call after call (rows grouped by it): its
  // list is then kept, sorted by the neighbour, for as long as it recurs
  // and the store is unchanged, once the near walks it saves have cost as
  // much as keeping it. That list gives the near list's order only while
  // at most one relationship joins the two nodes in each direction, and it
  // skips the neighbours a node test could fail on: else the near list is
  // walked. True when the candidates are listed.
  bool list_from_far(NodeId from) {
    const S& store = call_->store();
    const NodeId to = want_.id;
    if (to == from || call_->can_fail) return false;
    const std::uint64_t changes = call_->state().match_cache.changes;
    const bool recurs = far_.last == to && far_.last_changes == changes;
    far_.repeats = recurs ? far_.repeats + 1 : 0;
    far_.last = to;
    far_.last_changes = changes;
    if (!(far_.kept && recurs)) {
      far_.kept = false;
      const Direction d = step_->rel.direction;
      const bool out = d != Direction::Incoming, in = d != Direction::Outgoing;
      const std::size_t near = typed_degree(store, from, out, in, types_);
      const std::size_t far = typed_degree(store, to, in, out, types_);
      constexpr std::size_t kShortList = 16;
      const bool shorter = near >= kShortList && far * 4 <= near;
      // (A far list no longer than the near one is kept at once: it costs
      // no more to list than the walk it replaces.)
      const bool keep = far <= (near + 1) * std::max<std::size_t>(far_.repeats * 4, 1);
      if (!shorter && !keep) return false;
      far_.hops.clear();
      if (d != Direction::Incoming)
        list_direction<false>(store, to, &types_, [&](NodeId other, const RelationshipRecord& r) {
          far_.hops.push_back({other, 0, Hop{r.id, other, to, to, &r, nullptr}});
          return true;
        });
      if (d != Direction::Outgoing)
        list_direction<true>(store, to, &types_, [&](NodeId other, const RelationshipRecord& r) {
          far_.hops.push_back({other, 1, Hop{r.id, to, other, to, &r, nullptr}});
          return true;
        });
      call_->state().hops_listed += far_.hops.size();
      if (keep) {
        // By neighbour; each neighbour's relationships stay in list order.
        std::stable_sort(far_.hops.begin(), far_.hops.end(),
                         [](const FarHop& x, const FarHop& y) { return x.other < y.other; });
        far_.kept = true;
      }
    }
    TypeTest type{&step_->rel.types};
    std::size_t joined[2] = {0, 0};  // relationships out of `from`, into it
    auto take = [&](const FarHop& f) {
      if (f.other != from || used_.contains(f.hop.id) || !type(f.hop.rec->rel_type)) return;
      candidates_.push_back(f.hop);
      ++joined[f.direction];
    };
    if (far_.kept) {
      auto it = std::lower_bound(far_.hops.begin(), far_.hops.end(), from,
                                 [](const FarHop& x, NodeId n) { return x.other < n; });
      for (; it != far_.hops.end() && it->other == from; ++it) take(*it);
    } else {
      for (const FarHop& f : far_.hops) take(f);
    }
    if (joined[0] > 1 || joined[1] > 1) {
      candidates_.clear();
      return false;
    }
    return true;
  }

  // The next few candidates after those seen.
  void list_more() {
    const S& store = call_->store();
    TypeTest type{&step_->rel.types};
    candidates_.clear();
    pos_ = 0;
    std::size_t taken = 0, walked = 0;
    if constexpr (ResumesLists<S>) {
      complete_ = resume_hops(
          store, from_, step_->rel.direction, cursor_,
          [&](const Hop& h) {
            ++walked;
            if (used_.contains(h.id) || !type(h.rec->rel_type)) return true;
            candidates_.push_back(h);
            return ++taken < chunk_;
          },
          &types_);
    } else {
      // Walked again from the start, past those seen.
      std::size_t skip = seen_;
      complete_ = for_each_hop(
          store, from_, step_->rel.direction,
          [&](const Hop& h) {
            if (skip > 0) {
              --skip;
              return true;
            }
            ++seen_;
            ++walked;
            if (used_.contains(h.id) || !type(h.rec->rel_type)) return true;
            candidates_.push_back(h);
            return ++taken < chunk_;
          },
          &types_);
    }
    call_->state().hops_listed += walked;
    if (chunk_ < (std::size_t(1) << 20)) chunk_ *= 4;
    if (prefetch_)
      for (const Hop& h : candidates_) prefetch_properties(store, h.to);
  }

  MatchCall<S>* call_ = nullptr;
  const StepPlan* step_ = nullptr;
  Poll poll_{nullptr};  // the query's, from start()
  std::vector<Hop> candidates_;
  std::size_t pos_ = 0;
  // Listing a few at a time: from where, how many walked (or where the
  // walk stopped), the next count.
  bool complete_ = true;
  bool prefetch_ = false;
  NodeId from_ = 0;
  std::size_t seen_ = 0;
  HopCursor cursor_;
  std::size_t chunk_ = 1;
  Conditions node_conds_;
  Conditions rel_conds_;
  bool filtered_ = false;  // the caller filters the node found
  // The column serving this walk's candidates, if any, and the filters it answers.
  std::optional<ColumnProbeOf<S>> probe_;
  typename MatchCall<S>::ColumnTests probe_tests_;
  bool probe_whole_ = false;  // the column's label and filters are the whole node test
  SlotTable table_;
  std::vector<std::uint8_t> listed_;  // per candidate, its verdict in table_ when listed from it
  std::size_t probed_ = 0;  // candidates the column was asked about, over the calls
  std::size_t lists_probed_ = 0;  // the lists they came from
  static constexpr std::size_t kTableLists = 4;
  bool table_refused_ = false;
  bool reads_nodes_ = false;  // the node found is read (tested, or its value made)
  StepTypes types_;
  Held want_;
  // The far node's list (see list_from_far): by neighbour when kept.
  struct FarHop {
    NodeId other;
    std::uint8_t direction;  // 0: a relationship out of the near node, 1: into it
    Hop hop;
  };
  struct FarList {
    std::vector<FarHop> hops;
    bool kept = false;
    NodeId last = 0;  // the far node of the last call, and the store's change count then
    std::uint64_t last_changes = ~std::uint64_t{0};
    std::size_t repeats = 0;  // how many calls in a row it was the same
  } far_;
  UsedIds used_;
  Hop current_;
  Value current_value_;
};

}  // namespace match_detail
}  // namespace quarl

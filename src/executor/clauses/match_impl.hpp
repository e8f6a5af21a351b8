// Definition of execute_match (see match.hpp): the matcher run once per
// input row, each match merged into a copy of the row and kept when WHERE
// holds; under OPTIONAL MATCH a row that keeps no match survives once, the
// pattern's variables it does not bind yet set to Null.
#pragma once

#include "support/graveyard.hpp"
#include "executor/clauses/match.hpp"
#include "executor/matcher/join.hpp"
#include "executor/matcher/matcher_impl.hpp"
#include "executor/plans/chain_split.hpp"
#include "executor/plans/store_statistics.hpp"
#include "executor/plans/where_parts.hpp"

#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>
#include <algorithm>
#include <cmath>
#include <optional>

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
        if (depth_ == 0) continue;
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
    // Half as far again as the mean: lists longer than it are common. None
    // when the batch walked none (its subqueries were answered otherwise);
    // the next batch then learns again.
    depth_ = listed == 0 && depth_ <= 1 ? 0
                                        : std::clamp<std::uint64_t>((listed * 3 / 2 + held_.size() - 1) / held_.size(), 1, 32);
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

// One MATCH or OPTIONAL MATCH clause applied to its input rows one at a
// time, its output rows handed on through `emit` in order (false from emit:
// stop, the consumer has what it needs or failed). Matches held for the
// WHERE (WhereAhead) may wait for later input rows: finish() hands on the
// last of them. `pattern`, when given, is matched instead of the clause's
// own (the same matches written another way). Neither movable nor copyable
// (the matcher holds the plan).
template <GraphBackend S>
class MatchStage {
 public:
  using Emit = absl::FunctionRef<bool(Row&&)>;

  MatchStage(const EvalContext<S>& cx, const MatchClause& clause, bool optional, const Bindings& base,
             const MatchUsage* reads, const Pattern* pattern = nullptr)
      : cx_(cx), clause_(clause), optional_(optional), base_(base),
        split_(split_chains(cx.state, pattern ? *pattern : clause.pattern, reads, &clause)),
        plan_(plan_pattern(cx.state, split_ ? *split_ : pattern ? *pattern : clause.pattern)), ahead_(cx, clause) {
    for (const std::string& r : clause.apart) plan_.apart.push_back(cx.state.names.intern(r));
    if (clause.where_clause && cx.state.plans == PlanMode::All) plan_filters(*clause.where_clause);
    // A WHERE the filters decide whole needs no columns of its own.
    // (A filter on a value of the row leaves the WHERE to run: a row may
    // lack the variable, and the WHERE then fails as written.)
    where_filtered_ = !filters_.empty() && !partial_ && row_filters_.empty() && row_ids_.empty() && reads &&
                      reads->without_where &&
                      maps_cannot_fail();
    near_decide_ = near_decide_ && maps_cannot_fail();
    if (reads) apply_usage(cx.state, plan_, where_filtered_ ? *reads->without_where : *reads);
    if (optional)
      for (const std::string& v : pattern_variables(clause.pattern.parts))
        declared_.push_back(cx.state.names.intern(v));
    matcher_.emplace(cx, plan_);
  }
  MatchStage(const MatchStage&) = delete;
  MatchStage& operator=(const MatchStage&) = delete;

  // The rows of one input row; `owned`: `in` may be taken. `ahead`: an
  // input row still to come, whose index entries may be fetched meanwhile.
  Status<ExecutorError> run_row(Row& in, bool owned, const Row* ahead, Emit emit) {
    emit_ = &emit;
    QueryState& st = cx_.state;
    if (ahead) matcher_->prefetch(Bindings{base_.parameters, ahead, nullptr, base_.outer});
    matcher_->more_ahead(ahead != nullptr || follow_);
    if (!near_.empty()) QUARL_CHECK(refresh_near());
    Bindings b{base_.parameters, &in, nullptr, base_.outer};
    const std::uint64_t before = handed_;
    bool filtered = true;
    for (auto [at, name] : row_filters_) {
      const Value* v = b.lookup(name);
      if (!v) filtered = false;
      else filters_[at].value = *v;
    }
    for (auto& [ids, name] : row_ids_) {
      ids->clear();
      if (const Value* v = b.lookup(name)) take_id(*v, *ids);
      else filtered = false;
    }
    bool decided = where_filtered_;
    if (near_decide_) {
      decided = true;
      for (const NearSpec& n : near_) decided = decided && filters_[n.filter].near;
    }
    // (A start the matcher knows to have no match skips the call.)
    Status<ExecutorError> status = Unit{};
    if (!matcher_->ends_at_once(b)) status = matcher_->run(b, [&](Row&& m) -> bool {
      if (in.size() == 0 && !clause_.where_clause) return hand(std::move(m));
      Row merged = in.size() == 0 ? std::move(m)
                                  : merge_rows(merges_.get(st.layouts, in.layout(), m.layout()), in, std::move(m));
      if (decided) return keep_filtered(merged);
      if (ahead_.on()) return ahead_.hold(std::move(merged)) || flush();
      if (clause_.where_clause) return keep_where(merged);
      return hand(std::move(merged));
    }, MatchOptions{.node_filters = filtered ? std::span<const NodeFilter>(filters_) : std::span<const NodeFilter>()});
    // Held matches came first: their errors before the matcher's.
    if ((optional_ || !status.ok()) && !flush() && failure_) return err(std::move(*failure_));
    if (!status.ok()) return err(std::move(status).error());
    if (failure_) return err(std::move(*failure_));
    if (stopped_ || !optional_ || handed_ != before) return Unit{};
    Row r = owned ? std::move(in) : in;
    for (NameId v : declared_)
      if (!r.contains(v) && !base_.lookup(v)) r.push_new(st.layouts, v, Value());
    hand(std::move(r));
    return Unit{};
  }

  // The matches still held for the WHERE.
  Status<ExecutorError> finish(Emit emit) {
    emit_ = &emit;
    if (!flush() && failure_) return err(std::move(*failure_));
    return Unit{};
  }
  // Whether more input rows follow the next one (see Link::rows_follow).
  void rows_follow(bool more) { follow_ = more; }
  // See Link::values_ahead.
  void values_ahead(NameId name, std::span<const Value> values) { matcher_->values_ahead(name, values); }

 private:
  struct NearSpec {
    std::size_t filter;  // its place in filters_
    NearConjunct c;
    std::vector<Value> values;  // the far node's map, evaluated
    std::uint64_t changes = ~std::uint64_t{0};  // the store's change count when its set was made
  };

  // A WHERE that is an AND of comparisons of the pattern's nodes'
  // properties with constants is also tested on the stored nodes as the
  // matcher finds them, so rows it would drop are never built (a node the
  // caller bound is left to the WHERE). The WHERE still runs on the rows
  // that pass unless the filters decide it whole (keep_filtered).
  void plan_filters(const Expression& where) {
    std::vector<std::string> nodes;
    for (const PartPlan& part : plan_.parts) {
      if (part.start.var != kNoName) nodes.push_back(cx_.state.names.name(part.start.var));
      for (const StepPlan& s : part.steps)
        if (s.node.var != kNoName) nodes.push_back(cx_.state.names.name(s.node.var));
    }
    const ValueMap* params = base_.parameters ? base_.parameters : &cx_.state.parameters;
    const std::vector<std::string> declared = pattern_variables(clause_.pattern.parts);
    // A key of a node with a label whose stored values are all Strings or
    // Nulls: string functions of it cannot fail.
    const StoreStatistics<S> stats(cx_.store);
    auto strings = [&](const std::string& variable, const std::string& key) {
      const std::vector<std::string>* labels = nullptr;
      auto look = [&](const NodePlan& n) {
        if (n.var != kNoName && !n.labels.empty() && cx_.state.names.name(n.var) == variable) labels = &n.labels;
      };
      for (const PartPlan& part : plan_.parts) {
        look(part.start);
        for (const StepPlan& s : part.steps) look(s.node);
      }
      return labels && plan::strings_only(stats.kind_counts((*labels)[0], key));
    };
    const StringsOnly strings_only = strings;
    auto found = early_comparisons(where, nodes, params, &declared, &partial_, &strings_only);
    if (!found) {
      // A WHERE of conjuncts that cannot fail only: its relationship tests
      // below may still go first.
      for (const Expression* c : where_conjuncts(where))
        if (!conjunct_cannot_fail(*c, nodes, params)) return;
      partial_ = true;
      found.emplace();
    }
    const Bindings none{base_.parameters, nullptr, nullptr, nullptr};
    for (const EarlyComparison& c : *found) {
      if (c.row_value && c.identity) {
        // `id(v) = x`, x of the caller's row: the set of x's id, made
        // before each call (run_row).
        // (Not a row filter: its value is no property's.)
        const NameId from = cx_.state.names.intern(c.constant->get_if<Expression::Variable>()->name);
        auto ids = std::make_shared<FlatHashSet<NodeId>>();
        row_ids_.emplace_back(ids, from);
        add_id_filter(c, std::move(ids));
        continue;
      }
      if (c.row_value) {
        // Its value is the row's: set before each call (run_row).
        const NameId from = cx_.state.names.intern(c.constant->get_if<Expression::Variable>()->name);
        row_filters_.emplace_back(filters_.size(), from);
        filters_.push_back(NodeFilter{cx_.state.names.intern(c.variable), c.key, c.op, c.property_left, Value()});
        filters_.back().from_row = from;
        filters_.back().string_op = c.string_op;
        filtered_conjuncts_.push_back(c.conjunct);
        continue;
      }
      auto v = evaluate_expression(cx_, *c.constant, none);
      if (!v.ok()) {
        drop_filters();
        return;
      }
      if (c.identity) {
        // The ids the node may have: a set its node passes exactly when the
        // conjunct holds (Null, and other kinds, equal no id).
        auto ids = std::make_shared<FlatHashSet<NodeId>>();
        if (c.in_list && v->is(ValueKind::List)) {
          for (const Value& x : v->as_list()) take_id(x, *ids);
        } else if (c.op == BinaryOperator::Equal) {
          if (!c.in_list) take_id(*v, *ids);
        } else if (v->is(ValueKind::Integer)) {
          // An order: the ids in its range below the store's next one, when
          // they are few (else the WHERE tests the rows).
          BinaryOperator op = c.op;
          if (!c.property_left) {  // `x op id(v)`: `id(v) op' x`
            switch (op) {
              case BinaryOperator::LessThan: op = BinaryOperator::GreaterThan; break;
              case BinaryOperator::LessThanOrEqual: op = BinaryOperator::GreaterThanOrEqual; break;
              case BinaryOperator::GreaterThan: op = BinaryOperator::LessThan; break;
              default: op = BinaryOperator::LessThanOrEqual; break;
            }
          }
          const std::int64_t x = v->as_int(), end = std::int64_t(cx_.store.next_node_id());
          std::int64_t lo = 0, hi = end;  // [lo, hi)
          switch (op) {
            case BinaryOperator::LessThan: hi = std::min(hi, x); break;
            case BinaryOperator::LessThanOrEqual: hi = x < end ? x + 1 : end; break;
            case BinaryOperator::GreaterThan: lo = x < 0 ? 0 : x < end ? x + 1 : end; break;
            default: lo = std::max<std::int64_t>(0, std::min(x, end)); break;
          }
          if (hi - lo > kIdRange) {
            drop_filters();
            return;
          }
          for (std::int64_t i = lo; i < hi; ++i) ids->insert(NodeId(i));
        } else if (v->is(ValueKind::Float)) {
          drop_filters();
          return;
        }  // (an order with another kind, or Null, is Null: no node passes)
        add_id_filter(c, std::move(ids));
        continue;
      }
      if (!c.functions.empty() && !v->is(ValueKind::String) && !v->is_null()) {
        // (Compared with another kind: left to the WHERE.)
        drop_filters();
        return;
      }
      if (c.in_list)
        filters_.push_back(NodeFilter::in(cx_.state.names.intern(c.variable), c.key, std::move(v).value()));
      else
        filters_.push_back(NodeFilter{cx_.state.names.intern(c.variable), c.key, c.op, c.property_left,
                                      std::move(v).value()});
      filters_.back().string_op = c.string_op;
      if (!c.functions.empty()) {
        NodeFilter& f = filters_.back();
        for (const std::string& name : c.functions)
          f.functions.push_back(name == "tolower"   ? builtin_to_lower
                                : name == "toupper" ? builtin_to_upper
                                : name == "trim"    ? builtin_trim
                                : name == "ltrim"   ? builtin_ltrim
                                                    : builtin_rtrim);
        f.verdicts = std::make_shared<FlatHashMap<std::string, bool>>();
      }
      filtered_conjuncts_.push_back(c.conjunct);
    }
    // Beside them (nothing in the WHERE can fail), its tests of a node's
    // relationships to nodes of constant tests, as sets of the nodes that
    // pass (made when the clause runs).
    if (!partial_) return;
    for (const Expression* conjunct : where_conjuncts(where)) {
      auto n = near_conjunct(*conjunct, nodes, params);
      if (!n) continue;
      NearSpec spec{filters_.size(), *n, {}};
      bool constant = true;
      if (n->far->properties)
        for (const auto& [k, e] : std::get<PatternProperties::Map>(n->far->properties->v).entries) {
          auto v = evaluate_expression(cx_, e, none);
          if (!v.ok()) {
            constant = false;
            break;
          }
          spec.values.push_back(std::move(v).value());
        }
      if (!constant) continue;
      NodeFilter f{cx_.state.names.intern(n->variable), "", BinaryOperator::Equal, true, Value()};
      f.near_kind = true;
      f.near_negated = n->negated;
      filters_.push_back(std::move(f));
      filtered_conjuncts_.push_back(conjunct);
      near_.push_back(std::move(spec));
    }
    // Every conjunct a filter: while their sets are made, the filters
    // decide the WHERE (a set answers its conjunct exactly).
    near_decide_ = !near_.empty() && row_filters_.empty() && row_ids_.empty() &&
                   filtered_conjuncts_.size() == where_conjuncts(where).size();
  }

  // The sets of the near filters for the store as it is now: made again
  // after a change. A set that would cost more to make than the nodes it
  // is asked about is not made (its filter passes every node).
  Status<ExecutorError> refresh_near() {
    const std::uint64_t changes = cx_.state.match_cache.changes;
    for (NearSpec& n : near_) {
      if (n.changes == changes) continue;
      n.changes = changes;
      filters_[n.filter].near.reset();
      filters_[n.filter].near = QUARL_TRY(make_near(n));
    }
    return Unit{};
  }

  Result<std::shared_ptr<const FlatHashSet<NodeId>>, ExecutorError> make_near(const NearSpec& n) {
    using Set = std::shared_ptr<const FlatHashSet<NodeId>>;
    const S& store = cx_.store;
    const NodePattern& far = *n.c.far;
    const std::string* label = &far.labels[0];
    std::size_t far_count = store.count_nodes_with_label(*label);
    for (const std::string& l : far.labels)
      if (std::size_t k = store.count_nodes_with_label(l); k < far_count) {
        label = &l;
        far_count = k;
      }
    // The nodes the filter will be asked about: those of its node's labels.
    std::size_t budget = store.node_count();
    for (const PartPlan& part : plan_.parts) {
      auto asked = [&](const NodePlan& p) {
        if (p.var == kNoName || cx_.state.names.name(p.var) != n.c.variable) return;
        for (const std::string& l : p.labels) budget = std::min(budget, store.count_nodes_with_label(l));
      };
      asked(part.start);
      for (const StepPlan& st : part.steps) asked(st.node);
    }
    if (far_count > budget) return Set();
    StepTypes types;
    types.resolve(store, n.c.rel->types);
    // The far node's lists that lead to the near one.
    const Direction d = n.c.rel->direction;
    const bool from_out = d == Direction::Both || d == (n.c.far_at_end ? Direction::Incoming : Direction::Outgoing);
    const bool from_in = d == Direction::Both || d == (n.c.far_at_end ? Direction::Outgoing : Direction::Incoming);
    auto degree = [&](NodeId id) { return match_detail::typed_degree(store, id, from_out, from_in, types); };
    const auto* entries = far.properties ? &std::get<PatternProperties::Map>(far.properties->v).entries : nullptr;
    const std::size_t nentries = entries ? entries->size() : 0;
    std::vector<NodeId> passing;
    std::size_t total = 0, seen = 0;
    bool stopped = false;
    const Poll poll = cx_.state.poll;
    store.for_each_node_with_label(*label, [&](const NodeRecord& rec) {
      if ((++seen & 1023) == 0 && poll(1024)) return !(stopped = true);
      if (!labels_hold(rec, far.labels, label)) return true;
      for (std::size_t i = 0; i < nentries; ++i)
        if (!equals_stored(n.values[i], rec.properties.find(entries->at(i).first))) return true;
      passing.push_back(rec.id);
      total += degree(rec.id);
      return total <= budget;
    });
    if (stopped) return err(interrupted_error());
    if (total > budget) return Set();
    auto set = std::make_shared<FlatHashSet<NodeId>>();
    set->reserve(std::min(total, store.node_count()));
    QUARL_CHECK(match_detail::add_neighbours(store, std::span<const NodeId>(passing), from_out, from_in, types, poll, *set));
    return Set(std::move(set));
  }

  // No property map of the pattern can fail: its entries are constants and
  // it has no shortest path (so every call uses the filters).
  bool maps_cannot_fail() const {
    const ValueMap* params = base_.parameters ? base_.parameters : &cx_.state.parameters;
    auto constant = [&](const PropertyPlan& p) {
      for (const Expression* e : p.values)
        if (!constant_operand(*e, params)) return false;
      return true;
    };
    for (const PartPlan& part : plan_.parts) {
      if (part.kind != PartPlan::Kind::Chain || !constant(part.start.props)) return false;
      for (const StepPlan& st : part.steps)
        if (!constant(st.rel.props) || !constant(st.node.props)) return false;
    }
    return true;
  }

  // A match under a WHERE the filters decide: the matcher tested every
  // conjunct but those on nodes the caller bound, which are tested here on
  // the row (the only columns of the WHERE a row surely has).
  bool keep_filtered(Row& merged) {
    Bindings wb{base_.parameters, &merged, nullptr, base_.outer};
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      if (matcher_->filtered_by(filters_[i])) continue;
      auto keep = evaluate_predicate(cx_, *filtered_conjuncts_[i], wb);
      if (!keep.ok()) {
        failure_ = std::move(keep).error();
        return false;
      }
      if (!*keep) return true;
    }
    return hand(std::move(merged));
  }

  bool hand(Row&& r) {
    ++handed_;
    if ((*emit_)(std::move(r))) return true;
    stopped_ = true;
    return false;
  }
  // False when the WHERE failed or the consumer stopped.
  bool keep_where(Row& merged) {
    Bindings wb{base_.parameters, &merged, nullptr, base_.outer};
    auto keep = evaluate_predicate(cx_, *clause_.where_clause, wb);
    if (!keep.ok()) {
      failure_ = std::move(keep).error();
      return false;
    }
    return !*keep || hand(std::move(merged));
  }
  bool flush() {
    return ahead_.flush([&](Row& r) { return keep_where(r); });
  }

  const EvalContext<S>& cx_;
  const MatchClause& clause_;
  const bool optional_;
  const Bindings& base_;
  std::optional<Pattern> split_;  // the pattern with chains cut, when any is
  PatternPlan plan_;
  WhereAhead<S> ahead_;
  std::optional<match_detail::PatternMatcher<S>> matcher_;
  std::vector<NameId> declared_;
  // The id a value names, if any, into `ids` (Null, and other kinds, equal
  // no id; a whole Float equals its Integer).
  static void take_id(const Value& x, FlatHashSet<NodeId>& ids) {
    if (x.is(ValueKind::Integer) && x.as_int() >= 0) ids.insert(NodeId(x.as_int()));
    else if (x.is(ValueKind::Float) && x.as_float() >= 0 && x.as_float() < 0x1p63 &&
             x.as_float() == std::floor(x.as_float()))
      ids.insert(NodeId(x.as_float()));
  }
  // A filter of `id(v)` as the set of ids its node passes exactly (a near
  // filter: no column or index path reads it as a key).
  void add_id_filter(const EarlyComparison& c, std::shared_ptr<FlatHashSet<NodeId>> ids) {
    NodeFilter f{cx_.state.names.intern(c.variable), "", BinaryOperator::Equal, true, Value()};
    f.near_kind = true;
    f.near = std::move(ids);
    filters_.push_back(std::move(f));
    filtered_conjuncts_.push_back(c.conjunct);
  }
  // No early filters after all: the WHERE tests the rows.
  void drop_filters() {
    filters_.clear();
    filtered_conjuncts_.clear();
    row_filters_.clear();
    row_ids_.clear();
  }
  // The sets of `id(v) = x` filters, x a variable of the caller's row.
  std::vector<std::pair<std::shared_ptr<FlatHashSet<NodeId>>, NameId>> row_ids_;
  std::vector<NodeFilter> filters_;
  // The ids an order of `id(v)` may name at most to be tested as a set.
  static constexpr std::int64_t kIdRange = 1 << 16;
  std::vector<const Expression*> filtered_conjuncts_;  // each filter's conjunct of the WHERE
  std::vector<std::pair<std::size_t, NameId>> row_filters_;  // filters_ index, the row's variable
  bool partial_ = false;  // the WHERE holds more than the filters' conjuncts
  std::vector<NearSpec> near_;
  bool where_filtered_ = false;
  bool near_decide_ = false;  // the filters decide the WHERE once the near sets are made
  MergePlans merges_;
  const Emit* emit_ = nullptr;
  std::uint64_t handed_ = 0;
  std::optional<ExecutorError> failure_;
  bool stopped_ = false;
  bool follow_ = false;
};

template <GraphBackend S>
Result<std::vector<Row>, ExecutorError> execute_match(const EvalContext<S>& cx,
                                                      const MatchClause& clause, bool optional,
                                                      std::vector<Row> rows, const Bindings& base,
                                                      const MatchUsage* reads) {
  try {
    MatchStage<S> stage(cx, clause, optional, base, reads);
    std::vector<Row> out;
    BuryOnStop bury_stopped(rows, out);
    // Room for one match per row from the start (a lookup per row, say).
    out.reserve(rows.size());
    auto into = [&](Row&& r) {
      out.push_back(std::move(r));
      return true;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      QUARL_POLL(interrupted());
      // The index entries of the row after next on their way while this
      // one is matched.
      QUARL_CHECK(stage.run_row(rows[i], true, i + 2 < rows.size() ? &rows[i + 2] : nullptr, into));
    }
    QUARL_CHECK(stage.finish(into));
    return out;
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

}  // namespace quarl

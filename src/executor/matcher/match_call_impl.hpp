// One call of the matcher: the caller's bindings looked up once, the
// property maps evaluated once, entity values from the query's cache, and
// the start nodes of a chain (the node test on stored records, candidates
// from a property index, the smallest label set or the whole store).
#pragma once

#include <algorithm>

#include "executor/evaluator/evaluator.hpp"
#include "executor/matcher/conditions.hpp"
#include "executor/matcher/matcher.hpp"
#include "executor/matcher/pattern_plan.hpp"
#include "graph/graph_backend.hpp"

namespace quarl {
namespace match_detail {

// One relationship of a match: its endpoints and the node it leads to
// along the chain (the end other than the node before it; a self-loop stays).
// It comes from the store (rec) or, for a list the caller bound, is that
// list's value.
struct Hop {
  RelId id = 0;
  NodeId start = 0;
  NodeId end = 0;
  NodeId to = 0;
  const RelationshipRecord* rec = nullptr;
  const Value* value = nullptr;
};

// One node of a match and the relationships of the step that reached it.
struct LevelView {
  NodeId node = 0;
  const Value* bound = nullptr;  // the caller's value for a node it bound
  std::span<const Hop> hops;
  // When set, one slot per hop where its value is kept once made (Null
  // until then): the rows of one prefix share them.
  Value* hop_values = nullptr;
};

template <class S>
concept PrefetchesWalks = requires(const S& s) { s.prefetch_walk(NodeId{}, 0, true, true, nullptr, 0); };

// What a column's caller decides its values by (see MatchCall::ColumnTests).
struct ColumnKeepShape {
  bool strings = false;
  bool integer(std::int64_t) const;
  bool string(std::string_view) const;
};
template <class S>
concept ScansColumns = requires(const S& s, const ColumnKeepShape& keep) {
  s.scan_label_by_column("", "", keep, [](std::size_t) { return false; }, [](const NodeRecord&, bool) { return true; });
};
template <class S>
concept ListsLabelAmong = requires(const S& s, std::span<const NodeId> ids) {
  s.for_each_node_with_label_among("", ids, [](const NodeRecord&) { return true; });
};

// The ids a property index lists under the first n of `forms`, added to `out`.
inline void append_indexed(const PropertyIndex& index, const ProbeForms& forms, std::size_t n, std::vector<NodeId>& out) {
  for (std::size_t k = 0; k < n; ++k)
    if (const PropertyIndex::Ids* ids = index.find(forms[k]))
      ids->for_each([&](NodeId id) {
        out.push_back(id);
        return true;
      });
}

template <GraphBackend S>
struct MatchCall {
  const EvalContext<S>& cx;
  PatternPlan& plan;
  const Bindings* b = nullptr;  // the call's bindings
  std::vector<EntryValue> entries;
  std::vector<const Value*> bound;  // per pattern variable: the caller's value, or null
  bool can_fail = false;
  // The caller wants the first rows only (steps list their candidates a
  // few at a time), or reads none of a row's values (rows are made empty).
  bool first_rows = false;
  bool rows_unread = false;
  bool hidden = true;  // rows carry the hidden columns
  bool more_ahead = false;  // a call for another input row follows this one
  // The values a variable of the rows to come takes, in order, when known
  // (the items of an UNWIND feeding the clause): a lookup table then holds
  // the nodes those ask for only.
  struct ValuesAhead {
    NameId name = kNoName;
    std::span<const Value> values;
  } values_ahead;
  struct ColumnTests;
  const ColumnTests* column_kept = nullptr;  // the column tests the node at hand passed
  // The relationships of the caller's row no step may take (plan.apart).
  absl::InlinedVector<RelId, 4> excluded;
  // The caller's node filters that hold in this call (see MatchOptions).
  absl::InlinedVector<const NodeFilter*, 4> filters;

  const S& store() const { return cx.store; }
  QueryState& state() const { return cx.state; }
  const ValueMap& parameters() const { return b->parameters ? *b->parameters : cx.state.parameters; }

  // Starts a call against these bindings.
  void prepare(const Bindings& bindings) {
    b = &bindings;
    pre_ = nullptr;
    if (bindings.row)
      for (Ahead& a : ahead_)
        if (a.row == bindings.row) pre_ = &a;
    entries.clear();
    entries.resize(plan.entry_count);
    bound.assign(plan.vars.size(), nullptr);
    for (std::size_t i = 0; i < plan.vars.size(); ++i) bound[i] = b->lookup(plan.vars[i]);
    excluded.clear();
    for (NameId n : plan.apart) add_relationship_ids(b->lookup(n), excluded);
    can_fail = false;
    for (const PartPlan& part : plan.parts) {
      if (part.malformed) can_fail = true;
      evaluate(part.start.props);
      for (const StepPlan& s : part.steps) {
        evaluate(s.rel.props);
        evaluate(s.node.props);
      }
    }
    if (pre_) pre_->row = nullptr;  // used once
  }

  void evaluate(const PropertyPlan& p) {
    if (p.kind != PropertyPlan::Kind::Map) return;
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
      EntryValue& e = entries[p.first_entry + i];
      if (pre_ && take_ahead(p.first_entry + i, e.value)) continue;
      auto r = evaluate_expression(cx, *p.values[i], *b);
      if (r.ok()) {
        e.value = std::move(r).value();
      } else {
        e.error = std::move(r).error();
        can_fail = true;
      }
    }
  }

  // Asks the memory for the index entries that a call with these bindings
  // will read to find its start nodes, so that calls made one after the
  // other overlap their waits. Only entries that are plain reads (a
  // variable, a parameter, a literal, properties of those) are looked at:
  // evaluating them twice changes nothing.
  void prefetch(const Bindings& ahead) {
    if constexpr (SchemaBackend<S>) {
      Ahead& keep = ahead_[ahead_next_++ % ahead_.size()];
      keep.row = ahead.row;
      keep.values.clear();
      for (const PartPlan& part : plan.parts) {
        const NodePlan& n = part.start;
        if (n.labels.empty() || n.props.kind != PropertyPlan::Kind::Map) continue;
        if (n.var_index != kNoVar && ahead.lookup(plan.vars[n.var_index])) continue;
        for (std::size_t i = 0; i < n.props.keys.size(); ++i) {
          if (!plain_read(*n.props.values[i])) continue;
          auto v = evaluate_expression(cx, *n.props.values[i], ahead);
          if (!v.ok()) continue;
          std::size_t nforms = 0;
          keep.values.emplace_back(std::uint32_t(n.props.first_entry + i), v.value());
          if (!index_probe_forms(v.value(), probe_, nforms)) continue;
          for (const std::string& l : n.labels)
            if (const PropertyIndex* index = store().property_index(l, n.props.keys[i]))
              for (std::size_t k = 0; k < nforms; ++k) index->prefetch(probe_[k]);
        }
      }
    }
  }
  // The value prefetch() found for an entry of this call's row, if any.
  bool take_ahead(std::uint32_t entry, Value& out) {
    for (auto& [e, v] : pre_->values)
      if (e == entry) {
        out = std::move(v);
        return true;
      }
    return false;
  }

  static bool plain_read(const Expression& e) {
    const Expression* x = &e;
    while (const auto* p = x->get_if<Expression::PropertyAccess>()) x = p->object.get();
    return x->is<Expression::Variable>() || x->is<Expression::Parameter>() || x->is<Literal>();
  }

  // Takes the caller's filters for this call: none when the call can fail,
  // and none on a name the caller bound.
  void take_filters(std::span<const NodeFilter> given) {
    filters.clear();
    if (can_fail) return;
    for (const NodeFilter& f : given)
      if (!b->lookup(f.name)) filters.push_back(&f);
  }
  bool filtered(NameId var) const {
    if (var == kNoName) return false;
    for (const NodeFilter* f : filters)
      if (f->name == var) return true;
    return false;
  }

  const Value* bound_value(std::uint32_t var_index) const {
    return var_index == kNoVar ? nullptr : bound[var_index];
  }

  // A parameter map that is no map places no condition.
  Conditions conditions(const PropertyPlan& p) const {
    Conditions c;
    switch (p.kind) {
      case PropertyPlan::Kind::None:
        break;
      case PropertyPlan::Kind::Map:
        c.keys = p.keys.data();
        c.entries = entries.data() + p.first_entry;
        c.count = p.keys.size();
        for (std::size_t i = 0; i < c.count; ++i)
          if (c.entries[i].error) c.has_error = true;
        break;
      case PropertyPlan::Kind::Parameter:
        if (const Value* v = parameters().find(p.parameter); v && v->is(ValueKind::Map)) {
          c.map = &v->as_map();
          c.count = c.map->size();
        }
        break;
    }
    return c;
  }

  // ---- Entity values, built once per id ----------------------------------

  Value node_value(const NodeRecord& rec) {
    auto [it, fresh] = state().match_cache.nodes.try_emplace(rec.id);
    if (fresh) it->second = Value::node(node_value_from_record(rec.id, rec.labels, rec.properties));
    return it->second;
  }
  Value node_value(NodeId id) {
    auto& nodes = state().match_cache.nodes;
    auto [it, fresh] = nodes.try_emplace(id);
    if (!fresh) return it->second;
    const NodeRecord* rec = store().get_node(id);
    if (!rec) {
      nodes.erase(it);
      return Value();
    }
    it->second = Value::node(node_value_from_record(rec->id, rec->labels, rec->properties));
    return it->second;
  }
  Value node_value(const LevelView& l) { return l.bound ? *l.bound : node_value(l.node); }
  // A node value that says which node it is and nothing else, for rows
  // whose readers need no more (see usage.hpp).
  Value node_reference(const LevelView& l) {
    if (l.bound) return *l.bound;
    // Rows meeting few distinct nodes share their values (see
    // node_with_properties): one allocation per node, not per row.
    return recent_value(l.node, &kNoKeys, identity_use_, [&] {
      NodeValue n;
      n.id = l.node;
      return Value::node(std::move(n));
    });
  }
  // The same with the properties the plan's read_keys[k] names that the
  // node has, for rows whose readers read no others (and no labels).
  //
  // Rows meeting few distinct nodes (the cities of many persons) build each
  // value once: the values made last, one per place of a small table, used
  // while the store is unchanged. Keys whose nodes rarely come again stop using
  // the table.
  Value node_with_properties(const LevelView& l, std::uint32_t k) {
    if (l.bound) return *l.bound;
    const std::vector<std::string>& keys = plan.read_keys[k].second;
    if (recent_use_.size() <= k) recent_use_.resize(plan.read_keys.size());
    return recent_value(l.node, &keys, recent_use_[k], [&] { return make_node_with_properties(l.node, keys); });
  }
  // The value make() gives for (id, keys), from the table of recent values
  // when it holds it; `use` counts the hits of one kind of value.
  struct RecentUse;
  template <class Make>
  Value recent_value(NodeId id, const std::vector<std::string>* keys, RecentUse& use, Make&& make) {
    if (use.off) return make();
    constexpr std::size_t kBits = 8;
    const std::uint64_t changes = state().match_cache.changes;
    if (recent_.empty()) recent_.resize(std::size_t{1} << kBits);
    Recent& r = recent_[(id * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    ++use.lookups;
    if (r.keys == keys && r.id == id && r.changes == changes) {
      ++use.hits;
      return r.value;
    }
    if (use.lookups == 1024 && use.hits < 256) use.off = true;
    r.id = id;
    r.keys = keys;
    r.changes = changes;
    r.value = make();
    return r.value;
  }
  Value make_node_with_properties(NodeId id, const std::vector<std::string>& keys) {
    NodeValue n;
    n.id = id;
    if (const NodeRecord* rec = store().get_node(id))
      for (const std::string& k : keys)
        if (const PropertyValue* v = rec->properties.find(k)) n.properties.push_back_unique(k, property_value_to_value_copy(*v));
    return Value::node(std::move(n));
  }

  // A relationship's value, made anew (for callers that keep it).
  static Value make_relationship_value(const Hop& h) {
    if (h.value) return *h.value;
    return Value::relationship(relationship_value_from_record(
        h.id, std::string(h.rec->rel_type.view()), h.start, h.end, h.rec->properties));
  }
  // The same through the query's cache.
  Value relationship_value(const Hop& h) {
    if (h.value) return *h.value;
    auto [it, fresh] = state().match_cache.relationships.try_emplace(h.id);
    if (fresh)
      it->second = Value::relationship(relationship_value_from_record(
          h.id, std::string(h.rec->rel_type.view()), h.start, h.end, h.rec->properties));
    return it->second;
  }

  // ---- Node test -----------------------------------------------------------

  Result<bool, ExecutorError> node_test(const NodeRecord& rec, const NodePlan& n, const Conditions& c,
                                        const std::string* skip_label = nullptr, bool filtered = false) {
    if (!labels_hold(rec, n.labels, skip_label)) return false;
    if (!c.empty() && !QUARL_TRY(conditions_hold(c, rec.properties))) return false;
    if (filtered) return true;
    for (const NodeFilter* f : filters)
      if (f->name == n.var && !column_passed(f) && !f->passes(rec, state().regexes)) return false;
    return true;
  }
  // A filter the store's column passed for the node at hand (see
  // scan_by_column): not tested again on its record.
  bool column_passed(const NodeFilter* f) const {
    if (!column_kept) return false;
    return std::find(column_kept->tests.begin(), column_kept->tests.end(), f) != column_kept->tests.end();
  }

  // ---- Start nodes ---------------------------------------------------------

  // Calls f(NodeId) -> Result<bool (go on), ExecutorError> for every stored
  // node that passes the node pattern, in candidate order. With `walk`, the
  // step the nodes walk on first: a store that can is asked for their lists
  // a few passing nodes ahead of f, which then finds them near. The node
  // tests run that far ahead of f; one in error waits until f has taken the
  // nodes before it (and is dropped when f stops first), as in turn.
  // (f is taken by reference, not as a template: the candidate sources
  // below are then made once per store, not once per caller.)
  Result<bool, ExecutorError> for_each_start(const NodePlan& n,
                                             absl::FunctionRef<Result<bool, ExecutorError>(NodeId)> f,
                                             const StepPlan* walk = nullptr) {
    Conditions c = conditions(n.props);
    std::optional<ExecutorError> failure;
    bool go_on = true, interrupted = false;
    const Poll poll = state().poll;
    auto deliver = [&](NodeId id) -> bool {
      auto r = f(id);
      if (!r.ok()) failure = std::move(r).error();
      go_on = r.ok() && *r;
      return go_on;
    };
    constexpr std::size_t kAhead = 8, kMid = 4;
    NodeId ring[kAhead];
    std::size_t head = 0, held = 0;
    auto pop = [&] {
      NodeId id = ring[head];
      head = (head + 1) % kAhead;
      --held;
      return id;
    };
    StepTypes types;
    bool ahead = false, out = false, in = false;
    if constexpr (PrefetchesWalks<S>) {
      if (walk && !bound_value(walk->rel.var_index)) {
        types.resolve(store(), walk->rel.types);
        out = walk->rel.direction != Direction::Incoming;
        in = walk->rel.direction != Direction::Outgoing;
        ahead = types.every || !types.keys.empty();
      }
    }
    auto prefetch = [&](NodeId id, int step) {
      if constexpr (PrefetchesWalks<S>)
        store().prefetch_walk(id, step, out, in, types.every ? nullptr : types.keys.data(), types.keys.size());
    };
    // filtered: the node's filters were passed already.
    auto visit = [&](const NodeRecord* rec, NodeId id, const std::string* skip, bool filtered = false) -> bool {
      if (poll()) {
        failure = interrupted_error();
        interrupted = true;
        return false;
      }
      if (rec) {
        auto t = node_test(*rec, n, c, skip, filtered);
        if (!t.ok()) {
          failure = std::move(t).error();
          return false;
        }
        if (!*t) return true;
      }
      if (!ahead) return deliver(id);
      if (held == kAhead && !deliver(pop())) return false;
      ring[(head + held) % kAhead] = id;
      ++held;
      prefetch(id, 0);
      if (held > kMid) prefetch(ring[(head + held - 1 - kMid) % kAhead], 1);
      return true;
    };
    if (n.labels.empty()) {
      // (A node asked for by its id, `id(v) = c`: that node alone.)
      const FlatHashSet<NodeId>* one = nullptr;
      for (const NodeFilter* f : filters)
        if (f->name == n.var && f->near_kind && !f->near_negated && f->near && f->near->size() <= 1) one = f->near.get();
      if (one) {
        if (!one->empty())
          if (const NodeRecord* rec = store().get_node(*one->begin())) visit(rec, rec->id, nullptr);
      } else {
        for (const NodeRecord& rec : store().all_nodes())
          if (!visit(&rec, rec.id, nullptr)) break;
      }
    } else if (!indexed_candidates(n, c, visit)) {
      // The smallest label set; the node test checks the other labels.
      const std::string* best = &n.labels[0];
      std::size_t best_size = store().count_nodes_with_label(*best);
      for (const std::string& l : n.labels) {
        if (best_size == 0) break;
        std::size_t size = store().count_nodes_with_label(l);
        if (size < best_size) {
          best = &l;
          best_size = size;
        }
      }
      auto each = [&](const NodeRecord& rec, bool filtered = false) { return visit(&rec, rec.id, best, filtered); };
      auto stop = [&](std::size_t members) {
        if (!poll(members)) return false;
        failure = interrupted_error();
        interrupted = true;
        return true;
      };
      if (!looked_up_candidates(n, c, *best, visit, stop) && !near_candidates(n, *best, best_size, each, stop) &&
          !scan_by_column(n, *best, each, stop) && !scan_map_by_column(c, *best, each, stop))
        store().for_each_node_with_label(*best, each);
    }
    if (held > 0 && go_on && !interrupted) {
      // The nodes still ahead, before a test's error.
      std::optional<ExecutorError> test_error = std::move(failure);
      failure.reset();
      while (held > 0 && deliver(pop())) {
      }
      if (go_on) failure = std::move(test_error);
    }
    if (failure) return err(std::move(*failure));
    return go_on;
  }

  // A start that must have a relationship to some rare nodes (a near
  // filter whose set is made and far smaller than the label): the members
  // of the set that carry the label, in the label's own order, instead of
  // every member. Rows and order are those of the scan: the scan's other
  // members fail that filter.
  template <class Each, class Stop>
  bool near_candidates(const NodePlan& n, const std::string& label, std::size_t members, Each& each, Stop& stop) {
    if constexpr (!ListsLabelAmong<S>) {
      return false;
    } else {
      for (const NodeFilter* f : filters) {
        if (f->name != n.var || !f->near_kind || f->near_negated || !f->near || f->near->size() * 8 > members)
          continue;
        std::vector<NodeId> ids(f->near->begin(), f->near->end());
        if (stop(ids.size())) return true;
        store().for_each_node_with_label_among(label, ids, [&](const NodeRecord& rec) { return each(rec); });
        return true;
      }
      return false;
    }
  }

  // A label scan whose node is filtered on Integer comparisons (or String
  // equalities and string operators) of some keys rejects, on the store's
  // columns of those keys where it keeps them, the nodes whose Integers
  // (Strings) fail them; the others are tested by `each`, in the same order
  // as without the columns: in full, or without the filters when the
  // columns passed them all.
  template <class Each, class Stop>
  bool scan_by_column(const NodePlan& n, const std::string& label, Each& each, Stop& stop) {
    if constexpr (!ScansColumns<S>) {
      return false;
    } else {
      static_assert(kScanKeys <= S::kMaxScanColumns);
      ScanTests tests = scan_tests(n.var);
      if (tests.groups.empty()) return false;
      std::uint32_t used = 0;
      ColumnTests passed;  // the filters of the keys that had a column
      bool ready = false;
      auto each_kept = [&](const NodeRecord& rec, bool kept) {
        if (!ready) {
          ready = true;
          passed.all = tests.all && used + 1 == std::uint32_t(1) << tests.groups.size();
          for (std::size_t j = 0; j < tests.groups.size(); ++j)
            if (used & (std::uint32_t(1) << j))
              passed.tests.insert(passed.tests.end(), tests.groups[j].tests.begin(), tests.groups[j].tests.end());
        }
        column_kept = kept ? &passed : nullptr;
        const bool go = each(rec, kept && passed.all);
        column_kept = nullptr;
        return go;
      };
      return store().scan_label_by_columns(label, tests.keys, tests, used, stop, each_kept);
    }
  }
  // The filters of a variable the columns of its keys can answer, by key
  // (see ColumnTests); `all` when they are all its filters.
  static constexpr std::size_t kScanKeys = 4;
  struct ScanTests {
    absl::InlinedVector<std::string_view, kScanKeys> keys;
    absl::InlinedVector<ColumnTests, kScanKeys> groups;
    bool all = true;
    bool strings(std::size_t j) const { return groups[j].strings; }
    bool integer(std::size_t j, std::int64_t x) const { return groups[j].integer(x); }
    bool string(std::size_t j, std::string_view x) const { return groups[j].string(x); }
  };
  ScanTests scan_tests(NameId var) const {
    ScanTests t;
    for (const NodeFilter* f : filters) {
      if (f->name != var) continue;
      const bool integer = f->integer_only(), string = !integer && f->string_only();
      if (!integer && !string) {
        t.all = false;
        continue;
      }
      std::size_t j = 0;
      while (j < t.keys.size() && t.keys[j] != f->key) ++j;
      if (j == t.keys.size()) {
        if (j == kScanKeys) {
          t.all = false;
          continue;
        }
        t.keys.push_back(f->key);
        t.groups.emplace_back().strings = string;
      }
      if (t.groups[j].strings == string)
        t.groups[j].tests.push_back(f);
      else
        t.all = false;
    }
    return t;
  }

  // The same for a property map with an entry of an Integer or a String:
  // the column rejects the members whose value of that key is of one of
  // those kinds and not equal to it (values_equal tells them apart the
  // same way); every other member is tested in full. Not with an entry
  // in error, which an earlier member must meet first.
  struct MapEntryKeep {
    bool strings = false;
    std::int64_t integer_value = 0;
    std::string_view string_value;
    bool integer(std::int64_t x) const { return x == integer_value; }
    bool string(std::string_view x) const { return x == string_value; }
  };
  template <class Each, class Stop>
  bool scan_map_by_column(const Conditions& c, const std::string& label, Each& each, Stop& stop) {
    if constexpr (!ScansColumns<S>) {
      return false;
    } else {
      if (c.empty() || c.has_error) return false;
      for (std::size_t i = 0; i < c.count; ++i) {
        const Value& v = c.value(i);
        MapEntryKeep keep;
        if (v.is(ValueKind::Integer)) {
          keep.integer_value = v.as_int();
        } else if (v.is(ValueKind::String)) {
          keep.strings = true;
          keep.string_value = v.as_string();
        } else {
          continue;
        }
        auto each_member = [&](const NodeRecord& rec, bool) { return each(rec); };
        return store().scan_label_by_column(label, c.key(i), keep, stop, each_member);
      }
      return false;
    }
  }

  // The filters of a variable a column of one key can answer: Integer
  // comparisons, or String equalities, of the first key with one of them
  // (those of its kind). `all` when they are all its filters.
  struct ColumnTests {
    absl::InlinedVector<const NodeFilter*, 4> tests;
    bool all = true;
    bool strings = false;  // the tests decide Strings, else Integers
    bool integer(std::int64_t x) const {
      for (const NodeFilter* f : tests)
        if (!f->integer_holds(x)) return false;
      return true;
    }
    bool string(std::string_view x) const {
      for (const NodeFilter* f : tests)
        if (!f->string_holds(x)) return false;
      return true;
    }
  };
  ColumnTests column_tests(NameId var) const {
    ColumnTests t;
    for (const NodeFilter* f : filters) {
      if (f->name != var) continue;
      bool integer = f->integer_only(), string = !integer && f->string_only();
      if (t.tests.empty() && (integer || string)) t.strings = string;
      if (!t.tests.empty() && f->key != t.tests[0]->key) integer = string = false;
      if (t.strings ? string : integer)
        t.tests.push_back(f);
      else
        t.all = false;
    }
    return t;
  }

  // Candidates from a property index of (label, key) for an entry of the
  // map, when the store keeps one and no entry is in error (an entry in
  // error must be met by the same candidates as without index). False when
  // no index serves.
  //
  // Every node the index lists under a probed form passes that entry and
  // carries that label, so neither is tested again; a pattern with no other
  // label or entry reads no node record at all.
  template <class Visit>
  bool indexed_candidates(const NodePlan& n, Conditions& c, Visit& visit) {
    if constexpr (!SchemaBackend<S>) {
      return false;
    } else {
      if (c.has_error) return false;
      const PropertyIndex* best = nullptr;
      const std::string* best_label = nullptr;
      std::size_t best_entry = 0, best_count = 0;
      bool counted = false;
      for (const std::string& l : n.labels) {
        for (std::size_t i = 0; i < c.count; ++i) {
          const PropertyIndex* index = store().property_index(l, c.key(i));
          if (!index) continue;
          std::size_t nforms = 0;
          if (!probe_forms(*index, c.value(i), probe_, nforms)) continue;
          if (!best) {
            best = index;
            best_label = &l;
            best_entry = i;
            best_forms_ = probe_;
            best_nforms_ = nforms;
            continue;
          }
          // A second index serves: the one with fewer nodes under the value.
          if (!counted) {
            best_count = count_forms(*best, best_forms_, best_nforms_);
            counted = true;
          }
          std::size_t count = count_forms(*index, probe_, nforms);
          if (count < best_count) {
            best = index;
            best_label = &l;
            best_entry = i;
            best_count = count;
            best_forms_ = probe_;
            best_nforms_ = nforms;
          }
        }
      }
      bool from_filter = false;
      const Value* listed = nullptr;  // the IN list the candidates come from
      if (!best && n.var != kNoName) {
        // An equality filter of a key with a value (`WHERE v.key = $x`)
        // finds the same nodes as the map entry would, an IN list those of
        // each member; the filter is still tested on each, so other forms
        // of it never need the index. Equalities first.
        for (int pass = 0; pass < 2 && !best; ++pass)
          for (const NodeFilter* f : filters) {
            if (f->name != n.var || f->in_list != (pass == 1) || f->string_op || f->near_kind ||
                !f->functions.empty() || f->op != BinaryOperator::Equal || f->value.is_null() ||
                (f->in_list && !f->value.is(ValueKind::List)))
              continue;
            for (const std::string& l : n.labels) {
              const PropertyIndex* index = store().property_index(l, f->key);
              std::size_t nforms = 0;
              if (!index || (!f->in_list && !probe_forms(*index, f->value, probe_, nforms))) continue;
              best = index;
              best_label = &l;
              best_forms_ = probe_;
              best_nforms_ = nforms;
              from_filter = true;
              if (f->in_list) listed = &f->value;
              break;
            }
            if (best) break;
          }
      }
      if (!best) return false;
      // The index lists nodes in no order of its own: take them by id so
      // runs agree.
      found_.clear();
      if (!listed) {
        append_indexed(*best, best_forms_, best_nforms_, found_);
      } else {
        // (A Null member finds nothing; one the index cannot answer for,
        // a list say, leaves the label to the scan.)
        for (const Value& v : listed->as_list()) {
          if (v.is_null()) continue;
          std::size_t nforms = 0;
          if (!probe_forms(*best, v, best_forms_, nforms)) return false;
          append_indexed(*best, best_forms_, nforms, found_);
        }
      }
      if (found_.size() > 1) std::sort(found_.begin(), found_.end());
      if (listed) found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
      if (!from_filter) c.skip = best_entry;
      bool read_record = n.labels.size() > 1 || c.count > 1 || filtered(n.var);
      for (NodeId id : found_) {
        const NodeRecord* rec = nullptr;
        if (read_record && !(rec = store().get_node(id))) continue;
        if (!visit(rec, id, best_label)) break;
      }
      return true;
    }
  }

  // The label's nodes whose value of a key equals one a map entry or an
  // equality filter asks for, through the query's lookup table of (label,
  // key) (KeyLookup), in the scan's order. The second scan that could ask
  // builds the table; false when none serves (the label is scanned).
  // Candidates from a filter are still tested by it: the table only finds
  // every node that could pass.
  template <class Visit, class Stop>
  bool looked_up_candidates(const NodePlan& n, Conditions& c, const std::string& label, Visit& visit,
                            Stop& stop) {
    if (c.has_error) return false;
    const std::string* key = nullptr;
    const Value* value = nullptr;
    std::size_t entry = ~std::size_t{0};
    const NodeFilter* filter = nullptr;  // the filter the value is read from, if any
    for (std::size_t i = 0; i < c.count && !key; ++i)
      if (!c.value(i).is_null()) {
        key_.assign(c.key(i));
        key = &key_;
        value = &c.value(i);
        entry = i;
      }
    if (!key)
      for (const NodeFilter* f : filters)
        if (f->name == n.var && !f->in_list && !f->string_op && f->functions.empty() && f->op == BinaryOperator::Equal &&
            (f->value.is(ValueKind::Integer) || f->value.is(ValueKind::String))) {
          key = &f->key;
          value = &f->value;
          filter = f;
          break;
        }
    if (!key) return false;
    std::size_t nforms = 0;
    if (!index_probe_forms(*value, probe_, nforms)) return false;
    auto& lookups = state().match_cache.lookups;
    // Whatever may fail to allocate comes before the table changes.
    std::pair<std::string, std::string> name(label, *key);
    auto it = lookups.find(name);
    if (it == lookups.end()) {
      auto fresh = std::make_unique<KeyLookup>();
      it = lookups.try_emplace(std::move(name), std::move(fresh)).first;
    }
    if (it->second->built && !covered(*it->second, nforms)) {
      // Made for other values: a full table from now on.
      it->second = std::make_unique<KeyLookup>();
      it->second->scans = 1;
    }
    KeyLookup& t = *it->second;
    if (!t.built) {
      // A label scanned twice, or once with more rows to come, is worth
      // its table.
      if (++t.scans < 2 && !more_ahead) return false;
      const std::size_t members_now = store().count_nodes_with_label(label);
      if (members_now >= std::numeric_limits<std::uint32_t>::max()) return false;  // positions are 32-bit
      // Rows to come that ask for few values: only the nodes holding those
      // are filed, which saves hashing every member.
      const bool few = values_ahead.values.size() < members_now / 4 && read_ahead(n, c, entry, filter) &&
                       want(values_ahead.values, t);
      if (!few) t.wanted.reset();
      t.reset(few ? values_ahead.values.size() : members_now);  // (a build that ran out of memory left some)
      const std::uint64_t changes = state().match_cache.changes;
      std::size_t members = 0;
      bool stopped = false;
      // kept: the node's value is known to be wanted.
      auto file = [&](const NodeRecord& rec, bool kept) {
        const auto i = rec.properties.index_of(*key);
        if (few && !kept && (!i || !t.covers(rec.properties.entries()[*i].second))) return true;
        if (i) t.add(rec.properties.entries()[*i].second, std::uint32_t(t.order.size()));
        t.order.push_back(rec.id);
        return true;
      };
      bool scanned = false;
      if constexpr (ScansColumns<S>) {
        // Few wanted values are told from the label's column of the key
        // without reading the nodes that hold none of them.
        if (few) {
          WantedKeep keep(t.wanted_values);
          auto stop_chunk = [&](std::size_t n) { return stopped = stop(n); };
          scanned = store().scan_label_by_column(label, *key, keep, stop_chunk, file);
        }
      }
      if (!scanned)
        store().for_each_node_with_label(label, [&](const NodeRecord& rec) {
          if ((++members & 1023) == 0 && stop(1024)) return !(stopped = true);
          return file(rec, false);
        });
      if (stopped || changes != state().match_cache.changes) {
        lookups.erase(it);
        return stopped;
      }
      t.finish();
      t.built = true;
    }
    found_.clear();
    for (std::size_t k = 0; k < nforms; ++k)
      t.candidates(probe_[k], [&](std::uint32_t at) {
        // A hash met: the node's own value decides.
        const NodeRecord* rec = store().get_node(t.order[at]);
        if (!rec) return;
        const auto i = rec->properties.index_of(*key);
        if (i && property_identity_equal(rec->properties.entries()[*i].second, probe_[k])) found_.push_back(at);
      });
    if (found_.size() > 1) std::sort(found_.begin(), found_.end());
    if (entry != ~std::size_t{0}) c.skip = entry;
    for (NodeId at : found_) {
      const NodeId id = t.order[at];
      const NodeRecord* rec = store().get_node(id);
      if (!rec) continue;
      if (!visit(rec, id, &label)) break;
    }
    return true;
  }

  // Whether the value a lookup probes for is the variable whose values the
  // rows to come take (values_ahead): a map entry that names it, or a
  // filter that reads it.
  bool read_ahead(const NodePlan& n, const Conditions& c, std::size_t entry, const NodeFilter* filter) const {
    if (values_ahead.name == kNoName) return false;
    if (filter) return filter->from_row == values_ahead.name;
    if (c.map) return false;
    const auto* v = n.props.values[entry]->template get_if<Expression::Variable>();
    return v && state().names.intern(v->name) == values_ahead.name;
  }

  // The Integers or else the Strings among wanted values, for a column
  // scan (see SlotStore::scan_label_by_column).
  struct WantedKeep {
    FlatHashSet<std::int64_t> integers;
    FlatHashSet<std::string_view> texts;
    bool strings = false;
    explicit WantedKeep(const std::vector<PropertyValue>& wanted) {
      for (const PropertyValue& v : wanted)
        if (v.is(PropertyKind::Integer)) integers.insert(v.as_int());
        else if (v.is(PropertyKind::String)) texts.insert(v.as_string());
      strings = integers.empty();
    }
    bool integer(std::int64_t x) const { return integers.contains(x); }
    bool string(std::string_view x) const { return texts.contains(x); }
  };

  // Sets t.wanted to the forms of `values` (see KeyLookup); false when one
  // has none (the table is then made for every value).
  bool want(std::span<const Value> values, KeyLookup& t) {
    auto wanted = std::make_shared<KeyLookup>();
    wanted->reset(values.size() * 2);
    t.wanted_values.clear();
    ProbeForms forms;
    for (const Value& v : values) {
      std::size_t nforms = 0;
      if (v.is_null()) continue;  // asks for nothing
      if (!index_probe_forms(v, forms, nforms)) return false;
      for (std::size_t k = 0; k < nforms; ++k) {
        wanted->add(forms[k], std::uint32_t(t.wanted_values.size()));
        t.wanted_values.push_back(forms[k]);
      }
    }
    wanted->finish();
    t.wanted = std::move(wanted);
    return true;
  }
  // Whether t holds every node that one of the probe's forms asks for.
  bool covered(const KeyLookup& t, std::size_t nforms) const {
    for (std::size_t k = 0; k < nforms; ++k)
      if (!t.covers(probe_[k])) return false;
    return true;
  }

  // The stored forms of a value that the index holds values of that kind
  // for; false when the index cannot answer for the value.
  static bool probe_forms(const PropertyIndex& index, const Value& v, ProbeForms& out, std::size_t& n) {
    std::size_t all = 0;
    if (!index_probe_forms(v, out, all)) return false;
    n = 0;
    for (std::size_t k = 0; k < all; ++k)
      if (index.values_of_kind(out[k].kind()) != 0) {
        if (n != k) out[n] = std::move(out[k]);
        ++n;
      }
    return true;
  }
  static std::size_t count_forms(const PropertyIndex& index, const ProbeForms& forms, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k) count += index.count(forms[k]);
    return count;
  }

  struct Recent {
    NodeId id = 0;
    const std::vector<std::string>* keys = nullptr;  // null: empty place
    std::uint64_t changes = 0;                       // the store's changes when made
    Value value;
  };
  std::vector<Recent> recent_;
  struct RecentUse {
    std::uint32_t lookups = 0;
    std::uint32_t hits = 0;
    bool off = false;
  };
  std::vector<RecentUse> recent_use_;  // per entry of plan.read_keys
  RecentUse identity_use_;                // node values holding the id only
  static inline const std::vector<std::string> kNoKeys;

  // Entries prefetch() evaluated for rows to come (the same clause's, so
  // the same parameters and outer bindings), kept for their calls: plain
  // reads give the same value twice.
  struct Ahead {
    const Row* row = nullptr;
    std::vector<std::pair<std::uint32_t, Value>> values;
  };
  std::array<Ahead, 4> ahead_;
  std::size_t ahead_next_ = 0;
  Ahead* pre_ = nullptr;

  ProbeForms probe_, best_forms_;
  std::string key_;
  std::size_t best_nforms_ = 0;
  std::vector<NodeId> found_;
};

}  // namespace match_detail
}  // namespace quarl

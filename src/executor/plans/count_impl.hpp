// The counting plan run on a store (see count_plan.hpp): for each node b
// at the centre of the pattern that passes its tests, the relationships b
// has on each side whose far node passes its tests, multiplied, less those
// that could take both steps; summed into b's group, then the projection's
// rows, ORDER BY, SKIP and LIMIT. None (the written order takes over) when
// a check fails: a tie or mixed kinds among the ORDER BY keys that decide
// the rows, a sum fed anything but Integers, an error anywhere.
//
// A side whose far node is tested for labels only, where every
// relationship of the step's types has a node with those labels at that
// end, is counted by reading b's degree for those types: no walk. That
// fact is read from the store's counters on each run (the degrees of the
// label's nodes add up to the number of such relationships), so it cannot
// go stale.
#pragma once

#include <absl/container/inlined_vector.h>
#include <bit>
#include <limits>
#include <span>

#include "executor/functions/registry.hpp"
#include "executor/matcher/expand_impl.hpp"
#include "executor/plans/count_plan.hpp"
#include "executor/plans/plan_mode.hpp"
#include "executor/plans/store_statistics.hpp"
#include "executor/projection/expression_parts.hpp"
#include "executor/projection/projection_impl.hpp"
#include "support/hash_tables.hpp"
#include "support/merge_sort.hpp"

namespace quarl {
namespace count_detail {

using Wide = __int128;

// A conjunct's or a computed key's shell evaluated over values of its
// keys (one per key, in order).
template <GraphBackend S>
auto evaluate_shell_over(const EvalContext<S>& cx, const CountConjunct& c, Value* values, const Bindings& base) {
  absl::InlinedVector<Overlay, 2> overlays(c.keys.size());
  const Overlay* top = nullptr;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    overlays[i] = Overlay{c.parts[i], &values[i], top};
    top = &overlays[i];
  }
  return evaluate_expression(cx, c.shell, Bindings{base.parameters, nullptr, top, nullptr});
}

// The same over a node's stored properties.
template <GraphBackend S>
auto evaluate_shell(const EvalContext<S>& cx, const CountConjunct& c, const NodeRecord& rec, const Bindings& base) {
  absl::InlinedVector<Value, 2> values(c.keys.size());
  for (std::size_t i = 0; i < c.keys.size(); ++i)
    if (const PropertyValue* pv = rec.properties.find(c.keys[i])) values[i] = property_value_to_value_copy(*pv);
  return evaluate_shell_over(cx, c, values.data(), base);
}

// An Integer comparison conjunct (`op` set) at a node whose property is x.
// A string test (CountConjunct::string_test) of a String value: 1 holds,
// 0 not, -1 failed (a pattern RE2 rejects).
inline int string_holds(const CountConjunct& c, std::string_view s, RegexCache& regexes) {
  if (c.regex) {
    auto r = regexes.match(c.needle, s);
    return r.ok() ? int(*r) : -1;
  }
  switch (*c.string_op) {
    case StringOperator::StartsWith: return s.starts_with(c.needle);
    case StringOperator::EndsWith: return s.ends_with(c.needle);
    case StringOperator::Contains: return s.find(c.needle) != std::string_view::npos;
  }
  return -1;
}

inline bool integer_holds(const CountConjunct& c, std::int64_t x) {
  if (c.members) return std::binary_search(c.members->begin(), c.members->end(), x);
  const std::int64_t l = c.property_left ? x : c.constant;
  const std::int64_t r = c.property_left ? c.constant : x;
  switch (*c.op) {
    case BinaryOperator::Equal: return l == r;
    case BinaryOperator::NotEqual: return l != r;
    case BinaryOperator::LessThan: return l < r;
    case BinaryOperator::LessThanOrEqual: return l <= r;
    case BinaryOperator::GreaterThan: return l > r;
    case BinaryOperator::GreaterThanOrEqual: return l >= r;
    default: return false;
  }
}

// A store that scans a label's members on the columns of some keys (see
// SlotStore::scan_label_by_columns).
template <class S>
concept ScansLabelColumns = requires { S::kMaxScanColumns; };

// Integer tests of some keys, as such a scan asks them: keys[j]'s tests.
struct ColumnKeep {
  absl::InlinedVector<std::string_view, 4> keys;
  absl::InlinedVector<absl::InlinedVector<const CountConjunct*, 2>, 4> tests;
  bool strings(std::size_t) const { return false; }
  bool integer(std::size_t j, std::int64_t x) const {
    for (const CountConjunct* c : tests[j])
      if (!integer_holds(*c, x)) return false;
    return true;
  }
  bool string(std::size_t, std::string_view) const { return true; }  // (not asked)
};

// Whether nodes pass one node pattern's tests; answers about the far nodes
// of the steps are kept per node id (each is asked once per relationship
// that reaches it). `failed` once a conjunct gave an error.
template <GraphBackend S>
class NodeTester {
 public:
  NodeTester(const EvalContext<S>& cx, const CountNodeTest& t, const Bindings& base, bool keep)
      : cx_(cx), t_(t), base_(base) {
    if (keep && !t.trivial()) known_.assign(std::size_t(cx.store.next_node_id()), 0);
    if (t.properties) read_map(*t.properties);
    if constexpr (match_detail::ProbesColumns<S>) {
      if (t.labels.size() == 1 && !t.properties && !t.conjuncts.empty()) {
        for (const CountConjunct& c : t.conjuncts) {
          auto probe = c.keys.size() == 1 ? cx.store.probe_column(t.labels[0], c.keys[0]) : std::nullopt;
          if (!probe) {
            columns_.clear();
            break;
          }
          columns_.push_back(Column{*probe, &c, {}});
        }
      }
    }
  }

  bool passes(const NodeRecord& rec) {
    if (!labels_hold(rec, t_.labels)) return false;
    for (const auto& [key, value] : equal_)
      if (!equals_stored(value, rec.properties.find(key))) return false;
    for (const CountConjunct& c : t_.conjuncts)
      if (!holds(c, rec)) return false;
    return true;
  }

  bool passes(NodeId id) {
    if (t_.trivial()) return true;
    if (id < known_.size() && (known_[id] || filled_)) return known_[id] == 1;
    const std::optional<bool> by_columns = column_verdict(id);
    bool pass = false;
    if (by_columns) {
      pass = *by_columns;
    } else {
      const NodeRecord* rec = cx_.store.get_node(id);
      pass = rec && passes(*rec);
    }
    if (id < known_.size()) known_[id] = pass ? 1 : 2;
    return pass;
  }

  // The same for `rec` at `position` in its first label's order: the
  // label's columns answer where they can.
  bool passes_at(const NodeRecord& rec, std::size_t position) {
    if (t_.trivial()) return true;
    if (const std::optional<bool> by_columns = column_verdict_at(position)) return *by_columns;
    return passes(rec);
  }

  // Answers for every node at once, in the store's order (cheaper than
  // one look-up per node asked, when most will be): a node without the
  // first label is not asked. False when stopped.
  bool fill(const Poll& poll) {
    if (t_.trivial() || known_.empty()) return true;
    bool go = true;
    auto one = [&](const NodeRecord& rec) {
      if (rec.id < known_.size()) known_[rec.id] = passes(rec) ? 1 : 2;
      go = !poll();
      return go;
    };
    if (!columns_.empty()) {
      // (The columns answer by position in the label's order.)
      std::size_t at = 0;
      cx_.store.for_each_node_with_label(t_.labels[0], [&](const NodeRecord& rec) {
        const std::optional<bool> by_columns = column_verdict_at(at++);
        if (!by_columns) return one(rec);
        if (rec.id < known_.size()) known_[rec.id] = *by_columns ? 1 : 2;
        go = !poll();
        return go;
      });
    } else if (!t_.labels.empty()) {
      cx_.store.for_each_node_with_label(t_.labels[0], one);
    } else {
      for (const NodeRecord& rec : cx_.store.all_nodes())
        if (!one(rec)) break;
    }
    filled_ = go;
    return go;
  }

  // After fill(): how many nodes pass.
  std::size_t passing() const { return std::size_t(std::count(known_.begin(), known_.end(), std::uint8_t{1})); }

  bool failed = false;

 private:
  // The verdict of the label's columns, when each conjunct is an Integer
  // comparison and the node holds an Integer for each (else none: its
  // record is read).
  //
  // A conjunct reading one key is decided once per distinct String of its
  // column (its shell is evaluated over that String): the same text gives
  // the same verdict.
  std::optional<bool> column_verdict(NodeId id) {
    return column_verdict_by([id](const auto& probe, std::int64_t& x) { return probe.find(id, x); });
  }
  // The same for the member at `position` in its label's order.
  std::optional<bool> column_verdict_at(std::size_t position) {
    return column_verdict_by([position](const auto& probe, std::int64_t& x) { return probe.at(position, x); });
  }
  template <class Find>
  std::optional<bool> column_verdict_by(Find&& find) {
    if constexpr (match_detail::ProbesColumns<S>) {
      using Found = typename match_detail::ColumnProbeOf<S>::Found;
      if (columns_.empty()) return std::nullopt;
      for (Column& col : columns_) {
        std::int64_t x = 0;
        const Found f = find(col.probe, x);
        if (f == Found::NotMember) return false;  // without the label
        if (f == Found::Integer && col.c->integer_test()) {
          if (!integer_holds(*col.c, x)) return false;
          continue;
        }
        if (f != Found::String) return std::nullopt;
        if (col.c->string_test()) {
          const int h = string_holds(*col.c, col.probe.string(x), cx_.state.regexes);
          if (h < 0) {
            failed = true;
            return false;
          }
          if (h == 0) return false;
          continue;
        }
        if (col.by_string.empty()) col.by_string.assign(col.probe.strings(), 0);
        std::int8_t& v = col.by_string[std::size_t(x)];
        if (v == 0) {
          Value text = Value::string(col.probe.string(x));
          auto r = evaluate_shell_over(cx_, *col.c, &text, base_);
          if (!r.ok()) {
            failed = true;
            return false;
          }
          v = is_truthy(*r) ? 1 : -1;
        }
        if (v < 0) return false;
      }
      return true;
    }
    return std::nullopt;
  }

  bool holds(const CountConjunct& c, const NodeRecord& rec) {
    if (c.pattern) return reaches(c, rec.id);
    if (c.integer_test()) {
      const PropertyValue* pv = rec.properties.find(c.keys[0]);
      if (pv && pv->is(PropertyKind::Integer)) return integer_holds(c, pv->as_int());
    }
    if (c.string_test()) {
      const PropertyValue* pv = rec.properties.find(c.keys[0]);
      if (pv && pv->is(PropertyKind::String)) {
        const int h = string_holds(c, pv->as_string(), cx_.state.regexes);
        failed = failed || h < 0;
        return h > 0;
      }
    }
    // A conjunct of one key gives one verdict per value: Strings and
    // Integers met are remembered (few distinct values are usual; a key of
    // many stops remembering).
    if (c.keys.size() != 1) {
      auto r = evaluate_shell(cx_, c, rec, base_);
      if (!r.ok()) {
        failed = true;
        return false;
      }
      return is_truthy(*r);
    }
    if (verdicts_.empty()) verdicts_.resize(t_.conjuncts.size());
    Verdicts* seen = &verdicts_[std::size_t(&c - t_.conjuncts.data())];
    // A key of many values, met mostly once: no more looking up.
    if (seen->asked >= 2 * kMaxVerdicts && seen->found * 4 < seen->asked) seen = nullptr;
    const PropertyValue* pv = rec.properties.find(c.keys[0]);
    if (!pv || !(pv->is(PropertyKind::String) || pv->is(PropertyKind::Integer))) seen = nullptr;
    if (seen) {
      ++seen->asked;
      if (pv->is(PropertyKind::String)) {
        const std::string_view text = pv->as_string();
        if (auto it = seen->strings.find(absl::string_view(text.data(), text.size())); it != seen->strings.end()) {
          ++seen->found;
          return it->second;
        }
      } else if (auto it = seen->integers.find(pv->as_int()); it != seen->integers.end()) {
        ++seen->found;
        return it->second;
      }
    }
    Value v = pv ? property_value_to_value_copy(*pv) : Value();
    auto r = evaluate_shell_over(cx_, c, &v, base_);
    if (!r.ok()) {
      failed = true;
      return false;
    }
    const bool pass = is_truthy(*r);
    if (seen && seen->strings.size() + seen->integers.size() < kMaxVerdicts) {
      if (pv->is(PropertyKind::String)) seen->strings.emplace(std::string(pv->as_string()), pass);
      else seen->integers.emplace(pv->as_int(), pass);
    }
    return pass;
  }
  static constexpr std::size_t kMaxVerdicts = 4096;

  // Whether a pattern test holds of node `id`. A far node asked for labels
  // at most: the node's own lists, walked until one passes (most nodes
  // stop at their first relationship). Else the nodes it reaches are
  // marked once, walking back from every far node that passes.
  bool reaches(const CountConjunct& c, NodeId id) {
    const std::size_t at = std::size_t(&c - t_.conjuncts.data());
    if (reached_.size() <= at) reached_.resize(t_.conjuncts.size());
    Reach& r = reached_[at];
    const NodePatternTest& p = *c.pattern;
    if (!p.far->properties && p.far->conjuncts.empty()) {
      r.types.resolve(cx_.store, p.types);
      if (p.far->labels.empty())
        return (match_detail::typed_degree(cx_.store, id, p.direction != Direction::Incoming,
                                           p.direction != Direction::Outgoing, r.types) > 0) != p.negated;
      bool found = false;
      match_detail::for_each_hop(
          cx_.store, id, p.direction,
          [&](const match_detail::Hop& h) {
            const NodeRecord* far = cx_.store.get_node(h.to);
            if (!far || !labels_hold(*far, p.far->labels)) return true;
            found = true;
            return false;
          },
          &r.types);
      return found != p.negated;
    }
    if (r.marks.empty() && !mark_reached(p, r.marks)) {
      failed = true;
      return false;
    }
    return (id < r.marks.size() && r.marks[id] != 0) != p.negated;
  }
  bool mark_reached(const NodePatternTest& p, std::vector<std::uint8_t>& r) {
    const std::size_t n = std::size_t(cx_.store.next_node_id());
    r.assign(n + 1, 0);  // (never empty once marked)
    NodeTester far(cx_, *p.far, base_, false);
    StepTypes types;
    types.resolve(cx_.store, p.types);
    const Direction back = reversed(p.direction);
    const Poll poll = cx_.state.poll;
    bool go = !far.failed;
    auto visit = [&](const NodeRecord& rec) {
      std::uint64_t walked = 1;
      if (far.passes(rec))
        match_detail::for_each_hop(
            cx_.store, rec.id, back,
            [&](const match_detail::Hop& h) {
              ++walked;
              if (h.to < n) r[h.to] = 1;
              return true;
            },
            &types);
      go = !far.failed && !poll(walked);
      return go;
    };
    if (go && !p.far->labels.empty()) {
      cx_.store.for_each_node_with_label(p.far->labels[0], visit);
    } else if (go) {
      for (const NodeRecord& rec : cx_.store.all_nodes())
        if (!visit(rec)) break;
    }
    return go;
  }
  struct Reach {
    std::vector<std::uint8_t> marks;  // by node: 1 reached
    StepTypes types;
  };
  std::vector<Reach> reached_;  // per pattern conjunct

  // The map's entries, evaluated once (the plan took constants only).
  void read_map(const PatternProperties& m) {
    if (const auto* p = std::get_if<PatternProperties::Parameter>(&m.v)) {
      const ValueMap& params = base_.parameters ? *base_.parameters : cx_.state.parameters;
      const Value* v = params.find(p->name);
      if (!v || !v->is(ValueKind::Map)) {
        failed = true;
        return;
      }
      for (const auto& [key, value] : v->as_map()) equal_.emplace_back(key, value);
      return;
    }
    for (const auto& [key, e] : std::get<PatternProperties::Map>(m.v).entries) {
      auto v = evaluate_expression(cx_, e, base_);
      if (!v.ok()) {
        failed = true;
        return;
      }
      equal_.emplace_back(key, std::move(*v));
    }
  }

  const EvalContext<S>& cx_;
  const CountNodeTest& t_;
  const Bindings& base_;
  std::vector<std::pair<std::string, Value>> equal_;
  struct Column {
    match_detail::ColumnProbeOf<S> probe;
    const CountConjunct* c;
    std::vector<std::int8_t> by_string;  // by String code: 1 holds, -1 not, 0 not asked
  };
  std::vector<Column> columns_;
  struct Verdicts {
    FlatHashMap<std::string, bool> strings;
    FlatHashMap<std::int64_t, bool> integers;
    std::size_t asked = 0, found = 0;
  };
  std::vector<Verdicts> verdicts_;  // per conjunct of one key
  std::vector<std::uint8_t> known_;  // 0 not asked, 1 passes, 2 fails
  bool filled_ = false;              // every node answered (0: fails)
};

// The relationships of `node` that one step may take from it: those of its
// lists of the step's types in direction `d` whose far node passes `far`;
// f(const Hop&) for each.
template <GraphBackend S, class F>
std::uint64_t for_each_step_hop(const S& store, NodeId node, Direction d, const StepTypes& types,
                                NodeTester<S>& far, F&& f) {
  std::uint64_t walked = 0;
  match_detail::for_each_hop(
      store, node, d,
      [&](const match_detail::Hop& h) {
        ++walked;
        if (far.passes(h.to)) f(h);
        return true;
      },
      &types);
  return walked;
}

// The keys of a step's types that the store knows, each once (a type
// without a key has no relationships).
template <GraphBackend S>
std::vector<std::uint32_t> type_keys(const S& store, const std::vector<std::string>& types) {
  std::vector<std::uint32_t> keys;
  for (const std::string& t : types) {
    const std::uint32_t k = store.relationship_type_key(t);
    if (k != kNoRelType && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  return keys;
}

// Whether every relationship of the given types (`total` of them) has a
// node carrying `label` at its start (at_end false) or its end: exactly
// when the degrees of the label's nodes for those types add up to the
// total. None when stopped.
template <GraphBackend S>
std::optional<bool> ends_carry(const S& store, std::span<const std::uint32_t> keys, std::size_t total,
                               const std::string& label, bool at_end, const Poll& poll) {
  // (Kept per store state: a scan of the label's degrees, asked again by
  // each count of the step.)
  std::optional<statistics_detail::KindKey> name;
  if constexpr (NamesStates<S>) {
    std::string key = at_end ? "\x02e" : "\x02s";
    for (std::uint32_t k : keys) key += std::to_string(k) + ",";
    name = statistics_detail::KindKey{store.instance(), store.content_count(), label, std::move(key)};
    if (auto kept = statistics_detail::kept_flag(*name)) return kept;
  }
  std::size_t n = 0;
  bool go = true;
  store.for_each_node_with_label(label, [&](const NodeRecord& rec) {
    n += at_end ? store.in_degree_of_types(rec.id, keys) : store.out_degree_of_types(rec.id, keys);
    go = !poll();
    return go;
  });
  if (!go) return std::nullopt;
  if (name) statistics_detail::keep_flag(std::move(*name), n == total);
  return n == total;
}

// The relationships of a step's named types now in the store, and how
// many of them are self-loops.
template <GraphBackend S>
std::pair<std::size_t, std::size_t> type_totals(const S& store, const std::vector<std::string>& types) {
  std::vector<std::uint32_t> seen;
  std::size_t n = 0, loops = 0;
  for (const std::string& t : types) {
    const std::uint32_t k = store.relationship_type_key(t);
    if (k == kNoRelType || std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
    seen.push_back(k);
    n += store.relationship_count_of_type(t);
    loops += store.self_loop_count_of_type(t);
  }
  return {n, loops};
}

// A node's degree for some types in the direction of a step seen from it
// (both ways: each relationship once, so only without self-loops).
template <GraphBackend S>
std::uint64_t degree_for(const S& store, NodeId node, Direction d, std::span<const std::uint32_t> keys) {
  std::uint64_t n = 0;
  if (d != Direction::Incoming) n += store.out_degree_of_types(node, keys);
  if (d != Direction::Outgoing) n += store.in_degree_of_types(node, keys);
  return n;
}

// Stores whose node and relationship tables a scan may read in order.
template <class S>
concept ScansSlots = requires(const S& s) {
  s.node_slots()[0].rec;
  s.node_slots()[0].live();
  s.relationship_slots()[0].rec.rel_type;
  s.relationship_slots()[0].start;
  s.relationship_slots()[0].live();
};

// A sum's value at a node: false when it is neither Integer nor Null (the
// written order then fails or sums in floats).
inline bool integer_at(const NodeRecord* rec, const std::string& key, std::int64_t& out, bool* held = nullptr) {
  out = 0;
  const PropertyValue* pv = rec ? rec->properties.find(key) : nullptr;
  if (held) *held = pv && !pv->is_null();
  if (!pv || pv->is_null()) return true;
  if (!pv->is(PropertyKind::Integer)) return false;
  out = pv->as_int();
  return true;
}

// A group's least or greatest value of one item so far (a String read
// where the store keeps it: the store does not change while it is read).
struct Extreme {
  enum class Kind : std::uint8_t { None, Integer, String };
  Kind kind = Kind::None;
  std::int64_t integer = 0;
  const PropertyValue* string = nullptr;

  // Takes an Integer x (string null) or the String `string_value`; false
  // for a kind other than the values met before (the written order's
  // comparisons across kinds are not repeated here).
  bool take(bool least, std::int64_t x, const PropertyValue* string_value) {
    if (!string_value) {
      if (kind == Kind::String) return false;
      if (kind == Kind::None || (least ? x < integer : x > integer)) integer = x;
      kind = Kind::Integer;
      return true;
    }
    if (kind == Kind::Integer) return false;
    if (kind == Kind::None) {
      string = string_value;
    } else {
      const int c = string_value->as_string().compare(string->as_string());
      if (least ? c < 0 : c > 0) string = string_value;
    }
    kind = Kind::String;
    return true;
  }
  // Another extreme of the same item taken in.
  bool take(bool least, const Extreme& o) {
    if (o.kind == Kind::None) return true;
    return take(least, o.integer, o.kind == Kind::String ? o.string : nullptr);
  }
  // A stored value taken in: Null and absent count for nothing; false for a
  // kind but Integer and String.
  bool take(bool least, const PropertyValue* pv) {
    if (!pv || pv->is_null()) return true;
    if (pv->is(PropertyKind::Integer)) return take(least, pv->as_int(), nullptr);
    return pv->is(PropertyKind::String) && take(least, 0, pv);
  }
};

// One side of the centre: its step's direction seen from the centre, its
// types, its far node's tests, and what is counted and summed over it.
template <GraphBackend S>
struct Side {
  Side(std::uint32_t n, Direction dir, const std::vector<std::string>& t, NodeTester<S> f)
      : node(n), d(dir), types{&t}, far(std::move(f)) {}

  std::uint32_t node;  // the far node's index in the pattern
  Direction d;
  TypeTest types;
  NodeTester<S> far;
  StepTypes walk_types;             // the lists walked
  std::vector<std::uint32_t> keys;  // the step's types, when it names some
  bool counted = false;             // b's degree for `keys` is the count
  std::vector<std::uint32_t> sums;  // items summing or averaging a property of the far node
  std::uint64_t count = 0;
  std::vector<Wide> totals;  // per entry of sums
  // Per entry of sums, for averages: the values held, and their magnitudes.
  std::vector<Wide> held, magnitudes;
  // Min and max of the far node: (place in the centre's extremes, this
  // centre's extreme so far).
  std::vector<std::pair<std::uint32_t, Extreme>> extremes;
  // Reads the far node's values (so each relationship is walked).
  bool reads() const { return !sums.empty() || !extremes.empty(); }
  // Per entry of sums and of extremes: the far label's column of its key.
  std::vector<std::optional<match_detail::ColumnProbeOf<S>>> sum_columns, extreme_columns;
  bool bad = false;          // a summed value neither Integer nor Null
};

// (Its sums and averages' parts are kept beside the groups, per item: a
// group stays small, and groups are made by the hundred thousand.)
struct Group {
  NodeId center = 0;  // the first centre node of the group
  NodeId far = 0;     // grouped by far nodes: the group's first one
  Wide count = 0;
  Wide matched = 0;  // of an optional step: the rows where it matched
};

// Where a group's first match lies: its start's place in the scan, and
// the relationship's stamp there (see first_seen_order).
inline constexpr std::uint32_t kUnseen = ~std::uint32_t{0};
struct FirstMatch {
  std::uint32_t start = kUnseen;
  std::uint32_t phase = 0;  // 0 the start's outgoing list, 1 its incoming one (walked after)
  std::uint64_t stamp = 0;
  bool before(const FirstMatch& o) const {
    if (start != o.start) return start < o.start;
    if (phase != o.phase) return phase < o.phase;
    return stamp > o.stamp;
  }
};

// Nodes grouped by the stored values of some keys: a group is found by a
// hash of the node's values and confirmed against its first node's (no
// value is made per node); groups of one hash are chained. The values are
// read where the store keeps them (it does not change while the query
// reads it).
class KeyGroups {
 public:
  explicit KeyGroups(std::vector<const std::string*> keys) : keys_(std::move(keys)), at_hand_(keys_.size()) {}

  // The node's group: size() before the call for a new one, then added.
  std::uint32_t of(const NodeRecord& rec) {
    const std::uint32_t at = size();
    auto [it, fresh] = by_hash_.try_emplace(read(rec), at);
    if (!fresh) {
      for (std::uint32_t k = it->second;; k = next_[k]) {
        if (same(k)) return k;
        if (next_[k] == kNone) {
          next_[k] = at;
          break;
        }
      }
    }
    next_.push_back(kNone);
    values_.insert(values_.end(), at_hand_.begin(), at_hand_.end());
    return at;
  }
  std::uint32_t size() const { return std::uint32_t(next_.size()); }
  // Each group's values, flat (keys().size() per group; null: absent).
  std::span<const PropertyValue* const> values() const { return values_; }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::uint64_t read(const NodeRecord& rec) {
    std::uint64_t h = 0x51ed2701u;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const PropertyValue* pv = rec.properties.find(*keys_[i]);
      at_hand_[i] = pv;
      h = (h ^ (pv ? property_identity_hash(*pv) : 0x2545f491u)) * 0x9e3779b97f4a7c15ull;
      h ^= h >> 29;
    }
    return h;
  }
  bool same(std::uint32_t group) const {
    const PropertyValue* const* g = values_.data() + std::size_t(group) * keys_.size();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const PropertyValue *x = g[i], *y = at_hand_[i];
      if (!x || !y ? x != y : !property_identity_equal(*x, *y)) return false;
    }
    return true;
  }

  std::vector<const std::string*> keys_;
  std::vector<const PropertyValue*> at_hand_, values_;
  QueryHashMap<std::uint64_t, std::uint32_t> by_hash_;
  std::vector<std::uint32_t> next_;  // per group: the next group of its hash, or kNone
};

inline bool add_to(Wide& into, Wide x) { return !__builtin_add_overflow(into, x, &into); }
inline bool times(Wide a, Wide b, Wide& out) { return !__builtin_mul_overflow(a, b, &out); }

// The positions, in order, of the rows an ORDER BY with this SKIP and LIMIT
// keeps, when its keys decide them whatever order the rows came in: every
// key of one ordered kind over all rows, and no two rows with equal keys
// where either is kept or they straddle a cut. None otherwise (or when
// stopped). `keys` holds k per row.
inline std::optional<std::vector<std::uint32_t>> rows_decided_by_order(std::span<const Value> keys,
                                                                       const std::vector<OrderItem>& order,
                                                                       const RowWindow& window, const Poll& poll) {
  const std::size_t k = order.size();
  const std::size_t n = keys.size() / k;
  for (std::size_t j = 0; j < k; ++j) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (poll()) return std::nullopt;
      mask |= 1u << unsigned(keys[i * k + j].kind());
    }
    if (!projection_detail::single_ordered_kind(mask)) return std::nullopt;
  }
  auto compare = [&](std::uint32_t a, std::uint32_t b) {
    for (std::size_t j = 0; j < k; ++j) {
      auto o = compare_values_for_order(keys[a * k + j], keys[b * k + j]);
      if (o == 0) continue;
      return order[j].direction == SortDirection::Ascending ? o : 0 <=> o;
    }
    return std::weak_ordering::equivalent;
  };
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    auto o = compare(a, b);
    return o < 0 || (o == 0 && a < b);
  };
  const std::uint64_t first = std::min<std::uint64_t>(window.skip, n);
  const std::uint64_t end = window.limit ? std::min<std::uint64_t>(n, first + *window.limit) : n;
  // The rows up to the end and the one after it, in order.
  std::vector<std::uint32_t> idx;
  if (!first_indices_in_order(std::uint32_t(n), std::min<std::uint64_t>(end + 1, n), before, poll, idx))
    return std::nullopt;
  // A tie decides nothing when both rows are skipped or both past the end.
  for (std::uint64_t i = first == 0 ? 0 : first - 1; i + 1 < idx.size() && i < end; ++i)
    if (compare(idx[i], idx[i + 1]) == 0) return std::nullopt;
  return std::vector<std::uint32_t>(idx.begin() + std::ptrdiff_t(first), idx.begin() + std::ptrdiff_t(end));
}

}  // namespace count_detail

// Where each of `n` groups comes in the written order (see
// CountPlan::first_seen): per group, its place. The written walk takes the
// start node's candidates as the matcher does (every node, else those of
// its smallest label) and each one's relationships in list order; a group
// is met with the first match of one of its centres. `group_of` gives each
// centre's group. None when that walk is not known to be the matcher's (a
// property map of the start node may be served by an index).
template <GraphBackend S>
Result<std::optional<std::vector<std::uint32_t>>, ExecutorError> first_seen_order(
    const EvalContext<S>& cx, const CountPlan& plan, const Bindings& base,
    const std::vector<std::uint32_t>& group_of, std::size_t n) {
  using None = std::optional<std::vector<std::uint32_t>>;
  using namespace count_detail;
  const S& store = cx.store;
  const Poll poll = cx.state.poll;
  const CountNodeTest& start = plan.nodes[0];
  if (start.properties) return None();
  const std::string* label = nullptr;
  std::size_t size = 0;
  for (const std::string& l : start.labels)
    if (std::size_t k = store.count_nodes_with_label(l); !label || k < size) {
      label = &l;
      size = k;
    }
  std::vector<std::uint32_t> place(n, kUnseen);
  std::uint32_t next = 0;
  auto meet = [&](NodeId center) {
    if (center >= group_of.size()) return;
    const std::uint32_t g = group_of[center];
    if (g < n && place[g] == kUnseen) place[g] = next++;
  };
  // Groups made around the start node in its scan's order are in order.
  if (plan.center == 0 && start.labels.size() <= 1) {
    for (std::uint32_t g = 0; g < n; ++g) place[g] = g;
    return None(std::move(place));
  }
  if (plan.steps.empty()) return None();  // (a scan of another label's nodes may have made them)
  NodeTester<S> near(cx, start, base, false), far(cx, plan.nodes[1], base, true);
  StepTypes types;
  types.resolve(store, plan.steps[0].types);
  bool go = true;
  // Each start's lists are walked in the scan's order, stopping once every
  // group is met. Where the stores keep a table of relationships, read in
  // order at a fraction of a walk's cost per entry, the table is read
  // instead when the groups are many, or once the walk passes a sixteenth
  // of it (a group met late).
  std::uint64_t budget = ~std::uint64_t{0};
  if constexpr (ScansSlots<S>) {
    const std::uint64_t table = store.node_count() + store.relationship_count();
    budget = std::uint64_t(n) * 64 > table ? 0 : table / 16 + 1024;
  }
  auto each = [&](const NodeRecord& rec) {
    std::uint64_t walked = 1;
    if (near.passes(rec)) {
      if (plan.optional) meet(rec.id);
      walked += for_each_step_hop(store, rec.id, plan.steps[0].direction, types, far, [&](const match_detail::Hop& h) {
        meet(plan.center == 0 ? rec.id : h.to);
      });
    }
    go = !poll(walked);
    budget = walked > budget ? 0 : budget - walked;
    return go && next < n && budget > 0;
  };
  if (budget > 0 && !label) {
    for (const NodeRecord& rec : store.all_nodes())
      if (!each(rec)) break;
  } else if (budget > 0) {
    store.for_each_node_with_label(*label, each);
  }
  if (!go) return err(interrupted_error());
  if (near.failed || far.failed) return None();
  if (next == n) return None(std::move(place));
  if constexpr (!ScansSlots<S>) {
    return None();
  } else {
    if (budget > 0) return None();  // (walked to the end: a group is not met)
    // A start's lists run outgoing first, then incoming, each newest first
    // (by stamp): the first match of a centre is its relationship from the
    // earliest start that comes first there. Found by reading the
    // relationship table in order, not by chasing each start's lists.
    const auto& nodes = store.node_slots();
    const std::size_t bound = std::size_t(store.next_node_id());
    std::vector<std::uint32_t> start_at(bound, kUnseen);  // by id: the start's place in the scan
    std::uint32_t starts = 0;
    auto place_start = [&](const NodeRecord& rec) {
      if (rec.id < bound && near.passes(rec)) start_at[rec.id] = starts++;
      go = !poll();
      return go;
    };
    if (!label) {
      for (const NodeRecord& rec : store.all_nodes())
        if (!place_start(rec)) break;
    } else {
      store.for_each_node_with_label(*label, place_start);
    }
    // By slot: the start's place, whether the far node passes, the group.
    std::vector<std::uint32_t> at(nodes.size(), kUnseen), group(nodes.size(), kUnseen);
    std::vector<std::uint8_t> passes(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size() && go; ++i) {
      if (!nodes[i].live()) continue;
      const NodeId id = nodes[i].rec.id;
      if (id >= bound) return None();  // (ids are below the next one)
      go = !poll();
      at[i] = start_at[id];
      passes[i] = far.passes(nodes[i].rec);
      if (id < group_of.size()) group[i] = group_of[id];
    }
    if (!go) return err(interrupted_error());
    std::vector<FirstMatch> first(n);
    auto offer = [&](std::uint32_t a, std::uint32_t b, std::uint32_t phase, std::uint64_t stamp) {
      if (at[a] == kUnseen || !passes[b]) return;
      const std::uint32_t g = group[plan.center == 0 ? a : b];
      if (g >= n) return;
      const FirstMatch m{at[a], phase, stamp};
      if (m.before(first[g])) first[g] = m;
    };
    const Direction d = plan.steps[0].direction;
    TypeTest type{&plan.steps[0].types};
    for (const auto& r : store.relationship_slots()) {
      if (poll()) return err(interrupted_error());
      if (!r.live() || !type(r.rec.rel_type)) continue;
      // (Both ways, a self-loop is listed with the outgoing ones only.)
      if (d != Direction::Incoming) offer(r.start, r.end, 0, r.stamp);
      if (d != Direction::Outgoing && !(d == Direction::Both && r.start == r.end)) offer(r.end, r.start, 1, r.stamp);
    }
    // An optional step makes a row for every start, matched or not.
    if (plan.optional)
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (at[i] != kUnseen && group[i] < n && at[i] < first[group[i]].start)
          first[group[i]] = FirstMatch{at[i], 0, ~std::uint64_t{0}};
    if (near.failed || far.failed) return None();
    std::vector<std::uint32_t> by_first(n);
    for (std::uint32_t g = 0; g < n; ++g) {
      if (first[g].start == kUnseen) return None();
      by_first[g] = g;
    }
    std::sort(by_first.begin(), by_first.end(),
              [&](std::uint32_t x, std::uint32_t y) { return first[x].before(first[y]); });
    for (std::uint32_t k = 0; k < n; ++k) place[by_first[k]] = k;
    return None(std::move(place));
  }
}

namespace count_detail {

// A conjunct of one key of the centre, decided on its label's column
// where it can be: an Integer test in place, a test of presence by the
// value's kind, any other conjunct once per distinct Integer or String
// (its shell evaluated over the value). -1 where the record must answer:
// another kind, or an error (which the record's test then raises).
template <GraphBackend S>
struct CenterColumn {
  using Probe = match_detail::ColumnProbeOf<S>;
  CenterColumn(Probe p, const CountConjunct* conjunct)
      : probe(std::move(p)), c(conjunct), integer_(c->integer_test()), presence(c->presence()) {}
  Probe probe;
  const CountConjunct* c;

  // (Inlined: the scans down the columns ask it of every member.)
  [[gnu::always_inline]] int verdict(std::size_t position, const EvalContext<S>& cx, const Bindings& base) {
    std::int64_t x = 0;
    const auto f = probe.at(position, x);
    if (integer_ && f == Probe::Found::Integer) return integer_holds(*c, x);
    return other(f, x, position, cx, base);
  }

 private:
  template <class Found>
  int other(Found f, std::int64_t x, std::size_t position, const EvalContext<S>& cx, const Bindings& base) {
    if (presence != 0 && f != Found::NotMember) return probe.holds_key_at(position) == (presence > 0);
    if (f != Found::Integer && f != Found::String) return -1;
    if (f == Found::Integer) {
      // (Small Integers, ages and the like, by place; others hashed.)
      const bool small = x >= 0 && x < std::int64_t(kSmall);
      if (small) {
        if (small_.empty()) small_.assign(kSmall, 0);
        if (small_[std::size_t(x)] != 0) return small_[std::size_t(x)] > 0;
      } else if (auto it = by_integer_.find(x); it != by_integer_.end()) {
        return it->second;
      }
      Value v = Value::integer(x);
      const int pass = over(v, cx, base);
      if (pass >= 0 && small) small_[std::size_t(x)] = pass ? 1 : -1;
      else if (pass >= 0 && by_integer_.size() < kMemo) by_integer_.emplace(x, std::int8_t(pass));
      return pass;
    }
    if (c->string_test()) return string_holds(*c, probe.string(x), cx.state.regexes);
    if (by_string_.empty()) by_string_.assign(probe.strings(), 0);
    std::int8_t& m = by_string_[std::size_t(x)];
    if (m == 0) {
      Value v = Value::string(probe.string(x));
      const int pass = over(v, cx, base);
      if (pass < 0) return -1;
      m = pass ? 1 : -1;
    }
    return m > 0;
  }

  int over(Value& v, const EvalContext<S>& cx, const Bindings& base) const {
    auto r = evaluate_shell_over(cx, *c, &v, base);
    if (!r.ok()) return -1;
    return is_truthy(*r) ? 1 : 0;
  }
  static constexpr std::size_t kMemo = 4096, kSmall = 1024;
  std::vector<std::int8_t> small_;  // by Integer below kSmall: 1 holds, -1 not, 0 not asked
  bool integer_;
  int presence;  // (see CountConjunct::presence)
  std::vector<std::int8_t> by_string_;  // by code: 1 holds, -1 not, 0 not asked
  QueryHashMap<std::int64_t, std::int8_t> by_integer_;
};

}  // namespace count_detail

// The plan's projection rows over `times` input rows, or none when a check
// hands the query back to the written order.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> run_count_plan(const EvalContext<S>& cx,
                                                                      const CountPlan& plan,
                                                                      const Projection& p,
                                                                      std::uint64_t input_rows,
                                                                      const Bindings& base) {
  using namespace count_detail;
  using None = std::optional<ProjectionOutput>;
  const S& store = cx.store;
  const Poll poll = cx.state.poll;
  const std::size_t ni = plan.items.size();

  // The sides around the centre.
  std::vector<Side<S>> sides;
  sides.reserve(2);
  auto add_side = [&](std::uint32_t far, const CountStep& step, bool toward_center) {
    const Direction d = toward_center ? reversed(step.direction) : step.direction;
    Side<S>& s = sides.emplace_back(far, d, step.types, NodeTester<S>(cx, plan.nodes[far], base, true));
    s.walk_types.resolve(store, step.types);
    if (!step.types.empty()) s.keys = type_keys(store, step.types);
  };
  const bool trails = plan.steps.size() == 1 && plan.steps[0].var_length;
  if (plan.cycle || trails) {
    // (counted below, without sides)
  } else if (plan.steps.size() == 2) {
    add_side(0, plan.steps[0], true);
    add_side(2, plan.steps[1], false);
  } else if (plan.steps.size() == 1) {
    add_side(plan.center == 1 ? 0 : 1, plan.steps[0], plan.center == 1);
  }
  // The centre's extremes (min, max): per group and item, the least or
  // greatest value met, of one kind throughout.
  std::vector<std::uint32_t> center_extremes;
  for (std::uint32_t i = 0; i < ni; ++i)
    if (plan.items[i].kind == CountItem::Kind::Min || plan.items[i].kind == CountItem::Kind::Max)
      center_extremes.push_back(i);  // (of the far node too: see Side::extremes)
  for (Side<S>& s : sides) {
    for (std::uint32_t i = 0; i < ni; ++i)
      if ((plan.items[i].kind == CountItem::Kind::Sum || plan.items[i].kind == CountItem::Kind::Avg) &&
          plan.items[i].node == s.node)
        s.sums.push_back(i);
    for (std::uint32_t j = 0; j < center_extremes.size(); ++j)
      if (plan.items[center_extremes[j]].node == s.node) s.extremes.emplace_back(j, Extreme{});
    s.totals.assign(s.sums.size(), 0);
    s.held.assign(s.sums.size(), 0);
    s.magnitudes.assign(s.sums.size(), 0);
    s.sum_columns.resize(s.sums.size());
    s.extreme_columns.resize(s.extremes.size());
    if constexpr (match_detail::ProbesColumns<S>) {
      if (!plan.nodes[s.node].labels.empty()) {
        const std::string& label = plan.nodes[s.node].labels[0];
        for (std::size_t j = 0; j < s.sums.size(); ++j)
          s.sum_columns[j] = store.probe_column(label, plan.items[s.sums[j]].key);
        for (std::size_t k = 0; k < s.extremes.size(); ++k)
          s.extreme_columns[k] = store.probe_column(label, plan.items[center_extremes[s.extremes[k].first]].key);
      }
    }
  }
  // The sides counted by a degree: nothing summed over the far node and
  // nothing tested on it but labels; named types, every relationship of
  // which has a node with those labels at that end (and, both ways, none a
  // self-loop, which would be listed once but counted twice).
  for (std::size_t k = 0; k < sides.size(); ++k) {
    Side<S>& s = sides[k];
    const std::vector<std::string>& types = plan.steps[plan.steps.size() == 2 ? k : 0].types;
    if (s.reads() || !plan.nodes[s.node].conjuncts.empty() || plan.nodes[s.node].properties || types.empty()) continue;
    const auto [total, loops] = type_totals(store, types);
    s.counted = s.d != Direction::Both || loops == 0;
    for (const std::string& label : plan.nodes[s.node].labels)
      for (int at_end = 0; at_end < 2 && s.counted; ++at_end) {
        if (s.d == (at_end ? Direction::Incoming : Direction::Outgoing)) continue;  // the centre's end
        auto all = ends_carry(store, s.keys, total, label, at_end, poll);
        if (!all) return err(interrupted_error());
        s.counted = *all;
      }
  }
  std::vector<std::uint32_t> center_sums;
  for (std::uint32_t i = 0; i < ni; ++i)
    if ((plan.items[i].kind == CountItem::Kind::Sum || plan.items[i].kind == CountItem::Kind::Avg) &&
        plan.items[i].node == plan.center)
      center_sums.push_back(i);
  bool any_averages = false;
  for (const CountItem& it : plan.items) any_averages = any_averages || it.kind == CountItem::Kind::Avg;

  // (Answers kept only where they may be made at once, below.)
  NodeTester<S> center_test(cx, plan.nodes[plan.center], base,
                            !plan.nodes[plan.center].conjuncts.empty() || plan.nodes[plan.center].properties);
  std::vector<Group> groups;
  // Per group, `ni` each: the items' sums when the items sum anything; when
  // they average anything, the rows with a value and the sum of the values'
  // magnitudes (the written order's sum in floats is exact while that stays
  // within 2^53).
  std::vector<Wide> group_sums, group_present, group_magnitude;
  std::vector<Extreme> group_extremes;  // per group, center_extremes.size() each
  // For first_seen: each centre's group.
  std::vector<std::uint32_t> group_of;
  // (Not needed where the groups are made in the start's scan order: see
  // first_seen_order.)
  if (plan.first_seen && !(plan.center == 0 && plan.nodes[0].labels.size() <= 1))
    group_of.assign(std::size_t(store.next_node_id()), ~std::uint32_t{0});
  // Grouped by property values (in pair plans, the centre's ones).
  std::vector<const std::string*> group_keys, far_keys;
  for (const CountItem& it : plan.items)
    if (it.kind == CountItem::Kind::GroupProperty)
      ((plan.pair || plan.distinct_far) && it.node != plan.center ? far_keys : group_keys).push_back(&it.key);
  if (plan.counts_groups && !plan.by_node) group_keys.push_back(&plan.items[0].key);
  constexpr std::uint32_t kNoGroup = ~std::uint32_t{0};
  KeyGroups key_groups(group_keys);
  bool any_sums = !center_sums.empty();
  for (const Side<S>& s : sides) any_sums = any_sums || !s.sums.empty();
  bool handover = false;
  // Per item, for the centre at hand: the sums over its matches, and what
  // the pairs of one relationship with itself added to them.
  std::vector<Wide> sums(ni), shared_sums(ni);
  std::vector<Wide> present(any_averages ? ni : 0), magnitude(any_averages ? ni : 0);

  // Relationships that could take both steps at b are in both sides'
  // lists: the same list when the directions agree, the one-way list when
  // the other side goes both ways, b's self-loops when they are opposite.
  // The side whose list holds them all finds them during its own walk.
  std::size_t walker = 0;
  bool loops_only = false;
  // Known without a walk: none shared (steps of other types, or opposite
  // directions without self-loops), or, when both sides take every
  // relationship of their types in one list, those of the common types.
  bool shared_known = true;
  std::vector<std::uint32_t> common_keys;
  bool shared_by_degree = false;
  if (sides.size() == 2) {
    walker = sides[0].d == Direction::Both && sides[1].d != Direction::Both ? 1 : 0;
    loops_only = sides[0].d != Direction::Both && sides[1].d != Direction::Both && sides[0].d != sides[1].d;
    const std::vector<std::string>&a = plan.steps[0].types, &b = plan.steps[1].types;
    std::vector<std::string> common;
    for (const std::string& t : a)
      if (std::find(b.begin(), b.end(), t) != b.end()) common.push_back(t);
    const std::size_t common_loops = type_totals(store, common).second;
    common_keys = type_keys(store, common);
    if (a.empty() || b.empty()) shared_known = false;
    else if (common_keys.empty() || (loops_only && common_loops == 0)) shared_known = true;
    else if (sides[0].counted && sides[1].counted && !loops_only && sides[0].d == sides[1].d &&
             sides[0].d != Direction::Both)
      shared_by_degree = true;
    else
      shared_known = false;
    // Steps of two written chains may take one relationship: nothing to take off.
    if (!plan.unique) {
      shared_known = true;
      shared_by_degree = false;
    }
    // Otherwise the walker's walk finds them.
    if (!shared_known && plan.end_group < 0) sides[walker].counted = false;
  }
  std::uint64_t shared = 0;
  auto take_shared = [&](NodeId b, const match_detail::Hop& h) {
    if (loops_only && h.to != b) return;
    Side<S>& other = sides[1 - walker];
    if (!other.types(h.rec->rel_type) || !other.far.passes(h.to)) return;
    ++shared;
    if (!any_sums) return;
    const NodeRecord* far = store.get_node(h.to);
    for (const Side<S>& side : sides)
      for (std::uint32_t i : side.sums) {
        std::int64_t x;
        if (integer_at(far, plan.items[i].key, x)) shared_sums[i] += x;
      }
  };

  // When the centres are a good share of the nodes and nothing is summed
  // over a far node: one pass over every relationship, counting at each
  // end what it gives that end's sides (a walk of each centre's lists
  // would chase a pointer per relationship instead).
  const CountNodeTest& ct = plan.nodes[plan.center];
  // A centre tested by an equality of a key with a constant: where the
  // store keeps an index of the key for one of its labels, only the nodes
  // the index lists under the value are candidates, visited in the scan's
  // order (the tests still run on each, so the label's columns are not
  // read by position). None: the label is scanned.
  std::optional<std::vector<NodeId>> indexed_centres;
  if constexpr (SchemaBackend<S> && match_detail::ListsLabelAmong<S>) {
    // (key, value) pairs the centre's nodes must hold: the map's entries
    // and the equalities.
    std::vector<std::pair<std::string_view, Value>> asked;
    if (!ct.labels.empty()) {
      if (ct.properties) {
        if (const auto* m = std::get_if<PatternProperties::Map>(&ct.properties->v)) {
          for (const auto& [key, e] : m->entries)
            if (auto v = evaluate_expression(cx, e, base); v.ok()) asked.emplace_back(key.view(), std::move(*v));
        } else if (const Value* v = (base.parameters ? *base.parameters : cx.state.parameters)
                                        .find(std::get<PatternProperties::Parameter>(ct.properties->v).name);
                   v && v->is(ValueKind::Map)) {
          for (const auto& [key, x] : v->as_map()) asked.emplace_back(key, x);
        }
      }
      for (const CountConjunct& c : ct.conjuncts) {
        if (c.equal_constant < 0) continue;
        const auto& b = c.shell.as<Expression::BinaryOp>();
        if (auto v = evaluate_expression(cx, c.equal_constant ? *b.right : *b.left, base); v.ok())
          asked.emplace_back(c.keys[0], std::move(*v));
      }
    }
    for (const auto& [key, value] : asked) {
      ProbeForms forms;
      std::size_t nforms = 0;
      if (indexed_centres || !index_probe_forms(value, forms, nforms)) continue;
      for (const std::string& l : ct.labels) {
        const PropertyIndex* index = store.property_index(l, key);
        if (!index) continue;
        match_detail::append_indexed(*index, forms, nforms, indexed_centres.emplace());
        break;
      }
    }
  }
  const std::size_t candidates = indexed_centres ? indexed_centres->size()
                                 : ct.labels.empty() ? store.node_count()
                                                     : store.count_nodes_with_label(ct.labels[0]);
  bool many = candidates * 4 >= store.node_count();
  // Centres that are tested: as many as pass (a scan of every relationship
  // for a few centres costs more than their walks). A lone node is tested
  // once in any case.
  using Probe = match_detail::ColumnProbeOf<S>;
  // Conjuncts of one key of the centre tested on its label's columns where
  // they can be (see CenterColumn); the others read the record.
  std::vector<CenterColumn<S>> center_columns;
  bool center_integer_tests = true;  // only Integer tests among them
  if constexpr (match_detail::ProbesColumns<S>) {
    bool all = !indexed_centres && ct.labels.size() == 1 && !ct.properties && !ct.conjuncts.empty();
    for (const CountConjunct& c : ct.conjuncts) {
      if (!all) break;
      center_integer_tests = center_integer_tests && c.integer_test();
      auto probe = c.keys.size() == 1 ? store.probe_column(ct.labels[0], c.keys[0]) : std::nullopt;
      all = probe.has_value();
      if (all) center_columns.emplace_back(*probe, &c);
    }
    if (!all) center_columns.clear();
  }
  // How many centres pass, from the columns alone; none where some
  // candidate holds anything but an Integer there.
  auto columns_passing = [&]() -> std::optional<std::size_t> {
    if constexpr (match_detail::ProbesColumns<S>) {
      if (center_columns.empty()) return std::nullopt;
      std::size_t n = 0;
      for (std::size_t i = 0; i < candidates; ++i) {
        if ((i & 0xfff) == 0 && poll(std::min<std::size_t>(0x1000, candidates - i))) return std::nullopt;
        bool pass = true;
        for (CenterColumn<S>& col : center_columns) {
          const int v = col.verdict(i, cx, base);
          if (v < 0) return std::nullopt;
          pass = pass && v > 0;
        }
        n += pass;
      }
      return n;
    }
    return std::nullopt;
  };
  bool center_known = false;
  if (many && !sides.empty() && (!ct.conjuncts.empty() || ct.properties)) {
    std::optional<std::size_t> passing = columns_passing();
    if (!passing) {
      if (!center_test.fill(poll)) return err(interrupted_error());
      center_known = true;
      center_columns.clear();
      passing = center_test.passing();
    }
    many = *passing * 4 >= store.node_count();
  }
  // Counts per node, narrow so that the scan's increments at random nodes
  // stay in the nearer caches (a node cannot have more relationships than
  // the store; the written order takes the rare store with more than fit).
  std::vector<std::uint32_t> side_counts[2], shared_at;
  const bool narrow = store.relationship_count() <= std::numeric_limits<std::uint32_t>::max();
  // One side whose far label is far rarer than the centres', or whose
  // tests few of its nodes pass (an IN list of ids, asked of every one of
  // them at once): its count at every centre comes from the passing far
  // nodes' own lists, walked once toward the centres (an optional interest
  // of every person), not from a walk or a scan per centre.
  bool tallied = false;
  if (sides.size() == 1 && !sides[0].counted && !sides[0].reads() && narrow && !plan.pair &&
      !plan.nodes[sides[0].node].labels.empty()) {
    Side<S>& s = sides[0];
    const std::string& label = plan.nodes[s.node].labels[0];
    bool rare = store.count_nodes_with_label(label) * 8 <= candidates;
    if (!rare && many && !plan.nodes[s.node].trivial()) {
      if (!s.far.fill(poll)) return err(interrupted_error());
      rare = s.far.passing() * 8 <= candidates;
    }
    if (rare) {
      tallied = true;
      const std::size_t bound = std::size_t(store.next_node_id());
      side_counts[0].assign(bound, 0);
      const Direction back = reversed(s.d);
      bool go = true;
      store.for_each_node_with_label(label, [&](const NodeRecord& rec) {
        std::uint64_t walked = 1;
        if (s.far.passes(rec))
          match_detail::for_each_hop(
              store, rec.id, back,
              [&](const match_detail::Hop& h) {
                ++walked;
                if (h.to < bound) ++side_counts[0][h.to];
                else handover = true;  // (ids are below the next one)
                return true;
              },
              &s.walk_types);
        go = !poll(walked);
        return go;
      });
      if (!go) return err(interrupted_error());
    }
  }
  bool scan = many && !tallied && plan.end_group < 0 && !plan.pair;
  bool walks = false;
  for (const Side<S>& s : sides) {
    scan = scan && !s.reads();
    walks = walks || !s.counted;
  }
  scan = scan && walks;
  // A side the walks (or the scan by id) ask about nearly every node: its
  // answers all at once.
  if (many && !tallied && !(scan && ScansSlots<S>))
    for (Side<S>& s : sides)
      if ((!s.counted || !shared_known) && !s.far.fill(poll)) return err(interrupted_error());
  if (scan && !narrow) return None();
  if (scan) {
    const std::size_t bound = std::size_t(store.next_node_id());
    bool needed[2] = {false, false};
    for (std::size_t k = 0; k < sides.size(); ++k) needed[k] = !sides[k].counted || !shared_known;
    // One relationship, from each end it is listed at (a self-loop once):
    // what it gives that end's sides; x and other index the arrays.
    auto tally = [&](std::size_t start, std::size_t end, const Symbol& type, auto&& far_passes) {
      for (int at_end = 0; at_end < 2; ++at_end) {
        if (at_end && start == end) break;
        const std::size_t x = at_end ? end : start, other = at_end ? start : end;
        bool pass[2] = {false, false};
        for (std::size_t k = 0; k < sides.size(); ++k) {
          if (!needed[k]) continue;
          Side<S>& s = sides[k];
          const bool listed = s.d == Direction::Both || (s.d == Direction::Outgoing && x == start) ||
                              (s.d == Direction::Incoming && x == end);
          pass[k] = listed && s.types(type) && far_passes(k, other);
          if (!s.counted) side_counts[k][x] += pass[k];
        }
        if (!shared_known && pass[0] && pass[1]) ++shared_at[x];
      }
    };
    auto size_arrays = [&](std::size_t n) {
      for (std::size_t k = 0; k < sides.size(); ++k)
        if (!sides[k].counted) side_counts[k].assign(n, 0);
      if (!shared_known) shared_at.assign(n, 0);
    };
    if constexpr (ScansSlots<S>) {
      // By slot: the far tests answered once per node, then the
      // relationship table read in order, no node looked up.
      const auto& nodes = store.node_slots();
      std::vector<std::uint8_t> passes[2];
      for (std::size_t k = 0; k < sides.size() && !handover; ++k) {
        if (!needed[k]) continue;
        passes[k].assign(nodes.size(), 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          if (poll()) break;
          if (!nodes[i].live()) continue;
          if (nodes[i].rec.id >= bound) handover = true;  // (ids are below the next one)
          passes[k][i] = sides[k].far.passes(nodes[i].rec);
        }
      }
      size_arrays(nodes.size());
      for (const auto& r : store.relationship_slots()) {
        if (handover || poll()) break;
        if (r.live()) tally(r.start, r.end, r.rec.rel_type, [&](std::size_t k, std::size_t o) { return passes[k][o] != 0; });
      }
      // The counts by node id.
      auto by_id = [&](std::vector<std::uint32_t>& v) {
        if (v.empty() || handover) return;
        std::vector<std::uint32_t> ids(bound, 0);
        for (std::size_t i = 0; i < nodes.size() && !poll(); ++i)
          if (nodes[i].live()) ids[nodes[i].rec.id] = v[i];
        v = std::move(ids);
      };
      by_id(side_counts[0]);
      by_id(side_counts[1]);
      by_id(shared_at);
    } else {
      size_arrays(bound);
      for (const IncidentRel& r : store.all_relationships()) {
        if (poll()) break;
        if (r.start >= bound || r.end >= bound) {
          handover = true;  // (ids are below the next one)
          break;
        }
        tally(r.start, r.end, r.rel->rel_type, [&](std::size_t k, std::size_t o) { return sides[k].far.passes(NodeId(o)); });
      }
    }
  }

  // The candidates come by the centre's first label: a test of that label
  // alone holds for each of them.
  const bool center_free = ct.labels.size() <= 1 && ct.conjuncts.empty() && !ct.properties;
  // center_at: the candidate's place in its label's list (while
  // center_positioned).
  std::size_t center_at = 0;
  bool center_positioned = false;
  // The candidates may come from a scan of the centre's columns (see
  // for_each_center) where nothing reads them by position: kept_by_scan
  // tells of the one at hand that the columns passed it.
  bool scan_centres = false, kept_by_scan = false;
  auto center_passes = [&](const NodeRecord& rec) {
    if (center_free) return true;
    if (scan_centres) return kept_by_scan || center_test.passes(rec);
    if constexpr (match_detail::ProbesColumns<S>) {
      bool read = false;
      for (CenterColumn<S>& col : center_columns) {
        const int v = col.verdict(center_at, cx, base);
        if (v < 0) {
          read = true;
          break;
        }
        if (v == 0) return false;
      }
      if (!center_columns.empty() && !read) return true;
    }
    if (center_known) return center_test.passes(rec.id);
    return center_positioned ? center_test.passes_at(rec, center_at) : center_test.passes(rec);
  };
  // Each centre candidate into `f` (false: stop): the nodes of its first
  // label, else all.
  auto for_each_center = [&](auto&& f) {
    if constexpr (match_detail::ListsLabelAmong<S>) {
      if (indexed_centres) {
        store.for_each_node_with_label_among(ct.labels[0], std::span<const NodeId>(*indexed_centres),
                                             [&](const NodeRecord& rec) { return f(rec); });
        return;
      }
    }
    if constexpr (ScansLabelColumns<S>) {
      if (scan_centres) {
        // Only the candidates the columns keep (the members holding
        // anything else come too, kept_by_scan false, to be tested in full).
        ColumnKeep keep;
        for (const CenterColumn<S>& col : center_columns) {
          const CountConjunct* c = col.c;
          std::size_t j = 0;
          while (j < keep.keys.size() && keep.keys[j] != c->keys[0]) ++j;
          if (j == keep.keys.size()) {
            keep.keys.push_back(c->keys[0]);
            keep.tests.emplace_back();
          }
          keep.tests[j].push_back(c);
        }
        std::uint32_t used = 0;
        const std::uint32_t all = (std::uint32_t(1) << keep.keys.size()) - 1;
        store.scan_label_by_columns(
            ct.labels[0], std::span<const std::string_view>(keep.keys), keep, used,
            [&](std::size_t members) { return poll(members); },
            [&](const NodeRecord& rec, bool kept) {
              kept_by_scan = kept && used == all;
              return f(rec);
            });
        kept_by_scan = false;
        return;
      }
    }
    if (!ct.labels.empty()) {
      center_at = 0;
      center_positioned = true;
      store.for_each_node_with_label(ct.labels[0], [&](const NodeRecord& rec) {
        const bool go = f(rec);
        ++center_at;
        return go;
      });
      center_positioned = false;
    } else {
      for (const NodeRecord& rec : store.all_nodes())
        if (!f(rec)) break;
    }
  };

  // The group of a node's key values; groups.size() for a new one.
  auto group_by_key = [&](const NodeRecord& rec) { return key_groups.of(rec); };
  // Where the store keeps columns of the centre's label, the one group key
  // and the centre's sums are read there in scan order: each distinct
  // value's group is found once (by group_by_key, from a record holding
  // it), an Integer is summed in place; anything else reads the record.
  std::optional<Probe> group_column;
  std::vector<std::optional<Probe>> sum_columns(center_sums.size()), extreme_columns(center_extremes.size());
  std::vector<std::uint32_t> group_of_string;
  QueryHashMap<std::int64_t, std::uint32_t> group_of_integer;
  constexpr std::size_t kIntegerMemo = 4096;
  if constexpr (match_detail::ProbesColumns<S>) {
    if (!ct.labels.empty() && !indexed_centres) {
      // Computed keys that read one key in all are a function of its value.
      const std::string* one_key = group_keys.size() == 1 ? group_keys[0] : nullptr;
      if (plan.computed_groups) {
        bool single = true;
        auto reads = [&](const std::string& k) {
          single = single && (!one_key || *one_key == k);
          one_key = &k;
        };
        for (const CountItem& it : plan.items) {
          if (it.kind == CountItem::Kind::GroupProperty) reads(it.key);
          if (it.kind == CountItem::Kind::GroupComputed)
            for (const std::string& k : it.computed->keys) reads(k);
        }
        if (!single) one_key = nullptr;
      }
      if (plan.grouped && !plan.by_node && one_key) {
        group_column = store.probe_column(ct.labels[0], *one_key);
        if (group_column) group_of_string.assign(group_column->strings(), kNoGroup);
      }
      for (std::size_t j = 0; j < center_sums.size(); ++j)
        sum_columns[j] = store.probe_column(ct.labels[0], plan.items[center_sums[j]].key);
      for (std::size_t j = 0; j < center_extremes.size(); ++j)
        extreme_columns[j] = store.probe_column(ct.labels[0], plan.items[center_extremes[j]].key);
    }
  }
  if constexpr (ScansLabelColumns<S>) {
    // (Keys of at most as many columns as a scan reads at once.)
    std::vector<std::string_view> keys;
    for (const CenterColumn<S>& col : center_columns)
      if (std::find(keys.begin(), keys.end(), col.c->keys[0]) == keys.end()) keys.push_back(col.c->keys[0]);
    scan_centres = !center_columns.empty() && center_integer_tests && keys.size() <= S::kMaxScanColumns &&
                   !group_column;
    for (const auto& c : sum_columns) scan_centres = scan_centres && !c;
    for (const auto& c : extreme_columns) scan_centres = scan_centres && !c;
  }
  // With computed keys: the group of every group item's value at the
  // centre (groups.size() for a new one); an error hands over.
  QueryHashMap<std::vector<Value>, std::uint32_t, ValuesIdentityHash, ValuesIdentityEq> by_values;
  std::vector<std::vector<Value>> group_key_values;  // per group
  std::vector<Value> key_values;
  auto group_by_values = [&](const NodeRecord& rec) {
    key_values.clear();
    for (const CountItem& it : plan.items) {
      if (it.kind == CountItem::Kind::GroupProperty) {
        const PropertyValue* pv = rec.properties.find(it.key);
        key_values.push_back(pv ? property_value_to_value_copy(*pv) : Value());
      } else if (it.kind == CountItem::Kind::GroupComputed) {
        auto v = evaluate_shell(cx, *it.computed, rec, base);
        if (!v.ok()) {
          handover = true;
          return std::uint32_t(0);
        }
        key_values.push_back(std::move(*v));
      }
    }
    auto [it, fresh] = by_values.try_emplace(key_values, std::uint32_t(groups.size()));
    if (fresh) group_key_values.push_back(key_values);
    return it->second;
  };
  auto group_at = [&](const NodeRecord& rec) {
    if constexpr (match_detail::ProbesColumns<S>) {
      using Found = typename Probe::Found;
      std::int64_t x = 0;
      const Found found = group_column ? group_column->at(center_at, x) : Found::NotMember;
      std::uint32_t* known = nullptr;
      if (found == Found::String) {
        known = &group_of_string[std::size_t(x)];
      } else if (found == Found::Integer && group_of_integer.size() < kIntegerMemo) {
        // (Keys of many values, ids say, are grouped by the record alone:
        // a second table would cost more than it saves.)
        known = &group_of_integer.try_emplace(x, kNoGroup).first->second;
      }
      if (known) {
        if (*known == kNoGroup) *known = plan.computed_groups ? group_by_values(rec) : group_by_key(rec);
        return *known;
      }
    }
    return plan.computed_groups ? group_by_values(rec) : group_by_key(rec);
  };
  // A centre sum's Integer from its column; false: read the record.
  auto column_integer = [&](std::size_t j, std::int64_t& x) {
    if constexpr (match_detail::ProbesColumns<S>) {
      return sum_columns[j] && sum_columns[j]->at(center_at, x) == Probe::Found::Integer;
    }
    return false;
  };
  // An extreme's value at the centre into `into`: an Integer from its
  // column, else the record's value (see Extreme::take).
  auto take_extreme = [&](std::size_t j, const NodeRecord& rec, Extreme& into) {
    const bool least = plan.items[center_extremes[j]].kind == CountItem::Kind::Min;
    if constexpr (match_detail::ProbesColumns<S>) {
      std::int64_t x = 0;
      if (extreme_columns[j] && extreme_columns[j]->at(center_at, x) == Probe::Found::Integer)
        return into.take(least, x, nullptr);
    }
    return into.take(least, rec.properties.find(plan.items[center_extremes[j]].key));
  };
  // (After group_by_key found none for the node at hand.)
  auto new_group = [&](NodeId first) {
    groups.push_back(Group{first, 0, 0});
    if (any_sums) group_sums.resize(group_sums.size() + ni, 0);
    if (any_averages) {
      group_present.resize(group_present.size() + ni, 0);
      group_magnitude.resize(group_magnitude.size() + ni, 0);
    }
    group_extremes.resize(group_extremes.size() + center_extremes.size());
  };
  if (!plan.grouped) new_group(0);  // the one group, ungrouped

  // A lone node, ungrouped or grouped by one key, whose tests, sums,
  // extremes and group key its label's columns answer: counted down the
  // columns, a record read only for each new group. True when done; false,
  // with nothing changed, where some member holds another kind there
  // (the records answer then).
  auto lone_by_columns = [&]() -> bool {
    if constexpr (!match_detail::ProbesColumns<S>) {
      return false;
    } else {
      if (!plan.steps.empty() || ct.labels.size() != 1 || ct.properties || indexed_centres || center_known ||
          center_columns.size() != ct.conjuncts.size())
        return false;
      if (plan.grouped && (plan.by_node || plan.computed_groups || plan.counts_groups || plan.optional ||
                           group_keys.size() != 1 || !group_column))
        return false;
      for (const auto& c : sum_columns)
        if (!c) return false;
      for (const auto& c : extreme_columns)
        if (!c) return false;
      using Found = typename Probe::Found;
      std::int64_t x = 0;
      // (Each column's verdicts are known after the first pass below.)
      auto passes = [&](std::size_t i) {
        for (CenterColumn<S>& col : center_columns)
          if (col.verdict(i, cx, base) <= 0) return false;
        return true;
      };
      // First every kind: nothing is changed before all are known to serve.
      QueryHashSet<std::int64_t> integer_keys;
      for (std::size_t i = 0; i < candidates; ++i) {
        if ((i & 0xfff) == 0 && poll(std::min<std::size_t>(0x1000, candidates - i))) return false;
        for (CenterColumn<S>& col : center_columns)
          if (col.verdict(i, cx, base) < 0) return false;
        for (const auto& c : sum_columns)
          if (c->at(i, x) != Found::Integer) return false;
        for (const auto& c : extreme_columns)
          if (c->at(i, x) != Found::Integer) return false;
        if (!plan.grouped) continue;
        const Found g = group_column->at(i, x);
        if (g == Found::Integer && passes(i) && integer_keys.insert(x).second && integer_keys.size() >= kIntegerMemo)
          return false;
        if (g != Found::Integer && g != Found::String) return false;
      }
      if (!plan.grouped && center_columns.empty()) {
        // Every member counted, in the one group: each column folded down
        // on its own.
        groups[0].count += candidates;
        groups[0].matched += candidates;
        for (std::size_t j = 0; j < center_sums.size(); ++j) {
          const std::uint32_t k = center_sums[j];
          Wide sum = 0, magnitude = 0;
          for (std::size_t i = 0; i < candidates; ++i) {
            if ((i & 0xffff) == 0 && poll(std::min<std::size_t>(0x10000, candidates - i))) return true;
            sum_columns[j]->at(i, x);
            sum += x;
            magnitude += x < 0 ? -Wide(x) : Wide(x);
          }
          group_sums[k] += sum;
          if (plan.items[k].kind == CountItem::Kind::Avg) {
            group_present[k] += Wide(candidates);
            group_magnitude[k] += magnitude;
          }
        }
        for (std::size_t j = 0; j < center_extremes.size() && candidates > 0; ++j) {
          const bool least = plan.items[center_extremes[j]].kind == CountItem::Kind::Min;
          std::int64_t best = 0;
          extreme_columns[j]->at(0, best);
          for (std::size_t i = 1; i < candidates; ++i) {
            if ((i & 0xffff) == 0 && poll(std::min<std::size_t>(0x10000, candidates - i))) return true;
            extreme_columns[j]->at(i, x);
            best = least ? std::min(best, x) : std::max(best, x);
          }
          group_extremes[j].take(least, best, nullptr);
        }
        return true;
      }
      for (std::size_t i = 0; i < candidates; ++i) {
        if ((i & 0xfff) == 0 && poll(std::min<std::size_t>(0x1000, candidates - i))) return true;
        if (!passes(i)) continue;
        std::uint32_t at = 0;
        if (plan.grouped) {
          const Found g = group_column->at(i, x);
          std::uint32_t& known = g == Found::String ? group_of_string[std::size_t(x)]
                                                    : group_of_integer.try_emplace(x, kNoGroup).first->second;
          if (known == kNoGroup) {
            const NodeRecord* rec = store.get_node(group_column->id_at(i));
            if (!rec) {
              handover = true;
              return true;
            }
            known = group_by_key(*rec);
            if (known == groups.size()) new_group(rec->id);
          }
          at = known;
        }
        Group& g = groups[at];
        ++g.count;
        ++g.matched;
        for (std::size_t j = 0; j < center_sums.size(); ++j) {
          const std::uint32_t k = center_sums[j];
          sum_columns[j]->at(i, x);
          group_sums[at * ni + k] += x;
          if (plan.items[k].kind == CountItem::Kind::Avg) {
            ++group_present[at * ni + k];
            group_magnitude[at * ni + k] += x < 0 ? -Wide(x) : Wide(x);
          }
        }
        for (std::size_t j = 0; j < center_extremes.size(); ++j) {
          extreme_columns[j]->at(i, x);
          group_extremes[at * center_extremes.size() + j].take(
              plan.items[center_extremes[j]].kind == CountItem::Kind::Min, x, nullptr);
        }
      }
      return true;
    }
  };

  // Grouped by an end of two steps: each match of the centre's other side
  // counts once at every end node the centre reaches (no relationship can
  // take both steps, checked below).
  std::vector<Wide> end_weight;  // by end node id: the matches that reach it
  // One relationship may take both steps: one-way steps only, opposite
  // (then it is a self-loop) or the same way from the centre.
  const bool end_shares = plan.unique && sides.size() == 2 && (!shared_known || shared_by_degree);
  auto visit_end = [&](const NodeRecord& rec) -> bool {
    std::uint64_t walked = 1;
    if (!center_passes(rec)) return !poll(walked);
    const NodeId b = rec.id;
    Side<S>& weigh = sides[plan.end_group == 2 ? 0 : 1];
    Side<S>& reach = sides[plan.end_group == 2 ? 1 : 0];
    Wide w = 0;
    if (weigh.counted) w = Wide(degree_for(store, b, weigh.d, weigh.keys));
    else walked += for_each_step_hop(store, b, weigh.d, weigh.walk_types, weigh.far, [&](const match_detail::Hop&) { ++w; });
    if (w == 0) return !poll(walked);
    walked += for_each_step_hop(store, b, reach.d, reach.walk_types, reach.far, [&](const match_detail::Hop& h) {
      // The relationship itself, when it could also take the other step,
      // is one of the w (a match never uses it twice).
      const bool twice = end_shares && (!loops_only || h.to == b) && weigh.types(h.rec->rel_type) && weigh.far.passes(h.to);
      if (h.to >= end_weight.size()) handover = true;  // (ids are below the next one)
      else if (!add_to(end_weight[h.to], twice ? w - 1 : w)) handover = true;
    });
    return !handover && !poll(walked);
  };

  // Grouped by both ends of one step: each relationship counts once in the
  // group of its centre's and far node's key values (a far node's group
  // found once per node).
  KeyGroups far_groups(far_keys);
  std::vector<std::uint32_t> far_group_of;
  // A far node's group by its id, found once per node (kNoGroup hands over).
  auto far_group_by_id = [&](NodeId to, auto&& group_of) -> std::uint32_t {
    if (to >= far_group_of.size()) {
      handover = true;  // (ids are below the next one)
      return kNoGroup;
    }
    std::uint32_t& fg = far_group_of[to];
    if (fg == kNoGroup) {
      const NodeRecord* far = store.get_node(to);
      if (!far) {
        handover = true;
        return kNoGroup;
      }
      fg = group_of(*far);
    }
    return fg;
  };
  // Each relationship of s's types from the end it is listed at by s's
  // direction (a self-loop once): f(centre slot, far slot).
  auto for_each_listed = [&](const Side<S>& s, auto&& f) {
    if constexpr (ScansSlots<S>) {
      for (const auto& r : store.relationship_slots()) {
        if (poll()) return;
        if (!r.live() || !s.types(r.rec.rel_type)) continue;
        if (s.d != Direction::Incoming) f(r.start, r.end);
        if (s.d == Direction::Incoming || (s.d == Direction::Both && r.start != r.end)) f(r.end, r.start);
      }
    }
  };
  QueryHashMap<std::uint64_t, std::uint32_t> pair_group;
  auto visit_pair = [&](const NodeRecord& rec) -> bool {
    std::uint64_t walked = 1;
    if (!center_passes(rec)) return !poll(walked);
    const NodeId b = rec.id;
    std::uint32_t center_group = kNoGroup;
    Side<S>& s = sides[0];
    walked += for_each_step_hop(store, b, s.d, s.walk_types, s.far, [&](const match_detail::Hop& h) {
      const std::uint32_t fg = far_group_by_id(h.to, [&](const NodeRecord& far) { return far_groups.of(far); });
      if (fg == kNoGroup) return;
      if (center_group == kNoGroup) center_group = group_by_key(rec);
      auto [it, fresh] = pair_group.try_emplace((std::uint64_t(center_group) << 32) | fg, std::uint32_t(groups.size()));
      if (fresh) groups.push_back(Group{b, h.to, 0, 0});
      ++groups[it->second].count;
    });
    return !handover && !poll(walked);
  };

  // The same when the centres are a good share of the nodes: each node's
  // groups at once, then the relationship table read in order (a walk of
  // each centre's lists would chase a pointer per relationship).
  auto scan_pairs = [&]() {
    if constexpr (ScansSlots<S>) {
      const auto& nodes = store.node_slots();
      std::vector<std::uint32_t> center_group(nodes.size(), kNoGroup), far_group(nodes.size(), kNoGroup);
      Side<S>& s = sides[0];
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (poll()) return;
        if (!nodes[i].live()) continue;
        const NodeRecord& rec = nodes[i].rec;
        if (center_test.passes(rec)) center_group[i] = group_by_key(rec);
        if (s.far.passes(rec)) far_group[i] = far_groups.of(rec);
      }
      if (center_test.failed || s.far.failed) return;
      // A pair's group: from a table when the pairs are few, else hashed.
      const std::size_t width = far_groups.size();
      const bool dense = std::size_t(key_groups.size()) * width <= 4096;
      std::vector<std::uint32_t> table(dense ? std::size_t(key_groups.size()) * width : 0, kNoGroup);
      auto count = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t cg = center_group[x], fg = far_group[y];
        if (cg == kNoGroup || fg == kNoGroup) return;
        std::uint32_t* at = nullptr;
        if (dense) {
          at = &table[std::size_t(cg) * width + fg];
        } else {
          at = &pair_group.try_emplace((std::uint64_t(cg) << 32) | fg, kNoGroup).first->second;
        }
        if (*at == kNoGroup) {
          *at = std::uint32_t(groups.size());
          groups.push_back(Group{nodes[x].rec.id, nodes[y].rec.id, 0, 0});
        }
        ++groups[*at].count;
      };
      for_each_listed(s, count);
    }
  };

  // count(DISTINCT centre) grouped by the far node's keys: the far groups
  // each centre reaches, as bits when they are few (else as pairs), then
  // one for each.
  auto count_distinct_far = [&]() {
    Side<S>& s = sides[0];
    std::vector<NodeId> far_first;  // per far group: its first far node
    std::vector<Wide> reached_by;   // per far group: the centres reaching it
    auto far_group_at = [&](const NodeRecord& rec) {
      const std::uint32_t fg = far_groups.of(rec);
      if (fg == far_first.size()) {
        far_first.push_back(rec.id);
        reached_by.push_back(0);
      }
      return fg;
    };
    QueryHashSet<std::pair<std::uint64_t, std::uint32_t>> pairs;
    // Reached from centre x (an index): far group fg, into x's bits.
    auto reach = [&](std::uint64_t& bits, std::uint64_t x, std::uint32_t fg) {
      if (fg < 64) bits |= std::uint64_t{1} << fg;
      else if (pairs.insert({x, fg}).second) ++reached_by[fg];
    };
    auto tally = [&](std::uint64_t bits) {
      for (; bits; bits &= bits - 1) ++reached_by[std::size_t(std::countr_zero(bits))];
    };
    bool scanned = false;
    if constexpr (ScansSlots<S>) {
      if (many) {
        scanned = true;
        const auto& nodes = store.node_slots();
        std::vector<std::uint8_t> center_ok(nodes.size(), 0);
        std::vector<std::uint32_t> far_group(nodes.size(), kNoGroup);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          if (poll()) return;
          if (!nodes[i].live()) continue;
          center_ok[i] = center_test.passes(nodes[i].rec);
          if (s.far.passes(nodes[i].rec)) far_group[i] = far_group_at(nodes[i].rec);
        }
        if (center_test.failed || s.far.failed) return;
        std::vector<std::uint64_t> bits(nodes.size(), 0);
        auto one = [&](std::uint32_t x, std::uint32_t y) {
          if (center_ok[x] && far_group[y] != kNoGroup) reach(bits[x], x, far_group[y]);
        };
        for_each_listed(s, one);
        if (poll.requested()) return;
        for (std::size_t i = 0; i < bits.size(); ++i) {
          if ((i & 0xfff) == 0 && poll()) return;
          tally(bits[i]);
        }
      }
    }
    if (!scanned) {
      far_group_of.assign(std::size_t(store.next_node_id()), kNoGroup);
      for_each_center([&](const NodeRecord& rec) {
        std::uint64_t walked = 1;
        if (!center_passes(rec)) return !poll(walked);
        std::uint64_t bits = 0;
        walked += for_each_step_hop(store, rec.id, s.d, s.walk_types, s.far, [&](const match_detail::Hop& h) {
          const std::uint32_t fg = far_group_by_id(h.to, far_group_at);
          if (fg != kNoGroup) reach(bits, rec.id, fg);
        });
        tally(bits);
        return !handover && !poll(walked);
      });
    }
    for (std::size_t fg = 0; fg < far_first.size(); ++fg)
      if (reached_by[fg] > 0) groups.push_back(Group{far_first[fg], far_first[fg], reached_by[fg], 0});
  };

  auto visit = [&](const NodeRecord& rec) -> bool {
    std::uint64_t walked = 1;
    if (!center_passes(rec)) return !poll(walked);
    const NodeId b = rec.id;
    shared = 0;
    std::fill(shared_sums.begin(), shared_sums.end(), 0);
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side<S>& s = sides[k];
      s.count = s.counted ? degree_for(store, b, s.d, s.keys) : scan || tallied ? side_counts[k][b] : 0;
      s.bad = false;
      std::fill(s.totals.begin(), s.totals.end(), 0);
      std::fill(s.held.begin(), s.held.end(), 0);
      std::fill(s.magnitudes.begin(), s.magnitudes.end(), 0);
      for (auto& e : s.extremes) e.second = Extreme{};
    }
    if (shared_by_degree) shared = degree_for(store, b, sides[0].d, common_keys);
    else if (scan && !shared_known) shared = shared_at[b];
    for (std::size_t k = 0; k < sides.size() && !scan && !tallied; ++k) {
      Side<S>& s = sides[k];
      if (s.counted) {
        if (s.count == 0) break;
        continue;
      }
      const bool finds_shared = sides.size() == 2 && k == walker && !shared_known;
      walked += for_each_step_hop(store, b, s.d, s.walk_types, s.far, [&](const match_detail::Hop& h) {
        ++s.count;
        if (finds_shared) take_shared(b, h);
        if (!s.reads()) return;
        // An Integer from the far label's column where it has one, else
        // the record (fetched once).
        const NodeRecord* far = nullptr;
        bool fetched = false;
        auto record = [&] {
          if (!fetched) far = store.get_node(h.to);
          fetched = true;
          return far;
        };
        auto column = [&](const auto& probe, std::int64_t& x) {
          if constexpr (match_detail::ProbesColumns<S>) {
            return probe && probe->find(h.to, x) == Probe::Found::Integer;
          }
          return false;
        };
        for (std::size_t k = 0; k < s.extremes.size(); ++k) {
          auto& [j, e] = s.extremes[k];
          const bool least = plan.items[center_extremes[j]].kind == CountItem::Kind::Min;
          std::int64_t x = 0;
          if (column(s.extreme_columns[k], x) ? !e.take(least, x, nullptr)
                                               : !record() || !e.take(least, far->properties.find(plan.items[center_extremes[j]].key)))
            s.bad = true;
        }
        for (std::size_t j = 0; j < s.sums.size(); ++j) {
          std::int64_t x;
          bool held = true;
          if (!column(s.sum_columns[j], x) && !integer_at(record(), plan.items[s.sums[j]].key, x, &held)) {
            s.bad = true;
            continue;
          }
          s.totals[j] += x;
          s.held[j] += held;
          s.magnitudes[j] += x < 0 ? -Wide(x) : Wide(x);
        }
      });
      if (s.count == 0) break;  // no match through b
    }
    Wide count = sides.empty() ? 1 : Wide(sides[0].count);
    if (sides.size() == 2) count = count * Wide(sides[1].count) - Wide(shared);
    // An optional step that matched nothing still makes b's row.
    const Wide matched = count;
    if (plan.optional && count == 0) count = 1;
    if (count == 0) return !poll(walked);
    if (!sides.empty() && (sides[0].bad || (sides.size() == 2 && sides[1].bad))) {
      handover = true;
      return false;
    }
    std::fill(sums.begin(), sums.end(), 0);
    bool exact = true;
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const Wide others = sides.size() == 2 ? Wide(sides[1 - k].count) : 1;
      for (std::size_t j = 0; j < sides[k].sums.size(); ++j) {
        const std::uint32_t i = sides[k].sums[j];
        exact = exact && times(sides[k].totals[j], others, sums[i]);
        sums[i] -= shared_sums[i];
        // (Averages over a far node: one step, so `others` is 1.)
        if (plan.items[i].kind == CountItem::Kind::Avg) {
          present[i] = sides[k].held[j];
          magnitude[i] = sides[k].magnitudes[j];
        }
      }
    }
    for (std::size_t j = 0; j < center_sums.size(); ++j) {
      const std::uint32_t i = center_sums[j];
      std::int64_t x = 0;
      bool held = true;
      if (!column_integer(j, x)) {
        const PropertyValue* pv = rec.properties.find(plan.items[i].key);
        held = pv && !pv->is_null();
        if (held && !pv->is(PropertyKind::Integer)) {
          handover = true;
          return false;
        }
        x = held ? pv->as_int() : 0;
      }
      exact = exact && times(Wide(x), count, sums[i]);
      if (plan.items[i].kind == CountItem::Kind::Avg) {
        present[i] = held ? count : 0;
        exact = exact && times(Wide(x < 0 ? -Wide(x) : Wide(x)), count, magnitude[i]);
      }
    }
    std::uint32_t at = 0;
    if (plan.grouped) {
      at = plan.by_node ? std::uint32_t(groups.size()) : group_at(rec);
      if (handover) return false;
      if (plan.first_seen && b < group_of.size()) group_of[b] = at;
      if (at == groups.size()) new_group(b);
    }
    Group& g = groups[at];
    exact = exact && add_to(g.count, count) && add_to(g.matched, matched);
    if (any_sums)
      for (std::size_t i = 0; i < ni; ++i) exact = exact && add_to(group_sums[at * ni + i], sums[i]);
    if (any_averages)
      for (std::size_t i = 0; i < ni; ++i)
        exact = exact && add_to(group_present[at * ni + i], present[i]) &&
                add_to(group_magnitude[at * ni + i], magnitude[i]);
    for (std::size_t j = 0; j < center_extremes.size(); ++j)
      if (plan.items[center_extremes[j]].node == plan.center)
        exact = exact && take_extreme(j, rec, group_extremes[at * center_extremes.size() + j]);
    for (const Side<S>& side : sides)
      for (const auto& [j, e] : side.extremes)
        exact = exact && group_extremes[at * center_extremes.size() + j].take(
                             plan.items[center_extremes[j]].kind == CountItem::Kind::Min, e);
    if (!exact) {
      handover = true;
      return false;
    }
    return !poll(walked);
  };

  // The centre's candidates: the nodes of its first label, else all; a
  // lone node tested by one label at most is counted by its label.
  // The cycle (a)-[r1]-(b)-[r2]-(a), around each a: the relationships that
  // come back to a are counted by the b they come from; each r1 to a b
  // then makes as many matches as came back from it, less r1 itself when
  // it also comes back (a match never uses one relationship twice).
  NodeTester<S> cycle_far(cx, plan.nodes[plan.cycle ? 1 : 0], base, plan.cycle);
  std::vector<std::uint32_t> back;  // by node id: the relationships back from it
  std::vector<NodeId> touched;      // the nodes with some, for the reset
  std::vector<RelId> back_rels;     // the relationships back, sorted
  StepTypes out_types, back_types;
  auto visit_cycle = [&](const NodeRecord& rec) {
    std::uint64_t walked = 1;
    if (!center_passes(rec)) return !poll(walked);
    const NodeId a = rec.id;
    touched.clear();
    back_rels.clear();
    walked += for_each_step_hop(store, a, reversed(plan.steps[1].direction), back_types, cycle_far,
                                [&](const match_detail::Hop& h) {
                                  if (h.to >= back.size()) {
                                    handover = true;  // (ids are below the next one)
                                    return;
                                  }
                                  if (back[h.to]++ == 0) touched.push_back(h.to);
                                  if (plan.unique && !plan.semi) back_rels.push_back(h.id);
                                });
    if ((touched.empty() && !plan.negated) || handover) return !handover && !poll(walked);
    std::sort(back_rels.begin(), back_rels.end());
    Wide n = 0;
    walked += for_each_step_hop(store, a, plan.steps[0].direction, out_types, cycle_far, [&](const match_detail::Hop& h) {
      if (h.to >= back.size()) {
        handover = true;  // (ids are below the next one)
        return;
      }
      // A way back asked about only counts the step's match once.
      if (plan.semi) n += (back[h.to] > 0) != plan.negated;
      else n += back[h.to];
      if (plan.unique && !plan.semi && std::binary_search(back_rels.begin(), back_rels.end(), h.id)) --n;
    });
    for (NodeId b : touched) back[b] = 0;
    if (!add_to(groups[0].count, n) || !add_to(groups[0].matched, n)) handover = true;
    return !handover && !poll(walked);
  };

  // A variable-length step: from each centre that passes, the trails
  // (no relationship twice) of min_hops..max_hops steps whose last node
  // passes the far tests, walked depth first holding one trail, each
  // node's relationships listed when it is reached.
  NodeTester<S> trail_far(cx, plan.nodes[trails && plan.center == 0 ? 1 : 0], base, trails);
  StepTypes trail_types;
  if (trails) trail_types.resolve(store, plan.steps[0].types);
  struct TrailFrame {
    std::size_t begin, end;
  };
  std::vector<match_detail::Hop> trail_hops;
  std::vector<TrailFrame> trail_frames;
  std::vector<RelId> trail;
  FlatHashSet<RelId> trail_used;
  auto visit_trails = [&](const NodeRecord& rec) -> bool {
    std::uint64_t walked = 1;
    if (!center_passes(rec)) return !poll(walked);
    const CountStep& st = plan.steps[0];
    const Direction d = plan.center == 0 ? st.direction : reversed(st.direction);
    const TypeTest type{&st.types};
    // (A short trail is searched in place; a long one keeps a set.)
    const bool short_trails = st.max_hops <= 16;
    auto used = [&](RelId r) {
      return short_trails ? std::find(trail.begin(), trail.end(), r) != trail.end() : trail_used.contains(r);
    };
    auto list = [&](NodeId n) {
      const std::size_t begin = trail_hops.size();
      if (trail.size() < st.max_hops)
        match_detail::for_each_hop(
            store, n, d,
            [&](const match_detail::Hop& h) {
              ++walked;
              if (type(h.rec->rel_type) && !used(h.id)) trail_hops.push_back(h);
              return true;
            },
            &trail_types);
      trail_frames.push_back(TrailFrame{begin, trail_hops.size()});
    };
    Wide found = st.min_hops == 0 && trail_far.passes(rec.id) ? 1 : 0;
    list(rec.id);
    while (!trail_frames.empty()) {
      if (poll(walked)) return false;
      walked = 0;
      TrailFrame& f = trail_frames.back();
      if (f.end > f.begin) {
        const match_detail::Hop h = trail_hops[--f.end];
        trail.push_back(h.id);
        if (!short_trails) trail_used.insert(h.id);
        if (trail.size() >= st.min_hops && trail_far.passes(h.to)) ++found;
        list(h.to);
        continue;
      }
      trail_hops.resize(f.begin);
      trail_frames.pop_back();
      if (!trail_frames.empty()) {
        if (!short_trails) trail_used.erase(trail.back());
        trail.pop_back();
      }
    }
    groups[0].count += found;
    groups[0].matched += found;
    return true;
  };

  if (plan.cycle) {
    back.assign(std::size_t(store.next_node_id()), 0);
    out_types.resolve(store, plan.steps[0].types);
    back_types.resolve(store, plan.steps[1].types);
    if (!handover && !poll.requested()) for_each_center(visit_cycle);
    if (cycle_far.failed) return None();
  } else if (plan.pair) {
    bool scanned = false;
    if constexpr (ScansSlots<S>) {
      if (many) {
        scan_pairs();
        scanned = true;
      }
    }
    if (!scanned) {
      far_group_of.assign(std::size_t(store.next_node_id()), kNoGroup);
      if (!handover && !poll.requested()) for_each_center(visit_pair);
    }
  } else if (plan.distinct_far) {
    count_distinct_far();
  } else if (plan.end_group >= 0) {
    if (end_shares && !loops_only && (sides[0].d != sides[1].d || sides[0].d == Direction::Both)) return None();
    end_weight.assign(std::size_t(store.next_node_id()), 0);
    if (!handover && !poll.requested()) for_each_center(visit_end);
    // The end nodes reached, each once, into their groups.
    for (std::size_t id = 0; id < end_weight.size() && !handover; ++id) {
      if (end_weight[id] == 0) continue;
      if ((id & 0xfff) == 0 && poll()) break;
      const NodeRecord* rec = store.get_node(NodeId(id));
      if (!rec) {
        handover = true;
        break;
      }
      const std::uint32_t at = plan.by_node ? std::uint32_t(groups.size()) : group_by_key(*rec);
      if (at == groups.size()) new_group(NodeId(id));
      if (!add_to(groups[at].count, end_weight[id])) handover = true;
    }
  } else if (handover || poll.requested()) {
  } else if (trails) {
    for_each_center(visit_trails);
    if (trail_far.failed) return None();
  } else if (plan.steps.empty() && !plan.grouped && ct.labels.size() <= 1 && ct.conjuncts.empty() && !ct.properties &&
             !any_sums && !any_averages && center_extremes.empty()) {
    groups[0].count = groups[0].matched = Wide(candidates);
  } else if (!lone_by_columns() && !poll.requested()) {
    for_each_center(visit);
  }
  if (poll.requested()) return err(interrupted_error());
  if (handover || center_test.failed) return None();
  for (const Side<S>& s : sides)
    if (s.far.failed) return None();

  // The rows, each group's items in the layout the grouping path makes.
  const Layout* layout = cx.state.layouts.of(plan.columns);
  std::vector<Row> rows;
  rows.reserve(groups.size());
  if (plan.counts_groups) {
    // One row: the groups whose value is not Null, the same for every input row.
    std::int64_t n = plan.by_node ? std::int64_t(groups.size()) : 0;
    if (!plan.by_node)
      for (const PropertyValue* v : key_groups.values()) n += v != nullptr;
    Row::Values values(plan.columns.size());
    for (std::size_t i = 0; i < ni; ++i) values[plan.slot[i]] = Value::integer(input_rows ? n : 0);
    rows.emplace_back(layout, std::move(values));
    groups.clear();
  }
  for (std::size_t at = 0; at < groups.size(); ++at) {
    QUARL_POLL(poll());
    const Group& g = groups[at];
    Row::Values values(plan.columns.size());
    const NodeRecord* center = plan.grouped ? store.get_node(g.center) : nullptr;
    for (std::size_t i = 0; i < ni; ++i) {
      const CountItem& it = plan.items[i];
      Value& v = values[plan.slot[i]];
      Wide x = 0;
      switch (it.kind) {
        case CountItem::Kind::Count:
        case CountItem::Kind::Sum:
          if (!times(it.kind == CountItem::Kind::Sum ? group_sums[at * ni + i]
                     : it.matched                    ? g.matched
                                                     : g.count,
                     Wide(input_rows), x))
            return None();
          // A count past 64 bits is never reached; a sum saturates as the
          // written order's exact sum does.
          if (x > Wide(INT64_MAX)) v = Value::integer(INT64_MAX);
          else if (x < Wide(INT64_MIN)) v = Value::integer(INT64_MIN);
          else v = Value::integer(std::int64_t(x));
          break;
        case CountItem::Kind::Avg: {
          // As the written order: a sum in floats, exact here, over the
          // rows with a value (none: Null).
          constexpr Wide kExact = Wide(1) << 53;
          Wide n = 0, s = 0, m = 0;
          if (!times(group_present[at * ni + i], Wide(input_rows), n) ||
              !times(group_sums[at * ni + i], Wide(input_rows), s) ||
              !times(group_magnitude[at * ni + i], Wide(input_rows), m) || m > kExact || n > kExact)
            return None();
          if (n != 0) v = Value::floating(double(s) / double(n));
          break;
        }
        case CountItem::Kind::Min:
        case CountItem::Kind::Max: {
          // Null over no rows, or over Nulls only.
          if (input_rows == 0) break;
          const std::size_t j =
              std::size_t(std::find(center_extremes.begin(), center_extremes.end(), std::uint32_t(i)) -
                          center_extremes.begin());
          const Extreme& e = group_extremes[at * center_extremes.size() + j];
          if (e.kind == Extreme::Kind::Integer) v = Value::integer(e.integer);
          else if (e.kind == Extreme::Kind::String) v = property_value_to_value_copy(*e.string);
          break;
        }
        case CountItem::Kind::GroupNode: {
          const VarUse use = plan.reads ? plan.reads->of(it.variable) : VarUse::Full;
          if (use == VarUse::Full) {
            v = Value::node(node_value_from_record(center->id, center->labels, center->properties));
            break;
          }
          NodeValue n;
          n.id = center->id;
          if (use == VarUse::Properties)
            if (auto keys = plan.reads->keys.find(it.variable); keys != plan.reads->keys.end())
              for (const std::string& k : keys->second)
                if (const PropertyValue* pv = center->properties.find(k))
                  n.properties.push_back_unique(k, property_value_to_value_copy(*pv));
          v = Value::node(std::move(n));
          break;
        }
        case CountItem::Kind::GroupComputed:
          v = group_key_values[at][std::size_t(std::count_if(plan.items.begin(), plan.items.begin() + i, [](const CountItem& x) {
            return x.kind == CountItem::Kind::GroupProperty || x.kind == CountItem::Kind::GroupComputed;
          }))];
          break;
        case CountItem::Kind::GroupProperty: {
          const NodeRecord* at_node =
              (plan.pair || plan.distinct_far) && it.node != plan.center ? store.get_node(g.far) : center;
          if (const PropertyValue* pv = at_node->properties.find(it.key)) v = property_value_to_value_copy(*pv);
          break;
        }
        case CountItem::Kind::Groups:
          // (Counted above, but for groups by far nodes.)
          if (plan.distinct_far) v = Value::integer(std::int64_t(g.count));
          break;
      }
    }
    rows.emplace_back(layout, std::move(values));
  }

  // The groups' rows in the order the written walk first meets them (see
  // CountPlan::first_seen); false when that order is not known.
  auto first_seen = [&]() -> Result<bool, ExecutorError> {
    auto order = first_seen_order(cx, plan, base, group_of, rows.size());
    if (!order.ok()) return err(std::move(order).error());
    if (!*order) return false;
    std::vector<Row> seen(rows.size());
    for (std::size_t g = 0; g < rows.size(); ++g) seen[(**order)[g]] = std::move(rows[g]);
    rows = std::move(seen);
    return true;
  };

  // ORDER BY, SKIP and LIMIT: any error hands over; so does a tie or mixed
  // kinds among the keys, unless the rows can be put in the written order
  // first (a stable sort then keeps it).
  auto window = evaluate_row_window(cx, p, base);
  if (!window.ok()) return None();
  std::vector<std::uint32_t> kept;
  if (p.order_by && !rows.empty()) {
    auto keys = projection_detail::projected_row_keys(cx, p, rows, base);
    if (!keys.ok()) return None();
    auto decided = rows_decided_by_order(*keys, *p.order_by, *window, poll);
    if (interrupt_requested()) return err(interrupted_error());
    if (!decided) {
      if (!plan.first_seen || !QUARL_TRY(first_seen())) return None();
      return None(QUARL_TRY(
          projection_detail::finish(cx, p, base, std::move(rows), {}, p.order_by->size(), {}, true, &*window)));
    }
    kept = std::move(*decided);
  } else {
    if (plan.first_seen && !plan.any_order && !QUARL_TRY(first_seen())) return None();
    const std::uint64_t n = rows.size();
    const std::uint64_t first = std::min<std::uint64_t>(window->skip, n);
    const std::uint64_t end = window->limit ? std::min<std::uint64_t>(n, first + *window->limit) : n;
    for (std::uint64_t i = first; i < end; ++i) kept.push_back(std::uint32_t(i));
  }
  ProjectionOutput out;
  out.rows.reserve(kept.size());
  for (std::uint32_t i : kept) out.rows.push_back(std::move(rows[i]));
  return None(std::move(out));
}

namespace count_detail {

// The plan over `rows` when none of the pattern's names is bound yet (the
// matches are then the same for every input row); none otherwise.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> run_unbound(const EvalContext<S>& cx, const CountPlan& plan,
                                                                   const Projection& p, const std::vector<Row>& rows,
                                                                   const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  for (NameId n : plan.variables)
    if (base.lookup(n)) return None();
  const Layout* seen = nullptr;
  for (const Row& r : rows) {
    QUARL_POLL(cx.state.poll());
    if (r.layout() == seen) continue;
    seen = r.layout();
    for (NameId n : plan.variables)
      if (seen->slot_of(n) >= 0) return None();
  }
  return run_count_plan(cx, plan, p, rows.size(), base);
}

// The matches of one step counted per pair of values `left` (a property
// of one end) and `right` (of the other), as `RETURN left, right,
// count(*)` counts them, in any order. None where the plans do not take
// that grouping, or where the values tell most nodes apart (ids): the
// pairs would then be about as many as the matches, and walking is cheaper.
struct PairCount {
  Value left, right;
  std::int64_t n = 0;
};
template <GraphBackend S>
Result<std::optional<std::vector<PairCount>>, ExecutorError> pair_counts(const EvalContext<S>& cx,
                                                                         const MatchClause& counted,
                                                                         const Expression& left,
                                                                         const Expression& right,
                                                                         const std::vector<Row>& rows,
                                                                         const Bindings& base, bool unique,
                                                                         const plan::Statistics& stats) {
  using None = std::optional<std::vector<PairCount>>;
  using E = Expression;
  // RETURN left AS k0, right AS k1, count(*) AS n ORDER BY k0, k1 (the
  // order the plan asks for; the groups then come in any order).
  Projection pairs;
  ProjectionItemList list;
  std::vector<OrderItem> order;
  const char* names[3] = {"\x01pair0", "\x01pair1", "\x01pairs"};
  for (int i = 0; i < 3; ++i) {
    ProjectionItem it;
    it.expression = i == 0 ? clone_expression(left) : i == 1 ? clone_expression(right) : E(E::CountAll{});
    it.alias = names[i];
    QUARL_CHECK(prepare_expression(cx.state, it.expression));
    list.items.push_back(std::move(it));
    if (i < 2) {
      OrderItem o;
      o.expression = E(E::Variable{names[i], kNoName, false});
      QUARL_CHECK(prepare_expression(cx.state, o.expression));
      order.push_back(std::move(o));
    }
  }
  pairs.items.v = std::move(list);
  pairs.order_by = std::move(order);
  auto plan = QUARL_TRY(plan_count(cx.state, counted, pairs, base.parameters, &stats));
  if (!plan || !plan->pair) return None();
  double pairs_held = 1;
  for (const CountItem& it : plan->items) {
    if (it.kind != CountItem::Kind::GroupProperty) continue;
    const std::vector<std::string>& labels = plan->nodes[it.node].labels;
    if (labels.empty()) {
      pairs_held *= double(stats.node_count());
      continue;
    }
    const std::string* label = &labels[0];
    for (const std::string& l : labels)
      if (stats.label_count(l) < stats.label_count(*label)) label = &l;
    pairs_held *= plan::estimated_values(stats.value_sample(*label, it.key), double(stats.label_count(*label)));
  }
  double steps = 0;
  if (plan->steps[0].types.empty())
    steps = double(stats.relationship_count());
  else
    for (const std::string& t : plan->steps[0].types) steps += double(stats.type_count(t));
  if (pairs_held * 8 > steps) return None();
  plan->unique = unique;
  pairs.order_by.reset();
  plan->any_order = true;
  auto out = QUARL_TRY(run_unbound(cx, *plan, pairs, rows, base));
  if (!out) return None();
  const NameId k0 = cx.state.names.intern(names[0]), k1 = cx.state.names.intern(names[1]),
               n = cx.state.names.intern(names[2]);
  std::vector<PairCount> made;
  made.reserve(out->rows.size());
  for (const Row& r : out->rows) {
    const Value *a = r.find(k0), *b = r.find(k1), *c = r.find(n);
    if (!a || !b || !c || !c->is(ValueKind::Integer)) return None();
    made.push_back(PairCount{*a, *b, c->as_int()});
  }
  return None(std::move(made));
}

// The groups of `key` in the order the written walk first meets them, as
// `RETURN key, count(*)` (no ORDER BY) lists them where the counting plans
// know that order; none elsewhere.
template <GraphBackend S>
Result<std::optional<std::vector<Value>>, ExecutorError> first_seen_keys(const EvalContext<S>& cx,
                                                                      const MatchClause& counted,
                                                                      const Expression& key,
                                                                      const std::vector<Row>& rows,
                                                                      const Bindings& base, bool unique,
                                                                      const plan::Statistics& stats) {
  using None = std::optional<std::vector<Value>>;
  Projection groups;
  ProjectionItemList list;
  const char* names[2] = {"\x01group", "\x01groups"};
  for (int i = 0; i < 2; ++i) {
    ProjectionItem it;
    it.expression = i == 0 ? clone_expression(key) : Expression(Expression::CountAll{});
    it.alias = names[i];
    QUARL_CHECK(prepare_expression(cx.state, it.expression));
    list.items.push_back(std::move(it));
  }
  groups.items.v = std::move(list);
  auto plan = QUARL_TRY(plan_count(cx.state, counted, groups, base.parameters, &stats));
  if (!plan || !plan->first_seen || plan->pair) return None();
  plan->unique = unique;
  auto out = QUARL_TRY(run_unbound(cx, *plan, groups, rows, base));
  if (!out) return None();
  const NameId k = cx.state.names.intern(names[0]);
  std::vector<Value> made;
  made.reserve(out->rows.size());
  for (const Row& r : out->rows) {
    const Value* v = r.find(k);
    if (!v) return None();
    made.push_back(*v);
  }
  return None(std::move(made));
}

// An Integer sum and average folded from pairs' counts: n matches of x
// add n * x. Its values: none where the written order's would differ (a
// sum beyond 64 bits; an average whose float sum, made one value at a
// time, would not be exact: magnitudes beyond 2^53).
struct PairSums {
  Wide sum = 0, held = 0, magnitude = 0;
  void add(std::int64_t n, std::int64_t x) {
    sum += Wide(n) * x;
    held += n;
    magnitude += Wide(n) * (x < 0 ? -Wide(x) : Wide(x));
  }
  std::optional<Value> total() const {
    if (sum > INT64_MAX || sum < INT64_MIN) return std::nullopt;
    return Value::integer(std::int64_t(sum));
  }
  std::optional<Value> average() const {
    if (magnitude > Wide(1) << 53) return std::nullopt;
    return held > 0 ? Value::floating(double(std::int64_t(sum)) / double(std::int64_t(held))) : Value();
  }
};

// Counts, sums and averages of one step, ungrouped, where what they read
// (or a WHERE conjunct of the two ends, `a.x < b.y`, `b.y > a.x + 10`) is
// one property of each end, the rest of the WHERE one the counting plan
// takes: the matches counted per pair of the two values, as `RETURN a.x,
// b.y, count(*)` counts them, and each pair the conjunct holds for adding n
// times what it reads (`sum(b.y - a.x)` adds n * (y - x)). Integer sums
// only, exact (Float sums are never regrouped); an expression failing on a
// pair hands the query to the written order. None where the plans do not
// take that grouping, or the projection is another.
template <GraphBackend S>
[[gnu::noinline]] Result<std::optional<ProjectionOutput>, ExecutorError> count_by_pairs(const EvalContext<S>& cx,
                                                                      const MatchClause& clause, const Projection& p,
                                                                      const std::vector<Row>& rows,
                                                                      const Bindings& base, bool unique,
                                                                      const plan::Statistics& stats) {
  using None = std::optional<ProjectionOutput>;
  using E = Expression;
  if (p.distinct || p.order_by || p.skip || p.limit || p.items.has_star()) return None();
  // The conjunct reading one property of each end (`a.x < b.y`,
  // `b.y > a.x + 10`): the two values read.
  std::optional<PropertyName> reads[2];
  std::optional<CountConjunct> cross;
  std::optional<Expression> rest;
  if (clause.where_clause) {
    CrossConjunct split =
        cross_conjunct(*clause.where_clause, [](const PropertyName&, const PropertyName&) { return true; });
    rest = std::move(split.rest);
    if (split.cross) {
      reads[0] = std::move(split.reads[0]);
      reads[1] = std::move(split.reads[1]);
      cross.emplace();
      cross->shell = std::move(*split.cross);
    }
  }
  // (Else the first two properties of different nodes the items read.)
  const char* part_names[2] = {"\x01pair0", "\x01pair1"};
  const NameId parts[2] = {cx.state.names.intern(part_names[0]), cx.state.names.intern(part_names[1])};
  // An item's expression with each read made a part variable; false where
  // it reads anything else, or may differ between two evaluations.
  auto substitute = [&](Expression& e) {
    return shell_of_reads(e, [&](Expression& x) {
      auto r = property_read(x);
      if (!r) return false;
      for (int i = 0; i < 2; ++i) {
        if (!reads[i]) {
          if (i == 1 && reads[0]->first == *r->variable) return false;
          reads[i].emplace(*r->variable, *r->key);
        }
        if (reads[i]->first == *r->variable && reads[i]->second == *r->key) {
          x = E(E::Variable{part_names[i], parts[i], false});
          return true;
        }
      }
      return false;
    });
  };
  if (cross) {
    if (!substitute(cross->shell)) return None();
    cross->parts.assign(parts, parts + 2);
    cross->keys.assign(2, std::string());
    QUARL_CHECK(prepare_expression(cx.state, cross->shell));
  }
  enum class Kind : std::uint8_t { Count, CountOf, Sum, Avg };
  struct Item {
    Kind kind = Kind::Count;
    CountConjunct shell;  // (over the two parts)
    Wide present = 0;     // the rows where the shell is not Null
    PairSums sums;
  };
  std::vector<Item> items;
  bool reads_values = false;
  for (const ProjectionItem& it : p.items.items()) {
    const E& e = unwrapped(it.expression);
    Item item;
    if (!e.is<E::CountAll>()) {
      const auto* f = e.get_if<FunctionCall>();
      if (!f || !f->namespace_.empty() || f->distinct || f->arguments.size() != 1) return None();
      const auto kind = aggregate_kind(f->name);
      const E& arg = unwrapped(f->arguments[0]);
      if (kind == AggregateKind::Count && arg.is<E::Variable>()) {
        item.kind = Kind::Count;  // (a variable of the match is never Null)
      } else {
        if (kind != AggregateKind::Count && kind != AggregateKind::Sum && kind != AggregateKind::Avg) return None();
        item.kind = kind == AggregateKind::Count ? Kind::CountOf : kind == AggregateKind::Sum ? Kind::Sum : Kind::Avg;
        item.shell.shell = clone_expression(arg);
        if (!substitute(item.shell.shell)) return None();
        item.shell.parts.assign(parts, parts + 2);
        item.shell.keys.assign(2, std::string());
        QUARL_CHECK(prepare_expression(cx.state, item.shell.shell));
        reads_values = true;
      }
    }
    items.push_back(std::move(item));
  }
  if ((!cross && !reads_values) || !reads[0] || !reads[1]) return None();
  MatchClause counted = clause;
  counted.where_clause = std::move(rest);
  if (counted.where_clause) QUARL_CHECK(prepare_expression(cx.state, *counted.where_clause));
  auto read_of = [](const std::pair<std::string, std::string>& r) {
    E::PropertyAccess a;
    a.object = Owned<Expression>(E(E::Variable{r.first, kNoName, false}));
    a.key = r.second;
    return E(std::move(a));
  };
  auto pairs = QUARL_TRY(pair_counts(cx, counted, read_of(*reads[0]), read_of(*reads[1]), rows, base, unique, stats));
  if (!pairs) return None();
  Wide total = 0;
  for (const PairCount& pc : *pairs) {
    QUARL_POLL(cx.state.poll());
    Value both[2] = {pc.left, pc.right};
    if (cross) {
      auto holds = evaluate_shell_over(cx, *cross, both, base);
      if (!holds.ok()) return None();
      if (!is_truthy(*holds)) continue;
    }
    total += pc.n;
    for (Item& it : items) {
      if (it.kind == Kind::Count) continue;
      auto v = evaluate_shell_over(cx, it.shell, both, base);
      if (!v.ok()) return None();
      if (v->is_null()) continue;
      it.present += pc.n;
      if (it.kind == Kind::CountOf) continue;
      if (!v->is(ValueKind::Integer)) return None();
      it.sums.add(pc.n, v->as_int());
    }
  }
  // One row.
  std::vector<NameId> columns;
  Row::Values values;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    columns.push_back(intern_column_name(cx.state.names, p.items.items()[i]));
    std::optional<Value> v;
    if (it.kind == Kind::Count || it.kind == Kind::CountOf) {
      const Wide n = it.kind == Kind::Count ? total : it.present;
      if (n <= INT64_MAX) v = Value::integer(std::int64_t(n));
    } else {
      v = it.kind == Kind::Sum ? it.sums.total() : it.sums.average();
    }
    if (!v) return None();
    values.push_back(std::move(*v));
  }
  ProjectionOutput result;
  result.rows.emplace_back(cx.state.layouts.of(columns), std::move(values));
  return None(std::move(result));
}

// Sums and averages of one end's property grouped by a property of the
// other end of one step (`RETURN a.k AS g, sum(b.v), count(*) ORDER BY
// g`): the matches counted per pair of the two values, and the pairs of
// each group folded (n matches of value v add n * v). Integer values only
// (Float sums are never regrouped), exact, and an ORDER BY that decides
// every row or, without one, the groups' first-seen order known; none
// otherwise.
template <GraphBackend S>
[[gnu::noinline]] Result<std::optional<ProjectionOutput>, ExecutorError> sums_by_pairs(const EvalContext<S>& cx,
                                                                     const MatchClause& clause, const Projection& p,
                                                                     const std::vector<Row>& rows,
                                                                     const Bindings& base, bool unique,
                                                                     const plan::Statistics& stats) {
  using None = std::optional<ProjectionOutput>;
  using E = Expression;
  if (p.distinct || p.items.has_star()) return None();
  enum class Item : std::uint8_t { Key, Count, Sum, Avg };
  std::vector<Item> items;
  std::optional<PropertyRead> key, value;
  std::vector<std::string> counted;  // variables counted
  auto same = [](const std::optional<PropertyRead>& a, const PropertyRead& b) {
    return *a->variable == *b.variable && *a->key == *b.key;
  };
  for (const ProjectionItem& it : p.items.items()) {
    const E& e = unwrapped(it.expression);
    if (e.is<E::CountAll>()) {
      items.push_back(Item::Count);
      continue;
    }
    const auto* f = e.get_if<FunctionCall>();
    if (f && f->namespace_.empty() && !f->distinct && f->arguments.size() == 1) {
      const auto kind = aggregate_kind(f->name);
      const E& arg = unwrapped(f->arguments[0]);
      if (kind == AggregateKind::Count) {
        const auto* v = arg.get_if<E::Variable>();
        if (!v) return None();
        counted.push_back(v->name);
        items.push_back(Item::Count);
        continue;
      }
      auto r = property_read(arg);
      if (!r || (kind != AggregateKind::Sum && kind != AggregateKind::Avg) || (value && !same(value, *r)))
        return None();
      value = r;
      items.push_back(kind == AggregateKind::Sum ? Item::Sum : Item::Avg);
      continue;
    }
    auto r = property_read(e);
    if (!r || (key && !same(key, *r))) return None();
    key = r;
    items.push_back(Item::Key);
  }
  // A WHERE conjunct reading the key and one property of the other end
  // (`a.k = b.k`): tested on each pair, that property the pairs' second
  // value (the one summed, if any).
  MatchClause tested = clause;
  std::optional<CountConjunct> cross;
  std::optional<Expression> cross_read;
  const NameId parts[2] = {cx.state.names.intern("\x01pair0"), cx.state.names.intern("\x01pair1")};
  if (key && clause.where_clause) {
    auto is = [](const std::optional<PropertyRead>& r, const PropertyName& n) {
      return *r->variable == n.first && *r->key == n.second;
    };
    // (The key read first or second; the other read is of the other end.)
    CrossConjunct split = cross_conjunct(*clause.where_clause, [&](const PropertyName& a, const PropertyName& b) {
      const PropertyName* other = is(key, a) ? &b : is(key, b) ? &a : nullptr;
      return other && (!value || is(value, *other));
    });
    std::optional<Expression> rest = std::move(split.rest);
    if (split.cross) {
      const PropertyName& other = is(key, split.reads[0]) ? split.reads[1] : split.reads[0];
      cross.emplace();
      cross->shell = std::move(*split.cross);
      // Its reads made the pair's parts: the key's the first.
      shell_of_reads(cross->shell, [&](Expression& y) {
        const auto r = property_read(y);
        if (!r) return false;
        const bool is_key = same(key, *r);
        y = E(E::Variable{is_key ? "\x01pair0" : "\x01pair1", parts[is_key ? 0 : 1], false});
        return true;
      });
      E::PropertyAccess read;
      read.object = Owned<Expression>(E(E::Variable{other.first, kNoName, false}));
      read.key = other.second;
      cross_read = E(std::move(read));
      QUARL_CHECK(prepare_expression(cx.state, *cross_read));
      if (!value) value = property_read(*cross_read);
    }
    if (cross) {
      // (Groups met only by pairs the conjunct refuses: the first-seen
      // order is not known.)
      if (!p.order_by) return None();
      tested.where_clause = std::move(rest);
      if (tested.where_clause) QUARL_CHECK(prepare_expression(cx.state, *tested.where_clause));
      cross->parts.assign(parts, parts + 2);
      cross->keys.assign(2, std::string());
      QUARL_CHECK(prepare_expression(cx.state, cross->shell));
    }
  }
  if (!key || !value || *key->variable == *value->variable) return None();
  // (A node of the match is never Null: its count is the matches'.)
  for (const std::string& v : counted)
    if (v != *key->variable && v != *value->variable) return None();
  const Expression *key_expr = nullptr, *value_expr = cross_read ? &*cross_read : nullptr;
  bool sums = false;
  for (const ProjectionItem& it : p.items.items()) {
    const E& e = unwrapped(it.expression);
    if (auto r = property_read(e); r && same(key, *r)) key_expr = &e;
    if (const auto* f = e.get_if<FunctionCall>(); f && f->arguments.size() == 1)
      if (auto r = property_read(unwrapped(f->arguments[0])); r && same(value, *r)) {
        value_expr = &unwrapped(f->arguments[0]);
        sums = true;
      }
  }
  auto pairs = QUARL_TRY(pair_counts(cx, tested, *key_expr, *value_expr, rows, base, unique, stats));
  if (!pairs) return None();
  // The groups, by String or Integer key (other kinds: as written).
  struct Sums {
    Value key;
    Wide count = 0;
    PairSums sums;
  };
  std::vector<Sums> groups;
  FlatHashMap<std::string, std::uint32_t> by_string;
  FlatHashMap<std::int64_t, std::uint32_t> by_integer;
  for (const PairCount& pc : *pairs) {
    QUARL_POLL(cx.state.poll());
    if (cross) {
      Value both[2] = {pc.left, pc.right};
      auto holds = evaluate_shell_over(cx, *cross, both, base);
      if (!holds.ok()) return None();
      if (!is_truthy(*holds)) continue;
    }
    const std::uint32_t next = std::uint32_t(groups.size());
    std::uint32_t at = 0;
    if (pc.left.is(ValueKind::String)) at = by_string.try_emplace(std::string(pc.left.as_string()), next).first->second;
    else if (pc.left.is(ValueKind::Integer)) at = by_integer.try_emplace(pc.left.as_int(), next).first->second;
    else return None();
    if (at == next) groups.push_back(Sums{pc.left});
    Sums& g = groups[at];
    g.count += pc.n;
    if (pc.right.is_null() || !sums) continue;
    if (!pc.right.is(ValueKind::Integer)) return None();
    g.sums.add(pc.n, pc.right.as_int());
  }
  // The rows: the key first, then the aggregates, each name once.
  std::vector<NameId> columns;
  std::vector<std::uint32_t> slot;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < items.size(); ++i) {
      if ((items[i] == Item::Key) != (pass == 0)) continue;
      const NameId n = intern_column_name(cx.state.names, p.items.items()[i]);
      if (std::find(columns.begin(), columns.end(), n) == columns.end()) columns.push_back(n);
    }
  for (std::size_t i = 0; i < items.size(); ++i)
    slot.push_back(std::uint32_t(std::find(columns.begin(), columns.end(),
                                           intern_column_name(cx.state.names, p.items.items()[i])) -
                                 columns.begin()));
  const Layout* layout = cx.state.layouts.of(columns);
  std::vector<Row> made;
  made.reserve(groups.size());
  for (const Sums& g : groups) {
    Row::Values values(columns.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      Value& v = values[slot[i]];
      switch (items[i]) {
        case Item::Key: v = g.key; break;
        case Item::Count:
          if (g.count > INT64_MAX) return None();
          v = Value::integer(std::int64_t(g.count));
          break;
        case Item::Sum:
        case Item::Avg: {
          std::optional<Value> made_value = items[i] == Item::Sum ? g.sums.total() : g.sums.average();
          if (!made_value) return None();
          v = std::move(*made_value);
          break;
        }
      }
    }
    made.emplace_back(layout, std::move(values));
  }
  auto window = evaluate_row_window(cx, p, base);
  if (!window.ok()) return None();
  std::vector<std::uint32_t> kept;
  if (!p.order_by) {
    // Each group where the written walk first meets it.
    auto seen = QUARL_TRY(first_seen_keys(cx, clause, *key_expr, rows, base, unique, stats));
    if (!seen || seen->size() != groups.size()) return None();
    for (const Value& k : *seen) {
      std::optional<std::uint32_t> at;
      if (k.is(ValueKind::String)) {
        if (auto f = by_string.find(std::string(k.as_string())); f != by_string.end()) at = f->second;
      } else if (k.is(ValueKind::Integer)) {
        if (auto f = by_integer.find(k.as_int()); f != by_integer.end()) at = f->second;
      }
      if (!at) return None();
      kept.push_back(*at);
    }
    const std::size_t first = std::min<std::uint64_t>(window->skip, kept.size());
    const std::size_t end = window->limit ? std::min<std::uint64_t>(kept.size(), first + *window->limit) : kept.size();
    kept = std::vector<std::uint32_t>(kept.begin() + std::ptrdiff_t(first), kept.begin() + std::ptrdiff_t(end));
  } else if (!made.empty()) {
    auto keys = projection_detail::projected_row_keys(cx, p, made, base);
    if (!keys.ok()) return None();
    auto decided = rows_decided_by_order(*keys, *p.order_by, *window, cx.state.poll);
    if (interrupt_requested()) return err(interrupted_error());
    if (!decided) return None();
    kept = std::move(*decided);
  }
  ProjectionOutput out;
  out.rows.reserve(kept.size());
  for (std::uint32_t i : kept) out.rows.push_back(std::move(made[i]));
  return None(std::move(out));
}

}  // namespace count_detail

// The rows of `over`'s projection made of its aggregates' rows; none where
// an item fails there (the written order then runs).
template <GraphBackend S>
std::optional<ProjectionOutput> rows_over_aggregates(const EvalContext<S>& cx, const OverAggregates& over,
                                                     ProjectionOutput counted, const Bindings& base) {
  const Layout* layout = cx.state.layouts.of(over.columns);
  ProjectionOutput out;
  out.rows.reserve(counted.rows.size());
  for (const Row& r : counted.rows) {
    if (cx.state.poll()) return std::nullopt;  // (the written order stops)
    Bindings b = base;
    b.row = &r;
    Row::Values values(over.columns.size());
    for (std::size_t i = 0; i < over.made.size(); ++i) {
      auto v = evaluate_expression(cx, over.made[i], b);
      if (!v.ok()) return std::nullopt;
      values[i] = std::move(*v);
    }
    out.rows.emplace_back(layout, std::move(values));
  }
  return out;
}

template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> count_matches(const EvalContext<S>& cx,
                                                                     const MatchClause& clause,
                                                                     const Projection& p,
                                                                     const std::vector<Row>& rows,
                                                                     const Bindings& base, bool unique = true,
                                                                     const MatchUsage* reads = nullptr,
                                                                     bool any_order = false);

namespace count_detail {

// `plan`'s one row made of two counts: the items reading node `first` (and
// the plain counts), then the others, each as a projection of its own;
// none where one of them is not counted.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> count_each_end(
    const EvalContext<S>& cx, const MatchClause& clause, const Projection& p, const CountPlan& plan,
    std::uint32_t first, const std::vector<Row>& rows, const Bindings& base, bool unique, const MatchUsage* reads,
    bool any_order) {
  using None = std::optional<ProjectionOutput>;
  Projection parts[2];
  std::vector<NameId> columns;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const ProjectionItem& item = p.items.items()[i];
    const bool other = plan.items[i].reads_value() && plan.items[i].node != first;
    ProjectionItem copy{clone_expression(item.expression), item.alias, item.original_text};
    QUARL_CHECK(prepare_expression(cx.state, copy.expression));
    std::get<ProjectionItemList>(parts[other].items.v).items.push_back(std::move(copy));
    columns.push_back(intern_column_name(cx.state.names, item));
  }
  Row::Values values(columns.size());
  for (const Projection& part : parts) {
    auto out = QUARL_TRY(count_matches(cx, clause, part, rows, base, unique, reads, any_order));
    if (!out || out->rows.size() != 1) return None();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (const Value* v = out->rows[0].find(columns[i])) values[i] = *v;
  }
  ProjectionOutput joined;
  joined.rows.emplace_back(cx.state.layouts.of(columns), std::move(values));
  return None(std::move(joined));
}

}  // namespace count_detail

// A MATCH whose rows go straight into the aggregating projection `p`,
// counted without listing its matches when the plan takes it; none when
// the written order runs it. `unique`: false when the clause's two steps
// come from two written chains (the same relationship may take both);
// `reads`, `any_order`: see CountPlan.
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> count_matches(const EvalContext<S>& cx,
                                                                     const MatchClause& clause,
                                                                     const Projection& p,
                                                                     const std::vector<Row>& rows,
                                                                     const Bindings& base, bool unique,
                                                                     const MatchUsage* reads, bool any_order) {
  using None = std::optional<ProjectionOutput>;
  if (cx.state.plans != PlanMode::All || !counted_projection(p)) return None();
  try {
    if (auto over = over_aggregates(cx.state, p)) {
      auto counted = QUARL_TRY(count_matches(cx, clause, over->inner, rows, base, unique, reads, any_order));
      return counted ? rows_over_aggregates(cx, *over, std::move(*counted), base) : None();
    }
    const StoreStatistics<S> stats(cx.store);
    auto plan = QUARL_TRY(plan_count(cx.state, clause, p, base.parameters, &stats));
    if (!plan) {
      if (auto counted = QUARL_TRY(count_detail::count_by_pairs(cx, clause, p, rows, base, unique, stats)))
        return counted;
      return count_detail::sums_by_pairs(cx, clause, p, rows, base, unique, stats);
    }
    // A sum over the far node of one step, grouped by the other end's key,
    // walks every relationship; by pairs of values it does not.
    if (plan->grouped && !plan->by_node && plan->steps.size() == 1 && !plan->steps[0].var_length) {
      bool far_sums = false;
      for (const CountItem& it : plan->items) far_sums = far_sums || (it.reads_value() && it.node != plan->center);
      // (So is a WHERE conjunct of both ends, tested per pair.)
      if (far_sums || clause.where_clause)
        if (auto summed = QUARL_TRY(count_detail::sums_by_pairs(cx, clause, p, rows, base, unique, stats)))
          return summed;
    }
    // Ungrouped items reading the two ends of one step (`avg(a.x),
    // avg(b.y)`): each end's items counted on their own, around their end
    // (the other a degree), and the one row joined.
    if (!plan->grouped && plan->steps.size() == 1 && !plan->steps[0].var_length && !plan->optional &&
        !plan->pair && !p.distinct && !p.order_by && !p.skip && !p.limit &&
        plan->items.size() == p.items.items().size()) {
      std::optional<std::uint32_t> first;
      bool both = false;
      for (const CountItem& it : plan->items)
        if (it.reads_value()) {
          if (!first) first = it.node;
          both = both || it.node != *first;
        }
      if (both)
        if (auto joined = QUARL_TRY(count_detail::count_each_end(cx, clause, p, *plan, *first, rows, base, unique,
                                                                 reads, any_order)))
          return joined;
    }
    plan->unique = unique;
    plan->reads = reads;
    plan->any_order = any_order && !p.order_by;
    return count_detail::run_unbound(cx, *plan, p, rows, base);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

// The same for a MATCH of one node and an OPTIONAL MATCH of one step from
// it (plan_optional_count).
template <GraphBackend S>
Result<std::optional<ProjectionOutput>, ExecutorError> count_optional_matches(const EvalContext<S>& cx,
                                                                              const MatchClause& match,
                                                                              const MatchClause& optional,
                                                                              const Projection& p,
                                                                              const std::vector<Row>& rows,
                                                                              const Bindings& base) {
  using None = std::optional<ProjectionOutput>;
  if (cx.state.plans != PlanMode::All || !counted_projection(p)) return None();
  try {
    const StoreStatistics<S> stats(cx.store);
    const ValueMap* params = base.parameters ? base.parameters : &cx.state.parameters;
    auto plan = QUARL_TRY(plan_optional_count(cx.state, match, optional, p, params, &stats));
    if (!plan) return None();
    return count_detail::run_unbound(cx, *plan, p, rows, base);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory_error());
  }
}

}  // namespace quarl

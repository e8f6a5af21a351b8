// The commonest EXISTS subquery answered without the matcher: one MATCH of
// a single relationship from a node the caller binds,
// `EXISTS { MATCH (p)-[:T]->(f:L) WHERE f.k > $x }`, the WHERE absent or a
// comparison tested on the stored nodes (exists_impl.hpp's plan_filter).
//
// Such a subquery asks whether one neighbour passes, so the node's lists
// are walked directly and the first neighbour that passes ends the walk;
// no row is built and nothing per call is set up but the filter's value.
// Asked of many nodes, it answers the node test once for every stored node
// (NodeVerdicts) and then reads only relationships and a byte per
// neighbour: the neighbours' records, scattered over memory, cost more than
// one pass over all of them.
// Whenever it could answer differently from the general evaluation (the
// caller binds the pattern's other names, the start is no node, the
// comparison would fail), it declines and the general evaluation runs.
#pragma once

#include <absl/container/inlined_vector.h>

#include "executor/evaluator/form_plan.hpp"
#include "executor/matcher/conditions.hpp"
#include "executor/matcher/matcher.hpp"

namespace quarl {
namespace exists_detail {

struct HopForm {
  NameId start = kNoName;
  NameId rel = kNoName;  // kNoName: anonymous
  NameId end = kNoName;
  const RelPlan* step = nullptr;
  const NodePlan* node = nullptr;
};

// The form of a planned subquery when it is that one. `filter` names the
// variable its WHERE's comparison reads (kNoName: no such WHERE).
inline std::optional<HopForm> hop_form(const FormPlan& f, bool has_where, NameId filter) {
  if (f.parts.size() != 1) return std::nullopt;
  const ExistsPartPlan& part = f.parts[0];
  if (part.ret || part.clauses.size() != 1 || !part.streamable) return std::nullopt;
  const ExistsClausePlan& c = part.clauses[0];
  if (c.clause->kind() != Clause::Kind::Match || !c.pattern || c.pattern->parts.size() != 1) return std::nullopt;
  const PartPlan& pp = c.pattern->parts[0];
  if (pp.kind != PartPlan::Kind::Chain || pp.path_var != kNoName || pp.steps.size() != 1) return std::nullopt;
  const NodePlan& start = pp.start;
  const StepPlan& s = pp.steps[0];
  if (start.var == kNoName || !start.labels.empty() || start.props.kind != PropertyPlan::Kind::None)
    return std::nullopt;
  if (s.rel.variable_length || s.rel.props.kind != PropertyPlan::Kind::None ||
      s.node.props.kind != PropertyPlan::Kind::None)
    return std::nullopt;
  if (s.rel_earlier.kind != EarlierBinding::Kind::None || s.node_earlier.kind != EarlierBinding::Kind::None)
    return std::nullopt;
  if (has_where && (filter == kNoName || filter != s.node.var)) return std::nullopt;
  return HopForm{start.var, s.rel.var, s.node.var, &s.rel, &s.node};
}

// Whether a node carries every label of the pattern. Stores share one text
// per label, so a label found once is compared by address after (within
// one walk: a form may outlive a store).
class LabelTest {
 public:
  explicit LabelTest(const std::vector<std::string>& labels) : labels_(labels), hits_(labels.size(), nullptr) {}
  bool operator()(const LabelSet& have) const {
    if (have.size() >= LabelSet::kIndexedLabels) {
      // An indexed set answers each label at once.
      for (const std::string& l : labels_)
        if (!have.contains(l)) return false;
      return true;
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      bool found = false;
      for (const Symbol& s : have)
        if (s.data() == hits_[i] || (s.view() == labels_[i] && (hits_[i] = s.data()))) {
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  }

 private:
  const std::vector<std::string>& labels_;
  mutable absl::InlinedVector<const char*, 2> hits_;
};

template <class S>
concept WalksSlots = requires(const S& s, NodeId n, std::span<const std::uint32_t> keys) {
  s.for_each_outgoing_slot(n, [](std::uint32_t, const RelationshipRecord&) { return true; });
  s.for_each_incoming_slot(n, [](std::uint32_t, const RelationshipRecord&) { return true; });
  s.for_each_outgoing_slot_of_types(n, keys, [](std::uint32_t, const RelationshipRecord&) { return true; });
  s.for_each_incoming_slot_of_types(n, keys, [](std::uint32_t, const RelationshipRecord&) { return true; });
  s.node_slots().size();
};

// The node test's answer for every stored node, by slot, once it has been
// asked of a good share of them: a walk then reads a byte per neighbour
// instead of the neighbour's record. 0 fails, 1 passes, 2 the comparison
// fails. Kept while the store is unchanged and the filter's value the same.
struct NodeVerdicts {
  std::vector<std::uint8_t> by_slot;
  bool built = false;
  std::uint64_t changes = 0;  // the store's change count when built
  std::int64_t value = 0;     // the filter's value then (an integer)
  std::uint64_t asked = 0;    // node tests made without them
};

// Walks the lists of node `from` for the first neighbour that passes: 1
// found, 0 none, -1 the filter's comparison fails on a neighbour met
// before any passed. `walked` counts the relationships walked, `tested`
// the nodes read.
template <GraphBackend S>
int hop_exists(const S& store, NodeId from, const HopForm& h, const StepTypes& types, const NodeFilter* filter,
               RegexCache& regexes, std::uint64_t& walked, std::uint64_t* tested = nullptr) {
  TypeTest type{&h.step->types};
  LabelTest labels(h.node->labels);
  const bool read = !h.node->labels.empty() || filter;
  int found = 0;
  auto visit = [&](NodeId other, const RelationshipRecord& r) -> bool {
    ++walked;
    if (!type(r.rel_type)) return true;
    if (read) {
      if (tested) ++*tested;
      const NodeRecord* rec = store.get_node(other);
      if (!rec || !labels(rec->labels)) return true;
      if (filter) {
        int c = filter->compare(*rec, regexes);
        if (c == 0) return true;
        if (c < 0) {
          found = -1;
          return false;
        }
      }
    }
    found = 1;
    return false;
  };
  // A self-loop of an undirected pattern may be met twice: harmless here.
  const Direction d = h.step->direction;
  if (types.every) {
    if (d != Direction::Incoming) store.for_each_outgoing(from, visit);
    if (found == 0 && d != Direction::Outgoing) store.for_each_incoming(from, visit);
  } else {
    if (d != Direction::Incoming) store.for_each_outgoing_of_types(from, types.span(), visit);
    if (found == 0 && d != Direction::Outgoing) store.for_each_incoming_of_types(from, types.span(), visit);
  }
  return found;
}

// The same with the verdicts (of a store that walks slots): only the
// relationships are read. A slot out of their range gives -1.
template <GraphBackend S>
int hop_exists_slots(const S& store, NodeId from, const HopForm& h, const StepTypes& types,
                     const std::uint8_t* verdicts, std::size_t count, std::uint64_t& walked) {
  TypeTest type{&h.step->types};
  int found = 0;
  auto visit = [&](std::uint32_t slot, const RelationshipRecord& r) -> bool {
    ++walked;
    if (!type(r.rel_type)) return true;
    std::uint8_t v = !verdicts ? 1 : slot < count ? verdicts[slot] : 2;
    if (v == 0) return true;
    found = v == 1 ? 1 : -1;
    return false;
  };
  const Direction d = h.step->direction;
  if (types.every) {
    if (d != Direction::Incoming) store.for_each_outgoing_slot(from, visit);
    if (found == 0 && d != Direction::Outgoing) store.for_each_incoming_slot(from, visit);
  } else {
    if (d != Direction::Incoming) store.for_each_outgoing_slot_of_types(from, types.span(), visit);
    if (found == 0 && d != Direction::Outgoing) store.for_each_incoming_slot_of_types(from, types.span(), visit);
  }
  return found;
}

// Fills the verdicts of every slot of the store.
template <GraphBackend S>
void build_verdicts(const S& store, const HopForm& h, const NodeFilter* filter, RegexCache& regexes,
                    NodeVerdicts& out) {
  const auto& slots = store.node_slots();
  LabelTest labels(h.node->labels);
  out.by_slot.assign(slots.size(), 0);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].live() || !labels(slots[i].rec.labels)) continue;
    int c = filter ? filter->compare(slots[i].rec, regexes) : 1;
    out.by_slot[i] = c > 0 ? 1 : c < 0 ? 2 : 0;
  }
  out.built = true;
}

}  // namespace exists_detail
}  // namespace quarl

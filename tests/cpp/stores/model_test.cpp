// Random operations checked step by step against a plain model of each
// store's intended layout: slot reuse, list orders and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

// Slots reused most recently vacated first; lists in each store's own order.
struct Model {
  Model(bool newest_first, RelId first_rel) : newest_first(newest_first), next_rel(first_rel) {}

  bool newest_first;
  RelId next_rel;
  NodeId next_node = 1;
  // A slot's position fixes the order in which dump lists it; an empty optional marks a vacated
  // slot.
  std::vector<std::optional<NodeId>> node_slots;
  // Used as a stack: the slot pushed last is handed out first.
  std::vector<std::uint32_t> free_nodes;
  std::vector<std::optional<RelId>> rel_slots;
  std::vector<std::uint32_t> free_rels;
  struct Rel {
    NodeId start, end;
    std::uint32_t slot;
  };
  std::map<RelId, Rel> rels;
  std::map<NodeId, std::deque<RelId>> out, in;
  std::map<NodeId, std::uint32_t> slot_of;

  // Serves both node and relationship slots. If slot 1 and then slot 3 were vacated, the next
  // calls return 3, then 1, and after that a new slot at the end. The caller fills the slot.
  std::uint32_t take(std::vector<std::uint32_t>& free, auto& slots) {
    if (!free.empty()) {
      std::uint32_t s = free.back();
      free.pop_back();
      return s;
    }
    slots.emplace_back();
    return std::uint32_t(slots.size() - 1);
  }
  NodeId create_node() {
    std::uint32_t s = take(free_nodes, node_slots);
    node_slots[s] = next_node;
    slot_of[next_node] = s;
    // Indexing creates both empty lists, which dump needs because it reads them with at().
    out[next_node], in[next_node];
    // Ids only rise and aren't reused, unlike slots.
    return next_node++;
  }
  void list_add(std::deque<RelId>& l, RelId r) { newest_first ? l.push_front(r) : l.push_back(r); }
  // The relationship must be in the list, since the iterator is used unchecked. Removing 1 from 1,
  // 2, 3 leaves 2, 3 in a newest-first list but 3, 2 with swap-removal.
  void list_remove(std::deque<RelId>& l, RelId r) {
    auto it = std::find(l.begin(), l.end(), r);
    if (newest_first) {
      l.erase(it);
    } else {  // swap-removal
      *it = l.back();
      l.pop_back();
    }
  }
  RelId create_rel(NodeId a, NodeId b) {
    RelId id = next_rel++;
    std::uint32_t s = take(free_rels, rel_slots);
    rel_slots[s] = id;
    rels[id] = Rel{a, b, s};
    // A self-loop is entered in both the out and the in list of its node.
    list_add(out[a], id);
    list_add(in[b], id);
    return id;
  }
  void delete_rel(RelId id) {
    Rel r = rels.at(id);
    list_remove(out[r.start], id);
    list_remove(in[r.end], id);
    rel_slots[r.slot].reset();
    // The order of these pushes decides which slots later relationships get, so deletions must
    // happen in the same order as in the store.
    free_rels.push_back(r.slot);
    rels.erase(id);
  }
  bool delete_node(NodeId n) {
    // A node with relationships is refused and nothing changes; detach is the way to remove it.
    if (!out[n].empty() || !in[n].empty()) return false;
    std::uint32_t s = slot_of.at(n);
    node_slots[s].reset();
    free_nodes.push_back(s);
    slot_of.erase(n);
    out.erase(n);
    in.erase(n);
    return true;
  }
  void detach(NodeId n) {
    // Copied first, because delete_rel alters the lists while the ids are being walked.
    std::vector<RelId> ids(out[n].begin(), out[n].end());
    for (RelId r : in[n])
      if (rels.at(r).start != n) ids.push_back(r);  // self-loops once
    // Both branches delete the same relationships but vacate slots in different orders. With out
    // 5, 3 and in 4, the newest-first branch frees the slots of 5, 3, 4, so the next relationship
    // takes the slot of 4. A self-loop leaves both lists during the first loop.
    if (newest_first) {
      // Table stores remove the current head of each list, one at a time.
      while (!out[n].empty()) delete_rel(out[n].front());
      while (!in[n].empty()) delete_rel(in[n].front());
    } else {
      for (RelId r : ids) delete_rel(r);
    }
    // Both lists are empty by now, so this isn't refused.
    delete_node(n);
  }
  // Must produce the same text format as store_dump, as the two strings are compared whole.
  std::string dump() const {
    std::string s;
    for (const auto& n : node_slots) {
      if (!n) continue;
      s += "node " + std::to_string(*n) + " out:";
      for (RelId r : out.at(*n)) s += std::to_string(r) + ",";
      s += " in:";
      for (RelId r : in.at(*n)) s += std::to_string(r) + ",";
      s += "\n";
    }
    for (const auto& r : rel_slots)
      if (r) s += "rel " + std::to_string(*r) + "\n";
    return s;
  }
};

// Lists nodes and relationships in the store's own iteration order, so a wrong slot shows up even
// when the contents agree.
template <class S>
std::string store_dump(const S& g) {
  std::string s;
  for (const NodeRecord& n : g.all_nodes()) {
    s += "node " + std::to_string(n.id) + " out:";
    for (RelId r : out_ids(g, n.id)) s += std::to_string(r) + ",";
    s += " in:";
    for (RelId r : in_ids(g, n.id)) s += std::to_string(r) + ",";
    s += "\n";
  }
  for (IncidentRel r : g.all_relationships()) s += "rel " + std::to_string(r.rel->id) + "\n";
  return s;
}

template <class S>
class ModelTest : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(ModelTest, Stores);

// Applies each random operation to the store and the model, then compares them at once, so a
// failure names the first step where they part.
TYPED_TEST(ModelTest, RandomOperationsMatchTheModel) {
  using T = StoreTraits<TypeParam>;
  for (unsigned seed : {7u, 8u}) {
    TypeParam g = TypeParam::new_store();
    Model m{T::kNewestFirst, T::kFirstRelId};
    std::mt19937 rng(seed);
    // Needs n above zero, because n - 1 would wrap; the guards on ns and rs below ensure it.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int step = 0; step < 3000; ++step) {
      std::vector<NodeId> ns;
      for (const NodeRecord& n : g.all_nodes()) ns.push_back(n.id);
      std::vector<RelId> rs;
      for (IncidentRel r : g.all_relationships()) rs.push_back(r.rel->id);
      // Below four nodes the step creates one. Otherwise, of eight draws, two create a node, three
      // a relationship, and one each deletes a relationship, deletes a node or detaches a node.
      int op = ns.size() < 4 ? 0 : int(pick(8));
      if (op <= 1) {
        ASSERT_EQ(g.create_node({}, {}), m.create_node());
      } else if (op <= 4) {
        // One draw in five forces a self-loop, which random end points would give less often as
        // the graph grows.
        NodeId a = ns[pick(ns.size())], b = pick(5) ? ns[pick(ns.size())] : a;
        ASSERT_EQ(*g.create_relationship(a, b, "T", {}), m.create_rel(a, b));
      } else if (op == 5 && !rs.empty()) {
        RelId r = rs[pick(rs.size())];
        ASSERT_TRUE(g.delete_relationship(r).ok());
        m.delete_rel(r);
      } else if (op == 6) {
        NodeId n = ns[pick(ns.size())];
        // Refusals are compared too: both sides must turn down a node that still has
        // relationships.
        ASSERT_EQ(g.delete_node(n).ok(), m.delete_node(n));
      } else if (op == 7) {
        NodeId n = ns[pick(ns.size())];
        ASSERT_TRUE(g.detach_delete_node(n).ok());
        m.detach(n);
      }
      ASSERT_EQ(store_dump(g), m.dump()) << "seed " << seed << " step " << step;
      ASSERT_EQ(g.relationship_count(), m.rels.size());
    }
  }
}

}  // namespace
}  // namespace quarl::test

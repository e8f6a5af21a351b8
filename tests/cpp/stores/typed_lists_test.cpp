// Listings by relationship type, over all four stores: one type's (or a few
// types') relationships come in the order of the whole listing filtered to
// them, degrees and counts per type agree with it, and the whole listing
// keeps its order through creations, deletions and their undo, with mixed
// types, self-loops and parallel relationships.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class TypedListsTest : public ::testing::Test {
 protected:
  S g = S::new_store();
};

using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(TypedListsTest, Stores);

const std::vector<std::string> kTypes = {"A", "B", "C", "D", "E", "F"};

// (relationship id, other node) as a listing gives them.
using Listed = std::vector<std::pair<RelId, NodeId>>;

template <class S>
Listed whole(const S& g, NodeId n, bool out, const std::vector<std::string>& types) {
  Listed l;
  auto f = [&](NodeId o, const RelationshipRecord& r) {
    if (std::find(types.begin(), types.end(), r.rel_type.view()) != types.end()) l.emplace_back(r.id, o);
  };
  if (out)
    g.for_each_outgoing(n, f);
  else
    g.for_each_incoming(n, f);
  return l;
}

template <class S>
Listed typed(const S& g, NodeId n, bool out, const std::vector<std::string>& types) {
  Listed l;
  std::vector<std::uint32_t> keys;
  for (const std::string& t : types) keys.push_back(g.relationship_type_key(t));
  auto f = [&](NodeId o, const RelationshipRecord& r) { l.emplace_back(r.id, o); };
  if (out)
    g.for_each_outgoing_of_types(n, keys, f);
  else
    g.for_each_incoming_of_types(n, keys, f);
  return l;
}

// The table stores also list many nodes at once and take a walk up after
// any relationship it gave: the same lists.
template <class S>
void check_resumed_and_side_by_side(const S& g, const std::vector<std::string>& types) {
  if constexpr (requires(std::span<const std::uint32_t> k) {
                  g.for_each_outgoing_of_types_after(std::declval<const RelationshipRecord&>(), k,
                                                     [](NodeId, const RelationshipRecord&) {});
                }) {
    std::vector<std::uint32_t> keys;
    for (const std::string& t : types) keys.push_back(g.relationship_type_key(t));
    std::vector<NodeId> ids;
    for (const NodeRecord& n : g.all_nodes()) ids.push_back(n.id);
    for (bool out : {true, false}) {
      std::vector<Listed> many(ids.size());
      auto f = [&](std::size_t i, NodeId o, const RelationshipRecord& r) { many[i].emplace_back(r.id, o); };
      if (out)
        g.for_each_outgoing_of(std::span<const NodeId>(ids), keys, f);
      else
        g.for_each_incoming_of(std::span<const NodeId>(ids), keys, f);
      // The same with the other node's slot, and stopped after 5.
      std::vector<Listed> by_slot(ids.size());
      std::size_t left = 5;
      auto h = [&](std::size_t i, const RelationshipRecord& r, std::uint32_t slot) {
        by_slot[i].emplace_back(r.id, g.node_slots()[slot].rec.id);
        return --left > 0;
      };
      const bool whole_walk = out ? g.template for_each_side_by_side<true>(std::span<const NodeId>(ids), keys, h)
                                  : g.template for_each_side_by_side<false>(std::span<const NodeId>(ids), keys, h);
      std::size_t reported = 0;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        Listed want = whole(g, ids[i], out, types);
        ASSERT_EQ(many[i], want) << ids[i];
        reported += by_slot[i].size();
        ASSERT_EQ(by_slot[i], Listed(want.begin(), want.begin() + std::ptrdiff_t(by_slot[i].size()))) << ids[i];
        for (std::size_t at = 0; at < want.size(); ++at) {
          Listed rest;
          auto g2 = [&](NodeId o, const RelationshipRecord& r) { rest.emplace_back(r.id, o); };
          const RelationshipRecord* rec = g.get_relationship(want[at].first);
          if (out)
            g.for_each_outgoing_of_types_after(*rec, keys, g2);
          else
            g.for_each_incoming_of_types_after(*rec, keys, g2);
          ASSERT_EQ(rest, Listed(want.begin() + std::ptrdiff_t(at) + 1, want.end())) << ids[i] << " after " << at;
        }
        // The whole list, taken up after each of its relationships.
        Listed all = whole(g, ids[i], out, kTypes);
        for (std::size_t at = 0; at < all.size(); ++at) {
          Listed rest;
          auto g2 = [&](NodeId o, const RelationshipRecord& r) { rest.emplace_back(r.id, o); };
          const RelationshipRecord* rec = g.get_relationship(all[at].first);
          if (out)
            g.for_each_outgoing_after(*rec, g2);
          else
            g.for_each_incoming_after(*rec, g2);
          ASSERT_EQ(rest, Listed(all.begin() + std::ptrdiff_t(at) + 1, all.end())) << ids[i] << " after " << at;
        }
      }
      ASSERT_EQ(reported, 5 - left);
      ASSERT_EQ(whole_walk, left > 0);
      // Each list left after its second relationship: the others go on.
      std::vector<Listed> two(ids.size());
      auto leave = [&](std::size_t i, const RelationshipRecord& r, std::uint32_t slot) {
        two[i].emplace_back(r.id, g.node_slots()[slot].rec.id);
        return two[i].size() == 2 ? ListTurn::Leave : ListTurn::Next;
      };
      ASSERT_TRUE(out ? g.template for_each_side_by_side<true>(std::span<const NodeId>(ids), keys, leave)
                      : g.template for_each_side_by_side<false>(std::span<const NodeId>(ids), keys, leave));
      for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(two[i], Listed(many[i].begin(), many[i].begin() + std::ptrdiff_t(std::min<std::size_t>(2, many[i].size()))))
            << ids[i];
    }
  }
}

// Every typed listing, degree and count against the whole listings.
template <class S>
void check_typed(const S& g, bool deep = false) {
  if (deep) {
    check_resumed_and_side_by_side(g, {"B"});
    check_resumed_and_side_by_side(g, {"A", "D", "F"});
  }
  std::vector<std::size_t> per_type(kTypes.size(), 0);
  for (const NodeRecord& n : g.all_nodes()) {
    for (bool out : {true, false}) {
      for (std::size_t t = 0; t < kTypes.size(); ++t) {
        std::vector<std::string> one{kTypes[t]};
        Listed want = whole(g, n.id, out, one);
        ASSERT_EQ(typed(g, n.id, out, one), want) << n.id << " " << kTypes[t] << " out " << out;
        Listed by_name;
        auto f = [&](NodeId o, const RelationshipRecord& r) { by_name.emplace_back(r.id, o); };
        if (out)
          g.for_each_outgoing_of_type(n.id, kTypes[t], f);
        else
          g.for_each_incoming_of_type(n.id, kTypes[t], f);
        ASSERT_EQ(by_name, want);
        ASSERT_EQ(out ? g.out_degree_of_type(n.id, kTypes[t]) : g.in_degree_of_type(n.id, kTypes[t]), want.size());
        if (out) per_type[t] += want.size();
      }
      // Several types (one named twice, one the store never held).
      std::vector<std::string> some{"C", "A", "E", "A", "none"};
      ASSERT_EQ(typed(g, n.id, out, some), whole(g, n.id, out, some)) << n.id << " out " << out;
      ASSERT_EQ(typed(g, n.id, out, kTypes), whole(g, n.id, out, kTypes));
    }
  }
  for (std::size_t t = 0; t < kTypes.size(); ++t)
    ASSERT_EQ(g.relationship_count_of_type(kTypes[t]), per_type[t]) << kTypes[t];
  ASSERT_EQ(g.relationship_count_of_type("none"), 0u);
  ASSERT_EQ(g.relationship_type_key("none"), kNoRelType);
}

// Changes whose undo is kept, to be run newest first.
using Undo = std::vector<std::function<void()>>;

template <class S>
void delete_for_undo(S& g, RelId id, Undo& undo) {
  auto d = g.delete_relationship_for_undo(id);
  ASSERT_TRUE(d.ok());
  auto box = std::make_shared<RemovedRelationship>(std::move(*d));
  undo.push_back([&g, box] { ASSERT_TRUE(g.undo_delete_relationship(std::move(*box)).ok()); });
}

// `after` runs once the node is back.
template <class S>
void detach_for_undo(S& g, NodeId id, Undo& undo, std::function<void()> after = [] {}) {
  auto d = g.detach_delete_node_for_undo(id);
  ASSERT_TRUE(d.ok());
  auto box = std::make_shared<DetachedNode>(std::move(*d));
  undo.push_back([&g, box, after] {
    ASSERT_TRUE(g.undo_detach_delete_node(std::move(*box)).ok());
    after();
  });
}

template <class S>
void create_for_undo(S& g, const std::function<void()>& create, Undo& undo) {
  RelId next = g.next_relationship_id();
  create();
  undo.push_back([&g, next] { ASSERT_TRUE(g.delete_relationship(next).ok()); });
}

TYPED_TEST(TypedListsTest, TypedListingsAreTheFilteredListsThroughChangesAndUndo) {
  auto& g = this->g;
  std::mt19937 rng(4242);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Few nodes, so that lists hold parallel relationships and self-loops of
  // several types each.
  std::vector<NodeId> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back(g.create_node({"N"}, PropertyMap()));
  auto live_rels = [&] {
    std::vector<RelId> ids;
    for (IncidentRel r : g.all_relationships()) ids.push_back(r.rel->id);
    return ids;
  };
  auto create = [&] {
    NodeId a = nodes[pick(nodes.size())];
    NodeId b = pick(4) == 0 ? a : nodes[pick(nodes.size())];
    // Skewed: most relationships of the first types, a few of the others.
    std::size_t t = std::min(pick(kTypes.size()), pick(kTypes.size()));
    ASSERT_TRUE(g.create_relationship(a, b, kTypes[t], PropertyMap()).ok());
  };
  for (int i = 0; i < 80; ++i) create();
  check_typed(g, true);

  for (int round = 0; round < 15; ++round) {
    // A batch of changes, then its undo newest first: the store's dump
    // (whole listings in order) and every typed listing come back.
    std::string before = dump_store(g);
    Undo undo;
    for (int i = 0; i < 8; ++i) {
      auto rs = live_rels();
      switch (pick(4)) {
        case 0:
          if (!rs.empty()) delete_for_undo(g, rs[pick(rs.size())], undo);
          break;
        case 1: {
          std::size_t at = pick(nodes.size());
          // Only live nodes take part until the undo.
          std::vector<NodeId> kept = nodes;
          detach_for_undo(g, nodes[at], undo, [&nodes, kept] { nodes = kept; });
          nodes.erase(nodes.begin() + std::ptrdiff_t(at));
          break;
        }
        default:
          create_for_undo(g, create, undo);
      }
      check_typed(g);
      if (nodes.size() < 2) break;
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    // (Less the id counters, which an undone creation leaves raised.)
    auto body = [](const std::string& d) { return d.substr(d.find('\n') + 1); };
    ASSERT_EQ(body(dump_store(g)), body(before)) << "round " << round;
    check_typed(g, round % 3 == 0);
    // Then some changes that stay.
    for (int i = 0; i < 3; ++i) create();
    auto rs = live_rels();
    ASSERT_TRUE(g.delete_relationship(rs[pick(rs.size())]).ok());
    check_typed(g);
  }
  check_typed(g, true);
}

// The table stores list newest first whatever the types: the order of
// creation, reversed, of the relationships still there.
TYPED_TEST(TypedListsTest, WholeListingNewestFirstAcrossTypes) {
  if constexpr (!StoreTraits<TypeParam>::kNewestFirst) {
    GTEST_SKIP() << "lists run oldest first";
  } else {
    auto& g = this->g;
    NodeId a = g.create_node({}, PropertyMap());
    NodeId b = g.create_node({}, PropertyMap());
    std::vector<RelId> out_a, in_b;
    // Types interleaved, parallel relationships, self-loops at a.
    const char* seq[] = {"A", "B", "A", "C", "B", "B", "A", "C", "D", "A"};
    for (int i = 0; i < 10; ++i) {
      NodeId end = i % 3 == 0 ? a : b;
      RelId r = *g.create_relationship(a, end, seq[i], PropertyMap());
      out_a.insert(out_a.begin(), r);
      if (end == b) in_b.insert(in_b.begin(), r);
    }
    EXPECT_EQ(out_ids(g, a), out_a);
    EXPECT_EQ(in_ids(g, b), in_b);
    // Deleting from the middle of each type keeps the others' order.
    for (std::size_t i : {5u, 2u, 0u}) {
      RelId r = out_a[i];
      ASSERT_TRUE(g.delete_relationship(r).ok());
      out_a.erase(out_a.begin() + std::ptrdiff_t(i));
      in_b.erase(std::remove(in_b.begin(), in_b.end(), r), in_b.end());
    }
    EXPECT_EQ(out_ids(g, a), out_a);
    EXPECT_EQ(in_ids(g, b), in_b);
    EXPECT_EQ(g.out_degree(a), out_a.size());
    EXPECT_EQ(g.in_degree(b), in_b.size());
    check_typed(g, true);
  }
}

// A node meeting more types than a few is merged through a heap: the same
// order.
TYPED_TEST(TypedListsTest, ManyTypesAtOneNode) {
  auto& g = this->g;
  NodeId hub = g.create_node({}, PropertyMap());
  std::vector<NodeId> others;
  for (int i = 0; i < 5; ++i) others.push_back(g.create_node({}, PropertyMap()));
  std::vector<RelId> made;
  for (int i = 0; i < 120; ++i) {
    std::string type = "T" + std::to_string((i * 7) % 23);
    made.push_back(*g.create_relationship(hub, others[std::size_t(i) % others.size()], type, PropertyMap()));
  }
  for (std::size_t i = 0; i < made.size(); i += 7) ASSERT_TRUE(g.delete_relationship(made[i]).ok());
  std::vector<RelId> want;
  for (std::size_t i = 0; i < made.size(); ++i)
    if (i % 7 != 0) want.push_back(made[i]);
  if (StoreTraits<TypeParam>::kNewestFirst) {
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(out_ids(g, hub), want);
  }
  std::vector<std::string> all;
  for (int t = 0; t < 23; ++t) all.push_back("T" + std::to_string(t));
  EXPECT_EQ(typed(g, hub, true, all), whole(g, hub, true, all));
  std::vector<std::string> some{"T3", "T9", "T17"};
  EXPECT_EQ(typed(g, hub, true, some), whole(g, hub, true, some));
  EXPECT_EQ(g.out_degree(hub), want.size());
}

// Long lists, which the table stores also walk from a copy once walked
// whole, follow every change: creations, deletions, detaching, their undo,
// and walks stopped early in between.
TYPED_TEST(TypedListsTest, LongListsFollowEveryChange) {
  auto& g = this->g;
  std::mt19937 rng(77);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  NodeId hub = g.create_node({}, PropertyMap());
  NodeId solo = g.create_node({}, PropertyMap());  // one type only: its whole listing is long too
  std::vector<NodeId> leaves;
  for (int i = 0; i < 4; ++i) leaves.push_back(g.create_node({}, PropertyMap()));
  auto create = [&] {
    NodeId leaf = leaves[pick(leaves.size())];
    switch (pick(8)) {
      case 0: ASSERT_TRUE(g.create_relationship(hub, hub, "A", PropertyMap()).ok()); break;
      case 1: ASSERT_TRUE(g.create_relationship(hub, leaf, "A", PropertyMap()).ok()); break;
      case 2: ASSERT_TRUE(g.create_relationship(leaf, hub, "B", PropertyMap()).ok()); break;
      case 3: ASSERT_TRUE(g.create_relationship(leaf, solo, "A", PropertyMap()).ok()); break;
      default: ASSERT_TRUE(g.create_relationship(leaf, hub, "A", PropertyMap()).ok());
    }
  };
  auto check = [&] {
    for (bool out : {true, false}) {
      // Half a walk first: it must not leave a partial copy behind.
      std::size_t seen = 0;
      auto stop = [&](NodeId, const RelationshipRecord&) { return ++seen < 5; };
      std::vector<std::uint32_t> a{g.relationship_type_key("A")};
      if (out)
        g.for_each_outgoing_of_types(hub, a, stop);
      else
        g.for_each_incoming_of_types(hub, a, stop);
      // Typed listings of one type (copied) against the merged listing
      // of two types, filtered (never copied), twice.
      for (int twice = 0; twice < 2; ++twice) {
        ASSERT_EQ(typed(g, hub, out, {"A"}), whole(g, hub, out, {"A"})) << "out " << out;
        ASSERT_EQ(typed(g, hub, out, {"B"}), whole(g, hub, out, {"B"})) << "out " << out;
      }
    }
    ASSERT_EQ(whole(g, solo, false, {"A"}), typed(g, solo, false, {"A", "B"}));
  };
  for (int i = 0; i < 600; ++i) create();
  check();
  for (int round = 0; round < 12; ++round) {
    std::string before = dump_store(g);
    Undo undo;
    bool detached = false;
    for (int i = 0; i < 6 && !detached; ++i) {
      std::vector<RelId> rs;
      for (IncidentRel r : g.all_relationships()) rs.push_back(r.rel->id);
      switch (pick(3)) {
        case 0:
          delete_for_undo(g, rs[pick(rs.size())], undo);
          break;
        case 1:
          detach_for_undo(g, leaves[pick(leaves.size())], undo);
          // The leaf is gone until the undo: this batch stops here.
          detached = true;
          break;
        default:
          create_for_undo(g, create, undo);
      }
      check();
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
    auto body = [](const std::string& d) { return d.substr(d.find('\n') + 1); };
    ASSERT_EQ(body(dump_store(g)), body(before)) << "round " << round;
    check();
    for (int i = 0; i < 20; ++i) create();
    std::vector<RelId> rs;
    for (IncidentRel r : g.all_relationships()) rs.push_back(r.rel->id);
    for (int i = 0; i < 10; ++i) (void)g.delete_relationship(rs[pick(rs.size())]);
    check();
  }
}

}  // namespace
}  // namespace quarl::test

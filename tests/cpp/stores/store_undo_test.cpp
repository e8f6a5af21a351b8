// Undo of changes, over all four stores: every change undone in reverse
// order brings back exactly the earlier state, iteration orders included.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

// Checks that a change can be taken back so exactly that contents and orders are as before. The
// random test records a dump and an undo closure for each change, then runs the closures newest
// first and compares the dump after each one. That order matters, because an undo expects the
// store as its change left it. The other tests pin down what a detach reports, which restorations
// are refused, and where a property returns to.
template <class S>
class UndoTest : public ::testing::Test {
 protected:
  S g = S::new_store();
};

using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(UndoTest, Stores);

// Also passed to dump_store, so the order within each label's index is compared as well. A small
// pool makes the steps hit the same labels again and again.
const std::vector<std::string> kLabels = {"A", "B", "C"};
const std::vector<std::string> kKeys = {"k0", "k1", "k2", "k3"};

// The dump without the counters line: undoing a creation keeps the counters up.
std::string without_counters(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

template <class S>
std::vector<NodeId> live_nodes(const S& g) {
  std::vector<NodeId> ids;
  for (const NodeRecord& n : g.all_nodes()) ids.push_back(n.id);
  return ids;
}

template <class S>
std::vector<RelId> live_rels(const S& g) {
  std::vector<RelId> ids;
  for (IncidentRel r : g.all_relationships()) ids.push_back(r.rel->id);
  return ids;
}

// Id counters are left out of the dump comparison and checked apart, because undoing a creation
// does not give its id back.
TYPED_TEST(UndoTest, RandomChangesUndoneInReverseRestoreEverything) {
  auto& g = this->g;
  // The fixed seed makes a failing run repeat with the same steps, so the step number in the
  // message stays useful.
  std::mt19937 rng(12345);
  // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest
  // size_t; callers with a list that may be empty check it first.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto random_props = [&] {
    PropertyMap m;
    for (const std::string& k : kKeys)
      if (pick(2)) m.insert_or_assign(k, PropertyValue::integer(std::int64_t(pick(5))));
    return m;
  };
  // A starting graph with deletions behind it, so free lists are not empty.
  for (int i = 0; i < 60; ++i) {
    std::vector<std::string> ls;
    for (const std::string& l : kLabels)
      if (pick(2)) ls.push_back(l);
    g.create_node(std::span<const std::string>(ls), random_props());
  }
  for (int i = 0; i < 150; ++i) {
    auto ns = live_nodes(g);
    (void)g.create_relationship(ns[pick(ns.size())], ns[pick(ns.size())], pick(2) ? "X" : "Y",
                                random_props());
  }
  // Leaves 50 of the 60 nodes. The lists are read again in each round because the detach may have
  // removed relationships that an older list still names.
  for (int i = 0; i < 10; ++i) {
    auto ns = live_nodes(g);
    ASSERT_TRUE(g.detach_delete_node(ns[pick(ns.size())]).ok());
    auto rs = live_rels(g);
    ASSERT_TRUE(g.delete_relationship(rs[pick(rs.size())]).ok());
  }

  // One change that was made: the dump taken before it, a short name for the failure message, and
  // the closure that takes it back.
  struct Step {
    std::string before;
    std::string what;
    std::function<void()> undo;
  };
  std::vector<Step> steps;
  NodeId max_node_counter = g.next_node_id();
  RelId max_rel_counter = g.next_relationship_id();
  for (int i = 0; i < 400; ++i) {
    Step st;
    // Taken before anything is changed. A case that ends in continue drops this step unrecorded,
    // which is right as long as it has changed nothing.
    st.before = dump_store(g, kLabels);
    auto ns = live_nodes(g);
    auto rs = live_rels(g);
    NodeId n = ns[pick(ns.size())];
    std::string key = kKeys[pick(kKeys.size())];
    std::string label = kLabels[pick(kLabels.size())];
    switch (pick(10)) {
      case 0: {
        auto d = g.detach_delete_node_for_undo(n);
        ASSERT_TRUE(d.ok());
        st.what = "detach " + std::to_string(n);
        // std::function needs a closure that can be copied, and a plain lambda's captures are
        // const when it runs. The shared pointer meets both: copies share one box, and its content
        // can still be moved out. After that the box is spent, so each undo may run once.
        auto box = std::make_shared<DetachedNode>(std::move(*d));
        st.undo = [&g, box] { ASSERT_TRUE(g.undo_detach_delete_node(std::move(*box)).ok()); };
        break;
      }
      case 1: {
        // pick cannot choose from an empty list, so the step is skipped.
        if (rs.empty()) continue;
        RelId r = rs[pick(rs.size())];
        auto d = g.delete_relationship_for_undo(r);
        ASSERT_TRUE(d.ok());
        st.what = "delete rel " + std::to_string(r);
        auto box = std::make_shared<RemovedRelationship>(std::move(*d));
        st.undo = [&g, box] { ASSERT_TRUE(g.undo_delete_relationship(std::move(*box)).ok()); };
        break;
      }
      case 2: {
        auto d = g.delete_node_for_undo(n);
        if (!d.ok()) continue;  // refused: it has relationships
        st.what = "delete node " + std::to_string(n);
        auto box = std::make_shared<RemovedNode>(std::move(*d));
        st.undo = [&g, box] { ASSERT_TRUE(g.undo_delete_node(std::move(*box)).ok()); };
        break;
      }
      case 3: {
        auto t = g.take_node_property(n, key);
        ASSERT_TRUE(t.ok());
        // The key was not there, so nothing was taken and there is nothing to undo.
        if (!t->has_value()) continue;
        st.what = "take prop " + key;
        auto box = std::make_shared<TakenProperty>(std::move(**t));
        st.undo = [&g, box, n, key] { ASSERT_TRUE(g.put_node_property_back(n, key, *box).ok()); };
        break;
      }
      case 4: {
        if (rs.empty()) continue;
        RelId r = rs[pick(rs.size())];
        auto t = g.take_relationship_property(r, key);
        ASSERT_TRUE(t.ok());
        if (!t->has_value()) continue;
        st.what = "take rel prop " + key;
        auto box = std::make_shared<TakenProperty>(std::move(**t));
        st.undo = [&g, box, r, key] { ASSERT_TRUE(g.put_relationship_property_back(r, key, *box).ok()); };
        break;
      }
      case 5: {
        auto t = g.take_label(n, label);
        ASSERT_TRUE(t.ok());
        if (!t->has_value()) continue;
        st.what = "take label " + label;
        TakenLabel tl = **t;
        st.undo = [&g, tl, n, label] { ASSERT_TRUE(g.put_label_back(n, label, tl).ok()); };
        break;
      }
      case 6: {
        // Adding a label that is already there changes nothing, yet the undo below would remove it
        // and so lose a label the node had before the step.
        if (g.get_node(n)->labels.contains(label)) continue;
        ASSERT_TRUE(g.add_label(n, label).ok());
        st.what = "add label " + label;
        st.undo = [&g, n, label] { ASSERT_TRUE(*g.remove_label(n, label)); };
        break;
      }
      case 7: {
        // Points into the stored map, so the value is copied out before set_node_property
        // overwrites it.
        const PropertyValue* old = g.get_node(n)->properties.find(key);
        std::optional<PropertyValue> saved;
        if (old) saved = *old;
        // Gives 100 to 499, outside the 0 to 4 of random_props and different in each step, so the
        // write changes the value each time.
        ASSERT_TRUE(g.set_node_property(n, key, PropertyValue::integer(100 + i)).ok());
        st.what = "set prop " + key;
        // A key that existed is written back in place and keeps its position. A key that the step
        // added is removed, since writing any value would leave it behind.
        st.undo = [&g, n, key, saved] {
          if (saved)
            ASSERT_TRUE(g.set_node_property(n, key, *saved).ok());
          else
            ASSERT_TRUE(g.remove_node_property(n, key).ok());
        };
        break;
      }
      case 8: {
        NodeId made = g.create_node(std::vector<std::string>{label}, random_props());
        st.what = "create node";
        // Relationships that later steps attached to this node have been undone by now, so the
        // detach has none of them to take along.
        st.undo = [&g, made] { ASSERT_TRUE(g.detach_delete_node(made).ok()); };
        break;
      }
      case 9: {
        // The end node is picked from the same list as n, so self-loops come up too.
        auto r = g.create_relationship(n, ns[pick(ns.size())], "Z", random_props());
        ASSERT_TRUE(r.ok());
        RelId made = *r;
        st.what = "create rel";
        st.undo = [&g, made] { ASSERT_TRUE(g.delete_relationship(made).ok()); };
        break;
      }
    }
    steps.push_back(std::move(st));
  }
  // Skipped steps are not recorded. This makes sure that enough of the 400 rounds made a change
  // for the test to mean something.
  ASSERT_GT(steps.size(), 200u);
  // The highest values reached. Undoing must neither lower them nor use new ids, so both stay
  // equal to these through the whole loop below.
  max_node_counter = g.next_node_id();
  max_rel_counter = g.next_relationship_id();
  // Counts down from size - 1 to 0; testing before the decrement keeps the unsigned index from
  // wrapping.
  for (std::size_t i = steps.size(); i-- > 0;) {
    // A failed ASSERT inside the closure leaves just the closure, not the test; the dump
    // comparison that follows stops the test if the state is wrong.
    steps[i].undo();
    ASSERT_EQ(without_counters(dump_store(g, kLabels)), without_counters(steps[i].before))
        << "after undoing step " << i << ": " << steps[i].what;
    // Undo never lowers a counter.
    EXPECT_EQ(g.next_node_id(), max_node_counter);
    EXPECT_EQ(g.next_relationship_id(), max_rel_counter);
  }
}

TYPED_TEST(UndoTest, DetachReportsRelationshipsWithEndpoints) {
  auto& g = this->g;
  NodeId a = g.create_node({"P"}, props({{"x", 1}}));
  NodeId b = g.create_node({}, {});
  RelId r1 = *g.create_relationship(a, b, "T", props({{"w", 5}}));
  RelId r2 = *g.create_relationship(b, a, "U", {});
  RelId loop = *g.create_relationship(a, a, "L", {});
  auto d = g.detach_delete_node_for_undo(a);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->node.record.id, a);
  ASSERT_EQ(d->relationships.size(), 3u);  // the self-loop once
  // Matches by id, because the order in which a detach reports its relationships is not part of
  // what this test fixes.
  for (const RemovedRelationship& x : d->relationships) {
    if (x.record.id == r1) {
      EXPECT_EQ(x.start, a);
      EXPECT_EQ(x.end, b);
      EXPECT_EQ(x.record.rel_type, "T");
      EXPECT_EQ(dump_props(x.record.properties), "{w:Integer(5),}");
    } else if (x.record.id == r2) {
      EXPECT_EQ(x.start, b);
      EXPECT_EQ(x.end, a);
    } else {
      EXPECT_EQ(x.record.id, loop);
      EXPECT_EQ(x.start, a);
      EXPECT_EQ(x.end, a);
    }
  }
  // Bringing back a node whose id exists is refused; a relationship whose
  // end node is gone reports it.
  RemovedRelationship orphan = d->relationships[0];
  // All three relationships touch a, which is gone, so whichever comes first is refused. It is a
  // copy, so d is still complete for the real undo below.
  auto refused = g.undo_delete_relationship(orphan);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ExecutorErrorKind::NodeNotFound);
  ASSERT_TRUE(g.undo_detach_delete_node(std::move(*d)).ok());
  EXPECT_EQ(g.relationship_count(), 3u);
  // Carries the id of a, which is back in the store. Accepting it would leave two nodes with one
  // id, so the count must stay at 2.
  RemovedNode dup{NodeRecord{a, {}, {}}, {}};
  EXPECT_FALSE(g.undo_delete_node(dup).ok());
  EXPECT_EQ(g.node_count(), 2u);
}

TYPED_TEST(UndoTest, PropertyGoesBackToItsPosition) {
  auto& g = this->g;
  NodeId a = g.create_node({}, props({{"a", 1}, {"b", 2}, {"c", 3}}));
  auto t = g.take_node_property(a, "b");
  ASSERT_TRUE(t.ok() && t->has_value());
  EXPECT_EQ((*t)->position, 1u);
  // Adding and removing d in between leaves a, c, the state in which b was taken. Putting b back
  // at position 1, counted from 0, then gives a, b, c and not a, c, b.
  ASSERT_TRUE(g.set_node_property(a, "d", PropertyValue::integer(4)).ok());
  ASSERT_TRUE(g.remove_node_property(a, "d").ok());
  ASSERT_TRUE(g.put_node_property_back(a, "b", std::move(**t)).ok());
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{a:Integer(1),b:Integer(2),c:Integer(3),}");
  auto none = g.take_node_property(a, "zz");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace quarl::test

// What only PropertyGraph offers: restore, property indexes, unique constraints.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

PropertyValue str(const char* s) { return PropertyValue::string(s); }
PropertyValue num(std::int64_t i) { return PropertyValue::integer(i); }

// A key given twice keeps its last value.
PropertyMap pmap(std::initializer_list<std::pair<std::string, PropertyValue>> kv) {
  PropertyMap m;
  for (const auto& [k, v] : kv) m.insert_or_assign(k, v);
  return m;
}

// Lets a test choose the id, which create_node assigns by itself.
NodeRecord record(NodeId id, std::initializer_list<std::string_view> labels, PropertyMap p = {}) {
  return NodeRecord{id, LabelSet(labels), std::move(p)};
}

// Turns the outcome into text, so tests can compare the exact message or just "ok". It only asks
// and stores no node.
std::string check(const PropertyGraph& g, std::vector<std::string> labels, const PropertyMap& p) {
  auto r = g.check_unique_constraints(labels, p);
  return r.ok() ? "ok" : fmt_executor_error(r.error());
}

TEST(PropertyGraphRestore, CountersFollowRestoredIds) {
  PropertyGraph g;
  g.restore_node(record(10, {"A"}));
  EXPECT_EQ(g.create_node({}, {}), 11u);
  g.restore_node(record(3, {}));
  // Creation took 11, and restoring the lower id 3 doesn't pull the counter back.
  EXPECT_EQ(g.next_node_id(), 12u);
  ASSERT_TRUE(g.restore_relationship(7, 10, 3, "T", {}).ok());
  ASSERT_TRUE(g.restore_relationship(5, 3, 10, "T", {}).ok());
  // Restoring 7 moves the counter to 8; the later 5 leaves it there.
  EXPECT_EQ(g.next_relationship_id(), 8u);
  // Neither end exists; the error names the start node, and the failed call must not advance the
  // counter past 9.
  auto missing = g.restore_relationship(9, 40, 41, "T", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(fmt_executor_error(missing.error()), "Node not found: 40");
  EXPECT_EQ(g.next_relationship_id(), 8u);
  // Restored relationships join the lists in restore order (newest first).
  EXPECT_EQ(out_ids(g, 10), (std::vector<RelId>{7}));
  EXPECT_EQ(in_ids(g, 10), (std::vector<RelId>{5}));
  // A huge restored id works and keeps the counter ahead of it.
  g.restore_node(record(1'000'000'000'000ull, {"Far"}));
  EXPECT_NE(g.get_node(1'000'000'000'000ull), nullptr);
  // The next id follows the highest one restored.
  EXPECT_EQ(g.create_node({}, {}), 1'000'000'000'001ull);
}

TEST(PropertyGraphRestore, CountersNeverHandOutAHeldId) {
  PropertyGraph g;
  g.restore_node(record(~std::uint64_t{0}, {}));  // the counter wraps to 0
  g.restore_node(record(0, {}));
  g.restore_node(record(1, {}));
  // The counter stands at 0 after the wrap, but 0 and 1 are held, so creation must step over both
  // and give 2.
  NodeId fresh = g.create_node({}, {});
  EXPECT_EQ(fresh, 2u);
  EXPECT_EQ(g.node_count(), 4u);
  ASSERT_TRUE(g.restore_relationship(~std::uint64_t{0}, 0, 1, "T", {}).ok());
  ASSERT_TRUE(g.restore_relationship(0, 0, 1, "T", {}).ok());
  // The same for relationships: the largest id and 0 are held, so the next free one is 1.
  auto r = g.create_relationship(0, 1, "T", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(g.relationship_count(), 3u);
}

TEST(PropertyGraphRestore, ExistingIdIsReplacedInPlace) {
  PropertyGraph g;
  NodeId a = g.create_node({"A", "B"}, pmap({{"email", str("x")}}));
  NodeId b = g.create_node({}, {});
  NodeId c = g.create_node({}, {});
  RelId r = *g.create_relationship(a, b, "T", {});
  // Made before the restore, so the new record has to enter an index that already exists.
  g.create_unique_constraint("C", "email");
  // Drops label A, keeps B and gains C, with a new email, so both the label lists and the index
  // must follow.
  g.restore_node(record(a, {"B", "C"}, pmap({{"email", str("y")}})));
  EXPECT_EQ(g.node_count(), 3u);
  std::vector<NodeId> order;
  for (const NodeRecord& n : g.all_nodes()) order.push_back(n.id);
  EXPECT_EQ(order, (std::vector<NodeId>{a, b, c}));  // same slot
  EXPECT_TRUE(g.nodes_with_label("A").empty());
  EXPECT_EQ(g.nodes_with_label("C").size(), 1u);
  EXPECT_EQ(out_ids(g, a), (std::vector<RelId>{r}));  // relationships stay
  EXPECT_EQ(g.indexed_count("C", "email", str("y")), 1u);
  EXPECT_NE(check(g, {"C"}, pmap({{"email", str("y")}})), "ok");

  // A relationship restored under its id with other end points moves.
  ASSERT_TRUE(g.restore_relationship(r, c, b, "U", pmap({{"w", num(1)}})).ok());
  // Still one relationship: the old one left the lists of a and entered those of c.
  EXPECT_EQ(g.relationship_count(), 1u);
  EXPECT_TRUE(out_ids(g, a).empty());
  EXPECT_EQ(out_ids(g, c), (std::vector<RelId>{r}));
  EXPECT_EQ(in_ids(g, b), (std::vector<RelId>{r}));
  EXPECT_EQ(g.get_relationship(r)->rel_type, "U");
}

TEST(PropertyGraphConstraints, Violations) {
  PropertyGraph g;
  g.create_unique_constraint("Person", "email");
  // The id is kept so the holder can be deleted at the end, which frees the value "a".
  NodeId first = g.create_node({"Person"}, pmap({{"email", str("a")}}));
  EXPECT_EQ(check(g, {"Person"}, pmap({{"email", str("a")}})),
            "Constraint violation: Unique constraint on (:Person {email}) violated: value "
            "String(\"a\") already exists");
  // Different kinds of the same number or text do not collide.
  g.create_node({"Person"}, pmap({{"email", num(1)}}));
  // The index holds Integer 1, and Float 1.0 counts as another value.
  EXPECT_EQ(check(g, {"Person"}, pmap({{"email", PropertyValue::floating(1.0)}})), "ok");
  EXPECT_EQ(check(g, {"Person"}, pmap({{"email", str("1")}})), "ok");
  EXPECT_NE(check(g, {"Person"}, pmap({{"email", num(1)}})), "ok");
  // A stored null is indexed like any other value.
  g.create_node({"Person"}, pmap({{"email", PropertyValue::null()}}));
  EXPECT_EQ(check(g, {"Person"}, pmap({{"email", PropertyValue::null()}})),
            "Constraint violation: Unique constraint on (:Person {email}) violated: value Null "
            "already exists");
  // Without the label or the key, never refused; every constrained label is checked.
  EXPECT_EQ(check(g, {"Other"}, pmap({{"email", str("a")}})), "ok");
  EXPECT_EQ(check(g, {"Person"}, pmap({{"name", str("a")}})), "ok");
  // Admin has no constraint of its own; the refusal comes from Person, the second label.
  EXPECT_NE(check(g, {"Admin", "Person"}, pmap({{"email", str("a")}})), "ok");
  // After the holder is deleted the value is free again.
  ASSERT_TRUE(g.delete_node(first).ok());
  EXPECT_EQ(check(g, {"Person"}, pmap({{"email", str("a")}})), "ok");
}

// An index and a constraint are separate things. The check looks values up in the index, so a
// constraint without one refuses nothing, and an index without a constraint doesn't either.
TEST(PropertyGraphConstraints, IndexLifecycle) {
  PropertyGraph g;
  g.create_node({"P"}, pmap({{"k", num(1)}}));
  g.create_node({"P"}, pmap({{"k", num(1)}}));
  g.create_unique_constraint("P", "k");  // over duplicates: fine
  // Creating the constraint also built an index, filled with the two nodes already there.
  EXPECT_EQ(g.indexed_count("P", "k", num(1)), 2u);
  EXPECT_NE(check(g, {"P"}, pmap({{"k", num(1)}})), "ok");
  g.create_property_index("P", "k");  // exists: unchanged
  EXPECT_EQ(g.indexed_count("P", "k", num(1)), 2u);
  g.drop_property_index("P", "k");
  EXPECT_TRUE(g.has_unique_constraint("P", "k"));
  EXPECT_EQ(check(g, {"P"}, pmap({{"k", num(1)}})), "ok");  // no index: lets duplicates through
  g.drop_property_index("P", "k");                          // absent: no error
  g.create_property_index("P", "k");                        // rebuilt from the nodes of P
  EXPECT_NE(check(g, {"P"}, pmap({{"k", num(1)}})), "ok");
  g.drop_unique_constraint("P", "k");
  // Dropping the constraint leaves its index in place.
  EXPECT_TRUE(g.has_property_index("P", "k"));
  EXPECT_EQ(check(g, {"P"}, pmap({{"k", num(1)}})), "ok");
}

// One id sits in its value's entry, more go to a set and back; values are
// counted by kind, so a lookup can skip the forms no value has.
TEST(PropertyGraphIndexes, IdsPerValueAndKinds) {
  PropertyIndex ix;
  // Sorted, so the tests don't depend on the order in which a value's ids are visited. A value
  // without an entry gives an empty list.
  auto ids = [&](const PropertyValue& v) {
    std::vector<NodeId> out;
    if (const PropertyIndex::Ids* x = ix.find(v))
      x->for_each([&](NodeId id) {
        out.push_back(id);
        // Returning true asks for the next id.
        return true;
      });
    std::sort(out.begin(), out.end());
    return out;
  };
  const PropertyValue one = num(1), one_f = PropertyValue::floating(1.0);
  using V = std::vector<NodeId>;
  ix.add(one, 10);
  ix.add(one, 10);  // held once
  EXPECT_EQ(ids(one), V{10});
  ix.add(one, 11);
  ix.add(one, 12);
  EXPECT_EQ(ids(one), (V{10, 11, 12}));
  EXPECT_EQ(ix.count(one), 3u);
  ix.remove(one, 11);
  ix.remove(one, 10);
  // Back from three ids to one, the entry must still hold the right survivor.
  EXPECT_EQ(ids(one), V{12});
  ix.add(one_f, 13);
  // Integer 1 and Float 1.0 have entries of their own.
  EXPECT_EQ(ids(one), V{12});
  EXPECT_EQ(ids(one_f), V{13});
  // Counts distinct values, not ids: three ids under Integer 1 would still count as one.
  EXPECT_EQ(ix.values_of_kind(PropertyKind::Integer), 1u);
  EXPECT_EQ(ix.values_of_kind(PropertyKind::Float), 1u);
  ix.remove(one, 99);  // not held: nothing changes
  ix.remove(num(2), 12);
  EXPECT_EQ(ids(one), V{12});
  ix.remove(one, 12);
  // Removing the last id removes the value itself, so find returns null and the count for its kind
  // falls.
  EXPECT_EQ(ix.find(one), nullptr);
  EXPECT_EQ(ix.values_of_kind(PropertyKind::Integer), 0u);
  ix.remove(one_f, 13);
  EXPECT_EQ(ix.values_of_kind(PropertyKind::Float), 0u);
  EXPECT_EQ(ix.count(one_f), 0u);
}

// The open-addressed table against a plain map, through many additions and
// removals (removals move entries back along their probe runs).
TEST(PropertyGraphIndexes, AgreesWithAPlainMap) {
  PropertyIndex ix;
  // A key is erased once its set is empty, so the number of keys per kind equals the number of
  // values the index should hold.
  std::map<std::pair<int, std::int64_t>, std::set<NodeId>> want;  // (kind, value) -> ids
  // The fixed seed makes each run repeat the same steps.
  std::mt19937 rnd(5);
  // The same number in three kinds, such as 7, 7.0 and "7", must stay three separate values.
  auto value = [](int kind, std::int64_t x) {
    return kind == 0 ? num(x) : kind == 1 ? PropertyValue::floating(double(x)) : str(std::to_string(x).c_str());
  };
  // With 3 kinds of 300 numbers there are 900 possible values, each drawn about 44 times, so
  // entries are created and removed repeatedly.
  for (int step = 0; step < 40000; ++step) {
    int kind = int(rnd() % 3);
    std::int64_t x = rnd() % 300;
    NodeId id = 1 + rnd() % 4;
    PropertyValue v = value(kind, x);
    // Three draws in five add, so the table stays well filled while removals keep happening.
    if (rnd() % 5 < 3) {
      ix.add(v, id);
      want[{kind, x}].insert(id);
    } else {
      ix.remove(v, id);
      auto it = want.find({kind, x});
      // The order of the tests matters: the key goes only if this id was held and was the last
      // one.
      if (it != want.end() && it->second.erase(id) && it->second.empty()) want.erase(it);
    }
    // The full comparison is costly, so it runs at steps 0, 997, 1994 and so on, 41 times in all.
    if (step % 997 != 0) continue;
    std::size_t kinds[3] = {0, 0, 0};
    for (const auto& [k, ids] : want) ++kinds[k.first];
    EXPECT_EQ(ix.values_of_kind(PropertyKind::Integer), kinds[0]);
    EXPECT_EQ(ix.values_of_kind(PropertyKind::Float), kinds[1]);
    EXPECT_EQ(ix.values_of_kind(PropertyKind::String), kinds[2]);
    for (int k = 0; k < 3; ++k)
      for (std::int64_t y = 0; y < 300; ++y) {
        // Values that aren't held are looked up too; they must yield an empty set.
        std::set<NodeId> got;
        if (const PropertyIndex::Ids* ids = ix.find(value(k, y)))
          ids->for_each([&](NodeId n) {
            got.insert(n);
            return true;
          });
        auto it = want.find({k, y});
        ASSERT_EQ(got, it == want.end() ? std::set<NodeId>{} : it->second) << k << " " << y << " step " << step;
      }
  }
}

// One node goes through each way its value or label can change. After a change, the old value must
// count 0 and the new one 1, so stale entries show as clearly as missing ones.
TEST(PropertyGraphIndexes, FollowEveryChange) {
  PropertyGraph g;
  g.create_property_index("P", "k");
  NodeId a = g.create_node({"P"}, pmap({{"k", num(1)}}));
  auto count = [&](std::int64_t v) { return g.indexed_count("P", "k", num(v)); };
  ASSERT_TRUE(g.set_node_property(a, "k", num(2)).ok());
  EXPECT_EQ(count(1), 0u);
  EXPECT_EQ(count(2), 1u);
  ASSERT_TRUE(g.remove_node_property(a, "k").ok());
  EXPECT_EQ(count(2), 0u);
  ASSERT_TRUE(g.set_node_property(a, "k", num(3)).ok());
  ASSERT_TRUE(*g.remove_label(a, "P"));
  // The property is still 3, but a node without the label doesn't belong in the index.
  EXPECT_EQ(count(3), 0u);
  ASSERT_TRUE(g.add_label(a, "P").ok());
  // Adding the label back indexes the value the node holds now.
  EXPECT_EQ(count(3), 1u);
  {
    // Changes through the view bypass set_node_property, yet the index must lose 3 and gain 4. The
    // counts are read after the view's block ends.
    NodeMut m = g.get_node_mut(a);
    m.properties().clear();
    m.properties().insert_or_assign("k", num(4));
  }
  EXPECT_EQ(count(3), 0u);
  EXPECT_EQ(count(4), 1u);
  auto old = g.replace_node_properties(a, pmap({{"k", num(5)}}));
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(count(4), 0u);
  EXPECT_EQ(count(5), 1u);
  // Undo operations keep the index exact too.
  auto taken = g.take_node_property(a, "k");
  EXPECT_EQ(count(5), 0u);
  // The first star opens the result and the second the optional inside it, giving the value that
  // was taken.
  ASSERT_TRUE(g.put_node_property_back(a, "k", std::move(**taken)).ok());
  EXPECT_EQ(count(5), 1u);
  auto tl = g.take_label(a, "P");
  EXPECT_EQ(count(5), 0u);
  ASSERT_TRUE(g.put_label_back(a, "P", **tl).ok());
  EXPECT_EQ(count(5), 1u);
  auto removed = g.delete_node_for_undo(a);
  // Deleting for undo takes the node out of the index at once; undoing it puts the node back.
  EXPECT_EQ(count(5), 0u);
  ASSERT_TRUE(g.undo_delete_node(std::move(*removed)).ok());
  EXPECT_EQ(count(5), 1u);
  ASSERT_TRUE(g.detach_delete_node(a).ok());
  EXPECT_EQ(count(5), 0u);
}

}  // namespace
}  // namespace quarl::test

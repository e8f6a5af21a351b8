// Conformance cases for orders and rules that the broader store tests do not
// pin down: slot reuse after detach, predecessor order of all shortest
// paths, unique-constraint identity, empty names, record layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "graph/backends/networkit/algorithms/path.hpp"
#include "store_test_util.hpp"

namespace quarl::test {
namespace {

template <class S>
class ReviewTest : public ::testing::Test {
 protected:
  S g = S::new_store();
  NodeId node(std::initializer_list<std::string> labels = {}) { return g.create_node(labels, {}); }
  RelId rel(NodeId a, NodeId b, std::string_view type = "T") {
    auto r = g.create_relationship(a, b, type, {});
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : 0;
  }
  std::vector<NodeId> node_order() {
    std::vector<NodeId> ids;
    for (const NodeRecord& n : g.all_nodes()) ids.push_back(n.id);
    return ids;
  }
  std::vector<RelId> rel_order() {
    std::vector<RelId> ids;
    for (IncidentRel r : g.all_relationships()) ids.push_back(r.rel->id);
    return ids;
  }
};

using Stores = ::testing::Types<PropertyGraph, NetworKitBackend, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(ReviewTest, Stores);

template <class S>
using TableTest = ReviewTest<S>;
using TableStores = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(TableTest, TableStores);

// Names are exact byte strings; the empty text is a name like any other.
TYPED_TEST(ReviewTest, EmptyNamesAreNames) {
  auto& g = this->g;
  NodeId a = this->node({""}), b = this->node({"", "X"});
  EXPECT_EQ(g.get_node(a)->labels.size(), 1u);
  EXPECT_TRUE(g.get_node(b)->labels.contains(""));
  EXPECT_EQ(g.nodes_with_label("").size(), 2u);
  EXPECT_TRUE(g.nodes_with_label("x").empty());
  ASSERT_TRUE(g.add_label(a, "").ok());
  EXPECT_EQ(g.get_node(a)->labels.size(), 1u);
  ASSERT_TRUE(*g.remove_label(a, ""));
  EXPECT_TRUE(g.get_node(a)->labels.empty());
  EXPECT_EQ(g.nodes_with_label("").size(), 1u);
  RelId r = this->rel(a, b, "");
  EXPECT_EQ(g.get_relationship(r)->rel_type.view(), "");
  ASSERT_TRUE(g.set_node_property(a, "", PropertyValue::integer(1)).ok());
  ASSERT_TRUE(g.set_node_property(a, "K", PropertyValue::integer(2)).ok());
  ASSERT_TRUE(g.set_node_property(a, "k", PropertyValue::integer(3)).ok());
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{:Integer(1),K:Integer(2),k:Integer(3),}");
}

// Vacated slots are reused most recently vacated first. A detach-delete
// vacates the outgoing list from its head, then the incoming list, so the
// tail of the incoming list is reused first.
TYPED_TEST(TableTest, SlotReuseFollowsTheVacatingOrder) {
  auto& g = this->g;
  NodeId a = this->node(), b = this->node(), c = this->node();
  RelId r1 = this->rel(a, b), r2 = this->rel(a, b), r3 = this->rel(c, a), r4 = this->rel(b, a);
  EXPECT_EQ(this->rel_order(), (std::vector<RelId>{r1, r2, r3, r4}));
  // Removal order: r2, r1 (outgoing, newest first), r4, r3 (incoming).
  ASSERT_TRUE(g.detach_delete_node(a).ok());
  RelId x = this->rel(b, c), y = this->rel(b, c), z = this->rel(b, c), w = this->rel(b, c);
  // x takes r3's slot (2), y r4's (3), z r1's (0), w r2's (1).
  EXPECT_EQ(this->rel_order(), (std::vector<RelId>{z, w, x, y}));

  // Nodes: A, B, C; delete B, create D: A, D, C; delete A and C, create E
  // and F: E in C's slot, F in A's.
  TypeParam h = TypeParam::new_store();
  NodeId na = h.create_node({}, {}), nb = h.create_node({}, {}), nc = h.create_node({}, {});
  ASSERT_TRUE(h.delete_node(nb).ok());
  NodeId nd = h.create_node({}, {});
  ASSERT_TRUE(h.delete_node(na).ok());
  ASSERT_TRUE(h.delete_node(nc).ok());
  NodeId ne = h.create_node({}, {}), nf = h.create_node({}, {});
  std::vector<NodeId> order;
  for (const NodeRecord& n : h.all_nodes()) order.push_back(n.id);
  EXPECT_EQ(order, (std::vector<NodeId>{nf, nd, ne}));
}

// A predecessor list holds nodes in the order they left the queue; the goal's
// first predecessor leads the answer, choices nearest the start change fastest.
TYPED_TEST(TableTest, AllShortestPathsFollowTheQueueOrder) {
  auto& g = this->g;
  NodeId s = this->node(), a = this->node(), b = this->node(), m = this->node(), t = this->node();
  RelId sa = this->rel(s, a), sb = this->rel(s, b);  // b leaves the queue first (newest first)
  RelId am = this->rel(a, m), bm = this->rel(b, m), mt = this->rel(m, t);
  RelId st2 = this->rel(s, m);  // a shorter way to m: the two-hop ways are not shortest any more
  (void)st2;
  auto only = g.all_shortest_paths(s, t);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(path_node_ids(only[0]), (std::vector<NodeId>{s, m, t}));
  ASSERT_TRUE(g.delete_relationship(st2).ok());
  auto paths = g.all_shortest_paths(s, t);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(path_rel_ids(paths[0]), (std::vector<RelId>{sb, bm, mt}));
  EXPECT_EQ(path_rel_ids(paths[1]), (std::vector<RelId>{sa, am, mt}));
  auto one = g.shortest_path(s, t);
  ASSERT_TRUE(one);
  EXPECT_EQ(path_rel_ids(*one), (std::vector<RelId>{sb, bm, mt}));
  // Relationships leading back towards the start, and self-loops on the
  // path, are never part of an answer.
  this->rel(m, a), this->rel(m, m), this->rel(t, s);
  EXPECT_EQ(g.all_shortest_paths(s, t).size(), 2u);
  EXPECT_EQ(path_rel_ids(*g.shortest_path(s, t)), (std::vector<RelId>{sb, bm, mt}));
}

// The paths agree with a plain breadth-first search on random graphs: every
// answer is shortest, distinct, made of real consecutive relationships.
TYPED_TEST(TableTest, AllShortestPathsAreExactlyTheShortestOnes) {
  auto& g = this->g;
  std::mt19937 rng(7);
  std::vector<NodeId> ns;
  for (int i = 0; i < 12; ++i) ns.push_back(this->node());
  for (int i = 0; i < 30; ++i) this->rel(ns[rng() % ns.size()], ns[rng() % ns.size()]);
  for (NodeId s : ns) {
    for (NodeId t : ns) {
      // Reference: count shortest walks by dynamic programming over distances.
      std::map<NodeId, std::size_t> dist{{s, 0}};
      std::map<NodeId, double> ways{{s, 1}};
      std::vector<NodeId> queue{s};
      for (std::size_t h = 0; h < queue.size(); ++h)
        for (const AdjacentRel& x : g.outgoing_relationships(queue[h])) {
          if (!dist.count(x.other)) {
            dist[x.other] = dist[queue[h]] + 1;
            queue.push_back(x.other);
          }
          if (dist[x.other] == dist[queue[h]] + 1) ways[x.other] += ways[queue[h]];
        }
      auto paths = g.all_shortest_paths(s, t);
      auto one = g.shortest_path(s, t);
      if (!dist.count(t)) {
        EXPECT_TRUE(paths.empty());
        EXPECT_FALSE(one);
        continue;
      }
      std::size_t want = s == t ? 1 : std::size_t(ways[t]);
      ASSERT_EQ(paths.size(), want) << s << "->" << t;
      ASSERT_TRUE(one);
      EXPECT_EQ(path_rel_ids(*one), path_rel_ids(paths[0]));
      std::set<std::vector<RelId>> seen;
      for (const RecordPath& p : paths) {
        ASSERT_EQ(p.relationships.size(), dist[t]);
        EXPECT_TRUE(seen.insert(path_rel_ids(p)).second);
        for (std::size_t i = 0; i < p.relationships.size(); ++i)
          EXPECT_EQ(g.relationship_endpoints(p.relationships[i].id),
                    (RelEndpoints{p.nodes[i].id, p.nodes[i + 1].id}));
      }
    }
  }
}

// The NetworKit store tries the out-list in list order, which a deletion
// reorders by moving the last entry into the gap.
TEST(ReviewNetworKit, ShortestPathFollowsTheSwappedListOrder) {
  NetworKitBackend g;
  NodeId a = g.create_node({}, {}), b = g.create_node({}, {}), c = g.create_node({}, {});
  RelId r0 = *g.create_relationship(a, b, "T", {});
  RelId r1 = *g.create_relationship(a, b, "T", {});
  EXPECT_EQ(path_rel_ids(*g.shortest_path(a, b)), (std::vector<RelId>{r0}));
  RelId r2 = *g.create_relationship(a, c, "T", {});
  RelId r3 = *g.create_relationship(a, b, "T", {});
  ASSERT_TRUE(g.delete_relationship(r0).ok());  // out-list of a: r3, r1, r2
  EXPECT_EQ(path_rel_ids(*g.shortest_path(a, b)), (std::vector<RelId>{r3}));
  (void)r1, (void)r2;
}

// The breadth-first services over the adjacency graph, and the NetworKit
// store's path agreeing with them.
TEST(ReviewNetworKit, BreadthFirstServices) {
  AdjacencyGraph g;
  for (int i = 0; i < 5; ++i) g.graph_add_node();
  g.graph_add_edge(0, 1), g.graph_add_edge(0, 2), g.graph_add_edge(2, 3), g.graph_add_edge(1, 3);
  g.graph_add_edge(3, 3);
  ASSERT_TRUE(g.graph_remove_node(4));
  algo::ShortestPathTree all = algo::bfs_shortest_paths(algo::AdjacencyView(g), 0, std::nullopt, true);
  EXPECT_TRUE(all.target_reached);
  ASSERT_EQ(all.distances.size(), 5u);
  EXPECT_EQ(all.distances[0], std::optional<double>(0.0));
  EXPECT_EQ(all.distances[3], std::optional<double>(2.0));
  EXPECT_FALSE(all.distances[4]);
  EXPECT_EQ(all.predecessors[3], std::optional<std::uint64_t>(1));  // 1 is taken from the queue first
  EXPECT_FALSE(all.predecessors[0]);
  EXPECT_EQ(algo::rebuild_path(all, 3), (std::optional<std::vector<std::uint64_t>>{{0, 1, 3}}));
  EXPECT_EQ(algo::rebuild_path(all, 0), (std::optional<std::vector<std::uint64_t>>{{0}}));
  EXPECT_FALSE(algo::rebuild_path(all, 4));
  EXPECT_FALSE(algo::rebuild_path(all, 99));
  // With a target the search stops when the target leaves the queue.
  algo::ShortestPathTree to2 = algo::bfs_shortest_paths(algo::AdjacencyView(g), 0, 2, true);
  EXPECT_TRUE(to2.target_reached);
  EXPECT_EQ(algo::rebuild_path(to2, 2), (std::optional<std::vector<std::uint64_t>>{{0, 2}}));
  algo::ShortestPathTree back = algo::bfs_shortest_paths(algo::AdjacencyView(g), 3, 0, false);
  EXPECT_FALSE(back.target_reached);
  EXPECT_TRUE(back.predecessors.empty());
  EXPECT_FALSE(algo::rebuild_path(back, 0));

  NetworKitBackend s;
  std::mt19937 rng(3);
  std::vector<NodeId> ns;
  for (int i = 0; i < 15; ++i) ns.push_back(s.create_node({}, {}));
  for (int i = 0; i < 40; ++i) (void)s.create_relationship(ns[rng() % 15], ns[rng() % 15], "T", {});
  for (int i = 0; i < 10; ++i) (void)s.delete_relationship(rng() % 40);
  for (NodeId a : ns)
    for (NodeId b : ns) {
      std::uint64_t ia = *s.node_index_of(a), ib = *s.node_index_of(b);
      auto want = algo::rebuild_path(algo::bfs_shortest_paths(algo::AdjacencyView(s.graph()), ia, ib, true), ib);
      auto got = s.shortest_path(a, b);
      ASSERT_EQ(bool(want), bool(got));
      if (!got) continue;
      std::vector<NodeId> want_ids;
      for (std::uint64_t i : *want) want_ids.push_back(*s.node_id_of(i));
      EXPECT_EQ(path_node_ids(*got), want_ids);
    }
}

// Unique constraints compare values by their debug text: values collide
// exactly when their texts are equal.
TEST(ReviewConstraints, ValuesCollideExactlyWhenTheirTextsAreEqual) {
  auto f = [](double d) { return PropertyValue::floating(d); };
  auto list = [](std::vector<PropertyValue> v) { return PropertyValue::list_unchecked(std::move(v)); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PropertyValue stored, probe;
  };
  std::vector<Case> cases = {
      {PropertyValue::integer(1), f(1.0)},
      {f(0.0), f(-0.0)},
      {f(nan), f(-nan)},
      {f(nan), f(nan)},
      {f(1e300), f(1e300)},
      {f(0.1 + 0.2), f(0.3)},
      {PropertyValue::string("1"), PropertyValue::integer(1)},
      {PropertyValue::string("a"), PropertyValue::string("a")},
      {PropertyValue::string("a"), PropertyValue::string("A")},
      {PropertyValue::boolean(true), PropertyValue::integer(1)},
      {list({PropertyValue::integer(1)}), list({f(1.0)})},
      {list({PropertyValue::integer(1), PropertyValue::null()}),
       list({PropertyValue::integer(1), PropertyValue::null()})},
      {list({}), PropertyValue::null()},
  };
  for (const Case& c : cases) {
    PropertyGraph g;
    g.create_unique_constraint("P", "k");
    PropertyMap stored;
    stored.insert_or_assign("k", c.stored);
    g.create_node({"P"}, std::move(stored));
    PropertyMap probe;
    probe.insert_or_assign("k", c.probe);
    std::string text = fmt_property_value_debug(c.probe);
    bool same = fmt_property_value_debug(c.stored) == text;
    auto r = g.check_unique_constraints(std::vector<std::string>{"P"}, probe);
    EXPECT_EQ(!r.ok(), same) << fmt_property_value_debug(c.stored) << " vs " << text;
    if (!r.ok()) {
      EXPECT_EQ(fmt_executor_error(r.error()),
                "Constraint violation: Unique constraint on (:P {k}) violated: value " + text +
                    " already exists");
    }
  }
}

// The first violation in label order, then property order, is reported.
TEST(ReviewConstraints, FirstViolationInLabelThenPropertyOrder) {
  PropertyGraph g;
  g.create_unique_constraint("A", "x");
  g.create_unique_constraint("A", "y");
  g.create_unique_constraint("B", "x");
  PropertyMap p;
  p.insert_or_assign("y", PropertyValue::integer(2));
  p.insert_or_assign("x", PropertyValue::integer(1));
  g.create_node({"A", "B"}, p);
  auto msg = [&](std::vector<std::string> labels) {
    auto r = g.check_unique_constraints(labels, p);
    return r.ok() ? std::string("ok") : fmt_executor_error(r.error());
  };
  EXPECT_EQ(msg({"B", "A"}),
            "Constraint violation: Unique constraint on (:B {x}) violated: value Integer(1) already exists");
  EXPECT_EQ(msg({"A", "B"}),
            "Constraint violation: Unique constraint on (:A {y}) violated: value Integer(2) already exists");
  EXPECT_EQ(msg({}), "ok");
  EXPECT_EQ(g.check_unique_constraints(std::vector<std::string>{"A"}, PropertyMap{}).ok(), true);
}

// Two changeable views of one node open at once leave no stale index entry.
TEST(ReviewConstraints, OverlappingViewsKeepTheIndexExact) {
  PropertyGraph g;
  g.create_property_index("P", "k");
  PropertyMap p;
  p.insert_or_assign("k", PropertyValue::integer(1));
  NodeId a = g.create_node({"P"}, p);
  {
    NodeMut v1 = g.get_node_mut(a);
    NodeMut v2 = g.get_node_mut(a);
    v1.finish();
    v2.properties().insert_or_assign("k", PropertyValue::integer(2));
  }
  auto count = [&](std::string_view label, std::int64_t v) {
    return g.indexed_count(label, "k", PropertyValue::integer(v));
  };
  EXPECT_EQ(count("P", 1), 0u);
  EXPECT_EQ(count("P", 2), 1u);
  {
    // Changes by other operations, and an index made meanwhile, while a view is open.
    NodeMut v = g.get_node_mut(a);
    ASSERT_TRUE(g.set_node_property(a, "k", PropertyValue::integer(3)).ok());
    ASSERT_TRUE(g.add_label(a, "Q").ok());
    g.create_property_index("Q", "k");
    v.properties().insert_or_assign("k", PropertyValue::integer(4));
  }
  EXPECT_EQ(count("P", 2) + count("P", 3) + count("Q", 3), 0u);
  EXPECT_EQ(count("P", 4), 1u);
  EXPECT_EQ(count("Q", 4), 1u);
  {
    // The viewed node is deleted and its slot reused before the view ends.
    NodeMut v = g.get_node_mut(a);
    ASSERT_TRUE(g.delete_node(a).ok());
    g.create_node({"P"}, p);
  }
  EXPECT_EQ(count("P", 4), 0u);
  EXPECT_EQ(count("P", 1), 1u);
}

// The benchmark's memory figures rest on compact slots (a node's lists of
// one type in its slot, a relationship's stamp in eight bytes).
TEST(ReviewLayout, SlotsStayCompact) {
  EXPECT_LE(sizeof(SlotStore<PropertyGraph>::NodeSlot), 64u);
  EXPECT_LE(sizeof(SlotStore<PropertyGraph>::RelSlot), 56u);
}

}  // namespace
}  // namespace quarl::test

namespace quarl {
namespace {

// The NetworKit walks as cursors: deleted records are passed over and never
// counted by skip, and skipping past the end reports what was missing.
TEST(NetworKitCursor, NextSkipNthAndSizeHint) {
  NetworKitBackend s = NetworKitBackend::new_store();
  NodeId a = s.create_node({"A"}, {});
  NodeId b = s.create_node({"B"}, {});
  NodeId c = s.create_node({"C"}, {});
  ASSERT_TRUE(s.create_relationship(a, c, "R", {}).ok());
  ASSERT_TRUE(s.delete_node(b).ok());

  auto nodes = s.all_nodes().cursor();
  EXPECT_EQ(nodes.size_hint().first, 0u);
  EXPECT_GE(nodes.size_hint().second, 2u);
  const NodeRecord* first = nodes.next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, a);
  const NodeRecord* second = nodes.next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->id, c);
  EXPECT_EQ(nodes.next(), nullptr);
  EXPECT_EQ(nodes.size_hint().second, 0u);

  auto again = s.all_nodes().cursor();
  EXPECT_EQ(again.skip(5), 3u);
  auto nth = s.all_nodes().cursor().nth(1);
  ASSERT_NE(nth, nullptr);
  EXPECT_EQ(nth->id, c);
  EXPECT_EQ(s.all_nodes().cursor().nth(2), nullptr);

  auto rels = s.all_relationships().cursor();
  auto r = rels.next();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->start, a);
  EXPECT_FALSE(rels.next().has_value());
}

}  // namespace
}  // namespace quarl

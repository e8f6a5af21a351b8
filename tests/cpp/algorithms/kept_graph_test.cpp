// The algorithm graph kept between calls: every change the graph can see
// raises the store's change counter and so makes the next call build anew,
// while reads and node-only changes keep it; calls on many threads at once
// share one graph.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graph/all_stores.hpp"
#include "graph/backends/algorithms/algorithm_graph.hpp"
#include "graph/backends/algorithms/graph_algorithms.hpp"

namespace quarl {
namespace {

constexpr algo::FlatNeeds kAll{true, true, true};

template <class S>
struct Fixture {
  S s = S::new_store();
  NodeId a = 0, b = 0, c = 0, d = 0;  // d: alone
  RelId ab = 0, bc = 0;
  Fixture() {
    a = node(), b = node(), c = node(), d = node();
    ab = rel(a, b, 5.0);
    bc = rel(b, c, 1.0);
  }
  NodeId node() { return s.create_node(std::vector<std::string>{}, PropertyMap{}); }
  RelId rel(NodeId x, NodeId y, double w) {
    PropertyMap p;
    p.insert_or_assign("weight", PropertyValue::floating(w));
    return *s.create_relationship(x, y, "R", std::move(p));
  }
};

template <class S>
struct Step {
  const char* name;
  std::function<void(Fixture<S>&)> run;
  bool changes;  // whether the kept graph must be built anew
};

template <class S>
std::vector<Step<S>> steps() {
  using F = Fixture<S>;
  return {
      {"read", [](F& f) { (void)f.s.get_relationship(f.ab); }, false},
      {"set a node property",
       [](F& f) { ASSERT_TRUE(f.s.set_node_property(f.a, "x", PropertyValue::integer(1)).ok()); },
       false},
      {"add a label", [](F& f) { ASSERT_TRUE(f.s.add_label(f.a, "L").ok()); }, false},
      {"create a node", [](F& f) { f.node(); }, true},
      {"create a relationship", [](F& f) { f.rel(f.a, f.c, 2.0); }, true},
      {"set a relationship property",
       [](F& f) {
         ASSERT_TRUE(f.s.set_relationship_property(f.ab, "weight", PropertyValue::integer(3)).ok());
       },
       true},
      {"take and put back a relationship property",
       [](F& f) {
         auto t = f.s.take_relationship_property(f.ab, "weight");
         ASSERT_TRUE(t.ok() && t.value());
         ASSERT_TRUE(f.s.put_relationship_property_back(f.ab, "weight", std::move(*t.value())).ok());
       },
       true},
      {"remove a relationship property",
       [](F& f) { ASSERT_TRUE(f.s.remove_relationship_property(f.bc, "weight").ok()); }, true},
      {"replace relationship properties",
       [](F& f) { ASSERT_TRUE(f.s.replace_relationship_properties(f.bc, PropertyMap{}).ok()); },
       true},
      {"change a relationship through its view",
       [](F& f) {
         RelMut r = f.s.get_relationship_mut(f.ab);
         r.properties().insert_or_assign("weight", PropertyValue::floating(0.5));
       },
       true},
      {"delete and bring back a relationship",
       [](F& f) {
         auto r = f.s.delete_relationship_for_undo(f.bc);
         ASSERT_TRUE(r.ok());
         ASSERT_TRUE(f.s.undo_delete_relationship(std::move(r).value()).ok());
       },
       true},
      {"detach delete and bring back a node",
       [](F& f) {
         auto r = f.s.detach_delete_node_for_undo(f.b);
         ASSERT_TRUE(r.ok());
         ASSERT_TRUE(f.s.undo_detach_delete_node(std::move(r).value()).ok());
       },
       true},
      {"delete a relationship", [](F& f) { ASSERT_TRUE(f.s.delete_relationship(f.ab).ok()); },
       true},
      {"delete a node", [](F& f) { ASSERT_TRUE(f.s.delete_node(f.d).ok()); }, true},
      {"detach delete a node", [](F& f) { ASSERT_TRUE(f.s.detach_delete_node(f.c).ok()); }, true},
  };
}

template <class S>
class KeptGraph : public ::testing::Test {};
using TableStoreTypes = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(KeptGraph, TableStoreTypes);

// Each step on one store in turn: the graph kept before it is handed out
// again exactly when the step changed nothing the graph holds, and the
// results of a call always match a graph built for the call alone.
TYPED_TEST(KeptGraph, RebuiltAfterEveryChange) {
  using A = GraphAlgorithms<TypeParam>;
  Fixture<TypeParam> f;
  AlgorithmGraphCache cache;
  for (const Step<TypeParam>& step : steps<TypeParam>()) {
    SCOPED_TRACE(step.name);
    auto before = cache.get(f.s, kAll);
    const std::uint64_t count = f.s.change_count();
    step.run(f);
    EXPECT_EQ(f.s.change_count() != count, step.changes);
    auto after = cache.get(f.s, kAll);
    EXPECT_EQ(after != before, step.changes);
    EXPECT_EQ(cache.get(f.s, kAll), after);
    typename A::In kept(f.s, &cache);
    EXPECT_EQ(A::all_pairs_distances(kept).value, A::all_pairs_distances(f.s).value);
    EXPECT_EQ(A::connected_components(kept), A::connected_components(f.s));
  }
}

TEST(KeptGraph, RestoreChangesIt) {
  Fixture<PropertyGraph> f;
  AlgorithmGraphCache cache;
  auto first = cache.get(f.s, kAll);
  // Replacing a relationship in place (log replay): new ends, new weight.
  PropertyMap p;
  p.insert_or_assign("weight", PropertyValue::floating(9.0));
  ASSERT_TRUE(f.s.restore_relationship(f.ab, f.c, f.a, "R", std::move(p)).ok());
  auto second = cache.get(f.s, kAll);
  EXPECT_NE(first, second);
  f.s.restore_node(NodeRecord{100, {}, {}});
  EXPECT_NE(cache.get(f.s, kAll), second);
  using A = GraphAlgorithms<PropertyGraph>;
  auto path = A::dijkstra_path(A::In(f.s, &cache), f.c, f.a);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->cost, 9.0);
}

// Calls on several threads at once, the graph not built yet: all get the
// same graph and the same results.
TYPED_TEST(KeptGraph, SharedAcrossThreads) {
  using A = GraphAlgorithms<TypeParam>;
  Fixture<TypeParam> f;
  for (int i = 0; i < 200; ++i) f.rel(f.node(), f.a, 1.0 + i % 7);
  const IdScores want = A::pagerank(f.s, 0.85, 100);
  AlgorithmGraphCache cache;
  std::atomic<int> wrong{0};
  std::vector<std::shared_ptr<const AlgorithmGraph>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k)
        if (A::pagerank(typename A::In(f.s, &cache), 0.85, 100) != want) ++wrong;
      got[t] = cache.get(f.s, kAll);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

// What the kept graph costs: its lists, edge ranks and id table.
TEST(KeptGraph, MemoryPerRelationship) {
  PropertyGraph s;
  std::vector<NodeId> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back(s.create_node(std::vector<std::string>{}, {}));
  for (int i = 0; i < 10000; ++i)
    ASSERT_TRUE(s.create_relationship(ids[i % 1000], ids[(i * 7) % 1000], "R", {}).ok());
  auto g = AlgorithmGraph::build(s, kAll);
  // Per relationship: 2 x (4 neighbour + 8 weight) + 4 rank; per node: 2 x 8
  // offsets + 8 id.
  EXPECT_LE(g->memory_bytes(), 10000u * 28 + 1001u * 24 + 512);
}

}  // namespace
}  // namespace quarl

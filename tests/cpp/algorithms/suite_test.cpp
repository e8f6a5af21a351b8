// The algorithm suite on the stores, where Python cannot reach yet: node
// indexes in slot order after deletions, lists in relationship-slot order,
// and the NetworKit store's reused indexes and deleted indexes below its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/all_stores.hpp"
#include "graph/backends/algorithms/graph_algorithms.hpp"

namespace quarl {
namespace {

template <class S>
NodeId node(S& s) {
  return s.create_node(std::vector<std::string>{}, PropertyMap{});
}
template <class S>
RelId rel(S& s, NodeId a, NodeId b, std::optional<double> w = std::nullopt) {
  PropertyMap p;
  if (w) p.insert_or_assign("weight", PropertyValue::floating(*w));
  return *s.create_relationship(a, b, "R", std::move(p));
}

std::vector<NodeId> ids_of(const IdScores& scores) {
  std::vector<NodeId> out;
  for (const auto& [id, x] : scores) out.push_back(id);
  return out;
}

template <class S>
class TableStores : public ::testing::Test {};
using TableStoreTypes = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend>;
TYPED_TEST_SUITE(TableStores, TableStoreTypes);

// A node made after a deletion takes the freed slot, and so the freed index.
TYPED_TEST(TableStores, IndexesFollowSlots) {
  using A = GraphAlgorithms<TypeParam>;
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s), b = node(s), c = node(s);
  ASSERT_TRUE(s.delete_node(b).ok());
  NodeId d = node(s);
  EXPECT_EQ(ids_of(A::degree_centrality(s)), (std::vector<NodeId>{a, d, c}));
  // Equal routes s->p->t and s->q->t: Dijkstra expands the larger index
  // first, which keeps its route. q was made last but sits in the lower slot.
  NodeId t = node(s);  // appended: index 3
  rel(s, a, c), rel(s, a, d), rel(s, c, t), rel(s, d, t);
  auto r = A::dijkstra_path(s, a, t);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, (std::vector<NodeId>{a, c, t}));
  TypeParam fresh = TypeParam::new_store();
  NodeId fa = node(fresh), fc = node(fresh), fd = node(fresh), ft = node(fresh);
  rel(fresh, fa, fc), rel(fresh, fa, fd), rel(fresh, fc, ft), rel(fresh, fd, ft);
  EXPECT_EQ(GraphAlgorithms<TypeParam>::dijkstra_path(fresh, fa, ft)->path,
            (std::vector<NodeId>{fa, fd, ft}));
}

// Out-lists run in relationship-slot order: a relationship made after a
// deletion takes the freed slot and so comes first.
TYPED_TEST(TableStores, ListsFollowRelationshipSlots) {
  using A = GraphAlgorithms<TypeParam>;
  TypeParam s = TypeParam::new_store();
  NodeId src = node(s), x = node(s), y = node(s), t = node(s);
  RelId sx = rel(s, src, x);
  rel(s, src, y), rel(s, x, t), rel(s, y, t);
  EXPECT_EQ(*A::bfs_path(s, src, t), (std::vector<NodeId>{src, x, t}));
  ASSERT_TRUE(s.delete_relationship(sx).ok());
  EXPECT_EQ(*A::bfs_path(s, src, t), (std::vector<NodeId>{src, y, t}));
  rel(s, src, x);  // takes the freed slot
  EXPECT_EQ(*A::bfs_path(s, src, t), (std::vector<NodeId>{src, x, t}));
}

// Deleted nodes and their relationships leave no trace; weights come from the
// property as it is now.
TYPED_TEST(TableStores, DeletionsAndWeights) {
  using A = GraphAlgorithms<TypeParam>;
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s), b = node(s), c = node(s);
  RelId ab = rel(s, a, b, 5.0);
  rel(s, b, c, 1.0), rel(s, a, c, 10.0);
  EXPECT_EQ(A::dijkstra_path(s, a, c)->cost, 6.0);
  ASSERT_TRUE(s.set_relationship_property(ab, "weight", PropertyValue::integer(20)).ok());
  EXPECT_EQ(A::dijkstra_path(s, a, c)->cost, 10.0);
  ASSERT_TRUE(s.detach_delete_node(b).ok());
  EXPECT_EQ(ids_of(A::pagerank(s, 0.85, 100)), (std::vector<NodeId>{a, c}));
  EXPECT_FALSE(A::bfs_path(s, a, b));
  EXPECT_EQ(A::floyd_warshall_distances(s)->ids, (std::vector<NodeId>{a, c}));
}

// The NetworKit store reuses a freed index for the next node; results name it
// by its new id.
TEST(NetworKitAlgorithms, ReusedIndexesCarryNewIds) {
  using A = GraphAlgorithms<NetworKitBackend>;
  NetworKitBackend s;
  NodeId a = node(s), b = node(s), c = node(s);
  ASSERT_TRUE(s.delete_node(b).ok());
  NodeId d = node(s);
  EXPECT_EQ(s.node_index_of(d), std::optional<std::uint64_t>(1));
  rel(s, a, d), rel(s, d, c);
  EXPECT_EQ(*A::bfs_path(s, a, c), (std::vector<NodeId>{a, d, c}));
  EXPECT_EQ(ids_of(A::degree_centrality(s)), (std::vector<NodeId>{a, d, c}));
  auto all = A::all_pairs_distances(s).value;
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].first, d);
  EXPECT_EQ(all[1].second, (IdScores{{d, 0.0}, {c, 1.0}}));
  EXPECT_FALSE(A::bfs_path(s, a, b));
  // The heuristic is asked about ids, never indexes.
  std::vector<NodeId> asked;
  IdHeuristic h{[](void* ctx, NodeId id) -> std::optional<double> {
                  static_cast<std::vector<NodeId>*>(ctx)->push_back(id);
                  return 0.0;
                },
                &asked};
  EXPECT_EQ(A::astar_path(s, a, c, &h)->path, (std::vector<NodeId>{a, d, c}));
  EXPECT_EQ(asked, (std::vector<NodeId>{a, d, c}));
}

// Deleted indexes below the bound count in the divisors that use the bound,
// and in PageRank's rounds, but never appear in a result.
TEST(NetworKitAlgorithms, BoundAboveLiveCount) {
  using A = GraphAlgorithms<NetworKitBackend>;
  NetworKitBackend s;
  NodeId a = node(s), b = node(s), c = node(s), d = node(s), e = node(s);
  ASSERT_TRUE(s.delete_node(d).ok());
  ASSERT_TRUE(s.delete_node(e).ok());
  rel(s, a, b), rel(s, b, c);
  // bound 5, live 3
  EXPECT_EQ(A::betweenness_centrality(s, true), (IdScores{{a, 0.0}, {b, 1.0 / 12.0}, {c, 0.0}}));
  EXPECT_EQ(A::closeness_centrality(s, true), (IdScores{{a, 0.75}, {b, 2.0 * 2.0 / 4.0}, {c, 0.0}}));
  const double base = 0.5 / 3.0;
  EXPECT_EQ(A::pagerank(s, 0.5, 1),
            (IdScores{{a, base}, {b, base + 0.5 / 3.0}, {c, base + 0.5 / 3.0}}));
  auto fw = A::floyd_warshall_distances(s);
  EXPECT_EQ(fw->ids, (std::vector<NodeId>{a, b, c}));
  EXPECT_EQ(fw->cells.size(), 9u);
  EXPECT_EQ(*A::bellman_ford_distances(s, b), (IdScores{{a, INFINITY}, {b, 0.0}, {c, 1.0}}));
  EXPECT_FALSE(A::dijkstra_path(s, a, d));
}

}  // namespace
}  // namespace quarl

namespace quarl {
namespace {

std::vector<std::vector<NodeId>> sorted_groups(IdGroups g) {
  std::sort(g.begin(), g.end());
  return g;
}

// Members come in index order, which on the NetworKit store is not id order
// once an index is reused; every part-two result names nodes by id.
TEST(NetworKitAlgorithms, PartTwoAfterIndexReuse) {
  using A = GraphAlgorithms<NetworKitBackend>;
  NetworKitBackend s;
  NodeId a = node(s), b = node(s), c = node(s);
  ASSERT_TRUE(s.delete_node(b).ok());
  NodeId d = node(s);  // index 1
  rel(s, c, d), rel(s, d, c), rel(s, a, c);
  EXPECT_EQ(A::connected_components(s), (IdGroups{{a, d, c}}));
  EXPECT_EQ(sorted_groups(A::strongly_connected_components(s)), sorted_groups({{a}, {d, c}}));
  IdOrder t = A::topological_sort(s);
  EXPECT_FALSE(t.acyclic);
  EXPECT_EQ(t.nodes, (IdPath{d, c}));
  EXPECT_EQ(A::find_cycles(s).value, (IdGroups{{d, c, d}, {c, d, c}}));
  EXPECT_EQ(A::max_cardinality_matching(s), (IdPairs{{a, c}}));
  IdCommunities lp = A::label_propagation_communities(s);
  EXPECT_EQ(lp.communities, (IdGroups{{a, d, c}}));
  auto flow = A::max_flow(s, a, d);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->value, 1.0);
  EXPECT_EQ(A::min_cut_capacity(s, a, d), std::optional<double>(1.0));
  EXPECT_FALSE(A::max_flow(s, a, b));
}

// The table stores after deletions: slot order, and nothing of what is gone.
TYPED_TEST(TableStores, PartTwoAfterDeletions) {
  using A = GraphAlgorithms<TypeParam>;
  TypeParam s = TypeParam::new_store();
  NodeId a = node(s), b = node(s), c = node(s);
  rel(s, a, b, 4.0), rel(s, b, c, 1.0);
  ASSERT_TRUE(s.detach_delete_node(b).ok());
  NodeId d = node(s);  // b's slot
  rel(s, c, d, 2.0), rel(s, a, d, 3.0);
  EXPECT_EQ(A::connected_components(s), (IdGroups{{a, d, c}}));
  std::vector<IdTreeEdge> t = A::minimum_spanning_tree(s);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(std::make_tuple(t[0].source, t[0].target, t[0].weight), std::make_tuple(c, d, 2.0));
  EXPECT_EQ(std::make_tuple(t[1].source, t[1].target, t[1].weight), std::make_tuple(a, d, 3.0));
  EXPECT_EQ(A::topological_sort(s).nodes, (IdPath{a, c, d}));
  EXPECT_EQ(A::dag_longest_path_weighted(s)->path, (IdPath{a, d}));
}

}  // namespace
}  // namespace quarl

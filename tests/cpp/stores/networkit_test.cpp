// What only the NetworKit store has: graph indexes behind the node ids.
#include <gtest/gtest.h>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

TEST(NetworKitBackend, IdTranslation) {
  NetworKitBackend g;
  // Ids start at 1 and graph indexes at 0, so a, b and c are 1, 2 and 3 at indexes 0, 1 and 2.
  NodeId a = g.create_node({}, {}), b = g.create_node({}, {}), c = g.create_node({}, {});
  ASSERT_TRUE(g.delete_node(b).ok());
  EXPECT_EQ(g.node_index_of(a), std::optional<std::uint64_t>(0));
  // Deleting b leaves a hole at index 1; c isn't shifted down.
  EXPECT_EQ(g.node_index_of(c), std::optional<std::uint64_t>(2));
  EXPECT_FALSE(g.node_index_of(b));
  std::vector<std::vector<std::uint64_t>> groups = {{0, 1}, {2}, {1}};
  g.index_groups_to_ids(groups);
  // Vacant indexes are dropped from their groups, but a group left empty stays, so group positions
  // keep their meaning.
  EXPECT_EQ(groups, (std::vector<std::vector<std::uint64_t>>{{a}, {c}, {}}));
  EXPECT_EQ(g.index_pair_to_ids({2, 0}), (std::optional<std::pair<NodeId, NodeId>>{{c, a}}));
  // A pair translates only if both indexes are live.
  EXPECT_FALSE(g.index_pair_to_ids({0, 1}));
  // The freed index is reused by the next node, under a new id.
  NodeId d = g.create_node({}, {});
  EXPECT_EQ(d, 4u);
  EXPECT_EQ(g.node_index_of(d), std::optional<std::uint64_t>(1));
  EXPECT_EQ(g.graph().graph_node_count(), 3u);
}

TEST(NetworKitBackend, RelationshipIdsAreEdgeIds) {
  NetworKitBackend g;
  NodeId a = g.create_node({}, {}), b = g.create_node({}, {});
  RelId r0 = *g.create_relationship(a, b, "T", {});
  RelId r1 = *g.create_relationship(a, b, "T", {});
  EXPECT_EQ(r0, 0u);
  EXPECT_EQ(r1, 1u);
  auto outs = g.graph().graph_out_entries(*g.node_index_of(a));
  ASSERT_EQ(outs.size(), 2u);
  // Parallel relationships appear in creation order, each entry carrying the relationship's id.
  EXPECT_EQ(outs[0].edge_id(), std::optional<std::uint64_t>(r0));
  EXPECT_EQ(outs[1].edge_id(), std::optional<std::uint64_t>(r1));
  EXPECT_FALSE(outs[0].weight());
  ASSERT_TRUE(g.delete_relationship(r0).ok());
  EXPECT_EQ(g.relationship_count(), 1u);
  // The id of the deleted relationship isn't handed out again.
  EXPECT_EQ(*g.create_relationship(b, a, "T", {}), 2u);
}

TEST(NetworKitBackend, ChangeableViewsNeedNoRebuild) {
  NetworKitBackend g;
  NodeId a = g.create_node({"L"}, {});
  {
    // The view lives in its own block, so it's gone before the store is read again.
    NodeMut m = g.get_node_mut(a);
    m.properties().insert_or_assign("a", PropertyValue::integer(1));
  }
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{a:Integer(1),}");
  ASSERT_TRUE(g.add_label(a, "M").ok());
  EXPECT_EQ(g.nodes_with_label("M").size(), 1u);
  EXPECT_TRUE(g.get_node(a)->labels.contains("M"));
  ASSERT_TRUE(*g.remove_label(a, "L"));
  EXPECT_TRUE(g.nodes_with_label("L").empty());
  ASSERT_TRUE(g.remove_node_property(a, "a").ok());
  ASSERT_TRUE(g.set_node_property(a, "b", PropertyValue::integer(2)).ok());
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{b:Integer(2),}");
  // Rebuilding after all these changes must leave the properties as they were.
  g.rebuild_indexes();
  EXPECT_EQ(dump_props(g.get_node(a)->properties), "{b:Integer(2),}");
}

}  // namespace
}  // namespace quarl::test

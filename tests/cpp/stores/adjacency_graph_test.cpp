/*
 * Exercises AdjacencyGraph on its own, with bare node indexes and edge ids. Each case builds a
 * small graph, then reads back its out and in lists, counts and edge ids. Order inside a list
 * matters here: the expectations fix where removal leaves the surviving entries, and the last case
 * demands that undone removals restore each list exactly. The constructor's second argument
 * chooses directed or undirected, which decides whether the in lists are used.
 */
#include <gtest/gtest.h>

#include "graph/backends/networkit/graph.hpp"

namespace quarl {
namespace {

// Keeps list order, so a comparison checks positions as well as membership.
std::vector<std::uint64_t> neighbours(std::span<const AdjacencyEntry> list) {
  std::vector<std::uint64_t> out;
  for (const AdjacencyEntry& e : list) out.push_back(e.neighbour());
  return out;
}

TEST(AdjacencyGraph, NodesAndEdgeIds) {
  AdjacencyGraph g(false, true, true);
  EXPECT_EQ(g.graph_add_node(), 0u);
  EXPECT_EQ(g.graph_add_node(), 1u);
  EXPECT_EQ(g.graph_add_node(), 2u);
  EXPECT_TRUE(g.graph_add_edge(0, 1));
  EXPECT_EQ(g.graph_out_entries(0)[0].edge_id(), std::optional<std::uint64_t>(0));
  // An edge added without a weight reports an empty optional, not a number.
  EXPECT_FALSE(g.graph_out_entries(0)[0].weight());
  EXPECT_FALSE(g.graph_add_edge(0, 3));  // beyond the bound: refused, no id used
  EXPECT_TRUE(g.graph_add_edge(1, 2, 2.5));
  // Id 1 directly follows 0, which shows that the refused edge above consumed nothing.
  EXPECT_EQ(g.graph_out_entries(1)[0].edge_id(), std::optional<std::uint64_t>(1));
  EXPECT_EQ(g.graph_out_entries(1)[0].weight(), std::optional<double>(2.5));
  // Reading an index that was never handed out gives zero or an empty list.
  EXPECT_EQ(g.graph_out_degree(7), 0u);
  EXPECT_TRUE(g.graph_in_entries(7).empty());
}

TEST(AdjacencyGraph, RemovedIndexesAreReused) {
  AdjacencyGraph g;
  for (int i = 0; i < 3; ++i) g.graph_add_node();
  g.graph_add_edge(0, 2);
  EXPECT_FALSE(g.graph_remove_node(0));  // still has entries
  EXPECT_TRUE(g.graph_remove_node(1));
  // Index 1 is now a hole, and removing a hole is refused.
  EXPECT_FALSE(g.graph_remove_node(1));
  EXPECT_EQ(g.graph_node_count(), 2u);
  EXPECT_EQ(g.graph_node_indexes(), (std::vector<std::uint64_t>{0, 2}));
  // Index 1 lies below the bound but is vacant, so it can't be an end point until a node takes it
  // again.
  EXPECT_FALSE(g.graph_add_edge(0, 1));
  EXPECT_EQ(g.graph_add_node(), 1u);
  EXPECT_EQ(g.graph_node_count(), 3u);
}

TEST(AdjacencyGraph, SwapRemovalAndParallelEdges) {
  AdjacencyGraph g;
  for (int i = 0; i < 4; ++i) g.graph_add_node();
  g.graph_add_edge(0, 1), g.graph_add_edge(0, 2), g.graph_add_edge(0, 3);
  EXPECT_TRUE(g.graph_remove_edge(0, 1));
  // The list was 1, 2, 3. Removing the entry at position 0 moves the last one into its place,
  // giving 3, 2.
  EXPECT_EQ(neighbours(g.graph_out_entries(0)), (std::vector<std::uint64_t>{3, 2}));
  EXPECT_FALSE(g.graph_remove_edge(1, 3));
  EXPECT_EQ(g.graph_edge_count(), 2u);

  AdjacencyGraph p;
  p.graph_add_node(), p.graph_add_node();
  p.graph_add_edge(0, 1), p.graph_add_edge(0, 1);  // ids 0 and 1
  // The third argument names the edge id, which picks one of the parallel edges.
  EXPECT_TRUE(p.graph_remove_edge(0, 1, 1));
  ASSERT_EQ(p.graph_out_entries(0).size(), 1u);
  EXPECT_EQ(p.graph_out_entries(0)[0].edge_id(), std::optional<std::uint64_t>(0));
  // The in list must lose the same edge as the out list, not just any parallel one.
  EXPECT_EQ(p.graph_in_entries(1)[0].edge_id(), std::optional<std::uint64_t>(0));
  EXPECT_EQ(p.graph_edge_count(), 1u);
  EXPECT_FALSE(p.graph_remove_edge(0, 1, 1));  // gone
}

TEST(AdjacencyGraph, IterationAndFolds) {
  AdjacencyGraph g;
  for (int i = 0; i < 3; ++i) g.graph_add_node();
  g.graph_add_edge(2, 2);
  g.graph_add_edge(0, 1, 3.0);
  EXPECT_EQ(g.graph_edge_count(), 2u);
  auto it = g.graph_edges();
  auto e1 = it.graph_edges_next();
  auto e2 = it.graph_edges_next();
  EXPECT_FALSE(it.graph_edges_next());
  ASSERT_TRUE(e1 && e2);
  // Edges come out by source index, not by insertion: 0 to 1 was added second but is met first.
  EXPECT_EQ(e1->source, 0u);
  EXPECT_EQ(e2->source, 2u);
  EXPECT_EQ(e2->target, 2u);
  auto triples = g.collect_edge_triples();
  ASSERT_EQ(triples.size(), 2u);
  EXPECT_EQ(std::get<0>(triples[0]), 3.0);
  // The self-loop has no weight and counts as 1.0 in the triples.
  EXPECT_EQ(std::get<0>(triples[1]), 1.0);
  // Maps a node index to a position in the result. Node 0 has one out edge, so position 5 gets 1.0
  // despite the edge's weight of 3.0; 9 is no node, and position 6 reads 0.0.
  quarl::FlatHashMap<std::uint64_t, std::uint64_t> pos{{0, 5}, {9, 6}};
  auto folded = g.fold_out_degrees(pos);
  EXPECT_EQ(folded[5], 1.0);
  EXPECT_EQ(folded[6], 0.0);
}

TEST(AdjacencyGraph, UndirectedGraphs) {
  AdjacencyGraph g(false, false, true);
  for (int i = 0; i < 3; ++i) g.graph_add_node();
  g.graph_add_edge(0, 1);
  g.graph_add_edge(1, 1);
  EXPECT_EQ(g.graph_edge_count(), 2u);
  // Each undirected edge has two entries: 0-1 has one in each node's list, and the loop has both
  // in the list of node 1.
  EXPECT_EQ(g.entry_count(), 4u);
  EXPECT_EQ(neighbours(g.graph_out_entries(1)), (std::vector<std::uint64_t>{0, 1, 1}));
  EXPECT_TRUE(g.graph_in_entries(1).empty());
  EXPECT_TRUE(g.graph_remove_edge(1, 1));
  EXPECT_EQ(neighbours(g.graph_out_entries(1)), (std::vector<std::uint64_t>{0}));
  // Either end may be named first when removing an undirected edge.
  EXPECT_TRUE(g.graph_remove_edge(1, 0, 0));
  EXPECT_EQ(g.graph_edge_count(), 0u);
  EXPECT_TRUE(g.graph_out_entries(0).empty());
}

TEST(AdjacencyGraph, TakeAndPutBackIsExact) {
  for (bool directed : {true, false}) {
    AdjacencyGraph g(false, directed, true);
    for (int i = 0; i < 3; ++i) g.graph_add_node();
    // Self-loops and parallel edges, taken out in order, put back in reverse.
    std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 1}, {0, 1}, {1, 2}, {2, 0}, {1, 1}, {0, 0}};
    for (auto [u, v] : edges) g.graph_add_edge(u, v);
    auto snapshot = [&] {
      std::vector<std::vector<std::uint64_t>> s;
      for (std::uint64_t i = 0; i < 3; ++i) {
        std::vector<std::uint64_t> row;
        for (const AdjacencyEntry& e : g.graph_out_entries(i)) row.push_back(e.raw_edge_id());
        // Separates the out ids from the in ids, so an id moving from one list to the other
        // changes the row. Edge ids here run from 0 to 6.
        row.push_back(999);
        for (const AdjacencyEntry& e : g.graph_in_entries(i)) row.push_back(e.raw_edge_id());
        s.push_back(row);
      }
      return s;
    };
    std::vector<decltype(snapshot())> before;
    std::vector<EdgePlace> places;
    // Each id is also its edge's position in the list above. The mixed order takes entries from
    // various places in the lists.
    for (std::uint64_t id : {3u, 1u, 6u, 0u, 5u, 2u, 4u}) {
      before.push_back(snapshot());
      auto [u, v] = edges[id];
      auto place = g.graph_take_edge(u, v, id);
      ASSERT_TRUE(place) << id;
      places.push_back(*place);
    }
    EXPECT_EQ(g.graph_edge_count(), 0u);
    // Undo runs last to first, since each place describes the lists as they stood just after its
    // own removal.
    for (std::size_t i = places.size(); i-- > 0;) {
      ASSERT_TRUE(g.graph_put_edge_back(places[i]));
      EXPECT_EQ(snapshot(), before[i]) << "directed " << directed << " step " << i;
    }
    EXPECT_EQ(g.graph_edge_count(), edges.size());
    // Edges return under their old ids, so the counter stays at 7.
    EXPECT_EQ(g.next_edge_id(), edges.size());
  }
}

}  // namespace
}  // namespace quarl

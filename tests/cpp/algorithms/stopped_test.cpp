// Algorithms stopped part way make nothing of what they had: the caller
// drops the result and reports the stop, so turning a partial result into
// ids (and then Python objects) would only delay the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/all_stores.hpp"
#include "graph/backends/algorithms/graph_algorithms.hpp"
#include "support/interrupt.hpp"

namespace quarl {
namespace {

int g_checks = 0;
int g_stop_at = 0;
bool stop_at_check() { return ++g_checks >= g_stop_at; }

// f() with a check asked at every poll that stops at the `k`th (late
// enough for the algorithm to have something); it must have been stopped.
template <class F>
auto stopped_part_way(int k, F&& f) {
  g_checks = 0;
  g_stop_at = k;
  InterruptScope scope(&stop_at_check, 1);
  auto r = f();
  EXPECT_TRUE(interrupt_requested()) << k;
  return r;
}

template <class S>
class StoppedAlgorithms : public ::testing::Test {};
using StoppedStores = ::testing::Types<PropertyGraph, NetworKitBackend>;
TYPED_TEST_SUITE(StoppedAlgorithms, StoppedStores);

TYPED_TEST(StoppedAlgorithms, LeaveTheirPartialResultUnconverted) {
  using A = GraphAlgorithms<TypeParam>;
  TypeParam s = TypeParam::new_store();
  // A ring with chords: many cycles, closure pairs and distances.
  constexpr int kNodes = 40;
  std::vector<NodeId> n;
  for (int i = 0; i < kNodes; ++i) n.push_back(s.create_node(std::vector<std::string>{}, PropertyMap{}));
  for (int i = 0; i < kNodes; ++i) {
    ASSERT_TRUE(s.create_relationship(n[i], n[(i + 1) % kNodes], "R", PropertyMap{}));
    ASSERT_TRUE(s.create_relationship(n[i], n[(i * 7) % kNodes], "R", PropertyMap{}));
  }
  EXPECT_TRUE(stopped_part_way(500, [&] { return A::find_cycles(s); }).value.empty());
  EXPECT_TRUE(stopped_part_way(10, [&] { return A::transitive_closure(s); }).value.empty());
  EXPECT_TRUE(stopped_part_way(10, [&] { return A::all_pairs_distances(s); }).value.empty());
  auto table = stopped_part_way(10, [&] { return A::floyd_warshall_distances(s); });
  EXPECT_TRUE(!table || table->ids.empty());
  EXPECT_TRUE(stopped_part_way(10, [&] { return A::closeness_centrality(s, false); }).empty());
  EXPECT_TRUE(stopped_part_way(10, [&] { return A::louvain_communities(s, std::nullopt); }).communities.empty());
  EXPECT_TRUE(stopped_part_way(10, [&] { return A::strongly_connected_components(s); }).empty());
}

}  // namespace
}  // namespace quarl

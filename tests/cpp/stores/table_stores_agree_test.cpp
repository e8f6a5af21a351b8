// The three table stores give the same ids, orders and paths for the same
// sequence of operations.
#include <gtest/gtest.h>

#include <random>

#include "store_test_util.hpp"

namespace quarl::test {
namespace {

// Runs 600 random operations on one store and returns a text of the ids, detach results and paths,
// followed by a full dump. The same seed drives each table store, and picks index into the store's
// own node list, so a first difference in order soon spreads to later steps and the texts part.
template <class S>
std::string run_script(unsigned seed) {
  S g = S::new_store();
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string out;
  for (int step = 0; step < 600; ++step) {
    std::vector<NodeId> ns;
    for (const NodeRecord& n : g.all_nodes()) ns.push_back(n.id);
    // Below five nodes the step is a creation, so pick is not called on an empty list in the other
    // cases.
    switch (ns.size() < 5 ? 0 : pick(6)) {
      case 0:
      case 1:
        g.create_node(std::vector<std::string>{pick(2) ? "A" : "B"}, props({{"i", step}}));
        break;
      case 2:
      case 3: {
        auto r = g.create_relationship(ns[pick(ns.size())], ns[pick(ns.size())], "T", {});
        out += std::to_string(r.ok() ? *r : 0) + " ";
        break;
      }
      case 4: {
        auto d = g.detach_delete_node(ns[pick(ns.size())]);
        out += d.ok() ? "d " : "x ";
        break;
      }
      case 5: {
        NodeId a = ns[pick(ns.size())], b = ns[pick(ns.size())];
        for (const RecordPath& p : g.all_shortest_paths(a, b)) {
          for (RelId r : path_rel_ids(p)) out += std::to_string(r) + ",";
          out += ";";
        }
        if (auto p = g.shortest_path(a, b))
          for (NodeId n : path_node_ids(*p)) out += std::to_string(n) + ".";
        out += "\n";
        break;
      }
    }
  }
  return out + dump_store(g, {"A", "B"});
}

TEST(TableStores, AgreeStepForStep) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // PropertyGraph serves as the reference; the other two must match its text exactly.
    std::string pg = run_script<PropertyGraph>(seed);
    EXPECT_EQ(run_script<RustworkxCoreBackend>(seed), pg);
    EXPECT_EQ(run_script<GraphrsBackend>(seed), pg);
  }
}

}  // namespace
}  // namespace quarl::test

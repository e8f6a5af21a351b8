// Builds 1,000,000 nodes (one label, two properties) and 2,000,000
// relationships in each store and prints the time and the retained memory
// (RSS growth). Standalone; build against an existing build tree, e.g.
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc bench/store_build_bench.cpp \
//     $(find /work/build-x/CMakeFiles/quarl_{support,result,parser,graph,networkit,rustworkx_core,graphrs}.dir -name '*.o') \
//     -labsl_hash -labsl_low_level_hash -labsl_city -labsl_raw_hash_set -licuuc -licui18n -o /tmp/store_bench
//   /tmp/store_bench [PropertyGraph|NetworKit|Rustworkx|Graphrs]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "graph/all_stores.hpp"

using namespace quarl;

static long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

template <class S>
static void run(const char* name) {
  constexpr std::size_t kNodes = 1'000'000, kRels = 2'000'000;
  long before = rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  S g = S::new_store();
  std::vector<std::string> labels{"Person"};
  std::vector<NodeId> ids;
  ids.reserve(kNodes);
  for (std::size_t i = 0; i < kNodes; ++i) {
    PropertyMap p;
    p.insert_or_assign("name", PropertyValue::string("n" + std::to_string(i)));
    p.insert_or_assign("age", PropertyValue::integer(std::int64_t(i % 100)));
    ids.push_back(g.create_node(labels, std::move(p)));
  }
  std::uint64_t x = 88172645463325252ull;
  for (std::size_t i = 0; i < kRels; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    NodeId a = ids[x % kNodes];
    NodeId b = ids[(x >> 20) % kNodes];
    (void)g.create_relationship(a, b, "KNOWS", {});
  }
  auto t1 = std::chrono::steady_clock::now();
  long after = rss_kb();
  std::printf("%-14s build %.2f s, retained %.1f MB (%zu nodes, %zu rels)\n", name,
              std::chrono::duration<double>(t1 - t0).count(), (after - before) / 1024.0, g.node_count(),
              g.relationship_count());
}

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "PropertyGraph";
  if (!std::strcmp(which, "NetworKit"))
    run<NetworKitBackend>(which);
  else if (!std::strcmp(which, "Rustworkx"))
    run<RustworkxCoreBackend>(which);
  else if (!std::strcmp(which, "Graphrs"))
    run<GraphrsBackend>(which);
  else
    run<PropertyGraph>("PropertyGraph");
}

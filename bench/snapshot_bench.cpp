// Snapshot throughput: save and load a graph of 1,000,000 nodes and
// 2,000,000 relationships (one label, two properties per node, one property
// per relationship) through the store-level calls the Python `save` and
// `load` methods make. Prints file bytes, seconds, MB/s and peak memory.
//
// Build and run (from the repository root, same flags as the engine):
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc bench/snapshot_bench.cpp \
//       src/persistence/*.cpp src/graph/*.cpp src/result/*.cpp src/support/*.cpp \
//       -o /tmp/snapshot_bench $(pkg-config --libs absl_hash absl_flat_hash_set \
//       absl_flat_hash_map absl_time absl_strings icu-uc icu-i18n)
//   /tmp/snapshot_bench [nodes] [relationships] [path]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "graph/storage.hpp"
#include "persistence/snapshot_store.hpp"

using namespace quarl;

static double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static long peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

int main(int argc, char** argv) {
  const uint64_t n_nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const uint64_t n_rels = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
  const std::string path = argc > 3 ? argv[3] : "/tmp/quarl_snapshot_bench.json";

  auto t0 = std::chrono::steady_clock::now();
  PropertyGraph g;
  std::vector<NodeId> ids;
  ids.reserve(n_nodes);
  for (uint64_t i = 0; i < n_nodes; ++i) {
    PropertyMap p;
    p.push_back_unique("name", PropertyValue::string("person " + std::to_string(i)));
    p.push_back_unique("age", PropertyValue::integer(static_cast<int64_t>(i % 100)));
    ids.push_back(g.create_node({"Person"}, std::move(p)));
  }
  std::mt19937_64 rng(42);
  for (uint64_t i = 0; i < n_rels; ++i) {
    PropertyMap p;
    p.push_back_unique("weight", PropertyValue::floating(static_cast<double>(rng() % 1000) / 7.0));
    auto r = g.create_relationship(ids[rng() % n_nodes], ids[rng() % n_nodes], "KNOWS", std::move(p));
    if (!r.ok()) return 1;
  }
  std::printf("built %llu nodes, %llu relationships in %.2f s (peak %ld MB)\n",
              static_cast<unsigned long long>(n_nodes), static_cast<unsigned long long>(n_rels),
              seconds_since(t0), peak_rss_mb());

  t0 = std::chrono::steady_clock::now();
  auto saved = save_graph_file(g, path);
  double save_s = seconds_since(t0);
  if (!saved.ok()) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  struct stat st;
  stat(path.c_str(), &st);
  double mb = static_cast<double>(st.st_size) / 1e6;
  std::printf("save: %lld bytes in %.2f s = %.1f MB/s (peak %ld MB)\n", static_cast<long long>(st.st_size),
              save_s, mb / save_s, peak_rss_mb());

  t0 = std::chrono::steady_clock::now();
  PropertyGraph loaded;
  auto r = load_graph_file(loaded, path);
  double load_s = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  std::printf("load: %lld bytes in %.2f s = %.1f MB/s (peak %ld MB); %zu nodes, %zu relationships\n",
              static_cast<long long>(st.st_size), load_s, mb / load_s, peak_rss_mb(), loaded.node_count(),
              loaded.relationship_count());
  // The two halves of a load, for orientation.
  t0 = std::chrono::steady_clock::now();
  auto dump = load_snapshot(path);
  double parse_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  PropertyGraph built;
  if (!dump.ok() || !load_dump_renumbered(built, std::move(dump).value()).ok()) return 1;
  std::printf("  of which reading the document %.2f s, building the store %.2f s\n", parse_s, seconds_since(t0));
  unlink(path.c_str());
  return loaded.node_count() == n_nodes && loaded.relationship_count() == n_rels ? 0 : 1;
}

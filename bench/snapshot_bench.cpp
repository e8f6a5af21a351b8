// Snapshot throughput: save and load a graph of 1,000,000 nodes and
// 2,000,000 relationships (one label, two properties per node, one property
// per relationship) through the store-level calls the Python `save` and
// `load` methods make. Prints file bytes, seconds, MB/s and peak memory,
// against a baseline measured in the same run: writing the same bytes to a
// file (and syncing it, as save does) and reading them back, as raw I/O.
// Goal: at least 100 MB/s each way.
//
// bench/run.sh builds it into build/bench and runs it:
//   build/bench/snapshot_bench [nodes] [relationships] [path]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "graph/storage.hpp"
#include "persistence/snapshot_store.hpp"

using namespace quarl;

static double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Raw I/O of the same bytes: read the whole file, then write it to a second
// file and sync it. Returns false when the file cannot be read or written.
static bool raw_io(const std::string& path, double& read_s, double& write_s) {
  auto t0 = std::chrono::steady_clock::now();
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in) return false;
    bytes = std::move(ss).str();
  }
  read_s = seconds_since(t0);
  std::string copy = path + ".raw";
  t0 = std::chrono::steady_clock::now();
  FILE* f = std::fopen(copy.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
            fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  write_s = seconds_since(t0);
  unlink(copy.c_str());
  return ok;
}

static long peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

int main(int argc, char** argv) {
  const uint64_t n_nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const uint64_t n_rels = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = argc > 3 ? std::string(argv[3])
                                    : std::string(tmp ? tmp : "/tmp") + "/quarl_snapshot_bench." +
                                          std::to_string(getpid()) + ".json";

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
    unlink(path.c_str());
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
    unlink(path.c_str());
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
  bool halves = dump.ok() && load_dump_renumbered(built, std::move(dump).value()).ok();
  std::printf("  of which reading the document %.2f s, building the store %.2f s\n", parse_s, seconds_since(t0));

  double raw_read_s = 0, raw_write_s = 0;
  bool raw = raw_io(path, raw_read_s, raw_write_s);
  unlink(path.c_str());
  if (!halves || !raw) return 1;
  std::printf("goal: at least 100 MB/s each way; baseline: raw I/O of the same bytes\n");
  std::printf("save %7.1f MB/s   baseline: write and sync %7.1f MB/s   speed ratio %.2f   goal: %s\n", mb / save_s,
              mb / raw_write_s, raw_write_s / save_s, mb / save_s >= 100 ? "met" : "MISSED");
  std::printf("load %7.1f MB/s   baseline: read %7.1f MB/s             speed ratio %.2f   goal: %s\n", mb / load_s,
              mb / raw_read_s, raw_read_s / load_s, mb / load_s >= 100 ? "met" : "MISSED");
  return loaded.node_count() == n_nodes && loaded.relationship_count() == n_rels ? 0 : 1;
}

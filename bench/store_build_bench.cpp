// Builds a graph of N nodes (one label, two properties) and M relationships
// (default 1,000,000 and 2,000,000) in each store through the store calls,
// and prints the time and the retained memory (RSS growth), against a
// baseline measured in the same run: the same data in plain C++ containers
// (a vector of nodes with label strings and a property vector, a vector of
// relationships, adjacency vectors). Each side runs in its own child
// process, so each memory figure is its own. No goal of its own: it shows
// where the bulk-build goal's time and memory go (bench/bulk_build.py).
//
//   store_build_bench [nodes] [relationships] [PropertyGraph|NetworKit|Rustworkx|Graphrs ...]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "graph/all_stores.hpp"

using namespace quarl;

namespace {

struct Figures {
  double seconds = 0;
  double retained_mb = 0;
};

long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The same pseudo-random end points for every side.
struct Ends {
  std::uint64_t x = 88172645463325252ull;
  std::pair<std::size_t, std::size_t> next(std::size_t nodes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return {x % nodes, (x >> 20) % nodes};
  }
};

template <class S>
Figures build_store(std::size_t nodes, std::size_t rels) {
  long before = rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  S g = S::new_store();
  std::vector<std::string> labels{"Person"};
  std::vector<NodeId> ids;
  ids.reserve(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    PropertyMap p;
    p.insert_or_assign("name", PropertyValue::string("n" + std::to_string(i)));
    p.insert_or_assign("age", PropertyValue::integer(std::int64_t(i % 100)));
    ids.push_back(g.create_node(labels, std::move(p)));
  }
  Ends ends;
  for (std::size_t i = 0; i < rels; ++i) {
    auto [a, b] = ends.next(nodes);
    if (!g.create_relationship(ids[a], ids[b], "KNOWS", {}).ok()) std::exit(3);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (g.node_count() != nodes || g.relationship_count() != rels) std::exit(3);
  return {s, (rss_kb() - before) / 1024.0};
}

Figures build_plain(std::size_t nodes, std::size_t rels) {
  using Prop = std::pair<std::string, std::variant<std::int64_t, std::string>>;
  struct Node {
    std::vector<std::string> labels;
    std::vector<Prop> properties;
  };
  struct Rel {
    std::uint64_t start, end;
    std::string type;
  };
  long before = rss_kb();
  auto t0 = std::chrono::steady_clock::now();
  std::vector<Node> ns;
  std::vector<Rel> rs;
  std::vector<std::vector<std::uint32_t>> out(nodes), in(nodes);
  ns.reserve(nodes);
  for (std::size_t i = 0; i < nodes; ++i)
    ns.push_back(Node{{"Person"}, {{"name", "n" + std::to_string(i)}, {"age", std::int64_t(i % 100)}}});
  Ends ends;
  for (std::size_t i = 0; i < rels; ++i) {
    auto [a, b] = ends.next(nodes);
    out[a].push_back(static_cast<std::uint32_t>(rs.size()));
    in[b].push_back(static_cast<std::uint32_t>(rs.size()));
    rs.push_back(Rel{a, b, "KNOWS"});
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {s, (rss_kb() - before) / 1024.0};
}

// Runs one side in a child process and reads its figures back.
template <class F>
bool in_child(F&& side, Figures& out) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fd[0]);
    Figures f = side();
    ssize_t w = write(fd[1], &f, sizeof f);
    _exit(w == sizeof f ? 0 : 1);
  }
  close(fd[1]);
  ssize_t r = read(fd[0], &out, sizeof out);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r == sizeof out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  std::size_t rels = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2'000'000;
  std::vector<std::string> stores;
  for (int i = 3; i < argc; ++i) stores.push_back(argv[i]);
  if (stores.empty()) stores = {"PropertyGraph", "NetworKit", "Rustworkx", "Graphrs"};

  Figures base;
  if (!in_child([&] { return build_plain(nodes, rels); }, base)) {
    std::fprintf(stderr, "the baseline failed\n");
    return 1;
  }
  std::printf("%zu nodes, %zu relationships; goal: none of its own\n", nodes, rels);
  std::printf("%-28s build %6.2f s, retained %7.1f MB\n", "baseline (plain containers)", base.seconds,
              base.retained_mb);
  int failures = 0;
  for (const std::string& name : stores) {
    Figures f;
    bool ok = false;
    if (name == "PropertyGraph") ok = in_child([&] { return build_store<PropertyGraph>(nodes, rels); }, f);
    else if (name == "NetworKit") ok = in_child([&] { return build_store<NetworKitBackend>(nodes, rels); }, f);
    else if (name == "Rustworkx") ok = in_child([&] { return build_store<RustworkxCoreBackend>(nodes, rels); }, f);
    else if (name == "Graphrs") ok = in_child([&] { return build_store<GraphrsBackend>(nodes, rels); }, f);
    if (!ok) {
      std::printf("%-28s FAILED\n", name.c_str());
      ++failures;
      continue;
    }
    std::printf("%-28s build %6.2f s, retained %7.1f MB   ratio to baseline: time %.2f, memory %.2f\n",
                name.c_str(), f.seconds, f.retained_mb, f.seconds / base.seconds,
                f.retained_mb / base.retained_mb);
  }
  return failures ? 1 : 0;
}

// Fuzz target: snapshot documents. The input is a document; reading it from
// memory and from a file must agree (the same graph or the same error). A
// document that reads is loaded into each of the four stores twice, from the
// parsed document and streamed from the file, which must build the same
// graph or fail alike; a loaded graph must save and load back to the same
// graph.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_check.hpp"
#include "graph/all_stores.hpp"
#include "persistence/snapshot.hpp"
#include "persistence/snapshot_store.hpp"

using namespace quarl;

namespace {

// A private directory for the files, in memory where the system offers it,
// removed at exit.
struct Scratch {
  std::string dir;
  std::string input, saved;
  Scratch() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = std::string(base) + "/quarl-fuzz-snapshot-XXXXXX";
    if (!mkdtemp(tmpl.data())) fuzz::fail("cannot create a scratch directory");
    dir = tmpl;
    input = dir + "/input.json";
    saved = dir + "/saved.json";
  }
  ~Scratch() {
    unlink(input.c_str());
    unlink(saved.c_str());
    rmdir(dir.c_str());
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string dump_text(const GraphDump& d) {
  std::string out;
  StringSink sink(out);
  if (!write_graph_dump(sink, d).ok()) fuzz::fail("a dump writes");
  return out;
}

// The graph a store holds, as a document with a fixed header.
template <class S>
std::string graph_text(const S& store) {
  GraphDump d;
  d.quarl_version = "fuzz";
  d.backend = "fuzz";
  d.created_at = "fuzz";
  d.nodes = collect_snapshot_nodes(store);
  d.edges = collect_snapshot_edges(store);
  return dump_text(d);
}

template <class S>
void check_store(const GraphDump& parsed, const std::string& path) {
  S from_dump = S::new_store();
  auto built = load_dump_renumbered(from_dump, parsed);
  S streamed = S::new_store();
  auto loaded = load_graph_file(streamed, path);
  if (!built.ok()) {
    fuzz::check(!loaded.ok(), "a document the parsed path refuses is refused when streamed");
    fuzz::check_same(loaded.error(), "Failed to restore relationship: " + fmt_executor_error(built.error()),
                     "both load paths report the same error");
    return;
  }
  if (!loaded.ok()) fuzz::fail("a document the parsed path loads loads when streamed", loaded.error());
  std::string graph = graph_text(from_dump);
  fuzz::check_same(graph_text(streamed), graph, "both load paths build the same graph");

  auto saved = save_graph_file(from_dump, scratch().saved);
  if (!saved.ok()) fuzz::fail("a loaded graph saves", saved.error());
  S again = S::new_store();
  auto reloaded = load_graph_file(again, scratch().saved);
  if (!reloaded.ok()) fuzz::fail("a saved graph loads", reloaded.error());
  fuzz::check_same(graph_text(again), graph, "save and load give back the same graph");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const std::string& path = scratch().input;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) fuzz::fail("cannot write the input file");
  }
  auto from_memory = parse_snapshot(text);
  auto from_file = load_snapshot(path);
  if (!from_memory.ok()) {
    if (from_file.ok()) fuzz::fail("a document refused in memory is refused from a file");
    // A checksum failure names where the document came from: the file's
    // path on one side, "the text" on the other.
    std::string file_error = fmt_executor_error(from_file.error());
    if (auto at = file_error.rfind(path); at != std::string::npos && at + path.size() == file_error.size())
      file_error.replace(at, path.size(), "the text");
    fuzz::check_same(file_error, fmt_executor_error(from_memory.error()), "memory and file report the same error");
    return 0;
  }
  if (!from_file.ok()) fuzz::fail("a document read in memory reads from a file", fmt_executor_error(from_file.error()));
  fuzz::check_same(dump_text(*from_file), dump_text(*from_memory), "memory and file read the same document");

  check_store<PropertyGraph>(*from_memory, path);
  check_store<NetworKitBackend>(*from_memory, path);
  check_store<RustworkxCoreBackend>(*from_memory, path);
  check_store<GraphrsBackend>(*from_memory, path);
  return 0;
}

/*
 * Saves graphs from four store classes to snapshot files, loads them back and compares the results
 * as text. Two ways of reading are kept apart: load_graph_file fills a store with new ids, given
 * in ascending order of the saved ones, while restore_graph_file keeps the saved ids and returns
 * the log position that save_checkpoint_file recorded. The typed tests run once per store class;
 * the PropertyGraph tests at the end cover slot order, checkpoints and restoring. Error texts are
 * compared in full, including their prefixes, so changing the wording breaks these tests.
 */
#include "persistence/snapshot_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/all_stores.hpp"
#include "persistence/crc32c.hpp"
#include "persistence/test_dir.hpp"
#include "result/property_json.hpp"

namespace quarl {
namespace {

using testing::props;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Properties come out in the map's own order, each followed by a comma: one property gives
// {p:{"Integer":1},} and none gives {}.
std::string describe_props(const PropertyMap& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += k + ":" + property_value_to_compact_json(v) + ",";
  return out + "}";
}

// The graph as text, by node id; relationships by type and end points (ids
// of relationships differ between stores and are left out).
template <class S>
std::string describe(const S& s) {
  std::vector<std::pair<NodeId, std::string>> nodes;
  for (const NodeRecord& n : s.all_nodes()) {
    std::vector<std::string> labels = n.labels.to_strings();
    // Labels are sorted so that a store's own label order cannot make equal graphs differ.
    std::sort(labels.begin(), labels.end());
    std::string d = std::to_string(n.id) + "(";
    for (const std::string& l : labels) d += ":" + l;
    nodes.emplace_back(n.id, d + " " + describe_props(n.properties) + ")");
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> rels;
  for (IncidentRel r : s.all_relationships())
    rels.push_back(std::to_string(r.start) + "-[" + std::string(r.rel->rel_type.view()) + " " +
                   describe_props(r.rel->properties) + "]->" + std::to_string(r.end));
  // These lines sort as text, so a start id of 10 would come before 2. That is harmless when
  // comparing two graphs, but matters when writing an expected string by hand.
  std::sort(rels.begin(), rels.end());
  std::string out;
  for (const auto& n : nodes) out += n.second + "\n";
  for (const auto& r : rels) out += r + "\n";
  return out;
}

// Nodes 2 and 3 (node 1 deleted before) joined 2 -> 3, a self-loop on 3 and
// a property of every common kind.
template <class S>
S sample_store() {
  S s = S::new_store();
  // Takes id 1 and is deleted once the others exist, which leaves them with ids 2 and 3. The gap
  // at the front is what makes renumbering on load visible.
  NodeId a = s.create_node({"Gone"}, {});
  NodeId b = s.create_node({"Person", "Admin"},
                           props({{"name", PropertyValue::string("Ann")}, {"age", PropertyValue::integer(41)}}));
  NodeId c = s.create_node({}, props({{"xs", *property_value_from_json(R"({"List":[{"Float":1.5},"Null"]})")}}));
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
  EXPECT_TRUE(s.delete_node(a).ok());
  EXPECT_TRUE(s.create_relationship(b, c, "KNOWS", props({{"since", PropertyValue::integer(2020)}})).ok());
  EXPECT_TRUE(s.create_relationship(c, c, "SELF", {}).ok());
  return s;
}

// The sample after load_graph_file: saved id 2 has become 1 and 3 has become 2. Admin stands
// before Person because describe() sorts labels, while name and age keep the order in which they
// were given.
const char* const kSampleLoaded =
    "1(:Admin:Person {name:{\"String\":\"Ann\"},age:{\"Integer\":41},})\n"
    "2( {xs:{\"List\":[{\"Float\":1.5},\"Null\"]},})\n"
    "1-[KNOWS {since:{\"Integer\":2020},}]->2\n"
    "2-[SELF {}]->2\n";

template <class S>
class StoreSnapshot : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, RustworkxCoreBackend, GraphrsBackend, NetworKitBackend>;
TYPED_TEST_SUITE(StoreSnapshot, Stores);

TYPED_TEST(StoreSnapshot, SaveWritesTheClassNameAndLoadRenumbers) {
  TempDir dir;
  TypeParam s = sample_store<TypeParam>();
  std::string path = dir.file("g.json");
  ASSERT_TRUE(save_graph_file(s, path).ok());
  auto dump = load_snapshot(path);
  ASSERT_TRUE(dump.ok());
  // The backend field names the class that wrote the file; loading does not depend on it, as the
  // next test shows.
  EXPECT_EQ(dump->backend, TypeParam::kStoreName);
  // The document carries the writer's ids.
  std::vector<NodeId> ids;
  for (const GraphNode& n : dump->nodes) ids.push_back(n.id);
  // Sorted because the order of nodes in the file is the store's own affair; only the set of ids
  // is checked here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<NodeId>{2, 3}));

  TypeParam loaded = TypeParam::new_store();
  auto r = load_graph_file(loaded, path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(describe(loaded), kSampleLoaded);
}

// The type parameter is the writer and the body reads with the four classes in turn, so the suite
// covers 4 x 4 = 16 pairs.
TYPED_TEST(StoreSnapshot, EveryClassLoadsEveryClassesFile) {
  TempDir dir;
  TypeParam s = sample_store<TypeParam>();
  std::string path = dir.file("g.json");
  ASSERT_TRUE(save_graph_file(s, path).ok());
  PropertyGraph pg;
  RustworkxCoreBackend rx;
  GraphrsBackend gr;
  NetworKitBackend nk;
  ASSERT_TRUE(load_graph_file(pg, path).ok());
  ASSERT_TRUE(load_graph_file(rx, path).ok());
  ASSERT_TRUE(load_graph_file(gr, path).ok());
  ASSERT_TRUE(load_graph_file(nk, path).ok());
  EXPECT_EQ(describe(pg), kSampleLoaded);
  EXPECT_EQ(describe(rx), kSampleLoaded);
  EXPECT_EQ(describe(gr), kSampleLoaded);
  EXPECT_EQ(describe(nk), kSampleLoaded);
}

TYPED_TEST(StoreSnapshot, EmptyGraph) {
  TempDir dir;
  TypeParam s = TypeParam::new_store();
  std::string path = dir.file("empty.json");
  ASSERT_TRUE(save_graph_file(s, path).ok());
  std::string text = read_file(path);
  EXPECT_NE(text.find("\"backend\": \"" + std::string(TypeParam::kStoreName) + "\""), std::string::npos);
  // Empty lists are written as [] on the line of their key, not opened and closed on separate
  // lines.
  EXPECT_NE(text.find("\"nodes\": [],\n  \"edges\": []\n}"), std::string::npos) << text;
  TypeParam loaded = TypeParam::new_store();
  ASSERT_TRUE(load_graph_file(loaded, path).ok());
  EXPECT_EQ(loaded.node_count(), 0u);
  EXPECT_EQ(loaded.relationship_count(), 0u);
}

TYPED_TEST(StoreSnapshot, EndPointsNamingNoSavedNodeAreReportedWithTheSavedId) {
  TempDir dir;
  // Saved ids 100 and 200 become 1 and 2; saved id 1 names no node even
  // though the new store has a node 1.
  const char* doc =
      R"({"format_version":1,"quarl_version":"0.4.6","backend":"x","created_at":"c",)"
      R"("nodes":[{"id":200,"labels":["B"],"properties":{}},{"id":100,"labels":["A"],"properties":{}}],)"
      R"("edges":[{"edge":{"id":5,"rel_type":"R","properties":{}},"start_id":200,"end_id":100},)"
      R"({"edge":{"id":6,"rel_type":"R","properties":{}},"start_id":%s,"end_id":%s}]})";
  // start and end fill the two %s of the second edge; the first edge, 200 -> 100, is valid in each
  // case. A null message marks the case that must load.
  struct Case {
    const char* start;
    const char* end;
    const char* message;
  } cases[] = {
      {"1", "100", "Failed to restore relationship: Node not found: 1"},
      {"100", "2", "Failed to restore relationship: Node not found: 2"},
      {"7", "8", "Failed to restore relationship: Node not found: 7"},
      {"100", "100", nullptr},
  };
  // With 7 and 8 both unknown, the message names 7, so the start point is looked up before the end
  // point.
  for (const Case& c : cases) {
    char text[1024];
    // The document is used as a printf format, so a literal percent sign added to it would have to
    // be doubled.
    std::snprintf(text, sizeof text, doc, c.start, c.end);
    write_file(dir.file("g.json"), text);
    TypeParam s = TypeParam::new_store();
    auto r = load_graph_file(s, dir.file("g.json"));
    if (!c.message) {
      ASSERT_TRUE(r.ok()) << r.error();
      // Ascending saved ids: 100 -> 1 (A), 200 -> 2 (B).
      EXPECT_EQ(describe(s), "1(:A {})\n2(:B {})\n1-[R {}]->1\n2-[R {}]->1\n");
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  // Dense saved ids (1 and 3): a gap and an id past the last one.
  for (const char* missing : {"2", "4", "0"}) {
    // The edge starts at the valid id 3, so the error can only come from its end: 2 lies in the
    // gap, 4 past the last id and 0 below the first.
    std::string text = std::string(R"({"format_version":1,"quarl_version":"","backend":"","created_at":"",)") +
                       R"("nodes":[{"id":3,"labels":[],"properties":{}},{"id":1,"labels":[],"properties":{}}],)" +
                       R"("edges":[{"edge":{"id":1,"rel_type":"R","properties":{}},"start_id":3,"end_id":)" +
                       missing + "}]}";
    write_file(dir.file("g.json"), text);
    TypeParam s = TypeParam::new_store();
    auto r = load_graph_file(s, dir.file("g.json"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("Failed to restore relationship: Node not found: ") + missing);
  }
}

TYPED_TEST(StoreSnapshot, MemberOrderDoesNotChangeTheResult) {
  // The store is built while `edges` is read when `nodes` came first, and
  // from the whole document otherwise; a malformed document fails as a whole
  // even after a relationship was refused.
  TempDir dir;
  // Listed in descending id order on purpose: 4 (B) must become 1 and 9 (A) must become 2, so the
  // edge 9 -> 4 is read back as 2 -> 1.
  const std::string nodes =
      R"("nodes":[{"id":9,"labels":["A"],"properties":{}},{"id":4,"labels":["B"],"properties":{}}])";
  const std::string edges = R"("edges":[{"edge":{"id":1,"rel_type":"R","properties":{}},"start_id":9,"end_id":4}])";
  const std::string header = R"({"format_version":1,"quarl_version":"","backend":"","created_at":"",)";
  // Start id 5 names no node, while end id 4 does.
  const std::string bad_edges =
      R"("edges":[{"edge":{"id":1,"rel_type":"R","properties":{}},"start_id":5,"end_id":4}])";
  // The columns follow from the text: header, nodes, comma and edges take 68 + 89 + 1 + 82 = 240
  // characters. In ,"x":} the brace found in place of a value is then column 246, and the second
  // "nodes" key ends at column 248. Changing the strings above moves both numbers.
  struct Case {
    std::string doc;
    const char* result;  // describe() or the error
  } cases[] = {
      {header + nodes + "," + edges + "}", "1(:B {})\n2(:A {})\n2-[R {}]->1\n"},
      {header + edges + "," + nodes + "}", "1(:B {})\n2(:A {})\n2-[R {}]->1\n"},
      {header + nodes + "," + bad_edges + "}", "Failed to restore relationship: Node not found: 5"},
      {header + bad_edges + "," + nodes + "}", "Failed to restore relationship: Node not found: 5"},
      {header + nodes + "," + bad_edges + ",\"x\":}",
       "Failed to load graph: Internal error: Failed to deserialize graph dump: expected value at line 1 column 246"},
      {header + nodes + "," + edges + ",\"nodes\":[]}",
       "Failed to load graph: Internal error: Failed to deserialize graph dump: duplicate field `nodes` at line 1 "
       "column 248"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("g.json"), c.doc);
    TypeParam s = TypeParam::new_store();
    auto r = load_graph_file(s, dir.file("g.json"));
    // One comparison serves both outcomes, so a load that succeeds where an error is expected
    // prints the graph it built.
    EXPECT_EQ(r.ok() ? describe(s) : r.error(), c.result) << c.doc;
  }
}

TYPED_TEST(StoreSnapshot, FileErrorsCarryTheMethodPrefix) {
  TempDir dir;
  TypeParam s = sample_store<TypeParam>();
  // The parent directory is missing, so the save fails while creating the file, and the text gains
  // one prefix from each layer it passes through.
  auto save = save_graph_file(s, dir.file("missing/g.json"));
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error(),
            "Failed to save graph: Internal error: Failed to create file: No such file or directory (os error 2)");
  TypeParam t = TypeParam::new_store();
  auto load = load_graph_file(t, dir.file("missing.json"));
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error(),
            "Failed to load graph: Internal error: Failed to open file: No such file or directory (os error 2)");
  write_file(dir.file("bad.json"), "{\"nodes\": 5}");
  auto bad = load_graph_file(t, dir.file("bad.json"));
  ASSERT_FALSE(bad.ok());
  // Column 11 is the 5 itself in {"nodes": 5}. The type is refused at once, before the missing
  // header fields are noticed.
  EXPECT_EQ(bad.error(),
            "Failed to load graph: Internal error: Failed to deserialize graph dump: invalid type: integer `5`, "
            "expected a sequence at line 1 column 11");
}

TEST(PropertyGraphSnapshot, SlotOrderAfterReuseAndCollectedCopies) {
  PropertyGraph g;
  NodeId n1 = g.create_node({"A"}, {});
  NodeId n2 = g.create_node({"B"}, {});
  NodeId n3 = g.create_node({"C"}, {});
  ASSERT_TRUE(g.create_relationship(n2, n3, "R", {}).ok());
  ASSERT_TRUE(g.delete_node(n1).ok());
  // The new node gets the fresh id 4 but takes the slot that node 1 left free.
  NodeId n4 = g.create_node({"D"}, props({{"p", PropertyValue::integer(1)}}));
  ASSERT_TRUE(g.create_relationship(n4, n2, "S", {}).ok());
  std::vector<GraphNode> nodes = collect_snapshot_nodes(g);
  std::vector<NodeId> ids;
  for (const GraphNode& n : nodes) ids.push_back(n.id);
  // Nodes are collected in slot order, not id order: 4 sits in the first slot, ahead of 2 and 3.
  EXPECT_EQ(ids, (std::vector<NodeId>{4, 2, 3}));
  std::vector<SerializedEdge> edges = collect_snapshot_edges(g);
  ASSERT_EQ(edges.size(), 2u);
  // Relationships come in the order of their creation here, R before S, with the store's own node
  // ids as end points.
  EXPECT_EQ(edges[0].edge.rel_type.view(), "R");
  EXPECT_EQ(edges[0].start_id, 2u);
  EXPECT_EQ(edges[0].end_id, 3u);
  EXPECT_EQ(edges[1].start_id, 4u);
  EXPECT_EQ(edges[1].end_id, 2u);

  // The streamed save writes exactly what save_snapshot writes for the copies.
  TempDir dir;
  ASSERT_TRUE(save_store_snapshot(g, kBackendPropertyGraph, dir.file("a.json")).ok());
  ASSERT_TRUE(save_snapshot(kBackendPropertyGraph, nodes, edges, dir.file("b.json")).ok());
  // Cuts from the created_at key up to the nodes key, since the two files may be written at
  // different times; everything else must match byte for byte.
  auto strip = [](std::string t) { return t.erase(t.find("\"created_at\""), t.find("\"nodes\"") - t.find("\"created_at\"")); };
  EXPECT_EQ(strip(read_file(dir.file("a.json"))), strip(read_file(dir.file("b.json"))));

  // Loading renumbers in ascending saved id: 2 -> 1, 3 -> 2, 4 -> 3.
  PropertyGraph loaded;
  ASSERT_TRUE(load_graph_file(loaded, dir.file("a.json")).ok());
  // R from 2 to 3 becomes 1 -> 2, and S from 4 to 2 becomes 3 -> 1, although node 4 is written
  // first in the file.
  EXPECT_EQ(describe(loaded), "1(:B {})\n2(:C {})\n3(:D {p:{\"Integer\":1},})\n1-[R {}]->2\n3-[S {}]->1\n");
}

TEST(PropertyGraphSnapshot, CheckpointAndRestoreKeepIds) {
  TempDir dir;
  PropertyGraph g = sample_store<PropertyGraph>();
  std::string path = dir.file("snapshot.json");
  // 7 is the log position stored with the checkpoint; restore_graph_file has to hand the same
  // number back below.
  ASSERT_TRUE(save_checkpoint_file(g, path, 7).ok());
  ASSERT_TRUE(save_graph_file(g, dir.file("saved.json")).ok());
  auto checkpoint = load_snapshot(path);
  auto saved = load_snapshot(dir.file("saved.json"));
  ASSERT_TRUE(checkpoint.ok() && saved.ok());
  EXPECT_EQ(checkpoint->backend, "PyGraph");
  EXPECT_EQ(checkpoint->wal_lsn, std::optional<std::uint64_t>(7));
  // A plain save belongs to no log, so it carries no position.
  EXPECT_EQ(saved->wal_lsn, std::nullopt);
  // The same records; the checkpoint ends with the checksum of all bytes
  // before its key.
  std::string a = read_file(path), b = read_file(dir.file("saved.json"));
  // Searching from the end finds the closing key even if the same text occurred earlier in the
  // document.
  std::size_t key = a.rfind("\"crc32c\"");
  ASSERT_NE(key, std::string::npos);
  std::string hex;
  // The checksum covers the bytes up to the opening quote of its key, including the comma, line
  // break and indentation before it. Changing that layout changes the checksum.
  append_crc32c_hex(hex, crc32c(std::string_view(a).substr(0, key)));
  // Dropping the last two characters of the plain save, its line break and brace, and adding the
  // checksum member gives the end of the checkpoint.
  EXPECT_EQ(a.substr(a.find("\"nodes\"")),
            b.substr(b.find("\"nodes\""), b.size() - 2 - b.find("\"nodes\"")) + ",\n  \"crc32c\": \"" + hex + "\"\n}");

  PropertyGraph restored;
  auto restored_lsn = restore_graph_file(restored, path);
  ASSERT_TRUE(restored_lsn.ok());
  EXPECT_EQ(*restored_lsn, 7u);
  // Unlike after load_graph_file, the text equals that of the original graph, ids 2 and 3
  // included.
  EXPECT_EQ(describe(restored), describe(g));
  // The next id follows the highest restored one, 3; the free id 1 is not handed out again.
  EXPECT_EQ(restored.next_node_id(), 4u);
  // describe() leaves relationship ids out, so they are checked here by looking up each original
  // id in the restored graph.
  for (IncidentRel r : g.all_relationships()) {
    auto ends = restored.relationship_endpoints(r.rel->id);
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(ends->start, r.start);
    EXPECT_EQ(ends->end, r.end);
  }

  // Neither a log position nor a checksum is given, yet the load gets as far as the edge and fails
  // on its unknown end point 9.
  write_file(path, R"({"format_version":1,"quarl_version":"","backend":"","created_at":"",)"
                   R"("nodes":[{"id":3,"labels":[],"properties":{}}],)"
                   R"("edges":[{"edge":{"id":1,"rel_type":"R","properties":{}},"start_id":3,"end_id":9}]})");
  PropertyGraph broken;
  auto r = restore_graph_file(broken, path);
  ASSERT_FALSE(r.ok());
  // Restoring has its own wording: "edge" where load_graph_file says "relationship", and "load
  // snapshot" in place of "load graph" below.
  EXPECT_EQ(r.error(), "Failed to restore edge: Node not found: 9");
  PropertyGraph none;
  auto missing = restore_graph_file(none, dir.file("nope.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Failed to load snapshot: Internal error: Failed to open file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quarl

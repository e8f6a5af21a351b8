// Snapshot documents: a whole graph in one pretty-printed JSON file.
//
//   {
//     "format_version": 1,
//     "quarl_version": "0.4.6",
//     "backend": "PropertyGraph",
//     "created_at": "2025-01-31T08:15:02.250+00:00",
//     "wal_lsn": 20000,            (checkpoints of a durable graph only)
//     "nodes": [ {"id", "labels", "properties"}, ... ],
//     "edges": [ {"edge": {"id", "rel_type", "properties"}, "start_id", "end_id"}, ... ],
//     "crc32c": "1b2c3d4e"         (checkpoints of a durable graph only)
//   }
//
// Writing streams the document into a temporary file that then replaces the
// target (persistence/atomic_file.hpp), so a failed save never destroys the
// previous file. Reading accepts any JSON layout, members in any order,
// unknown members (skipped without recursion) and the array form of each
// record, and reports failures with the reader's line and column.
//
// "crc32c", when present, is the CRC-32C (persistence/crc32c.hpp) of the
// file's bytes before the opening quote of its key, so the comma and line
// feed before it are covered; it must be the last member. Both sides
// compute it as the bytes stream through their buffers. A document without
// it (save(), or older checkpoints) is read unchecked; older readers skip
// it like any unknown member.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/record.hpp"
#include "graph/symbol.hpp"
#include "result/error.hpp"
#include "result/property_value.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/result.hpp"

namespace quarl {

inline constexpr std::uint32_t kSnapshotFormatVersion = 1;
inline constexpr std::string_view kSnapshotQuarlVersion = "0.4.6";

// The `backend` each writer names.
inline constexpr std::string_view kBackendPropertyGraph = "PropertyGraph";  // Graph.save
inline constexpr std::string_view kBackendRustworkx = "RustworkxCore";      // RustworkxGraph.save
inline constexpr std::string_view kBackendGraphrs = "Graphrs";              // GraphrsGraph.save
inline constexpr std::string_view kBackendNetworKit = "NetworKitRust";      // NetworKitGraph.save
inline constexpr std::string_view kBackendCheckpoint = "PyGraph";           // Graph.checkpoint

inline constexpr std::string_view kSnapshotChecksumKey = "crc32c";

// One node: its id in the store that wrote the document, its labels (no
// duplicates) and its properties in insertion order.
struct GraphNode {
  NodeId id = 0;
  LabelSet labels;
  PropertyMap properties;
};

// One relationship without its end points.
struct GraphEdge {
  RelId id = 0;
  Symbol rel_type;
  PropertyMap properties;
};

// One relationship with the ids (as written in the document's `nodes`) of
// its start and end node.
struct SerializedEdge {
  GraphEdge edge;
  NodeId start_id = 0;
  NodeId end_id = 0;
};

struct GraphDump {
  std::uint32_t format_version = kSnapshotFormatVersion;
  std::string quarl_version;
  std::string backend;
  std::string created_at;
  // A checkpoint's last log sequence number: the log's records up to it are
  // in the document. Absent in other documents (read as none).
  std::optional<std::uint64_t> wal_lsn;
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
};

// ---- Writing ------------------------------------------------------------------

// "%Y-%m-%dT%H:%M:%S", the fraction of "%.f" (none, 3, 6 or 9 digits) and
// "+00:00", for a UTC instant given as seconds and nanoseconds since 1970.
std::string snapshot_timestamp(std::int64_t unix_seconds, std::uint32_t nanos);
// The same for the current real-time clock reading.
std::string snapshot_timestamp_now();

// Streams one document in its pretty form: begin(), node() for each node,
// begin_edges(), edge() for each relationship, finish(). Nothing but the
// sink's buffer is held, so a store can be written without copying it.
class SnapshotWriter {
 public:
  explicit SnapshotWriter(JsonSink& sink) : w_(sink, JsonStyle::Pretty) {}

  // The header members and the opening of "nodes".
  Status<WriteError> begin(std::string_view backend, std::string_view created_at,
                           std::optional<std::uint64_t> wal_lsn = std::nullopt);
  Status<WriteError> node(NodeId id, const LabelSet& labels, const PropertyMap& properties);
  // Closes "nodes" and opens "edges".
  Status<WriteError> begin_edges();
  Status<WriteError> edge(RelId id, std::string_view rel_type, const PropertyMap& properties,
                          NodeId start_id, NodeId end_id);
  // Closes "edges" and the document (no line feed after the last brace).
  Status<WriteError> finish();
  // The same with the member "crc32c" last: `checksum()` is asked, once
  // every byte before that key's opening quote is in the sink, for their
  // CRC-32C.
  Status<WriteError> finish_with_checksum(const std::function<std::uint32_t()>& checksum);

 private:
  Status<WriteError> properties(const PropertyMap& map);
  JsonWriter w_;
};

// The whole document of `dump` (its own header fields) to a sink.
Status<WriteError> write_graph_dump(JsonSink& sink, const GraphDump& dump);

// Writes the document to `path`, replacing any file there only once the new
// one is complete and synced. Failures (ExecutorError::Internal):
//   "Failed to create file: {os error}"           temporary file or rename
//   "Failed to serialize graph dump: {os error}"  a write or sync
Status<ExecutorError> save_snapshot(std::string_view backend, std::vector<GraphNode> nodes,
                                    std::vector<SerializedEdge> edges, const std::string& path);

// The same with the records produced while writing: `write_nodes` calls
// writer.node() for each node, then `write_edges` writer.edge() for each
// relationship. Used to save a store without first copying it. With
// `checksum` the document ends with its "crc32c" member.
using SnapshotRecordWriter = std::function<Status<WriteError>(SnapshotWriter&)>;
Status<ExecutorError> save_snapshot_streamed(std::string_view backend, const std::string& path,
                                             const SnapshotRecordWriter& write_nodes,
                                             const SnapshotRecordWriter& write_edges,
                                             std::optional<std::uint64_t> wal_lsn = std::nullopt,
                                             bool checksum = false);

// ---- Reading ------------------------------------------------------------------

// Receives a document's records while it is read, so that a store can be
// built without first holding every relationship in memory. Used only when
// `nodes` comes before `edges` in the document (as every writer puts it):
// then take_nodes gets the complete node list once, and take_edge each
// relationship as it is read; the returned GraphDump holds neither list.
// Otherwise neither is called and the GraphDump holds both lists. The
// document may still turn out malformed after records were handed over.
class GraphDumpConsumer {
 public:
  virtual ~GraphDumpConsumer() = default;
  virtual void take_nodes(std::vector<GraphNode>& nodes) = 0;
  virtual void take_edge(SerializedEdge& edge) = 0;
};

// Reads one document (from the reader's first byte) and requires only
// whitespace after it. Errors carry the reader's message and position;
// a document otherwise sound whose "crc32c" member does not match its bytes
// (or is not the last member, is given twice, or is not eight lowercase hex
// digits) fails with "checksum does not match in {name}".
Result<GraphDump, JsonError> read_graph_dump(JsonReader& reader, GraphDumpConsumer* consumer,
                                             std::string_view name);

// Reads the document at `path`. Failures (ExecutorError::Internal):
//   "Failed to open file: {os error}"
//   "Failed to deserialize graph dump: {message} at line {l} column {c}"
//   "Failed to deserialize graph dump: checksum does not match in {path}"
Result<GraphDump, ExecutorError> load_snapshot(const std::string& path, GraphDumpConsumer* consumer = nullptr);
// The same for a document held in memory (same messages but the open one;
// a checksum failure names "the text").
Result<GraphDump, ExecutorError> parse_snapshot(std::string_view text);

}  // namespace quarl

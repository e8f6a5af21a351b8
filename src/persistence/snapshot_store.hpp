// Snapshots of whole stores: dumping a store into a snapshot document and
// building a store from one. Header-only templates over the store contract
// (graph/graph_backend.hpp), so each store is instantiated where it is used.
//
// Ids in a document are the ids the writing store had. A load into a fresh
// store renumbers: nodes are created in ascending order of their saved ids
// and take the new store's ids; relationships are created in document order
// and joined to the nodes that carried their saved end-point ids. A restore
// (Graph.open) keeps every id as saved.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "graph/graph_backend.hpp"
#include "persistence/snapshot.hpp"

namespace quarl {

// ---- Dumping ---------------------------------------------------------------------

// Copies of every live node, in the store's iteration order (slot order for
// the table stores, graph index order for the NetworKit store).
template <GraphBackend S>
std::vector<GraphNode> collect_snapshot_nodes(const S& store) {
  std::vector<GraphNode> out;
  out.reserve(store.node_count());
  for (const NodeRecord& n : store.all_nodes()) out.push_back(GraphNode{n.id, n.labels, n.properties});
  return out;
}

// Copies of every live relationship with the ids of its end nodes.
template <GraphBackend S>
std::vector<SerializedEdge> collect_snapshot_edges(const S& store) {
  std::vector<SerializedEdge> out;
  out.reserve(store.relationship_count());
  for (IncidentRel r : store.all_relationships())
    out.push_back(SerializedEdge{GraphEdge{r.rel->id, r.rel->rel_type, r.rel->properties}, r.start, r.end});
  return out;
}

// Writes the store as a snapshot document to `path`, streaming the records
// straight from the store (no copy of the graph is made). The document is
// the one save_snapshot writes for collect_snapshot_nodes/_edges; errors are
// save_snapshot's.
template <GraphBackend S>
Status<ExecutorError> save_store_snapshot(const S& store, std::string_view backend, const std::string& path) {
  return save_snapshot_streamed(
      backend, path,
      [&](SnapshotWriter& w) -> Status<WriteError> {
        for (const NodeRecord& n : store.all_nodes()) QUARL_CHECK(w.node(n.id, n.labels, n.properties));
        return Unit{};
      },
      [&](SnapshotWriter& w) -> Status<WriteError> {
        for (IncidentRel r : store.all_relationships())
          QUARL_CHECK(w.edge(r.rel->id, r.rel->rel_type.view(), r.rel->properties, r.start, r.end));
        return Unit{};
      });
}

// ---- Building ------------------------------------------------------------------------

namespace snapshot_detail {

// Positions of the nodes in ascending order of saved id (document order
// among equal ids).
inline std::vector<std::uint32_t> node_order(const std::vector<GraphNode>& nodes) {
  std::vector<std::uint32_t> order(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  bool sorted = true;
  for (std::size_t i = 1; i < nodes.size() && sorted; ++i) sorted = nodes[i - 1].id <= nodes[i].id;
  if (!sorted)
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return nodes[a].id < nodes[b].id; });
  return order;
}

}  // namespace snapshot_detail

// Fills an empty store from a document, renumbering as described above. A
// relationship whose saved end point names no node of the document fails
// with NodeNotFound carrying that saved id (the start checked first); any
// other refusal of the store is passed on. On failure the store holds what
// was built so far and should be dropped.
template <GraphBackend S>
Status<ExecutorError> load_dump_renumbered(S& store, GraphDump dump) {
  absl::flat_hash_map<NodeId, NodeId> new_ids;
  new_ids.reserve(dump.nodes.size());
  {
    std::vector<GraphNode> nodes = std::move(dump.nodes);
    for (std::uint32_t i : snapshot_detail::node_order(nodes)) {
      GraphNode& n = nodes[i];
      new_ids.insert_or_assign(n.id, store.load_node(n.labels, std::move(n.properties)));
      n.labels.clear();
    }
  }
  for (SerializedEdge& e : dump.edges) {
    auto start = new_ids.find(e.start_id);
    if (start == new_ids.end()) return err(ExecutorError::NodeNotFound(e.start_id));
    auto end = new_ids.find(e.end_id);
    if (end == new_ids.end()) return err(ExecutorError::NodeNotFound(e.end_id));
    QUARL_CHECK(store.create_relationship(start->second, end->second, e.edge.rel_type.view(),
                                          std::move(e.edge.properties)));
  }
  return Unit{};
}

// Fills a store from a document keeping every saved id (Graph.open). Errors
// are the store's restore_relationship errors.
template <RestorableBackend S>
Status<ExecutorError> restore_dump(S& store, GraphDump dump) {
  {
    std::vector<GraphNode> nodes = std::move(dump.nodes);
    for (std::uint32_t i : snapshot_detail::node_order(nodes)) {
      GraphNode& n = nodes[i];
      store.restore_node(NodeRecord{n.id, std::move(n.labels), std::move(n.properties)});
    }
  }
  for (SerializedEdge& e : dump.edges)
    QUARL_CHECK(store.restore_relationship(e.edge.id, e.start_id, e.end_id, e.edge.rel_type.view(),
                                           std::move(e.edge.properties)));
  return Unit{};
}

// ---- One call per Python method -------------------------------------------------------
//
// Each returns the complete RuntimeError text on failure.

// `save` of any class: "Failed to save graph: Internal error: Failed to ...".
// The backend written is the store's name ("PropertyGraph", "RustworkxCore",
// "Graphrs", "NetworKitRust").
template <GraphBackend S>
Status<std::string> save_graph_file(const S& store, const std::string& path) {
  auto r = save_store_snapshot(store, S::kStoreName, path);
  if (!r) return err("Failed to save graph: " + fmt_executor_error(r.error()));
  return Unit{};
}

// Static `load` of any class, into the new object's empty store:
// "Failed to load graph: Internal error: Failed to open file: ..." (or
// "... Failed to deserialize graph dump: ...") when the file cannot be read,
// "Failed to restore relationship: Node not found: {saved id}" (or another
// store refusal) when the graph cannot be built.
template <GraphBackend S>
Status<std::string> load_graph_file(S& empty_store, const std::string& path) {
  auto dump = load_snapshot(path);
  if (!dump) return err("Failed to load graph: " + fmt_executor_error(dump.error()));
  auto built = load_dump_renumbered(empty_store, std::move(dump).value());
  if (!built) return err("Failed to restore relationship: " + fmt_executor_error(built.error()));
  return Unit{};
}

// `Graph.checkpoint` and the automatic checkpoint: writes `path` (the log
// directory's "snapshot.json") with backend "PyGraph":
// "Failed to save snapshot: Internal error: ...".
template <GraphBackend S>
Status<std::string> save_checkpoint_file(const S& store, const std::string& path) {
  auto r = save_store_snapshot(store, kBackendCheckpoint, path);
  if (!r) return err("Failed to save snapshot: " + fmt_executor_error(r.error()));
  return Unit{};
}

// `Graph.open`, when "snapshot.json" exists: restores it into the new empty
// store keeping ids. "Failed to load snapshot: Internal error: ..." or
// "Failed to restore edge: Node not found: {id}".
template <RestorableBackend S>
Status<std::string> restore_graph_file(S& empty_store, const std::string& path) {
  auto dump = load_snapshot(path);
  if (!dump) return err("Failed to load snapshot: " + fmt_executor_error(dump.error()));
  auto built = restore_dump(empty_store, std::move(dump).value());
  if (!built) return err("Failed to restore edge: " + fmt_executor_error(built.error()));
  return Unit{};
}

}  // namespace quarl

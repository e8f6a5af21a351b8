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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/graph_backend.hpp"
#include "persistence/snapshot.hpp"
#include "support/hash_tables.hpp"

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
// the one save_snapshot writes for collect_snapshot_nodes/_edges (with
// `checksum`, ended by its "crc32c" member); errors are save_snapshot's.
template <GraphBackend S>
Status<ExecutorError> save_store_snapshot(const S& store, std::string_view backend, const std::string& path,
                                          std::optional<std::uint64_t> wal_lsn = std::nullopt,
                                          bool checksum = false) {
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
      },
      wal_lsn, checksum);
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

// Saved node id -> new node id. Saved ids are usually the dense range a
// store hands out, so a table indexed by id serves them; scattered ids go
// to a hash map.
class IdTranslation {
 public:
  explicit IdTranslation(const std::vector<GraphNode>& nodes) {
    NodeId max = 0;
    for (const GraphNode& n : nodes) max = std::max(max, n.id);
    if (!nodes.empty() && max / 4 < nodes.size()) {
      dense_.assign(static_cast<std::size_t>(max) + 1, kNone);
    } else {
      sparse_.reserve(nodes.size());
    }
  }
  void set(NodeId saved, NodeId fresh) {
    if (!dense_.empty()) {
      dense_[saved] = fresh;
    } else {
      sparse_.insert_or_assign(saved, fresh);
    }
  }
  // The new id, or none when no node of the document carried `saved`.
  std::optional<NodeId> get(NodeId saved) const {
    if (!dense_.empty()) {
      if (saved >= dense_.size() || dense_[saved] == kNone) return std::nullopt;
      return dense_[saved];
    }
    auto it = sparse_.find(saved);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr NodeId kNone = ~NodeId{0};
  std::vector<NodeId> dense_;
  FlatHashMap<NodeId, NodeId> sparse_;
};

// Builds a store from a document's records, as they are read or from a
// whole GraphDump. kKeepIds: restore under the saved ids (Graph.open);
// otherwise renumber (load). After the first refusal of the store nothing
// more is built and finish() reports it.
template <class S, bool kKeepIds>
class StoreBuilder final : public GraphDumpConsumer {
 public:
  explicit StoreBuilder(S& store) : store_(store) {}

  void take_nodes(std::vector<GraphNode>& nodes) override {
    nodes_built_ = true;
    if constexpr (kKeepIds) {
      for (std::uint32_t i : node_order(nodes)) {
        if (stopped()) break;
        GraphNode& n = nodes[i];
        store_.restore_node(NodeRecord{n.id, std::move(n.labels), std::move(n.properties)});
      }
    } else {
      new_ids_.emplace(nodes);
      for (std::uint32_t i : node_order(nodes)) {
        if (stopped()) break;
        GraphNode& n = nodes[i];
        new_ids_->set(n.id, store_.load_node(n.labels, std::move(n.properties)));
      }
    }
    nodes.clear();
  }

  void take_edge(SerializedEdge& e) override {
    if (failure_ || stopped()) return;
    auto added = add_edge(e);
    if (!added) failure_ = std::move(added).error();
  }

  // Builds what the reader did not hand over while reading, and reports the
  // first refusal of the store.
  Status<ExecutorError> finish(GraphDump dump) {
    if (!nodes_built_) take_nodes(dump.nodes);
    for (SerializedEdge& e : dump.edges) {
      if (failure_) break;
      take_edge(e);
    }
    if (failure_) return err(std::move(*failure_));
    return Unit{};
  }

 private:
  // A poll: stopped, nothing more is built and finish() reports it.
  bool stopped() {
    if (!interrupted()) return false;
    if (!failure_) failure_ = interrupted_error();
    return true;
  }

  Status<ExecutorError> add_edge(SerializedEdge& e) {
    if constexpr (kKeepIds) {
      QUARL_CHECK(store_.restore_relationship(e.edge.id, e.start_id, e.end_id, e.edge.rel_type.view(),
                                              std::move(e.edge.properties)));
    } else {
      // A saved end point is looked up among the saved ids only: it is never
      // taken for the new id it happens to equal.
      std::optional<NodeId> start = new_ids_->get(e.start_id);
      if (!start) return err(ExecutorError::NodeNotFound(e.start_id));
      std::optional<NodeId> end = new_ids_->get(e.end_id);
      if (!end) return err(ExecutorError::NodeNotFound(e.end_id));
      QUARL_CHECK(store_.create_relationship(*start, *end, e.edge.rel_type.view(), std::move(e.edge.properties)));
    }
    return Unit{};
  }

  S& store_;
  bool nodes_built_ = false;
  std::optional<IdTranslation> new_ids_;
  std::optional<ExecutorError> failure_;
};

}  // namespace snapshot_detail

// Fills an empty store from a document, renumbering as described above. A
// relationship whose saved end point names no node of the document fails
// with NodeNotFound carrying that saved id (the start checked first); any
// other refusal of the store is passed on. On failure the store holds what
// was built so far and should be dropped.
template <GraphBackend S>
Status<ExecutorError> load_dump_renumbered(S& store, GraphDump dump) {
  snapshot_detail::StoreBuilder<S, false> builder(store);
  return builder.finish(std::move(dump));
}

// Fills a store from a document keeping every saved id (Graph.open). Errors
// are the store's restore_relationship errors.
template <RestorableBackend S>
Status<ExecutorError> restore_dump(S& store, GraphDump dump) {
  snapshot_detail::StoreBuilder<S, true> builder(store);
  return builder.finish(std::move(dump));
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
  // The store is built while the file is read; a malformed document still
  // fails as a whole (and the caller drops the store).
  snapshot_detail::StoreBuilder<S, false> builder(empty_store);
  auto dump = load_snapshot(path, &builder);
  if (!dump) return err("Failed to load graph: " + fmt_executor_error(dump.error()));
  auto built = builder.finish(std::move(dump).value());
  if (!built) return err("Failed to restore relationship: " + fmt_executor_error(built.error()));
  return Unit{};
}

// `Graph.checkpoint` and the automatic checkpoint: writes `path` (the log
// directory's "snapshot.json") with backend "PyGraph", the log's last lsn
// and the document's checksum: "Failed to save snapshot: Internal error: ...".
template <GraphBackend S>
Status<std::string> save_checkpoint_file(const S& store, const std::string& path, std::uint64_t wal_lsn) {
  auto r = save_store_snapshot(store, kBackendCheckpoint, path, wal_lsn, true);
  if (!r) return err("Failed to save snapshot: " + fmt_executor_error(r.error()));
  return Unit{};
}

// `Graph.open`, when "snapshot.json" exists: restores it into the new empty
// store keeping ids, and gives the document's "wal_lsn" (0 when absent).
// "Failed to load snapshot: Internal error: ..." or
// "Failed to restore edge: Node not found: {id}".
template <RestorableBackend S>
Result<std::uint64_t, std::string> restore_graph_file(S& empty_store, const std::string& path) {
  snapshot_detail::StoreBuilder<S, true> builder(empty_store);
  auto dump = load_snapshot(path, &builder);
  if (!dump) return err("Failed to load snapshot: " + fmt_executor_error(dump.error()));
  std::uint64_t wal_lsn = dump->wal_lsn.value_or(0);
  auto built = builder.finish(std::move(dump).value());
  if (!built) return err("Failed to restore edge: " + fmt_executor_error(built.error()));
  return wal_lsn;
}

}  // namespace quarl

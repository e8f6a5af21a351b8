// A durable graph's directory as a whole: "snapshot.json" (the graph as of
// the last checkpoint, with the last log sequence number it covers) and
// "wal.ndjson" (the batches committed since). Opening locks the log,
// clears what an interrupted checkpoint left, restores the snapshot and
// replays the log on top; a checkpoint writes a fresh snapshot (replacing
// the old one only once it is complete and synced) and then empties the
// log. A crash between the two steps is harmless: the records the new
// snapshot covers are skipped when the log is replayed (and the log then
// emptied).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graph/storage.hpp"
#include "persistence/wal.hpp"
#include "persistence/wal_replay.hpp"
#include "support/result.hpp"

namespace quarl {

struct OpenedGraph {
  std::unique_ptr<WriteAheadLog> wal;
  bool snapshot = false;  // "snapshot.json" was restored
  ReplayOutcome replay;
};

// Graph.open on `dir`, filling the empty `store`. Failures are the complete
// texts of the RuntimeError raised:
//   "Failed to create dir {dir}: {os error}"
//   "Failed to open WAL: Internal error: WAL: ..."
//   "Failed to load snapshot: Internal error: ..." / "Failed to restore edge: ..."
//   "Failed to replay WAL: Internal error: ..."
Result<OpenedGraph, std::string> open_durable_graph(const std::string& dir, PropertyGraph& store,
                                                    std::uint64_t checkpoint_threshold = kWalCheckpointThreshold);

// Graph.checkpoint and the automatic checkpoint. Failures:
//   "Failed to save snapshot: Internal error: ..." (the log untouched)
//   "Failed to checkpoint WAL: Internal error: WAL: truncate: {os error}"
Status<std::string> checkpoint_durable_graph(const PropertyGraph& store, WriteAheadLog& wal);

// The automatic checkpoint, one step run after each change that reached
// the log: a checkpoint when the log holds its threshold of records (see
// WriteAheadLog::checkpoint_due_at). A failure is not reported (the change
// before it is durable already); snapshot and log stay as they were, and
// the next attempt waits until the log has grown by the threshold again.
// Nothing happens in a forked child. Whether a checkpoint was tried.
bool checkpoint_if_due(const PropertyGraph& store, WriteAheadLog& wal);

}  // namespace quarl

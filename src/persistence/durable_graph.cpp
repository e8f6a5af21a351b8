#include "persistence/durable_graph.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "persistence/snapshot_store.hpp"

namespace quarl {

Result<OpenedGraph, std::string> open_durable_graph(const std::string& dir, PropertyGraph& store,
                                                    std::uint64_t checkpoint_threshold) {
  auto made = create_directories(dir);
  if (!made) return err("Failed to create dir " + dir + ": " + made.error());
  // The log first: its lock keeps any other graph from checkpointing into
  // this directory while the snapshot is read.
  auto wal = WriteAheadLog::open(dir, checkpoint_threshold);
  if (!wal) return err("Failed to open WAL: " + fmt_executor_error(wal.error()));
  OpenedGraph out;
  out.wal = std::move(wal).value();
  remove_stale_temp_files(dir, kSnapshotFileName);

  std::optional<std::uint64_t> snapshot_lsn;
  std::string snapshot_path = join_path(dir, kSnapshotFileName);
  struct stat st;
  // Only a missing snapshot means an empty start; any other trouble with it
  // is reported by the reader rather than opening a graph without it.
  if (::stat(snapshot_path.c_str(), &st) == 0 || errno != ENOENT) {
    auto restored = restore_graph_file(store, snapshot_path);
    if (!restored) return err(std::move(restored).error());
    snapshot_lsn = *restored;
    out.snapshot = true;
    out.wal->snapshot_taken(store.node_count() + store.relationship_count());
  }
  auto replayed = replay_wal(*out.wal, store, snapshot_lsn);
  if (!replayed) return err("Failed to replay WAL: " + fmt_executor_error(replayed.error()));
  out.replay = *replayed;
  return out;
}

Status<std::string> checkpoint_durable_graph(const PropertyGraph& store, WriteAheadLog& wal) {
  QUARL_CHECK(save_checkpoint_file(store, join_path(wal.dir(), kSnapshotFileName), wal.last_lsn()));
  wal.snapshot_taken(store.node_count() + store.relationship_count());
  auto emptied = wal.empty();
  if (!emptied) return err("Failed to checkpoint WAL: " + fmt_executor_error(emptied.error()));
  return Unit{};
}

bool checkpoint_if_due(const PropertyGraph& store, WriteAheadLog& wal) {
  if (wal.forked() || !wal.checkpoint_due()) return false;
  if (!checkpoint_durable_graph(store, wal)) wal.checkpoint_failed();
  return true;
}

}  // namespace quarl

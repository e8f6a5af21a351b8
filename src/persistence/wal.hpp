// The write-ahead log of a durable graph: the file "wal.ndjson" in the
// graph's directory, open for appending for as long as the graph object
// lives, and locked (flock) so that no second graph (in this process or
// another) appends to it or checkpoints over it meanwhile.
//
// Each committed query writes its records as one batch (WalBatch): the
// records are built into a buffer that goes to the file one write call per
// MiB, and one fdatasync follows the batch before the query commits. A
// batch is all or nothing: a failed write or sync cuts the file back to
// where the batch began and leaves the log read-only, so no later batch can
// follow a hole, until a checkpoint (snapshot, then an emptied log) starts
// afresh. Log sequence numbers never restart: a checkpoint records the last
// one handed out in its snapshot ("wal_lsn"), and numbering goes on from
// there.
//
// The automatic checkpoint waits until the log holds as many records as the
// last snapshot holds entities (at least a fixed minimum), so loading a
// large graph rewrites it a logarithmic number of times, not once per
// fixed number of records.
//
// A log belongs to the process that opened it: in a child made by fork()
// the descriptor is closed at once (the parent keeps the lock, which the
// two copies share) and the handle turns inert (forked()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "persistence/wal_record.hpp"
#include "result/error.hpp"
#include "support/result.hpp"

namespace quarl {

inline constexpr std::string_view kWalFileName = "wal.ndjson";
inline constexpr std::string_view kSnapshotFileName = "snapshot.json";
// The fewest records at which a durable graph checkpoints itself.
inline constexpr std::uint64_t kWalCheckpointThreshold = 10000;

// `dir` joined with `name` ("name" alone for an empty directory text).
std::string join_path(std::string_view dir, std::string_view name);

// Creates a directory and its missing ancestors (0o777 before the umask),
// syncing the parent of each one made so the new entries survive a crash.
// An existing directory is fine. Fails with the system error text.
Status<std::string> create_directories(const std::string& dir);

// Syncs a directory, so that entries created or renamed in it are durable.
// A file system that cannot sync directories is not an error.
Status<std::string> sync_directory(const std::string& dir);

// Removes the temporary files a snapshot writer left when it was stopped
// before renaming ("." + name + ".tmp.*" in `dir`). Errors are ignored.
void remove_stale_temp_files(const std::string& dir, std::string_view name);

class WalBatch;

class WriteAheadLog {
 public:
  // Bytes gathered before a write call.
  static constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

  // Creates `dir` when needed, opens (creating) its "wal.ndjson" for
  // appending and locks it. The counters are set by resume() once the file
  // has been read. Failures (ExecutorError::Internal):
  //   "WAL: create dir {dir}: {os error}"
  //   "WAL: open {path}: {os error}"
  //   "WAL: {path} is locked by another open graph"
  //   "WAL: lock {path}: {os error}"
  static Result<std::unique_ptr<WriteAheadLog>, ExecutorError> open(const std::string& dir,
                                                                     std::uint64_t checkpoint_threshold);
  // Closes the file (and so releases the lock, unless the log was forked:
  // then nothing is left to close); nothing is synced.
  ~WriteAheadLog();
  WriteAheadLog(const WriteAheadLog&) = delete;
  WriteAheadLog& operator=(const WriteAheadLog&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // The fixed minimum of the checkpoint threshold.
  std::uint64_t checkpoint_threshold() const { return threshold_; }
  // Records at which the automatic checkpoint is due: max(minimum, entities
  // of the last snapshot written or read), or, after a failed attempt, that
  // many more than the log then held.
  std::uint64_t checkpoint_due_at() const { return due_at_; }
  // The lsn the next record gets; lsns below it have been handed out.
  std::uint64_t next_lsn() const { return next_lsn_; }
  std::uint64_t last_lsn() const { return next_lsn_ - 1; }
  // Records in the file.
  std::uint64_t entries() const { return entries_; }
  std::uint64_t file_size() const { return size_; }
  bool checkpoint_due() const { return entries_ >= due_at_; }
  // After a failed append, until a checkpoint empties the log.
  bool read_only() const { return read_only_; }
  // In a child process of the one that opened the log: the descriptor is
  // closed and nothing may be written.
  bool forked() const { return fd_ < 0; }

  // A snapshot of `entities` nodes and relationships was written (or read
  // at open): the next automatic checkpoint waits for that many records.
  void snapshot_taken(std::uint64_t entities);
  // An automatic checkpoint failed: the next waits until the log has grown
  // by the threshold again.
  void checkpoint_failed();

  // The state of the file as replay found it (and left it).
  void resume(std::uint64_t next_lsn, std::uint64_t entries, std::uint64_t size, bool needs_newline);
  // Cuts the file back to `size` bytes and syncs it (a torn tail).
  // Failure: "WAL: truncate: {os error}".
  Status<ExecutorError> cut(std::uint64_t size);
  // Empties the file and syncs it (the checkpoint's second step); the
  // log becomes writable again and its lsns go on. Failure: "WAL: truncate:
  // {os error}", with the log as it was.
  Status<ExecutorError> empty();

 private:
  friend class WalBatch;
  WriteAheadLog(int fd, std::string dir, std::string path, std::uint64_t threshold, std::uint64_t size);
  // Cuts back after a failed append; the log turns read-only.
  void abandon(std::uint64_t size);
  std::uint64_t threshold_now() const { return snapshot_entities_ > threshold_ ? snapshot_entities_ : threshold_; }

  // Open logs, linked for the fork handler (which closes them in the child).
  static void after_fork_in_child();
  void link();
  void unlink();
  WriteAheadLog* prev_ = nullptr;
  WriteAheadLog* next_ = nullptr;

  int fd_;
  std::string dir_;
  std::string path_;
  std::uint64_t threshold_;
  std::uint64_t snapshot_entities_ = 0;
  std::uint64_t due_at_;
  std::uint64_t next_lsn_ = 1;
  std::uint64_t entries_ = 0;
  std::uint64_t size_ = 0;
  bool needs_newline_ = false;  // the file ends inside a line
  bool read_only_ = false;
  // The batches' buffer, kept between them: a fresh one would be grown and
  // faulted in again for every large batch.
  std::string buffer_;
};

// One batch of records. Records are added with the calls below (each
// serialises at once, straight from the references given); commit() writes
// what remains and syncs. Records take lsns as they are added; lsns of a
// batch that fails are not used again. An uncommitted batch that has
// already written part of itself is cut back when destroyed.
class WalBatch {
 public:
  explicit WalBatch(WriteAheadLog& log);
  ~WalBatch();
  WalBatch(const WalBatch&) = delete;
  WalBatch& operator=(const WalBatch&) = delete;

  void create_node(NodeId id, const LabelSet& labels, const PropertyMap& properties);
  void create_node(NodeId id, std::span<const std::string> labels, const PropertyMap& properties);
  void create_relationship(RelId id, NodeId src, NodeId dst, std::string_view rel_type,
                           const PropertyMap& properties);
  void delete_node(NodeId id);
  void delete_relationship(RelId id);
  void set_node_property(NodeId id, std::string_view key, const PropertyValue& value);
  void set_edge_property(RelId id, std::string_view key, const PropertyValue& value);
  void remove_node_property(NodeId id, std::string_view key);
  void remove_edge_property(RelId id, std::string_view key);
  void add_label(NodeId id, std::string_view label);
  void remove_label(NodeId id, std::string_view label);
  void add(const WalOp& op);

  std::size_t records() const { return records_; }

  // Writes the rest and syncs; a batch without records writes nothing.
  // Failures: "WAL: write: {os error}" or "WAL: fsync: {os error}" (the file
  // is cut back, the log read-only); "WAL: read-only after a failed write"
  // when the log was read-only already; "WAL: opened in another process"
  // in a forked child.
  Status<ExecutorError> commit();
  // Gives the batch up (a stop asked for while it was made): what it wrote
  // is cut off again and its lsns are handed out again, so the log goes on
  // without a gap; should the cut fail, the log turns read-only instead.
  void cancel();

 private:
  // Ends the previous record (it is not the last) and begins one.
  bool begin(WalOpKind kind);
  void flush();
  void fail(ExecutorError e);

  WriteAheadLog& log_;
  std::string& buf_;  // the log's buffer
  std::string ts_;    // the batch's time stamp, as it stands in each record
  std::uint64_t start_size_;  // file size when the batch began
  std::uint64_t first_lsn_;   // the lsn its first record takes
  std::uint64_t written_ = 0;
  std::size_t record_start_ = 0;  // where the open record begins in the buffer
  std::size_t records_ = 0;
  bool done_ = false;
  std::optional<ExecutorError> failed_;
};

}  // namespace quarl

/*
 * Opens and locks a graph's log file, appends batches to it and undoes appends that do not
 * complete. WriteAheadLog holds the descriptor and the counters; WalBatch borrows its buffer,
 * remembers the file size and lsn it began with, and moves the log's size and record count only
 * once commit() has synced. Adding a record goes through begin(), which closes the record before
 * it, flushes a full chunk and opens the next. A failure stays in failed_ and makes commit()
 * report it. After open(), resume() has to supply the counters before records are added to a log
 * with content.
 */
#include "persistence/wal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "persistence/atomic_file.hpp"

namespace quarl {

namespace {

ExecutorError wal_error(std::string text) { return ExecutorError::Internal("WAL: " + std::move(text)); }

// The parent of a path ("" when it has none), as path joining treats it.
std::string parent_of(const std::string& p) {
  // Trailing slashes are skipped first, so "/a/b/" and "/a/b" both give "/a". The root is its own
  // parent ("/" gives "/"), which callers that climb upwards have to check for.
  std::size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  std::size_t slash = p.rfind('/', end - 1);
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool is_directory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, reporting the directories it made (outermost first).
int make_directories(const std::string& dir, std::vector<std::string>& made) {
  if (dir.empty() || is_directory(dir)) return 0;
  if (::mkdir(dir.c_str(), 0777) == 0) {
    made.push_back(dir);
    return 0;
  }
  int e = errno;
  // ENOENT means an ancestor is missing: make it first, then try this directory once more. The
  // recursion ends at a relative path without a slash (empty parent) or at the root, whose parent
  // is itself.
  if (e == ENOENT) {
    std::string parent = parent_of(dir);
    if (!parent.empty() && parent != dir) {
      if (int pe = make_directories(parent, made)) return pe;
      if (::mkdir(dir.c_str(), 0777) == 0) {
        made.push_back(dir);
        return 0;
      }
      e = errno;
    }
  }
  // Made meanwhile by someone else, or there already: fine when it is a directory.
  if (is_directory(dir)) return 0;
  return e;
}

// Returns 0 or the errno of the failure. Only an interrupted call is repeated; any other error
// goes to the caller at once.
int sync_fd(int fd) {
  for (;;) {
    if (file_system_calls().fdatasync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

Status<std::string> sync_directory(const std::string& dir) {
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory we may write but not open for reading stays as safe as the
  // system allows.
  if (dfd < 0) return Unit{};
  int rc;
  while ((rc = file_system_calls().fsync_dir(dfd)) != 0 && errno == EINTR) {
  }
  // Saved before close(), which may overwrite errno.
  int e = errno;
  ::close(dfd);
  // EINVAL and ENOTSUP are how a file system says that it cannot sync a directory, so they count
  // as success.
  if (rc != 0 && e != EINVAL && e != ENOTSUP) return err(os_error_text(e));
  return Unit{};
}

Status<std::string> create_directories(const std::string& dir) {
  // c_str() would end at the NUL, and a shorter path than the one asked for would be created.
  if (dir.find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  std::vector<std::string> made;
  if (int e = make_directories(dir, made)) return err(os_error_text(e));
  // A directory's entry lives in its parent, so that is what gets synced. The list runs outermost
  // first: for "a/b" made from nothing, "." is synced for "a" and then "a" for "b".
  for (const std::string& d : made) QUARL_CHECK(sync_directory(parent_of(d)));
  return Unit{};
}

void remove_stale_temp_files(const std::string& dir, std::string_view name) {
  std::string prefix = "." + std::string(name) + ".tmp.";
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  // Names are gathered first and removed after the directory is closed, so that the removals do
  // not disturb the listing. A name equal to the bare prefix is left alone.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix) stale.emplace_back(n);
  }
  ::closedir(d);
  for (const std::string& n : stale) ::unlink(join_path(dir, n).c_str());
}

// ---- Open logs and fork -------------------------------------------------------------
//
// A child made by fork() shares the parent's open file, lock included: were
// it to append, both would write with the same lsns and ids. The child
// handler closes every open log's descriptor in the child before anything
// else runs there; the lock stays with the parent's descriptor. The list is
// guarded by a mutex the prepare handler takes, so no list change is half
// done when the process forks.

namespace {

// Guards g_open_logs and the prev_ and next_ links of the logs on it.
std::mutex g_open_logs_mutex;
WriteAheadLog* g_open_logs = nullptr;
std::once_flag g_fork_handler_once;

}  // namespace

// Runs in the child with the mutex held, since the prepare handler locked it before the fork;
// hence the unlock at the end. The logs stay on the list, so their destructors can still take them
// off, and fd_ = -1 keeps those from closing the number a second time.
void WriteAheadLog::after_fork_in_child() {
  for (WriteAheadLog* log = g_open_logs; log; log = log->next_) {
    if (log->fd_ >= 0) ::close(log->fd_);
    log->fd_ = -1;
  }
  g_open_logs_mutex.unlock();
}

void WriteAheadLog::link() {
  // Registered once per process: handlers add up, and a second prepare handler would lock the
  // mutex its twin already holds and hang the fork.
  std::call_once(g_fork_handler_once, [] {
    ::pthread_atfork([] { g_open_logs_mutex.lock(); }, [] { g_open_logs_mutex.unlock(); },
                     &WriteAheadLog::after_fork_in_child);
  });
  std::lock_guard<std::mutex> hold(g_open_logs_mutex);
  next_ = g_open_logs;
  if (next_) next_->prev_ = this;
  g_open_logs = this;
}

// A log without a predecessor is the head of the list, so the head moves on to the next one.
void WriteAheadLog::unlink() {
  std::lock_guard<std::mutex> hold(g_open_logs_mutex);
  if (prev_) prev_->next_ = next_;
  else g_open_logs = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

// ---- The handle --------------------------------------------------------------------

WriteAheadLog::WriteAheadLog(int fd, std::string dir, std::string path, std::uint64_t threshold,
                             std::uint64_t size)
    : fd_(fd), dir_(std::move(dir)), path_(std::move(path)), threshold_(threshold), due_at_(threshold), size_(size) {
  // Linked last, when fd_ is set, because the fork handler may read it from here on.
  link();
}

WriteAheadLog::~WriteAheadLog() {
  // Off the list before the close: otherwise a fork in between would have the child close a
  // descriptor number that may by then belong to another file.
  unlink();
  if (fd_ >= 0) ::close(fd_);
}

// With a minimum of 10000, a snapshot of 250000 entities makes the next checkpoint due at 250000
// records, and one of 300 entities at 10000.
void WriteAheadLog::snapshot_taken(std::uint64_t entities) {
  snapshot_entities_ = entities;
  due_at_ = threshold_now();
}

// Counts from the present length: a failure at 10000 records with a step of 10000 moves the mark
// to 20000. The sum stops at UINT64_MAX rather than wrapping to a small number, which would make
// the checkpoint due at once.
void WriteAheadLog::checkpoint_failed() {
  std::uint64_t step = threshold_now();
  due_at_ = entries_ > UINT64_MAX - step ? UINT64_MAX : entries_ + step;
}

Result<std::unique_ptr<WriteAheadLog>, ExecutorError> WriteAheadLog::open(const std::string& dir,
                                                                          std::uint64_t threshold) {
  std::string path = join_path(dir, kWalFileName);
  // Checked before any directory is made, so a path that cannot be opened leaves nothing behind.
  if (path.find('\0') != std::string::npos)
    return err(wal_error("open " + path + ": " + os_error_text(EINVAL)));
  auto made = create_directories(dir);
  if (!made) return err(wal_error("create dir " + dir + ": " + made.error()));
  struct stat st;
  // Asked before the open, which creates the file and would hide the answer.
  bool existed = ::stat(path.c_str(), &st) == 0;
  // With O_APPEND every write lands at the current end, so after a cut the next batch follows the
  // shortened file without a seek.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return err(wal_error("open " + path + ": " + os_error_text(errno)));
  // The lock belongs to this open file: a second open, even in this
  // process, is refused, and closing the file releases it.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EINTR) continue;
    ::close(fd);
    if (e == EWOULDBLOCK) return err(wal_error(path + " is locked by another open graph"));
    return err(wal_error("lock " + path + ": " + os_error_text(e)));
  }
  // The size is read with the lock held, so no other log object is appending while it is taken.
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return err(wal_error("open " + path + ": " + os_error_text(e)));
  }
  // A new file's directory entry needs its own sync; syncing the file's data later does not
  // promise that its name survives a crash.
  if (!existed) {
    auto synced = sync_directory(dir);
    if (!synced) {
      ::close(fd);
      return err(wal_error("open " + path + ": " + synced.error()));
    }
  }
  return std::unique_ptr<WriteAheadLog>(
      new WriteAheadLog(fd, dir, std::move(path), threshold, static_cast<std::uint64_t>(st.st_size)));
}

// Takes the values as given. next_lsn has to be at least 1, since last_lsn() subtracts one from
// it.
void WriteAheadLog::resume(std::uint64_t next_lsn, std::uint64_t entries, std::uint64_t size,
                           bool needs_newline) {
  next_lsn_ = next_lsn;
  entries_ = entries;
  size_ = size;
  needs_newline_ = needs_newline;
}

// size_ moves only after both the truncation and its sync have succeeded. The record count is left
// to the caller.
Status<ExecutorError> WriteAheadLog::cut(std::uint64_t size) {
  if (file_system_calls().ftruncate(fd_, static_cast<long>(size)) != 0)
    return err(wal_error("truncate: " + os_error_text(errno)));
  if (int e = sync_fd(fd_)) return err(wal_error("truncate: " + os_error_text(e)));
  size_ = size;
  return Unit{};
}

Status<ExecutorError> WriteAheadLog::empty() {
  // A failed cut returns here, before any counter or flag changes. next_lsn_ is not touched at
  // all, so numbering goes on.
  QUARL_CHECK(cut(0));
  entries_ = 0;
  // Also drops a later mark set by checkpoint_failed().
  due_at_ = threshold_now();
  needs_newline_ = false;
  read_only_ = false;
  return Unit{};
}

void WriteAheadLog::abandon(std::uint64_t size) {
  read_only_ = true;
  // Best effort: should the cut fail too, what remains is an unfinished
  // batch (dropped when the log is next read) or one that a checkpoint
  // covers before the log takes anything more.
  (void)cut(size);
}

// ---- Batches -----------------------------------------------------------------------

WalBatch::WalBatch(WriteAheadLog& log)
    : log_(log),
      buf_(log.buffer_),
      ts_(wal_write::ts_part(wal_timestamp_now())),
      start_size_(log.size_),
      first_lsn_(log.next_lsn_) {
  // The buffer is the log's own, so a log can serve only one batch at a time; a second would clear
  // the first one's records.
  buf_.clear();
  // A batch on an unusable log starts out failed: adding does nothing and commit() returns this
  // error.
  if (log_.forked()) failed_ = wal_error("opened in another process");
  else if (log_.read_only_) failed_ = wal_error("read-only after a failed write");
}

void WalBatch::cancel() {
  if (done_) return;
  done_ = true;
  buf_.clear();
  // A failed batch either never wrote or was already cut back by fail(); its lsns stay used up.
  if (failed_) return;
  if (written_ > 0 && !log_.cut(start_size_)) {
    log_.read_only_ = true;
    return;
  }
  // Nothing of the batch is left in the file, so its numbers are free: if it took 41 to 43, the
  // next record gets 41 again.
  log_.next_lsn_ = first_lsn_;
}

WalBatch::~WalBatch() {
  // Reached when a batch is dropped without commit() or cancel() after a chunk went out. Unlike
  // cancel(), this turns the log read-only and does not take the lsns back.
  if (!done_ && !failed_ && written_ > 0) log_.abandon(start_size_);
  // Keep a buffer of the usual size between batches, not a huge one.
  buf_.clear();
  if (buf_.capacity() > 2 * WriteAheadLog::kWriteChunk) std::string().swap(buf_);
}

void WalBatch::fail(ExecutorError e) {
  // The first error is the one commit() reports.
  if (failed_) return;
  failed_ = std::move(e);
  buf_.clear();
  log_.abandon(start_size_);
}

// Writes the whole buffer, going on after short writes. written_ counts the bytes that reached the
// file, which tells cancel() and the destructor whether there is anything to cut off.
void WalBatch::flush() {
  const char* p = buf_.data();
  std::size_t left = buf_.size();
  while (left > 0) {
    long n = file_system_calls().write(log_.fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(wal_error("write: " + os_error_text(errno)));
      return;
    }
    // No progress and no errno: repeating the call could go on forever.
    if (n == 0) {
      fail(wal_error("write: failed to write whole buffer"));
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  buf_.clear();
}

bool WalBatch::begin(WalOpKind kind) {
  if (failed_) return false;
  // If the file ends inside a line, the first record needs a newline before it, or the two would
  // run together.
  if (records_ == 0) {
    if (log_.needs_newline_) buf_.push_back('\n');
  } else {
    // A record stays open until the next one begins or the batch commits, since only then is it
    // known whether "more" belongs in it.
    wal_write::end(buf_, record_start_, true);
    buf_.push_back('\n');
    // Flushing happens only between records: an open one must stay in the buffer whole, as its
    // checksum is computed from there.
    if (buf_.size() >= WriteAheadLog::kWriteChunk) {
      flush();
      if (failed_) return false;
    }
  }
  // Taken after a possible flush, which empties the buffer and sets the start back to 0.
  record_start_ = buf_.size();
  wal_write::begin_with(buf_, log_.next_lsn_++, ts_, kind);
  ++records_;
  return true;
}

// As in the adding calls below, begin() writes the record up to its data and the wal_write call
// adds the data object. On a failed batch the call does nothing, and the error waits for commit().
void WalBatch::create_node(NodeId id, const LabelSet& labels, const PropertyMap& properties) {
  if (begin(WalOpKind::CreateNode)) wal_write::create_node(buf_, id, labels, properties);
}
void WalBatch::create_node(NodeId id, std::span<const std::string> labels, const PropertyMap& properties) {
  if (begin(WalOpKind::CreateNode)) wal_write::create_node(buf_, id, labels, properties);
}
void WalBatch::create_relationship(RelId id, NodeId src, NodeId dst, std::string_view rel_type,
                                   const PropertyMap& properties) {
  if (begin(WalOpKind::CreateRelationship))
    wal_write::create_relationship(buf_, id, src, dst, rel_type, properties);
}
void WalBatch::delete_node(NodeId id) {
  if (begin(WalOpKind::DeleteNode)) wal_write::id_only(buf_, id);
}
void WalBatch::delete_relationship(RelId id) {
  if (begin(WalOpKind::DeleteRelationship)) wal_write::id_only(buf_, id);
}
void WalBatch::set_node_property(NodeId id, std::string_view key, const PropertyValue& value) {
  if (begin(WalOpKind::SetNodeProperty)) wal_write::id_key_value(buf_, id, key, value);
}
void WalBatch::set_edge_property(RelId id, std::string_view key, const PropertyValue& value) {
  if (begin(WalOpKind::SetEdgeProperty)) wal_write::id_key_value(buf_, id, key, value);
}
void WalBatch::remove_node_property(NodeId id, std::string_view key) {
  if (begin(WalOpKind::RemoveNodeProperty)) wal_write::id_key(buf_, id, key);
}
void WalBatch::remove_edge_property(RelId id, std::string_view key) {
  if (begin(WalOpKind::RemoveEdgeProperty)) wal_write::id_key(buf_, id, key);
}
void WalBatch::add_label(NodeId id, std::string_view label) {
  if (begin(WalOpKind::AddLabel)) wal_write::id_label(buf_, id, label);
}
void WalBatch::remove_label(NodeId id, std::string_view label) {
  if (begin(WalOpKind::RemoveLabel)) wal_write::id_label(buf_, id, label);
}

void WalBatch::add(const WalOp& op) {
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, WalOp::CreateNode>) {
          create_node(o.id, std::span<const std::string>(o.labels), o.properties);
        } else if constexpr (std::is_same_v<T, WalOp::CreateRelationship>) {
          create_relationship(o.id, o.src, o.dst, o.rel_type, o.properties);
        } else if constexpr (std::is_same_v<T, WalOp::DeleteNode>) {
          delete_node(o.id);
        } else if constexpr (std::is_same_v<T, WalOp::DeleteRelationship>) {
          delete_relationship(o.id);
        } else if constexpr (std::is_same_v<T, WalOp::SetNodeProperty>) {
          set_node_property(o.id, o.key, o.value);
        } else if constexpr (std::is_same_v<T, WalOp::SetEdgeProperty>) {
          set_edge_property(o.id, o.key, o.value);
        } else if constexpr (std::is_same_v<T, WalOp::RemoveNodeProperty>) {
          remove_node_property(o.id, o.key);
        } else if constexpr (std::is_same_v<T, WalOp::RemoveEdgeProperty>) {
          remove_edge_property(o.id, o.key);
        } else if constexpr (std::is_same_v<T, WalOp::AddLabel>) {
          add_label(o.id, o.label);
        } else {
          // Takes whatever the branches above did not, which is RemoveLabel; a new kind of
          // operation needs its own branch before this one.
          remove_label(o.id, o.label);
        }
      },
      op.v);
}

Status<ExecutorError> WalBatch::commit() {
  if (done_) return Unit{};
  if (failed_) {
    done_ = true;
    return err(*failed_);
  }
  // No records means no write and no sync.
  if (records_ == 0) {
    done_ = true;
    return Unit{};
  }
  // The last record carries no "more", which is what marks the end of the batch.
  wal_write::end(buf_, record_start_, false);
  buf_.push_back('\n');
  flush();
  if (!failed_) {
    if (int e = sync_fd(log_.fd_)) fail(wal_error("fsync: " + os_error_text(e)));
  }
  done_ = true;
  if (failed_) return err(*failed_);
  // Only now, with the batch synced, does the log count it: a start of 100 bytes and 250 written
  // give a size of 350.
  log_.size_ = start_size_ + written_;
  log_.entries_ += records_;
  log_.needs_newline_ = false;
  return Unit{};
}

}  // namespace quarl

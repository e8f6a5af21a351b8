/*
 * Runs the write-ahead log against real files in temporary directories and checks the bytes on
 * disk, the sequence numbers and the read-only state. A test opens a log, fills a WalBatch, then
 * commits, cancels or drops it, and reads the file back. Counts and injected failures go through
 * file_system_calls(), which is shared state, so tests that replace its entries declare a
 * CallsGuard first. Error texts are compared whole, so their wording is part of what is tested.
 */
#include "persistence/wal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "persistence/atomic_file.hpp"
#include "persistence/test_dir.hpp"

namespace quarl {
namespace {

using testing::CallsGuard;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Counts of the calls that reach the file.
int g_writes = 0;
int g_syncs = 0;
// Forwards to the real calls, so the file still gets its bytes. The lambdas capture nothing, which
// is why the counters are globals. A second call restarts the counts.
void count_calls() {
  g_writes = g_syncs = 0;
  file_system_calls().write = [](int fd, const void* p, std::size_t n) -> long {
    ++g_writes;
    return ::write(fd, p, n);
  };
  file_system_calls().fdatasync = [](int fd) {
    ++g_syncs;
    return ::fdatasync(fd);
  };
}

std::unique_ptr<WriteAheadLog> open_log(const std::string& dir) {
  auto log = WriteAheadLog::open(dir, kWalCheckpointThreshold);
  EXPECT_TRUE(log.ok()) << (log.ok() ? "" : fmt_executor_error(log.error()));
  return log.ok() ? std::move(log).value() : nullptr;
}

// Drops the newlines and keeps a last piece that has none: "a\nb" and "a\nb\n" both give two
// lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

TEST(WalHandle, OpenCreatesDirectoriesAndLocks) {
  TempDir dir;
  std::string d = dir.file("a/b/c");
  auto log = open_log(d);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->path(), d + "/wal.ndjson");
  EXPECT_EQ(read_file(log->path()), "");
  EXPECT_EQ(log->next_lsn(), 1u);
  EXPECT_EQ(log->entries(), 0u);

  // A second open of the same log, in this process too, is refused while
  // the first lives.
  auto second = WriteAheadLog::open(d + "/", kWalCheckpointThreshold);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(fmt_executor_error(second.error()),
            "Internal error: WAL: " + d + "/wal.ndjson is locked by another open graph");
  log.reset();
  EXPECT_TRUE(open_log(d));

  write_file(dir.file("file"), "x");
  auto on_file = WriteAheadLog::open(dir.file("file"), 1);
  ASSERT_FALSE(on_file.ok());
  EXPECT_EQ(fmt_executor_error(on_file.error()),
            "Internal error: WAL: create dir " + dir.file("file") + ": File exists (os error 17)");
  ::mkdir(dir.file("w").c_str(), 0777);
  ::mkdir(dir.file("w/wal.ndjson").c_str(), 0777);
  // Above, a plain file stood where the directory should be, so creating it failed. Here a
  // directory holds the log's own name, and the failure comes at opening.
  auto on_dir = WriteAheadLog::open(dir.file("w"), 1);
  ASSERT_FALSE(on_dir.ok());
  EXPECT_EQ(fmt_executor_error(on_dir.error()),
            "Internal error: WAL: open " + dir.file("w/wal.ndjson") + ": Is a directory (os error 21)");
}

TEST(WalHandle, BatchesAreWholeLinesWithOneSyncEach) {
  CallsGuard guard;
  TempDir dir;
  auto log = open_log(dir.path());
  ASSERT_TRUE(log);
  count_calls();
  {
    WalBatch none(*log);
    ASSERT_TRUE(none.commit().ok());
  }
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(g_syncs, 0);

  WalBatch batch(*log);
  PropertyMap props;
  props.insert_or_assign("k", PropertyValue::integer(1));
  batch.create_node(7, LabelSet{"A"}, props);
  batch.set_node_property(7, "k", PropertyValue::string("v"));
  batch.remove_label(7, "B");
  ASSERT_TRUE(batch.commit().ok());
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(g_syncs, 1);
  auto lines = lines_of(read_file(log->path()));
  ASSERT_EQ(lines.size(), 3u);
  std::vector<bool> more;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto e = deserialize_wal_entry(lines[i]);
    ASSERT_TRUE(e.ok()) << lines[i];
    EXPECT_EQ(e->lsn, i + 1);
    EXPECT_EQ(check_wal_checksum(lines[i], *e), WalChecksum::Valid) << lines[i];
    more.push_back(e->more);
  }
  // Every record but the last says that more of its batch follows, so a reader can tell where a
  // whole batch ends.
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
  // The timestamp stands before "op" and changes from run to run, so the comparison starts here.
  // The ten characters cut from the end are the checksum, already checked above, its closing quote
  // and the brace.
  std::string last = lines[2].substr(lines[2].find("\"op\""));
  EXPECT_EQ(last.substr(0, last.size() - 10), R"("op":"RemoveLabel","data":{"id":7,"label":"B"},"crc":")");
  EXPECT_EQ(log->next_lsn(), 4u);
  EXPECT_EQ(log->entries(), 3u);
  EXPECT_EQ(log->file_size(), read_file(log->path()).size());

  // A large batch goes out a MiB at a time, still with one sync.
  count_calls();
  WalBatch big(*log);
  std::string text(1000, 'x');
  for (int i = 0; i < 3000; ++i) big.set_node_property(7, "k", PropertyValue::string(text));
  ASSERT_TRUE(big.commit().ok());
  // 3000 texts of 1000 bytes make about 2.9 MiB, and the JSON around them adds more, so a range of
  // writes is allowed instead of one exact count.
  EXPECT_GE(g_writes, 2);
  EXPECT_LE(g_writes, 4);
  EXPECT_EQ(g_syncs, 1);
  lines = lines_of(read_file(log->path()));
  EXPECT_EQ(lines.size(), 3003u);
  // Records that straddle the MiB writes carry the checksums of their own bytes.
  for (const std::string& line : lines) {
    auto e = deserialize_wal_entry(line);
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(check_wal_checksum(line, *e), WalChecksum::Valid) << line.substr(0, 40);
  }
  EXPECT_EQ(log->entries(), 3003u);
}

TEST(WalHandle, FailedAppendsCutBackAndTurnReadOnly) {
  CallsGuard guard;
  struct Case {
    const char* name;
    void (*inject)();
    int records;
    const char* error;
  };
  // The failures strike at different depths: the sync once the bytes are written, the first write
  // before any are, the second write in between. A write that returns 0 sets no errno, so its
  // message names no OS error; retrying it could loop for good.
  const Case cases[] = {
      {"sync", [] { file_system_calls().fdatasync = [](int) { errno = EIO; return -1; }; }, 3,
       "Internal error: WAL: fsync: Input/output error (os error 5)"},
      {"write",
       [] { file_system_calls().write = [](int, const void*, std::size_t) -> long { errno = ENOSPC; return -1; }; },
       3, "Internal error: WAL: write: No space left on device (os error 28)"},
      // The first MiB reaches the file, the second write fails.
      {"second write",
       [] {
         // Odd calls reach the file and even ones fail, so part of the batch must be cut off
         // again.
         file_system_calls().write = [](int fd, const void* p, std::size_t n) -> long {
           static int calls = 0;
           if (++calls % 2 == 0) {
             errno = EFBIG;
             return -1;
           }
           return ::write(fd, p, n);
         };
       },
       3000, "Internal error: WAL: write: File too large (os error 27)"},
      {"no progress", [] { file_system_calls().write = [](int, const void*, std::size_t) -> long { return 0; }; }, 1,
       "Internal error: WAL: write: failed to write whole buffer"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto log = open_log(dir.path());
    ASSERT_TRUE(log);
    {
      // One committed record makes the file non-empty, which tells cutting back to the old end
      // from cutting back to nothing.
      WalBatch first(*log);
      first.delete_node(1);
      ASSERT_TRUE(first.commit().ok());
    }
    const std::string before = read_file(log->path());
    c.inject();
    WalBatch batch(*log);
    for (int i = 0; i < c.records; ++i) batch.set_node_property(1, "k", PropertyValue::string(std::string(1000, 'y')));
    auto r = batch.commit();
    // The real calls return before the checks, so the refusal further down comes from the log's
    // own state and not from the injected failure.
    reset_file_system_calls();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(fmt_executor_error(r.error()), c.error) << c.name;
    EXPECT_EQ(read_file(log->path()), before) << c.name;
    EXPECT_TRUE(log->read_only()) << c.name;
    EXPECT_EQ(log->entries(), 1u) << c.name;
    // Its lsns (those of the records made before the failure) are not
    // handed out again.
    const std::uint64_t next = log->next_lsn();
    EXPECT_GT(next, 2u) << c.name;
    // The first batch took lsn 1, so three records take 2, 3 and 4 and the next is 5. In the large
    // case the failure comes while records are still being added, so just the lower bound is
    // checked.
    if (c.records < 1000) {
      EXPECT_EQ(next, 2u + static_cast<unsigned>(c.records)) << c.name;
    }

    WalBatch refused(*log);
    refused.delete_node(2);
    EXPECT_FALSE(refused.commit().ok());
    EXPECT_EQ(read_file(log->path()), before);

    // Emptying (the checkpoint) makes it writable again; lsns go on.
    ASSERT_TRUE(log->empty().ok());
    EXPECT_FALSE(log->read_only());
    EXPECT_EQ(read_file(log->path()), "");
    WalBatch after(*log);
    after.delete_node(3);
    ASSERT_TRUE(after.commit().ok());
    auto e = deserialize_wal_entry(lines_of(read_file(log->path()))[0]);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->lsn, next);
  }
}

TEST(WalHandle, AnUnfinishedBatchIsCutBackWhenDropped) {
  TempDir dir;
  auto log = open_log(dir.path());
  ASSERT_TRUE(log);
  {
    WalBatch batch(*log);
    for (int i = 0; i < 2000; ++i) batch.set_node_property(1, "k", PropertyValue::string(std::string(1000, 'z')));
    EXPECT_GT(::lseek(log->fd(), 0, SEEK_END), 0);  // a MiB went out already
  }
  EXPECT_EQ(read_file(log->path()), "");
  // Dropping a batch without commit or cancel counts as a failure and closes the log to writes;
  // cancel() in the next test does not.
  EXPECT_TRUE(log->read_only());
}

TEST(WalHandle, ACancelledBatchIsCutBackAndTheLogGoesOn) {
  TempDir dir;
  auto log = open_log(dir.path());
  ASSERT_TRUE(log);
  {
    WalBatch batch(*log);
    batch.delete_node(1);
    ASSERT_TRUE(batch.commit().ok());
  }
  const std::string first = read_file(log->path());
  {
    // A stop while a large batch is written: what went out is cut off.
    WalBatch batch(*log);
    for (int i = 0; i < 2000; ++i) batch.set_node_property(1, "k", PropertyValue::string(std::string(1000, 'z')));
    EXPECT_GT(::lseek(log->fd(), 0, SEEK_END), off_t(first.size()));
    batch.cancel();
  }
  EXPECT_EQ(read_file(log->path()), first);
  // Checked after the batch is destroyed, so its destructor must not treat a cancelled batch like
  // a dropped one.
  EXPECT_FALSE(log->read_only());
  WalBatch batch(*log);
  batch.delete_node(2);
  ASSERT_TRUE(batch.commit().ok());
  auto lines = lines_of(read_file(log->path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", first);
  auto second = deserialize_wal_entry(lines[1]);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->lsn, 2u);  // no gap where the cancelled batch was
}

TEST(WalHandle, ALineLeftOpenIsEndedBeforeTheNextBatch) {
  TempDir dir;
  auto log = open_log(dir.path());
  ASSERT_TRUE(log);
  const std::string last = R"({"lsn":1,"ts":"t","op":"DeleteNode","data":{"id":1}})";
  write_file(log->path(), last);
  // Tells the log about the file just written without it: next lsn 2, one entry, the size in
  // bytes, and a last line without a newline.
  log->resume(2, 1, last.size(), true);
  WalBatch batch(*log);
  batch.delete_node(2);
  ASSERT_TRUE(batch.commit().ok());
  auto lines = lines_of(read_file(log->path()));
  // Had the newline not been added first, both records would share one line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], last);
  EXPECT_TRUE(deserialize_wal_entry(lines[1]).ok());
}

TEST(WalHandle, StaleTemporaryFilesGo) {
  TempDir dir;
  write_file(dir.file(".snapshot.json.tmp.12.00ff"), "x");
  write_file(dir.file(".snapshot.json.tmp."), "keep: no suffix");
  write_file(dir.file("snapshot.json"), "keep");
  write_file(dir.file(".other.json.tmp.1.2"), "keep");
  remove_stale_temp_files(dir.path(), "snapshot.json");
  // The one name that went has the target's prefix and something after it; the bare prefix,
  // another file's temporary and the target itself stay.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{".other.json.tmp.1.2", ".snapshot.json.tmp.", "snapshot.json"}));
}

}  // namespace
}  // namespace quarl

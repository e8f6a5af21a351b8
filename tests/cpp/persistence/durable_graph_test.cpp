// A durable graph's directory as a whole: when the automatic checkpoint
// runs, and what a forked child may do with a log its parent opened.
#include "persistence/durable_graph.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "persistence/atomic_file.hpp"
#include "persistence/test_dir.hpp"

namespace quarl {
namespace {

using testing::TempDir;

struct Opened {
  PropertyGraph store = PropertyGraph::new_store();
  std::unique_ptr<WriteAheadLog> wal;
  NodeId next = 1;

  Opened(const std::string& dir, std::uint64_t threshold) {
    auto r = open_durable_graph(dir, store, threshold);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (r.ok()) wal = std::move(r->wal);
  }

  // Creates `n` nodes as one logged batch, then runs the automatic
  // checkpoint step; whether it tried.
  bool create(int n) {
    WalBatch batch(*wal);
    for (int i = 0; i < n; ++i, ++next) {
      store.restore_node(new_node_record(next));
      batch.create_node(next, LabelSet{}, PropertyMap{});
    }
    EXPECT_TRUE(batch.commit().ok());
    return checkpoint_if_due(store, *wal);
  }
};

TEST(DurableGraph, TheCheckpointThresholdGrowsWithTheSnapshot) {
  TempDir dir;
  {
    Opened g(dir.path(), 3);
    ASSERT_TRUE(g.wal);
    EXPECT_EQ(g.wal->checkpoint_due_at(), 3u);
    EXPECT_FALSE(g.create(2));
    EXPECT_TRUE(g.create(1));  // 3 records, the minimum
    EXPECT_EQ(g.wal->entries(), 0u);
    EXPECT_EQ(g.wal->checkpoint_due_at(), 3u);
    EXPECT_TRUE(g.create(5));  // a snapshot of 8 nodes
    EXPECT_EQ(g.wal->checkpoint_due_at(), 8u);
    EXPECT_FALSE(g.create(7));
    EXPECT_TRUE(g.create(1));
    EXPECT_EQ(g.wal->checkpoint_due_at(), 16u);

    // A failed checkpoint is tried again once the log has grown by the
    // threshold again, not at every write.
    file_system_calls().rename = [](const char*, const char*) {
      errno = ENOSPC;
      return -1;
    };
    EXPECT_FALSE(g.create(15));
    EXPECT_TRUE(g.create(1));  // 16 records: tried, failed
    EXPECT_EQ(g.wal->entries(), 16u);
    EXPECT_EQ(g.wal->checkpoint_due_at(), 32u);
    EXPECT_FALSE(g.create(15));
    reset_file_system_calls();
    EXPECT_TRUE(g.create(1));
    EXPECT_EQ(g.wal->entries(), 0u);
    EXPECT_EQ(g.wal->checkpoint_due_at(), 48u);  // 48 nodes in the snapshot
    EXPECT_FALSE(g.create(3));
  }
  // After opening, the snapshot read sets it.
  Opened g(dir.path(), 3);
  ASSERT_TRUE(g.wal);
  EXPECT_EQ(g.store.node_count(), 51u);
  EXPECT_EQ(g.wal->entries(), 3u);
  EXPECT_EQ(g.wal->checkpoint_due_at(), 48u);
}

TEST(DurableGraph, AForkedChildLeavesTheLogToItsParent) {
  TempDir dir;
  Opened g(dir.path(), 1);
  ASSERT_TRUE(g.wal);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only plain checks here: the child must not run the test framework.
    int bad = 0;
    if (!g.wal->forked()) bad |= 1;
    WalBatch batch(*g.wal);
    batch.delete_node(1);
    auto r = batch.commit();
    if (r.ok() || fmt_executor_error(r.error()) != "Internal error: WAL: opened in another process") bad |= 2;
    g.store.restore_node(new_node_record(1));
    if (checkpoint_if_due(g.store, *g.wal)) bad |= 4;
    // The lock is still the parent's.
    if (WriteAheadLog::open(dir.path(), 1).ok()) bad |= 8;
    g.wal.reset();  // closes nothing of the parent's
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(g.wal->forked());
  EXPECT_FALSE(WriteAheadLog::open(dir.path(), 1).ok());
  EXPECT_EQ(testing::TempDir::list(dir.path()), std::vector<std::string>{"wal.ndjson"});
  EXPECT_TRUE(g.create(2));  // the parent still writes, and checkpoints
  EXPECT_EQ(testing::TempDir::list(dir.path()), (std::vector<std::string>{"snapshot.json", "wal.ndjson"}));
}

}  // namespace
}  // namespace quarl

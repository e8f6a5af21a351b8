// Persistence stopped at every poll: a checkpoint leaves the old snapshot
// and log and no temporary file, a save leaves the old file, a load and an
// open fail with "interrupted" having changed nothing on disk.
#include <gtest/gtest.h>

#include <string>

#include "graph/all_stores.hpp"
#include "persistence/durable_graph.hpp"
#include "persistence/snapshot_store.hpp"
#include "persistence/test_dir.hpp"
#include "support/interrupt.hpp"

namespace quarl {
namespace {

using testing::read_file;
using testing::TempDir;

// Polls seen in the current run. These are globals because the check handed to InterruptScope is a
// plain function without a context argument.
long g_calls = 0;
// The number, counted from 1, of the first poll that answers "stop".
long g_stop_at = 0;
// Using >= keeps the answer at "stop" for later polls of the same run, so code that polls again
// while unwinding gets the same reply.
bool stop_at_call() { return ++g_calls >= g_stop_at; }

// Runs f() with the check stopping at its first call, its second, ... until
// f() finishes before the check stops it; `stopped(k)` is called after each
// stopped run.
template <class F, class Stopped>
void stop_at_every_poll(F&& f, Stopped&& stopped) {
  for (g_stop_at = 1;; ++g_stop_at) {
    // Ends the test if f() never succeeds, for instance because it fails for a reason other than
    // the interrupt.
    ASSERT_LT(g_stop_at, 1000);
    g_calls = 0;
    bool done;
    {
      // The scope closes before stopped() runs, so the checks made there are not interrupted
      // themselves.
      InterruptScope scope(&stop_at_call, 1);
      done = f();
      if (done) {
        // A success that had swallowed a stop would end the loop early and leave later polls
        // untested.
        EXPECT_FALSE(interrupt_requested());
      }
    }
    if (done) break;
    stopped(g_stop_at);
  }
  // Guards against a test that proves nothing: ending above 10 means that at least ten runs were
  // stopped on the way.
  EXPECT_GT(g_stop_at, 10);
}

// Builds a chain: n nodes and n - 1 relationships, so 20 nodes give 19. The ASSERT returns from
// this helper only, not from the calling test.
void fill(PropertyGraph& g, int n) {
  std::vector<NodeId> ids;
  for (int i = 0; i < n; ++i) {
    PropertyMap p;
    p.insert_or_assign("i", PropertyValue::integer(i));
    ids.push_back(g.create_node(std::vector<std::string>{"N"}, std::move(p)));
  }
  for (int i = 0; i + 1 < n; ++i) ASSERT_TRUE(g.create_relationship(ids[i], ids[i + 1], "R", {}).ok());
}

TEST(Interrupted, CheckpointKeepsTheOldSnapshotAndLog) {
  TempDir dir;
  PropertyGraph g;
  auto opened = open_durable_graph(dir.path(), g);
  ASSERT_TRUE(opened.ok());
  WriteAheadLog& log = *opened->wal;
  fill(g, 20);
  ASSERT_TRUE(checkpoint_durable_graph(g, log).ok());
  WalBatch batch(log);
  // The nodes go into the store and the log separately, since restore_node does not log; the two
  // records are what the log must still hold after a stopped checkpoint.
  for (NodeId id : {100, 101}) {
    g.restore_node(new_node_record(id));
    batch.create_node(id, LabelSet{}, PropertyMap{});
  }
  ASSERT_TRUE(batch.commit().ok());
  const std::string snapshot = read_file(dir.file("snapshot.json"));
  const std::string wal = read_file(dir.file("wal.ndjson"));
  const auto entries = dir.entries();
  stop_at_every_poll([&] { return checkpoint_durable_graph(g, log).ok(); },
                     [&](long k) {
                       EXPECT_EQ(read_file(dir.file("snapshot.json")), snapshot) << k;
                       EXPECT_EQ(read_file(dir.file("wal.ndjson")), wal) << k;
                       EXPECT_EQ(dir.entries(), entries) << k;
                       EXPECT_EQ(log.entries(), 2u);
                     });
  // The last run was not stopped, so its checkpoint has emptied the log.
  EXPECT_EQ(read_file(dir.file("wal.ndjson")), "");
}

TEST(Interrupted, SaveLoadAndOpenChangeNothing) {
  TempDir dir;
  PropertyGraph g;
  fill(g, 20);
  ASSERT_TRUE(save_graph_file(g, dir.file("old.json")).ok());
  const std::string old = read_file(dir.file("old.json"));
  PropertyGraph h;
  // 30 nodes against the 20 on disk, so a replacement that happened too early would change the
  // bytes.
  fill(h, 30);
  stop_at_every_poll([&] { return save_graph_file(h, dir.file("old.json")).ok(); },
                     [&](long k) {
                       EXPECT_EQ(read_file(dir.file("old.json")), old) << k;
                       EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.json"}) << k;
                     });

  stop_at_every_poll(
      [&] {
        NetworKitBackend loaded = NetworKitBackend::new_store();
        auto r = load_graph_file(loaded, dir.file("old.json"));
        EXPECT_TRUE(r.ok() || interrupt_requested()) << r.error();
        // The file holds 30 nodes because the final, unstopped save above replaced it. A load that
        // succeeds with another count is not taken as finished and runs into the loop's limit.
        return r.ok() && loaded.node_count() == 30;
      },
      [](long) {});

  // A durable graph: snapshot and log both read on opening.
  {
    // The block closes this log before the directory is opened again below; the log is locked
    // while it is open.
    PropertyGraph d;
    auto opened = open_durable_graph(dir.file("db"), d);
    ASSERT_TRUE(opened.ok());
    fill(d, 10);
    ASSERT_TRUE(checkpoint_durable_graph(d, *opened->wal).ok());
    WalBatch batch(*opened->wal);
    // These 20 nodes are put in the log only, after the checkpoint of 10, so the count of 30 below
    // needs both files to be read.
    for (NodeId id = 100; id < 120; ++id) batch.create_node(id, LabelSet{}, PropertyMap{});
    ASSERT_TRUE(batch.commit().ok());
  }
  const std::string wal = read_file(dir.file("db/wal.ndjson"));
  const std::string snapshot = read_file(dir.file("db/snapshot.json"));
  stop_at_every_poll(
      [&] {
        PropertyGraph d;
        auto opened = open_durable_graph(dir.file("db"), d);
        EXPECT_TRUE(opened.ok() || interrupt_requested()) << opened.error();
        return opened.ok() && d.node_count() == 30;
      },
      [&](long k) {
        EXPECT_EQ(read_file(dir.file("db/wal.ndjson")), wal) << k;
        EXPECT_EQ(read_file(dir.file("db/snapshot.json")), snapshot) << k;
      });
}

}  // namespace
}  // namespace quarl

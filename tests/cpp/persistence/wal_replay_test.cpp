/*
 * Checks how a graph is recovered from its log and snapshot. The first test hands raw bytes to
 * find_wal_tail and looks at where it would cut; the others put files into a scratch directory,
 * open it with open_durable_graph and inspect the graph, the log and the file bytes afterwards.
 * The recurring question is whether a bad ending is a torn write, which is cut off, or damage,
 * which must be reported with the file left as it was. Expected offsets are computed from the
 * sizes of generated records, which works because these use a fixed time stamp.
 */
#include "persistence/wal_replay.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "persistence/durable_graph.hpp"
#include "persistence/snapshot_store.hpp"
#include "persistence/test_dir.hpp"
#include "support/trace.hpp"

namespace quarl {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A record line (with its line feed) deleting node `id`.
std::string del(std::uint64_t lsn, std::uint64_t id, bool more = false) {
  std::string out;
  serialize_wal_entry(out, lsn, "t", WalOp{WalOp::DeleteNode{id}}, more);
  return out + "\n";
}

// Without "more" the record ends its batch, so create(1, 1, true) + create(2, 2) is one batch of
// two records and create(1, 1) a batch by itself.
std::string create(std::uint64_t lsn, std::uint64_t id, bool more = false) {
  std::string out;
  serialize_wal_entry(out, lsn, "t", WalOp{WalOp::CreateNode{id, {"A"}, {}}}, more);
  return out + "\n";
}

// A record (saying "more") creating node `lsn`, `size` bytes long with its
// line feed: its label fills it up.
std::string sized(std::uint64_t lsn, std::size_t size) {
  // Taking 1 off for the label's own letter leaves the length of the line with an empty label,
  // line feed included; the label then supplies the other size - bare bytes. size must not be
  // below bare, as the unsigned difference would wrap round.
  const std::size_t bare = create(lsn, lsn, true).size() - 1;  // with the label "A"
  std::string out;
  serialize_wal_entry(out, lsn, "t", WalOp{WalOp::CreateNode{lsn, {std::string(size - bare, 'A')}, {}}}, true);
  return out + "\n";
}

// Runs find_wal_tail on a file holding these bytes. The descriptor is read-only: the function
// reports what to keep, and the cutting belongs to opening the log. A failure is recorded with
// EXPECT because ASSERT cannot be used in a function that returns a value; a default WalTail then
// stands in.
WalTail tail_of(const std::string& bytes) {
  TempDir dir;
  write_file(dir.file("w"), bytes);
  int fd = ::open(dir.file("w").c_str(), O_RDONLY);
  auto t = find_wal_tail(fd, bytes.size());
  ::close(fd);
  EXPECT_TRUE(t.ok());
  return t.ok() ? *t : WalTail{};
}

// `text` with the byte at `at` xor'ed with `mask`.
std::string flipped(std::string text, std::size_t at, unsigned char mask = 0x01) {
  // The default mask changes one bit, so the byte is sure to differ from what it was, and a zero
  // byte cannot arise unless the byte was equal to the mask.
  text[at] = static_cast<char>(static_cast<unsigned char>(text[at]) ^ mask);
  return text;
}

// `text` with the bytes [from, to) set to zero.
std::string zeroed(std::string text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) text[i] = '\0';
  return text;
}

// Records lsn (and node id) `first` to `last` (inclusive) of one batch,
// all saying "more" unless `ends` (then the last does not).
std::string records(std::uint64_t first, std::uint64_t last, bool ends) {
  std::string out;
  // For records(3, 5, true) the flags are more, more, none; with ends false all three say "more"
  // and the batch stays open.
  for (std::uint64_t i = first; i <= last; ++i) out += create(i, i, !ends || i < last);
  return out;
}

TEST(WalReplay, TailOfTheLastBatch) {
  const std::string b1 = create(1, 1, true) + create(2, 2);  // a whole batch
  const std::string b2 = create(3, 3, true) + create(4, 4, true) + create(5, 5);
  // keep is the number of leading bytes that stay, torn says that something after them is to be
  // dropped, and needs_newline that the kept bytes do not end in a line feed, so one is due before
  // the next record.
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t keep;
    bool torn;
    bool needs_newline;
  };
  // One zero byte in the middle of the batch, and below it a variant whose middle record is
  // replaced by 40 zeros and a line feed. In both the batch's last record is intact.
  const std::string nul = zeroed(b2, b2.size() / 2, b2.size() / 2 + 1);
  const std::string nul_line = b2.substr(0, create(3, 3, true).size()) + std::string(40, '\0') + "\n" + create(5, 5);
  std::string accented;
  serialize_wal_entry(accented, 3, "t", WalOp{WalOp::CreateNode{3, {"\xc3\xa9t\xc3\xa9"}, {}}});
  // One past the first byte of a two-byte character, so the cut text ends in a lone lead byte,
  // which is invalid UTF-8 although nothing but its end is missing.
  const std::size_t cut_in_e = accented.find('\xc3') + 1;
  const std::size_t last_line = b1.size() + b2.size() - create(5, 5).size();
  // The flags are independent. A complete last record that lacks its line feed is kept and needs
  // one. Where zeros replace the line feed and run on, the record is kept, the zeros are dropped
  // and a line feed is needed, so both flags are set. Blank lines after a finished batch count as
  // kept bytes: the text of line feeds, spaces, tab and carriage return adds up to 7.
  const Case cases[] = {
      {"empty", "", 0, false, false},
      {"blank lines only", "\n  \n\t\r\n", 7, false, false},
      {"whole batches", b1 + b2, b1.size() + b2.size(), false, false},
      {"whole batches, blank lines after", b1 + b2 + "\n \n", b1.size() + b2.size() + 3, false, false},
      {"last line unterminated", b1 + b2.substr(0, b2.size() - 1), b1.size() + b2.size() - 1, false, true},
      {"last batch unfinished", b1 + create(3, 3, true) + create(4, 4, true), b1.size(), true, false},
      {"last batch unfinished, its last line unterminated", b1 + create(3, 3, true).substr(0, create(3, 3).size()),
       b1.size(), true, false},
      {"last batch cut in a line", b1 + b2.substr(0, b2.size() - 5), b1.size(), true, false},
      {"last batch cut inside a UTF-8 sequence", b1 + accented.substr(0, cut_in_e), b1.size(), true, false},
      {"first batch cut", b2.substr(0, 10), 0, true, false},
      {"zeros after the last batch", b1 + std::string(4096, '\0'), b1.size(), true, false},
      {"zeros for the final line feed on", b1 + b2.substr(0, b2.size() - 1) + std::string(9, '\0'),
       b1.size() + b2.size() - 1, true, true},
      // Zeros that are no lost write are damage, also in a finished last batch.
      {"a zero inside a finished last batch", b1 + nul, b1.size() + b2.size(), false, false},
      {"a zeroed line inside a finished last batch", b1 + nul_line, b1.size() + nul_line.size(), false, false},
      // Damage to a finished batch is no torn tail: everything is kept for
      // replay to report.
      {"invalid UTF-8 in a finished last line", b1 + "{\xff}\n", b1.size() + 4, false, false},
      {"a flipped byte in the last record", flipped(b1 + b2, last_line + 20), b1.size() + b2.size(), false, false},
      {"a flipped byte inside the last batch", flipped(b1 + b2, b1.size() + 20), b1.size() + b2.size(), false,
       false},
      {"a flipped byte in the previous batch's end", flipped(b1 + b2, b1.size() - 20), b1.size() + b2.size(),
       false, false},
      {"the final line feed damaged", flipped(b1 + b2, b1.size() + b2.size() - 1, 0xFF), b1.size() + b2.size(),
       false, true},
      {"the last line unterminated but no record's beginning", b1 + b2.substr(0, b2.size() - 2) + "x",
       b1.size() + b2.size() - 1, false, true},
      // An unfinished last batch after damage: the cut stops at the damaged
      // line, on which replay fails.
      {"an unfinished batch after a damaged one", flipped(b1, b1.size() - 20) + create(3, 3, true), b1.size(),
       true, false},
  };
  for (const Case& c : cases) {
    WalTail t = tail_of(c.bytes);
    EXPECT_EQ(t.keep, c.keep) << c.name;
    EXPECT_EQ(t.torn, c.torn) << c.name;
    EXPECT_EQ(t.needs_newline, c.needs_newline) << c.name;
  }
  // Zeros of lost writes in larger files: whole 4096-byte blocks.
  const std::string open_batch = b1 + records(3, 150, false);  // no record of the batch ends it
  // The same records, but number 150 ends the batch. A block lost in the middle must give the same
  // cut as in the open batch, although the ending record did reach the file.
  const std::string closed_batch = b1 + records(3, 150, true);
  ASSERT_GT(open_batch.size(), 3 * 4096u);
  // 39 bytes into a line that begins after the second block boundary: the last line feed at or
  // before offset 8492, plus 40. Cutting there leaves a partial line after the lost block.
  const std::size_t mid_line = open_batch.rfind('\n', 2 * 4096 + 300) + 40;
  // The same with a line beginning on the first block boundary.
  const std::string upto = b1 + records(3, 30, false);
  // Record 31 is stretched to fill the first block exactly, so its line feed is byte 4095 and
  // record 32 begins at 4096. The assertion below confirms both.
  const std::string on_boundary = upto + sized(31, 4096 - upto.size()) + records(32, 150, false);
  ASSERT_EQ(on_boundary.substr(4095, 2), "\n{");
  // A batch whose last record spans the second block boundary, and one after it.
  std::string long_last;
  serialize_wal_entry(long_last, 42, "t", WalOp{WalOp::CreateNode{42, {std::string(5000, 'L')}, {}}});
  // The long record begins in the second block and ends in the third. Zeroing the second block
  // therefore removes its beginning while its ending stays readable.
  const std::string spanning = b1 + records(3, 41, false) + long_last + "\n";
  const std::size_t long_start = b1.size() + records(3, 41, false).size();
  ASSERT_TRUE(long_start > 4096 && long_start < 2 * 4096 && spanning.size() > 2 * 4096);
  // What counts as a lost write here is one run of zeros made of whole blocks, reaching from a
  // block boundary (or the start) to another boundary or the end of the file, inside the last
  // batch. The cut then goes back to the start of that batch. Zeros from 4096 to 5000, a second
  // run, a bad line after the run or a further batch make it damage, and the whole file is kept
  // for replay to report.
  const Case blocks[] = {
      {"a block lost inside an unfinished batch, then a partial line",
       zeroed(open_batch, 4096, 2 * 4096).substr(0, mid_line), b1.size(), true, false},
      {"a block lost inside an unfinished batch", zeroed(open_batch, 4096, 2 * 4096), b1.size(), true, false},
      {"a block lost inside a batch whose last record was written", zeroed(closed_batch, 4096, 2 * 4096), b1.size(),
       true, false},
      {"zeros from a block boundary to the end", zeroed(open_batch, 4096, open_batch.size()), b1.size(), true, false},
      {"zeros from the start to a block boundary", zeroed(records(1, 150, false), 0, 4096), 0, true, false},
      {"a lost block, a line beginning on its boundary", zeroed(on_boundary, 4096, 2 * 4096), b1.size(), true,
       false},
      {"a block lost inside the last record", zeroed(spanning, 4096, 2 * 4096), b1.size(), true, false},
      // Damage.
      {"zeros ending off a block boundary", zeroed(open_batch, 4096, 5000), open_batch.size(), false, false},
      {"zeros beginning off a block boundary", zeroed(open_batch, 4000, 2 * 4096), open_batch.size(), false,
       false},
      {"two lost blocks", zeroed(zeroed(open_batch, 4096, 2 * 4096), 3 * 4096, open_batch.size()),
       open_batch.size(), false, true},
      {"a lost block before a bad line", zeroed(open_batch, 4096, 2 * 4096) + "x\n" + create(151, 151),
       open_batch.size() + 2 + create(151, 151).size(), false, false},
      {"a lost block, then a damaged record (its ending intact)",
       flipped(zeroed(closed_batch, 4096, 2 * 4096), closed_batch.find('\n', 3 * 4096) + 4), closed_batch.size(),
       false, false},
      {"a block lost inside a batch another follows", zeroed(spanning, 4096, 2 * 4096) + create(43, 43),
       spanning.size() + create(43, 43).size(), false, false},
  };
  for (const Case& c : blocks) {
    WalTail t = tail_of(c.bytes);
    EXPECT_EQ(t.keep, c.keep) << c.name;
    EXPECT_EQ(t.torn, c.torn) << c.name;
    EXPECT_EQ(t.needs_newline, c.needs_newline) << c.name;
  }
  // Lines longer than the read chunk.
  std::string big;
  // A time stamp of 200000 characters makes one very long line. The second copy is cut at 150000
  // bytes, so the search for its beginning has to go back over several reads.
  serialize_wal_entry(big, 1, std::string(200000, 't'), WalOp{WalOp::DeleteNode{1}});
  big += "\n";
  WalTail t = tail_of(big + big.substr(0, 150000));
  EXPECT_EQ(t.keep, big.size());
  EXPECT_TRUE(t.torn);
}

// Events delivered to the test.
std::vector<std::string> g_events;
// Flattens an event into one line, such as "target message line=5". The fields must hold 64-bit
// unsigned numbers, as std::get throws for another type. Events gather in the global list, which a
// test clears before it starts.
void capture(void*, std::string_view target, trace::Level, std::string_view message, const trace::Span*,
             std::span<const trace::Field> fields) {
  std::string e = std::string(target) + " " + std::string(message);
  for (const trace::Field& f : fields) e += " " + std::string(f.name) + "=" + std::to_string(std::get<std::uint64_t>(f.value));
  g_events.push_back(e);
}

// A graph and the outcome of opening a directory into it. Members are destroyed in reverse order,
// so the result with its log goes before the store.
struct OpenedDir {
  PropertyGraph store;
  Result<OpenedGraph, std::string> r = err(std::string());
};

// Opens into a heap object because the store is passed by reference: handing on the unique_ptr
// leaves its address unchanged.
std::unique_ptr<OpenedDir> open_dir(const std::string& dir) {
  auto o = std::make_unique<OpenedDir>();
  o->r = open_durable_graph(dir, o->store);
  return o;
}

// Each id is followed by a space, so a graph with nodes 1 and 2 gives "1 2 " and an empty one "".
std::string nodes_of(const PropertyGraph& g) {
  std::string out;
  for (const NodeRecord& n : g.all_nodes()) out += std::to_string(n.id) + " ";
  return out;
}

TEST(WalReplay, AppliesWholeBatchesAndCutsATornTail) {
  TempDir dir;
  const std::string kept = create(1, 1, true) + create(2, 2) + "\r\n" + del(3, 2);
  write_file(dir.file("wal.ndjson"), kept + create(4, 4, true) + create(5, 5).substr(0, 20));
  trace::Receiver receiver{0, capture, nullptr};
  // The receiver must be in place before the directory is opened, since the event about the
  // dropped tail is sent during opening.
  trace::ReceiverScope scope(&receiver);
  g_events.clear();
  auto o = open_dir(dir.path());
  ASSERT_TRUE(o->r.ok()) << o->r.error();
  EXPECT_EQ(nodes_of(o->store), "1 ");
  EXPECT_EQ(o->r->replay.replayed, 3u);
  EXPECT_TRUE(o->r->replay.torn);
  // The dropped bytes include record 4, which is itself complete: without the end of its batch it
  // may not be applied.
  EXPECT_EQ(g_events, std::vector<std::string>{"quarl dropped torn WAL tail line=5 bytes=" +
                                               std::to_string(create(4, 4, true).size() + 20)});
  EXPECT_EQ(read_file(dir.file("wal.ndjson")), kept);
  WriteAheadLog& log = *o->r->wal;
  EXPECT_EQ(log.entries(), 3u);
  // Numbering continues after the last kept record, so the lsn 4 of the dropped record is given
  // out again. Going on to 6 would leave a gap that the next replay refuses.
  EXPECT_EQ(log.next_lsn(), 4u);
  WalBatch batch(log);
  batch.delete_node(1);
  ASSERT_TRUE(batch.commit().ok());
  // The new record must follow the kept bytes directly, with nothing of the torn tail between
  // them.
  std::string after = read_file(dir.file("wal.ndjson"));
  ASSERT_EQ(after.substr(0, kept.size()), kept);
  auto appended = deserialize_wal_entry(trim_wal_line(after.substr(kept.size())));
  ASSERT_TRUE(appended.ok());
  EXPECT_EQ(appended->lsn, 4u);
}

TEST(WalReplay, Failures) {
  struct Case {
    std::string name;
    std::string log;
    std::string error;
  };
  // Written by hand without a checksum. Such a record is still replayed, so the error comes from
  // applying it, where node 12 is missing.
  const std::string rel = R"({"lsn":2,"ts":"t","op":"CreateRelationship","data":{"id":1,"src":12,"dst":13,"rel_type":"R","properties":{}}})";
  const std::string b1 = create(1, 1, true) + create(2, 2);
  const std::string b2 = create(3, 3, true) + create(4, 4, true) + create(5, 5);
  // Offset at which record 5 begins. Read errors name the start of the bad line within the file,
  // in addition to its line number.
  const std::string at_b2_end = " at byte " + std::to_string(b1.size() + b2.size() - create(5, 5).size());
  const std::string c2 = create(2, 2);
  std::string changed_id = c2;
  // Both texts are 6 characters long and the result is still a well-formed record, so nothing but
  // the checksum can reveal the change.
  changed_id.replace(changed_id.find(R"("id":2)"), 6, R"("id":7)");
  const Case cases[] = {
      // Lines that are no records, in a batch before the last: damage, not a torn tail.
      {"a line that is no record", create(1, 1) + "\n{\"lsn\":\n" + create(3, 3) + create(4, 4),
       "Failed to replay WAL: Internal error: WAL: parse line 3: EOF while parsing a value at line 1 column 7 at byte " +
           std::to_string(create(1, 1).size() + 1)},
      {"invalid UTF-8", create(1, 1) + "\"\xc3\x28\"\n" + create(3, 3) + create(4, 4),
       "Failed to replay WAL: Internal error: WAL: read line 2: stream did not contain valid UTF-8 at byte " +
           std::to_string(create(1, 1).size())},
      {"a relationship between missing nodes", create(1, 1) + rel + "\n",
       "Failed to replay WAL: Internal error: replay CreateRelationship (line 2, lsn 2): Node not found: 12"},
      {"deleting a missing node", del(1, 5),
       "Failed to replay WAL: Internal error: replay DeleteNode (line 1, lsn 1): Node not found: 5"},
      // A finished last batch is never dropped as torn.
      {"a damaged byte in the last record", b1 + b2.substr(0, b2.size() - create(5, 5).size() + 6) + ";" +
                                                b2.substr(b2.size() - create(5, 5).size() + 7),
       "Failed to replay WAL: Internal error: WAL: parse line 5: expected `:` at line 1 column 7" + at_b2_end},
      {"a damaged checksum in the last record", b1 + b2.substr(0, b2.size() - 4) + "g\"}\n",
       "Failed to replay WAL: Internal error: WAL: checksum mismatch at line 5 (lsn 5)" + at_b2_end},
      {"a zero byte", b1 + zeroed(b2, 10, 11),
       "Failed to replay WAL: Internal error: WAL: parse line 3: zero byte at column 11 at byte " +
           std::to_string(b1.size())},
      {"a zero byte for a line feed", zeroed(b1 + b2, b1.size() - 1, b1.size()),
       "Failed to replay WAL: Internal error: WAL: parse line 2: zero byte at column " +
           std::to_string(c2.size()) + " at byte " + std::to_string(create(1, 1, true).size())},
      {"a record whose bytes changed", create(1, 1, true) + changed_id + b2,
       "Failed to replay WAL: Internal error: WAL: checksum mismatch at line 2 (lsn 2) at byte " +
           std::to_string(create(1, 1, true).size())},
      // Sequence numbers run without a gap from the snapshot (none here).
      {"a log starting after a missing snapshot", create(151, 1),
       "Failed to replay WAL: Internal error: WAL: the log starts at lsn 151 but there is no snapshot"},
      {"a gap", create(1, 1) + create(3, 2), "Failed to replay WAL: Internal error: WAL: lsn 3 follows lsn 1 at line 2"},
      {"a repeat", create(1, 1) + "\n" + create(1, 2),
       "Failed to replay WAL: Internal error: WAL: lsn 1 follows lsn 1 at line 3"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("wal.ndjson"), c.log);
    auto o = open_dir(dir.path());
    ASSERT_FALSE(o->r.ok()) << c.name;
    EXPECT_EQ(o->r.error(), c.error) << c.name;
    // A refused log must stay byte for byte as it was, so that a failed opening destroys no
    // evidence or data.
    EXPECT_EQ(read_file(dir.file("wal.ndjson")), c.log) << c.name;
  }
  TempDir dir;
  // An unreadable snapshot fails the opening as well; the graph is not quietly started empty.
  // There is no log in this directory, so the error can come from the snapshot alone.
  write_file(dir.file("snapshot.json"), "{");
  auto o = open_dir(dir.path());
  ASSERT_FALSE(o->r.ok());
  EXPECT_EQ(o->r.error(),
            "Failed to load snapshot: Internal error: Failed to deserialize graph dump: EOF while parsing an object "
            "at line 1 column 1");
}

// The log must begin no later than right after the snapshot's last lsn.
TEST(WalReplay, TheLogContinuesTheSnapshot) {
  // The snapshot ends at lsn 5 and the log holds two records from first on. From 1, both are
  // covered by the snapshot. From 5, record 5 is skipped and 6 applied, leaving node 2. From 6,
  // both are applied. From 7, record 6 is missing and opening must fail.
  for (std::uint64_t first : {1, 5, 6, 7}) {
    TempDir dir;
    PropertyGraph empty = PropertyGraph::new_store();
    ASSERT_TRUE(save_checkpoint_file(empty, dir.file("snapshot.json"), 5).ok());
    std::string log = create(first, 1) + create(first + 1, 2);
    write_file(dir.file("wal.ndjson"), log);
    auto o = open_dir(dir.path());
    if (first == 7) {
      ASSERT_FALSE(o->r.ok());
      EXPECT_EQ(o->r.error(), "Failed to replay WAL: Internal error: WAL: the log starts at lsn 7 but the snapshot "
                              "ends at lsn 5");
      EXPECT_EQ(read_file(dir.file("wal.ndjson")), log);
      continue;
    }
    ASSERT_TRUE(o->r.ok()) << first << ": " << o->r.error();
    // Records the snapshot holds are skipped; a log it holds wholly (a
    // checkpoint stopped before emptying it) is emptied.
    EXPECT_EQ(nodes_of(o->store), first == 1 ? "" : first == 5 ? "2 " : "1 2 ") << first;
    // entries counts the records in the file, including skipped ones: from 5 it is 2 although one
    // was applied.
    EXPECT_EQ(o->r->wal->entries(), first == 1 ? 0u : 2u) << first;
    EXPECT_EQ(read_file(dir.file("wal.ndjson")), first == 1 ? "" : log) << first;
    // Once the log is emptied the numbering goes on from the snapshot, 5 + 1 = 6, not from the
    // log's own last lsn 2. Otherwise new records would carry numbers the snapshot already covers
    // and be skipped at the next opening.
    EXPECT_EQ(o->r->wal->next_lsn(), first == 1 ? 6u : first + 2) << first;
  }
}

TEST(WalReplay, CheckpointsSkipWhatTheSnapshotHolds) {
  TempDir dir;
  {
    auto o = open_dir(dir.path());
    ASSERT_TRUE(o->r.ok());
    WriteAheadLog& log = *o->r->wal;
    WalBatch batch(log);
    for (NodeId id : {1, 2, 3}) {
      // The graph and the log are changed separately here: restore_node puts the node into the
      // store, and the batch carries the matching record until commit writes it.
      o->store.restore_node(new_node_record(id));
      batch.create_node(id, LabelSet{}, PropertyMap{});
    }
    ASSERT_TRUE(batch.commit().ok());
    // Keeps the log's bytes before the checkpoint empties the file; they are put back below to
    // recreate an interrupted checkpoint.
    const std::string before = read_file(log.path());
    ASSERT_TRUE(checkpoint_durable_graph(o->store, log).ok());
    EXPECT_EQ(read_file(log.path()), "");
    // The snapshot records the last lsn it contains, 3 for the three nodes. This number is what
    // lets the next opening skip the restored records.
    EXPECT_NE(read_file(dir.file("snapshot.json")).find("\"wal_lsn\": 3,"), std::string::npos);
    // As if the process stopped between writing the snapshot and emptying
    // the log.
    write_file(log.path(), before);
  }
  auto o = open_dir(dir.path());
  ASSERT_TRUE(o->r.ok()) << o->r.error();
  // The nodes come from the snapshot alone, as replayed is 0. Applying records 1 to 3 as well
  // would create the same nodes a second time.
  EXPECT_EQ(nodes_of(o->store), "1 2 3 ");
  EXPECT_EQ(o->r->replay.replayed, 0u);
  // The checkpoint's second step is finished.
  EXPECT_EQ(o->r->wal->entries(), 0u);
  EXPECT_EQ(read_file(o->r->wal->path()), "");
  // The log is empty again, so the next number is taken from the snapshot: 3 + 1.
  EXPECT_EQ(o->r->wal->next_lsn(), 4u);
}

}  // namespace
}  // namespace quarl

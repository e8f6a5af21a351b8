// Replay of the write-ahead log into a graph being opened: every record of
// the file, in file order, applied to the store through its restore and
// change operations (ids kept, nothing logged).
//
// Only whole batches are applied. A batch the process did not finish
// writing (a crash mid-write, or power lost before its sync) can only be the
// last one, since every batch is synced before the next begins: that torn
// tail is found by reading the file backwards from its end through the last
// batch, dropped, and cut from the file. Torn means exactly: the last
// record says "more", or the unterminated last line is the beginning of a
// record, or the file's zero bytes have the shape a lost write leaves. That
// is one run of zeros, ending at a 4096-byte boundary or the end of the
// file, beginning where the last finished batch ends or at such a boundary
// after it, with nothing around it but that unfinished batch: before it
// only the batch's first records (saying "more") and the beginning of a
// record the run cut; after it the rest of the line it began in, records
// saying "more", and a last record or the beginning of one. Any other zero
// byte is damage, also in a finished last batch.
//
// Everything before the tail is streamed forwards, one line at a time; any
// record there that holds a zero byte, cannot be read, fails its checksum,
// breaks the run of lsns or that the store refuses fails the open, since
// skipping it would silently open a different graph. Nothing is cut then:
// the error names the byte where the bad line begins, so that a user may
// keep the good prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "graph/storage.hpp"
#include "persistence/wal.hpp"
#include "result/error.hpp"
#include "support/result.hpp"

namespace quarl {

// Where the file's whole batches end.
struct WalTail {
  std::uint64_t keep = 0;        // bytes to keep: the file up to the end of its last whole batch
  bool torn = false;             // bytes after `keep` are an unfinished batch
  bool needs_newline = false;    // the kept file ends inside a line (its last record unterminated)
};

// Finds the tail by reading `fd` (open for reading, `size` bytes) backwards
// through its last batch (and, when it holds zeros, back to the end of the
// last finished one). A damaged finished batch is not torn, nor is a file
// whose last zeros are no lost write: the whole file is kept for replay to
// report. Failure: "WAL: read: {os error}".
Result<WalTail, ExecutorError> find_wal_tail(int fd, std::uint64_t size);

struct ReplayOutcome {
  std::uint64_t replayed = 0;     // records applied
  std::uint64_t records = 0;      // records kept in the file (the skipped ones included)
  std::uint64_t highest_lsn = 0;  // of the kept records
  bool torn = false;
  std::uint64_t torn_line = 0;    // line number where the dropped tail began
  std::uint64_t torn_bytes = 0;   // bytes dropped
};

// Applies the records of `log`'s file to `store`, skipping those at or below
// the snapshot's lsn (the snapshot holds them; nullopt: there is no
// snapshot), cuts a torn tail (WARN event "dropped torn WAL tail", target
// "quarl", fields `line` and `bytes`), empties a log the snapshot wholly
// covers, and leaves the handle ready to append: next lsn above both the
// snapshot's and every lsn kept, entries = the records kept. Failures
// (ExecutorError::Internal), {at} being " at byte {offset of the line}":
//   "WAL: open for replay: {os error}"
//   "WAL: read line {n}: {os error}" / "... stream did not contain valid UTF-8{at}"
//   "WAL: parse line {n}: {reader message}{at}"
//   "WAL: parse line {n}: zero byte at column {c}{at}"
//   "WAL: checksum mismatch at line {n} (lsn {lsn}){at}"
//   "WAL: the log starts at lsn {first} but the snapshot ends at lsn {lsn}"
//     (or "... but there is no snapshot")
//   "WAL: lsn {n} follows lsn {m} at line {k}"
//   "replay {Op} (line {n}, lsn {lsn}): {store error}"
//   "WAL: truncate: {os error}" (cutting the torn tail)
Result<ReplayOutcome, ExecutorError> replay_wal(WriteAheadLog& log, PropertyGraph& store,
                                                std::optional<std::uint64_t> snapshot_lsn);

// Applies one record's operation to the store; the store's refusal.
Status<ExecutorError> apply_wal_op(PropertyGraph& store, WalOp&& op);

// Leading and trailing white space (in the Unicode sense) removed.
std::string_view trim_wal_line(std::string_view line);
bool is_valid_utf8(std::string_view s);

}  // namespace quarl

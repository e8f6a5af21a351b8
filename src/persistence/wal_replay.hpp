// Replay of the write-ahead log into a graph being opened: every record of
// the file, in file order, applied to the store through its restore and
// change operations (ids kept, nothing logged).
//
// Only whole batches are applied. A batch the process did not finish
// writing (a crash mid-write, or power lost before its sync, which can also
// leave zero bytes in place of data) can only be the last one, since every
// batch is synced before the next begins: that torn tail is found by
// reading the file backwards from its end, dropped, and cut from the file.
// Torn means exactly: the last record says "more", or the unterminated last
// line is the beginning of a record, or the last batch holds NUL bytes.
// Everything before it is streamed forwards, one line at a time; any record
// there that cannot be read, fails its checksum, breaks the run of lsns or
// that the store refuses fails the open, since skipping it would silently
// open a different graph. Nothing is cut then: the error names the byte
// where the bad line begins, so that a user may keep the good prefix.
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
// through its last batch. A damaged finished batch is not torn: the whole
// file is kept for replay to report. Failure: "WAL: read: {os error}".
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

#include "persistence/wal_replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "persistence/atomic_file.hpp"
#include "support/trace.hpp"

namespace quarl {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

ExecutorError replay_error(std::string text) { return ExecutorError::Internal("WAL: " + std::move(text)); }

// One code point at s[i] (valid UTF-8 assumed), advancing i.
std::uint32_t decode_at(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  std::uint32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Reads lines backwards from a position of the file, through a cached chunk.
class BackwardLines {
 public:
  BackwardLines(int fd, std::uint64_t size) : fd_(fd), hi_(size), buf_(kChunk) {}

  // The line ending at the current position (its line feed, if any, not
  // included); false at the start of the file. Only the file's last line
  // can be unterminated. A line holding a NUL byte is not read (`line` is
  // left empty, `length` is its length): it is no record whatever else it
  // holds, and zeros left by a power loss can run long.
  Result<bool, ExecutorError> prev(std::uint64_t& start, std::uint64_t& length, std::string& line, bool& has_nul) {
    if (hi_ == 0) return false;
    std::uint64_t end = hi_;
    char last = QUARL_TRY(byte_at(end - 1));
    if (last == '\n') --end;
    std::uint64_t s = 0;
    std::uint64_t pos = end;
    has_nul = false;
    while (pos > 0) {
      QUARL_CHECK(load_before(pos));
      const char* base = buf_.data();
      std::size_t n = static_cast<std::size_t>(pos - lo_);
      const void* hit = ::memrchr(base, '\n', n);
      std::size_t from = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) + 1 : 0;
      if (!has_nul && std::memchr(base + from, '\0', n - from) != nullptr) has_nul = true;
      if (hit) {
        s = lo_ + from;
        break;
      }
      pos = lo_;
    }
    line.clear();
    if (!has_nul) QUARL_CHECK(read_range(s, end, line));
    start = s;
    length = end - s;
    hi_ = s;
    return true;
  }

  Result<char, ExecutorError> byte_at(std::uint64_t p) {
    QUARL_CHECK(load_before(p + 1));
    return buf_[static_cast<std::size_t>(p - lo_)];
  }

  // The bytes [a, b) of the file.
  Status<ExecutorError> read_range(std::uint64_t a, std::uint64_t b, std::string& out) {
    out.resize(static_cast<std::size_t>(b - a));
    if (a >= lo_ && b <= lo_ + len_) {
      if (b > a) std::memcpy(out.data(), buf_.data() + (a - lo_), static_cast<std::size_t>(b - a));
      return Unit{};
    }
    return pread_all(a, out.size(), out.data());
  }

  // The offset of the last byte in [a, b) that is zero (`zero`) or is not;
  // nullopt when there is none. Reads backwards from b through the cache.
  Result<std::optional<std::uint64_t>, ExecutorError> last_byte(std::uint64_t a, std::uint64_t b, bool zero) {
    std::uint64_t pos = b;
    while (pos > a) {
      QUARL_CHECK(load_before(pos));
      const std::uint64_t from = std::max(lo_, a);
      const char* base = buf_.data() + (from - lo_);
      const std::size_t n = static_cast<std::size_t>(pos - from);
      if (zero) {
        if (const void* hit = ::memrchr(base, '\0', n))
          return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - base);
      } else {
        // Runs of zeros can be long: eight bytes at a time while they last.
        std::size_t i = n;
        for (std::uint64_t w = 0; i >= 8; i -= 8) {
          std::memcpy(&w, base + i - 8, 8);
          if (w != 0) break;
        }
        while (i > 0)
          if (base[--i] != '\0') return from + i;
      }
      pos = from;
    }
    return std::optional<std::uint64_t>();
  }

 private:
  // Makes the cache hold the bytes just before `pos` (pos > 0).
  Status<ExecutorError> load_before(std::uint64_t pos) {
    if (pos > lo_ && pos <= lo_ + len_) return Unit{};
    std::uint64_t lo = pos > kChunk ? pos - kChunk : 0;
    QUARL_CHECK(pread_all(lo, static_cast<std::size_t>(pos - lo), buf_.data()));
    lo_ = lo;
    len_ = static_cast<std::size_t>(pos - lo);
    return Unit{};
  }

  Status<ExecutorError> pread_all(std::uint64_t at, std::size_t n, char* dst) {
    while (n > 0) {
      ssize_t got = ::pread(fd_, dst, n, static_cast<off_t>(at));
      if (got < 0) {
        if (errno == EINTR) continue;
        return err(replay_error("read: " + os_error_text(errno)));
      }
      if (got == 0) return err(replay_error("read: " + os_error_text(EIO)));  // the file shrank under us
      dst += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return Unit{};
  }

  int fd_;
  std::uint64_t hi_;
  std::vector<char> buf_;
  std::uint64_t lo_ = 0;
  std::size_t len_ = 0;
};

// Reads lines forwards up to a byte limit.
class ForwardLines {
 public:
  ForwardLines(int fd, std::uint64_t limit) : fd_(fd), left_(limit), buf_(kChunk) {}

  // The next line without its line feed; false at the end. A line holding
  // a zero byte is returned only up to it, with zero_column() set: it is
  // damage, and zeros can run long, so the rest is not read (nor is any
  // line after it).
  Result<bool, ExecutorError> next(std::string& line) {
    line.clear();
    line_start_ = base_ + pos_;
    for (;;) {
      if (pos_ == len_) {
        if (left_ == 0) return !line.empty();
        std::size_t want = left_ < buf_.size() ? static_cast<std::size_t>(left_) : buf_.size();
        ssize_t got;
        do {
          got = ::read(fd_, buf_.data(), want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return err(replay_error("read line " + std::to_string(line_no_ + 1) + ": " + os_error_text(errno)));
        if (got == 0) {
          left_ = 0;
          return !line.empty();
        }
        base_ += len_;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        left_ -= static_cast<std::uint64_t>(got);
      }
      const char* base = buf_.data() + pos_;
      const void* nl = std::memchr(base, '\n', len_ - pos_);
      std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : len_ - pos_;
      if (const void* zero = std::memchr(base, '\0', n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(zero) - base);
        line.append(base, n);
        zero_column_ = line.size() + 1;
        left_ = 0;
        pos_ = len_;
        return true;
      }
      line.append(base, n);
      pos_ += nl ? n + 1 : n;
      if (nl) return true;
    }
  }

  std::uint64_t line_no_ = 0;  // lines returned so far (kept by the caller)
  // The file offset of the line last returned.
  std::uint64_t line_start() const { return line_start_; }
  // The column (from 1) of the first zero byte of the line last returned; 0: none.
  std::uint64_t zero_column() const { return zero_column_; }

 private:
  int fd_;
  std::uint64_t left_;
  std::vector<char> buf_;
  std::uint64_t base_ = 0;  // file offset of buf_[0]
  std::uint64_t line_start_ = 0;
  std::uint64_t zero_column_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

enum class LineKind { Blank, BatchEnd, BatchMore, Bad };

// A line (without NUL bytes) as the tail search sees it: a sound record
// ends its batch or not; anything else, a checksum that does not match
// included, is Bad.
LineKind classify(std::string_view raw) {
  if (!is_valid_utf8(raw)) return LineKind::Bad;
  std::string_view t = trim_wal_line(raw);
  if (t.empty()) return LineKind::Blank;
  auto e = deserialize_wal_entry(t);
  if (!e || check_wal_checksum(t, *e) == WalChecksum::Mismatch) return LineKind::Bad;
  return e->more ? LineKind::BatchMore : LineKind::BatchEnd;
}

// Whether an unterminated last line is what a write stopped part way
// leaves: the beginning of a record, cut anywhere (even inside a UTF-8
// sequence), so that reading it runs out of text and fails for nothing else.
bool is_record_prefix(std::string_view raw) {
  // A multi-byte sequence cut short at the very end.
  for (std::size_t back = 1; back <= 3 && back <= raw.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(raw[raw.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > back) raw.remove_suffix(back);
    break;
  }
  if (!is_valid_utf8(raw)) return false;
  std::string_view t = trim_wal_line(raw);
  if (t.empty() || t.front() != '{') return false;
  auto e = deserialize_wal_entry(t);
  return !e && std::string_view(e.error().message).starts_with("EOF while parsing");
}

// How a line (without zero bytes) ends, judged from its last bytes alone
// (neither its JSON nor its checksum is read): as the writer ends a record
// whose batch goes on (,"more":true,"crc":"{8 hex digits}"}), one that ends
// its batch (the same without "more"), or neither. In valid JSON the quote
// after the comma can only open a key, so a sound record's ending tells
// its "more" truly; a damaged line judged by it is met by replay.
enum class WriterEnd { More, Last, Unknown };

WriterEnd writer_end(std::string_view raw) {
  static constexpr std::string_view kCrc = ",\"crc\":\"";
  static constexpr std::string_view kMore = ",\"more\":true";
  constexpr std::size_t kTail = kCrc.size() + 8 + 2;  // ,"crc":"hhhhhhhh"}
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
  if (raw.size() <= kTail || !raw.ends_with("\"}") || raw.substr(raw.size() - kTail, kCrc.size()) != kCrc)
    return WriterEnd::Unknown;
  // (A line's end alone may be too short to tell.)
  std::string_view before = raw.substr(0, raw.size() - kTail);
  if (before.ends_with(kMore)) return WriterEnd::More;
  return before.size() >= kMore.size() ? WriterEnd::Last : WriterEnd::Unknown;
}

// A power loss before a batch's sync can lose any of its writes: the file
// then holds zeros in their place, in whole blocks of the file system (or to
// the end of the file, which was made longer but never written), never a
// stray zero byte.
constexpr std::uint64_t kBlock = 4096;

// Decides about the line [start, end) that holds the file's last zero
// bytes, just returned by `lines`; the lines after it (`last_line`: there
// are none but blank ones) are the rest of an unfinished batch, as the
// caller found. The zeros are a lost write when they are one run that ends
// at a block boundary or the end of the file, and begins where the last
// finished batch ends or at a block boundary after it, with only the
// beginning of the unfinished batch in between. The result is then where
// that batch begins (the bytes to keep); nullopt means damage, for replay
// to report.
Result<std::optional<std::uint64_t>, ExecutorError> lost_write_start(BackwardLines& lines, std::uint64_t start,
                                                                   std::uint64_t end, std::uint64_t size,
                                                                   bool last_line) {
  const std::optional<std::uint64_t> damaged;
  std::optional<std::uint64_t> last_zero = QUARL_TRY(lines.last_byte(start, end, true));
  if (!last_zero) return damaged;
  const std::uint64_t run_end = *last_zero + 1;
  std::optional<std::uint64_t> before = QUARL_TRY(lines.last_byte(start, run_end, false));
  const std::uint64_t run_start = before ? *before + 1 : start;
  std::optional<std::uint64_t> other = QUARL_TRY(lines.last_byte(start, run_start, true));
  if (other || (run_end != size && run_end % kBlock != 0)) return damaged;
  // What follows the run up to the line feed is the end of a record whose
  // beginning was lost. Should it show that record ending a batch, a later
  // one began only after this one was synced: these zeros are no lost write.
  if (!last_line && run_end < end) {
    std::string rest;
    QUARL_CHECK(lines.read_range(std::max(run_end, end - std::min<std::uint64_t>(end, 64)), end, rest));
    if (writer_end(rest) == WriterEnd::Last) return damaged;
  }
  if (run_start > start) {
    // The run begins inside the line: right after the text of a finished
    // batch's last record (its line feed lost), or at a block boundary
    // inside a record of the unfinished batch.
    std::string head;
    QUARL_CHECK(lines.read_range(start, run_start, head));
    LineKind kind = classify(head);
    if (kind == LineKind::BatchEnd) return std::optional<std::uint64_t>(run_start);
    if (run_start % kBlock != 0 || (kind != LineKind::BatchMore && !is_record_prefix(head))) return damaged;
  }
  // Back through the unfinished batch's first records to the end of the
  // last finished batch.
  std::uint64_t batch_start = 0;
  std::uint64_t s = 0, length = 0;
  std::string line;
  bool has_nul = false;
  while (QUARL_TRY(lines.prev(s, length, line, has_nul))) {
    if (has_nul) return damaged;
    LineKind kind = classify(line);
    if (kind == LineKind::Blank || kind == LineKind::BatchMore) continue;
    if (kind == LineKind::Bad) return damaged;
    batch_start = s + length + 1;
    break;
  }
  if (run_start != batch_start && run_start % kBlock != 0) return damaged;
  return std::optional<std::uint64_t>(batch_start);
}

// Whether the lines between `from` and `to` (line starts above `from`, up
// to the line ending just before `to`; no zero bytes in them) are blank or
// sound records whose batch goes on.
Result<bool, ExecutorError> all_go_on(int fd, std::uint64_t from, std::uint64_t to) {
  BackwardLines lines(fd, to);
  std::uint64_t start = 0, length = 0;
  std::string line;
  bool has_nul = false;
  while (QUARL_TRY(lines.prev(start, length, line, has_nul)) && start > from) {
    LineKind kind = classify(line);
    if (kind != LineKind::Blank && kind != LineKind::BatchMore) return false;
  }
  return true;
}

// Where the file's unfinished last batch begins (nullopt: the last batch
// is finished, or damaged), read backwards from the end through the last
// batch.
Result<std::optional<std::uint64_t>, ExecutorError> unfinished_batch_start(int fd, BackwardLines& lines,
                                                                         std::uint64_t size) {
  const std::optional<std::uint64_t> finished;
  std::uint64_t start = 0, length = 0;
  std::string line;
  bool has_nul = false;
  // The last line that is not blank says whether the last batch was
  // finished. Only a write stopped part way, or a power loss before the
  // sync, leaves an unfinished one; damage to a finished batch is left for
  // replay to report, never cut away.
  bool unfinished = false;
  std::uint64_t last_start = 0;
  for (;;) {
    if (!QUARL_TRY(lines.prev(start, length, line, has_nul))) return finished;
    if (has_nul) return lost_write_start(lines, start, start + length, size, true);
    LineKind kind = classify(line);
    if (kind == LineKind::Blank) continue;
    const bool terminated = start + length < size;
    if (kind == LineKind::Bad && (terminated || !is_record_prefix(line))) return finished;
    unfinished = kind != LineKind::BatchEnd;
    last_start = start;
    break;
  }
  // The rest of the last batch, back to the line that ends the batch
  // before, for zeros in it. Of a finished batch, whose records replay
  // reads anyway, a line is only read whole when its ending does not say
  // "more"; a line that is no sound record ends the search (the batch it
  // belongs to cannot be told, and replay fails on it before anything is cut).
  bool skimmed = false;
  for (;;) {
    if (!QUARL_TRY(lines.prev(start, length, line, has_nul)))
      return unfinished ? std::optional<std::uint64_t>(0) : finished;
    if (has_nul) {
      const std::uint64_t end = start + length;
      if (skimmed && !QUARL_TRY(all_go_on(fd, end, last_start))) return finished;
      return lost_write_start(lines, start, end, size, false);
    }
    if (!unfinished && writer_end(line) == WriterEnd::More) {
      skimmed = true;
      continue;
    }
    LineKind kind = classify(line);
    if (kind == LineKind::Blank || kind == LineKind::BatchMore) continue;
    return unfinished ? std::optional<std::uint64_t>(start + length + 1) : finished;
  }
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::string_view trim_wal_line(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t i = b;
    if (!is_white_space(decode_at(s, i))) break;
    b = i;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Back to the first byte of the last code point.
    std::size_t p = e - 1;
    while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    std::size_t i = p;
    if (!is_white_space(decode_at(s, i))) break;
    e = p;
  }
  return s.substr(b, e - b);
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Records are mostly ASCII: eight bytes at a time while they are.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

Result<WalTail, ExecutorError> find_wal_tail(int fd, std::uint64_t size) {
  BackwardLines lines(fd, size);
  std::optional<std::uint64_t> cut = QUARL_TRY(unfinished_batch_start(fd, lines, size));
  WalTail tail;
  tail.keep = cut.value_or(size);
  tail.torn = cut.has_value();
  if (tail.keep > 0) {
    char last = QUARL_TRY(lines.byte_at(tail.keep - 1));
    tail.needs_newline = last != '\n';
  }
  return tail;
}

Status<ExecutorError> apply_wal_op(PropertyGraph& store, WalOp&& op) {
  return std::visit(
      [&](auto& o) -> Status<ExecutorError> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, WalOp::CreateNode>) {
          NodeRecord rec = new_node_record(o.id);
          for (const std::string& l : o.labels) rec.labels.insert(std::string_view(l));
          rec.properties = std::move(o.properties);
          store.restore_node(std::move(rec));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::CreateRelationship>) {
          QUARL_CHECK(store.restore_relationship(o.id, o.src, o.dst, o.rel_type, std::move(o.properties)));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::DeleteNode>) {
          QUARL_CHECK(store.delete_node(o.id));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::DeleteRelationship>) {
          QUARL_CHECK(store.delete_relationship(o.id));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::SetNodeProperty>) {
          return store.set_node_property(o.id, std::move(o.key), std::move(o.value));
        } else if constexpr (std::is_same_v<T, WalOp::SetEdgeProperty>) {
          return store.set_relationship_property(o.id, std::move(o.key), std::move(o.value));
        } else if constexpr (std::is_same_v<T, WalOp::RemoveNodeProperty>) {
          QUARL_CHECK(store.remove_node_property(o.id, o.key));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::RemoveEdgeProperty>) {
          QUARL_CHECK(store.remove_relationship_property(o.id, o.key));
          return Unit{};
        } else if constexpr (std::is_same_v<T, WalOp::AddLabel>) {
          return store.add_label(o.id, o.label);
        } else {
          QUARL_CHECK(store.remove_label(o.id, o.label));
          return Unit{};
        }
      },
      op.v);
}

Result<ReplayOutcome, ExecutorError> replay_wal(WriteAheadLog& log, PropertyGraph& store,
                                                std::optional<std::uint64_t> snapshot) {
  int fd = ::open(log.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(replay_error("open for replay: " + os_error_text(errno)));
  FdCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return err(replay_error("open for replay: " + os_error_text(errno)));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  WalTail tail = QUARL_TRY(find_wal_tail(fd, size));
  const std::uint64_t snapshot_lsn = snapshot.value_or(0);

  ReplayOutcome out;
  ForwardLines lines(fd, tail.keep);
  std::string line;
  for (;;) {
    // Stopped, the open fails before anything of the file is changed.
    QUARL_POLL(interrupted());
    bool more = QUARL_TRY(lines.next(line));
    if (!more) break;
    const std::uint64_t n = ++lines.line_no_;
    auto at = [&] { return " at byte " + std::to_string(lines.line_start()); };
    // Zeros before the kept end are no lost write (the tail search keeps
    // those out): the line is damaged, even were it to parse without them.
    if (lines.zero_column() != 0)
      return err(replay_error("parse line " + std::to_string(n) + ": zero byte at column " +
                              std::to_string(lines.zero_column()) + at()));
    if (!is_valid_utf8(line))
      return err(replay_error("read line " + std::to_string(n) + ": stream did not contain valid UTF-8" + at()));
    std::string_view text = trim_wal_line(line);
    if (text.empty()) continue;
    auto entry = deserialize_wal_entry(text);
    if (!entry) return err(replay_error("parse line " + std::to_string(n) + ": " + entry.error().to_string() + at()));
    WalEntry& e = *entry;
    if (check_wal_checksum(text, e) == WalChecksum::Mismatch)
      return err(replay_error("checksum mismatch at line " + std::to_string(n) + " (lsn " + std::to_string(e.lsn) + ")" +
                           at()));
    // Sequence numbers run on from the snapshot without a gap: a log that
    // starts later means a snapshot is missing or older than the log's.
    if (out.records == 0) {
      if (snapshot_lsn < UINT64_MAX && e.lsn > snapshot_lsn + 1)
        return err(replay_error("the log starts at lsn " + std::to_string(e.lsn) + " but " +
                             (snapshot ? "the snapshot ends at lsn " + std::to_string(snapshot_lsn)
                                       : std::string("there is no snapshot"))));
    } else if (out.highest_lsn == UINT64_MAX || e.lsn != out.highest_lsn + 1) {
      return err(replay_error("lsn " + std::to_string(e.lsn) + " follows lsn " + std::to_string(out.highest_lsn) +
                           " at line " + std::to_string(n)));
    }
    ++out.records;
    out.highest_lsn = e.lsn;
    // The snapshot was taken after this record: it holds its change.
    if (e.lsn <= snapshot_lsn) continue;
    const WalOpKind kind = e.op.kind();
    auto applied = apply_wal_op(store, std::move(e.op));
    if (!applied)
      return err(ExecutorError::Internal("replay " + std::string(wal_op_name(kind)) + " (line " + std::to_string(n) +
                                         ", lsn " + std::to_string(e.lsn) + "): " + fmt_executor_error(applied.error())));
    ++out.replayed;
  }

  std::uint64_t top = std::max(snapshot_lsn, out.highest_lsn);
  log.resume(top == UINT64_MAX ? top : top + 1, out.records, tail.keep, tail.needs_newline);
  if (tail.torn) {
    out.torn = true;
    out.torn_line = lines.line_no_ + 1;
    out.torn_bytes = size - tail.keep;
    QUARL_CHECK(log.cut(tail.keep));
    trace::event("quarl", trace::Level::Warn, "dropped torn WAL tail",
                 {{"line", out.torn_line}, {"bytes", out.torn_bytes}});
  }
  // A log the snapshot wholly covers is what a checkpoint stopped before
  // emptying it left; it is emptied now, since the next record's lsn
  // (above the snapshot's) would otherwise follow its last with a gap.
  if (out.records > 0 && out.highest_lsn <= snapshot_lsn) {
    QUARL_CHECK(log.empty());
    out.records = 0;
  }
  return out;
}

}  // namespace quarl

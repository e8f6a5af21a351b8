#include "persistence/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "persistence/crc32c.hpp"
#include "support/interrupt.hpp"

namespace quarl {

namespace {

// glibc offers two strerror_r flavours; accept either.
[[maybe_unused]] const char* strerror_result(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* strerror_result(const char* msg, const char*) { return msg; }

long sys_write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int sys_fdatasync(int fd) { return ::fdatasync(fd); }
int sys_rename(const char* from, const char* to) { return ::rename(from, to); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_ftruncate(int fd, long length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

constexpr FileSystemCalls kDefaultCalls{sys_write, sys_fdatasync, sys_rename, sys_fsync, sys_ftruncate};
FileSystemCalls g_calls = kDefaultCalls;

// Symbolic links followed before giving up, as the kernel does for paths.
constexpr int kMaxLinks = 40;

std::string_view dir_part(std::string_view p) {
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string_view base_part(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

uint64_t temp_suffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng() ^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

std::string os_error_text(int errnum) {
  char buf[256];
  buf[0] = '\0';
  const char* msg = strerror_result(strerror_r(errnum, buf, sizeof buf), buf);
  std::string out = msg && *msg ? msg : "Unknown error " + std::to_string(errnum);
  out += " (os error ";
  out += std::to_string(errnum);
  out += ')';
  return out;
}

FileSystemCalls& file_system_calls() { return g_calls; }
void reset_file_system_calls() { g_calls = kDefaultCalls; }

Result<std::string, std::string> resolve_target_path(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    // A missing target (or one we cannot examine) is created where it is
    // named; the creation then reports any real problem.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
      if (n < 0) return err(os_error_text(errno));
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);  // the link changed under us; read it again
    }
    if (!link.empty() && link[0] == '/') {
      p = std::move(link);
    } else {
      size_t slash = p.rfind('/');
      p = slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
    }
  }
  return err(os_error_text(ELOOP));
}

AtomicFileWriter::AtomicFileWriter(int fd, std::string target, std::string dir, std::string temp)
    : fd_(fd),
      target_(std::move(target)),
      dir_(std::move(dir)),
      temp_path_(std::move(temp)),
      buf_(new char[kBufferSize]) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

Result<std::unique_ptr<AtomicFileWriter>, FileError> AtomicFileWriter::create(const std::string& path) {
  if (path.empty()) return err(FileError{FileFailure::Create, os_error_text(ENOENT)});
  // No file has a NUL in its name; passed on, the path would stop at the NUL
  // and name another file.
  if (path.find('\0') != std::string::npos)
    return err(FileError{FileFailure::Create, os_error_text(EINVAL)});
  auto resolved = resolve_target_path(path);
  if (!resolved) return err(FileError{FileFailure::Create, std::move(resolved).error()});
  std::string target = std::move(resolved).value();
  std::string dir(dir_part(target));
  std::string_view base = base_part(target);
  // Keep the temporary name within the usual 255-byte name limit.
  if (base.size() > 200) base = base.substr(0, 200);
  for (int attempt = 0;; ++attempt) {
    char tag[48];
    std::snprintf(tag, sizeof tag, ".tmp.%ld.%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(temp_suffix()));
    std::string temp = dir;
    if (temp.back() != '/') temp.push_back('/');
    temp.push_back('.');
    temp.append(base);
    temp.append(tag);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
      return std::unique_ptr<AtomicFileWriter>(
          new AtomicFileWriter(fd, std::move(target), std::move(dir), std::move(temp)));
    int e = errno;
    if ((e == EEXIST || e == EINTR) && attempt < 100) continue;
    return err(FileError{FileFailure::Create, os_error_text(e)});
  }
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

Status<WriteError> AtomicFileWriter::write(std::string_view bytes) {
  if (!failed_.empty()) return err(WriteError{failed_});
  if (used_ + bytes.size() <= kBufferSize) {
    std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return Unit{};
  }
  // Each full buffer counts towards a poll (a unit per 64 bytes or so), so
  // that a few large values stop as promptly as many small records.
  if (interrupted(kBufferSize / 64)) return err(WriteError{"interrupted"});
  QUARL_CHECK(flush());
  if (bytes.size() < kBufferSize) {
    std::memcpy(buf_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
    return Unit{};
  }
  // Large pieces go straight to the file.
  if (checksumming_) crc_ = crc32c(bytes, crc_);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    long n = g_calls.write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = os_error_text(errno);
      return err(WriteError{failed_});
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Unit{};
}

void AtomicFileWriter::checksum_buffer() {
  if (!checksumming_) return;
  crc_ = crc32c(std::string_view(buf_.get() + crc_done_, used_ - crc_done_), crc_);
  crc_done_ = used_;
}

std::uint32_t AtomicFileWriter::checksum() {
  checksum_buffer();
  return crc_;
}

Status<WriteError> AtomicFileWriter::flush() {
  if (!failed_.empty()) return err(WriteError{failed_});
  checksum_buffer();
  size_t done = 0;
  while (done < used_) {
    long n = g_calls.write(fd_, buf_.get() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = os_error_text(errno);
      return err(WriteError{failed_});
    }
    if (n == 0) {  // no progress and no error: treat as a full device
      failed_ = os_error_text(ENOSPC);
      return err(WriteError{failed_});
    }
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  crc_done_ = 0;
  return Unit{};
}

Status<FileError> AtomicFileWriter::commit() {
  auto fail = [this](FileFailure f, int e) {
    discard();
    return err(FileError{f, os_error_text(e)});
  };
  if (fd_ < 0 || temp_path_.empty()) return fail(FileFailure::Write, EBADF);
  auto flushed = flush();
  if (!flushed) {
    std::string text = std::move(flushed).error().message;
    discard();
    return err(FileError{FileFailure::Write, std::move(text)});
  }
  while (g_calls.fdatasync(fd_) != 0)
    if (errno != EINTR) return fail(FileFailure::Write, errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return fail(FileFailure::Write, errno);
  if (g_calls.rename(temp_path_.c_str(), target_.c_str()) != 0) return fail(FileFailure::Create, errno);
  temp_path_.clear();
  // Make the rename itself durable. A directory we may write but not open
  // for reading, or a file system that cannot sync one (EINVAL), leaves the
  // rename as safe as the system allows; only a failing sync is an error.
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Unit{};
  int rc;
  while ((rc = g_calls.fsync_dir(dfd)) != 0 && errno == EINTR) {
  }
  int e = errno;
  ::close(dfd);
  if (rc != 0 && e != EINVAL && e != ENOTSUP) return fail(FileFailure::Write, e);
  return Unit{};
}

}  // namespace quarl

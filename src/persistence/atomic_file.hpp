// Crash-safe replacement of a file: the new contents go to a uniquely named
// temporary file beside the target, which is synced and then renamed over
// the target, so a reader (or a crash) sees either the old file or the whole
// new one, never a torn mix. A failed save leaves the old file untouched and
// no temporary file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/json_writer.hpp"
#include "support/result.hpp"

namespace quarl {

// The C library's description of an error number followed by
// " (os error N)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

// Where a write to `path` really lands: symbolic links are followed (also
// dangling ones, whose target will be created), so replacing the file never
// replaces a link. Fails with the system error text (e.g. a link loop).
Result<std::string, std::string> resolve_target_path(const std::string& path);

// Which step of a replacement failed; the caller turns it into its message.
enum class FileFailure {
  Create,  // the temporary file could not be created, or not renamed over the target
  Write,   // a write or a sync failed
};

struct FileError {
  FileFailure failure;
  std::string text;  // os_error_text of the failure
};

// Buffered writer of a replacement file. Bytes written go to the temporary
// file; commit() makes them the target's contents. Destroying an uncommitted
// writer (or any failure) removes the temporary file.
class AtomicFileWriter final : public JsonSink {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Creates the temporary file (permission bits 0o666 before the umask,
  // close-on-exec) in the directory of the resolved target.
  static Result<std::unique_ptr<AtomicFileWriter>, FileError> create(const std::string& path);

  ~AtomicFileWriter() override;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // JsonSink: buffered; a failing write(2) fails with its system error text,
  // a stop asked for at a poll (support/interrupt.hpp) with "interrupted".
  Status<WriteError> write(std::string_view bytes) override;

  // A running CRC-32C of the bytes written, from start_checksum() (called
  // before the first write) on. It is computed over each buffer as it goes
  // out, so a writer that never asks pays nothing.
  void start_checksum() { checksumming_ = true; }
  std::uint32_t checksum();

  // Writes out the buffer, syncs the file, closes it, renames it over the
  // target and syncs the directory.
  Status<FileError> commit();

  const std::string& temp_path() const { return temp_path_; }
  const std::string& target_path() const { return target_; }

 private:
  AtomicFileWriter(int fd, std::string target, std::string dir, std::string temp);
  Status<WriteError> flush();
  void discard();
  void checksum_buffer();

  int fd_;
  std::string target_;     // resolved target path
  std::string dir_;        // its directory ("." for a bare name)
  std::string temp_path_;  // empty once renamed or removed
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  std::string failed_;  // first write error; later writes fail alike
  bool checksumming_ = false;
  std::uint32_t crc_ = 0;  // of the bytes before buf_[crc_done_]
  std::size_t crc_done_ = 0;
};

// Replaceable system calls, so tests can inject the failures a full disk or
// a broken device would give. Production code never changes them.
struct FileSystemCalls {
  long (*write)(int fd, const void* buf, std::size_t n);
  int (*fdatasync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*fsync_dir)(int fd);
  int (*ftruncate)(int fd, long length);
};
FileSystemCalls& file_system_calls();
void reset_file_system_calls();

}  // namespace quarl

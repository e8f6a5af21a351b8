/*
 * Checks that AtomicFileWriter either replaces a file as a whole or leaves the old one as it was.
 * The tests drive create, write and commit in a fresh temporary directory, mostly through
 * replace(), then compare the target's bytes and the directory listing, where a leftover temporary
 * file would show up as an extra entry. Failures that a real disk rarely gives are made by
 * swapping function pointers in the table behind file_system_calls(), which stay swapped until the
 * table is reset.
 */
#include "persistence/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "persistence/test_dir.hpp"

namespace quarl {
namespace {

using testing::CallsGuard;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Create and commit already return a FileError, so their failure kind passes through unchanged;
// write returns another error type, whose message is wrapped here as FileFailure::Write.
Status<FileError> replace(const std::string& path, const std::string& bytes) {
  auto w = AtomicFileWriter::create(path);
  if (!w) return err(std::move(w).error());
  auto s = (*w)->write(bytes);
  if (!s) return err(FileError{FileFailure::Write, s.error().message});
  return (*w)->commit();
}

TEST(AtomicFile, OsErrorText) {
  // The text is the system's message followed by the errno number, so these strings hold for Linux
  // numbering.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST(AtomicFile, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  std::string target = dir.file("g.json");
  ASSERT_TRUE(replace(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  // Pieces larger and smaller than the buffer, mixed.
  std::string big(3 * AtomicFileWriter::kBufferSize + 17, 'x');
  // A run of one letter would hide pieces written out of order or from a wrong offset; the cycling
  // alphabet makes them visible.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  auto w = AtomicFileWriter::create(target);
  ASSERT_TRUE(w.ok());
  std::string expect;
  // The 5 bytes come first so that the oversized piece meets a buffer that is already partly
  // filled. Each piece is a prefix of big, which is why expect grows by the same prefix.
  for (size_t len : {5ul, big.size(), 100ul, AtomicFileWriter::kBufferSize, 1ul}) {
    ASSERT_TRUE((*w)->write(std::string_view(big).substr(0, len)).ok());
    expect.append(big, 0, len);
  }
  EXPECT_EQ(read_file(target), "first");  // untouched until commit
  ASSERT_TRUE((*w)->commit().ok());
  EXPECT_EQ(read_file(target), expect);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});
}

TEST(AtomicFile, NewFileModeFollowsUmask) {
  TempDir dir;
  for (mode_t mask : {022u, 0u, 077u}) {
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // would leave the test early.
    mode_t old = ::umask(mask);
    // A name of its own for each mask (022 gives "m18") means the file is new each time and has no
    // earlier mode to take over.
    std::string target = dir.file("m" + std::to_string(mask));
    auto r = replace(target, "x");
    ::umask(old);
    ASSERT_TRUE(r.ok());
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // For mask 022 this expects 0666 & ~022 = 0644, and for 077 it expects 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << mask;
  }
}

TEST(AtomicFile, SymbolicLinksAreFollowedNotReplaced) {
  TempDir dir;
  ::mkdir(dir.file("sub").c_str(), 0777);
  write_file(dir.file("sub/real.json"), "old");
  // A relative link to a link in another directory.
  ASSERT_EQ(::symlink("sub/real.json", dir.file("link1").c_str()), 0);
  ASSERT_EQ(::symlink("link1", dir.file("link2").c_str()), 0);
  // The chain is link2 -> link1 -> sub/real.json, so the new bytes have to land two links away, in
  // another directory.
  ASSERT_TRUE(replace(dir.file("link2"), "new").ok());
  EXPECT_EQ(read_file(dir.file("sub/real.json")), "new");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link had survived.
  ASSERT_EQ(::lstat(dir.file("link2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TempDir::list(dir.file("sub")), std::vector<std::string>{"real.json"});

  // A dangling link creates its target.
  ASSERT_EQ(::symlink("sub/made.json", dir.file("dangling").c_str()), 0);
  ASSERT_TRUE(replace(dir.file("dangling"), "made").ok());
  EXPECT_EQ(read_file(dir.file("sub/made.json")), "made");

  // A loop is an error, not a hang.
  ASSERT_EQ(::symlink("loop_b", dir.file("loop_a").c_str()), 0);
  ASSERT_EQ(::symlink("loop_a", dir.file("loop_b").c_str()), 0);
  auto r = replace(dir.file("loop_a"), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().failure, FileFailure::Create);
  EXPECT_EQ(r.error().text, "Too many levels of symbolic links (os error 40)");
}

TEST(AtomicFile, CreateAndRenameFailuresKeepTheOldState) {
  TempDir dir;
  // The parent directory does not exist, so there is no place for a temporary file and the failure
  // belongs to creating.
  auto missing = replace(dir.file("nope/g.json"), "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().failure, FileFailure::Create);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

  // A directory as target: the temporary file is written, the rename fails.
  ::mkdir(dir.file("d").c_str(), 0777);
  write_file(dir.file("d/inside"), "keep");
  auto onto_dir = replace(dir.file("d"), "x");
  ASSERT_FALSE(onto_dir.ok());
  EXPECT_EQ(onto_dir.error().failure, FileFailure::Create);
  EXPECT_EQ(onto_dir.error().text, "Is a directory (os error 21)");
  // The listing shows that the temporary file was removed after the rename had failed.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"d"});
  EXPECT_EQ(read_file(dir.file("d/inside")), "keep");

  auto empty = replace("", "x");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text, "No such file or directory (os error 2)");
}

TEST(AtomicFile, InjectedWriteAndSyncFailuresKeepTheOldFile) {
  CallsGuard guard;
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything; they reach the call
    // table through file_system_calls().
    void (*inject)();
    size_t bytes;
    const char* text;
  };
  // The size decides when the stub is hit: three buffers' worth cannot wait for commit, while 10
  // bytes can stay buffered until then. The stub returning 0 sets no errno, so its "No space left"
  // text has to come from the writer, which must also not retry forever.
  const Case cases[] = {
      {"write of a full buffer",
       [] { file_system_calls().write = [](int, const void*, size_t) -> long { errno = ENOSPC; return -1; }; },
       3 * AtomicFileWriter::kBufferSize, "No space left on device (os error 28)"},
      {"final flush",
       [] { file_system_calls().write = [](int, const void*, size_t) -> long { errno = EIO; return -1; }; },
       10, "Input/output error (os error 5)"},
      {"write making no progress",
       [] { file_system_calls().write = [](int, const void*, size_t) -> long { return 0; }; }, 10,
       "No space left on device (os error 28)"},
      {"data sync",
       [] { file_system_calls().fdatasync = [](int) { errno = EIO; return -1; }; }, 10,
       "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string target = dir.file("g.json");
    write_file(target, "previous");
    c.inject();
    auto r = replace(target, std::string(c.bytes, 'y'));
    reset_file_system_calls();
    ASSERT_FALSE(r.ok());
    // The kind is Write whether the error came out of write() or out of commit().
    EXPECT_EQ(r.error().failure, FileFailure::Write);
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});
  }
}

TEST(AtomicFile, DirectorySync) {
  CallsGuard guard;
  TempDir dir;
  std::string target = dir.file("g.json");
  // A file system that cannot sync directories still saves.
  file_system_calls().fsync_dir = [](int) { errno = EINVAL; return -1; };
  ASSERT_TRUE(replace(target, "a").ok());
  EXPECT_EQ(read_file(target), "a");
  // A failing sync is reported (the new file is already in place).
  file_system_calls().fsync_dir = [](int) { errno = EIO; return -1; };
  auto r = replace(target, "b");
  // Commit reports failure here although the rename has been done, so an error from it does not
  // prove that the old content is still there.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().failure, FileFailure::Write);
  EXPECT_EQ(r.error().text, "Input/output error (os error 5)");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});
}

TEST(AtomicFile, InjectedRenameFailureAndAbandonedWriter) {
  CallsGuard guard;
  TempDir dir;
  std::string target = dir.file("g.json");
  write_file(target, "previous");
  // With EXDEV from rename, the data has been written but cannot be moved into place; this counts
  // as Create, not Write.
  file_system_calls().rename = [](const char*, const char*) { errno = EXDEV; return -1; };
  auto r = replace(target, "new");
  reset_file_system_calls();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().failure, FileFailure::Create);
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});

  {
    auto w = AtomicFileWriter::create(target);
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE((*w)->write("never committed").ok());
    // The two entries are the target and the writer's temporary file; leaving the block destroys
    // the uncommitted writer, which has to remove the latter.
    EXPECT_EQ(dir.entries().size(), 2u);
  }
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.json"});
}

}  // namespace
}  // namespace quarl

/*
 * Runs BFile and the free functions for creating, copying metadata and syncing against real files,
 * in a fresh scratch directory for nearly each test. Failures come from seams: FailFrom sets which
 * call is the first to fail, then a failing read, write or fsync function is installed through
 * storage_testing. Those seams are shared by the whole process, so the tests that install one
 * first declare a StorageSeamReset. Sizes are chosen around FILE_BUFFER_SIZE, so that data crosses
 * buffers and the reading ahead and writing behind come into play. Work that needs an unprivileged
 * user goes through RunAsNobody, where a negative code means it could not be run and the test is
 * skipped.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/storage/UniqueFile.h"
#include "testsupport/Failing.h"
#include "testsupport/Files.h"
#include "testsupport/StorageSeams.h"

using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::WriteFile;

using test_support::SupportsUserAttributes;

namespace {


}  // namespace

TEST(BFile, OpensOnlyRegularFilesAndNeverBlocks) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("plain"), "x"));
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = dir.File("sock");
  // Strictly less, because strcpy also writes the terminating null: a sun_path of 108 bytes holds
  // a path of 107 characters at the most.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  // Binding is what creates the socket's entry in the directory, which the table below then opens
  // by its path.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    status_t expected;
  } cases[] = {
      {dir.File("plain"), B_OK},
      {dir.File("fifo"), B_NOT_A_FILE},
      // open(2) refuses a bound socket itself, with the same ENXIO.
      {dir.File("sub"), B_NOT_A_FILE},
      {sock_path, B_NOT_A_FILE},
      {"/dev/null", B_NOT_A_FILE},
      {dir.File("missing"), B_ENTRY_NOT_FOUND},
  };
  ::alarm(20);  // a blocking open of the FIFO ends the test instead of hanging it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BFile file(c.path.c_str(), B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), c.expected);
    // Both sides are bools, so one line covers the two outcomes: an accepted file has a
    // descriptor, and a refused one, such as the FIFO, must not expose the descriptor it may have
    // been examined through.
    EXPECT_EQ(file.FileDescriptor() >= 0, c.expected == B_OK);
  }
  ::alarm(0);
  ::close(sock);
}

TEST(BFile, ExclusiveCreationRefusesExistingEntriesAndLinks) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("there"), "old"));
  // The link's target does not exist. An open that followed the link would create it, which the
  // lstat at the end would notice.
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("there").c_str(), dir.File("link").c_str()), 0);
  const uint32 mode = B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS;
  for (const char* leaf : {"there", "dangling", "link"}) {
    SCOPED_TRACE(leaf);
    BFile file(dir.File(leaf).c_str(), mode);
    EXPECT_EQ(file.InitCheck(), B_FILE_EXISTS);
  }
  EXPECT_EQ(ReadFile(dir.File("there")), "old");
  struct stat st;
  EXPECT_NE(::lstat(dir.File("target").c_str(), &st), 0) << "a dangling link was followed";
}

TEST(BFile, SeekAfterWritingReadsBackFromTheStart) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  BFile file(dir.File("f").c_str(), B_READ_WRITE | B_CREATE_FILE);
  ASSERT_EQ(file.InitCheck(), B_OK);
  std::string content(300000, 'a');
  // Letters in a cycle of 26 make a misplaced block show up in the comparison, which a run of
  // equal bytes would not.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(file.Write(content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ASSERT_EQ(file.Write("tail", 4), 4);  // still in the write-behind buffer
  // The seek has to push the buffered tail out to the file first; otherwise the read below would
  // find 300000 bytes instead of 300004.
  ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
  std::string back(content.size() + 4, '\0');
  ASSERT_EQ(file.Read(back.data(), back.size()), static_cast<ssize_t>(back.size()));
  EXPECT_EQ(back, content + "tail");
  // A relative seek counts from what was handed out, not from what was read ahead.
  ASSERT_EQ(file.Seek(10, SEEK_SET), 10);
  char two[2];
  ASSERT_EQ(file.Read(two, 2), 2);
  // The position is 10 after the seek and 12 after two bytes are read, so five more make 17.
  // Counting from the end of the bytes read ahead would give a far larger number.
  EXPECT_EQ(file.Seek(5, SEEK_CUR), 17);
  EXPECT_EQ(file.Seek(0, SEEK_END), static_cast<off_t>(content.size() + 4));
  EXPECT_EQ(file.Seek(0, 99), B_BAD_VALUE);
}

// A failed write shows in Sync however far behind the caller it happened, and every later
// Write, Flush and Sync reports it again.
TEST(BFile, AFailedWriteIsReportedAndSticky) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Each row sets how far the caller gets before the failure. With 3 bytes in one piece nothing
  // reaches write(2) until Sync. With 1024-byte pieces up to 16 buffers' worth, the third write(2)
  // fails while the caller still has many pieces to go, so a later Write can return the error.
  struct Case {
    const char* name;
    int fail_from;       // the first write(2) that fails, counting from 1
    size_t piece;        // the size of each Write
    size_t pieces;       // how many Writes at the most
    bool seen_by_write;  // a Write itself reports the failure, before Sync
  } cases[] = {
      {"still buffered: reported by Sync", 1, 3, 1, false},
      {"in the background: reported by a later Write", 3, 1024, 16 * FILE_BUFFER_SIZE / 1024,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("f" + std::to_string(c.fail_from));
    BFile out(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
    ASSERT_EQ(out.InitCheck(), B_OK);
    test_support::FailFrom(c.fail_from);
    storage_testing::SetWriteFunction(test_support::WriteFailingFrom);
    const std::string piece(c.piece, 'w');
    ssize_t first_error = 0;
    // Stops at the first error. A Write that succeeds must take the whole piece, even if the bytes
    // are only buffered and will fail later.
    for (size_t i = 0; i < c.pieces && first_error == 0; ++i) {
      const ssize_t n = out.Write(piece.data(), piece.size());
      if (n < 0) {
        first_error = n;
      } else {
        EXPECT_EQ(n, static_cast<ssize_t>(piece.size()));
      }
    }
    // The failing function must still be installed here: in the first row this Sync is what makes
    // the first write(2) call.
    const status_t sync = out.Sync();
    // With the real write function back, nothing new can fail for want of space, so the errors
    // expected below can only be the remembered one.
    storage_testing::SetWriteFunction(nullptr);
    EXPECT_EQ(first_error, c.seen_by_write ? -ENOSPC : 0);
    EXPECT_EQ(sync, -ENOSPC);
    EXPECT_EQ(out.Write("x", 1), -ENOSPC);
    EXPECT_EQ(out.Flush(), -ENOSPC);
    EXPECT_EQ(out.Sync(), -ENOSPC);
  }
}

TEST(BFile, FailedReadAndFsyncAreReported) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("f"), "content"));
  BFile reader(dir.File("f").c_str(), B_READ_ONLY);
  ASSERT_EQ(reader.InitCheck(), B_OK);
  test_support::FailFrom(1);
  storage_testing::SetReadFunction(test_support::ReadFailingFrom);
  char buffer[16];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), -EIO);
  storage_testing::SetReadFunction(nullptr);
  // A failed read is not remembered, unlike a failed write or fsync: the same reader now delivers
  // the 7 bytes of "content" from the start.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 7);

  BFile writer(dir.File("g").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
  ASSERT_EQ(writer.InitCheck(), B_OK);
  ASSERT_EQ(writer.Write("x", 1), 1);
  test_support::FailFrom(1);
  storage_testing::SetSyncFunction(test_support::SyncFailingFrom);
  EXPECT_EQ(writer.Sync(), -EIO);
  // Counted before the second Sync and before sync_directory, which could add calls of their own.
  // After a failed fsync the kernel may have dropped the unwritten pages, so a retry could succeed
  // although data was lost.
  EXPECT_EQ(test_support::Calls(), 1) << "a failed fsync must not be retried";
  EXPECT_EQ(writer.Sync(), -EIO) << "the failure is sticky";
  // The directory is synced through the same seam, which is still failing here.
  EXPECT_EQ(sync_directory(dir.path().c_str()), -EIO);
}

TEST(CreateUniqueFile, NewPrivateFileWithTheGivenNameForm) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  mode_t old_mask = ::umask(0);  // even a permissive umask must not widen the mode
  BFile first;
  BEntry first_entry;
  status_t status =
      create_unique_file(dir.path().c_str(), "qb", ".tmp", B_READ_WRITE, &first, &first_entry);
  ::umask(old_mask);
  // Checked only once the umask is back. A failed ASSERT leaves the test at once, and the umask
  // belongs to the process, so the tests after it would run with 0.
  ASSERT_EQ(status, B_OK);
  ASSERT_EQ(first.InitCheck(), B_OK);

  char name[B_FILE_NAME_LENGTH];
  ASSERT_EQ(first_entry.GetName(name), B_OK);
  std::string leaf = name;
  // The process id comes right after the prefix: for process 4321 the name starts with "qb4321-".
  // The characters between the dash and the suffix are left open by this test.
  std::string pid_part = "qb" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(leaf.compare(0, pid_part.size(), pid_part), 0) << leaf;
  EXPECT_EQ(leaf.substr(leaf.size() - 4), ".tmp") << leaf;
  EXPECT_EQ(first_entry.AbsolutePath(), dir.File(leaf));

  struct stat st;
  ASSERT_EQ(::fstat(first.FileDescriptor(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Opened as asked: readable and writable.
  ASSERT_EQ(first.Write("hello", 5), 5);
  ASSERT_EQ(first.Seek(0, SEEK_SET), 0);
  char back[5];
  ASSERT_EQ(first.Read(back, 5), 5);
  EXPECT_EQ(std::string(back, 5), "hello");

  // The first file still exists, so the same directory, prefix and suffix must lead to another
  // name.
  BFile second;
  BEntry second_entry;
  ASSERT_EQ(
      create_unique_file(dir.path().c_str(), "qb", ".tmp", B_WRITE_ONLY, &second, &second_entry),
      B_OK);
  EXPECT_NE(second_entry.AbsolutePath(), first_entry.AbsolutePath());
}

TEST(CreateUniqueFile, FailsWithoutLeavingAnythingWhereItCannotCreate) {
  BFile file;
  BEntry entry;
  EXPECT_EQ(create_unique_file("/nonexistent-dir", "qb", ".tmp", B_WRITE_ONLY, &file, &entry),
            B_ENTRY_NOT_FOUND);
  // The objects passed in must not look usable after a failure, so a caller who misses the status
  // still finds them uninitialized.
  EXPECT_NE(file.InitCheck(), B_OK);
  EXPECT_NE(entry.InitCheck(), B_OK);
  EXPECT_EQ(create_unique_file(nullptr, "qb", ".tmp", B_WRITE_ONLY, &file, &entry), B_BAD_VALUE);

  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // root's, so closed to the child
  std::string path = dir.path();
  // The outcome travels back as a number, 0 for the expected -EACCES and 1 for anything else, and
  // is judged by the assertions after the call.
  int code = test_support::RunAsNobody([&] {
    BFile f;
    BEntry e;
    return create_unique_file(path.c_str(), "qb", ".tmp", B_WRITE_ONLY, &f, &e) == -EACCES ? 0 : 1;
  });
  if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(test_support::Entries(path, "qb", ".tmp").empty());
}

TEST(CopyOwnerAndMode, OwnerGroupThenModeIncludingSetIdBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("from"), "x"));
  for (const test_support::OwnerAndMode& c : test_support::OWNERS_AND_MODES) {
    SCOPED_TRACE(c.mode);
    // The owner is set before the mode, since chown(2) can clear the set-ID bits of an executable:
    // in the other order 04755 could become 0755 and the row would no longer test them.
    ASSERT_EQ(::chown(dir.File("from").c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(dir.File("from").c_str(), c.mode), 0);
    struct stat from;
    ASSERT_EQ(::stat(dir.File("from").c_str(), &from), 0);
    BFile to;
    BEntry to_entry;
    ASSERT_EQ(create_unique_file(dir.path().c_str(), "t", ".tmp", B_WRITE_ONLY, &to, &to_entry),
              B_OK);
    // Starts as the opposite of what is expected, so the check proves that the function set it.
    // The next test starts from true for the same reason.
    bool kept = false;
    ASSERT_EQ(copy_owner_and_mode(to.FileDescriptor(), from, &kept), B_OK);
    EXPECT_TRUE(kept);
    struct stat st;
    ASSERT_EQ(::fstat(to.FileDescriptor(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    to_entry.Remove();
  }
}

TEST(CopyOwnerAndMode, NoSetIdBitsOnACopyThatCannotKeepItsOwner) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Open to all, so that the unprivileged child can create its file here.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  std::string path = dir.path();
  // Filled in by hand: copy_owner_and_mode takes the source's metadata as a stat, so no file that
  // belongs to root is needed.
  struct stat from {};
  from.st_uid = 0;  // root's: a plain user can never give a file to root
  from.st_gid = 0;
  from.st_mode = S_IFREG | 06755;
  // Each check has its own code, so a failure tells which step went wrong. Losing the owner is not
  // an error: the call returns B_OK and reports the loss through kept alone.
  int code = test_support::RunAsNobody([&] {
    BFile to;
    BEntry entry;
    if (create_unique_file(path.c_str(), "t", ".tmp", B_WRITE_ONLY, &to, &entry) != B_OK) return 1;
    bool kept = true;
    if (copy_owner_and_mode(to.FileDescriptor(), from, &kept) != B_OK) return 2;
    if (kept) return 3;
    struct stat st;
    if (::fstat(to.FileDescriptor(), &st) != 0) return 4;
    if (st.st_uid != test_support::NOBODY) return 5;
    // 06755 without the set-user-ID and set-group-ID bits, 06000, is 0755. Keeping them would let
    // the program run with the rights of the copy's owner instead of the original's.
    if ((st.st_mode & 07777) != 0755) return 6;
    return 0;
  });
  if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(code, 0);
}

TEST(CopyAttributes, CopiesUserAttributesWithTheirValues) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("from"), "x"));
  ASSERT_TRUE(WriteFile(dir.File("to"), "y"));
  if (!SupportsUserAttributes(dir.File("from"))) GTEST_SKIP() << "no user attributes here";
  std::string big(3000, 'v');
  ASSERT_EQ(::setxattr(dir.File("from").c_str(), "user.comment", "converted?", 10, 0), 0);
  ASSERT_EQ(::setxattr(dir.File("from").c_str(), "user.big", big.data(), big.size(), 0), 0);
  // An attribute of length 0 still exists. getxattr returns 0 for it and -1 for a missing one, so
  // the check for n >= 0 below tells the two apart.
  ASSERT_EQ(::setxattr(dir.File("from").c_str(), "user.empty", "", 0, 0), 0);
  BFile from(dir.File("from").c_str(), B_READ_ONLY);
  BFile to(dir.File("to").c_str(), B_WRITE_ONLY);
  ASSERT_EQ(copy_attributes(from.FileDescriptor(), to.FileDescriptor()), B_OK);

  struct Case {
    const char* name;
    std::string value;
  } cases[] = {{"user.comment", "converted?"}, {"user.big", big}, {"user.empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char value[4096];
    ssize_t n = ::getxattr(dir.File("to").c_str(), c.name, value, sizeof value);
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(value, static_cast<size_t>(n)), c.value);
  }
}

TEST(SyncDirectory, FlushesDirectoriesAndRefusesOtherThings) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("f"), "x"));
  EXPECT_EQ(sync_directory(dir.path().c_str()), B_OK);
  // A regular file could be opened and synced without complaint, so the refusal has to come from
  // asking for a directory.
  EXPECT_EQ(sync_directory(dir.File("f").c_str()), -ENOTDIR);
  EXPECT_EQ(sync_directory(dir.File("missing").c_str()), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(sync_directory(""), B_BAD_VALUE);
}

namespace {

// Makes repeatable bytes from a linear congruential generator: the same size and seed give the
// same string. The arithmetic is unsigned and wraps by definition. Each byte is taken from the top
// 8 bits because the low ones repeat quickly, the lowest byte after 256 steps, and a block shifted
// by such a period would go unnoticed.
std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace

TEST(BFile, LongStreamsInSmallPiecesComeOutWhole) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string content = Pattern(5 * 1024 * 1024 + 777, 1);
  // Pieces of varying size, now and then one larger than the buffer.
  const size_t sizes[] = {1024, 1, 4095, 300000, 1024, 17, 65536};
  {
    BFile out(dir.File("f").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
    ASSERT_EQ(out.InitCheck(), B_OK);
    size_t at = 0;
    for (int i = 0; at < content.size(); ++i) {
      // The seven sizes add up to 371697 bytes, so the 5243657 bytes take 14 rounds and a part of
      // the next, whose 300000-byte piece is cut to the 34779 bytes left.
      size_t n = std::min(sizes[i % std::size(sizes)], content.size() - at);
      ASSERT_EQ(out.Write(content.data() + at, n), static_cast<ssize_t>(n));
      at += n;
    }
    ASSERT_EQ(out.Sync(), B_OK);
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(ReadFile(dir.File("f")) == content);

  BFile in(dir.File("f").c_str(), B_READ_ONLY);
  ASSERT_EQ(in.InitCheck(), B_OK);
  std::string back;
  std::vector<char> piece(300000);
  for (int i = 0;; ++i) {
    // Starts three places further on, with 300000 instead of 1024, so the reads are cut at other
    // offsets than the writes were.
    size_t n = sizes[(i + 3) % std::size(sizes)];
    ssize_t got = in.Read(piece.data(), n);
    ASSERT_GE(got, 0);
    back.append(piece.data(), static_cast<size_t>(got));
    // A count below what was asked means the end of the file, so a short read in the middle would
    // end the loop early and fail the size check.
    if (static_cast<size_t>(got) < n) break;
  }
  EXPECT_EQ(back.size(), content.size());
  EXPECT_TRUE(back == content);
  EXPECT_EQ(in.Read(piece.data(), 10), 0);
}

// Blocks read in place, mixed with plain reads and with blocks that straddle two buffers (the
// pieces do not divide the buffer), give the file's bytes in order; a block in place stays
// readable until the next call, and a block that is not whole in the buffer lands in the
// caller's own.
TEST(BFile, BlocksReadInPlaceComeOutWhole) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string content = Pattern(4 * FILE_BUFFER_SIZE + 333, 5);
  ASSERT_TRUE(WriteFile(dir.File("f"), content));
  for (size_t piece : {size_t{1024}, size_t{1000}, size_t{4096 + 3}}) {
    SCOPED_TRACE(piece);
    BFile in(dir.File("f").c_str(), B_READ_ONLY);
    ASSERT_EQ(in.InitCheck(), B_OK);
    std::vector<char> own(piece);
    std::string back;
    size_t in_place = 0;
    for (int i = 0;; ++i) {
      const char* data = nullptr;
      // Calls 3, 10, 17 and so on are plain reads, which must carry on exactly where the block in
      // place before them ended.
      ssize_t got = i % 7 == 3 ? in.Read(own.data(), piece)
                               : in.ReadInPlace(own.data(), piece, &data);
      ASSERT_GE(got, 0);
      if (i % 7 == 3) data = own.data();
      ASSERT_NE(data, nullptr);
      // A pointer other than the caller's buffer means that the block was not copied. The bytes
      // are appended at once, because the next call may reuse the memory behind it.
      if (data != own.data()) ++in_place;
      back.append(data, static_cast<size_t>(got));
      if (static_cast<size_t>(got) < piece) break;
    }
    EXPECT_TRUE(back == content);
    // Six calls in seven ask for a block in place, so half of all blocks leaves room for those
    // that straddle two buffers.
    EXPECT_GT(in_place, content.size() / piece / 2) << "hardly any block was read in place";
    const char* data = nullptr;
    EXPECT_EQ(in.ReadInPlace(own.data(), piece, &data), 0);
  }
}

// A file system that gives short reads and then an error: the Read that meets the error
// returns it, even with bytes of its own already read, and never a short count that would read
// as the end of the file.
TEST(BFile, AReadThatStopsShortAndThenFailsIsAnError) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string content = Pattern(15000, 6);
  ASSERT_TRUE(WriteFile(dir.File("f"), content));
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "copied");
    BFile in(dir.File("f").c_str(), B_READ_ONLY);
    ASSERT_EQ(in.InitCheck(), B_OK);
    test_support::FailFrom(3);  // two reads of 3000 bytes, then EIO
    test_support::ReadsOfAtMost(3000);
    storage_testing::SetReadFunction(test_support::ReadShortThenFailingFrom);
    std::string back;
    char own[1024];
    ssize_t got = 0;
    for (;;) {
      // Read leaves this pointer at the caller's buffer, while ReadInPlace may point it elsewhere;
      // the append below serves both.
      const char* data = own;
      got = in_place ? in.ReadInPlace(own, sizeof own, &data) : in.Read(own, sizeof own);
      if (got <= 0) break;
      ASSERT_EQ(got, static_cast<ssize_t>(sizeof own)) << "a short count before the end";
      back.append(data, static_cast<size_t>(got));
    }
    storage_testing::SetReadFunction(nullptr);
    test_support::ReadsOfAtMost(static_cast<size_t>(-1));
    EXPECT_EQ(got, -EIO);
    // Two reads of 3000 bytes give 6000, which is five blocks of 1024 and 880 bytes over. The
    // sixth call has those 880 in hand when it meets the error and must return -EIO, not 880.
    EXPECT_EQ(back.size(), 5u * 1024u);
    EXPECT_TRUE(back == content.substr(0, back.size()));
  }
}

TEST(BFile, ReadErrorAheadIsReportedWhereItsBytesWouldBe) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string content = Pattern(8 * FILE_BUFFER_SIZE, 2);
  ASSERT_TRUE(WriteFile(dir.File("f"), content));
  BFile in(dir.File("f").c_str(), B_READ_ONLY);
  ASSERT_EQ(in.InitCheck(), B_OK);
  test_support::FailFrom(3);  // the first two buffers arrive; the third read fails
  storage_testing::SetReadFunction(test_support::ReadFailingFrom);
  std::string back;
  char piece[1024];
  ssize_t got = 0;
  while ((got = in.Read(piece, sizeof piece)) > 0) back.append(piece, static_cast<size_t>(got));
  storage_testing::SetReadFunction(nullptr);
  EXPECT_EQ(got, -EIO);
  // The reading ahead may meet the error while the caller is still in an earlier buffer, yet both
  // good buffers must be handed out first. The count is exact only while 1024 divides them evenly:
  // a Read that straddled the error would return -EIO and its bytes would be missing here.
  EXPECT_EQ(back.size(), 2u * FILE_BUFFER_SIZE);
  EXPECT_TRUE(back == content.substr(0, back.size()));
}

TEST(BFile, WritingAfterReadingAheadLandsWhereTheCallerIs) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string content = Pattern(2 * 1024 * 1024, 3);
  ASSERT_TRUE(WriteFile(dir.File("f"), content));
  {
    BFile file(dir.File("f").c_str(), B_READ_WRITE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    std::vector<char> piece(1000);
    size_t consumed = 0;
    while (consumed < 600000) {
      ASSERT_EQ(file.Read(piece.data(), piece.size()), 1000);
      consumed += 1000;
    }
    // After 600 reads of 1000 bytes the caller is at 600000, however far the descriptor itself has
    // been read ahead.
    EXPECT_EQ(file.Seek(0, SEEK_CUR), static_cast<off_t>(consumed));
    ASSERT_EQ(file.Write("XYZ", 3), 3);
    ASSERT_EQ(file.Sync(), B_OK);
    // The expected content follows the write: three bytes are replaced at 600000 and the length
    // stays the same, so the next read must start at 600003.
    content.replace(consumed, 3, "XYZ");
    // And reading on goes on right after the bytes just written.
    char next[4];
    ASSERT_EQ(file.Read(next, 4), 4);
    EXPECT_EQ(std::string(next, 4), content.substr(consumed + 3, 4));
  }
  EXPECT_TRUE(ReadFile(dir.File("f")) == content);
}

TEST(BFile, ClosingInTheMiddleOfALongReadLeavesNothingBehind) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("f"), Pattern(3 * 1024 * 1024, 4)));
  // Whether a read ahead is in flight at the moment of closing depends on timing, so the close is
  // repeated. Only 600000 of the 3145728 bytes are consumed, which leaves plenty to read ahead.
  for (int round = 0; round < 20; ++round) {
    BFile file(dir.File("f").c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    std::vector<char> piece(100000);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(file.Read(piece.data(), piece.size()), 100000);
    file.Unset();  // a read ahead may be in flight
    // Bytes left over in a buffer must not be handed out once the file is closed.
    EXPECT_EQ(file.Read(piece.data(), 1), B_NO_INIT);
  }
}

// Bytes made in place in the write-behind buffer land in the file in order with those written,
// across many buffers (handed to the helper thread), and a window asks for no more than it takes.
TEST(BFile, BytesWrittenInPlaceJoinTheStream) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  BFile out(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
  ASSERT_EQ(out.InitCheck(), B_OK);
  std::string expected;
  uint32_t seed = 5;
  while (expected.size() < 3 * FILE_BUFFER_SIZE + 1000) {
    seed = seed * 1103515245u + 12345u;
    // Sizes run from 1 to 3000, never 0. The size, the letter and the choice between window and
    // Write come from different shifts of one fixed sequence, so a failing run can be repeated.
    const size_t size = 1 + (seed >> 8) % 3000;
    const char c = static_cast<char>('a' + (seed >> 20) % 26);
    if ((seed >> 16) % 2 == 0) {
      // Starts at a value other than B_OK, so the check below proves that WriteWindow reports
      // success itself.
      status_t error = 1;
      char* window = out.WriteWindow(size, &error);
      ASSERT_NE(window, nullptr);
      ASSERT_EQ(error, B_OK);
      // Between 1 and size for any size: 1 gives 1, 2 gives 2 and 3000 gives 1501. The bytes
      // beyond it must be overwritten by what comes next, not end up in the file.
      const size_t used = size / 2 + 1;
      std::memset(window, c, size);  // all of the room may be written, only `used` is taken
      ASSERT_EQ(out.CommitWrite(used), static_cast<ssize_t>(used));
      expected.append(used, c);
    } else {
      const std::string piece(size, c);
      ASSERT_EQ(out.Write(piece.data(), size), static_cast<ssize_t>(size));
      expected += piece;
    }
  }
  ASSERT_EQ(out.Sync(), B_OK);
  EXPECT_TRUE(ReadFile(path) == expected);
  // More than was asked, or a commit with no window, is refused.
  status_t error = B_OK;
  ASSERT_NE(out.WriteWindow(8, &error), nullptr);
  // Nine bytes are more than the window of eight. Committing 0 is accepted and ends the window, so
  // after it even one byte is refused.
  EXPECT_EQ(out.CommitWrite(9), B_BAD_VALUE);
  EXPECT_EQ(out.CommitWrite(0), 0);
  EXPECT_EQ(out.CommitWrite(1), B_BAD_VALUE);
  // A window is one contiguous stretch of the buffer, so a request larger than the buffer cannot
  // be met.
  EXPECT_EQ(out.WriteWindow(FILE_BUFFER_SIZE + 1, &error), nullptr);
  EXPECT_EQ(error, B_BAD_VALUE);
}

TEST(BFile, NoWindowWhereWritingFails) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("r"), "content"));
  BFile reader(dir.File("r").c_str(), B_READ_ONLY);
  ASSERT_EQ(reader.InitCheck(), B_OK);
  status_t error = B_OK;
  EXPECT_EQ(reader.WriteWindow(4, &error), nullptr);
  // The same error that write(2) gives for a descriptor opened only for reading, reported before
  // the caller fills any memory.
  EXPECT_EQ(error, -EBADF);

  // A failed write is kept: every later window is refused with it.
  BFile out(dir.File("w").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
  ASSERT_EQ(out.InitCheck(), B_OK);
  test_support::FailFrom(1);
  storage_testing::SetWriteFunction(test_support::WriteFailingFrom);
  const std::string piece(1000, 'w');
  // Writes just over two buffers, enough for the failing write to be reached. The failure may or
  // may not show in a window within the loop, so both ways out are accepted and the Flush below
  // has to report it.
  for (size_t written = 0; written <= 2 * FILE_BUFFER_SIZE; written += piece.size()) {
    char* window = out.WriteWindow(piece.size(), &error);
    if (window == nullptr) break;
    std::memcpy(window, piece.data(), piece.size());
    ASSERT_EQ(out.CommitWrite(piece.size()), static_cast<ssize_t>(piece.size()));
  }
  EXPECT_EQ(out.Flush(), -ENOSPC);
  storage_testing::SetWriteFunction(nullptr);
  // Writing would work again by now, so this refusal comes from the remembered failure.
  EXPECT_EQ(out.WriteWindow(4, &error), nullptr);
  EXPECT_EQ(error, -ENOSPC);
}

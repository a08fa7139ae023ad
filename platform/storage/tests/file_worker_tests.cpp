// The helper thread of a BFile's long stream, on its own: a job handed over comes back with the
// result of its one system call, the file's count of unflushed bytes grows with each write, and
// stopping it (more than once, or before it ever started) never hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/storage/FileWorker.h"
#include "testsupport/Files.h"

using storage_internal::FileWorker;
using storage_internal::WriteAndStartWriteback;
using test_support::ReadFile;
using test_support::ScratchDir;

namespace {

constexpr size_t BLOCK_SIZE = 64 * 1024;

// Bytes that differ from one offset to the next, so that a block in the wrong place shows.
std::string Numbered(size_t size) {
  std::string bytes(size, '\0');
  for (size_t at = 0; at < size; ++at) {
    bytes[at] = static_cast<char>('a' + (at * 7 + at / 251) % 26);
  }
  return bytes;
}

TEST(FileWorker, WritesAndReadsOneJobAtATimeOnTheDescriptor) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "/worked.txt";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string content = Numbered(2 * BLOCK_SIZE + 17);

  size_t unflushed = 0;
  {
    FileWorker worker(fd, &unflushed);
    EXPECT_FALSE(worker.Started());
    ASSERT_TRUE(worker.Start(BLOCK_SIZE));
    EXPECT_TRUE(worker.Started());
    EXPECT_TRUE(worker.Start(BLOCK_SIZE)) << "a second Start keeps the thread it has";
    ASSERT_NE(worker.Spare(), nullptr);

    // Two writes, one after the other, land in order at the descriptor's offset.
    std::vector<char> first(content.begin(), content.begin() + BLOCK_SIZE);
    worker.Submit(true, first.data(), first.size());
    EXPECT_EQ(worker.Collect(), static_cast<ssize_t>(BLOCK_SIZE));
    std::vector<char> rest(content.begin() + BLOCK_SIZE, content.end());
    worker.Submit(true, rest.data(), rest.size());
    EXPECT_EQ(worker.Collect(), static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(unflushed, content.size());

    // A read fills the spare buffer with at most what was asked, from the offset on.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    worker.Submit(false, worker.Spare().get(), BLOCK_SIZE);
    ASSERT_EQ(worker.Collect(), static_cast<ssize_t>(BLOCK_SIZE));
    EXPECT_EQ(std::string(worker.Spare().get(), BLOCK_SIZE), content.substr(0, BLOCK_SIZE));
    // Past the end a read brings what is left, then nothing.
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(2 * BLOCK_SIZE), SEEK_SET), 2 * BLOCK_SIZE);
    worker.Submit(false, worker.Spare().get(), BLOCK_SIZE);
    EXPECT_EQ(worker.Collect(), 17);
    worker.Submit(false, worker.Spare().get(), BLOCK_SIZE);
    EXPECT_EQ(worker.Collect(), 0);

    worker.Stop();
    EXPECT_FALSE(worker.Started());
    worker.Stop();  // and once more, from the destructor
  }
  ::close(fd);
  EXPECT_EQ(ReadFile(path), content);
}

TEST(FileWorker, ReturnsTheSystemsErrorForTheJob) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Put("read-only.txt", "some text");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  size_t unflushed = 0;
  FileWorker worker(fd, &unflushed);
  ASSERT_TRUE(worker.Start(BLOCK_SIZE));
  char bytes[] = "more";
  worker.Submit(true, bytes, sizeof bytes - 1);
  EXPECT_EQ(worker.Collect(), -EBADF);
  EXPECT_EQ(unflushed, 0u) << "a failed write adds nothing to the unflushed count";
  worker.Stop();
  ::close(fd);
  EXPECT_EQ(ReadFile(path), "some text");
}

TEST(FileWorker, OneNeverStartedGoesWithoutWaiting) {
  size_t unflushed = 0;
  FileWorker worker(-1, &unflushed);
  EXPECT_FALSE(worker.Started());
  EXPECT_EQ(worker.Spare(), nullptr);
  worker.Stop();
  EXPECT_FALSE(worker.Started());
}

TEST(WriteAndStartWriteback, WritesEveryByteAndCountsThem) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path() + "/counted.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  size_t unflushed = 5;  // left from earlier writes of the same stream
  EXPECT_EQ(WriteAndStartWriteback(fd, "first ", 6, &unflushed), 6);
  EXPECT_EQ(WriteAndStartWriteback(fd, "second", 6, &unflushed), 6);
  EXPECT_EQ(unflushed, 17u);
  EXPECT_EQ(WriteAndStartWriteback(-1, "lost", 4, &unflushed), -EBADF);
  EXPECT_EQ(unflushed, 17u);
  ::close(fd);
  EXPECT_EQ(ReadFile(path), "first second");
}

}  // namespace

// The flush of a folder shared by the renames that threads make in it at once, and the folders
// that a run keeps resolved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/FolderSync.h"
#include "platform/storage/Resolve.h"
#include "testsupport/Files.h"

namespace {

class FolderSyncTest : public test_support::ScratchTest {};

TEST_F(FolderSyncTest, EveryCallerHearsOfAFlushThatBeganAfterItsRename) {
  const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  constexpr int THREADS = 32;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      const std::string from = dir_.Put("new" + std::to_string(i), "text\n");
      const std::string to = dir_.File("file" + std::to_string(i));
      if (::rename(from.c_str(), to.c_str()) != 0) return;
      const int own = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (storage_internal::SyncFolderTogether(own, dir_.path()) == B_OK) ++ok;
      ::close(own);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), THREADS);
  ::close(folder);
}

TEST_F(FolderSyncTest, AFailedFlushIsHeardByItsCaller) {
  // A descriptor that is no folder's: the flush fails, and says so, for this folder only.
  EXPECT_EQ(storage_internal::SyncFolderTogether(-1, dir_.path() + "/gone"), -EBADF);
  const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(storage_internal::SyncFolderTogether(folder, dir_.path()), B_OK);
  ::close(folder);
}

TEST_F(FolderSyncTest, AKeptFolderIsTheOneFoundFirst) {
  ASSERT_EQ(::mkdir(dir_.File("a").c_str(), 0755), 0);
  dir_.Put("a/one.txt", "1\n");
  dir_.Put("a/two.txt", "2\n");
  set_folder_cache(true);
  ResolvedPath first;
  ASSERT_EQ(resolve_path(dir_.File("a/one.txt").c_str(), &first), B_OK);
  struct stat folder_before {};
  ASSERT_EQ(::fstat(first.directory_fd, &folder_before), 0);
  // From the kept folder: the same folder, the same whole path.
  ResolvedPath second;
  ASSERT_EQ(resolve_path(dir_.File("a/two.txt").c_str(), &second), B_OK);
  struct stat folder_after {};
  ASSERT_EQ(::fstat(second.directory_fd, &folder_after), 0);
  EXPECT_EQ(folder_after.st_ino, folder_before.st_ino);
  EXPECT_EQ(second.leaf, "two.txt");
  EXPECT_EQ(second.path, first.path.substr(0, first.path.rfind('/')) + "/two.txt");
  EXPECT_EQ(second.entry_stat.st_size, 2);
  // The folder moved away and another put in its place: the kept one is still the one resolved,
  // until the cache is let go.
  ASSERT_EQ(::rename(dir_.File("a").c_str(), dir_.File("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.File("a").c_str(), 0755), 0);
  dir_.Put("a/three.txt", "3\n");
  ResolvedPath third;
  EXPECT_EQ(resolve_path(dir_.File("a/three.txt").c_str(), &third), -ENOENT);
  set_folder_cache(false);
  ASSERT_EQ(resolve_path(dir_.File("a/three.txt").c_str(), &third), B_OK);
  EXPECT_EQ(third.entry_stat.st_size, 2);
  for (ResolvedPath* resolved : {&first, &second, &third}) ::close(resolved->directory_fd);
}

TEST_F(FolderSyncTest, PathsEndingOnAFolderAreResolvedWhole) {
  ASSERT_EQ(::mkdir(dir_.File("b").c_str(), 0755), 0);
  set_folder_cache(true);
  for (const std::string& path : {dir_.File("b/."), dir_.File("b/.."), dir_.File("b")}) {
    SCOPED_TRACE(path);
    ResolvedPath resolved;
    ASSERT_EQ(resolve_path(path.c_str(), &resolved), B_OK);
    struct stat expected {};
    ASSERT_EQ(::stat(path.c_str(), &expected), 0);
    EXPECT_EQ(resolved.entry_stat.st_ino, expected.st_ino);
    ::close(resolved.directory_fd);
  }
  set_folder_cache(false);
}

}  // namespace

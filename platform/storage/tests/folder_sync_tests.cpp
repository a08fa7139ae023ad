// The flush of a folder shared by the renames that threads make in it at once, and the folders
// that a run keeps resolved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/FolderSync.h"
#include "platform/storage/IoSeams.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Resolve.h"
#include "testsupport/Files.h"
#include "testsupport/StorageSeams.h"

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


// Many replacements at once in a few folders, as a run over a tree makes them: every file is
// heard of only after its own flush, its rename and a flush of its folder that began after the
// rename; a failure, or a file changed meanwhile, is its own file's (or its own flush's) alone.
namespace batch_tests {

using test_support::ReadFile;

// Everything the hooks see, in one order.
std::atomic<uint64_t> g_clock{0};
uint64_t Tick() { return ++g_clock; }

struct FolderFlush {
  ino_t folder;
  uint64_t began;
  uint64_t ended;
};
std::mutex g_flushes_mutex;
std::vector<FolderFlush> g_flushes;
// The folder whose next flush fails (0: none), once.
std::atomic<ino_t> g_fail_folder{0};

// Set by a replacing thread for its own replacement.
thread_local uint64_t t_renamed_at = 0;
thread_local bool t_fail_own_flush = false;
thread_local const std::string* t_change_before_rename = nullptr;  // before naming

int NoteFlush(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (t_fail_own_flush) {
      errno = EIO;
      return -1;
    }
    return ::fsync(fd);
  }
  ino_t failing = st.st_ino;
  if (g_fail_folder.compare_exchange_strong(failing, 0)) {
    errno = EIO;
    return -1;
  }
  const uint64_t began = Tick();
  const int rc = ::fsync(fd);
  std::lock_guard lock(g_flushes_mutex);
  g_flushes.push_back({st.st_ino, began, Tick()});
  return rc;
}

void NoteStep(storage_testing::ReplaceStep step, int /*fd*/) {
  if (step == storage_testing::ReplaceStep::BEFORE_NAMING && t_change_before_rename != nullptr) {
    // Another program saves the file while its new text is flushed, as an editor does: its own
    // new file takes the name.
    const std::string theirs = *t_change_before_rename + ".theirs";
    if (test_support::WriteFile(theirs, "their text\n"))
      ::rename(theirs.c_str(), t_change_before_rename->c_str());
  }
  if (step == storage_testing::ReplaceStep::BEFORE_RENAME) t_renamed_at = Tick();
}

struct Job {
  std::string path;
  std::string old_text;
  std::string new_text;
  bool fail_own_flush = false;
  bool change_before_rename = false;
  FileReplacement::Outcome outcome;
  uint64_t renamed_at = 0;
  uint64_t returned_at = 0;
  ino_t folder = 0;
};

class BatchTest : public test_support::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_clock = 0;
    g_fail_folder = 0;
    g_flushes.clear();
    storage_testing::SetSyncFunction(NoteFlush);
    storage_testing::SetReplaceStepFunction(NoteStep);
  }
  void TearDown() override { test_support::ResetStorageSeams(); }

  // Files f0..f(count-1) in each of `folders`, with real text lines (CR LF) to be made LF.
  std::vector<Job> Jobs(const std::vector<std::string>& folders, int count) {
    std::vector<Job> jobs;
    for (const std::string& folder : folders) {
      EXPECT_EQ(::mkdir(File(folder).c_str(), 0755), 0);
      struct stat st {};
      EXPECT_EQ(::stat(File(folder).c_str(), &st), 0);
      for (int i = 0; i < count; ++i) {
        Job job;
        job.path = File(folder + "/f" + std::to_string(i) + ".txt");
        job.new_text = "line " + std::to_string(i) + " of " + folder + "\nthe second line\n";
        job.old_text = "line " + std::to_string(i) + " of " + folder + "\r\nthe second line\r\n";
        job.folder = st.st_ino;
        EXPECT_TRUE(test_support::WriteFile(job.path, job.old_text));
        jobs.push_back(job);
      }
    }
    return jobs;
  }

  // Every job's replacement opened first, then all of them replaced at once.
  static void RunAtOnce(std::vector<Job>* jobs) {
    std::mutex mutex;
    std::condition_variable opened;
    size_t ready = 0;
    std::vector<std::thread> threads;
    for (Job& job : *jobs) {
      threads.emplace_back([&] {
        t_fail_own_flush = job.fail_own_flush;
        t_change_before_rename = job.change_before_rename ? &job.path : nullptr;
        t_renamed_at = 0;
        FileReplacement replacement;
        job.outcome = replacement.SetTo(BEntry(job.path.c_str()));
        {
          std::unique_lock lock(mutex);
          ++ready;
          opened.notify_all();
          opened.wait(lock, [&] { return ready == jobs->size(); });
        }
        if (job.outcome.status != B_OK) return;
        job.outcome = replacement.Replace([&](BFile&, BFile& output) -> status_t {
          const ssize_t n = output.Write(job.new_text.data(), job.new_text.size());
          return n == static_cast<ssize_t>(job.new_text.size()) ? B_OK : B_ERROR;
        });
        job.renamed_at = t_renamed_at;
        job.returned_at = Tick();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  // A flush of the job's folder that began after its rename and ended before it was told.
  static bool FlushCovers(const Job& job) {
    std::lock_guard lock(g_flushes_mutex);
    for (const FolderFlush& flush : g_flushes) {
      if (flush.folder == job.folder && flush.began > job.renamed_at &&
          flush.ended < job.returned_at) {
        return true;
      }
    }
    return false;
  }

  void ExpectNothingLeft(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
      EXPECT_TRUE(test_support::Entries(File(folder), ".qb", ".tmp").empty()) << folder;
  }
};

TEST_F(BatchTest, FilesInSeveralFoldersAreToldOnlyAfterAFlushOfTheirFolderAfterTheirRename) {
  const std::vector<std::string> folders = {"a", "b", "c"};
  std::vector<Job> jobs = Jobs(folders, 8);
  RunAtOnce(&jobs);
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.path);
    EXPECT_EQ(job.outcome.status, B_OK);
    EXPECT_EQ(ReadFile(job.path), job.new_text);
    EXPECT_GT(job.renamed_at, 0u);
    EXPECT_TRUE(FlushCovers(job));
  }
  ExpectNothingLeft(folders);
}

TEST_F(BatchTest, AFailedFlushOfOneFileFailsThatFileAlone) {
  const std::vector<std::string> folders = {"a", "b"};
  std::vector<Job> jobs = Jobs(folders, 6);
  jobs[3].fail_own_flush = true;
  RunAtOnce(&jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    SCOPED_TRACE(job.path);
    if (i == 3) {
      // Its new text never took the file's place.
      EXPECT_EQ(job.outcome.status, -EIO);
      EXPECT_EQ(job.outcome.step, FileReplacement::WRITING);
      EXPECT_EQ(ReadFile(job.path), job.old_text);
    } else {
      EXPECT_EQ(job.outcome.status, B_OK);
      EXPECT_EQ(ReadFile(job.path), job.new_text);
      EXPECT_TRUE(FlushCovers(job));
    }
  }
  ExpectNothingLeft(folders);
}

TEST_F(BatchTest, AFailedFlushOfAFolderIsHeardByTheRenamesItWasToCoverAlone) {
  const std::vector<std::string> folders = {"a", "b", "c"};
  std::vector<Job> jobs = Jobs(folders, 6);
  g_fail_folder = jobs[6].folder;  // b's first flush
  RunAtOnce(&jobs);
  int unconfirmed = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.path);
    // The new text is in place whatever its folder's flush said.
    EXPECT_EQ(ReadFile(job.path), job.new_text);
    if (job.folder != jobs[6].folder) {
      EXPECT_EQ(job.outcome.status, B_OK);
      continue;
    }
    if (job.outcome.status == B_OK) {
      // Renamed after the failed flush began: a later one covers it.
      EXPECT_TRUE(FlushCovers(job));
    } else {
      EXPECT_EQ(job.outcome.status, -EIO);
      EXPECT_EQ(job.outcome.step, FileReplacement::CONFIRMING);
      ++unconfirmed;
    }
  }
  EXPECT_GE(unconfirmed, 1);
  EXPECT_EQ(g_fail_folder.load(), 0u);
  ExpectNothingLeft(folders);
}

TEST_F(BatchTest, AFileChangedMeanwhileIsKeptAndTheOthersGoOn) {
  const std::vector<std::string> folders = {"a", "b"};
  std::vector<Job> jobs = Jobs(folders, 6);
  jobs[2].change_before_rename = true;
  jobs[9].change_before_rename = true;
  RunAtOnce(&jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    SCOPED_TRACE(job.path);
    if (job.change_before_rename) {
      EXPECT_EQ(job.outcome.status, B_CHANGED_MEANWHILE);
      EXPECT_EQ(ReadFile(job.path), "their text\n");
    } else {
      EXPECT_EQ(job.outcome.status, B_OK);
      EXPECT_EQ(ReadFile(job.path), job.new_text);
      EXPECT_TRUE(FlushCovers(job));
    }
  }
  ExpectNothingLeft(folders);
}

TEST_F(BatchTest, AReplacementThatNeverRenamesHoldsNoFlushBackForLong) {
  std::vector<Job> jobs = Jobs({"a"}, 2);
  // Opened, and then left waiting for good: the other one's flush may wait for its rename a
  // little, not until it ends.
  FileReplacement idle;
  ASSERT_EQ(idle.SetTo(BEntry(jobs[0].path.c_str())).status, B_OK);
  std::vector<Job> other = {jobs[1]};
  const auto began = std::chrono::steady_clock::now();
  RunAtOnce(&other);
  EXPECT_EQ(other[0].outcome.status, B_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(FlushCovers(other[0]));
}

}  // namespace batch_tests

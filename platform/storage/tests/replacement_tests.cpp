#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Resolve.h"
#include "testsupport/Files.h"

using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::TemporariesOf;
using test_support::WriteFile;

namespace {

struct SeamReset {
  ~SeamReset() { storage_testing::SetNamelessFilesAllowed(true); }
};

void ExpectNothingLeft(const std::string& dir, pid_t pid = ::getpid()) {
  EXPECT_TRUE(TemporariesOf(pid).empty());
  EXPECT_TRUE(test_support::Entries(dir, ".qb", ".tmp").empty());
}

// Writes `text` as the file's new content through a replacement, committing it or not.
status_t Replace(const std::string& path, const std::string& text, bool commit) {
  FileReplacement replacement;
  status_t status = replacement.SetTo(path.c_str());
  if (status == B_OK) status = replacement.CheckReplaceable();
  if (status == B_OK) status = replacement.Create();
  if (status != B_OK) return status;
  if (replacement.Output().Write(text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return B_ERROR;
  }
  return commit ? replacement.Commit() : B_OK;
}

TEST(FileReplacement, CommittedTakesThePlaceOtherwiseNothingChanges) {
  SeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  for (bool nameless : {true, false}) {
    for (bool commit : {true, false}) {
      SCOPED_TRACE(std::string(nameless ? "nameless" : "named") + (commit ? ", committed" : ""));
      ASSERT_TRUE(WriteFile(path, "old"));
      ASSERT_EQ(::chmod(path.c_str(), 0641), 0);
      struct stat before, after;
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      storage_testing::SetNamelessFilesAllowed(nameless);
      EXPECT_EQ(Replace(path, "new", commit), B_OK);
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(ReadFile(path), commit ? "new" : "old");
      EXPECT_EQ(after.st_ino != before.st_ino, commit);
      EXPECT_EQ(after.st_mode & 07777, 0641u);
      ExpectNothingLeft(dir.path());
    }
  }
}

TEST(FileReplacement, FailuresSayWhichStepFailed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteFile(dir.File("f"), "x"));
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("sub/g"), "y"));
  ASSERT_EQ(::symlink("sub", dir.File("to-sub").c_str()), 0);
  struct Case {
    std::string path;
  } cases[] = {{dir.File("missing")}, {dir.File("dangling")}, {dir.File("fifo")},
               {"relative"},          {dir.path() + "/"},     {dir.File("missing/f")},
               {dir.File("to-sub")},  {dir.File("f/")},       {dir.File("sub/..")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileReplacement replacement;
    EXPECT_NE(replacement.SetTo(c.path.c_str()), B_OK);
    EXPECT_EQ(replacement.FailedStep(), FileReplacement::kOpening);
    EXPECT_NE(replacement.Create(), B_OK);
    EXPECT_EQ(replacement.FailedStep(), FileReplacement::kOpening) << "the first failure counts";
  }
  EXPECT_EQ(ReadFile(dir.File("f")), "x");
  EXPECT_EQ(ReadFile(dir.File("sub/g")), "y");
  ExpectNothingLeft(dir.path());
}

// The caller's own links, the file's and its folders', are followed: the file they lead to is
// replaced, and the links stay.
TEST(FileReplacement, TheCallersOwnLinksAreFollowed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub", dir.File("to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("to-sub/g", dir.File("to-g").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("to-sub/../to-sub/./g").c_str(), dir.File("absolute").c_str()), 0);
  for (const char* path : {"to-sub/g", "to-g", "absolute", "sub/../to-g"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(WriteFile(dir.File("sub/g"), "old"));
    EXPECT_EQ(Replace(dir.File(path), "new", true), B_OK);
    EXPECT_EQ(ReadFile(dir.File("sub/g")), "new");
    struct stat st;
    ASSERT_EQ(::lstat(dir.File("to-g").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ExpectNothingLeft(dir.path());
    ExpectNothingLeft(dir.File("sub"));
  }
}

// Paths resolved through descriptors: what they lead to, and where they fail.
TEST(ResolvePath, CanonicalPathsLoopsAndLinksOfAnotherUsers) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("sub/f"), "x"));
  ASSERT_EQ(::symlink("sub", dir.File("to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling").c_str()), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    // The unprivileged user's link to root's file, and to a file of their own.
    ASSERT_EQ(::symlink("sub/f", dir.File("theirs").c_str()), 0);
    ASSERT_EQ(::lchown(dir.File("theirs").c_str(), test_support::kNobody, test_support::kNogroup),
              0);
    ASSERT_TRUE(WriteFile(dir.File("own"), "y"));
    ASSERT_EQ(::chown(dir.File("own").c_str(), test_support::kNobody, test_support::kNogroup), 0);
    ASSERT_EQ(::symlink("own", dir.File("to-own").c_str()), 0);
    ASSERT_EQ(::lchown(dir.File("to-own").c_str(), test_support::kNobody, test_support::kNogroup),
              0);
  }
  struct Case {
    std::string path;
    status_t status;
    std::string resolved;  // when B_OK
    std::string leaf;
    bool needs_root;
  } cases[] = {
      {dir.File("sub/f"), B_OK, dir.File("sub/f"), "f", false},
      {dir.File("to-sub/f"), B_OK, dir.File("sub/f"), "f", false},
      {dir.File("to-sub/../to-sub/./f"), B_OK, dir.File("sub/f"), "f", false},
      {dir.path() + "//sub//f", B_OK, dir.File("sub/f"), "f", false},
      {dir.File("sub/.."), B_OK, dir.path(), "", false},
      {"/", B_OK, "/", "", false},
      {"/..", B_OK, "/", "", false},
      {dir.File("loop"), -ELOOP, "", "", false},
      {dir.File("dangling"), -ENOENT, "", "", false},
      {dir.File("sub/f/x"), -ENOTDIR, "", "", false},
      {"relative", B_BAD_VALUE, "", "", false},
      {dir.File("theirs"), B_LINK_NOT_TRUSTED, "", "", true},
      {dir.File("to-own"), B_OK, dir.File("own"), "own", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.path);
    ResolvedPath resolved;
    EXPECT_EQ(resolve_path(c.path.c_str(), &resolved), c.status);
    if (c.status != B_OK) {
      EXPECT_EQ(resolved.directory_fd, -1) << "left open on failure";
      continue;
    }
    EXPECT_EQ(resolved.path, c.resolved);
    EXPECT_EQ(resolved.leaf, c.leaf);
    struct stat st;
    ASSERT_EQ(::stat(c.resolved.c_str(), &st), 0);
    EXPECT_EQ(resolved.entry_stat.st_ino, st.st_ino);
    ASSERT_GE(resolved.directory_fd, 0);
    ::close(resolved.directory_fd);
  }
}

// A host program's own dispositions of the terminating signals stay as they are.
std::atomic<int> g_host_calls{0};
void HostHandler(int) { ++g_host_calls; }

TEST(FileReplacement, AHostsSignalHandlingIsLeftAlone) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  ASSERT_TRUE(WriteFile(path, "old"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction host = {};
    host.sa_handler = HostHandler;
    sigemptyset(&host.sa_mask);
    if (::sigaction(SIGTERM, &host, nullptr) != 0) ::_exit(10);
    if (::signal(SIGHUP, SIG_IGN) == SIG_ERR) ::_exit(11);
    storage_testing::SetNamelessFilesAllowed(false);
    {
      FileReplacement replacement;
      if (replacement.SetTo(path.c_str()) != B_OK || replacement.Create() != B_OK) ::_exit(12);
      struct sigaction now = {};
      ::sigaction(SIGTERM, nullptr, &now);
      if (now.sa_handler != HostHandler) ::_exit(13);
      ::sigaction(SIGHUP, nullptr, &now);
      if (now.sa_handler != SIG_IGN) ::_exit(14);
      // The host's handler runs, the process goes on, and the new file is still there for the
      // replacement to finish.
      ::raise(SIGTERM);
      ::raise(SIGHUP);
      if (g_host_calls != 1) ::_exit(15);
      if (TemporariesOf(::getpid()).size() != 1) ::_exit(16);
      if (replacement.Output().Write("new", 3) != 3 || replacement.Commit() != B_OK) ::_exit(17);
    }
    ::_exit(TemporariesOf(::getpid()).empty() ? 0 : 18);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), "new");
  ExpectNothingLeft(dir.path(), child);
}

}  // namespace

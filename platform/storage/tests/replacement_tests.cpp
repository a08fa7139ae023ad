#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Resolve.h"
#include "platform/storage/tests/BlockReads.h"
#include "testsupport/Files.h"
#include "testsupport/Mounts.h"
#include "testsupport/StorageSeams.h"

using test_support::InPrivateMounts;
using test_support::InTmp;
using test_support::OnTheFileSystemOfTmp;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::SmallFileSystem;
using test_support::TemporariesOf;
using test_support::WriteFile;

namespace {

void ExpectNothingLeft(const std::string& dir, pid_t pid = ::getpid()) {
  EXPECT_TRUE(TemporariesOf(pid).empty());
  EXPECT_TRUE(test_support::Entries(dir, ".qb", ".tmp").empty());
}

// Writes `text` as the file's new content through a replacement, which commits it unless `keep`
// has the content function keep the file instead. *calls, when given, counts the content
// function's calls.
FileReplacement::Outcome Replace(const std::string& path, const std::string& text,
                                 bool keep = false, int* calls = nullptr) {
  const std::string old_content = ReadFile(path);
  FileReplacement replacement;
  const FileReplacement::Outcome opened = replacement.SetTo(BEntry(path.c_str()));
  if (opened.status != B_OK) return opened;
  return replacement.Replace([&](BFile& source, BFile& output) -> status_t {
    if (calls != nullptr) ++*calls;
    // Handed the whole file from its start, whichever call this is.
    std::string read(old_content.size() + 1, '\0');
    if (source.Read(read.data(), read.size()) != static_cast<ssize_t>(old_content.size()) ||
        read.compare(0, old_content.size(), old_content) != 0) {
      return B_ERROR;
    }
    const ssize_t written = output.Write(text.data(), text.size());
    if (written < 0) return static_cast<status_t>(written);
    if (written != static_cast<ssize_t>(text.size())) return B_ERROR;
    return keep ? B_KEEP_FILE : B_OK;
  });
}

// Lines of 'q' with a byte that is not ASCII now and then: content that fills several buffers.
std::string LargeContent(size_t size) {
  std::string content(size, 'q');
  for (size_t i = 50; i < size; i += 51) content[i] = '\n';
  for (size_t i = 7; i < size; i += 97) content[i] = '\xE9';
  return content;
}

// Where the new file was at the moments of Commit that the step function sees: how often it was
// about to be named, and whether its path was in /tmp, and its file system, just before the
// rename.
struct SeenInCommit {
  int namings = 0;
  bool in_tmp_before_rename = false;
  dev_t device_before_rename = 0;
  bool renamed = false;
};
SeenInCommit g_seen;

void NoteWhereTheNewFileIs(storage_testing::ReplaceStep step, int fd) {
  if (step == storage_testing::ReplaceStep::BEFORE_NAMING) ++g_seen.namings;
  if (step == storage_testing::ReplaceStep::BEFORE_RENAME) {
    g_seen.renamed = true;
    g_seen.in_tmp_before_rename = InTmp(fd);
    struct stat st;
    if (::fstat(fd, &st) == 0) g_seen.device_before_rename = st.st_dev;
  }
}

TEST(FileReplacement, CommittedTakesThePlaceOtherwiseNothingChanges) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  for (bool nameless : {true, false}) {
    for (bool commit : {true, false}) {
      SCOPED_TRACE(std::string(nameless ? "nameless" : "named") + (commit ? ", committed" : ", kept"));
      ASSERT_TRUE(WriteFile(path, "old"));
      ASSERT_EQ(::chmod(path.c_str(), 0641), 0);
      struct stat before, after;
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      storage_testing::SetNamelessFilesAllowed(nameless);
      const FileReplacement::Outcome outcome = Replace(path, "new", !commit);
      EXPECT_EQ(outcome.status, commit ? B_OK : B_KEEP_FILE);
      EXPECT_EQ(outcome.step, FileReplacement::NO_FAILURE);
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
    const FileReplacement::Outcome opened = replacement.SetTo(BEntry(c.path.c_str()));
    EXPECT_NE(opened.status, B_OK);
    EXPECT_EQ(opened.step, FileReplacement::OPENING);
    bool made = false;
    const FileReplacement::Outcome replaced = replacement.Replace([&](BFile&, BFile&) {
      made = true;
      return B_OK;
    });
    EXPECT_FALSE(made);
    EXPECT_EQ(replaced.step, FileReplacement::OPENING) << "the first failure counts";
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
    EXPECT_EQ(Replace(dir.File(path), "new").status, B_OK);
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
    ASSERT_EQ(::lchown(dir.File("theirs").c_str(), test_support::NOBODY, test_support::NOGROUP),
              0);
    ASSERT_TRUE(WriteFile(dir.File("own"), "y"));
    ASSERT_EQ(::chown(dir.File("own").c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
    ASSERT_EQ(::symlink("own", dir.File("to-own").c_str()), 0);
    ASSERT_EQ(::lchown(dir.File("to-own").c_str(), test_support::NOBODY, test_support::NOGROUP),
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
      if (replacement.SetTo(BEntry(path.c_str())).status != B_OK) ::_exit(12);
      const FileReplacement::Outcome outcome = replacement.Replace([](BFile&, BFile& output) {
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
        return output.Write("new", 3) == 3 ? B_OK : B_ERROR;
      });
      if (outcome.status != B_OK) ::_exit(17);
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

// A FIFO that no program writes would hang a plain open for reading: it is refused at once, as
// is a link to it, and stays what it was.
TEST(FileReplacement, AFifoIsRefusedAtOnceAndStaysAFifo) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("fifo", dir.File("to-fifo").c_str()), 0);
  ::alarm(20);  // blocking on the FIFO would end the test here instead of hanging it
  for (const char* leaf : {"fifo", "to-fifo"}) {
    SCOPED_TRACE(leaf);
    FileReplacement replacement;
    const FileReplacement::Outcome opened = replacement.SetTo(BEntry(dir.File(leaf).c_str()));
    EXPECT_EQ(opened.status, B_NOT_A_FILE);
    EXPECT_EQ(opened.step, FileReplacement::OPENING);
  }
  ::alarm(0);
  struct stat st;
  ASSERT_EQ(::lstat(dir.File("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ExpectNothingLeft(dir.path());
}

// SIGINT, SIGTERM and SIGHUP remove a named new file, in /tmp or beside the file, and end the
// process as they would have; a nameless one leaves nothing whatever ends the process.
TEST(FileReplacement, ATerminatingSignalRemovesTheNamedNewFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  SmallFileSystem fs(dir.File("mnt"), "1m");
  struct Case {
    const char* name;
    int signal;
    bool nameless;
    bool beside;  // on another file system than /tmp: the new file is made beside the file
  } cases[] = {
      {"SIGINT, named in /tmp", SIGINT, false, false},
      {"SIGTERM, named in /tmp", SIGTERM, false, false},
      {"SIGHUP, named in /tmp", SIGHUP, false, false},
      {"SIGTERM, nameless", SIGTERM, true, false},
      {"SIGKILL, nameless", SIGKILL, true, false},
      {"SIGTERM, named beside the file", SIGTERM, false, true},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.beside && !fs.mounted()) {
      skipped = true;
      continue;
    }
    const std::string where = c.beside ? dir.File("mnt") : dir.path();
    const std::string path = where + "/f";
    ASSERT_TRUE(WriteFile(path, "old"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      storage_testing::SetNamelessFilesAllowed(c.nameless);
      FileReplacement replacement;
      if (replacement.SetTo(BEntry(path.c_str())).status != B_OK) ::_exit(10);
      replacement.Replace([&](BFile&, BFile& output) {
        if (output.Write("new", 3) != 3 || output.Flush() != B_OK) ::_exit(11);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(12);
        for (;;) ::pause();
        return B_OK;
      });
      ::_exit(13);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(started) << "the child never made its new file";
    // A named new file is there to be removed: the row tests what it says.
    if (started && !c.nameless) {
      EXPECT_EQ(TemporariesOf(child).size() + test_support::Entries(where, ".qb", ".tmp").size(),
                1u);
    }
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "ended with status " << status;
    EXPECT_EQ(ReadFile(path), "old");
    ExpectNothingLeft(where, child);
  }
  if (skipped) GTEST_SKIP() << "the row beside the file needs a tmpfs: " << fs.why();
}

// A file on another file system than /tmp: its new file is made beside it, never in /tmp.
TEST(FileReplacement, AFileOnAnotherFileSystemIsReplacedFromBesideIt) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  SmallFileSystem fs(dir.File("mnt"), "4m");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.why();
  ASSERT_FALSE(OnTheFileSystemOfTmp(dir.File("mnt")));
  struct stat mnt;
  ASSERT_EQ(::stat(dir.File("mnt").c_str(), &mnt), 0);
  const std::string path = dir.File("mnt/f");
  const std::string content = LargeContent(FILE_BUFFER_SIZE + 1000);
  storage_testing::SetReplaceStepFunction(NoteWhereTheNewFileIs);
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    storage_testing::SetNamelessFilesAllowed(nameless);
    g_seen = SeenInCommit();
    EXPECT_EQ(Replace(path, content).status, B_OK);
    EXPECT_TRUE(g_seen.renamed);
    EXPECT_EQ(g_seen.device_before_rename, mnt.st_dev);
    EXPECT_TRUE(ReadFile(path) == content);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ExpectNothingLeft(dir.File("mnt"));
  }
}

// /tmp on the file's own file system but mounted apart from it (a bind mount): neither a rename
// nor a link reaches the file's folder from there, so the content is copied into a new file
// beside the file, which is given the metadata and named in its turn.
TEST(FileReplacement, ATmpMountedApartIsCopiedBesideTheFile) {
  ScratchDir dir("/var/tmp");
  ASSERT_TRUE(dir.ok());
  if (!OnTheFileSystemOfTmp(dir.path())) GTEST_SKIP() << "/var/tmp is not on /tmp's file system";
  const std::string path = dir.File("f");
  const std::string content = LargeContent(FILE_BUFFER_SIZE + 1000);
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    const int code = InPrivateMounts([&] {
      if (::mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) != 0) return 200;
      storage_testing::SetNamelessFilesAllowed(nameless);
      storage_testing::SetReplaceStepFunction(NoteWhereTheNewFileIs);
      g_seen = SeenInCommit();
      if (Replace(path, content).status != B_OK) return 1;
      if (!g_seen.renamed || g_seen.in_tmp_before_rename) return 2;
      // A nameless file is about to be named twice: in /tmp, where the link fails, and beside.
      if (g_seen.namings != (nameless ? 2 : 0)) return 3;
      if (!TemporariesOf(::getpid()).empty()) return 4;
      return 0;
    });
    if (code < 0 || code == 200) GTEST_SKIP() << "cannot bind-mount /tmp in a namespace here";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ReadFile(path) == content);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(test_support::Entries(dir.path(), ".qb", ".tmp").empty());
  }
}

std::atomic<int> g_writes_to_tmp{0};
std::atomic<int> g_tmp_error{ENOSPC};
std::atomic<bool> g_full_everywhere{false};

// Fails every write into /tmp with g_tmp_error, and every write at all with ENOSPC while
// g_full_everywhere is set.
ssize_t WriteWithFullDisks(int fd, const void* data, size_t size) {
  const bool in_tmp = InTmp(fd);
  if (in_tmp) ++g_writes_to_tmp;
  if (in_tmp || g_full_everywhere) {
    errno = in_tmp ? g_tmp_error.load() : ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

// No room in /tmp once writing has begun: the replacement drops what it made there and starts
// again beside the file; any other failure, or no room beside the file either, is the answer.
TEST(FileReplacement, NoRoomLeftInTmpStartsAgainBesideTheFile) {
  test_support::StorageSeamReset reset;
  ScratchDir dir("/var/tmp");
  ASSERT_TRUE(dir.ok());
  if (!OnTheFileSystemOfTmp(dir.path())) GTEST_SKIP() << "/var/tmp is not on /tmp's file system";
  const std::string path = dir.File("f");
  const std::string content = LargeContent(3 * FILE_BUFFER_SIZE + 1000);
  struct Case {
    const char* name;
    bool nameless;
    int tmp_error;
    bool everywhere;
    status_t expected;
    int calls;  // of the content function: a second one beside the file
  } cases[] = {
      {"nameless", true, ENOSPC, false, B_OK, 2},
      {"named", false, ENOSPC, false, B_OK, 2},
      {"over quota", true, EDQUOT, false, B_OK, 2},
      {"no room beside the file either", true, ENOSPC, true, -ENOSPC, 2},
      {"no room beside the file either, named", false, ENOSPC, true, -ENOSPC, 2},
      {"a failure of the disk is not taken for want of room", true, EIO, false, -EIO, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, "old"));
    g_writes_to_tmp = 0;
    g_tmp_error = c.tmp_error;
    g_full_everywhere = c.everywhere;
    storage_testing::SetNamelessFilesAllowed(c.nameless);
    storage_testing::SetWriteFunction(WriteWithFullDisks);
    int calls = 0;
    const FileReplacement::Outcome outcome = Replace(path, content, false, &calls);
    storage_testing::SetWriteFunction(nullptr);
    EXPECT_EQ(outcome.status, c.expected);
    EXPECT_EQ(outcome.step, c.expected == B_OK ? FileReplacement::NO_FAILURE
                                               : FileReplacement::WRITING);
    EXPECT_EQ(calls, c.calls);
    EXPECT_GT(g_writes_to_tmp.load(), 0) << "the new file was never in /tmp";
    EXPECT_TRUE(ReadFile(path) == (c.expected == B_OK ? content : std::string("old")));
    ExpectNothingLeft(dir.path());
  }
}

// A /tmp too small for the new file, or read-only: the file is replaced from beside it, and
// nothing is left in /tmp.
TEST(FileReplacement, ASmallOrReadOnlyTmpReplacesFromBesideTheFile) {
  ScratchDir dir("/var/tmp");  // outside /tmp, since /tmp is what the child mounts over
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  const std::string content = LargeContent(FILE_BUFFER_SIZE);
  struct Case {
    const char* name;
    bool small;  // a 64 KiB tmpfs; otherwise /tmp read-only
    bool nameless;
  } cases[] = {
      {"a 64 KiB tmpfs", true, true},
      {"a 64 KiB tmpfs, named files", true, false},
      {"read-only", false, true},
      {"read-only, named files", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, "old"));
    const int code = InPrivateMounts([&] {
      if (c.small && ::mount("none", "/tmp", "tmpfs", 0, "size=64k,mode=1777") != 0) return 200;
      if (!c.small && (::mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) != 0 ||
                       ::mount(nullptr, "/tmp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                               nullptr) != 0)) {
        return 200;
      }
      storage_testing::SetNamelessFilesAllowed(c.nameless);
      storage_testing::SetReplaceStepFunction(NoteWhereTheNewFileIs);
      g_seen = SeenInCommit();
      if (Replace(path, content).status != B_OK) return 1;
      if (!g_seen.renamed || g_seen.in_tmp_before_rename) return 2;
      if (!TemporariesOf(::getpid()).empty()) return 3;
      return 0;
    });
    if (code < 0 || code == 200) GTEST_SKIP() << "cannot mount over /tmp in a namespace here";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ReadFile(path) == content);
    EXPECT_TRUE(test_support::Entries(dir.path(), ".qb", ".tmp").empty());
  }
}

// The new file has its owner, group, mode and attributes before anyone can see it.
struct SeenBeforeNaming {
  bool seen = false;
  struct stat st = {};
  std::string comment;
};
SeenBeforeNaming g_before_naming;

void LookBeforeNaming(storage_testing::ReplaceStep step, int fd) {
  if (step != storage_testing::ReplaceStep::BEFORE_NAMING) return;
  g_before_naming.seen = ::fstat(fd, &g_before_naming.st) == 0;
  char value[16];
  const ssize_t n = ::fgetxattr(fd, "user.comment", value, sizeof value);
  g_before_naming.comment = n > 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

TEST(FileReplacement, OwnerModeAndAttributesAreOnTheNewFileBeforeItIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  struct Case {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } cases[] = {
      {0640, test_support::NOBODY, test_support::NOGROUP},
      {04755, test_support::NOBODY, test_support::NOGROUP},
      {02664, 0, test_support::NOGROUP},
  };
  storage_testing::SetReplaceStepFunction(LookBeforeNaming);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(WriteFile(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const bool attributes = test_support::SupportsUserAttributes(path);
    if (attributes) {
      ASSERT_EQ(::setxattr(path.c_str(), "user.comment", "kept", 4, 0), 0);
    }
    g_before_naming = SeenBeforeNaming();
    ASSERT_EQ(Replace(path, "new").status, B_OK);
    if (!g_before_naming.seen) GTEST_SKIP() << "no nameless files in /tmp here";
    EXPECT_EQ(g_before_naming.st.st_nlink, 0u) << "the new file had a name already";
    EXPECT_EQ(g_before_naming.st.st_uid, c.uid);
    EXPECT_EQ(g_before_naming.st.st_gid, c.gid);
    EXPECT_EQ(g_before_naming.st.st_mode & 07777, c.mode);
    if (attributes) {
      EXPECT_EQ(g_before_naming.comment, "kept");
    }
    EXPECT_EQ(ReadFile(path), "new");
    ExpectNothingLeft(dir.path());
  }
}

}  // namespace

// What a folder watcher (a file manager's view) is told while the file is replaced: the file's
// own name must never be reported gone, or the view takes the new file for another one (it drops
// the icon and adds a new one at the end of the view). Only the new file moves onto the name;
// the hidden names come and go.
TEST(FileReplacement, AFolderWatcherNeverSeesTheFilesNameGo) {
  test_support::StorageSeamReset reset;
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path, "old"));
    storage_testing::SetNamelessFilesAllowed(nameless);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
              0);
    EXPECT_EQ(Replace(path, "new").status, B_OK);
    EXPECT_EQ(ReadFile(path), "new");
    std::vector<std::string> removed_names, names_moved_in;
    alignas(struct inotify_event) char events[16384];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        const std::string name = event->len > 0 ? event->name : "";
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) removed_names.push_back(name);
        if (event->mask & IN_MOVED_TO) names_moved_in.push_back(name);
        at += sizeof(struct inotify_event) + event->len;
      }
    }
    ::close(watch);
    EXPECT_EQ(std::count(removed_names.begin(), removed_names.end(), "notes.txt"), 0);
    EXPECT_EQ(std::count(names_moved_in.begin(), names_moved_in.end(), "notes.txt"), 1);
    ExpectNothingLeft(dir.path());
  }
}

TEST(FileReplacement, TheOldFilesPagesLeaveTheCacheAsItIsRead) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string content = LargeContent(16 * FILE_BUFFER_SIZE);
  const std::string path = dir.Put("big.txt", content);
  if (!test_support::DropsCachedPages(path))
    GTEST_SKIP() << "the scratch file system keeps its pages";
  ASSERT_EQ(ReadFile(path), content);  // cached again
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GE(test_support::CachedPages(path), content.size() / page * 9 / 10);

  FileReplacement replacement;
  ASSERT_EQ(replacement.SetTo(BEntry(path.c_str())).status, B_OK);
  size_t cached_after_reading = 0;
  const FileReplacement::Outcome outcome =
      replacement.Replace([&](BFile& source, BFile& output) -> status_t {
        std::string read;
        const status_t status = storage_tests::ReadThrough(&source, &read);
        if (status != B_OK) return status;
        if (read != content) return B_ERROR;
        // Once read through, the file about to be replaced no longer fills the cache.
        cached_after_reading = test_support::CachedPages(source.FileDescriptor());
        return output.Write("new", 3) == 3 ? B_OK : B_ERROR;
      });
  EXPECT_EQ(outcome.status, B_OK);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_LE(cached_after_reading, 2 * FILE_BUFFER_SIZE / page);
}

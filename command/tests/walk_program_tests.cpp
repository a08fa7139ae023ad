// build/bin/quillbyte walking trees as projects hold them: a git work tree made with the git
// command (its own folder, what it ignores, what .gitattributes marks), hidden entries, links,
// FIFOs, paths far longer than one system call takes, and the names of one file (hard links).
// Each run has a home of the test's own, so that no git setting of the user's takes part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_child::Result;
using test_support::ReadFile;
using test_support::WriteFile;

// A folder name of 200 bytes: 30 of them nest a file some 6 KiB deep, past PATH_MAX.
const std::string LONG_NAME(200, 'd');

class WalkTest : public test_support::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
  }

  std::vector<std::string> Env() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + home_, "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
  }

  Result Quillbyte(const std::vector<std::string>& args, const std::string& cwd) const {
    std::vector<std::string> argv = {QB_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    Result result = test_child::Run(argv, Env(), cwd, 120);
    EXPECT_TRUE(result.started) << "cannot run " << QB_PROGRAM;
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  Result Git(const std::vector<std::string>& args, const std::string& cwd) const {
    std::vector<std::string> argv = {"/usr/bin/git", "-c", "user.name=Test", "-c",
                                     "user.email=test@example.org"};
    argv.insert(argv.end(), args.begin(), args.end());
    Result result = test_child::Run(argv, Env(), cwd, 120);
    EXPECT_TRUE(result.started) << "cannot run git";
    return result;
  }

  // The paths that `check -r` lists, in its order.
  std::vector<std::string> Checked(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {"check", "-r"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Result run = Quillbyte(argv, cwd);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> paths;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(0, line.find('\t')));
    return paths;
  }

  const std::string home_ = File("home");
};

// Folders `depth` deep under `base`, each named LONG_NAME, made one from the other through
// descriptors; returns the deepest one's path, relative to `base`'s folder as "base/...".
std::string MakeDeepFolders(const std::string& base, const std::string& shown, int depth) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = shown;
  for (int level = 0; level < depth && fd >= 0; ++level) {
    ::mkdirat(fd, LONG_NAME.c_str(), 0755);
    const int next = ::openat(fd, LONG_NAME.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/" + LONG_NAME;
  }
  if (fd >= 0) ::close(fd);
  return path;
}

// The folder `depth` deep under `base`, opened one folder at a time.
int OpenDeep(const std::string& base, int depth) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int next = ::openat(fd, LONG_NAME.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

bool WriteDeep(const std::string& base, int depth, const std::string& leaf,
               const std::string& text) {
  const int folder = OpenDeep(base, depth);
  if (folder < 0) return false;
  const int fd = ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(folder);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string ReadDeep(const std::string& base, int depth, const std::string& leaf) {
  const int folder = OpenDeep(base, depth);
  if (folder < 0) return "(no folder)";
  const int fd = ::openat(folder, leaf.c_str(), O_RDONLY | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return "(no file)";
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  return text;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The whole of a project as a user meets it: after `convert -r --eol crlf .`, git sees only the
// files that should change, its own folder is as it was, and each entry left out is counted.
TEST_F(WalkTest, AGitWorkTreeKeepsWhatGitKeeps) {
  const std::string repo = File("repo");
  ASSERT_EQ(::mkdir(repo.c_str(), 0755), 0);
  ASSERT_EQ(Git({"init", "-q", "."}, repo).exit_code, 0);
  const auto put = [&](const std::string& leaf, const std::string& text) {
    ASSERT_TRUE(WriteFile(repo + "/" + leaf, text)) << leaf;
  };
  ASSERT_EQ(::mkdir((repo + "/src").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((repo + "/build").c_str(), 0755), 0);
  put("a.txt", "one\ntwo\n");
  put("src/s.txt", "source\n");
  put(".gitignore", "build/\n*.log\n");
  put("build/out.txt", "built\n");
  put("run.log", "logged\n");
  put(".gitattributes", "fixture.txt -text\n");
  put("src/fixture.txt", "fixture\n");
  put(".hidden", "hidden\n");
  put("linked-a.txt", "linked\n");
  ASSERT_EQ(::link((repo + "/linked-a.txt").c_str(), (repo + "/linked-b.txt").c_str()), 0);
  put("half.txt", "half\n");
  ASSERT_EQ(::link((repo + "/half.txt").c_str(), File("half elsewhere.txt").c_str()), 0);
  ASSERT_TRUE(WriteFile(File("outside.txt"), "outside\n"));
  ASSERT_EQ(::symlink(File("outside.txt").c_str(), (repo + "/out-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (repo + "/dangling").c_str()), 0);
  ASSERT_EQ(Git({"add", "-A"}, repo).exit_code, 0);
  ASSERT_EQ(Git({"commit", "-q", "-m", "start"}, repo).exit_code, 0);
  // Past what git itself can reach, and a FIFO, which git does not keep.
  ASSERT_EQ(::mkdir((repo + "/deep").c_str(), 0755), 0);
  MakeDeepFolders(repo + "/deep", "", 30);
  ASSERT_TRUE(WriteDeep(repo + "/deep", 30, "long.txt", "far\naway\n"));
  ASSERT_EQ(::mkfifo((repo + "/fifo").c_str(), 0644), 0);
  const std::string head = ReadFile(repo + "/.git/HEAD");
  const std::string config = ReadFile(repo + "/.git/config");
  const std::string hook = ReadFile(repo + "/.git/hooks/pre-commit.sample");

  const Result run = Quillbyte({"convert", "-r", "--eol", "crlf", "."}, repo);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "quillbyte: ./half.txt: held back, left as it was: 1 other name (a hard link), which "
            "would keep the old text (--force converts it all the same)\n");
  EXPECT_EQ(run.out,
            "4 converted, 0 already right, 0 passed over (binary), 1 held back, 0 failed\n"
            "10 left out: 1 version control; 3 hidden; 3 ignored; 1 link, not followed; 2 not "
            "regular files\n");

  const Result status = Git({"status", "--porcelain"}, repo);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  // (git itself cannot reach into deep/, and so leaves it unnamed.)
  EXPECT_EQ(Lines(status.out), (std::set<std::string>{" M a.txt", " M linked-a.txt",
                                                      " M linked-b.txt", " M src/s.txt"}));
  const Result fsck = Git({"fsck", "--no-progress"}, repo);
  EXPECT_EQ(fsck.exit_code, 0) << fsck.out << fsck.err;
  EXPECT_EQ(fsck.out, "");
  EXPECT_EQ(ReadFile(repo + "/.git/HEAD"), head);
  EXPECT_EQ(ReadFile(repo + "/.git/config"), config);
  EXPECT_EQ(ReadFile(repo + "/.git/hooks/pre-commit.sample"), hook);
  EXPECT_EQ(ReadFile(repo + "/a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadFile(repo + "/build/out.txt"), "built\n");
  EXPECT_EQ(ReadFile(repo + "/src/fixture.txt"), "fixture\n");
  EXPECT_EQ(ReadFile(File("outside.txt")), "outside\n");
  EXPECT_EQ(ReadDeep(repo + "/deep", 30, "long.txt"), "far\r\naway\r\n");
  // The two names, both in the run, are still one file, and hold the converted text.
  const struct stat a = StatOf(repo + "/linked-a.txt");
  const struct stat b = StatOf(repo + "/linked-b.txt");
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
  EXPECT_EQ(ReadFile(repo + "/linked-b.txt"), "linked\r\n");
  EXPECT_EQ(ReadFile(File("half elsewhere.txt")), "half\n");

  // -v names each entry left out, before the files.
  const Result verbose = Quillbyte({"convert", "-rv", "--eol", "crlf", "--", "."}, repo);
  EXPECT_EQ(verbose.out.substr(0, verbose.out.find("./a.txt: already right")),
            "./.git: left out: a folder of version control\n"
            "./.gitattributes: left out: hidden (--hidden walks it)\n"
            "./.gitignore: left out: hidden (--hidden walks it)\n"
            "./.hidden: left out: hidden (--hidden walks it)\n"
            "./build: left out: ignored by git (--no-ignore walks it)\n"
            "./dangling: passed over: not a regular file (a link to nothing)\n"
            "./fifo: passed over: not a regular file (a FIFO)\n"
            "./out-link: link, not followed (--follow-links follows it)\n"
            "./run.log: left out: ignored by git (--no-ignore walks it)\n"
            "./src/fixture.txt: left out: marked -text or binary in .gitattributes "
            "(--no-ignore walks it)\n");
}

// Each of the walk's rules, and the option or PATH that lifts it.
TEST_F(WalkTest, EachRuleAndWhatLiftsIt) {
  const std::string repo = File("repo");
  ASSERT_EQ(::mkdir(repo.c_str(), 0755), 0);
  ASSERT_EQ(Git({"init", "-q", "."}, repo).exit_code, 0);
  for (const char* folder : {"build", ".hidden-dir", ".hg", "CVS", "sub", "sub/inner"})
    ASSERT_EQ(::mkdir((repo + "/" + folder).c_str(), 0755), 0) << folder;
  for (const char* leaf : {"a.txt", "keep.txt", ".hidden.txt", ".hidden-dir/h.txt",
                           "build/out.txt", "x.log", "y.tmp", "data.bin", ".hg/store.txt",
                           "CVS/Entries", "sub/b.txt", "sub/inner/c.txt"})
    ASSERT_TRUE(WriteFile(repo + "/" + leaf, "text\n")) << leaf;
  ASSERT_TRUE(WriteFile(repo + "/.gitignore", "/build/\n"));
  ASSERT_TRUE(WriteFile(repo + "/.gitattributes", "*.bin binary\n"));
  ASSERT_TRUE(WriteFile(repo + "/.git/info/exclude", "*.log\n"));
  ASSERT_TRUE(WriteFile(home_ + "/ignored-everywhere", "*.tmp\n"));
  ASSERT_EQ(Git({"config", "core.excludesFile", home_ + "/ignored-everywhere"}, repo).exit_code,
            0);
  ASSERT_EQ(::symlink("a.txt", (repo + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (repo + "/link-folder").c_str()), 0);
  ASSERT_EQ(::symlink("..", (repo + "/sub/up").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> listed;
  } cases[] = {
      {"the rules", {"."}, {"./a.txt", "./keep.txt", "./sub/b.txt", "./sub/inner/c.txt"}},
      {"--hidden",
       {"--hidden", "."},
       {"./.gitattributes", "./.gitignore", "./.hidden.txt", "./a.txt", "./keep.txt",
        "./.hidden-dir/h.txt", "./sub/b.txt", "./sub/inner/c.txt"}},
      {"--no-ignore",
       {"--no-ignore", "."},
       {"./a.txt", "./data.bin", "./keep.txt", "./x.log", "./y.tmp", "./build/out.txt",
        "./sub/b.txt", "./sub/inner/c.txt"}},
      {"--exclude on names and on a path below the PATH",
       {"--exclude", "keep.*", "--exclude=sub/inner", "."},
       {"./a.txt", "./sub/b.txt"}},
      {"--follow-links, a link round in a circle passed over",
       {"--follow-links", "."},
       {"./a.txt", "./keep.txt", "./link.txt", "./link-folder/b.txt",
        "./link-folder/inner/c.txt", "./sub/b.txt", "./sub/inner/c.txt"}},
      {"a folder of version control named", {".hg"}, {".hg/store.txt"}},
      {"an ignored folder named", {"build"}, {"build/out.txt"}},
      {"a folder inside the work tree", {"sub"}, {"sub/b.txt", "sub/inner/c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Checked(c.args, repo), c.listed);
  }
  // Outside a git work tree git's rules do not apply.
  ASSERT_EQ(::rename((repo + "/.git").c_str(), (repo + "/.git-gone").c_str()), 0);
  EXPECT_EQ(Checked({"."}, repo), (std::vector<std::string>{"./a.txt", "./data.bin",
                                                             "./keep.txt", "./x.log", "./y.tmp",
                                                             "./build/out.txt", "./sub/b.txt",
                                                             "./sub/inner/c.txt"}));
}

// Thirty files, one to thirty folders of 200-byte names deep: every one found and converted.
TEST_F(WalkTest, PathsOfAnyLengthAreWalkedAndConverted) {
  const std::string top = File("top");
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  MakeDeepFolders(top, "", 30);
  for (int depth = 1; depth <= 30; ++depth)
    ASSERT_TRUE(WriteDeep(top, depth, "file.txt", "line\r\n"));
  const Result run = Quillbyte({"convert", "-r", "-j", "4", "--eol", "lf", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "30 converted, 0 already right, 0 passed over (binary), 0 held back, 0 "
                     "failed\n");
  for (int depth = 1; depth <= 30; ++depth) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(ReadDeep(top, depth, "file.txt"), "line\n");
  }
}

// The names of one file: where all are in the run, the file is converted once and stays one
// file; where a name is outside, each name in the run is held back, and with --force they are
// converted one after another, never two at once.
TEST_F(WalkTest, TheNamesOfOneFile) {
  const std::string one = File("one.txt");
  const std::string two = File("two.txt");
  ASSERT_TRUE(WriteFile(one, "a\r\n"));
  ASSERT_EQ(::link(one.c_str(), two.c_str()), 0);
  Result run = Quillbyte({"convert", "-v", "-j", "4", "--eol", "lf", one, two}, "");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, one + ": converted (CRLF to LF)\n" + two +
                         ": given the converted file of " + one + " (another name of it)\n" +
                         "1 converted, 0 already right, 0 passed over (binary), 0 held back, 0 "
                         "failed\n");
  EXPECT_EQ(StatOf(one).st_ino, StatOf(two).st_ino);
  EXPECT_EQ(StatOf(one).st_nlink, 2u);
  EXPECT_EQ(ReadFile(two), "a\n");

  const std::string three = File("three.txt");
  const std::string four = File("four.txt");
  const std::string outside = File("outside.txt");
  ASSERT_TRUE(WriteFile(three, "b\r\n"));
  ASSERT_EQ(::link(three.c_str(), four.c_str()), 0);
  ASSERT_EQ(::link(three.c_str(), outside.c_str()), 0);
  run = Quillbyte({"convert", "-q", "-j", "4", "--eol", "lf", three, four}, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + three +
                         ": held back, left as it was: 2 other names (hard links), which would "
                         "keep the old text (--force converts it all the same)\n"
                         "quillbyte: " + four +
                         ": held back, left as it was: 2 other names (hard links), which would "
                         "keep the old text (--force converts it all the same)\n");
  EXPECT_EQ(StatOf(three).st_nlink, 3u);
  run = Quillbyte({"convert", "-q", "-j", "4", "--force", "--eol", "lf", three, four}, "");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(three), "b\n");
  EXPECT_EQ(ReadFile(four), "b\n");
  EXPECT_EQ(ReadFile(outside), "b\r\n");
}

}  // namespace

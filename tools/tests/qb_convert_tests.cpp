// qb-convert as a program: what it prints, what it exits with and what it leaves of the file,
// with and without --keep-if-lossy. Expected bytes worked by hand: € (E2 82 AC) has no ISO-8859-1
// form, é is E9 there and C3 A9 in UTF-8.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/Files.h"
#include "testsupport/InodeFlags.h"

extern char** environ;

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs qb-convert with `args`, without a shell, and collects both of its outputs.
Outcome QbConvert(const std::vector<std::string>& args) {
  Outcome run;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> argv;
  std::string program = QB_CONVERT_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program;
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(fds, 2, 10'000) <= 0) {
      ADD_FAILURE() << "qb-convert hangs";
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(QbConvert, ReportsLossesAndKeepsTheFileOnlyWhenAsked) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    bool keep;
    std::string content;
    std::vector<std::string> settings;
    int exit_code;
    std::string err;  // after "qb-convert: FILE: "
    std::string after;
    bool other_name = false;  // a hard link to the file, which keeps the old text
  };
  const std::string euros = "one\ntwo \xE2\x82\xAC\n\xE2\x82\xAC\n";
  const std::string latin = "caf\xE9\nna\xEFve\n";
  const std::string binary = std::string("MZ\0\0\n\x90\0", 7);
  const Case cases[] = {
      {"lossy, converted all the same", false, euros, {"LF", "LF", "UTF-8", "ISO-8859-1"}, 0,
       "2 characters with no equivalent in ISO-8859-1, the first on line 2\n",
       "one\ntwo \x1A\n\x1A\n"},
      {"lossy, kept", true, euros, {"LF", "LF", "UTF-8", "ISO-8859-1"}, 4,
       "2 characters with no equivalent in ISO-8859-1, the first on line 2\n", euros},
      {"not valid in the source, converted", false, latin,
       {"LF", "CRLF", "UTF-8", "Windows 1252"}, 0, "2 bytes not valid UTF-8, the first on line 1\n",
       "caf\x1A\r\nna\x1Ave\r\n"},
      {"not valid in the source, kept", true, latin, {"LF", "CRLF", "UTF-8", "ISO-8859-1"}, 4,
       "2 bytes not valid UTF-8, the first on line 1\n", latin},
      {"binary, kept", true, binary, {"LF", "CRLF", "ISO-8859-1", "UTF-8"}, 4,
       "3 NUL bytes, as in a binary file\n", binary},
      {"lossless, with the option", true, "caf\xE9\n", {"LF", "CR", "ISO-8859-1", "UTF-8"}, 0,
       "", "caf\xC3\xA9\r"},
      {"another name, converted", false, "a\n", {"LF", "CRLF", "UTF-8", "UTF-8"}, 0,
       "1 other name (a hard link), which keeps the old text\n", "a\r\n", true},
      {"another name, kept", true, "a\n", {"LF", "CRLF", "UTF-8", "UTF-8"}, 4,
       "1 other name (a hard link), which keeps the old text\n", "a\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("notes.txt");
    ASSERT_TRUE(test_support::WriteFile(path, c.content));
    const std::string other = dir.File("other.txt");
    if (c.other_name) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    std::vector<std::string> args;
    if (c.keep) args.push_back("--keep-if-lossy");
    args.push_back(path);
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    const Outcome run = QbConvert(args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, std::to_string(c.exit_code) + "\n");
    EXPECT_EQ(run.err, c.err.empty() ? "" : "qb-convert: " + path + ": " + c.err);
    EXPECT_TRUE(test_support::ReadFile(path) == c.after);
    EXPECT_TRUE(test_support::Entries(dir.path(), ".qb", ".tmp").empty());
    if (c.other_name) {
      EXPECT_TRUE(test_support::ReadFile(other) == c.content);
      ASSERT_EQ(::unlink(other.c_str()), 0);
    }
  }
}

TEST(QbConvert, TheOptionGoesBeforeTheFile) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  ASSERT_TRUE(test_support::WriteFile(path, "a\n"));
  const Outcome run = QbConvert({path, "LF", "CRLF", "UTF-8", "UTF-8", "--keep-if-lossy"});
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.err.rfind("usage: qb-convert [--keep-if-lossy] FILE", 0), 0u) << run.err;
  EXPECT_EQ(test_support::ReadFile(path), "a\n");
}

// A refusal is printed and exited with as the conversion's result, the file left as it was: an
// immutable or append-only file gives 3, a link of another user's to a file of root's gives 1.
TEST(QbConvert, RefusalsExitWithTheirResult) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  ASSERT_TRUE(test_support::WriteFile(path, "a\n"));
  {
    test_support::FlagsCleared cleared({path});
    std::string why;
    if (test_support::Chattr("+i", path, &why)) {
      const Outcome run = QbConvert({path, "LF", "CRLF", "UTF-8", "UTF-8"});
      EXPECT_EQ(run.exit_code, 3);
      EXPECT_EQ(run.out, "3\n");
      EXPECT_TRUE(test_support::Chattr("-i", path));
      EXPECT_EQ(test_support::ReadFile(path), "a\n");
    } else {
      std::printf("not run, no immutable files here: %s\n", why.c_str());
    }
  }
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user's need root to be made";
  const std::string theirs = dir.File("theirs");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), test_support::kNobody, test_support::kNogroup), 0);
  const std::string link = theirs + "/notes.txt";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), test_support::kNobody, test_support::kNogroup), 0);
  const Outcome run = QbConvert({link, "LF", "CRLF", "UTF-8", "UTF-8"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "1\n");
  EXPECT_EQ(test_support::ReadFile(path), "a\n");
}

}  // namespace

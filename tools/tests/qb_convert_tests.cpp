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

// Runs the two command-line tools as child processes and compares their exit status, both output
// streams and the files they leave with expected values. The tests go through thin wrappers to one
// runner, which spawns the tool, drains its two pipes side by side and then reaps it. Tests that
// need files make them in a scratch directory of their own, so no test depends on another's files
// or on the order they run in. The runner reports its own failures to the running test and still
// returns an outcome.
extern char** environ;

namespace {

// exit_code stays -1 for a program that was not started or was ended by a signal; no real exit
// status (0 to 255) can be mistaken for it.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, without a shell, and collects both of its outputs.
Outcome Run(const std::string& program, const std::vector<std::string>& args) {
  Outcome run;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the four pipe descriptors themselves out of the program that is run.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies that dup2 makes do not carry the close-on-exec flag, so the program starts with the
  // write ends as its descriptors 1 and 2 only.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // argv wants writable char pointers, so they point into these copies, which must neither change
  // nor go before the spawn.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Gives an error number rather than setting errno, and takes the path as it stands, with no
  // search of PATH.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends are closed next: while it held them, the reads below would never see
  // the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program;
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  // Both pipes are watched together. Reading one to its end first could block for good once the
  // program had filled the other and stopped to wait for room.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // The ten seconds limit each silence, not the whole run: every arrival of output starts them
    // again.
    if (::poll(fds, 2, 10'000) <= 0) {
      ADD_FAILURE() << program << " hangs";
      break;
    }
    for (int stream = 0; stream < 2; ++stream) {
      // Any event counts, not just POLLIN: a stream closed without output may show only POLLHUP,
      // and the read of 0 bytes that follows is what ends it.
      if (fds[stream].fd < 0 || fds[stream].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[stream].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[stream]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[stream].fd);
        // poll passes over a negative descriptor and leaves its revents at 0, so the finished
        // stream keeps its place in the array.
        fds[stream].fd = -1;
        --open_pipes;
      }
    }
  }
  // After a timeout a stream may still be open here.
  for (pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Outcome QbConvert(const std::vector<std::string>& args) { return Run(QB_CONVERT_PATH, args); }
Outcome QbSniff(const std::vector<std::string>& args) { return Run(QB_SNIFF_PATH, args); }

TEST(QbConvert, ReportsLossesAndKeepsTheFileOnlyWhenAsked) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    bool keep;
    std::string content;
    // In the order of the command line: source and target line style, then source and target code
    // page.
    std::vector<std::string> settings;
    // Also what standard output must hold, as a line of its own.
    int exit_code;
    std::string err;  // after "qb-convert: FILE: "
    std::string after;
    bool other_name = false;  // a hard link to the file, which keeps the old text
  };
  const std::string euros = "one\ntwo \xE2\x82\xAC\n\xE2\x82\xAC\n";
  // E9 and EF open three-byte forms in UTF-8, but a line feed and a "v" follow them, so each is
  // one invalid byte.
  const std::string latin = "caf\xE9\nna\xEFve\n";
  // The length is given because the text would otherwise end at the first NUL: M, Z, two NULs,
  // line feed, E9, NUL make 7 bytes, 3 of them NUL.
  const std::string binary = std::string("MZ\0\0\n\xE9\0", 7);
  // By Python's codecs: cp1252 (“” – €) and utf-8 (é è).
  const std::string prices = "Item;Price\n\x93" "Deluxe\x94 mug \x96 blue;5 \x80\n";
  const std::string notes = "caf\xC3\xA9 cr\xC3\xA8me\n";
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
      {"control characters, kept", true, prices, {"LF", "LF", "ISO-8859-1", "UTF-8"}, 4,
       "4 bytes would become control characters, the first on line 2, so its code page is "
       "probably not ISO-8859-1\n",
       prices},
      {"control characters, converted", false, prices, {"LF", "LF", "ISO-8859-2", "UTF-8"}, 0,
       "4 bytes would become control characters, the first on line 2, so its code page is "
       "probably not ISO-8859-2\n",
       "Item;Price\n\xC2\x93" "Deluxe\xC2\x94 mug \xC2\x96 blue;5 \xC2\x80\n"},
      {"the right code page, no question", true, prices, {"LF", "LF", "Windows 1252", "UTF-8"},
       0, "",
       "Item;Price\n\xE2\x80\x9C" "Deluxe\xE2\x80\x9D mug \xE2\x80\x93 blue;5 \xE2\x82\xAC\n"},
      {"already UTF-8, kept", true, notes, {"LF", "CRLF", "Windows 1252", "UTF-8"}, 4,
       "already valid UTF-8, so reading it as Windows 1252 would encode it twice\n", notes},
      {"already UTF-8, only the line ends change", true, notes, {"LF", "CRLF", "S-JIS", "S-JIS"},
       0, "", "caf\xC3\xA9 cr\xC3\xA8me\r\n"},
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
    // The whole stream is compared, so a second, unexpected message fails the case too.
    EXPECT_EQ(run.err, c.err.empty() ? "" : "qb-convert: " + path + ": " + c.err);
    EXPECT_TRUE(test_support::ReadFile(path) == c.after);
    // Neither a replaced nor a kept file may leave a temporary beside it.
    EXPECT_TRUE(test_support::Entries(dir.path(), ".qb", ".tmp").empty());
    if (c.other_name) {
      // The old text under the other name shows that a conversion puts a new file at path instead
      // of writing into the old one.
      EXPECT_TRUE(test_support::ReadFile(other) == c.content);
      // The next case uses the same names: a link left here would add an "other name" message to
      // it, or make link() fail.
      ASSERT_EQ(::unlink(other.c_str()), 0);
    }
  }
}

TEST(QbConvert, TheOptionGoesBeforeTheFile) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  ASSERT_TRUE(test_support::WriteFile(path, "a\n"));
  // The option is looked for only in first place, so here it counts as a sixth argument where five
  // are wanted.
  const Outcome run = QbConvert({path, "LF", "CRLF", "UTF-8", "UTF-8", "--keep-if-lossy"});
  EXPECT_EQ(run.exit_code, 64);
  // rfind from position 0 matches at the very start or not at all.
  EXPECT_EQ(run.err.rfind("usage: qb-convert [--keep-if-lossy] FILE", 0), 0u) << run.err;
  EXPECT_EQ(test_support::ReadFile(path), "a\n");
}

// Bytes by Python's codecs: "Привет, мир!" in KOI8-R, "日本語のテキスト" in Shift_JIS.
TEST(QbSniff, PresetsOfFilesOfEachKind) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* leaf;
    std::string content;
    const char* line;
    const char* code_page;
  };
  // ascii.txt has line ends but no byte above 7F to tell a code page by. image.png presets nothing
  // although its signature contains CR LF. unicode.txt is a little-endian byte order mark and
  // three two-byte units, 8 bytes with the NULs counted in.
  const Case cases[] = {
      {"utf8.txt", "caf\xC3\xA9\r\nb\r\n", "CRLF", "UTF-8"},
      {"ascii.txt", "plain\rtext\r", "CR", "-"},
      {"koi8.txt", "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2! \xe4\xcf\xc2\xd2\xd9\xca "
                   "\xc4\xc5\xce\xd8, \xc4\xd2\xd5\xda\xd8\xd1.\n",
       "LF", "KOI8-R"},
      {"sjis.txt", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\n"
                   "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\n",
       "LF", "S-JIS"},
      {"unicode.txt", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), "CRLF", "UNICODE"},
      {"image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "-", "-"},
      {"oneline.txt", "no line break", "-", "-"},
      {"empty.txt", "", "-", "-"},
  };
  // One run judges all the files, so the order of the output lines is checked as well.
  std::vector<std::string> args = {"--presets"};
  std::string expected;
  for (const Case& c : cases) {
    const std::string path = dir.File(c.leaf);
    ASSERT_TRUE(test_support::WriteFile(path, c.content));
    args.push_back(path);
    expected += path + "\t" + c.line + "\t" + c.code_page + "\n";
  }
  Outcome run = QbSniff(args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");

  // A file that cannot be opened is told on standard error; the others are printed still.
  const std::string missing = dir.File("missing.txt");
  // The missing file comes first: the one after it must still be judged, and its success must not
  // reset the exit status.
  run = QbSniff({"--presets", missing, dir.File("utf8.txt")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, dir.File("utf8.txt") + "\tCRLF\tUTF-8\n");
  EXPECT_EQ(run.err, missing + " cannot be opened\n");
}

TEST(QbSniff, ThePlainFormPrintsThePathAsGiven) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  // E9 followed by CR is not valid UTF-8.
  ASSERT_TRUE(test_support::WriteFile(path, "caf\xE9\r\n"));
  Outcome run = QbSniff({path, dir.File("missing.txt")});
  EXPECT_EQ(run.exit_code, 1);
  // Without --presets the failure takes its place among the results on standard output.
  EXPECT_EQ(run.out, path + " LINEAS_WINDOWS CODEPAGE_NO_UTF8\n" + dir.File("missing.txt") +
                         " cannot be opened\n");
}

TEST(QbSniff, HelpGoesToStandardOutputAndNoFileIsAUsageError) {
  Outcome run = QbSniff({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("usage: qb-sniff [--presets] FILE...", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  // No argument at all, an option with no file after it, and an unknown option that does have one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--presets"},
        std::vector<std::string>{"--bogus", "x"}}) {
    run = QbSniff(args);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage: qb-sniff", 0), 0u) << run.err;
  }
}

// A refusal is printed and exited with as the conversion's result, the file left as it was: an
// immutable or append-only file gives 3, a link of another user's to a file of root's gives 1.
TEST(QbConvert, RefusalsExitWithTheirResult) {
  test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("notes.txt");
  ASSERT_TRUE(test_support::WriteFile(path, "a\n"));
  {
    // Made after dir and in an inner scope, so the flag is cleared before the directory is
    // removed, even when a check ends the test early; an immutable file cannot be deleted.
    test_support::FlagsCleared cleared({path});
    std::string why;
    // Setting the flag needs privilege and a file system that has it; without them this half is
    // passed over and the rest goes on.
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
  // The skip leaves the test at once, so it stands after the half that can run without root.
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user's need root to be made";
  const std::string theirs = dir.File("theirs");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  const std::string link = theirs + "/notes.txt";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // lchown changes the link itself; chown would follow it and give away root's file, and the two
  // owners would no longer differ.
  ASSERT_EQ(::lchown(link.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  const Outcome run = QbConvert({link, "LF", "CRLF", "UTF-8", "UTF-8"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "1\n");
  // Read by its own path, not through the link.
  EXPECT_EQ(test_support::ReadFile(path), "a\n");
}

}  // namespace

// build/bin/quillbyte as a program on scratch trees: what each command prints and exits with, and
// what it leaves of the files. Expected bytes are worked by hand from the code charts (é is E9 in
// ISO-8859-1 and Windows 1252, 82 in MS-DOS 437, 8E in Mac Roman, C3 A9 in UTF-8; € is 80 in
// Windows 1252, E2 82 AC in UTF-8 and has no ISO-8859-1 form), or made with the iconv command
// where a line says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_child::Result;

Result Quillbyte(const std::vector<std::string>& args, const std::string& cwd = "") {
  std::vector<std::string> argv = {QB_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  Result result = test_child::Run(argv, test_child::Environment(), cwd, 120);
  EXPECT_TRUE(result.started) << "cannot run " << QB_PROGRAM;
  EXPECT_FALSE(result.timed_out);
  return result;
}

// A file's identity and time: equal before and after when it was not rewritten.
struct Identity {
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string SummaryLine(int64_t converted, int64_t right, int64_t binary, int64_t held,
                        int64_t failed) {
  return std::to_string(converted) + " converted, " + std::to_string(right) +
         " already right, " + std::to_string(binary) + " passed over (binary), " +
         std::to_string(held) + " held back, " + std::to_string(failed) + " failed\n";
}

class QuillbyteTest : public test_support::ScratchTest {};

// --- arguments ------------------------------------------------------------------------------

TEST(QuillbyteArguments, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    Result run = Quillbyte({help});
    EXPECT_EQ(run.exit_code, 0) << help;
    EXPECT_EQ(run.out.rfind("usage: quillbyte check", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--eol lf|crlf|cr"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  Result run = Quillbyte({"convert", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("usage: quillbyte", 0), 0u);

  run = Quillbyte({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "quillbyte 2.0.0\n");
}

TEST(QuillbyteArguments, UsageErrorsSayWhatIsWrongAndExit64) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error
  };
  const Case cases[] = {
      {{}, "quillbyte: no command given ('quillbyte --help' shows the usage)\n"},
      {{"frob", "x"},
       "quillbyte: unknown command \"frob\" (check, convert or list; 'quillbyte --help' shows "
       "the usage)\n"},
      {{"convert", "--to", "cp1250", "x"},
       "quillbyte: unknown code page \"cp1250\" for --to ('quillbyte list' shows the names)\n"},
      {{"convert", "--eol", "lf", "--from=latin9", "x"},
       "quillbyte: unknown code page \"latin9\" for --from ('quillbyte list' shows the names)\n"},
      {{"convert", "--eol", "dos", "x"},
       "quillbyte: unknown line breaks \"dos\" for --eol (lf, crlf or cr)\n"},
      {{"convert", "--eol", "lf", "--from-eol", "unix", "x"},
       "quillbyte: unknown line breaks \"unix\" for --from-eol (lf, crlf or cr)\n"},
      {{"convert", "--eol", "lf", "--bogus", "x"},
       "quillbyte: unknown option \"--bogus\" ('quillbyte --help' lists them)\n"},
      {{"convert", "-rxv", "--eol", "lf", "x"},
       "quillbyte: unknown option \"-x\" ('quillbyte --help' lists them)\n"},
      {{"convert", "x"},
       "quillbyte: nothing to convert to: give --eol, --to or both ('quillbyte --help')\n"},
      {{"convert", "--eol", "lf"},
       "quillbyte: no PATH given ('quillbyte --help' shows the usage)\n"},
      {{"convert", "x", "--to"}, "quillbyte: --to wants a value ('quillbyte --help')\n"},
      {{"convert", "--eol", "lf", "-j", "0", "x"},
       "quillbyte: -j wants a number of files from 1 to 1024, not \"0\"\n"},
      {{"convert", "--eol", "lf", "--jobs=many", "x"},
       "quillbyte: -j wants a number of files from 1 to 1024, not \"many\"\n"},
      {{"check"}, "quillbyte: no PATH given ('quillbyte --help' shows the usage)\n"},
      {{"check", "--eol", "lf", "x"},
       "quillbyte: --eol is an option of convert only ('quillbyte --help')\n"},
      {{"check", "-v", "x"}, "quillbyte: -v is an option of convert only ('quillbyte --help')\n"},
      {{"list", "x"}, "quillbyte: list takes no paths or options\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("quillbyte" + line);
    Result run = Quillbyte(c.args);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

TEST(QuillbyteArguments, ListShowsEveryPageWithItsNames) {
  Result run = Quillbyte({"list"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  for (const char* line :
       {"\n  UTF-8         \n", "\n  ISO-8859-1    latin1\n", "\n  Mac Roman     macintosh, macroman\n",
        "\n  MS-DOS 437    cp437, ibm437\n", "\n  Windows 1252  cp1252, windows-1252\n",
        "\n  UNICODE       utf-16, utf-16le\n", "\n  S-JIS         shift_jis, sjis, cp932\n",
        "\n  EUC Japanese  euc-jp\n", "\n  KOI8-R        \n",
        "\nLine breaks (--eol, --from-eol): lf, crlf, cr\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
}

// Every name of a page converts to the same bytes as its label.
TEST_F(QuillbyteTest, NamesAndAliasesPickTheirPage) {
  struct Case {
    const char* name;
    std::string bytes;  // "é\n" in that page
  };
  const Case cases[] = {
      {"ISO-8859-1", "\xE9\n"},   {"latin1", "\xE9\n"},       {"iso8859-1", "\xE9\n"},
      {"Windows 1252", "\xE9\n"}, {"windows-1252", "\xE9\n"}, {"CP1252", "\xE9\n"},
      {"WINDOWS1252", "\xE9\n"},  {"MS-DOS 437", "\x82\n"},   {"ibm437", "\x82\n"},
      {"cp437", "\x82\n"},        {"macintosh", "\x8E\n"},    {"mac roman", "\x8E\n"},
      {"macroman", "\x8E\n"},     {"utf-16", std::string("\xFF\xFE\xE9\0\n\0", 6)},
      {"unicode", std::string("\xFF\xFE\xE9\0\n\0", 6)},
      {"UTF-16LE", std::string("\xFF\xFE\xE9\0\n\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Put("e.txt", "\xC3\xA9\n");
    Result run = Quillbyte({"convert", "-q", "--to", c.name, path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test_support::ReadFile(path), c.bytes);
  }
}

// --- walking --------------------------------------------------------------------------------

TEST_F(QuillbyteTest, WalksFoldersInOrderWithoutFollowingLinksToFolders) {
  const std::string top = File("top");
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/b-sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/b-sub/deeper").c_str(), 0755), 0);
  dir_.Put("top/z.txt", "z\r\n");
  dir_.Put("top/a.txt", "a\r\n");
  dir_.Put("top/b-sub/c.txt", "c\r\n");
  dir_.Put("top/b-sub/deeper/d.txt", "d\r\n");
  ASSERT_EQ(::symlink("b-sub", (top + "/link to folder").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (top + "/link to file.txt").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (top + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((top + "/fifo").c_str(), 0644), 0);

  Result run = Quillbyte({"check", "-r", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/a.txt\tCRLF\tASCII\ttext\n"
            "top/link to file.txt\tCRLF\tASCII\ttext\n"
            "top/z.txt\tCRLF\tASCII\ttext\n"
            "top/b-sub/c.txt\tCRLF\tASCII\ttext\n"
            "top/b-sub/deeper/d.txt\tCRLF\tASCII\ttext\n");
  EXPECT_EQ(run.err, "");

  // A trailing slash is not doubled; a folder given through a link is walked.
  run = Quillbyte({"check", "-r", "top/b-sub/", "top/link to folder"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/b-sub/c.txt\tCRLF\tASCII\ttext\n"
            "top/b-sub/deeper/d.txt\tCRLF\tASCII\ttext\n"
            "top/link to folder/c.txt\tCRLF\tASCII\ttext\n"
            "top/link to folder/deeper/d.txt\tCRLF\tASCII\ttext\n");

  // Without -r a folder is named, and the files given are still checked.
  run = Quillbyte({"check", "top", "top/a.txt"}, dir_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "top/a.txt\tCRLF\tASCII\ttext\n");
  EXPECT_EQ(run.err, "quillbyte: top: is a folder (-r walks folders)\n");

  // A link to a file is converted as the file it points to, and stays a link; a file met twice
  // is converted once.
  run = Quillbyte({"convert", "-rv", "--eol", "lf", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/a.txt: converted (CRLF to LF)\n"
            "top/link to file.txt: the same file as top/a.txt\n"
            "top/z.txt: converted (CRLF to LF)\n"
            "top/b-sub/c.txt: converted (CRLF to LF)\n"
            "top/b-sub/deeper/d.txt: converted (CRLF to LF)\n" +
                SummaryLine(4, 0, 0, 0, 0));
  EXPECT_EQ(test_support::ReadFile(top + "/a.txt"), "a\n");
  EXPECT_EQ(test_support::ReadFile(top + "/b-sub/deeper/d.txt"), "d\n");
  struct stat st {};
  ASSERT_EQ(::lstat((top + "/link to file.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(QuillbyteTest, PathsThatAreNoFilesAreNamed) {
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", File("dangling").c_str()), 0);
  const std::string good = dir_.Put("good.txt", "g\r\n");
  Result run = Quillbyte({"convert", "--eol", "lf", File("missing"), File("fifo"),
                          File("dangling"), good});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + File("missing") + ": No such file or directory\n" +
                         "quillbyte: " + File("fifo") + ": is not a regular file\n" +
                         "quillbyte: " + File("dangling") + ": is a link to nothing\n");
  EXPECT_EQ(run.out, SummaryLine(1, 0, 0, 0, 3));
  EXPECT_EQ(test_support::ReadFile(good), "g\n");
}

// Names with spaces, quotes and a leading dash, given after "--" and found in a folder.
TEST_F(QuillbyteTest, AwkwardNamesArriveAsTheyAre) {
  const std::string folder = File("names");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string names[] = {"with space.txt", "single'quote.txt", "double\"quote.txt",
                               "-dash.txt", "--", "-r"};
  for (const std::string& name : names) dir_.Put("names/" + name, "x\r\n");
  Result run = Quillbyte({"convert", "-v", "--eol", "lf", "--", "-dash.txt", "--", "-r"}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "-dash.txt: converted (CRLF to LF)\n--: converted (CRLF to LF)\n"
                     "-r: converted (CRLF to LF)\n" + SummaryLine(3, 0, 0, 0, 0));
  run = Quillbyte({"convert", "-rv", "--eol", "lf", "names"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "names/--: already right\n"
            "names/-dash.txt: already right\n"
            "names/-r: already right\n"
            "names/double\"quote.txt: converted (CRLF to LF)\n"
            "names/single'quote.txt: converted (CRLF to LF)\n"
            "names/with space.txt: converted (CRLF to LF)\n" +
                SummaryLine(3, 3, 0, 0, 0));
  for (const std::string& name : names)
    EXPECT_EQ(test_support::ReadFile(folder + "/" + name), "x\n") << name;
}

// --- safety -------------------------------------------------------------------------------

TEST_F(QuillbyteTest, LossesAreHeldBackUnlessForced) {
  const std::string euros = "one\ntwo \xE2\x82\xAC\n";
  const std::string lossy = dir_.Put("euros.txt", euros);
  const std::string fine = dir_.Put("fine.txt", "caf\xC3\xA9\n");
  const Identity before = IdentityOf(lossy);
  Result run = Quillbyte({"convert", "--to", "latin1", lossy, fine});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + lossy +
                         ": held back, left as it was: 1 character with no equivalent in "
                         "ISO-8859-1, the first on line 2 (--force converts it all the same)\n");
  EXPECT_EQ(run.out, SummaryLine(1, 0, 0, 1, 0));
  EXPECT_EQ(test_support::ReadFile(lossy), euros);
  EXPECT_EQ(IdentityOf(lossy), before);
  EXPECT_EQ(test_support::ReadFile(fine), "caf\xE9\n");

  run = Quillbyte({"convert", "-v", "--force", "--to", "latin1", lossy});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, lossy + ": converted (UTF-8 to ISO-8859-1), with --force: 1 character with "
                             "no equivalent in ISO-8859-1, the first on line 2\n" +
                         SummaryLine(1, 0, 0, 0, 0));
  EXPECT_EQ(test_support::ReadFile(lossy), "one\ntwo \x1A\n");
}

TEST_F(QuillbyteTest, AFileWithOtherNamesIsHeldBack) {
  const std::string path = dir_.Put("linked.txt", "a\r\n");
  ASSERT_EQ(::link(path.c_str(), File("other name.txt").c_str()), 0);
  Result run = Quillbyte({"convert", "--eol", "lf", path});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + path +
                         ": held back, left as it was: 1 other name (a hard link), which would "
                         "keep the old text (--force converts it all the same)\n");
  EXPECT_EQ(test_support::ReadFile(path), "a\r\n");
  run = Quillbyte({"convert", "-q", "--force", "--eol", "lf", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(test_support::ReadFile(path), "a\n");
  EXPECT_EQ(test_support::ReadFile(File("other name.txt")), "a\r\n");
}

TEST_F(QuillbyteTest, DryRunChangesNothing) {
  const std::string crlf = dir_.Put("crlf.txt", "a\r\nb\r\n");
  const std::string right = dir_.Put("right.txt", "a\n");
  const Identity crlf_before = IdentityOf(crlf);
  const Identity right_before = IdentityOf(right);
  for (const char* dry : {"-n", "--dry-run"}) {
    Result run = Quillbyte({"convert", dry, "--eol", "lf", "--to", "utf-16", crlf, right});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, crlf + ": would convert (CRLF to LF, UTF-8 to UNICODE)\n" + right +
                           ": would convert (UTF-8 to UNICODE)\n"
                           "dry run, nothing changed: 2 to convert, 0 already right, 0 passed "
                           "over (binary), 0 held back, 0 failed\n");
    EXPECT_EQ(test_support::ReadFile(crlf), "a\r\nb\r\n");
    EXPECT_EQ(IdentityOf(crlf), crlf_before);
    EXPECT_EQ(IdentityOf(right), right_before);
  }
}

TEST_F(QuillbyteTest, AReadOnlyFileIsNamedAndLeftAsItWas) {
  // Run as a user who owns the folder but may not write the file.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = File("nobody's");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = dir_.Put("nobody's/read-only.txt", "r\r\n");
  const std::string err = File("err.txt");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chown(folder.c_str(), test_support::kNobody, test_support::kNogroup), 0);
  ASSERT_EQ(::chown(path.c_str(), test_support::kNobody, test_support::kNogroup), 0);
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  const int code = test_support::RunAsNobody([&] {
    ::dup2(fd, STDERR_FILENO);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, STDOUT_FILENO);
    execl(QB_PROGRAM, QB_PROGRAM, "convert", "--eol", "lf", path.c_str(), nullptr);
    return 127;
  });
  ::close(fd);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(test_support::ReadFile(err),
            "quillbyte: " + path +
                ": could not be rewritten (no permission to replace it, another program has it "
                "open for writing or changed it, or reading or writing failed); left as it was\n");
  EXPECT_EQ(test_support::ReadFile(path), "r\r\n");
}

// --- output and exit status ---------------------------------------------------------------

TEST_F(QuillbyteTest, QuietPrintsOnlyProblemsAndVerboseEveryFile) {
  const std::string a = dir_.Put("a.txt", "a\r\n");
  const std::string b = dir_.Put("b.txt", "b\n");
  Result run = Quillbyte({"convert", "-q", "--eol", "lf", a, b});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  dir_.Put("a.txt", "a\r\n");
  run = Quillbyte({"convert", "--eol", "lf", a, b});
  EXPECT_EQ(run.out, SummaryLine(1, 1, 0, 0, 0));
  EXPECT_EQ(run.err, "");
  dir_.Put("a.txt", "a\r\n");
  run = Quillbyte({"convert", "-v", "--eol", "lf", a, b});
  EXPECT_EQ(run.out, a + ": converted (CRLF to LF)\n" + b + ": already right\n" +
                         SummaryLine(1, 1, 0, 0, 0));
  // Problems go to standard error whatever is asked.
  run = Quillbyte({"convert", "-q", "--eol", "lf", File("missing")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quillbyte: " + File("missing") + ": No such file or directory\n");
}

// Many files in flight at once: every one converted, the lines in the order of the walk, and no
// progress line when standard error is not a terminal.
TEST_F(QuillbyteTest, ManyFilesAtOnceComeOutInTheOrderFound) {
  const std::string tree = File("tree");
  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  std::string expected;
  constexpr int FILES = 300;
  for (int k = 0; k < FILES; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", k);
    std::string text;
    for (int line = 0; line <= k; ++line) text += "line " + std::to_string(line) + "\r\n";
    dir_.Put(std::string("tree/") + name, text);
    expected += std::string("tree/") + name + ": converted (CRLF to LF)\n";
  }
  for (const char* jobs : {"-j16", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    Result run = Quillbyte({"convert", "-rv", jobs, "--eol", "lf", "tree"}, dir_.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected + SummaryLine(FILES, 0, 0, 0, 0));
    EXPECT_EQ(run.err, "");
    for (int k = 0; k < FILES; k += 37) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%03d.txt", k);
      std::string text;
      for (int line = 0; line <= k; ++line) text += "line " + std::to_string(line) + "\n";
      EXPECT_EQ(test_support::ReadFile(tree + name), text) << name;
    }
    // Back for the second round.
    Result back = Quillbyte({"convert", "-rq", "--eol", "crlf", "tree"}, dir_.path());
    EXPECT_EQ(back.exit_code, 0) << back.err;
  }
}

}  // namespace

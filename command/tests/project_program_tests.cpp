// build/bin/quillbyte in projects and pipelines, run as a program on scratch trees: each file's
// target from the project's .editorconfig files, check as a gate that fails, and the records a
// script reads (NUL-ended and JSON, parsed back here by Python's json module; the plain form
// against `ls --quoting-style=shell-escape`). Expected bytes come from the iconv command or are
// worked by hand (é is C3 A9 in UTF-8, E9 in ISO-8859-1; the UTF-8 mark is EF BB BF).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_child::Result;

Result RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
           const std::string& input = std::string()) {
  (void)input;
  Result result = test_child::Run(argv, test_child::Environment(), cwd, 120);
  EXPECT_TRUE(result.started) << "cannot run " << argv[0];
  EXPECT_FALSE(result.timed_out);
  return result;
}

Result Quillbyte(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {QB_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

class ProjectTest : public test_support::ScratchTest {
 protected:
  // `utf8` in the code page `iconv_name`, as the iconv command writes it.
  std::string Iconv(const std::string& utf8, const char* iconv_name) {
    const std::string input = dir_.Put("iconv-input", utf8);
    Result run = RunProgram({"/usr/bin/iconv", "-f", "UTF-8", "-t", iconv_name, input}, "");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ::unlink(input.c_str());
    return run.out;
  }

  void Folder(const std::string& leaf) {
    ASSERT_EQ(::mkdir(File(leaf).c_str(), 0755), 0) << leaf;
  }
};

// French from Debian's catalogs would do as well; two lines of it, written out by hand.
const std::string FRENCH = "Le th\u00E9\u00E2tre est ferm\u00E9 le lundi.\nCaf\u00E9 cr\u00E8me.\n";

// A project whose .editorconfig says LF and UTF-8 for everything, CR LF for batch files,
// ISO-8859-1 for its legacy folder and UTF-8 with a mark for its marked folder.
constexpr char EDITORCONFIG[] =
    "root = true\n"
    "\n"
    "[*]\n"
    "end_of_line = lf\n"
    "charset = utf-8\n"
    "\n"
    "[*.bat]\n"
    "end_of_line = crlf\n"
    "\n"
    "[legacy/**]\n"
    "charset = latin1\n"
    "\n"
    "[marked/*.txt]\n"
    "charset = utf-8-bom\n";

TEST_F(ProjectTest, EditorConfigGivesEachFileItsTargetAndCheckFailsUntilConverted) {
  dir_.Put(".editorconfig", EDITORCONFIG);
  Folder("legacy");
  Folder("marked");
  dir_.Put("crlf.txt", "one\r\ntwo\r\n");
  dir_.Put("right.txt", FRENCH);
  dir_.Put("build.bat", "echo one\necho two\n");
  dir_.Put("right.bat", "echo one\r\n");
  dir_.Put("legacy/old.txt", FRENCH);
  dir_.Put("legacy/right.txt", Iconv(FRENCH, "ISO-8859-1"));
  dir_.Put("marked/plain.txt", "plain\n");
  dir_.Put("marked/right.txt", "\xEF\xBB\xBF" "marked\n");
  dir_.Put("with-mark.txt", "\xEF\xBB\xBF" + FRENCH);

  Result run = Quillbyte({"check", "-r", "."}, dir_.path());
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "./build.bat\tline breaks LF, wanted CRLF\n"
            "./crlf.txt\tline breaks CRLF, wanted LF\n"
            "./with-mark.txt\ta UTF-8 mark, wanted none\n"
            "./legacy/old.txt\tcode page UTF-8, wanted ISO-8859-1\n"
            "./marked/plain.txt\tno UTF-8 mark, wanted one\n");
  // -q: the status alone; --editorconfig says the same as the default.
  run = Quillbyte({"check", "-r", "-q", "."}, dir_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Quillbyte({"check", "-r", "--editorconfig", "."}, dir_.path()).out,
            Quillbyte({"check", "-r", "."}, dir_.path()).out);
  // A file named alone is governed all the same, from its own folder too.
  run = Quillbyte({"check", "old.txt", "right.txt"}, File("legacy"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "old.txt\tcode page UTF-8, wanted ISO-8859-1\n");
  // The command line wins over the file's rules where it names a target.
  run = Quillbyte({"check", "--editorconfig", "--eol", "crlf", "build.bat", "crlf.txt"},
                  dir_.path());
  EXPECT_EQ(run.out, "build.bat\tline breaks LF, wanted CRLF\n");
  // Without the rules, check lists every file as it is.
  run = Quillbyte({"check", "--no-editorconfig", "right.bat"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "right.bat\tCRLF\tASCII\ttext\n");

  run = Quillbyte({"convert", "-r", "-v", "."}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test_support::ReadFile(File("with-mark.txt")), FRENCH);
  EXPECT_EQ(test_support::ReadFile(File("marked/plain.txt")), "\xEF\xBB\xBF" "plain\n");
  EXPECT_EQ(test_support::ReadFile(File("marked/right.txt")), "\xEF\xBB\xBF" "marked\n");
  run = Quillbyte({"check", "-r", "."}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(test_support::ReadFile(File("crlf.txt")), "one\ntwo\n");
  EXPECT_EQ(test_support::ReadFile(File("build.bat")), "echo one\r\necho two\r\n");
  EXPECT_EQ(test_support::ReadFile(File("right.bat")), "echo one\r\n");
  EXPECT_EQ(test_support::ReadFile(File("right.txt")), FRENCH);
  EXPECT_EQ(test_support::ReadFile(File("legacy/old.txt")), Iconv(FRENCH, "ISO-8859-1"));
  EXPECT_EQ(test_support::ReadFile(File("legacy/right.txt")), Iconv(FRENCH, "ISO-8859-1"));
  EXPECT_EQ(test_support::ReadFile(File(".editorconfig")), EDITORCONFIG);
}

TEST_F(ProjectTest, AFileNoRuleSpeaksOfIsLeftAlone) {
  dir_.Put(".editorconfig", "root = true\n[*.md]\nend_of_line = lf\n[*.cfg]\nend_of_line = unset\n");
  dir_.Put("notes.md", "a\r\nb\r\n");
  dir_.Put("notes.txt", "a\r\nb\r\n");
  dir_.Put("notes.cfg", "a\r\nb\r\n");
  Result run = Quillbyte({"check", "notes.txt", "notes.cfg", "notes.md"}, dir_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "notes.md\tline breaks CRLF, wanted LF\n");
  run = Quillbyte({"convert", "-v", "notes.txt", "notes.cfg", "notes.md"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "notes.txt: left alone: no target (--eol, --to or an .editorconfig sets one)\n"
            "notes.cfg: left alone: no target (--eol, --to or an .editorconfig sets one)\n"
            "notes.md: converted (CRLF to LF)\n"
            "1 converted, 0 already right, 0 passed over (binary), 0 held back, 0 failed, "
            "2 without a target\n");
  EXPECT_EQ(test_support::ReadFile(File("notes.txt")), "a\r\nb\r\n");
  EXPECT_EQ(test_support::ReadFile(File("notes.cfg")), "a\r\nb\r\n");
  EXPECT_EQ(test_support::ReadFile(File("notes.md")), "a\nb\n");
  // Nothing anywhere to convert to: a usage error, as with no target in a bare folder.
  run = Quillbyte({"convert", "notes.txt"}, dir_.path());
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_NE(run.err.find("nothing to convert to"), std::string::npos) << run.err;
}

TEST_F(ProjectTest, CheckWithATargetListsOnlyWhatDiffersWithItsStatus) {
  dir_.Put("lf.txt", FRENCH);
  dir_.Put("crlf.txt", "a\r\nb\r\n");
  dir_.Put("mixed.txt", "a\r\nb\nc\n");
  dir_.Put("latin1.txt", Iconv(FRENCH, "ISO-8859-1"));
  dir_.Put("image.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  dir_.Put("empty.txt", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"--eol", "lf", "lf.txt", "empty.txt", "image.bin"}, 0, ""},
      {{"--eol", "lf", "--to", "utf8", "lf.txt", "crlf.txt"}, 1,
       "crlf.txt\tline breaks CRLF, wanted LF\n"},
      {{"--eol", "crlf", "mixed.txt", "crlf.txt"}, 1,
       "mixed.txt\tline breaks mixed LF=2,CRLF=1, wanted CRLF\n"},
      {{"--to", "utf-8", "--from", "latin1", "latin1.txt"}, 1,
       "latin1.txt\tcode page ISO-8859-1, wanted UTF-8\n"},
      {{"--to", "utf-8", "lf.txt", "crlf.txt"}, 0, ""},
      {{"--to", "latin1", "--eol", "crlf", "lf.txt"}, 1,
       "lf.txt\tline breaks LF, wanted CRLF; code page UTF-8, wanted ISO-8859-1\n"},
      {{"-q", "--eol", "cr", "crlf.txt"}, 1, ""},
      {{"-q", "--eol", "crlf", "crlf.txt"}, 0, ""},
      {{"--eol", "lf", "missing.txt"}, 1, ""},
      {{"--eol", "dos", "lf.txt"}, 64, ""},
      {{"--bom", "add", "lf.txt"}, 1, "lf.txt\tno UTF-8 mark, wanted one\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("check" + line);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result run = Quillbyte(args, dir_.path());
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

// A name with a tab, one with a line break and one with both and a quote: every record form
// gives them back.
const std::vector<std::string> AWKWARD = {"tab\there.txt", "line\nbreak.txt", "it's\t\n.txt"};

TEST_F(ProjectTest, RecordsForScriptsGiveAwkwardNamesBack) {
  Folder("names");
  for (const std::string& name : AWKWARD) dir_.Put("names/" + name, "x\r\ny\r\n");
  dir_.Put("names/plain.txt", "x\n");

  // The plain form: each awkward name as ls quotes it for a shell.
  Result ls = RunProgram({"/bin/ls", "--quoting-style=shell-escape", "-1", "tab\there.txt",
                   "line\nbreak.txt"},
                  File("names"));
  ASSERT_EQ(ls.exit_code, 0) << ls.err;
  Result run = Quillbyte({"check", "--no-editorconfig", "line\nbreak.txt", "tab\there.txt"},
                         File("names"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string names_only;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    names_only += run.out.substr(at, run.out.find('\t', at) - at) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(names_only, ls.out);

  // -0: raw paths, every record ended by NUL.
  run = Quillbyte({"check", "-r", "-0", "--no-editorconfig", "names"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> records;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\0', at);
    ASSERT_NE(end, std::string::npos) << "a record not ended by NUL";
    records.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(records.size(), 4u);
  for (const std::string& name : AWKWARD) {
    const std::string expected = "names/" + name + "\tCRLF\tASCII\ttext";
    EXPECT_NE(std::find(records.begin(), records.end(), expected), records.end()) << name;
  }

  // --json, parsed by Python: one object per file, the paths as given, the counts.
  const std::string parse = dir_.Put(
      "parse.py",
      "import json, os, sys\n"
      "for line in sys.stdin:\n"
      "    r = json.loads(line)\n"
      "    p = os.fsencode(r['path'])\n"
      "    print(repr(p), r['line_breaks']['crlf'], r['line_breaks']['lf'], r.get('code_page'),\n"
      "          r.get('kind'), r.get('outcome'), r.get('differs'))\n");
  auto parsed = [&](const std::string& json) {
    const std::string input = dir_.Put("records.json", json);
    Result python = RunProgram({"/bin/sh", "-c", "python3 " + parse + " < " + input}, dir_.path());
    EXPECT_EQ(python.exit_code, 0) << python.err;
    return python.out;
  };
  run = Quillbyte({"check", "-r", "--json", "--eol", "lf", "names"}, dir_.path());
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(parsed(run.out),
            "b\"names/it's\\t\\n.txt\" 2 0 ASCII text None ['line breaks CRLF, wanted LF']\n"
            "b'names/line\\nbreak.txt' 2 0 ASCII text None ['line breaks CRLF, wanted LF']\n"
            "b'names/tab\\there.txt' 2 0 ASCII text None ['line breaks CRLF, wanted LF']\n");
  run = Quillbyte({"convert", "-r", "--json", "--eol", "lf", "names"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(parsed(run.out),
            "b\"names/it's\\t\\n.txt\" 2 0 ASCII text converted None\n"
            "b'names/line\\nbreak.txt' 2 0 ASCII text converted None\n"
            "b'names/plain.txt' 0 1 ASCII text already right None\n"
            "b'names/tab\\there.txt' 2 0 ASCII text converted None\n");
  // The summary goes to standard error, away from the records.
  EXPECT_NE(run.err.find("3 converted, 1 already right"), std::string::npos) << run.err;
  for (const std::string& name : AWKWARD)
    EXPECT_EQ(test_support::ReadFile(File("names/" + name)), "x\ny\n") << name;

  // convert -v -0: "PATH: what became of it", NUL-ended.
  for (const std::string& name : AWKWARD) dir_.Put("names/" + name, "x\ny\n");
  run = Quillbyte({"convert", "-v", "-0", "--eol", "crlf", "--", AWKWARD[2], "plain.txt"},
                  File("names"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, std::string("it's\t\n.txt: converted (LF to CRLF)") + '\0' +
                         "plain.txt: converted (LF to CRLF)" + '\0');
  // A problem on standard error quotes the name as a shell would.
  run = Quillbyte({"convert", "--eol", "lf", "no\tsuch.txt"}, File("names"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find(':', 12)), "quillbyte: 'no'$'\\t''such.txt'");
}

TEST_F(ProjectTest, MarksAndByteOrdersAreWrittenAsAsked) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string crlf_french = [] {
    std::string text;
    for (char c : FRENCH) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
  }();
  // UTF-16 from iconv, with the marks put on by hand (FF FE little-endian, FE FF big-endian).
  const std::string le = Iconv(FRENCH, "UTF-16LE");
  const std::string be = Iconv(FRENCH, "UTF-16BE");
  const std::string le_crlf = Iconv(crlf_french, "UTF-16LE");
  const std::string be_crlf = Iconv(crlf_french, "UTF-16BE");
  const std::string le_marked = "\xFF\xFE" + le;
  const std::string be_marked = "\xFE\xFF" + be;
  struct Case {
    std::string before;
    std::vector<std::string> args;
    std::string after;
    std::string said;  // what -v says of it
  };
  const Case cases[] = {
      {FRENCH, {"--bom", "add"}, mark + FRENCH, "converted (UTF-8 mark added)"},
      {mark + FRENCH, {"--bom", "add"}, mark + FRENCH, "already right"},
      {mark + FRENCH, {"--bom", "remove"}, FRENCH, "converted (UTF-8 mark removed)"},
      {mark + crlf_french, {"--bom", "keep", "--eol", "lf"}, mark + FRENCH,
       "converted (CRLF to LF)"},
      {mark + crlf_french, {"--bom", "remove", "--eol", "lf"}, FRENCH,
       "converted (CRLF to LF, UTF-8 mark removed)"},
      {"plain ASCII\n", {"--bom", "add", "--to", "utf-8"}, mark + "plain ASCII\n",
       "converted (UTF-8 mark added)"},
      {le_marked, {"--to", "utf-8", "--bom", "add"}, mark + FRENCH,
       "converted (UNICODE to UTF-8, UTF-8 mark added)"},
      {Iconv(FRENCH, "ISO-8859-1"), {"--from", "latin1", "--to", "utf-8", "--bom", "add"},
       mark + FRENCH, "converted (ISO-8859-1 to UTF-8, UTF-8 mark added)"},
      // Both orders of UTF-16, from UTF-8 and from each other.
      {FRENCH, {"--to", "utf-16le"}, le_marked, "converted (UTF-8 to UNICODE)"},
      {FRENCH, {"--to", "utf-16be"}, be_marked, "converted (UTF-8 to UNICODE, big-endian)"},
      {le_marked, {"--to", "utf-16be"}, be_marked, "converted (big-endian)"},
      {be_marked, {"--to", "utf-16le"}, le_marked, "converted (little-endian)"},
      {be_marked, {"--to", "utf-16be"}, be_marked, "already right"},
      {le_marked, {"--to", "utf-16be", "--eol", "crlf"}, "\xFE\xFF" + be_crlf,
       "converted (LF to CRLF, big-endian)"},
      {be_marked, {"--eol", "crlf"}, "\xFE\xFF" + be_crlf, "converted (LF to CRLF)"},
      {"\xFF\xFE" + le_crlf, {"--to", "utf-16be", "--eol", "lf"}, be_marked,
       "converted (CRLF to LF, big-endian)"},
      // UTF-16 without a mark, read in the order the command line says.
      {le, {"--from", "utf-16le", "--to", "utf-8"}, FRENCH, "converted (UNICODE to UTF-8)"},
      {be, {"--from", "utf-16be", "--to", "utf-8"}, FRENCH, "converted (UNICODE to UTF-8)"},
      {be_crlf, {"--from", "utf-16be", "--to", "utf-8", "--eol", "lf"}, FRENCH,
       "converted (CRLF to LF, UNICODE to UTF-8)"},
      {be, {"--to", "utf-8"}, be, "passed over, binary (NUL bytes)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("convert" + line + " (" + c.said + ")");
    const std::string path = dir_.Put("text.txt", c.before);
    std::vector<std::string> args = {"convert", "-v", "--no-editorconfig"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("text.txt");
    Result run = Quillbyte(args, dir_.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "text.txt: " + c.said);
    EXPECT_EQ(test_support::ReadFile(path), c.after);
    // A second run finds it right, and check with the same target finds nothing (where the
    // source was not told: --from is about the old text).
    if (std::find(args.begin(), args.end(), "--from") != args.end()) continue;
    args[1] = "-q";
    run = Quillbyte(args, dir_.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test_support::ReadFile(path), c.after) << "changed by a second run";
    if (c.said.find("binary") == std::string::npos) {
      args[0] = "check";
      run = Quillbyte(args, dir_.path());
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(ProjectTest, KeepDateGivesTheConvertedFileItsOldTime) {
  const std::string kept = dir_.Put("kept.txt", "a\r\nb\r\n");
  const std::string dated = dir_.Put("dated.txt", "a\r\nb\r\n");
  // An old time, to the nanosecond, that no conversion now could give by chance.
  const struct timespec old_times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, dated.c_str(), old_times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(kept.c_str(), &before), 0);
  Result run = Quillbyte({"convert", "-k", "--eol", "lf", "kept.txt"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run = Quillbyte({"convert", "--eol", "lf", "dated.txt"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  struct stat after {};
  ASSERT_EQ(::stat(kept.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "not rewritten";
  EXPECT_EQ(test_support::ReadFile(kept), "a\nb\n");
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
  ASSERT_EQ(::stat(dated.c_str(), &after), 0);
  EXPECT_GT(after.st_mtim.tv_sec, 1000000000) << "without -k the time is the conversion's";
}

TEST_F(ProjectTest, TheFilterConvertsStandardInputOrWritesNothing) {
  const std::string crlf_french = [] {
    std::string text;
    for (char c : FRENCH) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
  }();
  const std::string latin1 = Iconv(FRENCH, "ISO-8859-1");
  struct Case {
    std::string input;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_holds;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"--eol", "lf"}, 0, "a\nb\n", ""},
      {crlf_french, {"--to", "latin1", "--eol", "lf"}, 0, latin1, ""},
      {latin1, {"--from", "latin1", "--to", "utf-8"}, 0, FRENCH, ""},
      {FRENCH, {"--eol", "lf", "--to", "utf-8"}, 0, FRENCH, ""},
      {"5 \xE2\x82\xAC\n", {"--to", "latin1"}, 1, "",
       "quillbyte: standard input: held back: 1 character with no equivalent in ISO-8859-1"},
      {std::string("\x7F" "ELF\x02\x01\x01\0\0\0\r\n", 12), {"--eol", "lf"}, 1, "",
       "passed over, binary"},
      {"a\r\n", {"-r", "--eol", "lf"}, 64, "", "do not go with -"},
      {"a\r\n", {}, 64, "", "nothing to convert to"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE("convert" + line + " -");
    const std::string input = dir_.Put("input", c.input);
    // From a file and through a pipe, which cannot be read twice.
    for (const char* feed : {"exec \"$@\" < \"$f\"", "cat \"$f\" | \"$@\""}) {
      SCOPED_TRACE(feed);
      std::vector<std::string> argv = {"/bin/sh", "-c", std::string("f=$1; shift; ") + feed,
                                       "sh", input, QB_PROGRAM, "convert"};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      argv.push_back("-");
      const Result run = RunProgram(argv, dir_.path());
      EXPECT_EQ(run.exit_code, c.status) << run.err;
      EXPECT_EQ(run.out, c.out);
      EXPECT_NE(run.err.find(c.err_holds), std::string::npos) << run.err;
      if (c.status == 0) EXPECT_EQ(run.err, "");
    }
  }
}

// The bash completion script from the source tree, loaded into bash: the completion it
// registers, and what it offers for a few command lines.
TEST(QuillbyteCompletion, BashLoadsItAndCompletes) {
  const std::string script = std::string(QB_SOURCE_DIR) + "/command/completion/quillbyte.bash";
  auto complete = [&](const std::string& words, int current) {
    const std::string program =
        "source '" + script + "' || exit 9\n"
        "complete -p quillbyte\n"
        "COMP_WORDS=(" + words + ")\n"
        "COMP_CWORD=" + std::to_string(current) + "\n"
        "_quillbyte\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    Result run = RunProgram({"/bin/bash", "--norc", "-c", program}, "/");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  };
  const std::string registered = "complete -F _quillbyte quillbyte\n";
  EXPECT_EQ(complete("quillbyte c", 1), registered + "check\nconvert\n");
  EXPECT_EQ(complete("quillbyte convert --eo", 2), registered + "--eol\n");
  EXPECT_EQ(complete("quillbyte check --dry", 2), registered + "\n") << "-n is convert's only";
  EXPECT_EQ(complete("quillbyte convert --eol cr", 3), registered + "cr\ncrlf\n");
  EXPECT_EQ(complete("quillbyte convert --bom ", 3), registered + "add\nkeep\nremove\n");
  // Code pages from the program's own list.
  EXPECT_EQ(complete(std::string(QB_PROGRAM) + " convert --to windows-125", 3),
            registered + [] {
              std::string pages;
              for (const char* page : {"windows-1250", "windows-1251", "windows-1252",
                                       "windows-1253", "windows-1254", "windows-1257"}) {
                pages += std::string(page) + "\n";
              }
              return pages;
            }());
  EXPECT_EQ(complete(std::string(QB_PROGRAM) + " check --to latin", 3),
            registered + "latin1\nlatin9\n");
  // Files, names with spaces whole.
  EXPECT_EQ(complete("quillbyte check usr/shar", 2), registered + "usr/share\n");
}

}  // namespace

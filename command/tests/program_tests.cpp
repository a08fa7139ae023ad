// build/bin/quillbyte as a program on scratch trees: what each command prints and exits with, and
// what it leaves of the files. Expected bytes are worked by hand from the code charts (é is E9 in
// ISO-8859-1 and Windows 1252, 82 in MS-DOS 437, 8E in Mac Roman, C3 A9 in UTF-8; € is 80 in
// Windows 1252, E2 82 AC in UTF-8 and has no ISO-8859-1 form), or made with the iconv command
// where a line says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"
#include "testsupport/InodeFlags.h"

namespace {

using test_child::Result;

// Runs the built program with `args` after its own name and hands back its output and exit code.
// The checks are EXPECT because an ASSERT cannot be used in a function that returns a value; after
// a failed start or a timeout the caller still gets the result and its own checks fail as well.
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
  // A conversion puts a new file in the old one's place, which shows as another inode; the time
  // would betray a write into the same inode.
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};

// Uses lstat, so a symbolic link would be identified as itself and not as the file it points to.
Identity IdentityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Seconds are widened to 64 bits before they are multiplied. A time of 2 s and 5 ns becomes
  // 2000000005, so two writes within one second can still be told apart.
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The last line of a convert run, with the counts in the order it prints them. A link to a file
// already met is in none of the counts, and a dry run words its summary differently, so that test
// writes it out in full.
std::string SummaryLine(int64_t converted, int64_t right, int64_t binary, int64_t held,
                        int64_t failed) {
  return std::to_string(converted) + " converted, " + std::to_string(right) +
         " already right, " + std::to_string(binary) + " passed over (binary), " +
         std::to_string(held) + " held back, " + std::to_string(failed) + " failed\n";
}

// `text` from the code page `from` to `to`, as the iconv command writes it.
std::string Iconv(const std::string& text, const char* from, const char* to,
                  const std::string& scratch) {
  // The input goes into the scratch folder itself, next to the trees the tests walk and not inside
  // them, and is removed again below.
  const std::string input = scratch + "/iconv-input";
  EXPECT_TRUE(test_support::WriteFile(input, text));
  Result run = test_child::Run({"/usr/bin/iconv", "-f", from, "-t", to, input},
                               test_child::Environment(), "", 30);
  // iconv fails on a character the target page lacks, so a badly chosen text shows up here and not
  // as a wrong expectation later.
  EXPECT_EQ(run.exit_code, 0) << from << " to " << to << ": " << run.err;
  ::unlink(input.c_str());
  return run.out;
}

// `utf8` in the code page `iconv_name`.
std::string Iconv(const std::string& utf8, const char* iconv_name, const std::string& scratch) {
  return Iconv(utf8, "UTF-8", iconv_name, scratch);
}

// Gives each test its own scratch folder: `dir_` puts files into it and `File` names a path in it.
// The argument tests need no files and use plain TEST.
class QuillbyteTest : public test_support::ScratchTest {};

// Texts of a few lines, in UTF-8 with LF line breaks.
const std::string FRENCH =
    "Les \u00ABprix\u00BB sont de 5 \u20AC pour le caf\u00E9 et la cr\u00E8me br\u00FBl\u00E9e, "
    "\u00E0 Paris.\nLe th\u00E9\u00E2tre est ferm\u00E9 le lundi \u2014 ouvert le mardi.\n";
// Kanji, hiragana and katakana together, so that S-JIS and EUC Japanese can be told from their
// byte patterns and every character has a form in both.
const std::string JAPANESE =
    "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059\u3002\u4ECA\u65E5\u306F"
    "\u826F\u3044\u5929\u6C17\u3067\u3059\u306D\u3002\n\u660E\u65E5\u306F\u96E8\u304C\u964D"
    "\u308B\u3067\u3057\u3087\u3046\u3002\u6771\u4EAC\u3068\u5927\u962A\u306E\u5929\u6C17"
    "\u4E88\u5831\u3002\n";
// Includes U+0451, which lies outside the unbroken run U+0430 to U+044F of the other small
// letters, so a conversion that merely shifted a range would get it wrong.
const std::string RUSSIAN =
    "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u042D\u0442\u043E "
    "\u043F\u0440\u0438\u043C\u0435\u0440 \u0442\u0435\u043A\u0441\u0442\u0430 \u043D\u0430 "
    "\u0440\u0443\u0441\u0441\u043A\u043E\u043C \u044F\u0437\u044B\u043A\u0435.\n"
    "\u0421\u0435\u0433\u043E\u0434\u043D\u044F \u0445\u043E\u0440\u043E\u0448\u0430\u044F "
    "\u043F\u043E\u0433\u043E\u0434\u0430, \u0438 \u043C\u044B \u0438\u0434\u0451\u043C "
    "\u0433\u0443\u043B\u044F\u0442\u044C \u0432 \u043F\u0430\u0440\u043A.\n";

// Puts a CR before every LF byte, so the text must not hold CR LF already. It may be used on text
// already in S-JIS, EUC or a single-byte page, where the byte 0A is always a line feed. UTF-16
// must go through it before iconv: one extra byte would shift every 16-bit unit after it.
std::string Crlf(const std::string& lf_text) {
  std::string text;
  for (char c : lf_text) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// --- arguments ------------------------------------------------------------------------------

TEST(QuillbyteArguments, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    Result run = Quillbyte({help});
    EXPECT_EQ(run.exit_code, 0) << help;
    // A match at position 0 means that the output starts with this text.
    EXPECT_EQ(run.out.rfind("usage: quillbyte check", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--eol lf|crlf|cr"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  // Help is given although the command has neither a target nor a PATH, so it has to win over the
  // usage errors for those.
  Result run = Quillbyte({"convert", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("usage: quillbyte", 0), 0u);

  run = Quillbyte({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  // The version is written out here, so it has to change together with QB_VERSION.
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
      {{"convert", "--to", "cp1255", "x"},
       "quillbyte: unknown code page \"cp1255\" for --to ('quillbyte list' shows the names)\n"},
      {{"convert", "--eol", "lf", "--from=latin10", "x"},
       "quillbyte: unknown code page \"latin10\" for --from ('quillbyte list' shows the names)\n"},
      {{"convert", "--eol", "dos", "x"},
       "quillbyte: unknown line breaks \"dos\" for --eol (lf, crlf or cr)\n"},
      {{"convert", "--eol", "lf", "--from-eol", "unix", "x"},
       "quillbyte: unknown line breaks \"unix\" for --from-eol (lf, crlf or cr)\n"},
      {{"convert", "--eol", "lf", "--bogus", "x"},
       "quillbyte: unknown option \"--bogus\" ('quillbyte --help' lists them)\n"},
      {{"convert", "-rxv", "--eol", "lf", "x"},
       "quillbyte: unknown option \"-x\" ('quillbyte --help' lists them)\n"},
      {{"convert", "--no-editorconfig", "x"},
       "quillbyte: nothing to convert to: give --eol, --to or both ('quillbyte --help')\n"},
      {{"convert", "--eol", "lf"},
       "quillbyte: no PATH given ('quillbyte --help' shows the usage)\n"},
      {{"convert", "x", "--to"}, "quillbyte: --to wants a value ('quillbyte --help')\n"},
      {{"convert", "--eol", "lf", "-j", "0", "x"},
       "quillbyte: -j wants a number of files from 1 to 1024, not \"0\"\n"},
      {{"convert", "--eol", "lf", "--jobs=many", "x"},
       "quillbyte: -j wants a number of files from 1 to 1024, not \"many\"\n"},
      {{"check"}, "quillbyte: no PATH given ('quillbyte --help' shows the usage)\n"},
      {{"check", "--force", "x"},
       "quillbyte: --force is an option of convert only ('quillbyte --help')\n"},
      {{"check", "-n", "x"}, "quillbyte: -n is an option of convert only ('quillbyte --help')\n"},
      {{"list", "x"}, "quillbyte: list takes no paths or options\n"},
      {{"list", "--hidden"}, "quillbyte: list takes no paths or options\n"},
      {{"check", "-r", "x", "--exclude"},
       "quillbyte: --exclude wants a value ('quillbyte --help')\n"},
      {{"check", "-r", "--exclude=", "x"},
       "quillbyte: --exclude wants a glob ('quillbyte --help')\n"},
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
  // Each piece carries the line break before and after it, so a whole line must match and an extra
  // or missing alias fails. Labels are padded to 14 columns, which is why UTF-8 and KOI8-R, having
  // no aliases, end in blanks.
  for (const char* line :
       {"\n  UTF-8         \n", "\n  ISO-8859-1    latin1\n",
        "\n  Mac Roman     macintosh, macroman\n",
        "\n  MS-DOS 437    cp437, ibm437\n", "\n  Windows 1252  cp1252, windows-1252\n",
        "\n  UNICODE       utf-16, utf-16le\n", "\n  S-JIS         shift_jis, sjis, cp932\n",
        "\n  EUC Japanese  euc-jp\n", "\n  KOI8-R        \n",
        "\nLine breaks (--eol, --from-eol): lf, crlf, cr\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
}

// Every name of a page converts to the same bytes as its label.
TEST_F(QuillbyteTest, NamesAndAliasesPickTheirPage) {
  // Pairs a spelling as typed after --to with the bytes the file must then hold.
  struct Case {
    const char* name;
    std::string bytes;  // "é\n" in that page
  };
  // The UTF-16 results need their length given, since they contain zero bytes: the mark FF FE,
  // then E9 00 and 0A 00, six bytes in all.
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
    // Written anew for every name, because the round before left the file in another page.
    const std::string path = dir_.Put("e.txt", "\xC3\xA9\n");
    Result run = Quillbyte({"convert", "-q", "--to", c.name, path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test_support::ReadFile(path), c.bytes);
  }
}

// --- every kind of file -------------------------------------------------------------------

// A tree of every kind: check tells each; convert to UTF-8 with LF rewrites each text, passes the
// image over and leaves the file already right untouched; a second run rewrites nothing.
TEST_F(QuillbyteTest, EveryKindIsCheckedAndConvertedAndASecondRunDoesNothing) {
  const std::string tree = File("tree");
  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  // The start of a PNG image, 29 bytes: 8 of signature, 4 of length, 4 of name and 13 of header
  // data. The length is given because of the zero bytes. The signature contains a CR LF, yet the
  // check below is expected to say "none" for the line breaks of a binary file.
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);
  struct Case {
    const char* leaf;
    std::string content;
    std::string check;  // check's columns after the path
    std::string after;  // the file after the conversion
  };
  // The rows must stay in byte order of `leaf`. The expected output of check is built in table
  // order, while the program lists a folder sorted by bytes: "cr.txt" comes before "crlf
  // utf-8.txt" because "." is lower than "l".
  const Case cases[] = {
      {"ascii.txt", "plain text\r\n", "CRLF\tASCII\ttext", "plain text\n"},
      {"cr.txt", "one\rtwo\r", "CR\tASCII\ttext", "one\ntwo\n"},
      {"crlf utf-8.txt", Crlf(FRENCH), "CRLF\tUTF-8\ttext", FRENCH},
      {"empty.txt", "", "none\tASCII\ttext", ""},
      {"image.png", png, "none\tunknown\tbinary", png},
      {"koi8-r.txt", Crlf(Iconv(RUSSIAN, "KOI8-R", dir_.path())), "CRLF\tKOI8-R\ttext", RUSSIAN},
      {"mixed.txt", "a\r\nb\nc\r\nd\n", "mixed LF=2,CRLF=2\tASCII\ttext", "a\nb\nc\nd\n"},
      {"right.txt", FRENCH, "LF\tUTF-8\ttext", FRENCH},
      {"s-jis.txt", Crlf(Iconv(JAPANESE, "SHIFT_JIS", dir_.path())), "CRLF\tS-JIS\ttext",
       JAPANESE},
      {"utf-16.txt", Iconv(Crlf(RUSSIAN), "UTF-16", dir_.path()), "CRLF\tUNICODE\tutf16",
       RUSSIAN},
      {"windows-1252.txt", Crlf(Iconv(FRENCH, "WINDOWS-1252", dir_.path())),
       "CRLF\tWindows 1252\ttext", FRENCH},
  };
  std::string expected_check;
  for (const Case& c : cases) {
    // The path is relative to the scratch folder, which is also the working folder of the run, so
    // the program prints it exactly as it is put together here.
    dir_.Put(std::string("tree/") + c.leaf, c.content);
    expected_check += std::string("tree/") + c.leaf + "\t" + c.check + "\n";
  }
  const std::string utf16 = test_support::ReadFile(tree + "/utf-16.txt");
  // Asserted because "UTF-16" leaves the byte order and the mark to iconv. Another choice would
  // make the checks below fail for a reason that has nothing to do with the program.
  ASSERT_EQ(utf16.substr(0, 2), "\xFF\xFE") << "iconv's UTF-16 is little-endian with a mark";

  Result run = Quillbyte({"check", "-r", "tree"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, expected_check);

  // Taken before the first conversion, to prove that a file already right is not even rewritten
  // with the same bytes.
  const Identity right_before = IdentityOf(tree + "/right.txt");
  run = Quillbyte({"convert", "-r", "--eol", "lf", "--to", "utf-8", "tree"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Of the eleven files eight change; right.txt and the empty file are already right, and the
  // image is passed over.
  EXPECT_EQ(run.out, SummaryLine(8, 2, 1, 0, 0));
  for (const Case& c : cases)
    EXPECT_EQ(test_support::ReadFile(tree + "/" + c.leaf), c.after) << c.leaf;
  EXPECT_EQ(IdentityOf(tree + "/right.txt"), right_before);

  // Taken after the first conversion, so the comparison at the end covers the second run alone.
  std::vector<Identity> identities;
  for (const Case& c : cases) identities.push_back(IdentityOf(tree + "/" + c.leaf));
  run = Quillbyte({"convert", "-r", "--eol", "lf", "--to", "utf-8", "tree"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The eight converted files now count as already right, 2 + 8 = 10. Had a converted file been
  // judged differently the second time, it would show here.
  EXPECT_EQ(run.out, SummaryLine(0, 10, 1, 0, 0));
  for (size_t index = 0; index < std::size(cases); ++index)
    EXPECT_EQ(IdentityOf(tree + "/" + cases[index].leaf), identities[index]) << cases[index].leaf;
}

// The other way: from UTF-8 with LF to each legacy page with CR LF, as iconv writes them.
TEST_F(QuillbyteTest, ConvertsToEachLegacyPage) {
  // `text` points at one of the shared texts, and `iconv_name` is the page as iconv calls it,
  // which need not be a name the program accepts.
  struct Case {
    const char* to;
    const std::string* text;
    const char* iconv_name;
  };
  const Case cases[] = {{"cp1252", &FRENCH, "WINDOWS-1252"},
                        {"sjis", &JAPANESE, "SHIFT_JIS"},
                        {"koi8-r", &RUSSIAN, "KOI8-R"},
                        {"euc-jp", &JAPANESE, "EUC-JP"},
                        {"windows-1251", &RUSSIAN, "WINDOWS-1251"},
                        {"ibm866", &RUSSIAN, "CP866"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    // Starts each round from the UTF-8 text again; the last round's result would be judged as a
    // legacy page.
    const std::string path = dir_.Put("text.txt", *c.text);
    Result run = Quillbyte({"convert", "-q", "--eol", "crlf", "--to", c.to, path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The expected text is put into the page first and given its CR LF afterwards, which works
    // because all six pages write LF as the single byte 0A.
    EXPECT_EQ(test_support::ReadFile(path), Crlf(Iconv(*c.text, c.iconv_name, dir_.path())));
  }
}

// A source the bytes contradict is a loss: held back, and converted with --force.
TEST_F(QuillbyteTest, ASourceTheBytesContradictIsHeldBack) {
  const std::string windows = Iconv(FRENCH, "WINDOWS-1252", dir_.path());
  const std::string as_latin1 = dir_.Put("prices.csv", windows);
  const std::string utf8 = dir_.Put("notes.txt", FRENCH);
  // In Windows 1252, the euro sign is 80 and the dash 97: C1 controls in ISO-8859-1.
  Result run = Quillbyte({"convert", "--from", "latin1", "--to", "utf-8", as_latin1});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + as_latin1 +
                         ": held back, left as it was: 2 bytes would become control characters, "
                         "the first on line 1, so its code page is probably not ISO-8859-1 "
                         "(--force converts it all the same)\n");
  // Held back means that the bytes on the disk are the old ones, not just that a message was
  // printed.
  EXPECT_EQ(test_support::ReadFile(as_latin1), windows);
  run = Quillbyte({"convert", "--from", "cp1252", "--to", "utf-8", utf8});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + utf8 +
                         ": held back, left as it was: it is already valid UTF-8, so reading it "
                         "as Windows 1252 would encode it twice (--force converts it all the "
                         "same)\n");
  EXPECT_EQ(test_support::ReadFile(utf8), FRENCH);
  // Forced, it is read as it was told: as Windows 1252, encoded a second time.
  run = Quillbyte({"convert", "-q", "--force", "--from", "cp1252", "--to", "utf-8", utf8});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // iconv is told the same untruth: it reads UTF-8 bytes as Windows 1252. An é, C3 A9, is taken
  // for two characters and comes out as C3 83 C2 A9.
  EXPECT_EQ(test_support::ReadFile(utf8), Iconv(FRENCH, "WINDOWS-1252", "UTF-8", dir_.path()));
}

// A file whose code page cannot be told is held back whenever it would change, and named; --from
// tells it.
TEST_F(QuillbyteTest, AnUntoldCodePageIsHeldBackNotGuessed) {
  // Five bytes that Windows 1252 leaves undefined, then CR LF. They are not valid UTF-8 either, so
  // the judgement finds no page.
  const std::string odd("\x81\x8D\x8F\x90\x9D\r\n", 7);
  const std::string path = dir_.Put("odd.txt", odd);
  Result run = Quillbyte({"check", path});
  EXPECT_EQ(run.out, path + "\tCRLF\tunknown\ttext\n");
  // Changing just the line breaks is held back as well: without the page, the program does not go
  // on the assumption that the bytes 0D and 0A are line breaks.
  for (const char* target : {"--to", "--eol"}) {
    SCOPED_TRACE(target);
    run = Quillbyte({"convert", target, std::string(target) == "--to" ? "utf-8" : "lf", path});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "quillbyte: " + path +
                           ": held back: its code page cannot be told (--from names it)\n");
    // Counted as held back and not as failed, though the exit code is 1 for both.
    EXPECT_EQ(run.out, SummaryLine(0, 0, 0, 1, 0));
    EXPECT_EQ(test_support::ReadFile(path), odd);
  }
  // Nothing to change: nothing is held back.
  run = Quillbyte({"convert", "--eol", "crlf", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The breaks are CR LF already and no page was asked for, so the unknown page does not matter
  // and the exit code is 0.
  EXPECT_EQ(run.out, SummaryLine(0, 1, 0, 0, 0));
  // MS-DOS 437: 81 is u with diaeresis, 8D i with grave, 8F A with ring, 90 E with acute, 9D the
  // yen sign.
  run = Quillbyte({"convert", "-q", "--from", "cp437", "--to", "utf-8", "--eol", "lf", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Each of the five bytes becomes one character and the CR is gone, which shows that naming the
  // source lifts the hold without --force.
  EXPECT_EQ(test_support::ReadFile(path), "\u00FC\u00EC\u00C5\u00C9\u00A5\n");
}

// Files larger than the judgement's window whose later stretch changes the truth: what check says
// and what convert does hold for the whole file, never "already right" wrongly.
TEST_F(QuillbyteTest, WhatIsSaidHoldsPastTheWindow) {
  const std::string line = "Name,City,Notes about the order and its delivery\n";
  std::string start;
  while (start.size() < 300 * 1024) start += line;
  const std::string windows = Iconv(FRENCH, "WINDOWS-1252", dir_.path());
  const std::string cyrillic = Iconv(RUSSIAN, "WINDOWS-1251", dir_.path());
  // Just short of the window, so that the first byte of 0x80 or above is its very last.
  const std::string almost(256 * 1024 - 1, 'a');
  struct Case {
    const char* leaf;
    std::string content;
    std::string check;                    // check's columns after the path
    std::vector<std::string> convert;     // convert's settings
    int exit_code;
    std::string after;                    // the file afterwards
  };
  const Case cases[] = {
      {"late latin.csv", Crlf(start + windows), "CRLF\tWindows 1252\ttext",
       {"--to", "utf-8", "--eol", "lf"}, 0, start + FRENCH},
      {"late latin, line breaks only.csv", start + windows, "LF\tWindows 1252\ttext",
       {"--eol", "crlf"}, 0, Crlf(start + windows)},
      // 81 is undefined in Windows 1252 (Python's codecs): no page reads the whole file.
      {"latin, then a byte no page of its own reads.csv", windows + start + "x\x81\n",
       "LF\tunknown\ttext", {"--to", "utf-8"}, 1, windows + start + "x\x81\n"},
      {"late utf-8.txt", start + FRENCH, "LF\tUTF-8\ttext", {"--to", "utf-8"}, 0,
       start + FRENCH},
      {"utf-8, one latin line late.log", FRENCH + start + windows, "LF\tunknown\ttext",
       {"--to", "utf-8"}, 1, FRENCH + start + windows},
      {"utf-8 told, one latin line late.log", FRENCH + start + windows, "LF\tunknown\ttext",
       {"--from", "utf-8", "--eol", "crlf"}, 1, FRENCH + start + windows},
      {"late crlf.txt", start + Crlf(start), "mixed LF=" + std::to_string(start.size() / line.size()) +
       ",CRLF=" + std::to_string(start.size() / line.size()) + "\tASCII\ttext",
       {"--eol", "lf"}, 0, start + start},
      {"late nul.txt", start + std::string("\0", 1), "none\tunknown\tbinary",
       {"--eol", "crlf"}, 0, start + std::string("\0", 1)},
      {"the window's last byte.txt", almost + cyrillic, "LF\tWindows 1251\ttext",
       {"--to", "utf-8"}, 0, almost + RUSSIAN},
      // iconv's UTF-16 is little-endian with a mark; its line breaks are counted on its units.
      {"late crlf, utf-16.txt", Iconv(start + Crlf(start), "UTF-16", dir_.path()),
       "mixed LF=" + std::to_string(start.size() / line.size()) +
           ",CRLF=" + std::to_string(start.size() / line.size()) + "\tUNICODE\tutf16",
       {"--eol", "lf"}, 0, Iconv(start + start, "UTF-16", dir_.path())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string path = dir_.Put(c.leaf, c.content);
    Result run = Quillbyte({"check", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, path + "\t" + c.check + "\n");
    std::vector<std::string> args = {"convert", "-q"};
    args.insert(args.end(), c.convert.begin(), c.convert.end());
    args.push_back(path);
    run = Quillbyte(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(test_support::ReadFile(path) == c.after);
    // A second run has nothing left to do.
    if (c.exit_code == 0) {
      args[1] = "-v";
      run = Quillbyte(args);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_NE(run.out.find(c.content.find('\0') != std::string::npos ? "passed over" : "already right"),
                std::string::npos) << run.out;
    }
  }
}

// What is not given stays as the file has it: a big-endian UTF-16 text under --eol alone stays
// big-endian (as iconv writes UTF-16BE), and an empty file is already right for every target,
// run after run.
TEST_F(QuillbyteTest, WhatIsNotGivenStaysAsTheFileHasIt) {
  const std::string big = dir_.Put(
      "big-endian.txt", "\xFE\xFF" + Iconv(Crlf(RUSSIAN), "UTF-16BE", dir_.path()));
  Result run = Quillbyte({"convert", "-q", "--eol", "lf", big});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test_support::ReadFile(big), "\xFE\xFF" + Iconv(RUSSIAN, "UTF-16BE", dir_.path()));

  const std::string empty = dir_.Put("empty.txt", "");
  const Identity before = IdentityOf(empty);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    run = Quillbyte({"convert", "--eol", "crlf", "--to", "utf-16", empty});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, SummaryLine(0, 1, 0, 0, 0));
    EXPECT_EQ(test_support::ReadFile(empty), "");
    EXPECT_EQ(IdentityOf(empty), before);
  }
}

// UTF-32 in both byte orders, as iconv writes it: its own kind, no code page, held back whatever
// --from and --force say, never read as UTF-16.
TEST_F(QuillbyteTest, Utf32IsToldApartAndHeldBack) {
  struct Case {
    const char* leaf;
    const char* iconv_name;
    std::string mark;
  };
  const Case cases[] = {{"little.txt", "UTF-32LE", std::string("\xFF\xFE\0\0", 4)},
                        {"big.txt", "UTF-32BE", std::string("\0\0\xFE\xFF", 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string text = c.mark + Iconv("\uFEFF" + Crlf(RUSSIAN), c.iconv_name, dir_.path()).substr(4);
    const std::string path = dir_.Put(c.leaf, text);
    Result run = Quillbyte({"check", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, path + "\tCRLF\tunknown\tutf32\n");
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"--to", "utf-8"}, {"--eol", "lf"},
          {"--from", "unicode", "--force", "--to", "utf-8"}}) {
      std::vector<std::string> args = {"convert"};
      args.insert(args.end(), settings.begin(), settings.end());
      args.push_back(path);
      run = Quillbyte(args);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, "quillbyte: " + path +
                             ": held back: it looks like UTF-32 text, which no code page of "
                             "quillbyte reads\n");
      EXPECT_EQ(test_support::ReadFile(path), text);
    }
  }
}

// --- walking --------------------------------------------------------------------------------

TEST_F(QuillbyteTest, WalksFoldersInOrderPassingLinksOver) {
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
  ASSERT_EQ(::symlink("circle", (top + "/circle").c_str()), 0);
  ASSERT_EQ(::mkfifo((top + "/fifo").c_str(), 0644), 0);

  Result run = Quillbyte({"check", "-r", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/a.txt\tCRLF\tASCII\ttext\n"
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

  // Links met in the walk are passed over and counted, as is every entry that is no file.
  run = Quillbyte({"convert", "-rv", "--eol", "lf", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/circle: passed over: not a regular file (a link that leads round in a circle)\n"
            "top/dangling: passed over: not a regular file (a link to nothing)\n"
            "top/fifo: passed over: not a regular file (a FIFO)\n"
            "top/link to file.txt: link, not followed (--follow-links follows it)\n"
            "top/link to folder: link, not followed (--follow-links follows it)\n"
            "top/a.txt: converted (CRLF to LF)\n"
            "top/z.txt: converted (CRLF to LF)\n"
            "top/b-sub/c.txt: converted (CRLF to LF)\n"
            "top/b-sub/deeper/d.txt: converted (CRLF to LF)\n" +
                SummaryLine(4, 0, 0, 0, 0) +
                "5 left out: 2 links, not followed; 3 not regular files\n");
  EXPECT_EQ(test_support::ReadFile(top + "/a.txt"), "a\n");
  EXPECT_EQ(test_support::ReadFile(top + "/b-sub/deeper/d.txt"), "d\n");

  // Followed, a link to a file is converted as the file it points to, and stays a link; a file
  // met twice is converted once.
  dir_.Put("top/a.txt", "a\r\n");
  dir_.Put("top/b-sub/c.txt", "c\r\n");
  run = Quillbyte({"convert", "-r", "-v", "--follow-links", "--eol", "lf", "top"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "top/circle: passed over: not a regular file (a link that leads round in a circle)\n"
            "top/dangling: passed over: not a regular file (a link to nothing)\n"
            "top/fifo: passed over: not a regular file (a FIFO)\n"
            "top/a.txt: converted (CRLF to LF)\n"
            "top/link to file.txt: the same file as top/a.txt\n"
            "top/z.txt: already right\n"
            "top/b-sub/c.txt: converted (CRLF to LF)\n"
            "top/b-sub/deeper/d.txt: already right\n"
            "top/link to folder/c.txt: the same file as top/b-sub/c.txt\n"
            "top/link to folder/deeper/d.txt: the same file as top/b-sub/deeper/d.txt\n" +
                SummaryLine(2, 2, 0, 0, 0) + "3 left out: 3 not regular files\n");
  EXPECT_EQ(test_support::ReadFile(top + "/a.txt"), "a\n");
  struct stat st {};
  ASSERT_EQ(::lstat((top + "/link to file.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(QuillbyteTest, PathsThatAreNoFilesAreNamed) {
  // Opening a FIFO for reading normally waits for a writer, and none comes here. A program that
  // did so would hang until the time limit in `Quillbyte` ended it.
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere", File("dangling").c_str()), 0);
  const std::string good = dir_.Put("good.txt", "g\r\n");
  Result run = Quillbyte({"convert", "--eol", "lf", File("missing"), File("fifo"),
                          File("dangling"), good});
  EXPECT_EQ(run.exit_code, 1);
  // The missing path is already a problem for the walk. The FIFO and the dangling link are listed
  // by the walk and refused by the conversion. All three count as failed, and the good file after
  // them is still converted.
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
  // The last three look like options, and "--" is even the mark that ends the options.
  const std::string names[] = {"with space.txt", "single'quote.txt", "double\"quote.txt",
                               "-dash.txt", "--", "-r"};
  for (const std::string& name : names) dir_.Put("names/" + name, "x\r\n");
  // The first "--" ends the options; the second one and "-r" are then paths. The working folder is
  // the one with the files, so the names reach the program with their leading dash.
  Result run = Quillbyte({"convert", "-v", "--eol", "lf", "--", "-dash.txt", "--", "-r"}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Paths given one by one keep the order of the command line; they are not sorted.
  EXPECT_EQ(run.out, "-dash.txt: converted (CRLF to LF)\n--: converted (CRLF to LF)\n"
                     "-r: converted (CRLF to LF)\n" + SummaryLine(3, 0, 0, 0, 0));
  run = Quillbyte({"convert", "-rv", "--eol", "lf", "names"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Found in a folder, the names are sorted by bytes: "-" is lower than any letter, so "--" comes
  // before "-dash.txt". The three files converted by the run above are already right.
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
  // The characters themselves are named, as the file's first bytes show them.
  EXPECT_EQ(run.err, "quillbyte: " + lossy +
                         ": held back, left as it was: 1 character with no equivalent in "
                         "ISO-8859-1 (\xE2\x82\xAC (line 2)), the first on line 2 (--force "
                         "converts it all the same)\n");
  EXPECT_EQ(run.out, SummaryLine(1, 0, 0, 1, 0));
  EXPECT_EQ(test_support::ReadFile(lossy), euros);
  EXPECT_EQ(IdentityOf(lossy), before);
  EXPECT_EQ(test_support::ReadFile(fine), "caf\xE9\n");

  run = Quillbyte({"convert", "-v", "--force", "--to", "latin1", lossy});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, lossy + ": converted (UTF-8 to ISO-8859-1), with --force: 1 character with "
                             "no equivalent in ISO-8859-1 (\xE2\x82\xAC (line 2)), the first on "
                             "line 2\n" +
                         SummaryLine(1, 0, 0, 0, 0));
  EXPECT_EQ(test_support::ReadFile(lossy), "one\ntwo \x1A\n");
}

// A character that a page would write as another (glibc writes "\u00A5" and "\u203E" into S-JIS
// and EUC Japanese as 5C and 7E, which read back as "\\" and "~") is a loss like any other.
TEST_F(QuillbyteTest, BestFitsAreHeldBack) {
  const std::string text = "price \u00A5100\nline \u203E\n";
  for (const char* to : {"sjis", "euc-jp"}) {
    SCOPED_TRACE(to);
    const std::string path = dir_.Put("yen.txt", text);
    Result run = Quillbyte({"convert", "--to", to, path});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(": held back, left as it was: 2 characters with no equivalent in "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test_support::ReadFile(path), text);
  }
}

TEST_F(QuillbyteTest, AFileWithOtherNamesIsHeldBack) {
  const std::string path = dir_.Put("linked.txt", "a\r\n");
  // A second hard link: two names for one inode, neither of them more the original than the other.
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
  // The forced conversion gave `path` a new file, while the other name still leads to the old
  // inode with its CR LF. This is the outcome the message warns of.
  EXPECT_EQ(test_support::ReadFile(File("other name.txt")), "a\r\n");
}

// A dry run converts into nothing: it names the files that the real run then holds back or
// converts, for the same reasons, and exits as the real run does.
TEST_F(QuillbyteTest, ADryRunTellsWhatTheRunDoes) {
  const std::string tree = File("tree");
  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  std::string start;
  while (start.size() < 300 * 1024) start += "plain line of a log\n";
  dir_.Put("tree/euros.txt", "one\ntwo \xE2\x82\xAC\n");
  dir_.Put("tree/fine.txt", "caf\xC3\xA9\n");
  dir_.Put("tree/right.txt", "plain\n");
  dir_.Put("tree/image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  dir_.Put("tree/utf-8, broken late.txt", "caf\xC3\xA9\n" + start + "na\xEFve\n");
  const std::vector<std::string> settings = {"convert", "-r", "--to", "latin1", "--from", "utf-8",
                                             "tree"};
  std::vector<std::string> dry = settings;
  dry.insert(dry.begin() + 1, "-n");
  const Result dry_run = Quillbyte(dry, dir_.path());
  EXPECT_EQ(dry_run.exit_code, 1);
  EXPECT_EQ(dry_run.err,
            "quillbyte: tree/euros.txt: held back, left as it was: 1 character with no equivalent "
            "in ISO-8859-1 (\u20AC (line 2)), the first on line 2 (--force converts it all the "
            "same)\n"
            "quillbyte: tree/utf-8, broken late.txt: held back, left as it was: 1 byte not valid "
            "UTF-8, the first on line " + std::to_string(start.size() / 20 + 2) +
            " (--force converts it all the same)\n");
  EXPECT_EQ(dry_run.out, "tree/fine.txt: would convert (UTF-8 to ISO-8859-1)\n"
                         "dry run, nothing changed: 1 to convert, 1 already right, 1 passed over "
                         "(binary), 2 held back, 0 failed\n");
  EXPECT_EQ(test_support::ReadFile(tree + "/fine.txt"), "caf\xC3\xA9\n");

  std::vector<std::string> real = settings;
  real.insert(real.begin() + 1, "-v");
  const Result run = Quillbyte(real, dir_.path());
  EXPECT_EQ(run.exit_code, dry_run.exit_code);
  EXPECT_EQ(run.err, dry_run.err);
  EXPECT_NE(run.out.find("tree/fine.txt: converted (UTF-8 to ISO-8859-1)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 converted, 1 already right, 1 passed over (binary), 2 held back, 0 "
                         "failed\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(test_support::ReadFile(tree + "/fine.txt"), "caf\xE9\n");
}

// check and convert -v name the same source with the same words.
TEST_F(QuillbyteTest, CheckAndConvertNameTheSourceAlike) {
  const struct {
    const char* leaf;
    std::string content;
    std::vector<std::string> settings;
    std::string check;   // line breaks and code page, as check prints them
    std::string change;  // what convert -v says it did
  } cases[] = {
      {"mixed.txt", "a\nb\r\nc\n", {"--eol", "crlf"}, "mixed LF=2,CRLF=1\tASCII",
       "mixed LF=2,CRLF=1 to CRLF"},
      {"ascii.txt", "a\r\n", {"--to", "utf-16"}, "CRLF\tASCII", "ASCII to UNICODE"},
      {"latin.txt", Crlf(Iconv(FRENCH, "WINDOWS-1252", dir_.path())), {"--eol", "lf", "--to", "utf-8"},
       "CRLF\tWindows 1252", "CRLF to LF, Windows 1252 to UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string path = dir_.Put(c.leaf, c.content);
    Result run = Quillbyte({"check", path});
    EXPECT_EQ(run.out, path + "\t" + c.check + "\ttext\n");
    std::vector<std::string> args = {"convert", "-v"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    args.push_back(path);
    run = Quillbyte(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, path + ": converted (" + c.change + ")\n" + SummaryLine(1, 0, 0, 0, 0));
  }
}

TEST_F(QuillbyteTest, DryRunChangesNothing) {
  const std::string crlf = dir_.Put("crlf.txt", "a\r\nb\r\n");
  const std::string right = dir_.Put("right.txt", "a\n");
  const Identity crlf_before = IdentityOf(crlf);
  const Identity right_before = IdentityOf(right);
  for (const char* dry : {"-n", "--dry-run"}) {
    Result run = Quillbyte({"convert", dry, "--eol", "lf", "--to", "utf-16", crlf, right});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, crlf + ": would convert (CRLF to LF, ASCII to UNICODE)\n" + right +
                           ": would convert (ASCII to UNICODE)\n"
                           "dry run, nothing changed: 2 to convert, 0 already right, 0 passed "
                           "over (binary), 0 held back, 0 failed\n");
    EXPECT_EQ(test_support::ReadFile(crlf), "a\r\nb\r\n");
    EXPECT_EQ(IdentityOf(crlf), crlf_before);
    EXPECT_EQ(IdentityOf(right), right_before);
  }
}

// Run as an unprivileged user: their own read-only file converts and stays read-only, as it would
// for root; what they may not replace is named with the reason, and left as it was.
TEST_F(QuillbyteTest, TheOwnersReadOnlyFileConvertsAndEachRefusalSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the command as another user needs root";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // The build may lie in a folder that the other user cannot enter.
  const std::string program = test_support::CopyForEveryone(QB_PROGRAM, dir_.path());
  ASSERT_FALSE(program.empty());
  ASSERT_EQ(::mkdir(File("nobody's").c_str(), 0755), 0);
  ASSERT_EQ(::chown(File("nobody's").c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  ASSERT_EQ(::mkdir(File("root's").c_str(), 0755), 0);
  struct Case {
    const char* path;  // below the scratch folder
    uid_t uid;
    gid_t gid;
    mode_t mode;
    int exit_code;
    const char* after;
    const char* err;  // after "quillbyte: PATH: "
  } cases[] = {
      {"nobody's/own.txt", test_support::NOBODY, test_support::NOGROUP, 0444, 0, "r\n", ""},
      {"nobody's/roots.txt", 0, 0, 0644, 1, "r\r\n",
       "could not be rewritten: the file is read-only for you; left as it was\n"},
      {"root's/anyones.txt", 0, 0, 0666, 1, "r\r\n",
       "could not be rewritten: you may not write its folder; left as it was\n"},
      {"nobody's/roots-group.txt", test_support::NOBODY, 0, 0664, 1, "r\r\n",
       "could not be rewritten: its owner or group could not be kept; left as it was\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = dir_.Put(c.path, "r\r\n");
    ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const std::string err = File("err.txt");
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    const int code = test_support::RunAsNobody([&] {
      ::dup2(fd, STDERR_FILENO);
      const int null_out = ::open("/dev/null", O_WRONLY);
      ::dup2(null_out, STDOUT_FILENO);
      execl(program.c_str(), program.c_str(), "convert", "-q", "--eol", "lf", path.c_str(),
            nullptr);
      return 127;
    });
    ::close(fd);
    EXPECT_EQ(code, c.exit_code);
    const std::string said = test_support::ReadFile(err);
    EXPECT_EQ(said, *c.err == '\0' ? "" : "quillbyte: " + path + ": " + c.err);
    EXPECT_EQ(test_support::ReadFile(path), c.after);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid);
  }
}

// What root meets: a file another program is writing, a file marked immutable, and a link that
// another user planted on the way to root's file; each named with its reason, each left as it was.
TEST_F(QuillbyteTest, RefusalsRootMeetsSayWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user's and immutable files need root";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string writing = dir_.Put("log.txt", "w\r\n");
  const int writer = ::open(writing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  Result run = Quillbyte({"convert", "-q", "--eol", "lf", writing});
  ::close(writer);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + writing +
                         ": could not be rewritten: another program has it open for writing; "
                         "left as it was\n");
  EXPECT_EQ(test_support::ReadFile(writing), "w\r\n");

  const std::string secret = dir_.Put("secret.txt", "s\r\n");
  ASSERT_EQ(::mkdir(File("theirs").c_str(), 0755), 0);
  ASSERT_EQ(::chown(File("theirs").c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  const std::string planted = File("theirs/notes.txt");
  ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  run = Quillbyte({"convert", "-q", "--eol", "lf", planted});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + planted +
                         ": cannot be opened: a symbolic link on its way belongs to another "
                         "user; left as it was\n");
  EXPECT_EQ(test_support::ReadFile(secret), "s\r\n");

  const std::string marked = dir_.Put("marked.txt", "m\r\n");
  test_support::FlagsCleared cleared({marked});
  std::string why;
  if (!test_support::Chattr("+i", marked, &why))
    GTEST_SKIP() << "this file system cannot mark a file immutable: " << why;
  run = Quillbyte({"convert", "-q", "--eol", "lf", marked});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quillbyte: " + marked +
                         ": could not be rewritten: it is marked immutable or append-only; left "
                         "as it was\n");
  EXPECT_EQ(test_support::ReadFile(marked), "m\r\n");
}

// --- output and exit status ---------------------------------------------------------------

TEST_F(QuillbyteTest, QuietPrintsOnlyProblemsAndVerboseEveryFile) {
  const std::string first = dir_.Put("a.txt", "a\r\n");
  const std::string second = dir_.Put("b.txt", "b\n");
  // One file needs a change and the other does not; with -q neither they nor the summary leave a
  // trace.
  Result run = Quillbyte({"convert", "-q", "--eol", "lf", first, second});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The run before turned this file into LF, so it needs its CR LF back for the next run to have
  // something to convert.
  dir_.Put("a.txt", "a\r\n");
  run = Quillbyte({"convert", "--eol", "lf", first, second});
  EXPECT_EQ(run.out, SummaryLine(1, 1, 0, 0, 0));
  EXPECT_EQ(run.err, "");
  dir_.Put("a.txt", "a\r\n");
  run = Quillbyte({"convert", "-v", "--eol", "lf", first, second});
  EXPECT_EQ(run.out, first + ": converted (CRLF to LF)\n" + second + ": already right\n" +
                         SummaryLine(1, 1, 0, 0, 0));
  // Problems go to standard error whatever is asked.
  run = Quillbyte({"convert", "-q", "--eol", "lf", File("missing")});
  // -q hides the summary but neither the problem nor the exit code.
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
  for (int file = 0; file < FILES; ++file) {
    char name[32];
    // The number is padded with zeros so that byte order and number order agree; without them
    // "f10.txt" would sort before "f2.txt" and `expected` would be in the wrong order.
    std::snprintf(name, sizeof name, "f%03d.txt", file);
    std::string text;
    // File n has n + 1 lines, so the work differs from file to file and files in flight together
    // need not finish in the order they were started.
    for (int line = 0; line <= file; ++line) text += "line " + std::to_string(line) + "\r\n";
    dir_.Put(std::string("tree/") + name, text);
    expected += std::string("tree/") + name + ": converted (CRLF to LF)\n";
  }
  // Both spellings of the option, with a large and a small number of files at once; the output
  // must be the same.
  for (const char* jobs : {"-j16", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    Result run = Quillbyte({"convert", "-rv", jobs, "--eol", "lf", "tree"}, dir_.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected + SummaryLine(FILES, 0, 0, 0, 0));
    EXPECT_EQ(run.err, "");
    // Reads a sample of nine files, 0, 37 and so on up to 296, which takes in small and large
    // ones. The names all stand in the output compared above.
    for (int file = 0; file < FILES; file += 37) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%03d.txt", file);
      std::string text;
      for (int line = 0; line <= file; ++line) text += "line " + std::to_string(line) + "\n";
      EXPECT_EQ(test_support::ReadFile(tree + name), text) << name;
    }
    // Back for the second round.
    Result back = Quillbyte({"convert", "-rq", "--eol", "crlf", "tree"}, dir_.path());
    // Without the way back to CR LF, the second round would find every file already right and its
    // expected lines would be wrong.
    EXPECT_EQ(back.exit_code, 0) << back.err;
  }
}

// A run with standard error on a terminal (a pseudo-terminal whose other side this test reads)
// and standard output on /dev/null: what the terminal showed, the exit code, and how long it ran.
struct TerminalRun {
  // Stays -1 when the program did not end by itself, for instance when a signal ended it, so it
  // can never pass for an exit code.
  int exit_code = -1;
  std::string shown;
  double seconds = 0;
};

// Starts the program in `cwd` and collects what it writes to standard error. It forks by itself
// because the program has to see a terminal there, which a pipe or a file is not.
TerminalRun OnATerminal(const std::vector<std::string>& args, const std::string& cwd) {
  TerminalRun run;
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test, and O_CLOEXEC keeps
  // this side of it out of the program.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The other side cannot be opened before it has been granted and unlocked, in this order. A
  // failure is added to the test and the run handed back with its exit code of -1, since ASSERT
  // cannot return a value.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  // Copied at once, because ptsname returns a buffer that a later call may overwrite.
  const std::string slave_name = ::ptsname(master);
  std::vector<std::string> argv = {QB_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  // execv wants a list of plain pointers that ends with a null one. They point into the strings of
  // `argv`, which therefore must not change any more. All this is made before the fork, leaving
  // the child little to do.
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    // _exit leaves without running the exit handlers or flushing the buffers that the child has
    // copied from the test. 127 marks a run that never started.
    if (slave < 0 || null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  // Read the terminal meanwhile, so that the program never waits on a full one.
  int status = 0;
  // While there is output it is read and the loop starts over; the child is asked about only when
  // there is nothing to read. The poll waits at most 100 ms, so the end of a silent program is
  // noticed soon.
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 100) > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) run.shown.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // WNOHANG keeps this from blocking: the program may still be running and about to write more.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  // Measured once the end was noticed, so it can exceed the true running time by roughly one poll.
  // The callers use it just to decide what to expect.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  // Fetches what was written between the last poll and the end of the program, such as the final
  // wiping of the line. The descriptor no longer blocks, so the loop ends with a failed read once
  // nothing is left.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    run.shown.append(buffer, static_cast<size_t>(n));
  ::close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// On a terminal a run that lasts over a second shows how far it is, and wipes the line at the
// end; a short one shows nothing.
TEST_F(QuillbyteTest, AProgressLineOnATerminal) {
  const std::string tree = File("tree");
  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  dir_.Put("tree/one.txt", "one\r\n");
  // With -q and no problems, the progress line is the one thing that could appear on the terminal.
  TerminalRun run = OnATerminal({"convert", "-q", "-r", "--eol", "lf", "tree"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  // A slow machine may need a second even for one file, and a progress line would then be right,
  // so nothing is checked in that case.
  if (run.seconds < 1) {
    EXPECT_EQ(run.shown, "");
  }

  // One file at a time, each flushed to the disk: a run of seconds.
  constexpr int FILES = 1500;
  std::string text;
  // 16 bytes to a line and 200 lines: 3,200 bytes in each file.
  for (int line = 0; line < 200; ++line) text += "a line of text\r\n";
  for (int file = 0; file < FILES; ++file) dir_.Put("tree/f" + std::to_string(file) + ".txt", text);
  run = OnATerminal({"convert", "-q", "-j", "1", "-r", "--eol", "lf", "tree"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  // The one more is one.txt, still in the tree from the first run: " of 1501 files, ". It counts
  // although it is already right.
  const std::string of_all = " of " + std::to_string(FILES + 1) + " files, ";
  // Half a second more than the delay of the line, so that a run ending just after the first
  // second does not make the test fail by chance.
  if (run.seconds >= 1.5) {
    // Every update goes back to the start of the line and clears it to the end, so a shorter text
    // leaves nothing of a longer one behind.
    EXPECT_NE(run.shown.find("\r\033[Kquillbyte: "), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find(of_all), std::string::npos) << run.shown;
    // 1,500 files of 3,200 bytes and one of 5: 4,800,005 bytes, 4.58 MiB.
    EXPECT_NE(run.shown.find(" MiB of 4.6 MiB"), std::string::npos) << run.shown;
  }
  // Whatever was shown is wiped at the end.
  if (!run.shown.empty()) {
    const std::string wipe = "\r\033[K";
    // Asserted first, because a shorter text would make the subtraction below wrap around and
    // substr throw.
    ASSERT_GE(run.shown.size(), wipe.size());
    EXPECT_EQ(run.shown.substr(run.shown.size() - wipe.size()), wipe);
  }
  // The first line has 14 characters and its LF is the 15th, so the 16th must be the "a" of the
  // next line. With the CR still there, the 16th would be the LF.
  EXPECT_EQ(test_support::ReadFile(tree + "/f7.txt").substr(0, 16), "a line of text\na");
}

}  // namespace

// check -v prints under each file its first lines beyond ASCII as the judged page reads them
// (Russian in Windows 1251 and Japanese in S-JIS, as iconv writes them), and nothing more for
// ASCII or a binary file.
TEST_F(QuillbyteTest, CheckVerbosePrintsTheFirstLinesBeyondAscii) {
  const std::string GREETING =
      "\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, "
      "\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432\u0438\u0447!";
  const std::string REPORT =
      "\u0412\u044B\u0441\u044B\u043B\u0430\u044E \u0432\u0430\u043C \u043E\u0442\u0447"
      "\u0451\u0442 \u043E \u043F\u0440\u043E\u0434\u0435\u043B\u0430\u043D\u043D\u043E"
      "\u0439 \u0440\u0430\u0431\u043E\u0442\u0435.";
  const std::string russian =
      dir_.Put("russian.txt", Iconv(GREETING + "\nok\n" + REPORT + "\n", "CP1251", dir_.path()));
  const std::string japanese = dir_.Put("japanese.txt", Iconv(JAPANESE, "CP932", dir_.path()));
  const std::string ascii = dir_.Put("ascii.txt", "plain\n");
  const std::string binary = dir_.Put("image.bin", std::string("ab\0\xE9\n", 5));
  Result run = Quillbyte({"check", "-v", russian, japanese, ascii, binary});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const size_t first_break = JAPANESE.find('\n');
  EXPECT_EQ(run.out, russian + "\tLF\tWindows 1251\ttext\n  1: " + GREETING + "\n  3: " + REPORT +
                         "\n" + japanese + "\tLF\tS-JIS\ttext\n  1: " +
                         JAPANESE.substr(0, first_break) + "\n  2: " +
                         JAPANESE.substr(first_break + 1) + ascii + "\tLF\tASCII\ttext\n" +
                         binary + "\tnone\tunknown\tbinary\n");
}

// The files of one folder are judged together: short notes in Windows 1251 (Debian's Russian
// catalogs, by Python's codecs) that are too thin to tell alone take the page that a readme beside
// them was judged in, where they read plausibly in it; the same note in another folder stays
// unknown. --candidates restricts the pages told, for check and convert alike.
TEST_F(QuillbyteTest, AFoldersFilesAreJudgedTogetherAndCandidatesRestrictThePages) {
  const std::string readme =
      test_support::ReadFile(std::string(QB_GOLDEN_DIR) + "/real/Windows_1251-readme.txt");
  ASSERT_FALSE(readme.empty());
  const std::string note = "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 SQLite3\n";
  for (const char* folder : {"ru", "alone"})
    ASSERT_EQ(::mkdir(dir_.File(folder).c_str(), 0755), 0);
  dir_.Put("ru/readme.txt", readme);
  dir_.Put("ru/note.txt", note);
  dir_.Put("ru/password.txt", "%d \xEE\xE1\xFA\xE5\xEA\xF2 (%s)\n");
  dir_.Put("alone/note.txt", note);
  Result run = Quillbyte({"check", "-r", "ru", "alone"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "ru/note.txt\tLF\tWindows 1251\ttext\n"
            "ru/password.txt\tLF\tWindows 1251\ttext\n"
            "ru/readme.txt\tLF\tWindows 1251\ttext\n"
            "alone/note.txt\tLF\tunknown\ttext\n");

  // Only KOI8-R and MS-DOS 866 allowed: neither reads the readme as text.
  run = Quillbyte({"check", "--candidates", "koi8-r,cp866", "ru/readme.txt"}, dir_.path());
  EXPECT_EQ(run.out, "ru/readme.txt\tLF\tunknown\ttext\n");
  // The note alone, with Windows 1251 the only Cyrillic page allowed.
  run = Quillbyte({"check", "--candidates=Windows 1251,latin1", "alone/note.txt"}, dir_.path());
  EXPECT_EQ(run.out, "alone/note.txt\tLF\tWindows 1251\ttext\n");
  run = Quillbyte({"convert", "-q", "--candidates", "cp1251", "--to", "utf-8", "alone/note.txt"},
                  dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test_support::ReadFile(dir_.File("alone/note.txt")),
            "\xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0 \xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD1\x85 "
            "SQLite3\n");

  run = Quillbyte({"check", "--candidates", "cp1251,nonsense", "ru"}, dir_.path());
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_NE(run.err.find("--candidates: \"nonsense\" is not a code page"), std::string::npos)
      << run.err;
}

// The one judgement of a file: its bounded window, the line breaks and their counts, binary
// files, the strict UTF-8 class and the code page proposed for the source menu. The texts of
// tests/golden/pages/ were written once by Python's codecs (make.py there).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/judgement.h"
#include "core/selection.h"
#include "core/sniff.h"
#include "platform/encoding/Detector.h"
#include "testsupport/Files.h"

namespace {

using test_support::ScratchDir;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Page(const std::string& name) {
  return test_support::ReadFile(std::string(QB_GOLDEN_DIR) + "/pages/" + name);
}

FileJudgement Judged(const std::string& path) {
  FileJudgement judgement;
  judgement.window_size = -1;
  BEntry entry(path.c_str());
  EXPECT_TRUE(JudgeFile(entry, &judgement)) << path;
  return judgement;
}

FileJudgement JudgedContent(const ScratchDir& dir, const std::string& content) {
  const std::string path = dir.File("judged.txt");
  EXPECT_TRUE(test_support::WriteFile(path, content));
  return Judged(path);
}

// The bytes this process has read through system calls so far.
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace

// A few lines of real-looking text in each of the first 22 code pages, and what the source menus get:
// the right page, or nothing where the detector cannot tell it for sure. Never a wrong page.
TEST(JudgeFile, PresetsOfATextInEveryCodePage) {
  struct Case {
    int row;           // the page the text is in, and the name of its file
    int preset;        // the code-page row preset, -1 for none
    CodePageId code_page_class;
  };
  const Case cases[] = {
      {0, 0, CODEPAGE_UTF8},          {1, 1, CODEPAGE_NO_UTF8},   {2, 2, CODEPAGE_NO_UTF8},
      // The Icelandic text in ISO-8859-10 holds none of the letters where that page and
      // Windows 1252 differ: both read it as the same text.
      {3, 3, CODEPAGE_NO_UTF8},       {4, 4, CODEPAGE_NO_UTF8},   {5, 5, CODEPAGE_NO_UTF8},
      {6, 6, CODEPAGE_NO_UTF8},       {7, 7, CODEPAGE_NO_UTF8},   {8, 8, CODEPAGE_NO_UTF8},
      {9, 9, CODEPAGE_NO_UTF8},       {10, 15, CODEPAGE_NO_UTF8}, {11, 11, CODEPAGE_NO_UTF8},
      {12, 12, CODEPAGE_NO_UTF8},     {13, 13, CODEPAGE_NO_UTF8}, {14, 14, CODEPAGE_NO_UTF8},
      {15, 15, CODEPAGE_NO_UTF8},     {16, 16, CODEPAGE_NO_UTF8}, {17, 17, CODEPAGE_DESCONOCIDO},
      {18, 18, CODEPAGE_NO_UTF8},     {19, 19, CODEPAGE_NO_UTF8}, {20, 20, CODEPAGE_NO_UTF8},
      {21, 21, CODEPAGE_NO_UTF8},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(ORIGINAL_CODE_PAGE_COUNT));
  for (const Case& c : cases) {
    SCOPED_TRACE(JuegosCaracteresStr[c.row]);
    const std::string path = std::string(QB_GOLDEN_DIR) + "/pages/" + std::to_string(c.row) + ".txt";
    const FileJudgement judgement = Judged(path);
    EXPECT_EQ(judgement.code_page_row, c.preset);
    EXPECT_EQ(judgement.code_page_class, c.code_page_class);
    EXPECT_FALSE(judgement.binary);
    // Every text but the "UNICODE" one has LF line breaks only.
    const int line_row = c.row == 16 ? 1 : 0;
    EXPECT_EQ(judgement.line_style_row, line_row);
    EXPECT_EQ(judgement.LineBreakKinds(), 1);
    EXPECT_EQ(judgement.utf16_mark, c.row == 16);
    EXPECT_EQ(judgement.window_size, static_cast<int64_t>(test_support::ReadFile(path).size()));
    // TipoFichero gives the same judgement's line style and class.
    int32_t line_style = 0;
    uint32_t code_page_class = 0;
    BEntry entry(path.c_str());
    ASSERT_TRUE(TipoFichero(entry, &line_style, &code_page_class));
    EXPECT_EQ(line_style, judgement.line_style);
    EXPECT_EQ(code_page_class, judgement.code_page_class);
  }
}

// Real translations (Debian's catalogs and a translated manual page, pages/make-added.sh) in
// each page added after the first 22: the page is preset, or one of the first 22 where it reads
// the window as the same text (German with umlauts alone reads the same in MS-DOS 437 as in
// MS-DOS 850).
TEST(JudgeFile, PresetsOfARealTextInEachAddedPage) {
  const struct {
    const char* file;
    const char* preset;
  } cases[] = {
      {"22.txt", "Windows 1250"},      // Polish, named by the detector
      {"23.txt", "Windows 1253"},      // Greek, named by the detector
      {"24.txt", "Windows 1254"},      // Turkish with quotes: named ISO-8859-9, which cannot
      {"25.txt", "Windows 1257"},      // Lithuanian: named ISO-8859-13, outside the menu
      {"26.txt", "ISO-8859-15"},       // French with the euro sign: named ISO-8859-1
      {"27.txt", "MS-DOS 850"},        // German with the multiplication sign
      {"27-like-437.txt", "MS-DOS 437"},
      {"28.txt", "GB18030"},           // Simplified Chinese
      {"29.txt", "Big5"},              // Traditional Chinese
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const FileJudgement judgement = Judged(std::string(QB_GOLDEN_DIR) + "/pages/" + c.file);
    if (c.preset == nullptr) {
      EXPECT_EQ(judgement.code_page_row, -1);
    } else {
      ASSERT_GE(judgement.code_page_row, 0);
      EXPECT_STREQ(JuegosCaracteresStr[judgement.code_page_row], c.preset);
    }
    EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
    EXPECT_EQ(judgement.line_style_row, 0);
  }
}

// "Preis: 5 € pro Stück", named ISO-8859-1 by the detector, which reads the euro sign as the
// currency sign "¤": with ISO-8859-15 in the menu, that page is preset.
TEST(JudgeWindow, TheEuroSignOfIso885915) {
  const char german[] = "Preis: 5 \xA4 pro St\xFC" "ck\n";
  const FileJudgement judgement = JudgeWindow(german, sizeof german - 1);
  ASSERT_GE(judgement.code_page_row, 0);
  EXPECT_STREQ(JuegosCaracteresStr[judgement.code_page_row], "ISO-8859-15");
}

// One-line Polish notes from Windows (lines of Debian's Polish coreutils catalog in Windows
// 1250, as pages/make-added.sh writes them), each thin evidence: on a Polish desktop the page
// is told where the detector names Windows 1250 and ISO-8859-2 reads other letters ("b\u0142\u0105d",
// which ISO-8859-2 reads "b\u0142\u0161d"), and ISO-8859-2 stays preset where it reads the same
// text; with no language to choose nothing is preset for them.
TEST(JudgeWindow, PolishOneLinersFromWindowsOnAPolishDesktop) {
  const struct {
    const char* line;
    const char* polish;  // preset on a Polish desktop
  } cases[] = {
      // "%s: błąd przy otwieraniu do zapisu"
      {"%s: b\xB3\xB9" "d przy otwieraniu do zapisu\n", "Windows 1250"},
      // "--base16 kodowanie szestnastkowe (RFC 4648, część 8)"
      {"--base16 kodowanie szestnastkowe (RFC 4648, cz\xEA\x9C\xE6 8)\n", "Windows 1250"},
      // "--debug informacja o użytej implementacji": the same text in ISO-8859-2
      {"--debug informacja o u\xBFytej implementacji\n", "ISO-8859-2"},
  };
  ChoiceSettings polish;
  PreferRowsOfLanguage("pl_PL.UTF-8", &polish);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int32_t length = static_cast<int32_t>(std::strlen(c.line));
    const FileJudgement judged = JudgeWindow(c.line, length, false, -1, polish);
    ASSERT_GE(judged.code_page_row, 0);
    EXPECT_STREQ(JuegosCaracteresStr[judged.code_page_row], c.polish);
  }
  EXPECT_EQ(JudgeWindow(cases[0].line, static_cast<int32_t>(std::strlen(cases[0].line))).code_page_row,
            -1);
}

// A Latin text whose accented letters stand alone between ASCII letters, which a Chinese page
// would take two bytes at a time, each with the letter after it: Maltese in ISO-8859-3, which
// the detector calls Big5, is preset its own page (the only one whose letters are one
// language's) rather than Big5.
TEST(JudgeFile, LatinTextIsNotReadAsChinese) {
  const FileJudgement judgement = Judged(std::string(QB_GOLDEN_DIR) + "/pages/3.txt");
  EXPECT_EQ(judgement.code_page_row, 3);
}

// Their first two non-ASCII bytes form a valid UTF-8 character; the rest does not.
TEST(JudgeFile, TextsWhoseFirstSequenceLooksLikeUtf8AreNotUtf8) {
  const struct {
    const char* file;
    int preset;
  } cases[] = {{"euc-kr-lookalike.txt", 20}, {"euc-jp-lookalike.txt", 19},
               {"koi8-r-lookalike.txt", 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = Page(c.file);
    ASSERT_GE(text.size(), 2u);
    const FileJudgement judgement = Judged(std::string(QB_GOLDEN_DIR) + "/pages/" + c.file);
    EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
    EXPECT_EQ(judgement.code_page_row, c.preset);
  }
}

TEST(JudgeWindow, ClassIsStrictOverTheWholeWindow) {
  const std::string e_acute = Bytes({0xC3, 0xA9});
  struct Case {
    const char* name;
    std::string bytes;
    bool more_follows;
    CodePageId code_page_class;
  };
  const Case cases[] = {
      {"ascii", "plain text\n", false, CODEPAGE_DESCONOCIDO},
      {"utf8", "caf" + e_acute + "\n", false, CODEPAGE_UTF8},
      {"utf8 then one latin1 byte far behind", e_acute + std::string(10000, 'a') + Bytes({0xE9}),
       false, CODEPAGE_NO_UTF8},
      // A cut character proves nothing: only a whole one shows UTF-8.
      {"a character cut by the window's end, the file going on", "ab" + Bytes({0xE2, 0x82}),
       true, CODEPAGE_DESCONOCIDO},
      {"the same cut at the file's end", "ab" + Bytes({0xE2, 0x82}), false, CODEPAGE_NO_UTF8},
      {"only a cut character, the file going on", Bytes({0xF0, 0x9F, 0x98}), true,
       CODEPAGE_DESCONOCIDO},
      {"a whole character, then a cut one, the file going on",
       "caf" + e_acute + "ab" + Bytes({0xE2, 0x82}), true, CODEPAGE_UTF8},
      {"a broken character before the window's end", "ab" + Bytes({0xE2, 0x41}), true,
       CODEPAGE_NO_UTF8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.more_follows)
                  .code_page_class,
              c.code_page_class);
  }
}

// The window ends inside a UTF-8 character: it proves nothing, and what lies beyond the window
// is never judged. Nor does a Windows 1251 letter as the window's last byte (a lead byte of
// UTF-8 too) make the file UTF-8.
TEST(JudgeFile, AWindowBoundaryCuttingAUtf8Character) {
  ScratchDir dir;
  const std::string before = std::string(JUDGEMENT_WINDOW - 1, 'a');
  FileJudgement judgement = JudgedContent(dir, before + Bytes({0xC3, 0xA9}) + "\n");
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_DESCONOCIDO);
  EXPECT_EQ(judgement.code_page_row, -1);
  EXPECT_EQ(judgement.window_size, JUDGEMENT_WINDOW);
  // "\u0414\u0430" (Windows 1251 C4 E0, iconv -t CP1251), its first byte the window's last.
  judgement = JudgedContent(dir, before + Bytes({0xC4, 0xE0}) + "\n");
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_DESCONOCIDO);
  EXPECT_NE(judgement.code_page_row, 0);
  // With a whole character before it, the window is UTF-8.
  judgement = JudgedContent(dir, Bytes({0xC3, 0xA9}) + std::string(JUDGEMENT_WINDOW - 3, 'a') +
                                     Bytes({0xC3, 0xA9}) + "\n");
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_UTF8);
  EXPECT_EQ(judgement.code_page_row, 0);
  // The line break lies outside the window.
  EXPECT_EQ(judgement.line_style, LINEAS_DESCONOCIDAS);
  EXPECT_EQ(judgement.line_style_row, -1);

  judgement = JudgedContent(dir, std::string(JUDGEMENT_WINDOW, 'a') + Bytes({0xE9}) + "\n");
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_DESCONOCIDO);
  EXPECT_EQ(judgement.code_page_row, -1);

  // A whole file of the window's size that ends in a cut character is not UTF-8.
  judgement = JudgedContent(dir, std::string(JUDGEMENT_WINDOW - 1, 'a') + Bytes({0xC3}));
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
}

TEST(JudgeWindow, CountsEveryKindOfLineBreak) {
  struct Case {
    const char* name;
    std::string bytes;
    LineStyle line_style;
    int64_t lf, crlf, cr;
  };
  const Case cases[] = {
      {"none", "abc", LINEAS_DESCONOCIDAS, 0, 0, 0},
      {"lf only", "a\nb\nc\n", LINEAS_UNIX, 3, 0, 0},
      {"crlf mostly, then lf and cr", "a\r\nb\r\nc\nd\re\r\n", LINEAS_WINDOWS, 1, 3, 1},
      {"lf first", "a\nb\r\nc\r\n", LINEAS_UNIX, 1, 2, 0},
      {"cr cr lf", "a\r\r\n", LINEAS_MAC, 0, 1, 1},
      {"lf cr", "a\n\rb", LINEAS_UNIX, 1, 0, 1},
      {"cr as the last byte", "a\rb\r", LINEAS_MAC, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(judgement.line_style, c.line_style);
    EXPECT_EQ(judgement.lf_breaks, c.lf);
    EXPECT_EQ(judgement.crlf_breaks, c.crlf);
    EXPECT_EQ(judgement.cr_breaks, c.cr);
    EXPECT_EQ(judgement.line_style_row, LineStyleIndex(c.line_style));
  }
}

// A CR that ends the window is paired with the LF right after it.
TEST(JudgeFile, ACrLfPairCutByTheWindowsEnd) {
  ScratchDir dir;
  const FileJudgement judgement =
      JudgedContent(dir, std::string(JUDGEMENT_WINDOW - 1, 'a') + "\r\nb\n");
  EXPECT_EQ(judgement.line_style, LINEAS_WINDOWS);
  EXPECT_EQ(judgement.crlf_breaks, 1);
  EXPECT_EQ(judgement.cr_breaks, 0);
  EXPECT_EQ(judgement.lf_breaks, 0);
}

TEST(JudgeWindow, Utf16TextsAreCountedOnTheirUnits) {
  // Worked by hand: "a" CR LF "b" LF "c" CR "d", in each byte order.
  const std::string little =
      Bytes({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0, 0x0A, 0, 'c', 0, 0x0D, 0, 'd', 0});
  const std::string big =
      Bytes({0xFE, 0xFF, 0, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0, 0x0A, 0, 'c', 0, 0x0D, 0, 'd'});
  for (const std::string& text : {little, big}) {
    const FileJudgement judgement = JudgeWindow(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_TRUE(judgement.utf16_mark);
    EXPECT_FALSE(judgement.binary);
    EXPECT_EQ(judgement.line_style, LINEAS_WINDOWS);
    EXPECT_EQ(judgement.crlf_breaks, 1);
    EXPECT_EQ(judgement.lf_breaks, 1);
    EXPECT_EQ(judgement.cr_breaks, 1);
    EXPECT_EQ(judgement.code_page_row, 16);
    EXPECT_EQ(judgement.line_style_row, 1);
  }
}

// A UTF-32 mark in either order: counted on four-byte units, never taken for UTF-16, nothing
// preset but the line style, not binary for its NUL bytes.
TEST(JudgeWindow, Utf32TextsAreToldApart) {
  // Python: "a\r\nb\nc".encode("utf-32-le") and "-be", each after its mark.
  const std::string little = Bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, 0x0D, 0, 0, 0, 0x0A, 0, 0, 0,
                                    'b', 0, 0, 0, 0x0A, 0, 0, 0, 'c', 0, 0, 0});
  const std::string big = Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, 0x0D, 0, 0, 0, 0x0A,
                                 0, 0, 0, 'b', 0, 0, 0, 0x0A, 0, 0, 0, 'c'});
  for (const std::string& text : {little, big}) {
    SCOPED_TRACE(&text == &little ? "little-endian" : "big-endian");
    const FileJudgement judgement = JudgeWindow(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_TRUE(judgement.utf32_mark);
    EXPECT_FALSE(judgement.utf16_mark);
    EXPECT_FALSE(judgement.binary);
    EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
    EXPECT_EQ(judgement.code_page_row, -1);
    EXPECT_FALSE(judgement.CodePageDetected());
    EXPECT_EQ(judgement.line_style, LINEAS_WINDOWS);
    EXPECT_EQ(judgement.crlf_breaks, 1);
    EXPECT_EQ(judgement.lf_breaks, 1);
    EXPECT_EQ(judgement.cr_breaks, 0);
    EXPECT_EQ(judgement.line_style_row, 1);
  }
  // A UTF-16 mark followed by other units stays UTF-16.
  const std::string utf16 = Bytes({0xFF, 0xFE, 'a', 0, 0x0A, 0});
  EXPECT_TRUE(JudgeWindow(utf16.data(), 6).utf16_mark);
  EXPECT_FALSE(JudgeWindow(utf16.data(), 6).utf32_mark);
}

// An image and a program hold CR LF and CR bytes, and NUL bytes: binary, with nothing preset.
TEST(JudgeFile, APngAndAProgramAreBinary) {
  ScratchDir dir;
  // The PNG signature, an IHDR chunk of a 1x1 image and the start of its IDAT chunk.
  const std::string png =
      Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0,
             0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1F, 0x15, 0xC4, 0x89, 0, 0, 0, 0x0D, 'I', 'D', 'A',
             'T', 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0, 5, 0, 1, 0xFF, 0x89, 0x99,
             0x3D, 0x1D});
  FileJudgement judgement = JudgedContent(dir, png);
  EXPECT_TRUE(judgement.binary);
  EXPECT_EQ(judgement.line_style, LINEAS_WINDOWS);
  EXPECT_GT(judgement.LineBreakKinds(), 0);
  EXPECT_EQ(judgement.line_style_row, -1);
  EXPECT_EQ(judgement.code_page_row, -1);

  // This test program itself.
  judgement = Judged("/proc/self/exe");
  EXPECT_TRUE(judgement.binary);
  EXPECT_EQ(judgement.line_style_row, -1);
  EXPECT_EQ(judgement.code_page_row, -1);
}

// Only the window of a huge file is read, wherever its first line break or non-ASCII byte lies.
TEST(JudgeFile, AHugeSparseFileIsJudgedOnItsWindowAlone) {
  ScratchDir dir;
  const std::string path = dir.File("huge.log");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
  ::close(fd);
  const long long before = BytesRead();
  ASSERT_GE(before, 0);
  const FileJudgement judgement = Judged(path);
  const long long read = BytesRead() - before;
  EXPECT_EQ(judgement.window_size, JUDGEMENT_WINDOW);
  EXPECT_TRUE(judgement.binary);
  // The window and the storage's read-ahead, not the gibibyte.
  EXPECT_LT(read, 8LL << 20);
}

TEST(JudgeWindow, JisIsToldByItsEscapes) {
  const struct {
    const char* name;
    std::string bytes;
    int preset;
  } cases[] = {
      // ESC $ B, two JIS X 0208 characters, ESC ( B, as iconv writes "日本".
      {"ESC $ B", "x " + Bytes({0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C, 0x1B, '(', 'B'}) + "\n", 17},
      {"ESC $ @", Bytes({0x1B, '$', '@', 0x46, 0x7C, 0x1B, '(', 'J'}) + "a\n", 17},
      {"plain ascii", "no escapes here\n", -1},
      {"an escape of another kind", Bytes({0x1B, '[', '1', 'm'}) + "bold\n", -1},
      // A terminal's log: "tput sgr0" writes ESC ( B ESC [ m. Read as JIS, the ESC ( B would be
      // dropped.
      {"a terminal log with ESC ( B alone",
       "ok " + Bytes({0x1B, '[', '3', '2', 'm'}) + "PASS" + Bytes({0x1B, '(', 'B', 0x1B, '[', 'm'}) +
           " one\n",
       -1},
      {"ESC ( J alone", "a" + Bytes({0x1B, '(', 'J'}) + "b\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(judgement.code_page_class, CODEPAGE_DESCONOCIDO);
    EXPECT_EQ(judgement.code_page_row, c.preset);
  }
}

// A page is accepted only where the window reads in it without undefined bytes or C1 controls.
TEST(JudgeWindow, AProposedPageMustReadTheWindowCleanly) {
  // Windows 1252 text with an undefined byte 0x81 in it: by Python's codecs, cp1252 refuses it.
  std::string text = Page("15.txt");
  text.insert(10, Bytes({0x81}));
  FileJudgement judgement = JudgeWindow(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
  EXPECT_NE(judgement.code_page_row, 15);
  // Latin-1 text with a byte that ISO-8859-1 reads as a C1 control.
  text = Page("1.txt");
  text.insert(10, Bytes({0x85}));
  judgement = JudgeWindow(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_NE(judgement.code_page_row, 1);
}

TEST(CodePageRowOfName, NamesTheMenusPages) {
  const struct {
    const char* name;
    int row;
  } cases[] = {{"UTF-8", 0},        {"ISO-8859-1", 1},   {"ISO-8859-10", 10}, {"MACINTOSH", 11},
               {"IBM437", 12},      {"IBM866", 13},      {"WINDOWS-1251", 14},
               {"WINDOWS-1252", 15}, {"ISO-2022-JP", 17}, {"SHIFT_JIS", 18},  {"EUC-JP", 19},
               {"EUC-KR", 20},      {"KOI8-R", 21},      {"WINDOWS-1250", 22}, {"BIG5", 29},
               {"GB18030", 28},     {"IBM850", 27},      {"ISO-8859-13", -1}, {"EUC-TW", -1},
               {"", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePageRowOfName(c.name), c.row);
  }
  EXPECT_EQ(CodePageRowOfName(nullptr), -1);
}

// Texts that the detector takes for another page, which reads them without undefined bytes or
// C1 controls, but as letters with signs between them ("Za¿ó³æ", "Á¿¿á"), with a lone spacing
// accent ("ˆ la gare") or with the currency sign "¤": that page is never preset; nothing is,
// or the text's own page where only its reading is text. The bytes were made with the iconv
// command from the UTF-8 texts.
TEST(JudgeWindow, APageThatReadsLettersAsSignsIsNotPreset) {
  const struct {
    const char* name;
    std::string bytes;
    int preset = -1;
  } cases[] = {
      // "Zażółć gęślą jaźń." (taken for Windows 1252)
      {"Polish in ISO-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1.\n", 2},
      // "Rendez-vous à la gare à 9 h, ..." (taken for Windows 1252)
      {"French in Mac Roman", "Rendez-vous \x88 la gare \x88 9 h, n'oublie pas ton billet.\r"},
      // "はい。" (taken for Windows 1252, which reads it "¤Ï¤¤¡£")
      {"a word of EUC Japanese", "\xA4\xCF\xA4\xA4\xA1\xA3\n"},
      // (taken for ISO-8859-1)
      {"Northern Sami in ISO-8859-10",
       "Buorre beaivi!\n\n\xC8oahkkin lea boahtte vahkus skuvllas. Mii h\xE1liidit "
       "s\xE1gastallat gi\xB9\xB9" "abargguid birra ja\npl\xE1net d\xE1lvefestiv\xE1laid. Buohkat "
       "leat bures boaht\xE1n.\n\nDearvvuo\xB9" "aiguin, \xC1\xBF\xBF\xE1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(judgement.code_page_class, CODEPAGE_NO_UTF8);
    EXPECT_EQ(judgement.code_page_row, c.preset) << JuegosCaracteresStr[judgement.code_page_row];
  }
}

// Signs where real texts have them, between words, after figures or before a word, do not stand
// in the way of the page they are in.
TEST(JudgeWindow, SignsOutsideWordsKeepThePage) {
  const struct {
    const char* name;
    std::string bytes;
    int preset;
  } cases[] = {
      // By Python's codecs from the UTF-8 texts.
      {"a Windows 1252 price list",
       "Artikel;Beschreibung;Preis\r\n1001;Kaffeebecher \x84" "Classic\x93 \x96 wei\xDF;4,99 "
       "\x80\r\n1002;Teekanne, 1,5 l \x96 Glas;19,90 \x80\r\n1003;Servietten \x93Luxury\x94 (50 "
       "St\xFC" "ck);2,49 \x80\r\n1004;Tischdecke \x96 140 \xD7 220 cm;24,95 \x80\r\n",
       15},
      {"Spanish in ISO-8859-1 with \xBF and \xA1",
       "\xBFVienes ma\xF1" "ana a la reuni\xF3n? \xA1" "Av\xEDsame, por favor! Son 25\xB0" "C y "
       "el precio es de 3\xBD euros.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(judgement.code_page_row, c.preset);
  }
}

// MS-DOS 437, MS-DOS 866 and Mac Roman, which the detector never names, are told by their own
// readings: DOS accents and box drawing, the Mac's quotes and accents, as letters of words.
TEST(JudgeWindow, TheDosAndMacPagesAreToldByTheirOwnEvidence) {
  const struct {
    const char* name;
    std::string bytes;
    int preset;
  } cases[] = {
      // Made with the iconv command from the UTF-8 text (-t CP437).
      // (taken for Windows 1252)
      {"Spanish in MS-DOS 437",
       "Estimado se\xA4or Garc\xA1" "a:\r\n\r\nLe escribo para confirmar la reserva de la "
       "habitaci\xA2n doble para los d\xA1" "as 3 al 7 de junio.\r\nEl precio incluye el desayuno "
       "y el acceso a la piscina climatizada. \xA8" "Desea que le reservemos\r\ntambi\x82n una "
       "mesa en el restaurante para la cena del s\xA0" "bado?\r\n\r\nLe recordamos que la "
       "recepci\xA2n est\xA0 abierta las veinticuatro horas y que el aparcamiento es\r\ngratuito "
       "para nuestros hu\x82spedes. Si necesita un traslado desde el aeropuerto, ind\xA1quenoslo"
       "\r\ncon antelaci\xA2n.\r\n\r\nAtentamente,\r\nMar\xA1" "a Jos\x82 N\xA3\xA4" "ez\r\n", 12},
      // "╔══════╗ / ║ Menü ║ / ╚══════╝ / Drücken Sie eine Taste ..." (Python's codecs, cp437).
      {"a DOS box in MS-DOS 437",
       "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n\xBA  Men\x81  \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
       "\xBC\r\nDr\x81" "cken Sie eine Taste, um fortzufahren. Gr\x94\xE1" "e aus M\x81nchen.\r\n",
       12},
      // "Новый файл создан: отчёт.txt ─────" (Python's codecs, cp866).
      {"Russian in MS-DOS 866 with a rule",
       "\x8D\xAE\xA2\xEB\xA9 \xE4\xA0\xA9\xAB \xE1\xAE\xA7\xA4\xA0\xAD: \xAE\xE2\xE7\xF1\xE2.txt "
       "\xC4\xC4\xC4\xC4\xC4\r\n",
       13},
      // "J’ai été ravie d’apprendre ta venue à Noël." (Python's codecs, mac_roman)
      {"French in Mac Roman", "J\xD5" "ai \x8Et\x8E ravie d\xD5" "apprendre ta venue \x88 No\x91l.\r", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(judgement.code_page_row, c.preset);
  }
}

namespace {

// The iconv names of the menu's pages, to read texts outside the code under test.
const char* IconvName(int row) {
  static const char* const NAMES[CODE_PAGE_COUNT] = {
      "UTF-8",      "ISO-8859-1", "ISO-8859-2", "ISO-8859-3",  "ISO-8859-4", "ISO-8859-5",
      "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9",  "ISO-8859-10", "MACINTOSH",
      "CP437",      "CP866",      "CP1251",     "CP1252",      "UTF-16",     "ISO-2022-JP",
      "SHIFT_JIS",  "EUC-JP",     "EUC-KR",     "KOI8-R"};
  return NAMES[row];
}

// Whether `bytes` read in row `preset` is the text they hold in row `page` (glibc's iconv).
bool ReadsTheSame(const std::string& bytes, int page, int preset) {
  std::string truth;
  std::string reading;
  return qb::detect::DecodeNamed(IconvName(page), bytes.data(), bytes.size(), false, &truth) &&
         qb::detect::DecodeNamed(IconvName(preset), bytes.data(), bytes.size(), false, &reading) &&
         truth == reading;
}

}  // namespace

// Real translations (tests/golden/real/) in every legacy page: a one-line message and a readme.
// A readme is preset its page or one that reads it as the same text; a line is preset only when
// the pages that read it plausibly agree, and never a page that reads another text.
TEST(JudgeFile, RealTranslationsInEveryPage) {
  const struct {
    const char* file;
    int page;
    int line_preset;
    int readme_preset;
  } cases[] = {
      // The Catalan line ("ajudar\xC3\xA0"): Windows 1250 reads "ajudar\xC5\x95", Windows 1257
      // "ajudar\xC4\x85", letters of Slovak and Polish.
      {"ISO-8859-1", 1, -1, 1},       {"ISO-8859-2", 2, 2, 2},      {"ISO-8859-3", 3, -1, 3},
      {"ISO-8859-4", 4, -1, 15},      {"ISO-8859-5", 5, 5, 5},      {"ISO-8859-6", 6, 6, 6},
      {"ISO-8859-7", 7, 7, 7},        {"ISO-8859-8", 8, 8, 8},      {"ISO-8859-9", 9, -1, 9},
      {"ISO-8859-10", 10, -1, 1},     {"Mac_Roman", 11, -1, 11},    {"MS-DOS_437", 12, 12, 12},
      {"MS-DOS_866", 13, 13, 13},     {"Windows_1251", 14, 14, 14}, {"Windows_1252", 15, 1, 1},
      {"JIS", 17, 17, 17},            {"S-JIS", 18, 18, 18},        {"EUC_Japanese", 19, 19, 19},
      {"EUC_Korean", 20, 20, 20},     {"KOI8-R", 21, 21, 21},
  };
  for (const auto& c : cases) {
    for (const bool readme : {false, true}) {
      const std::string path = std::string(QB_GOLDEN_DIR) + "/real/" + c.file +
                               (readme ? "-readme.txt" : "-line.txt");
      SCOPED_TRACE(path);
      const std::string bytes = test_support::ReadFile(path);
      ASSERT_FALSE(bytes.empty());
      const FileJudgement judgement = Judged(path);
      EXPECT_EQ(judgement.code_page_row, readme ? c.readme_preset : c.line_preset);
      if (judgement.code_page_row >= 0) {
        EXPECT_TRUE(ReadsTheSame(bytes, c.page, judgement.code_page_row))
            << JuegosCaracteresStr[judgement.code_page_row];
      }
      if (readme) {
        EXPECT_FALSE(judgement.thin_evidence);
      }
    }
  }
}

// One sign between letters no longer refuses a page: a long German text in ISO-8859-1 with a few
// "»q«", "a°b", "a©b" and "a§b" in it is still ISO-8859-1.
TEST(JudgeWindow, AFewSignsBetweenLettersInALongTextAreWeighedNotVetoed) {
  const std::string readme = test_support::ReadFile(std::string(QB_GOLDEN_DIR) +
                                                    "/real/ISO-8859-1-readme.txt");
  ASSERT_FALSE(readme.empty());
  std::string text;
  int inserted = 0;
  const char* const signs[] = {"\xBBq\xAB", "a\xB0" "b", "a\xA9" "b", "a\xA7" "b"};
  while (text.size() < 40 * 1024) {
    text += readme;
    text += std::string(" ") + signs[inserted++ % 4] + "\n";
  }
  const FileJudgement judgement = JudgeWindow(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(judgement.code_page_row, 1);
  EXPECT_FALSE(judgement.thin_evidence);
}

// One-line notes in S-JIS, EUC Korean and KOI8-R, which Latin and Greek pages read as letters and
// signs ("(\xE2\x80\xA2s\xE2\x80\x93\xC2\xBE)"): never one of those pages. Bytes by Python's codecs.
TEST(JudgeWindow, OneLineCjkAndCyrillicNotesAreNeverPresetALatinOrGreekPage) {
  const struct {
    const char* name;
    std::string bytes;
    int page;
  } cases[] = {
      {"S-JIS (不明)", "(\x95s\x96\xBE)\n", 18},
      {"S-JIS ファイルが見つかりません", "\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82"
       "\xDC\x82\xB9\x82\xF1\n", 18},
      {"EUC-KR 파일을 찾을 수 없습니다", "\xC6\xC4\xC0\xCF\xC0\xBB \xC3\xA3\xC0\xBB \xBC\xF6 \xBE\xF8\xBD\xC0"
       "\xB4\xCF\xB4\xD9\n", 20},
      {"EUC-KR 오류", "\xBF\xC0\xB7\xF9: %s\n", 20},
      {"KOI8-R или:", "  \xC9\xCC\xC9:\n", 21},
      {"KOI8-R Не е директория", "\xEE\xC5 \xC5 \xC4\xC9\xD2\xC5\xCB\xD4\xCF\xD2\xC9\xD1\n", 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileJudgement judgement =
        JudgeWindow(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    const int row = judgement.code_page_row;
    EXPECT_FALSE(row >= 1 && row <= 15) << JuegosCaracteresStr[row];
    if (row >= 0) {
      EXPECT_TRUE(ReadsTheSame(c.bytes, c.page, row)) << JuegosCaracteresStr[row];
    }
  }
}

// Short notes in Windows 1251 from Debian's Russian and Ukrainian catalogs (bytes by Python's
// codecs), each too thin alone (KOI8-R reads "\xD0\x91\xD0\xB0\xD0\xB7\xD0\xB0" as letters too), judged with a
// readme in the same page.
TEST(SelectionPages, ThinNotesTakeThePageTheOthersWereConfidentlyJudgedIn) {
  const std::string notes[] = {
      "%s: \xE2\xE8\xEB\xF3\xF7\xE8\xF2\xE8 %s %s?\n",
      "%d \xEE\xE1\xFA\xE5\xEA\xF2 (%s)\n",
      "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 SQLite3\n",
  };
  const FileJudgement readme =
      Judged(std::string(QB_GOLDEN_DIR) + "/real/Windows_1251-readme.txt");
  ASSERT_EQ(readme.code_page_row, 14);
  ASSERT_FALSE(readme.thin_evidence);
  SelectionPages pages;
  pages.Add(readme);
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    FileJudgement judgement = JudgeWindow(note.data(), static_cast<int32_t>(note.size()));
    ASSERT_TRUE(judgement.thin_evidence);
    EXPECT_EQ(judgement.code_page_row, -1);
    EXPECT_NE(judgement.plausible_rows & RowBit(14), 0u);
    // Thin notes tell nothing of the selection's page.
    pages.Add(judgement);
    EXPECT_EQ(pages.Confident(), 1);
    JudgeTogether(pages.Row(), &judgement);
    EXPECT_EQ(judgement.code_page_row, 14);
  }
  // A Greek note does not read as Greek in Windows 1251: it keeps its own judgement.
  const std::string greek = "\xC1\xF1\xF7\xE5\xDF\xEF: %s\n";  // "Αρχείο: %s", ISO-8859-7
  FileJudgement judgement = JudgeWindow(greek.data(), static_cast<int32_t>(greek.size()));
  const int own = judgement.code_page_row;
  JudgeTogether(pages.Row(), &judgement);
  EXPECT_EQ(judgement.code_page_row, own);
  // Confident files that disagree half and half name no page.
  FileJudgement koi8 = readme;
  koi8.code_page_row = 21;
  pages.Add(koi8);
  EXPECT_EQ(pages.Row(), -1);
}

// The pages allowed: only those are proposed, and a thin text that several pages read is told
// when only one of them is allowed. The desktop's language orders otherwise equal readings.
TEST(JudgeWindow, CandidatesAndTheDesktopsLanguage) {
  const std::string readme = Page("../real/Windows_1251-readme.txt");
  ChoiceSettings settings;
  settings.allowed = RowBit(21) | RowBit(13);
  EXPECT_EQ(JudgeWindow(readme.data(), static_cast<int32_t>(readme.size()), false, -1, settings)
                .code_page_row,
            -1);
  settings.allowed = RowBit(14) | RowBit(21);
  EXPECT_EQ(JudgeWindow(readme.data(), static_cast<int32_t>(readme.size()), false, -1, settings)
                .code_page_row,
            14);
  // "café naïve": ISO-8859-1 reads "naïve", ISO-8859-2 "naďve".
  const std::string cafe = "caf\xE9 na\xEFve\n";
  const auto judged = [&cafe](const ChoiceSettings& with) {
    return JudgeWindow(cafe.data(), static_cast<int32_t>(cafe.size()), false, -1, with)
        .code_page_row;
  };
  EXPECT_EQ(judged(ChoiceSettings()), -1);
  settings.allowed = RowBit(1) | RowBit(5);
  EXPECT_EQ(judged(settings), 1);
  ChoiceSettings german;
  PreferRowsOfLanguage("de_DE.UTF-8", &german);
  EXPECT_EQ(judged(german), 15);
  ChoiceSettings czech;
  PreferRowsOfLanguage("cs", &czech);
  EXPECT_EQ(judged(czech), 2);
  const struct {
    const char* language;
    int first;
    int second;
  } languages[] = {{"ru_RU.UTF-8", 14, 21}, {"ja_JP.eucJP", 18, 19}, {"fr", 15, 1},
                   {"sr@latin", 14, 5},     {"C", -1, -1},          {"", -1, -1}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.language);
    ChoiceSettings preferred;
    PreferRowsOfLanguage(l.language, &preferred);
    EXPECT_EQ(preferred.preferred[0], l.first);
    EXPECT_EQ(preferred.preferred[1], l.second);
  }
}

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/fichero.h"
#include "core/lineas.h"
#include "core/tests/Golden.h"
#include "core/tests/InPlaceTest.h"
#include "core/tests/LineEndReference.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "testsupport/Failing.h"
#include "testsupport/Files.h"
#include "testsupport/Mounts.h"

using in_place_testing::CodePage;
using in_place_testing::Convert;
using in_place_testing::ExpectNoTemporaries;
using golden::RowOf;
using test_support::InPrivateMounts;
using test_support::InTmp;
using test_support::OnTheFileSystemOfTmp;
using test_support::ReadFailingFrom;
using test_support::SmallFileSystem;
using test_support::SupportsUserAttributes;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::SyncFailingFrom;
using test_support::TemporariesOf;
using test_support::WriteFailingFrom;
using test_support::WriteFile;

namespace {

const int32_t UTF8 = CodePage("UTF-8");
const int32_t ISO1 = CodePage("ISO-8859-1");

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The UTF-8 text in a code page, from the golden bytes of its characters.
std::string InCodePage(int32_t code_page, const std::string& utf8) {
  return golden::Characters::Get().In(RowOf(code_page), utf8);
}

// What a file holding the UTF-8 text written in code page `source` must hold once converted to
// `target` with its line breaks rewritten: from the golden bytes of every character, with the
// line breaks rewritten by the byte-by-byte rule on the text.
std::string Expected(const std::string& utf8, int32_t source_lines, int32_t target_lines,
                     int32_t source, int32_t target) {
  const golden::Characters& table = golden::Characters::Get();
  const std::string read = table.Through(RowOf(source), utf8);
  return table.In(RowOf(target), source_lines == target_lines
                                     ? read
                                     : line_testing::Reference(read, source_lines, target_lines));
}

// The suite of the in-place tests, named after the function they test; every test of it has the
// fixture's scratch folder and seams set back after it.
class ConvierteFichero : public in_place_testing::InPlaceTest {
 protected:
  // Writes the UTF-8 text into the file in code page `source`, converts it, and checks that it
  // holds the golden bytes of the whole text.
  void ConvertAndCompare(const std::string& utf8, int32_t source_lines, int32_t target_lines,
                         int32_t source, int32_t target) {
    const std::string content = InCodePage(source, utf8);
    SCOPED_TRACE("lines " + std::to_string(source_lines) + "->" + std::to_string(target_lines) +
                 " size " + std::to_string(content.size()));
    ASSERT_TRUE(WriteFile(path_, content));
    ASSERT_EQ(Convert(path_, source_lines, target_lines, source, target), CONVERSION_CORRECTA);
    const std::string got = ReadFile(path_);
    const std::string want = Expected(utf8, source_lines, target_lines, source, target);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_TRUE(got == want);
  }
};

// A row of a table of conversions: its name, the file's content and the four settings, the code
// pages by their menu labels.
struct Conversion {
  const char* name;
  std::string content;
  int32_t source_lines, target_lines;
  const char* source_code_page;
  const char* target_code_page;
};

// ---------------------------------------------------------------------------------------------

TEST_F(ConvierteFichero, EdgeCases) {
  const std::string a1023(1023, 'a');
  struct Case : Conversion {
    std::string expected;
  } cases[] = {
      {"equal settings", "a\r\nb\n", LINEAS_WINDOWS, LINEAS_WINDOWS, "UTF-8", "UTF-8", "a\r\nb\n"},
      {"empty file", "", LINEAS_UNIX, LINEAS_WINDOWS, "ISO-8859-1", "UTF-8", ""},
      {"1024 bytes, one block", Repeat(std::string(63, 'x') + "\n", 16), LINEAS_UNIX, LINEAS_MAC,
       "UTF-8", "UTF-8", Repeat(std::string(63, 'x') + "\r", 16)},
      {"1025 bytes, a second block", std::string(1024, 'x') + "\n", LINEAS_UNIX, LINEAS_WINDOWS,
       "UTF-8", "UTF-8", std::string(1024, 'x') + "\r\n"},
      {"1024 LF to CR LF", std::string(1024, '\n'), LINEAS_UNIX, LINEAS_WINDOWS, "ISO-8859-1",
       "ISO-8859-1", Repeat("\r\n", 1024)},
      {"CR LF over the block boundary", a1023 + "\r\nb", LINEAS_WINDOWS, LINEAS_UNIX, "UTF-8",
       "UTF-8", a1023 + "\nb"},
      {"UTF-8 to ISO-8859-1 with line endings", "\xC3\xA9\n", LINEAS_UNIX, LINEAS_WINDOWS, "UTF-8",
       "ISO-8859-1", "\xE9\r\n"},
      {"ISO-8859-1 to UTF-8 fills the output area", std::string(2000, '\xE9'), LINEAS_MAC,
       LINEAS_MAC, "ISO-8859-1", "UTF-8", Repeat("\xC3\xA9", 2000)},
      {"S-JIS half-width katakana: 1024 bytes become 3072", std::string(1024, '\xB1'), LINEAS_UNIX,
       LINEAS_UNIX, "S-JIS", "UTF-8", Repeat("\xEF\xBD\xB1", 1024)},
      {"S-JIS character cut by the block boundary", a1023 + "\x88\x9F\n", LINEAS_UNIX,
       LINEAS_WINDOWS, "S-JIS", "UTF-8", a1023 + "\xE4\xBA\x9C\r\n"},
      {"UTF-8 character cut by the block boundary", a1023 + "\xC3\xA9", LINEAS_UNIX, LINEAS_UNIX,
       "UTF-8", "ISO-8859-1", a1023 + "\xE9"},
      {"JIS keeps its shift state across blocks", "\x1B$B" + Repeat("0!", 1500) + "\x1B(B\n",
       LINEAS_UNIX, LINEAS_UNIX, "JIS", "UTF-8", Repeat("\xE4\xBA\x9C", 1500) + "\n"},
      {"JIS returns to ASCII at the end", "\xE4\xBA\x9C", LINEAS_UNIX, LINEAS_UNIX, "UTF-8", "JIS",
       "\x1B$B0!\x1B(B"},
      // Each byte of the cut character is one substitute, as an invalid byte inside the text is.
      {"a character cut at the end becomes substitutes", "ab\xE4\xBA", LINEAS_UNIX, LINEAS_MAC,
       "UTF-8", "ISO-8859-1", "ab\x1A\x1A"},
      {"a lone LF in a CR LF file is a line break too", "one\r\ntwo\nthree\r\n", LINEAS_WINDOWS,
       LINEAS_UNIX, "UTF-8", "UTF-8", "one\ntwo\nthree\n"},
      {"a CR LF pair in an LF file is one line break", "one\ntwo\r\nthree\rx\n", LINEAS_UNIX,
       LINEAS_WINDOWS, "UTF-8", "UTF-8", "one\r\ntwo\r\nthree\rx\r\n"},
      {"a CR at the end of the file, from LF", "a\n\r", LINEAS_UNIX, LINEAS_MAC, "UTF-8",
       "ISO-8859-1", "a\r\r"},
      // Worked by hand: UTF-16 little-endian with its mark, as the "UNICODE" row writes it.
      {"UNICODE output starts with its mark after a first block of line breaks",
       std::string(1024, '\n') + "A", LINEAS_WINDOWS, LINEAS_UNIX, "UTF-8", "UNICODE",
       "\xFF\xFE" + Repeat(std::string("\n\0", 2), 1024) + std::string("A\0", 2)},
      {"a UTF-8 mark after a first block of line breaks is inside the text",
       std::string(1024, '\n') + "\xEF\xBB\xBF"
                                 "A",
       LINEAS_WINDOWS, LINEAS_UNIX, "UTF-8", "ISO-8859-1",
       std::string(1024, '\n') + "\x1A"
                                 "A"},
      {"an ESC of the text going to JIS, across the block boundary",
       std::string(1022, 'a') + "\x1B$@b", LINEAS_UNIX, LINEAS_UNIX, "UTF-8", "JIS",
       std::string(1022, 'a') + "\x1A$@b"},
      {"an ESC of the text going to JIS", "\x1B$@b\x1B(Jc", LINEAS_UNIX, LINEAS_UNIX, "UTF-8",
       "JIS", "\x1A$@b\x1A(Jc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path_, c.content));
    EXPECT_EQ(Convert(path_, c.source_lines, c.target_lines, CodePage(c.source_code_page),
                      CodePage(c.target_code_page)),
              CONVERSION_CORRECTA);
    EXPECT_EQ(ReadFile(path_), c.expected);
    ExpectNothingLeft();
  }
}

TEST_F(ConvierteFichero, EqualSettingsLeaveTheFileAlone) {
  ASSERT_TRUE(WriteFile(path_, "text\r\n"));
  struct stat before, after;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  EXPECT_EQ(Convert(path_, LINEAS_MAC, LINEAS_MAC, ISO1, ISO1), CONVERSION_CORRECTA);
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(ReadFile(path_), "text\r\n");
  ExpectNothingLeft();
  // Opening comes first: a missing file gives 1 even when there is nothing to convert.
  EXPECT_EQ(Convert(File("missing"), LINEAS_MAC, LINEAS_MAC, ISO1, ISO1),
            CONVERSION_ERROR_ORIGEN);
}

// Records every report; the conversion calls it on the converting thread only.
struct RecordingObserver : ConversionObserver {
  std::vector<std::pair<int64_t, int64_t>> reports;
  void Progress(int64_t done, int64_t total) override { reports.emplace_back(done, total); }
};

TEST_F(ConvierteFichero, ProgressIsReportedEveryStepAndAtTheEnd) {
  const std::string path = File("big");
  const std::string content = Repeat("line of text\r\n", 100000);  // about 1.4 MB
  ASSERT_TRUE(WriteFile(path, content));
  RecordingObserver observer;
  ASSERT_EQ(Convert(path, LINEAS_WINDOWS, LINEAS_UNIX, UTF8, UTF8, &observer),
            CONVERSION_CORRECTA);
  const int64_t size = static_cast<int64_t>(content.size());
  ASSERT_EQ(observer.reports.size(), static_cast<size_t>(size / PROGRESS_STEP + 1));
  int64_t last = 0;
  for (const auto& [done, total] : observer.reports) {
    EXPECT_EQ(total, size);
    EXPECT_GT(done, last);
    EXPECT_LE(done - last, PROGRESS_STEP + READ_BLOCK_SIZE);
    last = done;
  }
  EXPECT_EQ(last, size);
  EXPECT_EQ(ReadFile(path), Repeat("line of text\n", 100000));

  // Nothing to convert: nothing reported.
  RecordingObserver idle;
  EXPECT_EQ(Convert(path, LINEAS_UNIX, LINEAS_UNIX, UTF8, UTF8, &idle),
            CONVERSION_CORRECTA);
  EXPECT_TRUE(idle.reports.empty());
}

std::vector<int32_t> g_states;
void Register(int32_t state) { g_states.push_back(state); }

TEST_F(ConvierteFichero, StateWordIsZeroForTheFirstBlockAndOneAfter) {
  struct Case {
    size_t size;
    int32_t source_lines, target_lines;
    std::vector<int32_t> expected;
  } cases[] = {
      {10, LINEAS_UNIX, LINEAS_UNIX, {0}},
      {1024, LINEAS_UNIX, LINEAS_UNIX, {0}},
      {3000, LINEAS_UNIX, LINEAS_UNIX, {0, 1, 1}},
      {3000, LINEAS_UNIX, LINEAS_WINDOWS, {0, 1, 1}},
  };
  file_testing::SetStateObserver(Register);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string content(c.size, 'z');
    for (size_t i = 0; i < c.size; i += 7) content[i] = '\xE9';
    ASSERT_TRUE(WriteFile(path_, content));
    g_states.clear();
    EXPECT_EQ(Convert(path_, c.source_lines, c.target_lines, ISO1, UTF8), CONVERSION_CORRECTA);
    EXPECT_EQ(g_states, c.expected);
  }
}

// Random text of the characters that the code pages share between them, with all three kinds
// of line ending, as UTF-8.
std::string RandomText(std::mt19937* random, size_t characters) {
  static const char* const pieces[] = {"a",
                                       "Z",
                                       "7",
                                       " ",
                                       "\n",
                                       "\r",
                                       "\r\n",
                                       "\t",
                                       "\xC3\xA9",
                                       "\xC3\x9F",
                                       "\xC3\xB1",
                                       "\xD0\x96",
                                       "\xD1\x8F",
                                       "\xCE\xA9",
                                       "\xE2\x82\xAC",
                                       "\xE3\x81\x82",
                                       "\xE4\xBA\x9C",
                                       "\xEF\xBD\xB1",
                                       "\xEA\xB0\x80",
                                       "\xE0\xB4\x8A",
                                       "\xF0\x9F\x98\x80",
                                       "\x1B$@",
                                       "\x1B(J",
                                       "\x1B",
                                       "\xEF\xBB\xBF"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  for (size_t i = 0; i < characters; ++i) text += pieces[pick(*random)];
  // A mark at the very start of UTF-8 text is no character of it (EdgeCases has that case).
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.insert(0, "a");
  return text;
}

TEST_F(ConvierteFichero, BlockBoundariesNeverShowInTheResult) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<size_t> length(0, 2500);
  // Per code page, how many of its files fit in one block and how many cross a boundary: both
  // kinds must be there for the comparisons to say something about the boundaries.
  std::vector<int> one_block(CODE_PAGE_COUNT, 0);
  std::vector<int> several_blocks(CODE_PAGE_COUNT, 0);
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    const int32_t code_page = static_cast<int32_t>(JuegosCaracteresInt[row]);
    const int32_t third = static_cast<int32_t>(JuegosCaracteresInt[(row + 5) % CODE_PAGE_COUNT]);
    const std::pair<int32_t, int32_t> pairs[] = {
        {code_page, UTF8}, {UTF8, code_page}, {code_page, third}};
    for (auto [source_code_page, target_code_page] : pairs) {
      for (LineStyle source_lines : TiposLineasInt) {
        for (LineStyle target_lines : TiposLineasInt) {
          const std::string utf8 = RandomText(&random, length(random));
          SCOPED_TRACE(std::string(JuegosCaracteresStr[row]) + " " +
                       std::to_string(source_code_page) + "->" + std::to_string(target_code_page));
          ASSERT_NO_FATAL_FAILURE(ConvertAndCompare(utf8, source_lines, target_lines,
                                                    source_code_page, target_code_page));
          const size_t size = InCodePage(source_code_page, utf8).size();
          ++(size > static_cast<size_t>(READ_BLOCK_SIZE) ? several_blocks : one_block)[row];
        }
      }
    }
  }
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    SCOPED_TRACE(JuegosCaracteresStr[row]);
    EXPECT_GT(one_block[row], 0) << "no file of one block";
    EXPECT_GT(several_blocks[row], 0) << "no file crossing a block boundary";
  }
  ExpectNothingLeft();
}

// Every pair of code pages, with random line styles, on random text that sometimes begins with
// more than a block of line breaks: the file converted block by block holds the whole text's
// golden bytes.
TEST_F(ConvierteFichero, EveryPairOfCodePagesConvertsAsOnePiece) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<size_t> length(0, 1500);
  std::uniform_int_distribution<int> style(0, LINE_STYLE_COUNT - 1);
  std::uniform_int_distribution<int> breaks(0, 2);
  for (int o = 0; o < CODE_PAGE_COUNT; ++o) {
    for (int d = 0; d < CODE_PAGE_COUNT; ++d) {
      const int32_t source_code_page = static_cast<int32_t>(JuegosCaracteresInt[o]);
      const int32_t target_code_page = static_cast<int32_t>(JuegosCaracteresInt[d]);
      const int32_t source_lines = TiposLineasInt[style(random)];
      const int32_t target_lines = TiposLineasInt[style(random)];
      std::string utf8;
      if (breaks(random) == 0) {
        static const char* const BREAKS[] = {"\n", "\r", "\r\n"};
        while (utf8.size() < READ_BLOCK_SIZE + 40) utf8 += BREAKS[breaks(random)];
      }
      utf8 += RandomText(&random, length(random));
      SCOPED_TRACE(std::string(JuegosCaracteresStr[o]) + " -> " + JuegosCaracteresStr[d]);
      ASSERT_NO_FATAL_FAILURE(ConvertAndCompare(utf8, source_lines, target_lines,
                                                source_code_page, target_code_page));
    }
  }
  ExpectNothingLeft();
}

// Every sequence of line-ending bytes placed across the first and the second block boundary,
// for every pair of different styles, against the byte-by-byte rule on the whole text.
TEST_F(ConvierteFichero, MixedLineEndingsCutByTheBlockBoundaries) {
  const std::string sequences[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\r\n\n", "\r\r"};
  for (LineStyle source_lines : TiposLineasInt) {
    for (LineStyle target_lines : TiposLineasInt) {
      if (source_lines == target_lines) continue;
      for (const std::string& sequence : sequences) {
        for (size_t boundary : {size_t{1024}, size_t{2048}}) {
          for (size_t lead = 0; lead <= sequence.size(); ++lead) {
            const std::string content =
                std::string(boundary - lead, 'a') + sequence + "b" + sequence;
            SCOPED_TRACE(std::to_string(source_lines) + "->" + std::to_string(target_lines) + " " +
                         std::to_string(sequence.size()) + " bytes, " + std::to_string(lead) +
                         " before " + std::to_string(boundary));
            ASSERT_TRUE(WriteFile(path_, content));
            ASSERT_EQ(Convert(path_, source_lines, target_lines, UTF8, UTF8), CONVERSION_CORRECTA);
            ASSERT_EQ(ReadFile(path_),
                      line_testing::Reference(content, source_lines, target_lines));
          }
        }
      }
    }
  }
  ExpectNothingLeft();
}

// "UNICODE" files in both byte orders, worked by hand: a mark, `k` units of ASCII, a surrogate
// pair (U+1F600: D83D DE00, in UTF-8 F0 9F 98 80), a CR LF and a lone low surrogate, with k
// taking the pair and the CR LF across the end of the first 1024-byte block at every offset.
TEST_F(ConvierteFichero, UnicodePairsAndLineEndsCutByEveryBlockBoundary) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    auto unit = [&](unsigned u) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      return big ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (size_t k = 505; k <= 512; ++k) {
      SCOPED_TRACE(k);
      std::string in = unit(0xFEFF);
      for (size_t i = 0; i < k; ++i) in += unit('a');
      in += unit(0xD83D) + unit(0xDE00) + unit('\r') + unit('\n') + unit(0xDC00) + unit('z');
      const std::string ascii(k, 'a');
      ASSERT_TRUE(WriteFile(path_, in));
      ASSERT_EQ(Convert(path_, LINEAS_WINDOWS, LINEAS_UNIX, CodePage("UNICODE"), UTF8),
                CONVERSION_CORRECTA);
      EXPECT_EQ(ReadFile(path_), ascii + "\xF0\x9F\x98\x80\n\x1Az");
      // Line ends kept: the same pass without the rewriting.
      ASSERT_TRUE(WriteFile(path_, in));
      ASSERT_EQ(Convert(path_, LINEAS_WINDOWS, LINEAS_WINDOWS, CodePage("UNICODE"), UTF8),
                CONVERSION_CORRECTA);
      EXPECT_EQ(ReadFile(path_), ascii + "\xF0\x9F\x98\x80\r\n\x1Az");
    }
  }
  ExpectNothingLeft();
}

TEST_F(ConvierteFichero, UnicodeLineEndingsAreRewrittenWithoutCuttingCharacters) {
  // U+0D0A and U+0A0D: as two-byte units each holds the bytes of a line ending.
  const std::string chars = "\xE0\xB4\x8A\xE0\xA8\x8D";
  struct Case {
    int32_t source_lines, target_lines;
    const char* source_code_page;
    const char* target_code_page;
    std::string utf8_in, utf8_out;
  } cases[] = {
      {LINEAS_WINDOWS, LINEAS_UNIX, "UNICODE", "UNICODE", Repeat(chars + "\r\n", 400),
       Repeat(chars + "\n", 400)},
      {LINEAS_UNIX, LINEAS_MAC, "UNICODE", "UTF-8", Repeat(chars + "\n", 400),
       Repeat(chars + "\r", 400)},
      {LINEAS_MAC, LINEAS_WINDOWS, "UTF-8", "UNICODE", Repeat(chars + "\r", 400),
       Repeat(chars + "\r\n", 400)},
      {LINEAS_UNIX, LINEAS_WINDOWS, "UNICODE", "ISO-8859-1", Repeat("\xC3\xA9\n", 700),
       Repeat("\xC3\xA9\r\n", 700)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source_code_page) + " -> " + c.target_code_page);
    const int32_t source_code_page = CodePage(c.source_code_page),
                  target_code_page = CodePage(c.target_code_page);
    ASSERT_TRUE(WriteFile(path_, InCodePage(source_code_page, c.utf8_in)));
    ASSERT_EQ(Convert(path_, c.source_lines, c.target_lines, source_code_page, target_code_page),
              CONVERSION_CORRECTA);
    const std::string got = ReadFile(path_);
    const std::string want = InCodePage(target_code_page, c.utf8_out);
    EXPECT_TRUE(got == want) << "sizes " << got.size() << " and " << want.size();
  }
}

// What is not given stays as the file has it: a big-endian UTF-16 text whose line endings alone
// change stays big-endian, many blocks long, a character beyond U+FFFF on every line.
TEST_F(ConvierteFichero, BigEndianUnicodeKeepsItsByteOrder) {
  // Worked by hand: "a" is 00 61, U+1F600 the pair D8 3D DE 00, CR 00 0D, LF 00 0A.
  const std::string a(std::string("\0a", 2));
  const std::string smile("\xD8\x3D\xDE\x00", 4);
  const std::string cr(std::string("\0\r", 2)), lf(std::string("\0\n", 2));
  const std::string mark = "\xFE\xFF";
  const struct {
    int32_t source_lines, target_lines;
    std::string line_in, line_out;
  } cases[] = {
      {LINEAS_WINDOWS, LINEAS_UNIX, a + smile + cr + lf, a + smile + lf},
      {LINEAS_UNIX, LINEAS_WINDOWS, a + smile + lf, a + smile + cr + lf},
      {LINEAS_UNIX, LINEAS_MAC, smile + lf, smile + cr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source_lines);
    ASSERT_TRUE(WriteFile(path_, mark + Repeat(c.line_in, 3001)));
    ASSERT_EQ(Convert(path_, c.source_lines, c.target_lines, CodePage("UNICODE"),
                      CodePage("UNICODE")),
              CONVERSION_CORRECTA);
    EXPECT_TRUE(ReadFile(path_) == mark + Repeat(c.line_out, 3001));
  }
}

// An empty file is already right for every target: left alone, no mark added, whatever the
// settings and however often.
TEST_F(ConvierteFichero, AnEmptyFileIsLeftAloneForEveryTarget) {
  ASSERT_TRUE(WriteFile(path_, ""));
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  for (int run = 0; run < 2; ++run) {
    for (const char* target : {"UNICODE", "UTF-8", "JIS"}) {
      SCOPED_TRACE(target);
      EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, CodePage("ISO-8859-1"),
                        CodePage(target)),
                CONVERSION_CORRECTA);
      struct stat after;
      ASSERT_EQ(::stat(path_.c_str(), &after), 0);
      EXPECT_EQ(after.st_size, 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
  ExpectNothingLeft();
}

// ---------------------------------------------------------------------------------------------
// Failures: the file keeps its bytes and no temporary file is left.

std::string LargeContent(size_t size) {
  std::string content(size, 'q');
  for (size_t i = 50; i < size; i += 51) content[i] = '\n';
  for (size_t i = 7; i < size; i += 97) content[i] = '\xE9';
  return content;
}

// LargeContent converted from LF to CR LF and from ISO-8859-1 to UTF-8, byte by byte: é (E9)
// is C3 A9 in UTF-8, by hand; q is itself.
std::string LargeContentAsUtf8WithCrLf(const std::string& content) {
  std::string out;
  for (char b : content) out += b == '\n' ? "\r\n" : b == '\xE9' ? "\xC3\xA9" : std::string(1, b);
  return out;
}

TEST_F(ConvierteFichero, FailuresLeaveTheFileAsItWas) {
  enum Seam { WRITE, READ, SYNC };
  struct Case {
    const char* name;
    Seam seam;
    int fail_from;
    size_t size;
    int32_t target_lines;
    int32_t target_code_page;
  } cases[] = {
      {"full disk at the first write", WRITE, 1, 100000, LINEAS_WINDOWS, ISO1},
      {"full disk at the first write, code page", WRITE, 1, 2 * FILE_BUFFER_SIZE, LINEAS_UNIX,
       UTF8},
      {"full disk at the second write", WRITE, 2, 4 * FILE_BUFFER_SIZE, LINEAS_WINDOWS, ISO1},
      {"full disk at the fifth write", WRITE, 5, 8 * FILE_BUFFER_SIZE, LINEAS_WINDOWS, UTF8},
      {"read error at the first read", READ, 1, 1000, LINEAS_WINDOWS, ISO1},
      {"read error at the third read", READ, 3, 6 * FILE_BUFFER_SIZE, LINEAS_UNIX, UTF8},
      {"failed flush of the new file", SYNC, 1, 5000, LINEAS_WINDOWS, UTF8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = LargeContent(c.size);
    ASSERT_TRUE(WriteFile(path_, content));
    struct stat before, after;
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    test_support::FailFrom(c.fail_from);
    if (c.seam == WRITE) storage_testing::SetWriteFunction(WriteFailingFrom);
    if (c.seam == READ) storage_testing::SetReadFunction(ReadFailingFrom);
    if (c.seam == SYNC) storage_testing::SetSyncFunction(SyncFailingFrom);
    ConversionResult result = Convert(path_, LINEAS_UNIX, c.target_lines, ISO1, c.target_code_page);
    storage_testing::SetWriteFunction(nullptr);
    storage_testing::SetReadFunction(nullptr);
    storage_testing::SetSyncFunction(nullptr);
    EXPECT_EQ(result, CONVERSION_ERROR_ESCRITURA);
    EXPECT_GE(test_support::Calls(), c.fail_from) << "the failure was never reached";
    EXPECT_TRUE(ReadFile(path_) == content);
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ExpectNothingLeft();
  }
}

// A file system that gives a short read and then an error, or ends the file early: the
// conversion is a failed read, and the file stays whole.
TEST_F(ConvierteFichero, AReadThatStopsShortIsAFailedRead) {
  const struct Case {
    const char* name;
    storage_testing::ReadFunction seam;
    size_t size;
    int32_t target_lines;
    int32_t target_code_page;
  } cases[] = {
      {"short, then an error", test_support::ReadShortThenFailingFrom, 15000, LINEAS_WINDOWS,
       UTF8},
      {"short, then the end", test_support::ReadShortThenEndingFrom, 15000, LINEAS_UNIX, UTF8},
      {"short, then an error, code page only", test_support::ReadShortThenFailingFrom, 15000,
       LINEAS_UNIX, UTF8},
      {"short, then the end, line ends only", test_support::ReadShortThenEndingFrom, 15000,
       LINEAS_MAC, ISO1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = LargeContent(c.size);
    ASSERT_TRUE(WriteFile(path_, content));
    // Three short reads of 3000 bytes arrive; the fourth read fails or ends the file.
    test_support::FailFrom(4);
    test_support::ReadsOfAtMost(3000);
    storage_testing::SetReadFunction(c.seam);
    const ConversionResult result =
        Convert(path_, LINEAS_UNIX, c.target_lines, ISO1, c.target_code_page);
    storage_testing::SetReadFunction(nullptr);
    test_support::ReadsOfAtMost(static_cast<size_t>(-1));
    EXPECT_EQ(result, CONVERSION_ERROR_ESCRITURA);
    EXPECT_GE(test_support::Calls(), 4) << "the short reads were never reached";
    EXPECT_TRUE(ReadFile(path_) == content);
    ExpectNothingLeft();
  }
}

// The converted content is in place when the directory's flush fails: that is its own result,
// never a failure to write, and nothing of the old file nor of the new one is left beside it.
TEST_F(ConvierteFichero, FailedFlushAfterTheMoveIsReported) {
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path_, "a\nb\n"));
    storage_testing::SetNamelessFilesAllowed(nameless);
    test_support::FailFrom(2);  // the new file's own flush passes; the one after the move fails
    storage_testing::SetSyncFunction(SyncFailingFrom);
    BEntry entry(path_.c_str());
    ConversionFailure failure;
    EXPECT_EQ(::ConvierteFichero(entry, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8, nullptr, &failure),
              CONVERSION_UNCONFIRMED);
    storage_testing::SetSyncFunction(nullptr);
    EXPECT_EQ(test_support::Calls(), 2) << "the directory's flush is the last thing done";
    EXPECT_EQ(failure.step, FileReplacement::CONFIRMING);
    EXPECT_EQ(failure.status, -EIO);
    EXPECT_EQ(ReadFile(path_), "a\r\nb\r\n");
    ExpectNothingLeft();
  }
}

// Another program at work on the file while it is converted.
std::string g_path;
std::string g_other;
std::atomic<bool> g_done{false};

ssize_t WriteAndAppend(int fd, const void* data, size_t size) {
  if (!g_done.exchange(true)) test_support::AppendAsAnotherProgram(g_path, "theirs");
  return ::write(fd, data, size);
}

ssize_t WriteAndReplace(int fd, const void* data, size_t size) {
  if (!g_done.exchange(true)) {
    if (::rename(g_other.c_str(), g_path.c_str()) != 0) ADD_FAILURE() << "could not replace";
  }
  return ::write(fd, data, size);
}

ssize_t WriteAndChmod(int fd, const void* data, size_t size) {
  if (!g_done.exchange(true)) {
    if (::chmod(g_path.c_str(), 0600) != 0) ADD_FAILURE() << "could not chmod";
  }
  return ::write(fd, data, size);
}

TEST_F(ConvierteFichero, AFileChangedMeanwhileIsNotReplaced) {
  g_path = File("f");
  g_other = File("other");
  struct Case {
    const char* name;
    storage_testing::WriteFunction write;
    std::string expected;
  } cases[] = {
      {"appended to", WriteAndAppend, "one\ntwo\ntheirs"},
      {"replaced by another file", WriteAndReplace, "another\n"},
      {"its mode changed", WriteAndChmod, "one\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(g_path, "one\ntwo\n"));
    ASSERT_TRUE(WriteFile(g_other, "another\n"));
    g_done = false;
    storage_testing::SetWriteFunction(c.write);
    EXPECT_EQ(Convert(g_path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_ERROR_ESCRITURA);
    storage_testing::SetWriteFunction(nullptr);
    EXPECT_TRUE(g_done);
    EXPECT_EQ(ReadFile(g_path), c.expected);
    ExpectNothingLeft();
  }
}

// A program that keeps the file open for writing, as a logger does, would go on writing to the
// old file once the new one had taken its name: such a file is never replaced.
int g_writer = -1;

ssize_t WriteAndOpenForWriting(int fd, const void* data, size_t size) {
  if (g_writer < 0) g_writer = ::open(g_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  return ::write(fd, data, size);
}

bool LeasesWork(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (ok) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) ::close(fd);
  return ok;
}

TEST_F(ConvierteFichero, AFileHeldOpenForWritingIsNotReplaced) {
  g_path = File("log");
  ASSERT_TRUE(WriteFile(g_path, "one\n"));
  if (!LeasesWork(g_path)) GTEST_SKIP() << "no file leases on this file system";

  // Open for writing before the conversion starts.
  g_writer = ::open(g_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(g_writer, 0);
  EXPECT_EQ(Convert(g_path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_ERROR_ESCRITURA);
  ASSERT_EQ(::write(g_writer, "two\n", 4), 4);
  EXPECT_EQ(ReadFile(g_path), "one\ntwo\n");
  ::close(g_writer);
  g_writer = -1;
  ExpectNothingLeft();

  // Opened for writing while the conversion runs, and written after it.
  storage_testing::SetWriteFunction(WriteAndOpenForWriting);
  EXPECT_EQ(Convert(g_path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_ERROR_ESCRITURA);
  storage_testing::SetWriteFunction(nullptr);
  ASSERT_GE(g_writer, 0);
  ASSERT_EQ(::write(g_writer, "three\n", 6), 6);
  ::close(g_writer);
  g_writer = -1;
  EXPECT_EQ(ReadFile(g_path), "one\ntwo\nthree\n");
  ExpectNothingLeft();

  // Once the writer has closed it, the file converts.
  EXPECT_EQ(Convert(g_path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(g_path), "one\r\ntwo\r\nthree\r\n");
}

// Watches every write of converted data: it must go to a file that has no name, or to a private
// one under /tmp/qb, readable by its owner alone.
std::atomic<int> g_writes{0};
std::atomic<int> g_bad_writes{0};

ssize_t WriteWatchingTheTarget(int fd, const void* data, size_t size) {
  ++g_writes;
  struct stat st;
  char link[64], target[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  std::string name = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
  bool in_tmp = name.rfind("/tmp/qb", 0) == 0 && name.size() > 11 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0;
  if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0600 || (st.st_nlink != 0 && !in_tmp)) {
    ++g_bad_writes;
  }
  return ::write(fd, data, size);
}

// Gives the file its owner, group and mode and an attribute, converts it, and checks all four
// came through while the content changed and a new file took the old one's place.
void ExpectMetadataKept(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  ASSERT_TRUE(WriteFile(path, "line\nline\n"));
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  const bool attributes = SupportsUserAttributes(path);
  if (attributes) {
    ASSERT_EQ(::setxattr(path.c_str(), "user.comment", "kept", 4, 0), 0);
  }
  struct stat before, after;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, ISO1), CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(path), "line\r\nline\r\n");
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
  EXPECT_EQ(after.st_mode & 07777, mode);
  EXPECT_EQ(after.st_uid, uid);
  EXPECT_EQ(after.st_gid, gid);
  if (attributes) {
    char value[16];
    ssize_t n = ::getxattr(path.c_str(), "user.comment", value, sizeof value);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(value, n == 4 ? 4 : 0), "kept");
  }
}

TEST_F(ConvierteFichero, OwnerModeAndAttributesAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  g_writes = 0;
  g_bad_writes = 0;
  storage_testing::SetWriteFunction(WriteWatchingTheTarget);
  for (const test_support::OwnerAndMode& c : test_support::OWNERS_AND_MODES) {
    SCOPED_TRACE(c.mode);
    ExpectMetadataKept(File("f"), c.mode, c.uid, c.gid);
    ExpectNothingLeft();
  }
  storage_testing::SetWriteFunction(nullptr);
  EXPECT_GT(g_writes, 0);
  EXPECT_EQ(g_bad_writes, 0) << "converted text was written where others could read it";
}

int NoRoomForAttributes(int, const char*, const void*, size_t, int) {
  errno = ENOSPC;
  return -1;
}

TEST_F(ConvierteFichero, NoRoomForTheAttributesLeavesTheFileAsItWas) {
  ASSERT_TRUE(WriteFile(path_, "line\nline\n"));
  if (!SupportsUserAttributes(path_)) GTEST_SKIP() << "no user attributes on this file system";
  ASSERT_EQ(::setxattr(path_.c_str(), "user.comment", "kept", 4, 0), 0);
  struct stat before, after;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  storage_testing::SetSetAttributeFunction(NoRoomForAttributes);
  EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_ERROR_ESCRITURA);
  storage_testing::SetSetAttributeFunction(nullptr);
  EXPECT_EQ(ReadFile(path_), "line\nline\n");
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced although its attributes could not follow";
  char value[8];
  EXPECT_EQ(::getxattr(path_.c_str(), "user.comment", value, sizeof value), 4);
  ExpectNothingLeft();
}

TEST_F(ConvierteFichero, ASymbolicLinkStaysAndItsTargetIsConverted) {
  ASSERT_EQ(::mkdir(File("sub").c_str(), 0755), 0);
  const std::string real = File("sub/real");
  struct Case {
    const char* link;
    std::string points_to;
  } cases[] = {
      {"relative", "sub/real"},
      {"absolute", real},
      {"chain", "relative"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::symlink(c.points_to.c_str(), File(c.link).c_str()), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(WriteFile(real, "a\r\nb\r\n"));
    const std::string link = File(c.link);
    EXPECT_EQ(Convert(link, LINEAS_WINDOWS, LINEAS_UNIX, UTF8, UTF8), CONVERSION_CORRECTA);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself was replaced";
    char target[4096] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), c.points_to);
    EXPECT_EQ(ReadFile(real), "a\nb\n");
    ExpectNothingLeft();
    ExpectNoTemporaries(File("sub"));
  }
  ASSERT_EQ(::symlink("nowhere", File("dangling").c_str()), 0);
  EXPECT_EQ(Convert(File("dangling"), LINEAS_WINDOWS, LINEAS_UNIX, UTF8, UTF8),
            CONVERSION_ERROR_ORIGEN);
}

TEST_F(ConvierteFichero, FifoSocketDeviceAndDirectoryGiveOneAtOnce) {
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir(File("sub").c_str(), 0755), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, File("sock").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink(File("fifo").c_str(), File("to-fifo").c_str()), 0);
  ::alarm(20);  // blocking on the FIFO would end the test here instead of hanging it
  for (std::string path : {File("fifo"), File("sock"), File("sub"), File("to-fifo"),
                           std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    for (int32_t same : {0, 1}) {
      EXPECT_EQ(Convert(path, LINEAS_UNIX, same ? LINEAS_UNIX : LINEAS_MAC, UTF8, UTF8),
                CONVERSION_ERROR_ORIGEN);
    }
  }
  ::alarm(0);
  ::close(sock);
  struct stat st;
  ASSERT_EQ(::lstat(File("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ExpectNothingLeft();
}

TEST_F(ConvierteFichero, SettingsOutsideTheTablesCreateNothing) {
  ASSERT_TRUE(WriteFile(path_, "x\n"));
  struct Case {
    int32_t source_lines, target_lines, source_code_page, target_code_page;
  } cases[] = {
      {LINEAS_DESCONOCIDAS, LINEAS_UNIX, UTF8, UTF8},
      {LINEAS_UNIX, 3, UTF8, UTF8},
      {LINEAS_UNIX, LINEAS_UNIX, static_cast<int32_t>(CODEPAGE_NO_UTF8), UTF8},
      {LINEAS_UNIX, LINEAS_MAC, UTF8, 29},  // past the converters' identifiers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target_lines);
    EXPECT_EQ(Convert(path_, c.source_lines, c.target_lines, c.source_code_page,
                      c.target_code_page),
              CONVERSION_ERROR_ESCRITURA);
    EXPECT_EQ(ReadFile(path_), "x\n");
    ExpectNothingLeft();
  }
}

TEST_F(ConvierteFichero, NoRoomForTheTemporaryFileGivesTwo) {
  ASSERT_TRUE(WriteFile(path_, "x\n"));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for exactly two more descriptors: the file and its directory open, the temporary
    // file cannot.
    int probe = ::open("/dev/null", O_RDONLY);
    ::close(probe);
    rlimit limit{static_cast<rlim_t>(probe + 2), static_cast<rlim_t>(probe + 2)};
    if (probe < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
    ::_exit(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), CONVERSION_ERROR_TEMPORAL);
  EXPECT_EQ(ReadFile(path_), "x\n");
  ExpectNoTemporaries(dir_.path(), pid);
}

// ---------------------------------------------------------------------------------------------
// As a user without privileges.

std::atomic<int> g_data_writes{0};

ssize_t CountingWrite(int fd, const void* data, size_t size) {
  ++g_data_writes;
  return ::write(fd, data, size);
}

TEST_F(ConvierteFichero, UnreadableFileAndUnwritableDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(File("mine").c_str(), 0755), 0);
  ASSERT_EQ(::chown(File("mine").c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  const uid_t nobody = test_support::NOBODY;
  const gid_t nogroup = test_support::NOGROUP;
  struct Case {
    const char* name;
    std::string path;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    ConversionResult expected;
    std::string after;
  } cases[] = {
      {"unreadable file", File("secret"), 0600, 0, 0, CONVERSION_ERROR_ORIGEN, "a\nb\n"},
      {"directory the user cannot write", File("public"), 0644, 0, 0,
       CONVERSION_ERROR_ESCRITURA, "a\nb\n"},
      {"the user's own file and directory", File("mine/own"), 0640, nobody, nogroup,
       CONVERSION_CORRECTA, "a\r\nb\r\n"},
      // Replacing a file needs only the directory; the user must still be allowed to write the
      // file itself, or its owner would lose it to them.
      {"another user's file in the user's directory", File("mine/theirs"), 0644, 0, 0,
       CONVERSION_ERROR_ESCRITURA, "a\nb\n"},
      // Its owner could make it writable anyway: it converts, and stays read-only.
      {"the user's own read-only file", File("mine/readonly"), 0444, nobody, nogroup,
       CONVERSION_CORRECTA, "a\r\nb\r\n"},
      // Files the user may write but whose owner or group a new file of theirs could not keep.
      {"a root-owned file anyone may write", File("mine/world"), 0666, 0, 0,
       CONVERSION_ERROR_ESCRITURA, "a\nb\n"},
      {"a root-owned file the user's group may write", File("mine/group"), 0664, 0, nogroup,
       CONVERSION_ERROR_ESCRITURA, "a\nb\n"},
      {"the user's own file in a group they are not in", File("mine/foreign"), 0666, nobody, 0,
       CONVERSION_ERROR_ESCRITURA, "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(c.path, "a\nb\n"));
    ASSERT_EQ(::chown(c.path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    struct stat before;
    ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
    pid_t child = 0;
    const std::string path = c.path;
    // A refusal comes before a byte of the new file is written.
    int code = test_support::RunAsNobody(
        [&] {
          storage_testing::SetWriteFunction(CountingWrite);
          const ConversionResult result = Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8);
          return result != CONVERSION_CORRECTA && g_data_writes > 0 ? 99 : result;
        },
        &child);
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(ReadFile(c.path), c.after);
    struct stat st;
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    if (c.expected != CONVERSION_CORRECTA) {
      EXPECT_EQ(st.st_ino, before.st_ino);
      EXPECT_EQ(st.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
    ExpectNoTemporaries(dir_.path(), child);
    ExpectNoTemporaries(File("mine"), child);
  }
}

// ---------------------------------------------------------------------------------------------
// The file's directory is the one opened at the start, whatever its path names later.

std::string g_dir, g_moved, g_elsewhere;
bool g_swapped = false;

void SwapTheDirectory(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME || g_swapped) return;
  g_swapped = ::rename(g_dir.c_str(), g_moved.c_str()) == 0 &&
              ::symlink(g_elsewhere.c_str(), g_dir.c_str()) == 0;
}

TEST_F(ConvierteFichero, TheDirectoryIsHeldFromTheStart) {
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless new file" : "named new file");
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    g_dir = dir.File("d");
    g_moved = dir.File("moved");
    g_elsewhere = dir.File("other");
    ASSERT_EQ(::mkdir(g_dir.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(g_elsewhere.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(g_dir + "/f", "a\nb\n"));
    ASSERT_TRUE(WriteFile(g_elsewhere + "/f", "theirs\n"));
    g_swapped = false;
    storage_testing::SetNamelessFilesAllowed(nameless);
    storage_testing::SetReplaceStepFunction(SwapTheDirectory);
    const ConversionResult result = Convert(g_dir + "/f", LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8);
    storage_testing::SetReplaceStepFunction(nullptr);
    storage_testing::SetNamelessFilesAllowed(true);
    ASSERT_TRUE(g_swapped) << "the directory was not swapped";
    // Converted where the file was, in the directory now at another path; the directory that
    // its old path leads to is untouched.
    EXPECT_EQ(result, CONVERSION_CORRECTA);
    EXPECT_EQ(ReadFile(g_moved + "/f"), "a\r\nb\r\n");
    EXPECT_EQ(ReadFile(g_elsewhere + "/f"), "theirs\n");
    EXPECT_EQ(test_support::Entries(g_elsewhere, "", ""), (std::set<std::string>{".", "..", "f"}));
    ExpectNoTemporaries(g_moved);
  }
}

// ---------------------------------------------------------------------------------------------
// Interrupted: nothing is left behind, and the file is as it was.

int g_ready_pipe = -1;

// Tells the test that the conversion is under way, then makes it slow enough to be interrupted.
ssize_t WriteSlowly(int fd, const void* data, size_t size) {
  if (g_ready_pipe >= 0) {
    const char ready = 1;
    if (::write(g_ready_pipe, &ready, 1) != 1) ::_exit(98);
    ::close(g_ready_pipe);
    g_ready_pipe = -1;
  }
  for (int i = 0; i < 200; ++i) ::usleep(100 * 1000);
  return ::write(fd, data, size);
}

TEST_F(ConvierteFichero, ASignalLeavesNoTemporaryFileAndTheFileAsItWas) {
  SmallFileSystem fs(File("mnt"), "8m");
  struct Case {
    const char* name;
    int signal;
    bool nameless;
    bool beside;  // on another file system than /tmp: the new file is made beside the file
  } cases[] = {
      {"SIGTERM, nameless", SIGTERM, true, false},
      {"SIGKILL, nameless", SIGKILL, true, false},
      {"SIGINT, named in /tmp", SIGINT, false, false},
      {"SIGTERM, named in /tmp", SIGTERM, false, false},
      {"SIGHUP, named in /tmp", SIGHUP, false, false},
      {"SIGTERM, nameless beside the file", SIGTERM, true, true},
      {"SIGTERM, named beside the file", SIGTERM, false, true},
  };
  const std::string content = LargeContent(3 * FILE_BUFFER_SIZE);
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.beside && !fs.mounted()) {
      skipped = true;
      continue;
    }
    const std::string where = c.beside ? File("mnt") : dir_.path();
    const std::string path = where + "/f";
    ASSERT_TRUE(WriteFile(path, content));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      g_ready_pipe = ready[1];
      storage_testing::SetNamelessFilesAllowed(c.nameless);
      storage_testing::SetWriteFunction(WriteSlowly);
      ::_exit(Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, ISO1, UTF8));
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(started) << "the conversion never wrote";
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "ended with status " << status;
    EXPECT_TRUE(ReadFile(path) == content);
    ExpectNoTemporaries(where, child);
    ExpectNoTemporaries(dir_.path(), child);
  }
  if (skipped) GTEST_SKIP() << "the rows beside the file need a tmpfs: " << fs.why();
}

// ---------------------------------------------------------------------------------------------
// A file on another file system than /tmp.
TEST_F(ConvierteFichero, MovesAcrossFileSystems) {
  SmallFileSystem fs(File("mnt"), "4m");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.why();
  struct stat tmp, mnt;
  ASSERT_EQ(::stat("/tmp", &tmp), 0);
  ASSERT_EQ(::stat(File("mnt").c_str(), &mnt), 0);
  ASSERT_NE(tmp.st_dev, mnt.st_dev);

  const std::string path = File("mnt/f");
  const std::string content = LargeContent(300000);
  ASSERT_TRUE(WriteFile(path, content));
  EXPECT_EQ(Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, ISO1, UTF8), CONVERSION_CORRECTA);
  EXPECT_TRUE(ReadFile(path) == LargeContentAsUtf8WithCrLf(content));
  ExpectNoTemporaries(File("mnt"));

  if (::geteuid() == 0) {
    for (mode_t mode : {mode_t{0640}, mode_t{04755}}) {
      SCOPED_TRACE(mode);
      ExpectMetadataKept(path, mode, test_support::NOBODY, test_support::NOGROUP);
      ExpectNoTemporaries(File("mnt"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// /tmp too small, read-only, or on another file system: the new file is made beside the file.

std::atomic<int> g_writes_to_tmp{0};
bool g_full_tmp = false;
bool g_full_everywhere = false;

// Notes writes into /tmp; fails with ENOSPC every write into /tmp while g_full_tmp is set, and
// every write at all while g_full_everywhere is.
ssize_t WriteWithFullDisks(int fd, const void* data, size_t size) {
  const bool in_tmp = InTmp(fd);
  if (in_tmp) ++g_writes_to_tmp;
  if (g_full_everywhere || (g_full_tmp && in_tmp)) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

TEST_F(ConvierteFichero, ASmallOrReadOnlyTmpConvertsBesideTheFile) {
  // The file lives outside /tmp, since /tmp is what the child mounts over.
  const ScratchDir& dir = OutsideTmp();
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f");
  const std::string content = LargeContent(1 << 20);
  const std::string want = LargeContentAsUtf8WithCrLf(content);
  enum Tmp { SMALL_TMPFS, READ_ONLY };
  struct Case {
    const char* name;
    Tmp tmp;
    bool nameless;
    bool full_beside;  // and no room beside the file either
    ConversionResult expected;
  } cases[] = {
      {"a 64 KiB tmpfs", SMALL_TMPFS, true, false, CONVERSION_CORRECTA},
      {"a 64 KiB tmpfs, named files", SMALL_TMPFS, false, false, CONVERSION_CORRECTA},
      {"read-only, the same file system", READ_ONLY, true, false, CONVERSION_CORRECTA},
      {"read-only, the same file system, named files", READ_ONLY, false, false,
       CONVERSION_CORRECTA},
      {"read-only, and no room beside the file", READ_ONLY, true, true,
       CONVERSION_ERROR_ESCRITURA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, content));
    const int code = InPrivateMounts([&] {
      if (c.tmp == SMALL_TMPFS &&
          ::mount("none", "/tmp", "tmpfs", 0, "size=64k,mode=1777") != 0) {
        return 200;
      }
      if (c.tmp == READ_ONLY &&
          (::mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) != 0 ||
           ::mount(nullptr, "/tmp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)) {
        return 200;
      }
      storage_testing::SetNamelessFilesAllowed(c.nameless);
      g_full_tmp = false;
      g_full_everywhere = c.full_beside;
      storage_testing::SetWriteFunction(WriteWithFullDisks);
      const ConversionResult result = Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, ISO1, UTF8);
      if (g_writes_to_tmp > 0) return 202;
      if (!TemporariesOf(::getpid()).empty()) return 203;
      return result;
    });
    if (code < 0 || code == 200) {
      GTEST_SKIP() << "cannot mount over /tmp in a private namespace here";
    }
    EXPECT_NE(code, 202) << "the new file was written to /tmp";
    EXPECT_NE(code, 203) << "a temporary file was left in /tmp";
    EXPECT_EQ(code, c.expected);
    EXPECT_TRUE(ReadFile(path) == (c.expected == CONVERSION_CORRECTA ? want : content));
    ExpectNoTemporaries(dir.path());
  }
}

TEST_F(ConvierteFichero, NoRoomLeftInTmpStartsAgainBesideTheFile) {
  const ScratchDir& dir = OutsideTmp();
  ASSERT_TRUE(dir.ok());
  if (!OnTheFileSystemOfTmp(dir.path())) {
    GTEST_SKIP() << "/var/tmp is not on the file system of /tmp";
  }
  const std::string path = dir.File("f");
  const std::string content = LargeContent(3 * FILE_BUFFER_SIZE + 1000);
  struct Case {
    const char* name;
    bool nameless;
    bool everywhere;
    ConversionResult expected;
  } cases[] = {
      {"nameless", true, false, CONVERSION_CORRECTA},
      {"named", false, false, CONVERSION_CORRECTA},
      {"no room beside the file either", true, true, CONVERSION_ERROR_ESCRITURA},
      {"no room beside the file either, named", false, true, CONVERSION_ERROR_ESCRITURA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, content));
    g_full_tmp = true;
    g_full_everywhere = c.everywhere;
    storage_testing::SetNamelessFilesAllowed(c.nameless);
    storage_testing::SetWriteFunction(WriteWithFullDisks);
    RecordingObserver observer;
    EXPECT_EQ(Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, ISO1, UTF8, &observer),
              c.expected);
    storage_testing::SetWriteFunction(nullptr);
    const std::string want = c.expected == CONVERSION_CORRECTA
                                 ? LargeContentAsUtf8WithCrLf(content)
                                 : content;
    EXPECT_TRUE(ReadFile(path) == want);
    // Read twice, reported as once: every report further on than the one before.
    int64_t last = 0;
    for (const auto& [done, total] : observer.reports) {
      EXPECT_GT(done, last);
      EXPECT_EQ(total, static_cast<int64_t>(content.size()));
      last = done;
    }
    if (c.expected == CONVERSION_CORRECTA) {
      EXPECT_EQ(last, static_cast<int64_t>(content.size()));
    }
    ExpectNoTemporaries(dir.path());
  }
}

TEST_F(ConvierteFichero, FullFileSystemBesideTheFile) {
  SmallFileSystem fs(File("mnt"), "64k");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.why();
  const std::string path = File("mnt/f");
  // Fits once, not twice: the copy beside it runs out of room.
  const std::string content(40000, '\n');
  ASSERT_TRUE(WriteFile(path, content));
  EXPECT_EQ(Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_ERROR_ESCRITURA);
  EXPECT_TRUE(ReadFile(path) == content);
  ExpectNoTemporaries(File("mnt"));
  ExpectNothingLeft();
}

// ---------------------------------------------------------------------------------------------
// What a conversion would lose, and the choice to keep the file.

// Answers the question with `choice`, and notes what it was told and what the file and the
// progress said at that moment.
struct DecidingObserver : ConversionObserver {
  DecidingObserver(LossChoice choice, const std::string& path) : choice(choice), path(path) {}
  LossChoice choice;
  std::string path;
  int asked = 0;
  ConversionLosses losses;
  std::string file_when_asked;
  int64_t read_when_asked = -1;
  int64_t last_done = 0;
  int64_t total = -1;
  void Progress(int64_t done, int64_t size) override {
    last_done = done;
    total = size;
  }
  LossChoice DecideOnLosses(const ConversionLosses& told) override {
    ++asked;
    losses = told;
    file_when_asked = ReadFile(path);
    read_when_asked = last_done;
    return choice;
  }
};

// The first bytes of this test program: a real program, with the NUL bytes that programs have.
std::string ProgramBytes() {
  std::string program = ReadFile("/proc/self/exe");
  EXPECT_GT(program.size(), 200000u);
  return program.substr(0, 200000);
}

TEST_F(ConvierteFichero, LossesAreCountedWithTheLineOfTheFirstAndKeepingLeavesTheFile) {
  // Expected bytes worked by hand: € (E2 82 AC) and 😀 have no ISO-8859-1 form, é is E9 there and
  // C3 A9 in UTF-8; ISO-8859-3 leaves A5 undefined; UTF-16 is little-endian with its mark.
  const std::string lines5000 = Repeat("line\n", 5000);
  const std::string utf16_lone = std::string("\xFF\xFE" "a\0\n\0b\0\n\0\x00\xD8" "c\0\n\0", 16);
  const std::string utf16_text = std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0\r\0\n\0", 14);
  const std::string program = ProgramBytes();
  const int64_t program_nul = std::count(program.begin(), program.end(), '\0');
  // U+0000 units here and there in a UNICODE text of many blocks, with the UTF-8 they become.
  std::string utf16_nul("\xFF\xFE", 2);
  std::string utf8_nul;
  int64_t nul_units = 0;
  for (int k = 0; k < 3000; ++k) {
    const bool nul = k % 37 == 5 || k % 1000 == 511;
    utf16_nul += nul ? std::string(2, '\0')
                 : k % 50 == 49 ? std::string("\n\0", 2)
                                : std::string("x\0", 2);
    utf8_nul += nul ? '\0' : k % 50 == 49 ? '\n' : 'x';
    nul_units += nul;
  }
  // The same with the U+0000 units in runs of 15 that fill the first half of a 64-byte stretch
  // of the file (its byte 2 + 2k holds unit k) and leave the other half to text, so that a count
  // that took one half for the other, or missed either, is off.
  std::string utf16_runs("\xFF\xFE", 2);
  std::string utf8_runs;
  int64_t run_units = 0;
  for (int k = 0; k < 3000; ++k) {
    const bool nul = k % 32 < 15 && k % 96 < 32;
    utf16_runs += nul ? std::string(2, '\0')
                  : k % 50 == 49 ? std::string("\n\0", 2)
                                 : std::string("x\0", 2);
    utf8_runs += nul ? '\0' : k % 50 == 49 ? '\n' : 'x';
    run_units += nul;
  }
  struct Case : Conversion {
    ConversionLosses losses;  // all zero: nothing is asked
    std::string replaced;     // the file after "replace"
  };
  const Case cases[] = {
      {"characters outside the target",
       "one\ntwo \xE2\x82\xAC\nthree \xE2\x82\xAC and \xF0\x9F\x98\x80\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UTF-8",
       "ISO-8859-1",
       {0, 0, 3, 2, 0},
       "one\ntwo \x1A\nthree \x1A and \x1A\n"},
      {"a Windows 1252 file read as UTF-8",
       "ok\ncaf\xE9\nna\xEFve\n",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "UTF-8",
       "Windows 1252",
       {2, 2, 0, 0, 0},
       "ok\r\ncaf\x1A\r\nna\x1Ave\r\n"},
      {"both kinds",
       "\xE9\n\n\xE2\x82\xAC\n",
       LINEAS_UNIX,
       LINEAS_MAC,
       "UTF-8",
       "ISO-8859-1",
       {1, 1, 1, 3, 0},
       "\x1A\r\r\x1A\r"},
      {"lines of a CR text",
       "a\rb\r\xE2\x82\xAC",
       LINEAS_MAC,
       LINEAS_MAC,
       "UTF-8",
       "ISO-8859-1",
       {0, 0, 1, 3, 0},
       "a\rb\r\x1A"},
      {"far into the file, past many blocks",
       lines5000 + "x\xE2\x82\xAC\n",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "UTF-8",
       "ISO-8859-1",
       {0, 0, 1, 5001, 0},
       Repeat("line\r\n", 5000) + "x\x1A\r\n"},
      {"a character cut off at the end",
       "x\n\xE2\x82",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UTF-8",
       "ISO-8859-2",
       {2, 2, 0, 0, 0},
       "x\n\x1A\x1A"},
      {"into UNICODE, lines counted in units",
       "a\nb\n\xFF",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "UTF-8",
       "UNICODE",
       {1, 3, 0, 0, 0},
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0\r\0\n\0\x1A\0",
                   16)},
      {"through UTF-8 on the way into UNICODE",
       "a\nb\n\xA5"
       "c\xA5\n",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "ISO-8859-3",
       "UNICODE",
       {2, 3, 0, 0, 0},
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0\r\0\n\0\x1A\0"
                   "c\0\x1A\0\r\0\n\0",
                   24)},
      {"a lone surrogate out of UNICODE",
       utf16_lone,
       LINEAS_UNIX,
       LINEAS_MAC,
       "UNICODE",
       "ISO-8859-1",
       {1, 3, 0, 0, 0},
       "a\rb\r\x1A"
       "c\r"},
      {"a program",
       program,
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "ISO-8859-1",
       "ISO-8859-1",
       {0, 0, 0, 0, program_nul},
       line_testing::Reference(program, LINEAS_UNIX, LINEAS_WINDOWS)},
      {"NUL bytes of a UNICODE text are no loss",
       utf16_text,
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "UNICODE",
       "UTF-8",
       {},
       "a\n\xC3\xA9\n"},
      {"U+0000 units of a UNICODE text far in are its NUL bytes",
       utf16_nul,
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UNICODE",
       "UTF-8",
       {0, 0, 0, 0, nul_units},
       utf8_nul},
      {"U+0000 units of a UNICODE text in runs are its NUL bytes",
       utf16_runs,
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UNICODE",
       "UTF-8",
       {0, 0, 0, 0, run_units},
       utf8_runs},
      {"a lossless conversion asks nothing",
       "caf\xE9\n",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "ISO-8859-1",
       "UTF-8",
       {},
       "caf\xC3\xA9\r\n"},
      {"a substitute byte of the text is no loss",
       "a\x1A\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UTF-8",
       "KOI8-R",
       {},
       "a\x1A\n"},
      // Fields of the losses: invalid, line, unmapped, line, NUL bytes, other names, C1
      // controls, line, already UTF-8. Expected bytes by Python's codecs.
      {"a Windows 1252 file read as ISO-8859-1",
       "Item\nPrice \x80 5\n\x93x\x94\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ISO-8859-1",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 3, 2},
       "Item\nPrice \xC2\x80 5\n\xC2\x93x\xC2\x94\n"},
      {"an S-JIS file read as ISO-8859-5",
       "\x93\xFA\x96{",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ISO-8859-5",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 2, 1},
       "\xC2\x93\xD1\x9A\xC2\x96{"},
      {"a control character far into a CR text, into another single-byte page",
       Repeat("a\r", 3000) + "\x85\r",
       LINEAS_MAC,
       LINEAS_UNIX,
       "ISO-8859-1",
       "ISO-8859-2",
       {0, 0, 0, 0, 0, 0, 1, 3001},
       Repeat("a\n", 3000) + "\x85\n"},
      {"UTF-8 read as Windows 1252",
       "caf\xC3\xA9\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "Windows 1252",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 0, 0, true},
       "caf\xC3\x83\xC2\xA9\n"},
      {"UTF-8 cut by the read blocks, read as ISO-8859-1",
       Repeat("a", 1022) + "\xE2\x82\xAC\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ISO-8859-1",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 1, 1, true},
       Repeat("a", 1022) + "\xC3\xA2\xC2\x82\xC2\xAC\n"},
      // Past the first block the source is read where the file's read-ahead buffer holds it:
      // the checks must see those bytes, not the block buffer's.
      {"UTF-8 whose one character beyond ASCII lies blocks in, read as Windows 1252",
       Repeat("a", 4095) + "\xE2\x82\xAC ok\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "Windows 1252",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 0, 0, true},
       Repeat("a", 4095) + "\xC3\xA2\xE2\x80\x9A\xC2\xAC ok\n"},
      {"a control character on every line of many blocks",
       Repeat("line \x80\n", 3000),
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ISO-8859-1",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 3000, 1},
       Repeat("line \xC2\x80\n", 3000)},
      {"a control character only far in, after lines that have none",
       Repeat("x\n", 3000) + "y\x85\n" + Repeat("z\n", 3000),
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ISO-8859-1",
       "UTF-8",
       {0, 0, 0, 0, 0, 0, 1, 3001},
       Repeat("x\n", 3000) + "y\xC2\x85\n" + Repeat("z\n", 3000)},
      {"a source that ends inside a UTF-8 character is not UTF-8",
       "caf\xC3\xA9\xC3",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "Windows 1252",
       "UTF-8",
       {},
       "caf\xC3\x83\xC2\xA9\xC3\x83"},
      {"pure ASCII read as a single-byte page asks nothing",
       "plain\ntext\n",
       LINEAS_UNIX,
       LINEAS_WINDOWS,
       "ISO-8859-1",
       "UTF-8",
       {},
       "plain\r\ntext\r\n"},
      // No byte is copied through unread. Where the code page stays, bytes it cannot read are
      // bytes not valid in it; so is every byte of 0x80 or above of a text taken for ASCII.
      // Undefined in Windows 1252: 81 and 8D (Python's codecs); 81 20 is no S-JIS character.
      {"invalid UTF-8 under a line-ending change alone",
       "ok\r\ncaf\xE9\r\n\xC3\r\n",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "UTF-8",
       "UTF-8",
       {2, 2},
       "ok\ncaf\xE9\n\xC3\n"},
      {"a UTF-8 character cut off at the end, line endings alone",
       "a\r\n\xE2\x82",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "UTF-8",
       "UTF-8",
       {2, 2},
       "a\n\xE2\x82"},
      {"ASCII with one Latin-1 byte many blocks in",
       Repeat("line\r\n", 3000) + "caf\xE9\r\n",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "ASCII",
       "UTF-8",
       {1, 3001},
       Repeat("line\n", 3000) + "caf\xE9\n"},
      {"ASCII holding UTF-8, into UNICODE",
       "a\n\xC3\xA9\n",
       LINEAS_UNIX,
       LINEAS_UNIX,
       "ASCII",
       "UNICODE",
       {2, 2},
       std::string("\xFF\xFE" "a\0\n\0\xE9\0\n\0", 10)},
      {"Windows 1252 bytes it leaves undefined, line endings alone",
       "x\r\n\x81y\x8D\r\n",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "Windows 1252",
       "Windows 1252",
       {2, 2},
       "x\n\x81y\x8D\n"},
      {"a malformed S-JIS character, line endings alone",
       "\x82\xA0\r\n\x81 \r\n",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "S-JIS",
       "S-JIS",
       {1, 2},
       "\x82\xA0\n\x81 \n"},
      // UTF-32 read as UTF-16 is full of NUL units: a binary file's warning.
      {"UTF-32 read as UNICODE",
       std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12),
       LINEAS_UNIX,
       LINEAS_UNIX,
       "UNICODE",
       "UTF-8",
       {0, 0, 0, 0, 3},
       std::string("\0a\0\n\0", 5)},
      {"the code page unchanged: nothing is read in it",
       "\xC2\x85\r\n",
       LINEAS_WINDOWS,
       LINEAS_UNIX,
       "ISO-8859-1",
       "ISO-8859-1",
       {},
       "\xC2\x85\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool lossy = c.losses.Any();
    for (LossChoice choice : {LossChoice::KEEP, LossChoice::REPLACE}) {
      SCOPED_TRACE(choice == LossChoice::KEEP ? "keep" : "replace");
      ASSERT_TRUE(WriteFile(path_, c.content));
      struct stat before;
      ASSERT_EQ(::stat(path_.c_str(), &before), 0);
      DecidingObserver observer(choice, path_);
      const ConversionResult result =
          Convert(path_, c.source_lines, c.target_lines, CodePage(c.source_code_page),
                           CodePage(c.target_code_page), &observer);
      ExpectNothingLeft();
      EXPECT_EQ(observer.asked, lossy ? 1 : 0);
      if (lossy) {
        EXPECT_EQ(observer.losses.invalid, c.losses.invalid);
        EXPECT_EQ(observer.losses.first_invalid_line, c.losses.first_invalid_line);
        EXPECT_EQ(observer.losses.unmapped, c.losses.unmapped);
        EXPECT_EQ(observer.losses.first_unmapped_line, c.losses.first_unmapped_line);
        EXPECT_EQ(observer.losses.nul_bytes, c.losses.nul_bytes);
        EXPECT_EQ(observer.losses.c1_controls, c.losses.c1_controls);
        EXPECT_EQ(observer.losses.first_c1_line, c.losses.first_c1_line);
        EXPECT_EQ(observer.losses.already_utf8, c.losses.already_utf8);
        // Asked once the whole file had been read, before anything was replaced.
        EXPECT_EQ(observer.read_when_asked, observer.total);
        EXPECT_TRUE(observer.file_when_asked == c.content);
      }
      if (lossy && choice == LossChoice::KEEP) {
        EXPECT_EQ(result, CONVERSION_KEPT);
        EXPECT_TRUE(ReadFile(path_) == c.content);
        struct stat after;
        ASSERT_EQ(::stat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        continue;
      }
      EXPECT_EQ(result, CONVERSION_CORRECTA);
      EXPECT_TRUE(ReadFile(path_) == c.replaced);
    }
  }
}

TEST_F(ConvierteFichero, WithoutAnObserverALossyFileIsReplacedAsBefore) {
  ASSERT_TRUE(WriteFile(path_, "a\xE2\x82\xAC\n"));
  EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_UNIX, UTF8, ISO1), CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(path_), "a\x1A\n");
  // An observer that only follows the progress is not asked either: it replaces.
  RecordingObserver progress_only;
  ASSERT_TRUE(WriteFile(path_, "a\xE2\x82\xAC\n"));
  EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, ISO1, &progress_only),
            CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(path_), "a\x1A\r\n");
  ExpectNothingLeft();
}

// Replacing a file gives its name a new file: any other name of it (a hard link) keeps the old
// text. The caller is asked first, as for a loss; without an observer it is replaced as before.
TEST_F(ConvierteFichero, AFileWithOtherNamesAsksFirst) {
  struct Case {
    const char* name;
    int other_names;
    LossChoice choice;
  };
  const Case cases[] = {
      {"one other name, kept", 1, LossChoice::KEEP},
      {"one other name, replaced", 1, LossChoice::REPLACE},
      {"two other names, kept", 2, LossChoice::KEEP},
      {"no other name: nothing asked", 0, LossChoice::KEEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path_, "a\nb\n"));
    std::vector<std::string> others;
    for (int k = 0; k < c.other_names; ++k) {
      others.push_back(File("other" + std::to_string(k)));
      ASSERT_EQ(::link(path_.c_str(), others.back().c_str()), 0);
    }
    DecidingObserver observer(c.choice, path_);
    const ConversionResult result =
        Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8, &observer);
    ExpectNothingLeft();
    EXPECT_EQ(observer.asked, c.other_names > 0 ? 1 : 0);
    EXPECT_EQ(observer.losses.other_names, c.other_names);
    EXPECT_EQ(observer.losses.invalid + observer.losses.unmapped + observer.losses.nul_bytes, 0);
    const bool kept = c.other_names > 0 && c.choice == LossChoice::KEEP;
    EXPECT_EQ(result, kept ? CONVERSION_KEPT : CONVERSION_CORRECTA);
    EXPECT_EQ(ReadFile(path_), kept ? "a\nb\n" : "a\r\nb\r\n");
    for (const std::string& other : others) {
      EXPECT_EQ(ReadFile(other), "a\nb\n");
      ASSERT_EQ(::unlink(other.c_str()), 0);
    }
  }
  // Without anyone to ask, the name gets the new text as it always did.
  const std::string path_ = File("g");
  const std::string other = File("g-too");
  ASSERT_TRUE(WriteFile(path_, "a\n"));
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_MAC, UTF8, UTF8), CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(path_), "a\r");
  EXPECT_EQ(ReadFile(other), "a\n");
  ASSERT_EQ(::unlink(other.c_str()), 0);
}

int SyncFailingInTmp(int fd) {
  if (InTmp(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return ::fsync(fd);
}

// Written again beside the file when /tmp runs out of room, before the question or after the
// answer: asked once all the same. € (E2 82 AC) has no ISO-8859-1 form: by hand, it becomes 1A.
TEST_F(ConvierteFichero, AskedOnceWhenTheTextIsWrittenAgainBesideTheFile) {
  const ScratchDir& dir = OutsideTmp();
  ASSERT_TRUE(dir.ok());
  if (!OnTheFileSystemOfTmp(dir.path())) {
    GTEST_SKIP() << "/var/tmp is not on the file system of /tmp";
  }
  struct Case {
    const char* name;
    bool writes_fail_in_tmp;
    storage_testing::SyncFunction sync;
    LossChoice choice;
    ConversionResult expected;
  };
  const Case cases[] = {
      {"no room in /tmp for the text, then asked", true, nullptr, LossChoice::REPLACE,
       CONVERSION_CORRECTA},
      {"asked, then no room in /tmp to flush it", false, SyncFailingInTmp, LossChoice::REPLACE,
       CONVERSION_CORRECTA},
      {"no room in /tmp, then kept", true, nullptr, LossChoice::KEEP, CONVERSION_KEPT},
  };
  const std::string content = Repeat("one \xE2\x82\xAC\n", 1000);
  g_full_tmp = true;
  g_full_everywhere = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("f");
    ASSERT_TRUE(WriteFile(path, content));
    DecidingObserver observer(c.choice, path);
    storage_testing::SetWriteFunction(c.writes_fail_in_tmp ? WriteWithFullDisks : nullptr);
    storage_testing::SetSyncFunction(c.sync);
    EXPECT_EQ(Convert(path, LINEAS_UNIX, LINEAS_UNIX, UTF8, ISO1, &observer),
              c.expected);
    storage_testing::SetWriteFunction(nullptr);
    storage_testing::SetSyncFunction(nullptr);
    EXPECT_EQ(observer.asked, 1);
    EXPECT_EQ(observer.losses.unmapped, 1000);
    EXPECT_EQ(observer.losses.first_unmapped_line, 1);
    EXPECT_TRUE(ReadFile(path) ==
                (c.expected == CONVERSION_CORRECTA ? Repeat("one \x1A\n", 1000) : content));
    ExpectNoTemporaries(dir.path());
  }
}

}  // namespace

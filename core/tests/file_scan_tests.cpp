// The whole-file scan, thirty-two bytes at a time and one at a time, against a plain reference
// written here on random text cut into blocks at random places: line breaks of each kind, NUL
// bytes, the first byte of 0x80 or above and its line, UTF-8 validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/file_scan.h"
#include "platform/encoding/Utf8Reader.h"
#include "testsupport/Files.h"

namespace {

FileScan Reference(const std::string& text) {
  FileScan scan;
  scan.size = static_cast<int64_t>(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  int64_t line_start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      ++scan.lf_breaks;
      if (scan.first_high < 0) line_start = static_cast<int64_t>(i) + 1;
    }
    if (p[i] == '\r') {
      if (i + 1 < n && p[i + 1] == '\n') {
        ++scan.crlf_breaks;
        --scan.lf_breaks;  // counted again when the LF comes
      } else {
        ++scan.cr_breaks;
      }
    }
    if (scan.first_break == LINEAS_DESCONOCIDAS && (p[i] == '\n' || p[i] == '\r')) {
      scan.first_break = p[i] == '\n'                   ? LINEAS_UNIX
                         : (i + 1 < n && p[i + 1] == '\n') ? LINEAS_WINDOWS
                                                           : LINEAS_MAC;
    }
    if (p[i] == 0) scan.nul = true;
    if (p[i] >= 0x80 && scan.first_high < 0) {
      scan.first_high = static_cast<int64_t>(i);
      scan.first_high_line = line_start;
    }
  }
  for (size_t i = 0; i < n;) {
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + n, &code);
    if (length <= 0) {
      scan.utf8_valid = false;
      break;
    }
    i += static_cast<size_t>(length);
  }
  return scan;
}

// Text of the kinds a scan meets: ASCII words, each line break, NUL, UTF-8 characters of every
// length, and now and then a byte or a cut character that breaks UTF-8.
std::string RandomText(std::mt19937* random, size_t size, bool breaks_utf8) {
  static const char* const PIECES[] = {
      "word ", "\n", "\r\n", "\r", "caf\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC", "\xD0\x9F\xD1\x80", "line of plain text\n"};
  static const char* const BREAKERS[] = {
      "\xE9", "\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80",
      "\xF8"};
  std::string text;
  while (text.size() < size) {
    const unsigned pick = (*random)() % 100;
    if (breaks_utf8 && pick == 0) {
      text += BREAKERS[(*random)() % std::size(BREAKERS)];
    } else if (pick == 1 && breaks_utf8) {
      text += std::string(1, '\0');
    } else {
      text += PIECES[(*random)() % std::size(PIECES)];
    }
  }
  return text;
}

void ExpectSame(const FileScan& got, const FileScan& want) {
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.lf_breaks, want.lf_breaks);
  EXPECT_EQ(got.crlf_breaks, want.crlf_breaks);
  EXPECT_EQ(got.cr_breaks, want.cr_breaks);
  EXPECT_EQ(got.first_break, want.first_break);
  EXPECT_EQ(got.nul, want.nul);
  EXPECT_EQ(got.first_high, want.first_high);
  EXPECT_EQ(got.first_high_line, want.first_high_line);
  EXPECT_EQ(got.utf8_valid, want.utf8_valid);
}

FileScan ScanInBlocks(const std::string& text, std::mt19937* random) {
  FileScanner scanner;
  size_t done = 0;
  while (done < text.size()) {
    const size_t block = std::min(text.size() - done, static_cast<size_t>((*random)() % 200 + 1));
    scanner.Take(text.data() + done, block);
    done += block;
  }
  return scanner.Finish();
}

class FileScanTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { file_scan_testing::SetWideAllowed(GetParam()); }
  void TearDown() override { file_scan_testing::SetWideAllowed(true); }
};

}  // namespace

TEST_P(FileScanTest, AgreesWithTheReferenceOnRandomTextCutAnywhere) {
  std::mt19937 random(26);
  for (int round = 0; round < 400; ++round) {
    const bool breaks_utf8 = round % 3 == 0;
    // ASCII for a while first, now and then, so that the first high byte lies far in.
    std::string text = round % 4 == 0 ? std::string(random() % 3000, 'a') : std::string();
    text += RandomText(&random, random() % 2000, breaks_utf8);
    SCOPED_TRACE(round);
    ExpectSame(ScanInBlocks(text, &random), Reference(text));
  }
}

TEST_P(FileScanTest, EdgesOfTheText) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"a CR at the end", "abc\r"},
      {"a CR ending the first chunk, its LF the next's first byte",
       std::string(31, 'a') + "\r\nb"},
      {"a lead byte as the last byte", std::string(40, 'a') + "\xC3"},
      {"a three-byte character cut by the end", std::string(63, 'a') + "\xE2\x82"},
      {"a whole character across two chunks", std::string(31, 'a') + "\xC3\xA9"},
      {"a four-byte character across two chunks", std::string(30, 'a') + "\xF0\x9F\x98\x80"},
      {"an overlong form", "x\xC0\xAF"},
      {"a surrogate", std::string(33, 'a') + "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"a continuation alone, far in", std::string(100, 'a') + "\n" + "b\x80"},
      {"high bytes after an ASCII chunk that ends a line", std::string(31, 'a') + "\n\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileScanner whole;
    whole.Take(c.text.data(), c.text.size());
    ExpectSame(whole.Finish(), Reference(c.text));
    std::mt19937 random(7);
    ExpectSame(ScanInBlocks(c.text, &random), Reference(c.text));
  }
}

TEST_P(FileScanTest, AFileIsScannedToItsEnd) {
  test_support::ScratchDir dir;
  std::mt19937 random(3);
  const std::string text = std::string(3 * 1024 * 1024, 'x') + "\r\n" +
                           RandomText(&random, 200000, false) + "\xE9";
  const std::string path = dir.File("big.txt");
  ASSERT_TRUE(test_support::WriteFile(path, text));
  FileScan scan;
  BEntry entry(path.c_str());
  ASSERT_TRUE(ScanFile(entry, &scan));
  ExpectSame(scan, Reference(text));
  EXPECT_FALSE(ScanFile(BEntry(dir.File("missing").c_str()), &scan));
}

// A large file is scanned in stretches side by side: what their edges cut (a CR LF pair, a
// character, the line of the first byte of 0x80 or above) is put together as one scan sees it.
TEST_P(FileScanTest, StretchesOfALargeFileMeetAsOneScan) {
  test_support::ScratchDir dir;
  const size_t size = 68 * 1024 * 1024;
  const size_t step = size / 4;  // a whole number of MiB: where the stretches meet
  const struct {
    const char* name;
    std::vector<std::pair<size_t, std::string>> put;  // bytes put at offsets
  } cases[] = {
      {"a CR LF pair, a character and a line cut by the stretches' edges",
       {{step - 1, "\r\n"}, {2 * step - 1, "\xC3\xA9"}, {2 * step + 100, "\n"},
        {3 * step + 50, "\xE9"}}},
      {"a lone CR at an edge, a cut character, a NUL late",
       {{step - 1, "\rb"}, {2 * step - 1, "\xE2x"}, {3 * step + 7, std::string(1, '\0')}}},
      {"the first byte of 0x80 or above far in, its line begun stretches before",
       {{10, "\n"}, {3 * step + 1000, "\xD0\x9F"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(size, 'a');
    for (const auto& [at, bytes] : c.put) text.replace(at, bytes.size(), bytes);
    const std::string path = dir.File("large.txt");
    ASSERT_TRUE(test_support::WriteFile(path, text));
    FileScan scan;
    ASSERT_TRUE(ScanFile(BEntry(path.c_str()), &scan));
    ExpectSame(scan, Reference(text));
  }
}

// The check of one block alone (a text checked block by block), at every length around the
// chunks' and with the break anywhere in it; and the test for a high byte.
TEST_P(FileScanTest, ABlockAloneIsJudgedAsTheWholeScanJudgesIt) {
  std::mt19937 random(1024);
  for (int round = 0; round < 3000; ++round) {
    std::string text = RandomText(&random, random() % 200, round % 2 == 0);
    text.resize(std::min(text.size(), static_cast<size_t>(random() % 200)));
    SCOPED_TRACE(round);
    const FileScan want = Reference(text);
    if (FileScanner::Wide()) {
      EXPECT_EQ(Utf8ValidWide(text.data(), text.size()), want.utf8_valid);
      // With its line breaks counted in the same pass: added to what is there where valid.
      const char line_break = round % 3 == 0 ? '\r' : '\n';
      int64_t breaks = 5;
      EXPECT_EQ(Utf8ValidWide(text.data(), text.size(), line_break, &breaks), want.utf8_valid);
      EXPECT_EQ(breaks, want.utf8_valid ? 5 + std::count(text.begin(), text.end(), line_break) : 5);
    }
    EXPECT_EQ(AnyHighByte(text.data(), text.size()), want.first_high >= 0);
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndByByte, FileScanTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Wide" : "ByteAtATime";
                         });

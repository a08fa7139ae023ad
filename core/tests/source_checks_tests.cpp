// The count of bytes that a kept code page cannot read, block by block as the pipeline hands
// them in (the vectorised check where the processor has it, one character at a time
// otherwise), against a plain reading of the whole text written here: each byte that starts no
// well-formed UTF-8 character counts once, a character cut by the end of the text counts its
// bytes, and the first is on the line after the line breaks before it. A text taken for ASCII
// counts every byte of 0x80 or above.
#include <gtest/gtest.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/conversion.h"
#include "core/file_scan.h"
#include "core/source_checks.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"
#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

struct Unread {
  int64_t count = 0;
  int64_t first_line = 0;
};

Unread ReferenceUtf8(const std::string& text, char line_break) {
  Unread want;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  int64_t breaks = 0;
  for (size_t i = 0; i < n;) {
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + n, &code);
    if (length > 0) {
      for (int k = 0; k < length; ++k) breaks += p[i + k] == static_cast<uint8_t>(line_break);
      i += static_cast<size_t>(length);
      continue;
    }
    if (want.count == 0) want.first_line = breaks + 1;
    if (length == qb::utf8::CUT) {
      want.count += static_cast<int64_t>(n - i);
      break;
    }
    ++want.count;
    ++i;
  }
  return want;
}

Unread ReferenceAscii(const std::string& text) {
  Unread want;
  int64_t breaks = 0;
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) {
      if (want.count == 0) want.first_line = breaks + 1;
      ++want.count;
    }
    breaks += c == '\n';
  }
  return want;
}

// Real text's characters of every length, line breaks, and now and then a byte or a cut
// character that breaks UTF-8.
std::string RandomText(std::mt19937* random, size_t size, int breakers_in_1000) {
  static const char* const PIECES[] = {
      "word ", "\n", "\r\n", "caf\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xE6\x97\xA5\xE6\x9C\xAC", "\xD0\x9F\xD1\x80\xD0\xB8", "line of plain text\n"};
  static const char* const BREAKERS[] = {
      "\xE9", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "\x80", "\xBF\xBF", "\xF8", "\xFF", "\xE0\x80\x80", "\xF0\x80\x80\x80"};
  std::string text;
  while (text.size() < size) {
    if (static_cast<int>((*random)() % 1000) < breakers_in_1000) {
      text += BREAKERS[(*random)() % std::size(BREAKERS)];
    } else {
      text += PIECES[(*random)() % std::size(PIECES)];
    }
  }
  return text;
}

// The text in blocks: of the pipeline's size now and then, or of any size from one byte.
Unread Checked(const std::string& text, CodePageId source, LineStyle lines,
               std::mt19937* random) {
  SourceChecks checks;
  checks.Prepare(source, source == CODEPAGE_DESCONOCIDO ? CODEPAGE_UTF8 : source, lines);
  const bool pipeline_blocks = (*random)() % 2 == 0;
  size_t done = 0;
  while (done < text.size()) {
    const size_t size = pipeline_blocks ? 1024 : (*random)() % 300 + 1;
    const size_t block = std::min(text.size() - done, size);
    checks.Take(text.data() + done, static_cast<int32_t>(block));
    done += block;
  }
  checks.Finish();
  EXPECT_TRUE(checks.CountsUnread());
  return {checks.Unread(), checks.FirstUnreadLine()};
}

class SourceChecksTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { file_scan_testing::SetWideAllowed(GetParam()); }
  void TearDown() override { file_scan_testing::SetWideAllowed(true); }
};

}  // namespace

TEST_P(SourceChecksTest, UnreadUtf8AgreesWithAPlainReadingCutAnywhere) {
  std::mt19937 random(868);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    // Valid text for long stretches, a breaker late, or many of them.
    const int breakers = round % 3 == 0 ? 0 : round % 3 == 1 ? 1 : 40;
    std::string text = RandomText(&random, random() % 5000, breakers);
    if (round % 5 == 0) text += RandomText(&random, random() % 5000, 0) + "\xC3";
    const LineStyle lines = round % 2 == 0 ? LINEAS_UNIX : LINEAS_MAC;
    const Unread want = ReferenceUtf8(text, lines == LINEAS_MAC ? '\r' : '\n');
    const Unread got = Checked(text, CODEPAGE_UTF8, lines, &random);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.first_line, want.first_line);
  }
}

TEST_P(SourceChecksTest, UnreadUtf8AtTheEdgesOfBlocks) {
  // Each breaker and each character of more than one byte put across the pipeline's block
  // boundaries, after a valid start that fills the blocks before it.
  const std::string pieces[] = {"\xC3\xA9",         "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xC3",             "\xE2\x82",     "\xF0\x9F\x98",
                                "\xC0\xAF",         "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\x80",             "\xFF",         "\xE2\x82\xAC\x80",
                                "\xF0\x9F\x98\x80\xF0", "\xC3\xC3\xA9"};
  std::mt19937 random(5);
  for (const std::string& piece : pieces) {
    for (size_t at = 1024 - 5; at <= 1024 + 1; ++at) {
      for (const bool at_end : {false, true}) {
        std::string text(at, 'a');
        text[at / 2] = '\n';
        text += piece;
        if (!at_end) text += "\nmore text after it\n" + std::string(2100, 'b');
        SCOPED_TRACE(testing::Message() << "at " << at << (at_end ? ", at the end" : ""));
        const Unread want = ReferenceUtf8(text, '\n');
        for (int k = 0; k < 4; ++k) {
          const Unread got = Checked(text, CODEPAGE_UTF8, LINEAS_UNIX, &random);
          EXPECT_EQ(got.count, want.count);
          EXPECT_EQ(got.first_line, want.first_line);
        }
      }
    }
  }
}

TEST_P(SourceChecksTest, TextTakenForAsciiCountsEveryHighByte) {
  std::mt19937 random(32);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text(random() % 6000, 'x');
    for (size_t i = 0; i < text.size(); i += random() % 80 + 1) text[i] = '\n';
    const int highs = round % 3 == 0 ? 0 : static_cast<int>(random() % 5) + 1;
    for (int k = 0; k < highs && !text.empty(); ++k)
      text[random() % text.size()] = static_cast<char>(0x80 + random() % 0x80);
    const Unread want = ReferenceAscii(text);
    const Unread got = Checked(text, CODEPAGE_DESCONOCIDO, LINEAS_UNIX, &random);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.first_line, want.first_line);
  }
}

// A single-byte page kept: the bytes it leaves undefined (by Python's codecs), none, a few or
// many, each counted wherever it lies among the bytes it defines.
TEST_P(SourceChecksTest, BytesASingleBytePageLeavesUndefinedAreCounted) {
  const struct {
    const char* name;
    CodePageId page;
    std::string undefined;
  } pages[] = {
      {"KOI8-R", B_KOI8R_CONVERSION, ""},
      {"Windows 1251", B_WINDOWS_1251_CONVERSION, "\x98"},
      {"Windows 1252", B_WINDOWS_1252_CONVERSION, "\x81\x8D\x8F\x90\x9D"},
      {"ISO-8859-3", B_ISO3_CONVERSION, "\xA5\xAE\xBE\xC3\xD0\xE3\xF0"},
      {"Windows 1253", B_WINDOWS_1253_CONVERSION,
       "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F\xAA\xD2\xFF"},
  };
  std::mt19937 random(1251);
  for (const auto& page : pages) {
    std::string defined;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
      if (page.undefined.find(static_cast<char>(byte)) == std::string::npos)
        defined += static_cast<char>(byte);
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(testing::Message() << page.name << ", round " << round);
      std::string text(random() % 6000, 'x');
      for (size_t i = 0; i < text.size(); i += random() % 80 + 1) text[i] = '\n';
      for (size_t i = 0; i < text.size(); i += random() % 6 + 1)
        if (text[i] != '\n') text[i] = defined[random() % defined.size()];
      const int wrong = round % 3 == 0 || page.undefined.empty() ? 0 : random() % 4 + 1;
      for (int k = 0; k < wrong && !text.empty(); ++k)
        text[random() % text.size()] = page.undefined[random() % page.undefined.size()];
      Unread want;
      int64_t breaks = 0;
      for (const char c : text) {
        if (page.undefined.find(c) != std::string::npos) {
          if (want.count == 0) want.first_line = breaks + 1;
          ++want.count;
        }
        breaks += c == '\n';
      }
      const Unread got = Checked(text, page.page, LINEAS_UNIX, &random);
      EXPECT_EQ(got.count, want.count);
      EXPECT_EQ(got.first_line, want.first_line);
    }
  }
}

// ---- the multi-byte pages --------------------------------------------------------------------
// What the conversion into UTF-8 calls invalid in a whole text of a multi-byte page, converted in
// one stream: its count, and the line of the first by the line breaks of the UTF-8 before its
// substitute. The check of the blocks of a kept page counts the same.
namespace {

Unread ReferenceByConversion(const std::string& text, CodePageId page, char line_break) {
  TextConverter converter(page, CODEPAGE_UTF8);
  EXPECT_EQ(converter.InitCheck(), B_OK);
  std::string utf8;
  int64_t first_at = -1;
  char out[4096];
  auto note = [&](int32_t written, int64_t before) {
    if (before == 0 && converter.Substitutes().invalid > 0 && first_at < 0)
      first_at = static_cast<int64_t>(utf8.size()) + converter.Substitutes().first_invalid_at;
    utf8.append(out, static_cast<size_t>(written));
  };
  const char* in = text.data();
  int32_t left = static_cast<int32_t>(text.size());
  while (left > 0) {
    int32_t consumed = 0;
    const int64_t before = converter.Substitutes().invalid;
    const int32_t written = converter.Convert(in, left, &consumed, out, sizeof out, 1);
    note(written, before);
    if (consumed == 0 && written == 0) break;
    in += consumed;
    left -= consumed;
  }
  const int64_t before = converter.Substitutes().invalid;
  note(converter.Finish(out, sizeof out), before);
  Unread want;
  want.count = converter.Substitutes().invalid;
  if (want.count > 0) {
    want.first_line = 1 + std::count(utf8.begin(), utf8.begin() + first_at, line_break);
  }
  return want;
}

struct MultiBytePage {
  const char* name;
  CodePageId page;
  const char* iconv_name;
  const char* language;
  // Sequences that the page does not read, or reads only whole: bytes that start nothing, first
  // bytes with a wrong second, pairs that its rows leave undefined, forms of three and four bytes
  // (valid and not), characters cut off.
  std::vector<std::string> pieces;
};

const std::vector<MultiBytePage>& MultiBytePages() {
  static const std::vector<MultiBytePage> pages = {
      {"S-JIS",
       B_SJIS_CONVERSION,
       "CP932",
       "ja",
       {"\x81", "\x81\x20", "\x81\x0A", "\x85\x40", "\x82\x40", "\x81\xAD", "\x83\x97", "\x84\x61",
        "\xEB\x40", "\xA0", "\xFD", "\x80", "\x82\xA0", "\xB1", "\x88\x9F\x88", "\x81\x7F",
        "\xFC\x4C"}},
      {"EUC Japanese",
       B_EUC_JAPANESE_CONVERSION,
       "EUC-JP",
       "ja",
       {"\xA4\xF4", "\xA5\xF7", "\xA2\xAF", "\x8E\xE0", "\x8E\xB1", "\x8F\xB0\xA1", "\x8F\xA1\xA1",
        "\x8F\xB0", "\x8F", "\xA1", "\xFF", "\x80", "\xA4\x41", "\xA4\xA2", "\xA3\xC0",
        "\x8F\xB0\x41"}},
      {"EUC Korean",
       B_EUC_KOREAN_CONVERSION,
       "EUC-KR",
       "ko",
       {"\xA2\xE9", "\xAD\xA1", "\xC9\xA1", "\xA1\x41", "\xFF", "\x80", "\xB0", "\xB0\xA1",
        "\xA8\xA5", "\xA5\xAB"}},
      {"GB18030",
       B_GB18030_CONVERSION,
       "GB18030",
       "zh_CN",
       {"\x81\x30\x81\x30", "\x81\x30\x81", "\x81\x30", "\x81\x30\x41\x30", "\x80", "\xFF",
        "\x81\x7F", "\x84\x31\xA5\x30", "\x90\x30\x81\x30", "\xE3\x32\x9A\x36", "\x81", "\xB0\xA1",
        "\x81\x39\xEE\x39"}},
      {"Big5",
       B_BIG5_CONVERSION,
       "BIG5-HKSCS",
       "zh_TW",
       {"\xA1\x5A", "\xA3\xC0", "\xC8\xA5", "\x80", "\xFF", "\xA1\x20", "\x88\x62", "\xA1",
        "\xA4\x40", "\xA1\xC3", "\x87\x66", "\xA2\xCC"}},
      {"JIS",
       B_JIS_CONVERSION,
       "ISO-2022-JP",
       "ja",
       {"\x1B$B\x22\x2F", "\x1B$B\x30", "\x1B$", "\x1B(I", "\x1B", "\x80", "\x1B$B\x30\x0A",
        "\x1B(J\x5C~", "\x1B$@\x30\x21", "\x1B$B\x30\x21\x1B(B", "\x30\x21", "\x1B$B\x7F\x30\x21",
        "\x1B(B", "\x1B$B\x0E\x21\x30\x21\x1B(B"}},
  };
  return pages;
}

// Real text in the page: Debian's catalogs of the page's language as msgunfmt prints them,
// written in the page by the iconv command (what it has no place for dropped), about `size`
// bytes; empty where there are none.
std::string CatalogText(const MultiBytePage& page, size_t size) {
  static std::map<std::string, std::string> made;
  std::string& text = made[page.name];
  if (!text.empty()) return text;
  glob_t found;
  const std::string pattern =
      std::string("/usr/share/locale/") + page.language + "/LC_MESSAGES/*.mo";
  if (glob(pattern.c_str(), 0, nullptr, &found) != 0) return "";
  std::string utf8;
  for (size_t k = 0; k < found.gl_pathc && utf8.size() < size; ++k) {
    const test_child::Result run =
        test_child::Run({"/usr/bin/msgunfmt", found.gl_pathv[k]}, test_child::Environment());
    if (run.exit_code == 0) utf8 += run.out;
  }
  globfree(&found);
  if (utf8.size() > size) utf8.resize(utf8.rfind('\n', size) + 1);
  test_support::ScratchDir dir;
  const std::string path = dir.File("catalog.utf8");
  if (!test_support::WriteFile(path, utf8)) return "";
  const test_child::Result run =
      test_child::Run({"/usr/bin/iconv", "-c", "-f", "UTF-8", "-t", page.iconv_name, path},
                      test_child::Environment());
  text = run.out;
  return text;
}

Unread CheckedText(const std::string& text, CodePageId page, LineStyle lines, bool pipeline_blocks,
                   std::mt19937* random) {
  SourceChecks checks;
  checks.Prepare(page, page, lines);
  size_t done = 0;
  while (done < text.size()) {
    const size_t size = pipeline_blocks ? 1024 : (*random)() % 300 + 1;
    const size_t block = std::min(text.size() - done, size);
    // Each block in storage of its own size, so that the sanitizer builds catch a read past it.
    const std::unique_ptr<char[]> own(new char[block]);
    std::memcpy(own.get(), text.data() + done, block);
    checks.Take(own.get(), static_cast<int32_t>(block));
    done += block;
  }
  checks.Finish();
  EXPECT_TRUE(checks.CountsUnread());
  return {checks.Unread(), checks.FirstUnreadLine()};
}

}  // namespace

// Real text of each page, clean and with the page's breakers put in now and then, in the
// pipeline's blocks and in blocks of any size, its lines ending in LF or in CR alone.
TEST_P(SourceChecksTest, MultiBytePagesCountWhatTheConversionCannotRead) {
  std::mt19937 random(932);
  for (const MultiBytePage& page : MultiBytePages()) {
    const std::string real = CatalogText(page, 96 * 1024);
    if (real.size() < 8192) GTEST_SKIP() << "no catalogs of " << page.language;
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(testing::Message() << page.name << ", round " << round);
      const size_t start = random() % (real.size() / 2);
      std::string text = real.substr(start, random() % (real.size() - start));
      const LineStyle lines = round % 4 == 3 ? LINEAS_MAC : LINEAS_UNIX;
      if (lines == LINEAS_MAC) std::replace(text.begin(), text.end(), '\n', '\r');
      const int breakers = round % 4 == 0   ? 0
                           : round % 4 == 1 ? 1
                                            : static_cast<int>(random() % 12);
      for (int k = 0; k < breakers && !text.empty(); ++k) {
        const std::string& piece = page.pieces[random() % page.pieces.size()];
        const size_t at = round % 3 == 0 ? text.size() : random() % text.size();
        text.insert(at, piece);
      }
      const Unread want = ReferenceByConversion(text, page.page, lines == LINEAS_MAC ? '\r' : '\n');
      for (const bool pipeline_blocks : {true, false}) {
        const Unread got = CheckedText(text, page.page, lines, pipeline_blocks, &random);
        EXPECT_EQ(got.count, want.count) << (pipeline_blocks ? "1 KiB blocks" : "any blocks");
        EXPECT_EQ(got.first_line, want.first_line)
            << (pipeline_blocks ? "1 KiB blocks" : "any blocks");
      }
    }
  }
}

// Each breaker put across the pipeline's block boundaries (the one before it ending up to five
// bytes earlier, or just after), after real text that fills the blocks before it, at the end of
// the text and before more real text.
TEST_P(SourceChecksTest, MultiBytePagesAtTheEdgesOfBlocks) {
  std::mt19937 random(1024);
  for (const MultiBytePage& page : MultiBytePages()) {
    const std::string real = CatalogText(page, 96 * 1024);
    if (real.size() < 8192) GTEST_SKIP() << "no catalogs of " << page.language;
    for (const std::string& piece : page.pieces) {
      for (const size_t boundary : {size_t{1024}, size_t{3 * 1024}}) {
        for (size_t at = boundary - 5; at <= boundary + 1; ++at) {
          for (const bool at_end : {false, true}) {
            // Whole lines of the text up to a little before the place, then ASCII up to it.
            std::string text = real.substr(0, real.rfind('\n', at - 40) + 1);
            text += std::string(at - text.size(), 'a');
            text += piece;
            if (!at_end) text += real.substr(real.size() / 2, 2500);
            SCOPED_TRACE(testing::Message()
                         << page.name << ", piece " << testing::PrintToString(piece) << " at " << at
                         << (at_end ? ", at the end" : ""));
            const Unread want = ReferenceByConversion(text, page.page, '\n');
            for (const bool pipeline_blocks : {true, false}) {
              const Unread got =
                  CheckedText(text, page.page, LINEAS_UNIX, pipeline_blocks, &random);
              EXPECT_EQ(got.count, want.count);
              EXPECT_EQ(got.first_line, want.first_line);
            }
          }
        }
      }
    }
  }
}

// Every pair of bytes whose first is 0x80 or above (for "JIS", every pair of its two-byte set),
// each on a line of its own among plain text, and the same pairs one after another.
TEST_P(SourceChecksTest, MultiBytePagesTakeEveryPairAsTheConversionDoes) {
  std::mt19937 random(65536);
  for (const MultiBytePage& page : MultiBytePages()) {
    const bool jis = page.page == B_JIS_CONVERSION;
    for (int first = jis ? 0x21 : 0x80; first <= (jis ? 0x7E : 0xFF); ++first) {
      SCOPED_TRACE(testing::Message() << page.name << ", first byte " << first);
      std::string lines, run;
      for (int second = jis ? 0x21 : 0; second <= (jis ? 0x7E : 0xFF); ++second) {
        const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
        lines += (jis ? "\x1B$B" + pair + "\x1B(B" : pair) + " x\n";
        run += pair;
      }
      if (jis) run = "\x1B$B" + run + "\x1B(B";
      for (const std::string& text : {lines, "text before\n" + run + "\nafter\n"}) {
        const Unread want = ReferenceByConversion(text, page.page, '\n');
        const Unread got = CheckedText(text, page.page, LINEAS_UNIX, true, &random);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.first_line, want.first_line);
      }
    }
  }
}
// The command converts many files at once: the checks of every page, set up on first use and
// shared, taken up from several threads together (for the thread sanitizer build), each
// counting what the conversion counts.
TEST_P(SourceChecksTest, MultiBytePagesAreCheckedFromManyThreadsAtOnce) {
  std::vector<std::pair<std::string, CodePageId>> texts;
  for (const MultiBytePage& page : MultiBytePages()) {
    std::string text = CatalogText(page, 96 * 1024).substr(0, 20000);
    if (text.size() < 8192) GTEST_SKIP() << "no catalogs of " << page.language;
    text.insert(text.size() / 2, page.pieces[0]);
    texts.emplace_back(text, page.page);
  }
  std::vector<Unread> want;
  for (const auto& [text, page] : texts) want.push_back(ReferenceByConversion(text, page, '\n'));
  std::vector<std::thread> threads;
  std::vector<std::vector<Unread>> got(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&texts, &got, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int round = 0; round < 3; ++round)
        for (const auto& [text, page] : texts)
          got[t].push_back(CheckedText(text, page, LINEAS_UNIX, t % 2 == 0, &random));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    for (size_t k = 0; k < got[t].size(); ++k) {
      SCOPED_TRACE(testing::Message() << "thread " << t << ", text " << k % texts.size());
      EXPECT_EQ(got[t][k].count, want[k % texts.size()].count);
      EXPECT_EQ(got[t][k].first_line, want[k % texts.size()].first_line);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideAndByByte, SourceChecksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Wide" : "ByteAtATime";
                         });

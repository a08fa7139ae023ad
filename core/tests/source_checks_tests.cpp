// The count of bytes that a kept code page cannot read, block by block as the pipeline hands
// them in (the vectorised check where the processor has it, one character at a time
// otherwise), against a plain reading of the whole text written here: each byte that starts no
// well-formed UTF-8 character counts once, a character cut by the end of the text counts its
// bytes, and the first is on the line after the line breaks before it. A text taken for ASCII
// counts every byte of 0x80 or above.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/file_scan.h"
#include "core/source_checks.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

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

INSTANTIATE_TEST_SUITE_P(WideAndByByte, SourceChecksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Wide" : "ByteAtATime";
                         });

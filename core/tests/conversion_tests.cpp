#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/conversion.h"
#include "platform/encoding/UTF8.h"
#include "core/tests/Golden.h"
#include "testsupport/Bytes.h"

using test_support::Hex;
using golden::RowOf;

namespace {

std::string Step(const std::string& in, int32_t state, CodePageId source, CodePageId target,
                 int32_t capacity = 4096) {
  std::vector<char> out(static_cast<size_t>(capacity) + 16, '#');
  const int32_t n =
      ConvierteJuegoCaracteres(in.data(), static_cast<int32_t>(in.size()), out.data(), capacity,
                               state, static_cast<int32_t>(source), static_cast<int32_t>(target));
  EXPECT_GE(n, 0);
  EXPECT_LE(n, capacity);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) EXPECT_EQ(out[i], '#');
  return std::string(out.data(), static_cast<size_t>(n));
}

// Feeds a text to a TextConverter the way the in-place file conversion does: blocks of
// `block` bytes, each handed in until taken, state word 0 for the first block and 1 after,
// into a 2048-byte output area, then the end of the text.
std::string Stream(CodePageId source, CodePageId target, const std::string& text, size_t block,
                   int32_t capacity = 2048) {
  TextConverter conv(source, target);
  EXPECT_EQ(conv.InitCheck(), 0);
  std::string output;
  std::vector<char> buf(static_cast<size_t>(capacity) + 8, '#');
  int32_t state = 0;
  for (size_t pos = 0; pos < text.size(); pos += block) {
    const char* p = text.data() + pos;
    int32_t n = static_cast<int32_t>(std::min(block, text.size() - pos));
    while (n > 0) {
      int32_t consumed = -1;
      const int32_t written = conv.Convert(p, n, &consumed, buf.data(), capacity, state);
      EXPECT_GE(consumed, 0);
      EXPECT_LE(consumed, n);
      EXPECT_GE(written, 0);
      EXPECT_LE(written, capacity);
      EXPECT_EQ(buf[static_cast<size_t>(capacity)], '#');
      output.append(buf.data(), static_cast<size_t>(written));
      p += consumed;
      n -= consumed;
      if (consumed == 0 && written == 0) {
        ADD_FAILURE() << "no progress at byte " << (p - text.data());
        return output;
      }
    }
    state = 1;
  }
  const int32_t final = conv.Finish(buf.data(), FINISH_CAPACITY);
  EXPECT_GE(final, 0);
  output.append(buf.data(), static_cast<size_t>(final));
  return output;
}

const golden::Characters& Golden() { return golden::Characters::Get(); }

// The UTF-8 text in a code page, and the text of one code page converted to another, from the
// golden bytes of their characters.
std::string In(CodePageId code_page, const std::string& utf8) {
  return Golden().In(RowOf(code_page), utf8);
}
std::string Converted(CodePageId source, CodePageId target, const std::string& utf8) {
  return Golden().Converted(RowOf(source), RowOf(target), utf8);
}

// A short text for each menu row, with characters of that code page.
struct Row {
  int index;
  const char* text;
};
const Row ROWS[CODE_PAGE_COUNT] = {
    {0, "Grüße, 日本, 😀"},
    {1, "Größe café señor"},
    {2, "Łódź żółć"},
    {3, "Ħal Ġħarb ĉu ŝ"},
    {4, "Ārā ķīļ ŗ ŧū"},
    {5, "Привет мир Ђ"},
    {6, "مرحبا ،"},
    {7, "Καλημέρα κόσμε"},
    {8, "שלום עולם"},
    {9, "Türkçe ğış İ"},
    {10, "Þórður ŋ ĸ"},
    {11, "café ™ π ∞"},
    {12, "Ç ü ░ ╬ ½"},
    {13, "Привет ░▒"},
    {14, "Привет Ђ №"},
    {15, "€ “quotes” … café"},
    {16, "héllo 日本 😀"},
    {17, "日本語 abc ¥ 漢字"},
    {18, "日本語 ｶﾀｶﾅ C:\\dir ~"},
    {19, "日本語 ｶﾅ"},
    {20, "안녕하세요 한국어"},
    {21, "Привет ═"},
    {22, "Zażółć gęślą jaźń „cytat”"},
    {23, "Άλφα Καλημέρα € …"},
    {24, "Şeker ğüşiöç İ “tırnak”"},
    {25, "Ąžuolas čęėįšųūž"},
    {26, "€ œuvre Ÿ Š ž"},
    {27, "Größe ø Ø × ®"},
    {28, "中文 简体 € ä 😀 ㄅ"},
    {29, "中文 繁體 Ê 香港"},
};

TEST(ConvierteJuegoCaracteres, Latin1ByteBecomesTwoUtf8Bytes) {
  EXPECT_EQ(Step("\xE9", 0, JuegosCaracteresInt[1], CODEPAGE_UTF8), "\xC3\xA9");
}

TEST(ConvierteJuegoCaracteres, CharacterWithoutEquivalentBecomesOneSubstitute) {
  EXPECT_EQ(Step("\xE2\x82\xAC", 0, CODEPAGE_UTF8, JuegosCaracteresInt[1]), "\x1A");
  EXPECT_EQ(Step("a\xE2\x82\xAC"
                 "b",
                 1, CODEPAGE_UTF8, JuegosCaracteresInt[1]),
            "a\x1A"
            "b");
}

TEST(ConvierteJuegoCaracteres, InvalidBytesBecomeOneSubstituteEach) {
  EXPECT_EQ(Step("a\xFF\x80"
                 "b",
                 1, CODEPAGE_UTF8, JuegosCaracteresInt[1]),
            "a\x1A\x1A"
            "b");
  EXPECT_EQ(Step("a\x81"
                 "b",
                 1, B_WINDOWS_1252_CONVERSION, CODEPAGE_UTF8),
            "a\x1A"
            "b");
  EXPECT_EQ(Step("a\x80"
                 "b",
                 1, B_SJIS_CONVERSION, CODEPAGE_UTF8),
            "a\x1A"
            "b");
}

TEST(ConvierteJuegoCaracteres, StateWordReachesEveryCallAsGiven) {
  // A JIS block that leaves the kanji set does not change how the next block starts: with the
  // state word 1 the next block is read from ASCII.
  EXPECT_EQ(Step("\x1b$B\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "日");
  EXPECT_EQ(Step("\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "F|");
  EXPECT_EQ(Step("\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "F|");
  // 0 is the start of the text on every call that is given 0, and only then.
  EXPECT_EQ(Step("A", 0, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("\xFF\xFE"
                                                                           "A\0",
                                                                           4));
  EXPECT_EQ(Step("A", 0, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("\xFF\xFE"
                                                                           "A\0",
                                                                           4));
  EXPECT_EQ(Step("A", 1, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("A\0", 2));
}

TEST(ConvierteJuegoCaracteres, JisBlockEndsInAscii) {
  // The next block starts from ASCII, so each block has to end there, from UTF-8 as straight
  // from the other Japanese pages.
  const struct {
    CodePageId source;
    const char* kanji;  // 日
  } sources[] = {{CODEPAGE_UTF8, "日"},
                 {B_SJIS_CONVERSION, "\x93\xFA"},
                 {B_EUC_JAPANESE_CONVERSION, "\xC6\xFC"}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.source);
    EXPECT_EQ(Step(source.kanji, 1, source.source, B_JIS_CONVERSION), "\x1b$B\x46\x7C\x1b(B");
    // Even when the kanji fill the room: the block then holds fewer of them.
    std::string kanji;  // 20 bytes of JIS after the escape
    for (int i = 0; i < 10; ++i) kanji += source.kanji;
    const std::string output = Step(kanji, 1, source.source, B_JIS_CONVERSION, 23);
    ASSERT_GE(output.size(), 3u);
    EXPECT_EQ(output.substr(output.size() - 3), "\x1b(B");
    EXPECT_LE(output.size(), 23u);
  }
}

// A conversion worked by hand: bytes in the source code page and what they become.
struct Known {
  CodePageId source, target;
  std::string input, output;
};

// Checks a conversion streamed in blocks of each size.
void ExpectStreamed(const Known& c, std::initializer_list<size_t> blocks) {
  for (size_t block : blocks) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(Hex(Stream(c.source, c.target, c.input, block)), Hex(c.output));
  }
}

TEST(ConvierteJuegoCaracteres, NeitherSideUtf8GoesThroughUtf8) {
  const Known cases[] = {
      {B_ISO1_CONVERSION, B_WINDOWS_1252_CONVERSION, "caf\xE9", "caf\xE9"},
      {B_WINDOWS_1252_CONVERSION, B_ISO1_CONVERSION, "\x80 \xE9", "\x1A \xE9"},
      {B_WINDOWS_1251_CONVERSION, B_KOI8R_CONVERSION, "\xCF\xF0\xE8", "\xF0\xD2\xC9"},
      {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, "\x93\xFA\x96\x7B a", "\xC6\xFC\xCB\xDC a"},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION,
       "\x93\xFA"
       "a",
       "\x1b$B\x46\x7C\x1b(B"
       "a"},
      {B_ISO1_CONVERSION, B_UNICODE_CONVERSION, "\xE9", std::string("\xFF\xFE\xE9\0", 4)},
      {B_UNICODE_CONVERSION, B_MSDOS_437_CONVERSION, std::string("\xFF\xFE\xE7\0", 4), "\x87"},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    EXPECT_EQ(Hex(Step(c.input, 0, c.source, c.target)), Hex(c.output));
    ExpectStreamed(c, {1, 1024});
  }
}

TEST(ConvierteJuegoCaracteres, NeitherSideUtf8FillsTheRoomWithoutOverrun) {
  // 1024 half-width katakana: 1024 bytes of S-JIS, 2048 bytes of EUC Japanese.
  const std::string kana(1024, '\xB1');
  const std::string output = Step(kana, 0, B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, 2048);
  EXPECT_GT(output.size(), 1900u);
  for (size_t i = 0; i + 1 < output.size(); i += 2) {
    ASSERT_EQ(output[i], '\x8E') << i;
    ASSERT_EQ(output[i + 1], '\xB1') << i;
  }
}

TEST(ConvierteJuegoCaracteres, EveryRowRoundTripsThroughUtf8) {
  for (const Row& f : ROWS) {
    const CodePageId cp = JuegosCaracteresInt[f.index];
    SCOPED_TRACE(JuegosCaracteresStr[f.index]);
    const std::string text = f.text;
    const std::string encoded = In(cp, text);
    EXPECT_EQ(encoded.find('\x1A'), std::string::npos) << "not all in the page: " << Hex(encoded);
    if (cp != CODEPAGE_UTF8) {
      EXPECT_NE(encoded, text);
    }
    EXPECT_EQ(Hex(Step(text, 0, CODEPAGE_UTF8, cp)), Hex(encoded));
    EXPECT_EQ(Step(encoded, 0, cp, CODEPAGE_UTF8), text);
    // The same through the block-wise converter, in blocks small enough to cut characters.
    const std::string by_blocks = Stream(CODEPAGE_UTF8, cp, text, 3);
    EXPECT_EQ(Hex(by_blocks), Hex(encoded));
    EXPECT_EQ(Stream(cp, CODEPAGE_UTF8, encoded, 3), text);
  }
}

// Big5 (Big5-HKSCS) writes Ê and ê with a macron or caron after them as one pair, so that it
// writes them only once it has seen what follows: a letter at the end of the text, or cut from
// its accent by the blocks, still comes out, as the iconv command writes the whole text
// (printf ... | iconv -f UTF-8 -t BIG5-HKSCS).
TEST(ConvierteJuegoCaracteres, Big5LettersWithAnAccentAfterThemInBlocks) {
  const Known cases[] = {
      {CODEPAGE_UTF8, B_BIG5_CONVERSION, "a\u00CA", "\x61\x88\x66"},
      {CODEPAGE_UTF8, B_BIG5_CONVERSION, "\u00CA\u0304x\u00EA\u030C", "\x88\x62\x78\x88\xA5"},
      {CODEPAGE_UTF8, B_BIG5_CONVERSION, "x\u00EA\r\n", "\x78\x88\xA7\x0D\x0A"},
      // The same from "UNICODE" (by hand, either byte order), straight from page to page.
      {B_UNICODE_CONVERSION, B_BIG5_CONVERSION, std::string("\xFF\xFE" "a\0\xCA\0", 6),
       "\x61\x88\x66"},
      {B_UNICODE_CONVERSION, B_BIG5_CONVERSION,
       std::string("\xFE\xFF\x00\xCA\x03\x04\x00x\x00\xEA\x03\x0C", 12),
       "\x88\x62\x78\x88\xA5"},
      {B_UNICODE_CONVERSION, B_BIG5_CONVERSION,
       std::string("\xFF\xFE" "x\0\xEA\0\r\0\n\0", 10), "\x78\x88\xA7\x0D\x0A"},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(Hex(c.input));
    ExpectStreamed(c, {1, 2, 3, 4, 5, 64});
  }
}

TEST(ConvierteJuegoCaracteres, KnownBytesOfTheMultiByteRows) {
  // From UTF-8 into each row, and back.
  const Known cases[] = {
      // Backslash and tilde stay themselves in S-JIS.
      {CODEPAGE_UTF8, B_SJIS_CONVERSION, "日本 C:\\a~", "\x93\xFA\x96\x7B C:\\a~"},
      {CODEPAGE_UTF8, B_EUC_JAPANESE_CONVERSION, "日本", "\xC6\xFC\xCB\xDC"},
      {CODEPAGE_UTF8, B_EUC_KOREAN_CONVERSION, "한국", "\xC7\xD1\xB1\xB9"},
      {CODEPAGE_UTF8, B_JIS_CONVERSION, "日本a", "\x1b$B\x46\x7C\x4B\x5C\x1b(B" "a"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "A😀",
       std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8)},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Hex(Step(c.input, 0, c.source, c.target)), Hex(c.output));
    EXPECT_EQ(Step(c.output, 0, c.target, c.source), c.input);
  }
}

// Texts for the streaming checks, one per side of a conversion: the text as UTF-8 and, where it
// is not the golden bytes of that text in the source code page, the bytes to convert.
struct StreamCase {
  CodePageId source, target;
  std::string utf8;
  std::string input;

  std::string Input() const { return input.empty() ? In(source, utf8) : input; }
  std::string Expected() const { return Converted(source, target, utf8); }
};

std::vector<StreamCase> StreamCases() {
  std::string japanese, japanese_utf8, utf8, jis, jis_utf8, utf16, utf16_utf8;
  for (int i = 0; i < 120; ++i) {
    japanese += "\x93\xFA\x96\x7B\x8C\xEA abc \xB6\xC0\xB6\xC5 \\~ ";  // by hand
    japanese_utf8 += "日本語 abc ｶﾀｶﾅ \\~ ";
    utf8 += "日本語 abc ｶﾀ ½ € 😀 Привет\n";
    jis += "\x1b$B\x46\x7C\x4B\x5C\x1b(B abc \x1b(J\\~\x1b(B\n";  // by hand
    jis_utf8 += "日本 abc ¥‾\n";
  }
  // By hand: big-endian UTF-16 with its mark.
  utf16 = std::string("\xFE\xFF", 2);
  for (int i = 0; i < 300; ++i) {
    utf16 += std::string("\x00" "A\x65\xE5\xD8\x3D\xDE\x00", 8);
    utf16_utf8 += "A日😀";
  }
  return {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, japanese_utf8, japanese},
      {CODEPAGE_UTF8, B_SJIS_CONVERSION, utf8, ""},
      {CODEPAGE_UTF8, B_ISO5_CONVERSION, utf8, ""},
      {CODEPAGE_UTF8, B_JIS_CONVERSION, utf8, ""},
      {B_JIS_CONVERSION, CODEPAGE_UTF8, jis_utf8, jis},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, utf16_utf8, utf16},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, utf8, ""},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION, japanese_utf8, japanese},
      {B_JIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, jis_utf8, jis},
      {B_UNICODE_CONVERSION, B_SJIS_CONVERSION, utf16_utf8, utf16},
      {B_EUC_KOREAN_CONVERSION, CODEPAGE_UTF8, "한국어 a 한", "\xC7\xD1\xB1\xB9\xBE\xEE a \xC7\xD1"},
  };
}

TEST(TextConverter, BlocksConvertExactlyAsTheWholeText) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    const std::string expected = c.Expected();
    ASSERT_FALSE(expected.empty());
    for (size_t block : {1, 2, 3, 5, 7, 13, 64, 1023, 1024, 2048, 100000}) {
      SCOPED_TRACE("block " + std::to_string(block));
      EXPECT_EQ(Hex(Stream(c.source, c.target, c.Input(), block)), Hex(expected));
    }
  }
}

TEST(TextConverter, SmallOutputAreasLoseNothing) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    const std::string expected = c.Expected();
    for (int32_t capacity : {72, 100, 257}) {
      SCOPED_TRACE("capacity " + std::to_string(capacity));
      EXPECT_EQ(Hex(Stream(c.source, c.target, c.Input(), 1024, capacity)), Hex(expected));
    }
  }
}

TEST(TextConverter, BlockThatConvertsToMoreThanTheOutputArea) {
  // 1024 half-width katakana in S-JIS take 3072 bytes of UTF-8.
  const std::string kana(1024, '\xB1');
  std::string expected;
  for (int i = 0; i < 1024; ++i) expected += "ｱ";
  EXPECT_EQ(Stream(B_SJIS_CONVERSION, CODEPAGE_UTF8, kana, 1024), expected);
  EXPECT_EQ(Stream(B_SJIS_CONVERSION, B_UNICODE_CONVERSION, kana, 1024),
            In(B_UNICODE_CONVERSION, expected));
}

TEST(TextConverter, MultiByteCharacterCutByEveryBlockBoundary) {
  // The text as UTF-8; the bytes to convert are its golden bytes in the source code page.
  const StreamCase cases[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, "a日b", ""},
      {B_EUC_JAPANESE_CONVERSION, CODEPAGE_UTF8, "a丂b", ""},  // three bytes: 8F B0 A1
      {CODEPAGE_UTF8, B_ISO1_CONVERSION, "aéb", ""},
      {CODEPAGE_UTF8, B_EUC_KOREAN_CONVERSION, "a한b", ""},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "a😀b", ""},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, "a😀b", ""},
      {B_JIS_CONVERSION, CODEPAGE_UTF8, "a日b", ""},
      {B_JIS_CONVERSION, B_SJIS_CONVERSION, "a日b", ""},
  };
  for (const StreamCase& c : cases) {
    const std::string text = c.Input();
    SCOPED_TRACE(Hex(text));
    const std::string expected = c.Expected();
    for (size_t cut = 1; cut < text.size(); ++cut) {
      // Two blocks cut at `cut`.
      TextConverter conv(c.source, c.target);
      char buf[2048];
      std::string output;
      int32_t consumed = 0;
      const int32_t n1 = static_cast<int32_t>(cut);
      output.append(
          buf, static_cast<size_t>(conv.Convert(text.data(), n1, &consumed, buf, sizeof buf, 0)));
      EXPECT_EQ(consumed, n1) << "cut " << cut;
      const int32_t n2 = static_cast<int32_t>(text.size() - cut);
      output.append(buf, static_cast<size_t>(
                             conv.Convert(text.data() + cut, n2, &consumed, buf, sizeof buf, 1)));
      EXPECT_EQ(consumed, n2) << "cut " << cut;
      output.append(buf, static_cast<size_t>(conv.Finish(buf, sizeof buf)));
      EXPECT_EQ(Hex(output), Hex(expected)) << "cut " << cut;
    }
  }
}

TEST(TextConverter, Utf8ByteOrderMarkAtTheStart) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    CodePageId target;
    std::string output;
  };
  const Case cases[] = {
      {B_ISO1_CONVERSION, "abc"},
      {B_SJIS_CONVERSION, "abc"},
      {B_JIS_CONVERSION, "abc"},
      {B_UNICODE_CONVERSION, std::string("\xFF\xFE"
                                         "a\0b\0c\0",
                                         8)},
      {CODEPAGE_UTF8, mark + "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    for (size_t block : {1, 2, 3, 1024}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(Hex(Stream(CODEPAGE_UTF8, c.target, mark + "abc", block)), Hex(c.output));
    }
    EXPECT_EQ(Hex(Step(mark + "abc", 0, CODEPAGE_UTF8, c.target)), Hex(c.output));
  }
  // Only at the start of the text: later it is an ordinary character, which Latin-1 lacks.
  EXPECT_EQ(Step(mark + "abc", 1, CODEPAGE_UTF8, B_ISO1_CONVERSION),
            "\x1A"
            "abc");
  EXPECT_EQ(Stream(CODEPAGE_UTF8, B_ISO1_CONVERSION, "abc" + mark, 3), "abc\x1A");
}

TEST(TextConverter, UnicodeSourceByteOrder) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {std::string("\xFF\xFE"
                   "A\0",
                   4),
       "A"},
      {std::string("\xFE\xFF\0A", 4), "A"},
      {std::string("A\0B\0", 4), "AB"},  // no mark: little-endian
      {std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8), "A😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.input));
    for (size_t block : {1, 3, 1024})
      EXPECT_EQ(Stream(B_UNICODE_CONVERSION, CODEPAGE_UTF8, c.input, block), c.output);
  }
}

TEST(TextConverter, TextEndingInsideACharacter) {
  const Known cases[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, "a\x93", "a\x1A"},
      {CODEPAGE_UTF8, B_ISO1_CONVERSION, "a\xE2\x82", "a\x1A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0B", 3), "A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0\x3D\xD8", 4), "A\x1A"},
      // The substitute reads as itself: ASCII is selected first.
      {CODEPAGE_UTF8, B_JIS_CONVERSION, "日\xE6\x97", "\x1b$B\x46\x7C\x1b(B\x1A\x1A"},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION, "\x93\xFA\x93", "\x1b$B\x46\x7C\x1b(B\x1A"},
      {B_EUC_JAPANESE_CONVERSION, B_JIS_CONVERSION, "\xC6\xFC\x8F\xB0",
       "\x1b$B\x46\x7C\x1b(B\x1A\x1A"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "\xC3", std::string("\xFF\xFE\x1A\0", 4)},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(Hex(c.input));
    ExpectStreamed(c, {1, 2, 1024});
  }
}

TEST(TextConverter, JisTargetReturnsToAsciiAtTheEnd) {
  EXPECT_EQ(Hex(Stream(CODEPAGE_UTF8, B_JIS_CONVERSION, "a日", 1024)),
            Hex("a\x1b$B\x46\x7C\x1b(B"));
  EXPECT_EQ(Hex(Stream(B_SJIS_CONVERSION, B_JIS_CONVERSION, "\x93\xFA", 1)),
            Hex("\x1b$B\x46\x7C\x1b(B"));
}

TEST(TextConverter, EmptyTextGivesNothing) {
  for (CodePageId d : {B_ISO1_CONVERSION, B_JIS_CONVERSION, B_UNICODE_CONVERSION}) {
    TextConverter conv(CODEPAGE_UTF8, d);
    char buf[64];
    EXPECT_EQ(conv.Finish(buf, sizeof buf), 0);
  }
}

TEST(TextConverter, UnknownCodePageIsRefused) {
  TextConverter conv(CODEPAGE_NO_UTF8, CODEPAGE_UTF8);
  EXPECT_NE(conv.InitCheck(), 0);
  char buf[16];
  int32_t consumed = 7;
  EXPECT_EQ(conv.Convert("abc", 3, &consumed, buf, sizeof buf, 0), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_NE(TextConverter(CODEPAGE_UTF8, B_CONVERSION_COUNT).InitCheck(), 0);
  EXPECT_EQ(TextConverter(B_KOI8R_CONVERSION, B_EUC_KOREAN_CONVERSION).InitCheck(), 0);
}

TEST(TextConverter, ReadyForANewTextAfterFinish) {
  TextConverter conv(CODEPAGE_UTF8, B_UNICODE_CONVERSION);
  char buf[64];
  int32_t consumed = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string output(buf, static_cast<size_t>(conv.Convert("A", 1, &consumed, buf, 64, 0)));
    output.append(buf, static_cast<size_t>(conv.Finish(buf, 64)));
    EXPECT_EQ(Hex(output), Hex(std::string("\xFF\xFE"
                                           "A\0",
                                           4)));
  }
}

}  // namespace

namespace {

// Random text for a pair of code pages: mixed scripts (each page's own characters among them,
// substitutes for the rest), now and then a byte that is no character in the source page and so
// one substitute, ending in "z". The bytes to convert and what they must become both come from
// the golden bytes of the characters.
struct RandomCase {
  std::string input, expected;
};

RandomCase RandomText(CodePageId source, CodePageId target, uint32_t* seed) {
  auto random_below = [&](uint32_t n) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 8) % n;
  };
  static const char* const PIECES[] = {
      "abc ",         "Größe ", "Привет ", "日本語", "ｶﾀｶﾅ", "한국어 ", "Καλη ", "שלום ",
      "€“”… ",        "😀",      "\r\n",    "¥‾\\~",  "░╬½ ", "Ħĉŝ ",    "ŋĸ ",   "مرحبا ",
      "\xEF\xBB\xBF", "\x1B$@", "\x1B(J",  "\x1B$B", "\x1B"};
  const std::string invalid = Golden().Invalid(RowOf(source));
  std::string input, utf8;
  // Each piece on its own in the source page: "JIS" returns to ASCII after each, and "UNICODE"
  // has its mark only at the start.
  auto add = [&](const std::string& piece) {
    std::string bytes = In(source, piece);
    if (source == B_UNICODE_CONVERSION && !input.empty()) bytes.erase(0, 2);
    input += bytes;
    utf8 += piece;
  };
  for (int i = 0; i < 150; ++i) {
    std::string piece = PIECES[random_below(sizeof PIECES / sizeof PIECES[0])];
    // A mark at the very start of UTF-8 text is no character of it.
    if (utf8.empty() && piece == "\xEF\xBB\xBF") piece = "a" + piece;
    add(piece);
    if (!invalid.empty() && random_below(15) == 0) {
      input += invalid;
      utf8 += "\x1A";
      add("z");
    }
  }
  add("z");
  return {input, source == target ? input : Converted(source, target, utf8)};
}

TEST(TextConverter, EveryPairOfRowsStreamsLikeOneCall) {
  uint32_t seed = 99;
  for (int o = 0; o < CODE_PAGE_COUNT; ++o) {
    for (int d = 0; d < CODE_PAGE_COUNT; ++d) {
      const CodePageId source = JuegosCaracteresInt[o];
      const CodePageId target = JuegosCaracteresInt[d];
      SCOPED_TRACE(std::string(JuegosCaracteresStr[o]) + " -> " + JuegosCaracteresStr[d]);
      const auto [text, expected] = RandomText(source, target, &seed);
      for (size_t block : {1, 7, 1024}) {
        const std::string output = Stream(source, target, text, block);
        size_t i = 0;
        while (i < output.size() && i < expected.size() && output[i] == expected[i]) ++i;
        const size_t start = i < 8 ? 0 : i - 8;
        ASSERT_TRUE(output == expected)
            << "block " << block << ", first difference at " << i << ": "
            << Hex(output.substr(start, 24)) << " instead of " << Hex(expected.substr(start, 24));
      }
    }
  }
}

}  // namespace

namespace {

CodePageId PageNamed(const char* name) {
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if (std::string(JuegosCaracteresStr[row]) == name) return JuegosCaracteresInt[row];
  return CODEPAGE_DESCONOCIDO;
}

// ISO-8859-3 leaves A5 undefined, ISO-8859-2 lacks most of ISO-8859-1's letters, and UTF-8 and
// "UNICODE" sources can hold bytes or units that are no character: worked by hand.
TEST(TextConverter, SaysWhetherItMayWriteSubstitutes) {
  struct Case {
    const char* source;
    const char* target;
    bool may;
  } cases[] = {
      {"ISO-8859-1", "UTF-8", false}, {"ISO-8859-1", "UNICODE", false},
      {"KOI8-R", "UTF-8", false},     {"ISO-8859-3", "UTF-8", true},
      {"UTF-8", "ISO-8859-1", true},  {"ISO-8859-1", "ISO-8859-2", true},
      {"UNICODE", "UTF-8", true},     {"S-JIS", "UTF-8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    const TextConverter converter(PageNamed(c.source), PageNamed(c.target));
    ASSERT_EQ(converter.InitCheck(), 0);
    EXPECT_EQ(converter.MayWriteSubstitutes(), c.may);
  }
}

// Where a converter says it writes none, every byte of the source, in a text, gives none.
TEST(TextConverter, NoSubstitutesWhereItSaysNone) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  int none = 0;
  for (CodePageId source : JuegosCaracteresInt) {
    for (CodePageId target : JuegosCaracteresInt) {
      if (source == target) continue;
      TextConverter converter(source, target);
      if (converter.MayWriteSubstitutes()) continue;
      ++none;
      SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(target));
      char out[4096];
      int32_t consumed = 0;
      converter.Convert(every_byte.data(), static_cast<int32_t>(every_byte.size()), &consumed,
                        out, sizeof out, 0);
      EXPECT_EQ(consumed, static_cast<int32_t>(every_byte.size()));
      converter.Finish(out, sizeof out);
      EXPECT_EQ(converter.Substitutes().invalid, 0);
      EXPECT_EQ(converter.Substitutes().unmapped, 0);
    }
  }
  EXPECT_GT(none, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/conversion.h"
#include "platform/encoding/UTF8.h"
#include "testsupport/Bytes.h"

using test_support::Hex;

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

// The whole text through the primitives in one call each: what block-wise conversion must equal.
std::string AtOnce(CodePageId source, CodePageId target, const std::string& text) {
  std::string utf8 = text;
  if (source != CODEPAGE_UTF8) {
    std::vector<char> out(text.size() * 4 + 16);
    int32_t n = static_cast<int32_t>(text.size());
    int32_t m = static_cast<int32_t>(out.size());
    int32_t state = 0;
    EXPECT_EQ(convert_to_utf8(source, text.data(), &n, out.data(), &m, &state), B_OK);
    EXPECT_EQ(n, static_cast<int32_t>(text.size()));
    utf8.assign(out.data(), static_cast<size_t>(m));
  }
  if (target == CODEPAGE_UTF8) return utf8;
  std::vector<char> out(utf8.size() * 5 + 16);
  int32_t n = static_cast<int32_t>(utf8.size());
  int32_t m = static_cast<int32_t>(out.size());
  int32_t state = 0;
  EXPECT_EQ(convert_from_utf8(target, utf8.data(), &n, out.data(), &m, &state), B_OK);
  EXPECT_EQ(n, static_cast<int32_t>(utf8.size()));
  int32_t f = 8;
  convert_from_utf8(target, nullptr, nullptr, out.data() + m, &f, &state);
  return std::string(out.data(), static_cast<size_t>(m + f));
}

// A short text for each menu row, with characters of that code page.
struct Row {
  int index;
  const char* text;
};
const Row kRows[CODE_PAGE_COUNT] = {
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
  // The next block starts from ASCII, so each block has to end there.
  EXPECT_EQ(Step("日", 1, CODEPAGE_UTF8, B_JIS_CONVERSION), "\x1b$B\x46\x7C\x1b(B");
  // Even when the kanji fill the room: the block then holds fewer of them.
  const std::string kanji = "日日日日日日日日日日";  // 20 bytes of JIS after the escape
  const std::string output = Step(kanji, 1, CODEPAGE_UTF8, B_JIS_CONVERSION, 23);
  ASSERT_GE(output.size(), 3u);
  EXPECT_EQ(output.substr(output.size() - 3), "\x1b(B");
  EXPECT_LE(output.size(), 23u);
}

TEST(ConvierteJuegoCaracteres, NeitherSideUtf8GoesThroughUtf8) {
  struct Case {
    CodePageId source, target;
    std::string input, output;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    EXPECT_EQ(Hex(Step(c.input, 0, c.source, c.target)), Hex(c.output));
    EXPECT_EQ(Hex(Stream(c.source, c.target, c.input, 1024)), Hex(c.output));
    EXPECT_EQ(Hex(Stream(c.source, c.target, c.input, 1)), Hex(c.output));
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
  for (const Row& f : kRows) {
    const CodePageId cp = JuegosCaracteresInt[f.index];
    SCOPED_TRACE(JuegosCaracteresStr[f.index]);
    const std::string text = f.text;
    const std::string encoded = Step(text, 0, CODEPAGE_UTF8, cp);
    EXPECT_EQ(encoded.find('\x1A'), std::string::npos) << Hex(encoded);
    if (cp != CODEPAGE_UTF8) {
      EXPECT_NE(encoded, text);
    }
    EXPECT_EQ(Step(encoded, 0, cp, CODEPAGE_UTF8), text);
    // The same through the block-wise converter, in blocks small enough to cut characters.
    const std::string by_blocks = Stream(CODEPAGE_UTF8, cp, text, 3);
    EXPECT_EQ(Hex(by_blocks), Hex(encoded));
    EXPECT_EQ(Stream(cp, CODEPAGE_UTF8, encoded, 3), text);
  }
}

TEST(ConvierteJuegoCaracteres, KnownBytesOfTheMultiByteRows) {
  struct Case {
    CodePageId cp;
    std::string utf8, encoded;
  };
  const Case cases[] = {
      // Backslash and tilde stay themselves in S-JIS.
      {B_SJIS_CONVERSION, "日本 C:\\a~", "\x93\xFA\x96\x7B C:\\a~"},
      {B_EUC_JAPANESE_CONVERSION, "日本", "\xC6\xFC\xCB\xDC"},
      {B_EUC_KOREAN_CONVERSION, "한국", "\xC7\xD1\xB1\xB9"},
      {B_JIS_CONVERSION, "日本a",
       "\x1b$B\x46\x7C\x4B\x5C\x1b(B"
       "a"},
      {B_UNICODE_CONVERSION, "A😀",
       std::string("\xFF\xFE"
                   "A\0\x3D\xD8\x00\xDE",
                   8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(Hex(Step(c.utf8, 0, CODEPAGE_UTF8, c.cp)), Hex(c.encoded));
    EXPECT_EQ(Step(c.encoded, 0, c.cp, CODEPAGE_UTF8), c.utf8);
  }
}

// Texts for the streaming checks, one per side of a conversion.
struct StreamCase {
  CodePageId source, target;
  std::string text;
};

std::vector<StreamCase> StreamCases() {
  std::string japanese, utf8, jis, utf16;
  for (int i = 0; i < 120; ++i) {
    japanese += "\x93\xFA\x96\x7B\x8C\xEA abc \xB6\xC0\xB6\xC5 \\~ ";  // 日本語 abc ｶﾀｶﾅ
    utf8 += "日本語 abc ｶﾀ ½ € 😀 Привет\n";
    jis += "\x1b$B\x46\x7C\x4B\x5C\x1b(B abc \x1b(J\\~\x1b(B\n";
  }
  utf16 = std::string("\xFE\xFF", 2);
  for (int i = 0; i < 300; ++i) utf16 += std::string("\x00" "A\x65\xE5\xD8\x3D\xDE\x00", 8);
  return {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, japanese},
      {CODEPAGE_UTF8, B_SJIS_CONVERSION, utf8},
      {CODEPAGE_UTF8, B_ISO5_CONVERSION, utf8},
      {CODEPAGE_UTF8, B_JIS_CONVERSION, utf8},
      {B_JIS_CONVERSION, CODEPAGE_UTF8, jis},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, utf16},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, utf8},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION, japanese},
      {B_JIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, jis},
      {B_UNICODE_CONVERSION, B_SJIS_CONVERSION, utf16},
      {B_EUC_KOREAN_CONVERSION, CODEPAGE_UTF8, "\xC7\xD1\xB1\xB9\xBE\xEE a \xC7\xD1"},
  };
}

TEST(TextConverter, BlocksConvertExactlyAsTheWholeText) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    const std::string expected = AtOnce(c.source, c.target, c.text);
    ASSERT_FALSE(expected.empty());
    for (size_t block : {1, 2, 3, 5, 7, 13, 64, 1023, 1024, 2048, 100000}) {
      SCOPED_TRACE("block " + std::to_string(block));
      EXPECT_EQ(Stream(c.source, c.target, c.text, block), expected);
    }
  }
}

TEST(TextConverter, SmallOutputAreasLoseNothing) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
    const std::string expected = AtOnce(c.source, c.target, c.text);
    for (int32_t capacity : {72, 100, 257}) {
      SCOPED_TRACE("capacity " + std::to_string(capacity));
      EXPECT_EQ(Stream(c.source, c.target, c.text, 1024, capacity), expected);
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
            AtOnce(B_SJIS_CONVERSION, B_UNICODE_CONVERSION, kana));
}

TEST(TextConverter, MultiByteCharacterCutByEveryBlockBoundary) {
  struct Case {
    CodePageId source, target;
    std::string text;
  };
  const Case cases[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8,
       "a\x93\xFA"
       "b"},
      {B_EUC_JAPANESE_CONVERSION, CODEPAGE_UTF8,
       "a\x8F\xB0\xA1"
       "b"},
      {CODEPAGE_UTF8, B_ISO1_CONVERSION,
       "a\xC3\xA9"
       "b"},
      {CODEPAGE_UTF8, B_EUC_KOREAN_CONVERSION,
       "a\xED\x95\x9C"
       "b"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION,
       "a\xF0\x9F\x98\x80"
       "b"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8,
       std::string("\xFF\xFE"
                   "a\0\x3D\xD8\x00\xDE"
                   "b\0",
                   10)},
      {B_JIS_CONVERSION, CODEPAGE_UTF8,
       "a\x1b$B\x46\x7C\x1b(B"
       "b"},
      {B_JIS_CONVERSION, B_SJIS_CONVERSION,
       "a\x1b$B\x46\x7C\x1b(B"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text));
    const std::string expected = AtOnce(c.source, c.target, c.text);
    for (size_t cut = 1; cut < c.text.size(); ++cut) {
      // Two blocks cut at `cut`.
      TextConverter conv(c.source, c.target);
      char buf[2048];
      std::string output;
      int32_t consumed = 0;
      const int32_t n1 = static_cast<int32_t>(cut);
      output.append(
          buf, static_cast<size_t>(conv.Convert(c.text.data(), n1, &consumed, buf, sizeof buf, 0)));
      EXPECT_EQ(consumed, n1) << "cut " << cut;
      const int32_t n2 = static_cast<int32_t>(c.text.size() - cut);
      output.append(buf, static_cast<size_t>(
                             conv.Convert(c.text.data() + cut, n2, &consumed, buf, sizeof buf, 1)));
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
  struct Case {
    CodePageId source, target;
    std::string input, output;
  };
  const Case cases[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, "a\x93", "a\x1A"},
      {CODEPAGE_UTF8, B_ISO1_CONVERSION, "a\xE2\x82", "a\x1A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0B", 3), "A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0\x3D\xD8", 4), "A\x1A"},
      // The substitute reads as itself: ASCII is selected first.
      {CODEPAGE_UTF8, B_JIS_CONVERSION, "日\xE6\x97", "\x1b$B\x46\x7C\x1b(B\x1A\x1A"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "\xC3", std::string("\xFF\xFE\x1A\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.input));
    for (size_t block : {1, 2, 1024})
      EXPECT_EQ(Hex(Stream(c.source, c.target, c.input, block)), Hex(c.output));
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
  EXPECT_NE(TextConverter(CODEPAGE_UTF8, 21).InitCheck(), 0);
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

// Random text in `cp`: mixed scripts written through the converter (so each page gets its own
// characters, and substitutes for the rest), with a few arbitrary bytes, ending on a whole
// character.
std::string RandomText(CodePageId cp, uint32_t* seed) {
  auto random_below = [&](uint32_t n) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 8) % n;
  };
  static const char* const kPieces[] = {
      "abc ",         "Größe ", "Привет ", "日本語", "ｶﾀｶﾅ", "한국어 ", "Καλη ", "שלום ",
      "€“”… ",        "😀",      "\r\n",    "¥‾\\~",  "░╬½ ", "Ħĉŝ ",    "ŋĸ ",   "مرحبا ",
      "\xEF\xBB\xBF", "\x1B$@", "\x1B(J",  "\x1B$B", "\x1B"};
  std::string utf8;
  for (int i = 0; i < 150; ++i) utf8 += kPieces[random_below(sizeof kPieces / sizeof kPieces[0])];
  std::string text = cp == CODEPAGE_UTF8 ? utf8 : AtOnce(CODEPAGE_UTF8, cp, utf8);
  const size_t unit = cp == B_UNICODE_CONVERSION ? 2 : 1;
  for (int i = 0; i < 10; ++i) {
    const size_t pos = (random_below(static_cast<uint32_t>(text.size() / unit))) * unit;
    std::string garbage;
    const size_t length = unit * (1 + random_below(2));
    for (size_t k = 0; k < length; ++k) garbage += static_cast<char>(random_below(256));
    text.insert(pos, garbage);
  }
  if (cp == B_UNICODE_CONVERSION) return text + std::string("z\0", 2);
  if (cp == B_JIS_CONVERSION) return text + "\x1b(Bz";
  return text + "z";
}

TEST(TextConverter, EveryPairOfRowsStreamsLikeOneCall) {
  uint32_t seed = 99;
  for (int o = 0; o < CODE_PAGE_COUNT; ++o) {
    for (int d = 0; d < CODE_PAGE_COUNT; ++d) {
      const CodePageId source = JuegosCaracteresInt[o];
      const CodePageId target = JuegosCaracteresInt[d];
      SCOPED_TRACE(std::string(JuegosCaracteresStr[o]) + " -> " + JuegosCaracteresStr[d]);
      const std::string text = RandomText(source, &seed);
      const std::string expected = source == target ? text : AtOnce(source, target, text);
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

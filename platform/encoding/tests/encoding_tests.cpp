#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/encoding/UTF8.h"
#include "testsupport/Bytes.h"

using test_support::Hex;

namespace {

struct Result {
  status_t status;
  int32 consumed;
  std::string out;
  int32 state;
  SubstituteCount substitutes;
};

// One call of a primitive with `room` bytes of room, checking that nothing is written past it.
Result Call(bool to_utf8, uint32 id, const std::string& in, int32 room = 256, int32 state = 0) {
  std::vector<char> buf(static_cast<size_t>(room) + 16, '#');
  int32 n = static_cast<int32>(in.size());
  int32 m = room;
  Result r;
  r.status = to_utf8 ? convert_to_utf8(id, in.data(), &n, buf.data(), &m, &state,
                                       B_SUBSTITUTE, &r.substitutes)
                     : convert_from_utf8(id, in.data(), &n, buf.data(), &m, &state,
                                         B_SUBSTITUTE, &r.substitutes);
  for (size_t i = static_cast<size_t>(room); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << i;
  EXPECT_GE(m, 0);
  EXPECT_LE(m, room);
  r.consumed = n;
  r.out.assign(buf.data(), static_cast<size_t>(m));
  r.state = state;
  return r;
}

Result From(uint32 id, const std::string& in, int32 room = 256, int32 state = 0) {
  return Call(false, id, in, room, state);
}
Result To(uint32 id, const std::string& in, int32 room = 256, int32 state = 0) {
  return Call(true, id, in, room, state);
}

// Ends a text in `id`: what returns it to the initial shift state.
std::string End(uint32 id, int32* state) {
  char buf[16];
  int32 m = sizeof buf;
  EXPECT_EQ(convert_from_utf8(id, nullptr, nullptr, buf, &m, state), B_OK);
  return std::string(buf, static_cast<size_t>(m));
}

// Converts a whole text piece by piece, handing unconsumed bytes in again with the next piece,
// the state word carried from call to call; the way a streaming caller uses the primitives.
std::string Pieces(bool to_utf8, uint32 id, const std::string& text, size_t piece, int32 room) {
  std::string out, pending;
  int32 state = 0;
  size_t pos = 0;
  while (pos < text.size() || !pending.empty()) {
    const size_t take = std::min(piece, text.size() - pos);
    pending += text.substr(pos, take);
    pos += take;
    std::vector<char> buf(static_cast<size_t>(room) + 8, '#');
    int32 n = static_cast<int32>(pending.size());
    int32 m = room;
    if (to_utf8) {
      convert_to_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    } else {
      convert_from_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    }
    EXPECT_EQ(std::string(buf.data() + room, 8), "########");
    out.append(buf.data(), static_cast<size_t>(m));
    pending.erase(0, static_cast<size_t>(n));
    if (n == 0 && m == 0 && pos == text.size()) break;  // a cut character at the very end
  }
  EXPECT_TRUE(pending.empty()) << Hex(pending);
  if (!to_utf8) out += End(id, &state);
  return out;
}

TEST(Encoding, EveryIdentifierRoundTrips) {
  struct Case {
    uint32 id;
    const char* text;
  };
  const Case cases[] = {
      {B_ISO1_CONVERSION, "Größe café señor"},
      {B_ISO2_CONVERSION, "Łódź żółć"},
      {B_ISO3_CONVERSION, "Ħal Ġħarb ĉu ŝ"},
      {B_ISO4_CONVERSION, "Ārā ķīļ ŗ ŧū"},
      {B_ISO5_CONVERSION, "Привет мир Ђ"},
      {B_ISO6_CONVERSION, "مرحبا ،"},
      {B_ISO7_CONVERSION, "Καλημέρα κόσμε"},
      {B_ISO8_CONVERSION, "שלום עולם"},
      {B_ISO9_CONVERSION, "Türkçe ğış İ"},
      {B_ISO10_CONVERSION, "Þórður ŋ ĸ"},
      {B_MAC_ROMAN_CONVERSION, "café ™ π ∞"},
      {B_SJIS_CONVERSION, "日本語 ｶﾀｶﾅ C:\\dir ~"},
      {B_EUC_JAPANESE_CONVERSION, "日本語 ｶﾅ"},
      {B_JIS_CONVERSION, "日本語 abc ¥ 漢字"},
      {B_WINDOWS_1252_CONVERSION, "€ “quotes” … café"},
      {B_UNICODE_CONVERSION, "héllo 日本 😀"},
      {B_KOI8R_CONVERSION, "Привет ═"},
      {B_WINDOWS_1251_CONVERSION, "Привет Ђ №"},
      {B_MSDOS_866_CONVERSION, "Привет ░▒"},
      {B_MSDOS_437_CONVERSION, "Ç ü ░ ╬ ½"},
      {B_EUC_KOREAN_CONVERSION, "안녕하세요 한국어"},
      {B_WINDOWS_1250_CONVERSION, "Zażółć gęślą jaźń „cytat”"},
      {B_WINDOWS_1253_CONVERSION, "Άλφα Καλημέρα € …"},
      {B_WINDOWS_1254_CONVERSION, "Şeker ğüşiöç İ “tırnak”"},
      {B_WINDOWS_1257_CONVERSION, "Ąžuolas čęėįšųūž"},
      {B_ISO15_CONVERSION, "€ œuvre Ÿ Š ž"},
      {B_MSDOS_850_CONVERSION, "Größe ø Ø × ®"},
      {B_GB18030_CONVERSION, "中文 简体 € ä 😀 ㄅ"},
      {B_BIG5_CONVERSION, "中文 繁體 Ê̄ Ê ê̌"},
  };
  static_assert(sizeof cases / sizeof cases[0] == B_CONVERSION_COUNT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string text = c.text;
    Result enc = From(c.id, text);
    EXPECT_EQ(enc.status, B_OK);
    EXPECT_EQ(enc.consumed, static_cast<int32>(text.size()));
    enc.out += End(c.id, &enc.state);
    EXPECT_EQ(enc.out.find('\x1A'), std::string::npos) << Hex(enc.out);
    EXPECT_NE(enc.out, text);
    const Result dec = To(c.id, enc.out);
    EXPECT_EQ(dec.status, B_OK);
    EXPECT_EQ(dec.consumed, static_cast<int32>(enc.out.size()));
    EXPECT_EQ(dec.out, text);
  }
}

TEST(Encoding, KnownBytes) {
  struct Case {
    uint32 id;
    std::string utf8, encoded;
  };
  const Case cases[] = {
      {B_ISO1_CONVERSION, "\xC3\xA9", "\xE9"},
      {B_WINDOWS_1252_CONVERSION, "€", "\x80"},
      {B_MAC_ROMAN_CONVERSION, "é™", "\x8E\xAA"},
      {B_MSDOS_437_CONVERSION, "Ç░", "\x80\xB0"},
      {B_MSDOS_866_CONVERSION, "Ая", "\x80\xEF"},
      {B_WINDOWS_1251_CONVERSION, "Ая", "\xC0\xFF"},
      {B_KOI8R_CONVERSION, "Ая", "\xE1\xD1"},
      {B_ISO5_CONVERSION, "Ая", "\xB0\xEF"},
      // Windows' Shift_JIS: backslash and tilde are themselves, not yen and overline.
      {B_SJIS_CONVERSION, "\\~日ｱ", "\\~\x93\xFA\xB1"},
      {B_EUC_JAPANESE_CONVERSION, "日ｱ", "\xC6\xFC\x8E\xB1"},
      {B_EUC_KOREAN_CONVERSION, "한", "\xC7\xD1"},
      // From the iconv command.
      {B_WINDOWS_1250_CONVERSION, "Łódź", "\xA3\xF3\x64\x9F"},
      {B_WINDOWS_1253_CONVERSION, "Άλφα", "\xA2\xEB\xF6\xE1"},
      {B_WINDOWS_1254_CONVERSION, "Şe", "\xDE\x65"},
      {B_WINDOWS_1257_CONVERSION, "ąčę", "\xE0\xE8\xE6"},
      {B_ISO15_CONVERSION, "€œŸ", "\xA4\xBD\xBE"},
      {B_MSDOS_850_CONVERSION, "øØ×", "\x9B\x9D\x9E"},
      // GB18030's four-byte forms: one in the plane (ä), one beyond it.
      {B_GB18030_CONVERSION, "中€ä😀", "\xD6\xD0\xA2\xE3\x81\x30\x8A\x31\x94\x39\xFC\x36"},
      // Big5-HKSCS: Ê with a macron is one pair, Ê alone another.
      {B_BIG5_CONVERSION, "中文Ê̄Êa", "\xA4\xA4\xA4\xE5\x88\x62\x88\x66" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Hex(From(c.id, c.utf8).out), Hex(c.encoded));
    EXPECT_EQ(Hex(To(c.id, c.encoded).out), Hex(c.utf8));
  }
}

TEST(Encoding, UnicodeWritesALittleEndianMarkAtTheStart) {
  Result r = From(B_UNICODE_CONVERSION, "A😀");
  EXPECT_EQ(Hex(r.out), "FF FE 41 00 3D D8 00 DE");
  EXPECT_NE(r.state, 0);
  // Inside the text: no mark.
  EXPECT_EQ(Hex(From(B_UNICODE_CONVERSION, "A", 256, r.state).out), "41 00");
  EXPECT_EQ(Hex(From(B_UNICODE_CONVERSION, "A", 256, 1).out), "41 00");
  // No room for the mark: nothing is taken.
  r = From(B_UNICODE_CONVERSION, "A", 1);
  EXPECT_EQ(r.consumed, 0);
  EXPECT_EQ(r.state, 0);
  // An empty call writes no mark.
  EXPECT_EQ(From(B_UNICODE_CONVERSION, "").out, "");
}

TEST(Encoding, UnicodeReadingByteOrder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string("\xFF\xFE" "A\0", 4), "A"},
      {std::string("\xFE\xFF\0A", 4), "A"},
      {std::string("A\0B\0", 4), "AB"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    const Result r = To(B_UNICODE_CONVERSION, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.consumed, static_cast<int32>(c.in.size()));
  }
  // The byte order chosen at the start holds for the following calls.
  const Result first = To(B_UNICODE_CONVERSION, std::string("\xFE\xFF\0A", 4));
  EXPECT_EQ(To(B_UNICODE_CONVERSION, std::string("\0B", 2), 256, first.state).out, "B");
  // A mark later in the text is a character of its own.
  EXPECT_EQ(Hex(To(B_UNICODE_CONVERSION, std::string("\xFF\xFE", 2), 256, 1).out), "EF BB BF");
  // One byte at the start cannot tell the byte order: nothing is taken.
  EXPECT_EQ(To(B_UNICODE_CONVERSION, "\xFF").consumed, 0);
}

// Big-endian and little-endian text, worked by hand: runs of ASCII longer than sixteen bytes,
// a pair, a low surrogate on its own and a high one followed by a character (one substitute
// each, the character after it kept), and a high surrogate that the end cuts off (left for the
// next call).
TEST(Encoding, UnicodeUnitsInBothByteOrders) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    int32 invalid;
    int32 consumed;
  };
  std::string ascii_be = "\xFE\xFF", ascii_le = "\xFF\xFE";
  for (char c = 'a'; c <= 'z'; ++c) {
    ascii_be += std::string(1, '\0') + c;
    ascii_le += std::string(1, c) + '\0';
  }
  const Case cases[] = {
      {"big-endian ASCII", ascii_be, "abcdefghijklmnopqrstuvwxyz", 0, 54},
      {"little-endian ASCII", ascii_le, "abcdefghijklmnopqrstuvwxyz", 0, 54},
      {"big-endian Cyrillic and a pair", std::string("\xFE\xFF\x04\x16\xD8\x3D\xDE\x00", 8),
       "\xD0\x96\xF0\x9F\x98\x80", 0, 8},
      {"big-endian lone low surrogate", std::string("\xFE\xFF\xDC\x00\0A", 6), "\x1A" "A", 1, 6},
      {"big-endian high surrogate before a character",
       std::string("\xFE\xFF\xD8\x3D\0A", 6), "\x1A" "A", 1, 6},
      {"little-endian high surrogate before a character",
       std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\x1A" "A", 1, 6},
      {"big-endian high surrogate cut at the end", std::string("\xFE\xFF\0A\xD8\x3D\xDE", 7),
       "A", 0, 4},
      {"little-endian high surrogate cut at the end", std::string("\xFF\xFE" "A\0\x3D\xD8", 6),
       "A", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = To(B_UNICODE_CONVERSION, c.in);
    EXPECT_EQ(Hex(r.out), Hex(c.out));
    EXPECT_EQ(r.substitutes.invalid, c.invalid);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

TEST(Encoding, Utf8ByteOrderMarkAtTheStartOfTheText) {
  EXPECT_EQ(From(B_ISO1_CONVERSION, "\xEF\xBB\xBF" "a").out, "a");
  EXPECT_EQ(From(B_SJIS_CONVERSION, "\xEF\xBB\xBF" "a").out, "a");
  EXPECT_EQ(Hex(From(B_UNICODE_CONVERSION, "\xEF\xBB\xBF" "a").out), "FF FE 61 00");
  EXPECT_EQ(From(B_ISO1_CONVERSION, "\xEF\xBB\xBF" "a", 256, 1).out, "\x1A" "a");
  // Too short to tell: nothing taken, still at the start.
  const Result r = From(B_ISO1_CONVERSION, "\xEF\xBB");
  EXPECT_EQ(r.consumed, 0);
  EXPECT_EQ(r.state, 0);
}

// Each case's substitutes by hand: what each stands for, and the output offset of the first of
// each kind.
TEST(Encoding, SubstitutesForUnmappableCharactersAndInvalidBytes) {
  struct Case {
    bool to_utf8;
    uint32 id;
    std::string in, out;
    int32 invalid, first_invalid, unmapped, first_unmapped;
  };
  const Case cases[] = {
      // One per character without an equivalent.
      {false, B_ISO1_CONVERSION, "a€b😀", "a\x1A" "b\x1A", 0, -1, 2, 1},
      {false, B_SJIS_CONVERSION, "a€한b", "a\x1A\x1A" "b", 0, -1, 2, 1},
      {false, B_EUC_KOREAN_CONVERSION, "aｱb", "a\x1A" "b", 0, -1, 1, 1},
      {false, B_JIS_CONVERSION, "aｱb", "a\x1A" "b", 0, -1, 1, 1},
      // After a kanji the substitute needs ASCII selected to read as itself.
      {false, B_JIS_CONVERSION, "日€", "\x1b$B\x46\x7C\x1b(B\x1A", 0, -1, 1, 8},
      // An ESC of the text would read as a shift sequence.
      {false, B_JIS_CONVERSION, "a\x1b" "b", "a\x1A" "b", 0, -1, 1, 1},
      {false, B_UNICODE_CONVERSION, "a\xFF" "b", std::string("\xFF\xFE" "a\0\x1A\0" "b\0", 8), 1,
       4, 0, -1},
      // One per invalid byte of UTF-8.
      {false, B_ISO1_CONVERSION, "a\xFF\x80\xC3" "b", "a\x1A\x1A\x1A" "b", 3, 1, 0, -1},
      {false, B_SJIS_CONVERSION, "a\xED\xA0\x80" "b", "a\x1A\x1A\x1A" "b", 3, 1, 0, -1},
      {false, B_MAC_ROMAN_CONVERSION, "\xC0\x80", "\x1A\x1A", 2, 0, 0, -1},
      // Both kinds; a substitute byte of the text itself is no loss.
      {false, B_ISO1_CONVERSION, "\x1A€\xFF\xC3\xA9", "\x1A\x1A\x1A\xE9", 1, 2, 1, 1},
      {false, B_KOI8R_CONVERSION, "\x1A€\xFF\xC3\xA9", "\x1A\x1A\x1A\x1A", 1, 2, 2, 1},
      // One per byte that the source does not define.
      {true, B_WINDOWS_1252_CONVERSION, "a\x81\x8D" "b", "a\x1A\x1A" "b", 2, 1, 0, -1},
      {true, B_ISO6_CONVERSION, "a\xA1" "b", "a\x1A" "b", 1, 1, 0, -1},
      {true, B_ISO8_CONVERSION, "\xE0\xBF" "b", "\xD7\x90\x1A" "b", 1, 2, 0, -1},
      {true, B_SJIS_CONVERSION, "a\x80\xA0" "b", "a\x1A\x1A" "b", 2, 1, 0, -1},
      {true, B_EUC_KOREAN_CONVERSION, "a\xFF" "b", "a\x1A" "b", 1, 1, 0, -1},
      {true, B_JIS_CONVERSION, "a\x80" "b", "a\x1A" "b", 1, 1, 0, -1},
      {true, B_ISO1_CONVERSION, "a\x1A" "b", "a\x1A" "b", 0, -1, 0, -1},
      // A sequence shaped like a character but without a mapping is one character: the text
      // stays in step.
      {true, B_SJIS_CONVERSION, "\x85\x40\x93\xFA", "\x1A日", 1, 0, 0, -1},
      {true, B_JIS_CONVERSION, "\x1b$B\x29\x21\x46\x7C", "\x1A日", 1, 0, 0, -1},
      {true, B_UNICODE_CONVERSION, std::string("\xFF\xFE\x00\xDC" "A\0", 6), "\x1A" "A", 1, 0, 0, -1},
      {true, B_UNICODE_CONVERSION, std::string("\xFF\xFE" "A\0\x00\xD8" "A\0", 8), "A\x1A" "A", 1,
       1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    Result r = Call(c.to_utf8, c.id, c.in);
    if (!c.to_utf8) r.out += End(c.id, &r.state);
    EXPECT_EQ(r.status, B_OK);
    EXPECT_EQ(r.consumed, static_cast<int32>(c.in.size()));
    EXPECT_EQ(Hex(r.out), Hex(c.out));
    EXPECT_EQ(r.substitutes.invalid, c.invalid);
    EXPECT_EQ(r.substitutes.first_invalid, c.first_invalid);
    EXPECT_EQ(r.substitutes.unmapped, c.unmapped);
    EXPECT_EQ(r.substitutes.first_unmapped, c.first_unmapped);
  }
}

TEST(Encoding, IncompleteCharacterAtTheEndIsNotConsumed) {
  struct Case {
    bool to_utf8;
    uint32 id;
    std::string in;
    int32 consumed;
  };
  const Case cases[] = {
      {false, B_ISO1_CONVERSION, "a\xE2\x82", 1},
      {false, B_SJIS_CONVERSION, "a\xF0\x9F\x98", 1},
      {false, B_JIS_CONVERSION, "a\xE6", 1},
      {false, B_UNICODE_CONVERSION, "a\xC3", 1},
      {true, B_SJIS_CONVERSION, "a\x93", 1},
      {true, B_EUC_JAPANESE_CONVERSION, "a\x8F\xB0", 1},
      {true, B_EUC_KOREAN_CONVERSION, "a\xC7", 1},
      {true, B_JIS_CONVERSION, "a\x1b$", 1},
      {true, B_JIS_CONVERSION, "a\x1b$B\x46", 4},
      {true, B_UNICODE_CONVERSION, std::string("\xFF\xFE" "a\0b", 5), 4},
      {true, B_UNICODE_CONVERSION, std::string("\xFF\xFE" "a\0\x3D\xD8", 6), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    const Result r = Call(c.to_utf8, c.id, c.in);
    EXPECT_EQ(r.status, B_OK);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

// Bytes at the end that no byte to come could make a character of (an overlong or surrogate
// start, a lead byte past U+10FFFF, a byte that never leads) are not a character cut off: each
// is one substitute now, in every code page, and nothing is left for the next call. By hand:
// E0 needs A0-BF next, ED 80-9F, F0 90-BF, F4 80-8F; F5-FF and C0-C1 never lead.
TEST(Encoding, InvalidBytesAtTheEndAreNotLeftAsACutCharacter) {
  const std::string tails[] = {"\xE0\x80", "\xE0\x9F", "\xED\xA0", "\xF0\x8F", "\xF0\x80\x80",
                               "\xF4\x90", "\xF4\x90\x80", "\xF5", "\xF8", "\xFD", "\xC0", "\xC1"};
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    for (const std::string& tail : tails) {
      SCOPED_TRACE(std::to_string(id) + " " + Hex(tail));
      const Result r = From(id, "a" + tail, 256, 1);
      EXPECT_EQ(r.consumed, static_cast<int32>(1 + tail.size()));
      EXPECT_EQ(r.substitutes.invalid, static_cast<int32>(tail.size()));
    }
  }
}

TEST(Encoding, FullDestinationStopsAtAWholeCharacter) {
  struct Case {
    bool to_utf8;
    uint32 id;
    std::string in;
  };
  const Case cases[] = {
      {true, B_ISO1_CONVERSION, "abc\xE9\xE9\xE9xyz"},
      {true, B_MAC_ROMAN_CONVERSION, "\xAA\xAA\xAA\xAA"},
      {true, B_SJIS_CONVERSION, "\x93\xFA\x96\x7B\xB1\xB1 abcdefghijklmnopqrstuvwxyz"},
      {true, B_JIS_CONVERSION, "a\x1b$B\x46\x7C\x4B\x5C\x1b(B" "bc"},
      {true, B_UNICODE_CONVERSION, std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE" "b\0", 10)},
      {false, B_WINDOWS_1252_CONVERSION, "a€bcdé€"},
      {false, B_EUC_JAPANESE_CONVERSION, "日本 abcdefghijklmnopqrstuvwxyz 日本"},
      {false, B_JIS_CONVERSION, "a日本b€c"},
      {false, B_UNICODE_CONVERSION, "a😀b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    const std::string whole = Pieces(c.to_utf8, c.id, c.in, c.in.size(), 4096);
    // From the room that the widest character needs ("UNICODE": mark and surrogate pair).
    for (int32 room = 6; room <= 16; ++room) {
      SCOPED_TRACE(room);
      // Whatever the room, handing the rest in again gives the whole conversion.
      EXPECT_EQ(Hex(Pieces(c.to_utf8, c.id, c.in, c.in.size(), room)),
                Hex(whole));
    }
  }
}

TEST(Encoding, StatefulTextOverSeveralCallsEqualsOneCall) {
  std::string jis, utf8_jis, utf16;
  for (int i = 0; i < 20; ++i) {
    jis += "ab\x1b$B\x46\x7C\x4B\x5C\x1b(J\\~\x1b$@\x30\x21\x1b(B\n";
    utf8_jis += "ab日本¥‾\n漢ｱ€";
    utf16 += std::string("\x00" "A\x65\xE5\xD8\x3D\xDE\x00\xDC\x00", 10);
  }
  utf16 = std::string("\xFE\xFF", 2) + utf16;
  struct Case {
    bool to_utf8;
    uint32 id;
    std::string text;
  };
  const Case cases[] = {
      {true, B_JIS_CONVERSION, jis},
      {false, B_JIS_CONVERSION, utf8_jis},
      {true, B_UNICODE_CONVERSION, utf16},
      {false, B_UNICODE_CONVERSION, utf8_jis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to_utf8) + " " + std::to_string(c.id));
    const std::string whole = Pieces(c.to_utf8, c.id, c.text, c.text.size(), 8192);
    ASSERT_FALSE(whole.empty());
    for (size_t piece : {1, 2, 3, 4, 5, 7, 11, 64}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(Hex(Pieces(c.to_utf8, c.id, c.text, piece, 8192)), Hex(whole));
    }
  }
  // The decoded JIS: sets switched by the escapes.
  EXPECT_EQ(Pieces(true, B_JIS_CONVERSION, "\x1b$B\x46\x7C\x1b(J\\~\x1b(B\\", 1, 64),
            "日¥‾\\");
}

TEST(Encoding, JisEndOfTextNeedsRoom) {
  int32 state = 0;
  int32 n = 3, m = 16;
  char buf[16];
  ASSERT_EQ(convert_from_utf8(B_JIS_CONVERSION, "日", &n, buf, &m, &state), B_OK);
  m = 2;
  EXPECT_EQ(convert_from_utf8(B_JIS_CONVERSION, nullptr, nullptr, buf, &m, &state),
            B_BUFFER_OVERFLOW);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(End(B_JIS_CONVERSION, &state), "\x1b(B");
  EXPECT_EQ(End(B_JIS_CONVERSION, &state), "");
  int32 plain = 1;
  EXPECT_EQ(End(B_ISO1_CONVERSION, &plain), "");
}

// No destination at all is a valid call when the room is 0: it takes what needs no output (a
// shift sequence of "JIS", a byte-order mark) and writes nothing, as a call with a destination
// of no room does.
TEST(Encoding, NoDestinationWithNoRoom) {
  struct Case {
    std::string in;
    int32 state;
  };
  const Case cases[] = {
      {"abc\xC3\xA9", 1},
      {std::string(40, 'a') + "\xE6\x97\xA5", 1},
      {"\x1b$B\x46\x7C", 1},
      {"\xEF\xBB\xBF" "a", 0},
      {std::string("\xFF\xFE" "a\0", 4), 0},
  };
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    for (bool to_utf8 : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(id) + (to_utf8 ? " to " : " from ") + Hex(c.in));
        char none[1] = {'#'};
        int32 n = static_cast<int32>(c.in.size()), m = 0, state = c.state;
        const status_t with = to_utf8
                                  ? convert_to_utf8(id, c.in.data(), &n, none, &m, &state)
                                  : convert_from_utf8(id, c.in.data(), &n, none, &m, &state);
        int32 null_n = static_cast<int32>(c.in.size()), null_m = 0, null_state = c.state;
        const status_t without =
            to_utf8 ? convert_to_utf8(id, c.in.data(), &null_n, nullptr, &null_m, &null_state)
                    : convert_from_utf8(id, c.in.data(), &null_n, nullptr, &null_m, &null_state);
        EXPECT_EQ(without, B_OK);
        EXPECT_EQ(without, with);
        EXPECT_EQ(null_n, n);
        EXPECT_EQ(null_m, 0);
        EXPECT_EQ(m, 0);
        EXPECT_EQ(none[0], '#');
        EXPECT_EQ(null_state, state);
      }
    }
  }
}

TEST(Encoding, BadArguments) {
  char buf[8];
  int32 n = 1, m = 8, state = 0;
  EXPECT_EQ(convert_to_utf8(B_CONVERSION_COUNT, "a", &n, buf, &m, &state), B_BAD_VALUE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m, 0);
  n = 1;
  m = 8;
  EXPECT_EQ(convert_from_utf8(0x02000000, "a", &n, buf, &m, &state), B_BAD_VALUE);
  n = 1;
  m = 8;
  EXPECT_EQ(convert_to_utf8(0, "a", &n, buf, &m, nullptr), B_BAD_VALUE);
  n = -1;
  m = 8;
  EXPECT_EQ(convert_to_utf8(0, "a", &n, buf, &m, &state), B_BAD_VALUE);
}

// A text through a primitive with line breaks rewritten, in pieces of `piece` bytes and into
// `room` bytes at a time, each piece handed in again until taken, then the end of the text.
std::string Rewritten(bool to_utf8, const std::string& text, LineBreakRewrite breaks,
                      int32 piece, int32 room) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(room) + 8, '#');
  int32 state = 0;
  size_t pos = 0;
  int stalls = 0;
  while (pos < text.size()) {
    int32 n = static_cast<int32>(std::min<size_t>(static_cast<size_t>(piece), text.size() - pos));
    int32 m = room;
    // The "UNICODE" mark written at the start may come before any of the text is taken.
    const bool begun = state != 0;
    const status_t status =
        to_utf8 ? convert_to_utf8(B_UNICODE_CONVERSION, text.data() + pos, &n, buf.data(), &m,
                                  &state, B_SUBSTITUTE, nullptr, &breaks)
                : convert_from_utf8(B_UNICODE_CONVERSION, text.data() + pos, &n, buf.data(), &m,
                                    &state, B_SUBSTITUTE, nullptr, &breaks);
    EXPECT_EQ(status, B_OK);
    EXPECT_EQ(buf[static_cast<size_t>(room)], '#');
    if (n == 0 && begun) {
      EXPECT_EQ(m, 0) << "a call that takes nothing writes nothing";
    }
    out.append(buf.data(), static_cast<size_t>(m));
    pos += static_cast<size_t>(n);
    if (n == 0 && ++stalls > 8) {
      // Too little room, or a piece too short for a whole character: widen both.
      piece += 2;
      room += 2;
      buf.assign(static_cast<size_t>(room) + 8, '#');
      stalls = 0;
    }
  }
  int32 m = room;
  const status_t status =
      to_utf8 ? convert_to_utf8(B_UNICODE_CONVERSION, nullptr, nullptr, buf.data(), &m, &state,
                                B_SUBSTITUTE, nullptr, &breaks)
              : convert_from_utf8(B_UNICODE_CONVERSION, nullptr, nullptr, buf.data(), &m, &state,
                                  B_SUBSTITUTE, nullptr, &breaks);
  EXPECT_EQ(status, B_OK);
  out.append(buf.data(), static_cast<size_t>(m));
  return out;
}

// Worked by hand, in both byte orders, and in every cut of pieces and room: a CR LF pair is one
// break from every source style; a lone LF and a lone CR are breaks where the source style says.
// A run of letters before the breaks, of every length up to more than a block of eight units,
// and a block's length of them after, put each break at every place of a block where the pieces
// and the room are long enough for the units to go eight at a time.
TEST(Encoding, UnicodeLineBreaksRewrittenAsTheyAreRead) {
  struct Case {
    LineBreakRewrite breaks;
    const char* expected;
  };
  // a CR LF b LF CR CR c CR
  const Case CASES[] = {
      {{LineBreaks::CRLF, LineBreaks::LF}, "a\nb\n\n\nc\n"},
      {{LineBreaks::LF, LineBreaks::CRLF}, "a\r\nb\r\n\r\rc\r"},
      {{LineBreaks::CR, LineBreaks::CRLF}, "a\r\nb\n\r\n\r\nc\r\n"},
      {{LineBreaks::LF, LineBreaks::CR}, "a\rb\r\r\rc\r"},
  };
  const std::string chars = "a\r\nb\n\r\rc\r";
  for (bool big_endian : {false, true}) {
    for (size_t letters = 0; letters <= 18; ++letters) {
      const std::string run(letters, 'x');
      const std::string after(8, 'y');
      std::string text = big_endian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
      for (char ch : run + chars + after) {
        text += big_endian ? '\0' : ch;
        text += big_endian ? ch : '\0';
      }
      for (const Case& c : CASES) {
        for (int32 piece : {1, 2, 3, 4, 5, 6, 64}) {
          for (int32 room : {1, 2, 3, 4, 17, 64}) {
            SCOPED_TRACE(testing::Message() << big_endian << " letters " << letters << " piece "
                                            << piece << " room " << room);
            EXPECT_EQ(Hex(Rewritten(true, text, c.breaks, piece, room)),
                      Hex(run + c.expected + after));
          }
        }
      }
    }
  }
}

TEST(Encoding, UnicodeLineBreaksRewrittenAsTheyAreWritten) {
  struct Case {
    LineBreakRewrite breaks;
    const char* expected;  // as bytes, each written as one little-endian unit
  };
  const Case CASES[] = {
      {{LineBreaks::CRLF, LineBreaks::LF}, "a\nb\n\n\nc\n"},
      {{LineBreaks::LF, LineBreaks::CRLF}, "a\r\nb\r\n\r\rc\r"},
      {{LineBreaks::CR, LineBreaks::LF}, "a\nb\n\n\nc\n"},
  };
  for (const Case& c : CASES) {
    std::string expected("\xFF\xFE", 2);
    for (const char* p = c.expected; *p != '\0'; ++p) {
      expected += *p;
      expected += '\0';
    }
    for (int32 piece = 1; piece <= 6; ++piece) {
      for (int32 room = 2; room <= 6; ++room) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << " room " << room);
        EXPECT_EQ(Hex(Rewritten(false, "a\r\nb\n\r\rc\r", c.breaks, piece, room)), Hex(expected));
      }
    }
  }
}

TEST(Encoding, LineBreaksRewrittenOnlyForUnicode) {
  const LineBreakRewrite breaks{LineBreaks::LF, LineBreaks::CRLF};
  char out[8];
  int32 n = 1, m = sizeof out, state = 0;
  EXPECT_EQ(convert_from_utf8(B_ISO1_CONVERSION, "a", &n, out, &m, &state, B_SUBSTITUTE, nullptr,
                              &breaks),
            B_BAD_VALUE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m, 0);
}

}  // namespace

// Every code point of every page, written alone and read back: a character written without a
// substitute reads back as itself. A best fit (a character written as another, "\u00A5" as the
// backslash's 5C in S-JIS) or a character written as nothing (the tag characters) would lose it
// without a word, so it is a character the page lacks: one substitute, counted.
TEST(Encoding, EveryCodePointOfEveryPageReadsBackAsItselfOrIsCountedLost) {
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    SCOPED_TRACE(id);
    int64_t failures = 0;
    for (uint32_t code = 1; code < 0x110000 && failures < 5; ++code) {
      if (code >= 0xD800 && code <= 0xDFFF) continue;
      std::string utf8;
      if (code < 0x80) {
        utf8 = std::string(1, static_cast<char>(code));
      } else if (code < 0x800) {
        utf8 = {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
      } else if (code < 0x10000) {
        utf8 = {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                static_cast<char>(0x80 | (code & 0x3F))};
      } else {
        utf8 = {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
                static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
      }
      char written[32];
      int32 in_length = static_cast<int32>(utf8.size());
      int32 out_length = sizeof written;
      int32 state = 1;
      SubstituteCount lost;
      ASSERT_EQ(convert_from_utf8(id, utf8.data(), &in_length, written, &out_length, &state,
                                  B_SUBSTITUTE, &lost),
                B_OK);
      ASSERT_EQ(in_length, static_cast<int32>(utf8.size())) << code;
      if (lost.unmapped != 0) {
        // The substitute alone ("UNICODE" writes it as one unit).
        EXPECT_EQ(out_length, id == B_UNICODE_CONVERSION ? 2 : 1) << code;
        continue;
      }
      // The text ends: "Big5" writes Ê and ê only then, having waited for an accent.
      int32 end_length = static_cast<int32>(sizeof written) - out_length;
      ASSERT_EQ(convert_from_utf8(id, nullptr, nullptr, written + out_length, &end_length, &state),
                B_OK);
      out_length += end_length;
      char back[32];
      int32 back_in = out_length;
      int32 back_out = sizeof back;
      state = 1;
      SubstituteCount invalid;
      convert_to_utf8(id, written, &back_in, back, &back_out, &state, B_SUBSTITUTE, &invalid);
      if (std::string(back, static_cast<size_t>(back_out)) != utf8) {
        ++failures;
        ADD_FAILURE() << "U+" << std::hex << code << " is written as " << Hex(std::string(written, out_length))
                      << " and read back as " << Hex(std::string(back, back_out));
      }
    }
  }
  // The best fits of glibc's tables, by hand: U+00A5 and U+203E would be S-JIS's and EUC
  // Japanese's 5C and 7E, U+20A9 EUC Korean's 5C; each is now one substitute.
  const struct {
    uint32 id;
    const char* utf8;
  } fits[] = {{B_SJIS_CONVERSION, "\xC2\xA5"},       {B_SJIS_CONVERSION, "\xE2\x80\xBE"},
              {B_EUC_JAPANESE_CONVERSION, "\xC2\xA5"}, {B_EUC_JAPANESE_CONVERSION, "\xE2\x80\xBE"},
              {B_EUC_KOREAN_CONVERSION, "\xE2\x82\xA9"}};
  for (const auto& fit : fits) {
    SCOPED_TRACE(Hex(fit.utf8));
    const std::string text = std::string("a") + fit.utf8 + "b";
    char out[16];
    int32 in_length = static_cast<int32>(text.size());
    int32 out_length = sizeof out;
    int32 state = 1;
    SubstituteCount lost;
    ASSERT_EQ(convert_from_utf8(fit.id, text.data(), &in_length, out, &out_length, &state,
                                B_SUBSTITUTE, &lost),
              B_OK);
    EXPECT_EQ(std::string(out, static_cast<size_t>(out_length)), "a\x1A" "b");
    EXPECT_EQ(lost.unmapped, 1);
    EXPECT_EQ(lost.first_unmapped, 1);
  }
}

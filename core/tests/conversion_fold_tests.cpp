// The line-ending rewriting folded into the "UNICODE" side of a conversion, against the two
// passes it replaces: the text converted to UTF-8, its line endings rewritten there by
// CambiaFinLinea, and the result converted to the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/conversion.h"
#include "core/lineas.h"
#include "platform/encoding/UTF8.h"
#include "testsupport/Bytes.h"

using test_support::Hex;

namespace {

struct Random {
  uint32_t seed;
  uint32_t Below(uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }
};

// A whole text through one converter in one call (the output area large enough), then its end.
std::string Whole(TextConverter* conv, const std::string& text, TextConverter::Tally* tally) {
  std::vector<char> out(text.size() * 4 + 64);
  int32_t consumed = 0;
  int32_t n = 0;
  if (!text.empty()) {
    n = conv->Convert(text.data(), static_cast<int32_t>(text.size()), &consumed, out.data(),
                      static_cast<int32_t>(out.size()), 0);
    EXPECT_EQ(consumed, static_cast<int32_t>(text.size()));
  }
  n += conv->Finish(out.data() + n, static_cast<int32_t>(out.size()) - n);
  tally->invalid += conv->Substitutes().invalid;
  tally->unmapped += conv->Substitutes().unmapped;
  return std::string(out.data(), static_cast<size_t>(n));
}

// The two passes: to UTF-8, the line endings rewritten there, to the target.
std::string TwoPasses(CodePageId source, CodePageId target, int32_t source_lines,
                      int32_t target_lines, const std::string& text, TextConverter::Tally* tally) {
  std::string utf8 = text;
  if (source != CODEPAGE_UTF8) {
    TextConverter to_utf8(source, CODEPAGE_UTF8);
    utf8 = Whole(&to_utf8, text, tally);
  }
  std::vector<char> rewritten(utf8.size() * 2 + 2);
  int32_t m = CambiaFinLinea(utf8.data(), static_cast<int32_t>(utf8.size()), rewritten.data(),
                             source_lines, target_lines);
  const std::string lines(rewritten.data(), static_cast<size_t>(m));
  if (target == CODEPAGE_UTF8) return lines;
  TextConverter from_utf8(CODEPAGE_UTF8, target);
  return Whole(&from_utf8, lines, tally);
}

// The folded conversion fed as the in-place conversion feeds it, in blocks of random lengths,
// each handed in until taken, into output areas of random sizes from 2048 bytes.
std::string Folded(CodePageId source, CodePageId target, int32_t source_lines,
                   int32_t target_lines, const std::string& text, Random* random,
                   TextConverter::Tally* tally) {
  TextConverter conv(source, target, source_lines, target_lines);
  EXPECT_EQ(conv.InitCheck(), 0);
  std::string output;
  std::vector<char> buf(4096 + 8, '#');
  int32_t state = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    static const uint32_t LONGEST[] = {3, 40, 40, 1500};
    const size_t block =
        std::min<size_t>(1 + random->Below(LONGEST[random->Below(4)]), text.size() - pos);
    const char* p = text.data() + pos;
    int32_t n = static_cast<int32_t>(block);
    while (n > 0) {
      const int32_t capacity = 2048 + static_cast<int32_t>(random->Below(2048));
      int32_t consumed = -1;
      const int32_t written = conv.Convert(p, n, &consumed, buf.data(), capacity, state);
      EXPECT_GE(consumed, 0);
      EXPECT_LE(written, capacity);
      output.append(buf.data(), static_cast<size_t>(written));
      p += consumed;
      n -= consumed;
      if (consumed == 0 && written == 0) {
        ADD_FAILURE() << "no progress at byte " << (p - text.data());
        return output;
      }
    }
    pos += block;
    state = 1;
  }
  const int32_t final = conv.Finish(buf.data(), FINISH_CAPACITY);
  output.append(buf.data(), static_cast<size_t>(final));
  tally->invalid += conv.Substitutes().invalid;
  tally->unmapped += conv.Substitutes().unmapped;
  return output;
}

// Characters as code points; negative values stand for a lone surrogate unit (UTF-16 only) and
// for a byte that is not valid in the source.
const int32_t PIECES[] = {'\r', '\n', '\r', '\n', 'a', 'Z', ' ', 0xE9, 0x436, 0x65E5, 0x1F600,
                           -0xDC00, -0xD800, -0xFF};

void PutUnit(std::string* s, uint32_t unit, bool big_endian) {
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  if (big_endian) {
    *s += hi;
    *s += lo;
  } else {
    *s += lo;
    *s += hi;
  }
}

std::string Utf8Of(uint32_t c) {
  char out[4];
  int n;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  return std::string(out, static_cast<size_t>(n));
}

// A random text in `source` of mixed line breaks: runs of CR and LF in any order (pairs among
// them), the characters above, for a "UNICODE" source a mark or none and maybe an odd last byte.
std::string RandomText(CodePageId source, bool big_endian, Random* random) {
  std::string s;
  const bool unicode = source == UNICODE_CODE_PAGE;
  if (unicode) {
    const uint32_t mark = random->Below(3);
    if (mark == 1) PutUnit(&s, 0xFEFF, big_endian);
    if (mark != 1) big_endian = false;  // without a mark the text is read little-endian
  }
  // Long runs of ASCII, where the conversions go sixteen units at a time, and short ones.
  const bool long_runs = random->Below(2) == 0;
  const int count = 1 + static_cast<int>(random->Below(long_runs ? 1200 : 300));
  for (int i = 0; i < count; ++i) {
    int32_t c = PIECES[random->Below(sizeof PIECES / sizeof PIECES[0])];
    if (long_runs && random->Below(4) != 0) c = 'a' + static_cast<int32_t>(random->Below(26));
    if (unicode) {
      if (c == -0xFF) continue;
      if (c < 0) {
        PutUnit(&s, static_cast<uint32_t>(-c), big_endian);
      } else if (c >= 0x10000) {
        PutUnit(&s, 0xD800 + ((c - 0x10000) >> 10), big_endian);
        PutUnit(&s, 0xDC00 + ((c - 0x10000) & 0x3FF), big_endian);
      } else {
        PutUnit(&s, static_cast<uint32_t>(c), big_endian);
      }
    } else if (source == CODEPAGE_UTF8) {
      if (c == -0xFF) {
        s += '\xFF';
      } else if (c > 0) {
        s += Utf8Of(static_cast<uint32_t>(c));
      }
    } else if (c > 0 && c < 0x100) {  // ISO-8859-1
      s += static_cast<char>(c);
    }
  }
  if (unicode && random->Below(6) == 0) s += 'q';
  return s;
}

int32_t StyleOf(uint32_t i) {
  static const int32_t STYLES[] = {LINEAS_UNIX, LINEAS_WINDOWS, LINEAS_MAC};
  return STYLES[i];
}

struct Pair {
  CodePageId source;
  CodePageId target;
};

TEST(TextConverter, LineEndingsFoldedIntoUnicodeGiveWhatTwoPassesGive) {
  const Pair PAIRS[] = {
      {UNICODE_CODE_PAGE, CODEPAGE_UTF8},     {UNICODE_CODE_PAGE, B_ISO1_CONVERSION},
      {UNICODE_CODE_PAGE, B_SJIS_CONVERSION}, {UNICODE_CODE_PAGE, UNICODE_CODE_PAGE},
      {CODEPAGE_UTF8, UNICODE_CODE_PAGE},     {B_ISO1_CONVERSION, UNICODE_CODE_PAGE},
  };
  Random random{2024};
  for (const Pair& pair : PAIRS) {
    for (uint32_t from = 0; from < 3; ++from) {
      for (uint32_t to = 0; to < 3; ++to) {
        if (from == to) continue;
        const int32_t source_lines = StyleOf(from), target_lines = StyleOf(to);
        for (int round = 0; round < 40; ++round) {
          const std::string text = RandomText(pair.source, round % 2 == 1, &random);
          SCOPED_TRACE(testing::Message() << pair.source << " -> " << pair.target << ", lines "
                                          << source_lines << " -> " << target_lines
                                          << ", text " << Hex(text));
          TextConverter::Tally expected_tally, tally;
          const std::string expected = TwoPasses(pair.source, pair.target, source_lines,
                                                 target_lines, text, &expected_tally);
          const std::string output = Folded(pair.source, pair.target, source_lines, target_lines,
                                            text, &random, &tally);
          ASSERT_EQ(Hex(output), Hex(expected));
          EXPECT_EQ(tally.invalid, expected_tally.invalid);
          EXPECT_EQ(tally.unmapped, expected_tally.unmapped);
        }
      }
    }
  }
}

// Worked by hand: every CR LF pair is one break, wherever the calls cut the text.
TEST(TextConverter, LineEndingsFoldedIntoUnicodeByHand) {
  struct Case {
    CodePageId source, target;
    int32_t source_lines, target_lines;
    std::string text, expected;
  };
  const Case CASES[] = {
      {UNICODE_CODE_PAGE, CODEPAGE_UTF8, LINEAS_WINDOWS, LINEAS_UNIX,
       std::string("\xFF\xFE" "a\0\r\0\n\0\r\0b\0\n\0", 14), "a\n\nb\n"},
      {UNICODE_CODE_PAGE, CODEPAGE_UTF8, LINEAS_UNIX, LINEAS_WINDOWS,
       std::string("\xFE\xFF\0a\0\r\0\n\0\r\0b\0\r", 14), "a\r\n\rb\r"},
      {UNICODE_CODE_PAGE, CODEPAGE_UTF8, LINEAS_MAC, LINEAS_UNIX,
       std::string("a\0\n\0\r\0\r\0\n\0", 10), "a\n\n\n"},
      {CODEPAGE_UTF8, UNICODE_CODE_PAGE, LINEAS_UNIX, LINEAS_WINDOWS, "a\n\r\r\n",
       std::string("\xFF\xFE" "a\0\r\0\n\0\r\0\r\0\n\0", 14)},
      {CODEPAGE_UTF8, UNICODE_CODE_PAGE, LINEAS_WINDOWS, LINEAS_MAC, "\r\n\n\r",
       std::string("\xFF\xFE\r\0\r\0\r\0", 8)},
  };
  for (const Case& c : CASES) {
    for (uint32_t seed = 1; seed < 30; ++seed) {
      SCOPED_TRACE(Hex(c.text));
      Random random{seed};
      TextConverter::Tally tally;
      EXPECT_EQ(Hex(Folded(c.source, c.target, c.source_lines, c.target_lines, c.text, &random,
                           &tally)),
                Hex(c.expected));
    }
  }
}

TEST(TextConverter, LineEndingsAreFoldedOnlyWhereASideIsUnicode) {
  EXPECT_NE(TextConverter(CODEPAGE_UTF8, B_ISO1_CONVERSION, LINEAS_UNIX, LINEAS_MAC).InitCheck(),
            0);
  EXPECT_NE(TextConverter(UNICODE_CODE_PAGE, CODEPAGE_UTF8, LINEAS_UNIX, 7).InitCheck(), 0);
  EXPECT_EQ(TextConverter(UNICODE_CODE_PAGE, CODEPAGE_UTF8, LINEAS_UNIX, LINEAS_MAC).InitCheck(),
            0);
  // The encoding layer refuses a rewriting on a side that is not "UNICODE".
  const LineBreakRewrite breaks{LineBreaks::LF, LineBreaks::CR};
  char out[8];
  int32_t in_len = 1, out_len = sizeof out, state = 0;
  EXPECT_EQ(convert_to_utf8(B_ISO1_CONVERSION, "a", &in_len, out, &out_len, &state, B_SUBSTITUTE,
                            nullptr, &breaks),
            B_BAD_VALUE);
}

}  // namespace

// The converters' fast paths (tables for single-byte code pages, copied runs of ASCII, iconv
// given stretches of the text) against plain iconv over the whole text, on random input.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/encoding/UTF8.h"

namespace {

const char* const kNames[B_CONVERSION_COUNT] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "MACINTOSH", "CP932",
    "EUC-JP", "ISO-2022-JP", "CP1252", "UTF-16LE", "KOI8-R", "CP1251", "CP866", "CP437",
    "EUC-KR"};

bool In(unsigned char b, int lo, int hi) { return b >= lo && b <= hi; }

// Bytes that one substitute stands for where iconv stops at an invalid sequence when reading
// `id`: a whole character where the bytes have a character's form, else one byte.
size_t ReferenceSkip(uint32 id, const std::string& s, size_t i, bool two_byte_set) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  const bool has2 = i + 1 < s.size();
  const unsigned char b1 = has2 ? static_cast<unsigned char>(s[i + 1]) : 0;
  switch (id) {
    case B_SJIS_CONVERSION:
      return (In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC)) && has2 &&
                     (In(b1, 0x40, 0x7E) || In(b1, 0x80, 0xFC))
                 ? 2
                 : 1;
    case B_EUC_JAPANESE_CONVERSION:
      if (b == 0x8E && has2 && In(b1, 0xA1, 0xFE)) return 2;
      if (b == 0x8F && i + 2 < s.size() && In(b1, 0xA1, 0xFE) &&
          In(static_cast<unsigned char>(s[i + 2]), 0xA1, 0xFE))
        return 3;
      return In(b, 0xA1, 0xFE) && has2 && In(b1, 0xA1, 0xFE) ? 2 : 1;
    case B_EUC_KOREAN_CONVERSION:
      return In(b, 0xA1, 0xFE) && has2 && In(b1, 0xA1, 0xFE) ? 2 : 1;
    case B_JIS_CONVERSION:
      return two_byte_set && In(b, 0x21, 0x7E) && has2 && In(b1, 0x21, 0x7E) ? 2 : 1;
    case B_UNICODE_CONVERSION:
      return has2 ? 2 : 1;
  }
  return 1;
}

// Whether the JIS text up to `end` is in a two-byte set, by its last escape sequence.
bool JisTwoByteAt(const std::string& s, size_t end) {
  bool two = false;
  for (size_t i = 0; i + 2 < end; ++i) {
    if (s[i] != '\x1b') continue;
    const std::string e = s.substr(i + 1, 2);
    if (e == "(B" || e == "(J") two = false;
    if (e == "$@" || e == "$B") two = true;
  }
  return two;
}

// The length of a valid UTF-8 character at i, or 0.
size_t ValidUtf8(const std::string& s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t c;
  if (b < 0x80) return 1;
  if (In(b, 0xC2, 0xDF)) {
    len = 2;
    c = b & 0x1F;
  } else if (In(b, 0xE0, 0xEF)) {
    len = 3;
    c = b & 0x0F;
  } else if (In(b, 0xF0, 0xF4)) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  return len;
}

struct Plain {
  std::string out;
  size_t consumed;
  // What the substitutes stood for, and where the first of each kind is in `out`.
  SubstituteCount substitutes;
};

void Count(SubstituteCount* count, bool invalid, ptrdiff_t at) {
  int32* n = invalid ? &count->invalid : &count->unmapped;
  int32* first = invalid ? &count->first_invalid : &count->first_unmapped;
  if ((*n)++ == 0) *first = static_cast<int32>(at);
}

// Plain iconv over the whole text, one substitute per invalid or unmapped stretch.
Plain ReferenceToUtf8(uint32 id, const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", kNames[id]);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::vector<char> buf(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  SubstituteCount substitutes;
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;
    const size_t at = static_cast<size_t>(ip - in.data());
    const size_t skip = ReferenceSkip(id, in, at, id == B_JIS_CONVERSION && JisTwoByteAt(in, at));
    Count(&substitutes, true, op - buf.data());
    *op++ = 0x1A;
    --ol;
    ip += skip;
    il -= skip;
  }
  iconv_close(cd);
  return {std::string(buf.data(), static_cast<size_t>(op - buf.data())),
          static_cast<size_t>(ip - in.data()), substitutes};
}

Plain ReferenceFromUtf8(uint32 id, const std::string& in) {
  iconv_t cd = iconv_open(kNames[id], "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::vector<char> buf(in.size() * 8 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  SubstituteCount substitutes;
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;
    const size_t len = ValidUtf8(in, static_cast<size_t>(ip - in.data()));
    const size_t skip = len > 0 ? len : 1;
    if (id == B_JIS_CONVERSION) iconv(cd, nullptr, nullptr, &op, &ol);
    Count(&substitutes, len == 0, op - buf.data());
    *op++ = 0x1A;
    --ol;
    if (id == B_UNICODE_CONVERSION) {
      *op++ = 0;
      --ol;
    }
    ip += skip;
    il -= skip;
  }
  iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  return {std::string(buf.data(), static_cast<size_t>(op - buf.data())),
          static_cast<size_t>(ip - in.data()), substitutes};
}

Plain Fast(bool to_utf8, uint32 id, const std::string& in) {
  std::vector<char> buf(in.size() * 8 + 16);
  int32 n = static_cast<int32>(in.size());
  int32 m = static_cast<int32>(buf.size());
  int32 state = 1;  // inside the text: no byte-order mark, as plain iconv
  SubstituteCount substitutes;
  const status_t s =
      to_utf8 ? convert_to_utf8(id, in.data(), &n, buf.data(), &m, &state, B_SUBSTITUTE,
                                &substitutes)
              : convert_from_utf8(id, in.data(), &n, buf.data(), &m, &state, B_SUBSTITUTE,
                                  &substitutes);
  EXPECT_EQ(s, B_OK);
  if (!to_utf8) {
    int32 f = 16;
    convert_from_utf8(id, nullptr, nullptr, buf.data() + m, &f, &state);
    m += f;
  }
  return {std::string(buf.data(), static_cast<size_t>(m)), static_cast<size_t>(n), substitutes};
}

std::string HexOf(const std::string& s) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    r += kHex[c >> 4];
    r += kHex[c & 15];
    r += ' ';
  }
  return r;
}

// Where two outputs first differ, with a little of each from there.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < 8 ? 0 : i - 8;
  return "at " + std::to_string(i) + ": fast " + HexOf(a.substr(from, 24)) + "/ plain " +
         HexOf(b.substr(from, 24));
}


void AppendUtf8(uint32_t c, std::string* s) {
  if (c < 0x80) {
    *s += static_cast<char>(c);
  } else if (c < 0x800) {
    *s += static_cast<char>(0xC0 | (c >> 6));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *s += static_cast<char>(0xE0 | (c >> 12));
    *s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *s += static_cast<char>(0xF0 | (c >> 18));
    *s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Random text in the code page `id`: runs of ASCII of every length (the copier works eight
// bytes at a time), characters of the page's own form, and arbitrary bytes.
std::string RandomSource(uint32 id, std::mt19937* rng) {
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
  std::string s;
  while (s.size() < 3000) {
    switch (r(0, 3)) {
      case 0:
        for (int n = r(0, 40); n > 0; --n) s += static_cast<char>(r(0x20, 0x7E));
        break;
      case 1:
        for (int n = r(1, 4); n > 0; --n) s += static_cast<char>(r(0, 255));
        break;
      default:
        if (id == B_SJIS_CONVERSION) {
          s += static_cast<char>(r(0, 1) ? r(0x81, 0x9F) : r(0xE0, 0xFC));
          s += static_cast<char>(r(0, 1) ? r(0x40, 0x7E) : r(0x80, 0xFC));
        } else if (id == B_EUC_JAPANESE_CONVERSION || id == B_EUC_KOREAN_CONVERSION) {
          if (id == B_EUC_JAPANESE_CONVERSION && r(0, 5) == 0) s += r(0, 1) ? '\x8E' : '\x8F';
          s += static_cast<char>(r(0xA1, 0xFE));
          s += static_cast<char>(r(0xA1, 0xFE));
        } else if (id == B_JIS_CONVERSION) {
          static const char* const kEsc[] = {"\x1b(B", "\x1b(J", "\x1b$@", "\x1b$B", "\x1b$"};
          if (r(0, 2) == 0) s += kEsc[r(0, 4)];
          s += static_cast<char>(r(0x21, 0x7E));
          s += static_cast<char>(r(0x21, 0x7E));
        } else if (id == B_UNICODE_CONVERSION) {
          const int unit = r(0, 3) == 0 ? r(0xD800, 0xDFFF) : r(0, 0xFFFF);
          s += static_cast<char>(unit & 0xFF);
          s += static_cast<char>(unit >> 8);
        } else {
          s += static_cast<char>(r(0x80, 0xFF));
        }
    }
  }
  if (id == B_UNICODE_CONVERSION && s.size() % 2) s += '\0';
  // End on a whole character: how a text may end is checked on its own.
  if (id == B_UNICODE_CONVERSION) {
    s += std::string("z\0", 2);
  } else if (id == B_JIS_CONVERSION) {
    s += "\x1b(Bz";
  } else {
    s += "zz";
  }
  return s;
}

// Random UTF-8: ASCII runs, characters of the page's repertoire and of the whole of Unicode,
// and invalid bytes.
std::string RandomUtf8(uint32 id, std::mt19937* rng) {
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
  // The page's own characters: what its bytes decode to.
  std::vector<uint32_t> repertoire;
  if (id != B_SJIS_CONVERSION && id != B_EUC_JAPANESE_CONVERSION && id != B_JIS_CONVERSION &&
      id != B_UNICODE_CONVERSION && id != B_EUC_KOREAN_CONVERSION) {
    for (int b = 0x80; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const Plain p = ReferenceToUtf8(id, one);
      if (p.out == "\x1A") continue;
      uint32_t c = 0;
      const unsigned char l = static_cast<unsigned char>(p.out[0]);
      if (p.out.size() == 2) c = ((l & 0x1F) << 6) | (p.out[1] & 0x3F);
      if (p.out.size() == 3)
        c = ((l & 0x0F) << 12) | ((p.out[1] & 0x3F) << 6) | (p.out[2] & 0x3F);
      if (c != 0) repertoire.push_back(c);
    }
  }
  std::string s;
  while (s.size() < 3000) {
    switch (r(0, 5)) {
      case 0:
        for (int n = r(0, 40); n > 0; --n) s += static_cast<char>(r(0x20, 0x7E));
        break;
      case 1:
        s += static_cast<char>(r(0x80, 0xFF));
        break;
      case 2: {
        uint32_t c = static_cast<uint32_t>(r(0x80, 0x10FFFF));
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
        AppendUtf8(c, &s);
        break;
      }
      default:
        if (!repertoire.empty()) {
          AppendUtf8(repertoire[static_cast<size_t>(r(0, static_cast<int>(repertoire.size()) - 1))],
                     &s);
        } else {
          static const int kRanges[][2] = {
              {0x3000, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF61, 0xFF9F},
              {0x00A0, 0x00FF}, {0x0391, 0x03C9}, {0x0410, 0x044F}, {0x2500, 0x257F}};
          const auto& range = kRanges[r(0, 7)];
          AppendUtf8(static_cast<uint32_t>(r(range[0], range[1])), &s);
        }
    }
  }
  s += 'z';
  return s;
}

void ExpectSameSubstitutes(const SubstituteCount& got, const SubstituteCount& want) {
  EXPECT_EQ(got.invalid, want.invalid);
  EXPECT_EQ(got.first_invalid, want.first_invalid);
  EXPECT_EQ(got.unmapped, want.unmapped);
  EXPECT_EQ(got.first_unmapped, want.first_unmapped);
}

TEST(Reference, ReadingMatchesPlainIconvOnRandomText) {
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    SCOPED_TRACE(kNames[id]);
    std::mt19937 rng(1000 + id);
    for (int round = 0; round < 20; ++round) {
      const std::string in = RandomSource(id, &rng);
      const Plain want = ReferenceToUtf8(id, in);
      const Plain got = Fast(true, id, in);
      ASSERT_EQ(got.consumed, want.consumed) << "round " << round;
      ASSERT_TRUE(got.out == want.out) << "round " << round << " " << FirstDifference(got.out, want.out);
      ExpectSameSubstitutes(got.substitutes, want.substitutes);
    }
  }
}

TEST(Reference, WritingMatchesPlainIconvOnRandomText) {
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    SCOPED_TRACE(kNames[id]);
    std::mt19937 rng(2000 + id);
    for (int round = 0; round < 20; ++round) {
      const std::string in = RandomUtf8(id, &rng);
      const Plain want = ReferenceFromUtf8(id, in);
      const Plain got = Fast(false, id, in);
      ASSERT_EQ(got.consumed, want.consumed) << "round " << round;
      ASSERT_TRUE(got.out == want.out) << "round " << round << " " << FirstDifference(got.out, want.out);
      ExpectSameSubstitutes(got.substitutes, want.substitutes);
    }
  }
}

// Every byte and every code point of the plane through the single-byte tables.
TEST(Reference, SingleByteTablesMatchIconvEverywhere) {
  const uint32 single[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 16, 17, 18, 19};
  for (uint32 id : single) {
    SCOPED_TRACE(kNames[id]);
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(HexOf(Fast(true, id, bytes).out), HexOf(ReferenceToUtf8(id, bytes).out));
    // In blocks of 256: iconv is slow to resume after a character it cannot convert.
    for (uint32_t block = 0; block < 0x10000; block += 0x100) {
      std::string plane;
      for (uint32_t c = block; c < block + 0x100; ++c)
        if (c < 0xD800 || c > 0xDFFF) AppendUtf8(c, &plane);
      if (plane.empty()) continue;
      const Plain got = Fast(false, id, plane);
      const Plain want = ReferenceFromUtf8(id, plane);
      EXPECT_EQ(got.consumed, want.consumed);
      EXPECT_TRUE(got.out == want.out) << std::hex << block << " " << FirstDifference(got.out, want.out);
    }
  }
}

}  // namespace

namespace {

// The text handed in a few bytes at a time, what was not consumed handed in again with the
// next bytes, the state word carried: must give what one call gives.
std::string InPieces(bool to_utf8, uint32 id, const std::string& text, size_t piece) {
  std::string out, pending;
  int32 state = 1;
  std::vector<char> buf(piece * 8 + 64);
  for (size_t pos = 0; pos < text.size(); pos += piece) {
    pending += text.substr(pos, piece);
    int32 n = static_cast<int32>(pending.size());
    int32 m = static_cast<int32>(buf.size());
    if (to_utf8) {
      convert_to_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    } else {
      convert_from_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    }
    out.append(buf.data(), static_cast<size_t>(m));
    pending.erase(0, static_cast<size_t>(n));
  }
  EXPECT_TRUE(pending.empty());
  if (!to_utf8) {
    int32 m = static_cast<int32>(buf.size());
    convert_from_utf8(id, nullptr, nullptr, buf.data(), &m, &state);
    out.append(buf.data(), static_cast<size_t>(m));
  }
  return out;
}

TEST(Reference, RandomTextInPiecesEqualsOneCall) {
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    SCOPED_TRACE(kNames[id]);
    std::mt19937 rng(3000 + id);
    for (int round = 0; round < 4; ++round) {
      const std::string source = RandomSource(id, &rng);
      const std::string utf8 = RandomUtf8(id, &rng);
      const std::string read = Fast(true, id, source).out;
      const std::string written = Fast(false, id, utf8).out;
      for (size_t piece : {1, 2, 3, 5}) {
        ASSERT_TRUE(InPieces(true, id, source, piece) == read)
            << "reading, pieces of " << piece << ", round " << round << " "
            << FirstDifference(InPieces(true, id, source, piece), read);
        ASSERT_TRUE(InPieces(false, id, utf8, piece) == written)
            << "writing, pieces of " << piece << ", round " << round << " "
            << FirstDifference(InPieces(false, id, utf8, piece), written);
      }
    }
  }
}

}  // namespace

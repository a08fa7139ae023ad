// The converters' fast paths (the code pages' tables, copied runs of ASCII, iconv given stretches
// of the text) against plain iconv over the whole text: on every character that a table holds,
// and on random text handed in whole or cut at random places.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding/ChinesePages.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"
#include "platform/encoding/IconvPath.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"
#include "testsupport/Bytes.h"
#include "testsupport/Utf8.h"

using test_support::Hex;
using test_support::ValidUtf8Length;

namespace {

const char* const NAMES[B_CONVERSION_COUNT] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "MACINTOSH", "CP932",
    "EUC-JP", "ISO-2022-JP", "CP1252", "UTF-16LE", "KOI8-R", "CP1251", "CP866", "CP437",
    "EUC-KR", "CP1250", "CP1253", "CP1254", "CP1257", "ISO-8859-15", "CP850", "GB18030",
    "BIG5-HKSCS"};

bool In(unsigned char b, int lo, int hi) { return b >= lo && b <= hi; }

// The bytes that one substitute stands for where iconv stops at an invalid sequence when reading
// `id`: a whole character where the bytes have the form of one, else one byte; 0 where the text
// ends inside what has a character's form so far (it is left for the next call).
size_t ReferenceSkip(uint32 id, const std::string& s, size_t i, bool two_byte_set) {
  const size_t left = s.size() - i;
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // A form of `length` bytes whose bytes after the first pass `follows`.
  auto form = [&](size_t length, auto follows) -> size_t {
    for (size_t k = 1; k < length; ++k) {
      if (k >= left) return 0;
      if (!follows(at(k))) return 1;
    }
    return length;
  };
  auto euc = [](unsigned char b) { return In(b, 0xA1, 0xFE); };
  const unsigned char b = at(0);
  switch (id) {
    case B_SJIS_CONVERSION:
      if (!In(b, 0x81, 0x9F) && !In(b, 0xE0, 0xFC)) return 1;
      return form(2, [](unsigned char t) { return In(t, 0x40, 0x7E) || In(t, 0x80, 0xFC); });
    case B_EUC_JAPANESE_CONVERSION:
      if (b == 0x8F) return form(3, euc);
      return b == 0x8E || euc(b) ? form(2, euc) : 1;
    case B_EUC_KOREAN_CONVERSION:
      return euc(b) ? form(2, euc) : 1;
    case B_JIS_CONVERSION:
      if (!two_byte_set || !In(b, 0x21, 0x7E)) return 1;
      return form(2, [](unsigned char t) { return In(t, 0x21, 0x7E); });
    case B_UNICODE_CONVERSION:
      return form(2, [](unsigned char) { return true; });
    case B_GB18030_CONVERSION:
      if (!In(b, 0x81, 0xFE)) return 1;
      if (left < 2) return 0;
      if (In(at(1), 0x30, 0x39)) {
        // Four bytes: a digit, a byte from 81 to FE, a digit.
        if (left < 3) return 0;
        if (!In(at(2), 0x81, 0xFE)) return 1;
        if (left < 4) return 0;
        return In(at(3), 0x30, 0x39) ? 4 : 1;
      }
      return form(2, [](unsigned char t) { return In(t, 0x40, 0x7E) || In(t, 0x80, 0xFE); });
    case B_BIG5_CONVERSION:
      if (!In(b, 0x81, 0xFE)) return 1;
      return form(2, [](unsigned char t) { return In(t, 0x40, 0x7E) || In(t, 0xA1, 0xFE); });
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

// Whether the bytes from i to the end of s are the well-formed start of a UTF-8 character that
// the end cuts off (iconv also calls bytes such as E0 80 or F8 at the end incomplete).
bool CutUtf8(const std::string& s, size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  const size_t len = In(b, 0xC2, 0xDF) ? 2 : In(b, 0xE0, 0xEF) ? 3 : In(b, 0xF0, 0xF4) ? 4 : 0;
  if (len == 0 || s.size() - i >= len) return false;
  for (size_t k = i + 1; k < s.size(); ++k) {
    const unsigned char t = static_cast<unsigned char>(s[k]);
    int lo = 0x80, hi = 0xBF;
    if (k == i + 1 && b == 0xE0) lo = 0xA0;
    if (k == i + 1 && b == 0xED) hi = 0x9F;
    if (k == i + 1 && b == 0xF0) lo = 0x90;
    if (k == i + 1 && b == 0xF4) hi = 0x8F;
    if (!In(t, lo, hi)) return false;
  }
  return true;
}

void AppendUtf8(uint32_t c, std::string* s);

// Whether iconv writes `code` into page `id` as bytes that read back as another character, or as
// nothing at all: a best fit, which the converters count as a character the page lacks. Asked of
// iconv once per thread and code point; "JIS" (stateful) and "UNICODE" have none.
bool IsBestFit(uint32 id, uint32_t code) {
  if (id == B_JIS_CONVERSION || id == B_UNICODE_CONVERSION) return false;
  struct Page {
    iconv_t enc = reinterpret_cast<iconv_t>(-1);
    iconv_t dec = reinterpret_cast<iconv_t>(-1);
    std::vector<int8_t> known;  // -1 not asked yet
    ~Page() {
      if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
      if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    }
  };
  thread_local Page pages[B_CONVERSION_COUNT];
  Page& page = pages[id];
  if (page.known.empty()) {
    page.enc = iconv_open(NAMES[id], "UTF-8");
    page.dec = iconv_open("UTF-8", NAMES[id]);
    page.known.assign(0x110000, -1);
  }
  if (page.known[code] >= 0) return page.known[code] != 0;
  std::string u;
  AppendUtf8(code, &u);
  char out[16], back[16];
  char* ip = u.data();
  size_t il = u.size();
  char* op = out;
  size_t ol = sizeof out;
  iconv(page.enc, nullptr, nullptr, nullptr, nullptr);
  bool fit = false;
  // The text ended after the character: what "Big5" holds back to see whether an accent follows
  // is written then.
  if (iconv(page.enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
      iconv(page.enc, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1)) {
    const size_t written = static_cast<size_t>(op - out);
    char* bp = out;
    size_t bl = written;
    char* wp = back;
    size_t wl = sizeof back;
    iconv(page.dec, nullptr, nullptr, nullptr, nullptr);
    fit = written == 0 || iconv(page.dec, &bp, &bl, &wp, &wl) == static_cast<size_t>(-1) ||
          std::string(back, static_cast<size_t>(wp - back)) != u;
  }
  page.known[code] = fit ? 1 : 0;
  return fit;
}

// Where the next best fit of page `id` starts in the UTF-8 text `s` from `from` on, or SIZE_MAX.
size_t NextBestFit(uint32 id, const std::string& s, size_t from) {
  if (id == B_JIS_CONVERSION || id == B_UNICODE_CONVERSION) return SIZE_MAX;
  for (size_t i = from; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const size_t len = ValidUtf8Length(s, i);
    if (len == 0) {
      ++i;
      continue;
    }
    uint32_t code = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) code = code << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (IsBestFit(id, code)) return i;
    i += len;
  }
  return SIZE_MAX;
}

// Plain iconv over the whole text into `room` bytes, one substitute per invalid or unmapped
// stretch and per best fit (IsBestFit), stopping where the text ends inside a character or where the next character or
// substitute does not fit. Reading, a substitute stands for bytes not valid in the code page;
// writing, for bytes not valid in UTF-8 or for a character that the code page lacks (for "JIS"
// after a return to ASCII, for "UNICODE" as one little-endian unit).
Plain Reference(bool to_utf8, uint32 id, const std::string& in, size_t room = SIZE_MAX) {
  iconv_t cd = to_utf8 ? iconv_open("UTF-8", NAMES[id]) : iconv_open(NAMES[id], "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  const size_t limit = room == SIZE_MAX ? in.size() * 8 + 16 : room;
  std::vector<char> buf(limit + 1);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = limit;
  SubstituteCount substitutes;
  // Writing, a best fit is a character the page lacks: iconv is stopped before each.
  size_t next_fit = to_utf8 ? SIZE_MAX : NextBestFit(id, in, 0);
  while (il > 0) {
    const size_t here = static_cast<size_t>(ip - in.data());
    if (here == next_fit) {
      if (id == B_BIG5_CONVERSION && iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
        // As before an invalid byte: the letter held back goes out first, or waits.
        ip -= 2;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        break;
      }
      if (ol < 1) break;
      Count(&substitutes, false, op - buf.data());
      *op++ = 0x1A;
      --ol;
      const size_t len = ValidUtf8Length(in, here);
      ip += len;
      il -= len;
      next_fit = NextBestFit(id, in, here + len);
      continue;
    }
    const size_t chunk = std::min(il, next_fit - here);
    size_t chunk_left = chunk;
    const size_t converted = iconv(cd, &ip, &chunk_left, &op, &ol);
    il -= chunk - chunk_left;
    if (converted != static_cast<size_t>(-1)) {
      if (chunk_left == 0) continue;
      break;
    }
    const size_t at = static_cast<size_t>(ip - in.data());
    if (errno == EINVAL && (to_utf8 || CutUtf8(in, at))) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    if (!to_utf8 && id == B_BIG5_CONVERSION &&
        iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
      // The letter that "Big5" holds back to see whether an accent follows goes out before the
      // substitute; where it does not fit, it is left for the next call with what follows.
      ip -= 2;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      break;
    }
    if (ol < (!to_utf8 && id == B_UNICODE_CONVERSION ? 2u : 1u)) break;
    size_t skip;
    bool invalid = true;
    if (to_utf8) {
      skip = ReferenceSkip(id, in, at, id == B_JIS_CONVERSION && JisTwoByteAt(in, at));
      if (skip == 0) break;
    } else {
      const size_t len = ValidUtf8Length(in, at);
      skip = len > 0 ? len : 1;
      invalid = len == 0;
      if (id == B_JIS_CONVERSION) iconv(cd, nullptr, nullptr, &op, &ol);
    }
    Count(&substitutes, invalid, op - buf.data());
    *op++ = 0x1A;
    --ol;
    if (!to_utf8 && id == B_UNICODE_CONVERSION) {
      *op++ = 0;
      --ol;
    }
    ip += skip;
    il -= skip;
  }
  // The end of the text; a letter that "Big5" still holds and that does not fit is left for
  // the next call.
  if (!to_utf8 && iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1) &&
      id == B_BIG5_CONVERSION) {
    ip -= 2;
  }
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

// Where two outputs first differ, with a little of each from there.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < 8 ? 0 : i - 8;
  return "at " + std::to_string(i) + ": fast " + Hex(a.substr(from, 24)) + " / plain " +
         Hex(b.substr(from, 24));
}

// What plain iconv reads of the few bytes of one character in `code_page`, as UTF-8; "?" when it
// does not read them whole.
std::string PlainUtf8Of(const char* code_page, const std::string& bytes) {
  iconv_t back = iconv_open("UTF-8", code_page);
  char out[16];
  char* ip = const_cast<char*>(bytes.data());
  size_t il = bytes.size(), ol = sizeof out;
  char* op = out;
  const bool whole = iconv(back, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
  iconv_close(back);
  return whole ? std::string(out, static_cast<size_t>(op - out)) : std::string("?");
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

// The UTF-8 of the 256 code points from `first` on, surrogates left out (empty for a block of
// surrogates alone).
std::string BlockOfCodePoints(uint32_t first) {
  std::string block;
  for (uint32_t c = first; c < first + 0x100; ++c)
    if (c < 0xD800 || c > 0xDFFF) AppendUtf8(c, &block);
  return block;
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
          static const char* const SHIFT_ESCAPES[] = {"\x1b(B", "\x1b(J", "\x1b$@", "\x1b$B", "\x1b$"};
          if (r(0, 2) == 0) s += SHIFT_ESCAPES[r(0, 4)];
          s += static_cast<char>(r(0x21, 0x7E));
          s += static_cast<char>(r(0x21, 0x7E));
        } else if (id == B_GB18030_CONVERSION || id == B_BIG5_CONVERSION) {
          s += static_cast<char>(r(0x81, 0xFE));
          if (id == B_GB18030_CONVERSION && r(0, 3) == 0) {
            s += static_cast<char>(r(0x30, 0x39));
            s += static_cast<char>(r(0x81, 0xFE));
            s += static_cast<char>(r(0x30, 0x39));
          } else {
            s += static_cast<char>(r(0, 1) ? r(0x40, 0x7E) : r(0x80, 0xFE));
          }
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
      id != B_UNICODE_CONVERSION && id != B_EUC_KOREAN_CONVERSION &&
      id != B_GB18030_CONVERSION && id != B_BIG5_CONVERSION) {
    for (int b = 0x80; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const Plain p = Reference(true, id, one);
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
          static const int RANGES[][2] = {
              {0x3000, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF61, 0xFF9F},
              {0x00A0, 0x00FF}, {0x0391, 0x03C9}, {0x0410, 0x044F}, {0x2500, 0x257F}};
          const auto& range = RANGES[r(0, 7)];
          AppendUtf8(static_cast<uint32_t>(r(range[0], range[1])), &s);
          // The letters that Big5-HKSCS writes together with an accent after them.
          if (r(0, 7) == 0) s += r(0, 1) ? "\u00CA" : "\u00EA";
          if (r(0, 7) == 0) s += r(0, 1) ? "\u0304" : "\u030C";
        }
    }
  }
  s += 'z';
  return s;
}

void ExpectSame(const Plain& got, const Plain& want) {
  EXPECT_EQ(got.consumed, want.consumed);
  EXPECT_TRUE(got.out == want.out) << FirstDifference(got.out, want.out);
  EXPECT_EQ(got.substitutes.invalid, want.substitutes.invalid);
  EXPECT_EQ(got.substitutes.first_invalid, want.substitutes.first_invalid);
  EXPECT_EQ(got.substitutes.unmapped, want.substitutes.unmapped);
  EXPECT_EQ(got.substitutes.first_unmapped, want.substitutes.first_unmapped);
}

// Reading a code page into UTF-8, or writing UTF-8 into one, with random text of its kind.
struct Direction {
  const char* name;
  bool to_utf8;
  unsigned seed;
  std::string (*random_text)(uint32 id, std::mt19937* rng);
};

const Direction DIRECTIONS[] = {
    {"reading", true, 1000, RandomSource},
    {"writing", false, 2000, RandomUtf8},
};

TEST(Reference, FastPathsMatchPlainIconvOnRandomText) {
  for (const Direction& d : DIRECTIONS) {
    SCOPED_TRACE(d.name);
    for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
      SCOPED_TRACE(NAMES[id]);
      std::mt19937 rng(d.seed + id);
      for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string in = d.random_text(id, &rng);
        ExpectSame(Fast(d.to_utf8, id, in), Reference(d.to_utf8, id, in));
        if (HasFailure()) return;
      }
    }
  }
}

// Short texts cut at every point into every room up to 64 bytes, the source and the destination
// allocated at exactly their sizes, so that a sanitizer build sees a load or a store that reaches
// one byte past either: one call takes and gives what plain iconv does into that room. ("JIS",
// whose substitutes ask for room for a return to ASCII, is left to the tests of pieces.)
TEST(Reference, ShortTextsCutAnywhereIntoEveryRoomWithBuffersOfExactSize) {
  for (const Direction& d : DIRECTIONS) {
    SCOPED_TRACE(d.name);
    for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
      if (id == B_JIS_CONVERSION) continue;
      SCOPED_TRACE(NAMES[id]);
      std::mt19937 rng(d.seed + 2000 + id);
      for (int round = 0; round < 4; ++round) {
        const std::string whole = d.random_text(id, &rng);
        std::string text =
            whole.substr(std::uniform_int_distribution<size_t>(0, whole.size() - 40)(rng), 40);
        // Bytes of 0x80 and above only: the longest forms, stored back to back up to the end.
        if (round == 0 && d.to_utf8)
          for (char& b : text) b = static_cast<char>(0x80 | (rng() & 0x7F));
        SCOPED_TRACE(Hex(text));
        for (size_t cut = 0; cut <= text.size(); ++cut) {
          for (int32 room = 0; room <= 64; ++room) {
            const std::unique_ptr<char[]> src(new char[cut]);
            const std::unique_ptr<char[]> dst(new char[static_cast<size_t>(room)]);
            std::memcpy(src.get(), text.data(), cut);
            int32 n = static_cast<int32>(cut), m = room, state = 1;
            Plain got;
            const status_t s =
                d.to_utf8 ? convert_to_utf8(id, src.get(), &n, dst.get(), &m, &state,
                                            B_SUBSTITUTE, &got.substitutes)
                          : convert_from_utf8(id, src.get(), &n, dst.get(), &m, &state,
                                              B_SUBSTITUTE, &got.substitutes);
            EXPECT_EQ(s, B_OK);
            if (!d.to_utf8) {
              // The text ends there, as plain iconv's does: what "Big5" holds goes out.
              int32 end = room - m;
              if (convert_from_utf8(id, nullptr, nullptr, dst.get() + m, &end, &state) == B_OK)
                m += end;
            }
            got.out.assign(dst.get(), static_cast<size_t>(m));
            got.consumed = static_cast<size_t>(n);
            ExpectSame(got,
                       Reference(d.to_utf8, id, text.substr(0, cut), static_cast<size_t>(room)));
            if (HasFailure()) {
              ADD_FAILURE() << "cut " << cut << ", room " << room;
              return;
            }
          }
        }
      }
    }
  }
}

// "UNICODE" read in both byte orders, as the mark at the start of the text says: random units
// (pairs, lone surrogates of both halves, runs of ASCII) give what plain iconv gives for them,
// read whole and in two calls cut at every point, so that a pair, a unit and the mark are each
// cut by the end of a call everywhere. Big-endian text is the little-endian text with each
// unit's bytes swapped, and reads as plain iconv reads the little-endian text.
TEST(Reference, UnicodeInBothByteOrdersCutAnywhere) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 3; ++round) {
    std::string little = RandomSource(B_UNICODE_CONVERSION, &rng).substr(0, 400);
    little += std::string("z\0", 2);
    const Plain want = Reference(true, B_UNICODE_CONVERSION, little);
    ASSERT_EQ(want.consumed, little.size());
    for (bool big : {false, true}) {
      SCOPED_TRACE(big ? "big-endian" : "little-endian");
      std::string text = big ? "\xFE\xFF" : "\xFF\xFE";
      for (size_t i = 0; i + 1 < little.size(); i += 2) {
        text += big ? little[i + 1] : little[i];
        text += big ? little[i] : little[i + 1];
      }
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<char> buf(text.size() * 4 + 16);
        int32 state = 0;
        int32 n = static_cast<int32>(cut);
        int32 m = static_cast<int32>(buf.size());
        SubstituteCount first, second;
        ASSERT_EQ(convert_to_utf8(B_UNICODE_CONVERSION, text.data(), &n, buf.data(), &m, &state,
                                  B_SUBSTITUTE, &first),
                  B_OK);
        std::string got(buf.data(), static_cast<size_t>(m));
        const size_t taken = static_cast<size_t>(n);
        n = static_cast<int32>(text.size() - taken);
        m = static_cast<int32>(buf.size());
        ASSERT_EQ(convert_to_utf8(B_UNICODE_CONVERSION, text.data() + taken, &n, buf.data(), &m,
                                  &state, B_SUBSTITUTE, &second),
                  B_OK);
        got.append(buf.data(), static_cast<size_t>(m));
        EXPECT_EQ(taken + static_cast<size_t>(n), text.size()) << "cut " << cut;
        EXPECT_TRUE(got == want.out) << "cut " << cut << " " << FirstDifference(got, want.out);
        EXPECT_EQ(first.invalid + second.invalid, want.substitutes.invalid) << "cut " << cut;
        if (HasFailure()) return;
      }
    }
  }
}

// What iconv makes of `seq` on its own: whether it asks for more bytes.
bool IconvWantsMore(iconv_t cd, const std::string& seq) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(seq.data());
  size_t il = seq.size();
  char out[16];
  char* op = out;
  size_t ol = sizeof out;
  return iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno == EINVAL;
}

// Every character that a code page's reading table holds, read after each sequence that iconv
// reads as the start of a longer character: the sequences themselves, each followed by every
// byte and then by two line feeds, so that whatever the byte does the text is in step again;
// and each of them alone at the end of the text, where it is cut. For a single-byte code page
// that is every byte; for a multi-byte one, every pair of bytes and every three bytes that start
// with a pair iconv asks more of.
TEST(Reference, ReadingTablesMatchIconvOnEveryCharacter) {
  for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
    if (id == B_JIS_CONVERSION || id == B_UNICODE_CONVERSION) continue;  // read by iconv
    SCOPED_TRACE(NAMES[id]);
    const bool chinese = id == B_GB18030_CONVERSION || id == B_BIG5_CONVERSION;
    const bool multi_byte = id == B_SJIS_CONVERSION || id == B_EUC_JAPANESE_CONVERSION ||
                            id == B_EUC_KOREAN_CONVERSION || chinese;
    if (chinese) {
      ASSERT_NE(encoding_internal::ChinesePageTableFor(id), nullptr);
    } else if (multi_byte) {
      ASSERT_NE(encoding_internal::MultiByteTableFor(id), nullptr);
    } else {
      ASSERT_NE(encoding_internal::SingleByteTableFor(id), nullptr);
    }
    iconv_t cd = iconv_open("UTF-8", NAMES[id]);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<std::string> starts = {""};
    if (multi_byte) {
      for (int b = 0; b < 256; ++b) starts.push_back(std::string(1, static_cast<char>(b)));
      for (int b = 0; b < 256; ++b)
        for (int t = 0; t < 256; ++t) {
          const std::string pair{static_cast<char>(b), static_cast<char>(t)};
          if (IconvWantsMore(cd, pair)) starts.push_back(pair);
        }
    }
    iconv_close(cd);
    for (const std::string& start : starts) {
      SCOPED_TRACE(Hex(start));
      std::string text;
      for (int b = 0; b < 256; ++b) text += start + static_cast<char>(b) + "\n\n";
      ExpectSame(Fast(true, id, text), Reference(true, id, text));
      if (!start.empty()) ExpectSame(Fast(true, id, "a" + start), Reference(true, id, "a" + start));
      if (HasFailure()) return;
    }
  }
}

// Every code point through the single-byte tables, Basic Multilingual Plane and beyond, in blocks
// of 256 (iconv is slow to resume after a character it cannot convert, so the code pages take
// four threads).
TEST(Reference, WritingTablesMatchIconvOnEveryCodePoint) {
  const uint32 single[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 16, 17, 18, 19,
                           21, 22, 23, 24, 25, 26};
  for (uint32 id : single) ASSERT_NE(encoding_internal::SingleByteTableFor(id), nullptr);
  auto check = [&](size_t first) {
    for (size_t i = first; i < std::size(single); i += 4) {
      const uint32 id = single[i];
      SCOPED_TRACE(NAMES[id]);
      for (uint32_t block = 0; block < 0x110000; block += 0x100) {
        const std::string plane = BlockOfCodePoints(block);
        if (plane.empty()) continue;
        SCOPED_TRACE(block);
        ExpectSame(Fast(false, id, plane), Reference(false, id, plane));
        if (::testing::Test::HasFailure()) return;
      }
    }
  };
  // One converter per code page stays open meanwhile, so that iconv's modules are loaded once
  // and not loaded and unloaded again by the threads side by side.
  std::vector<iconv_t> held;
  for (uint32 id : single) held.push_back(iconv_open(NAMES[id], "UTF-8"));
  std::vector<std::thread> threads;
  for (size_t first = 0; first < 4; ++first) threads.emplace_back(check, first);
  for (std::thread& t : threads) t.join();
  for (iconv_t cd : held)
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// Every code point through the writing tables of "S-JIS", "EUC Japanese" and "EUC Korean", in
// blocks of 256 as above (beyond the plane, where the table hands each character to iconv, too),
// one thread per code page; and the characters of each block one by one into every room from 0
// to 4 bytes, where iconv stops at a full destination before it looks a character up.
TEST(Reference, MultiByteWritingTablesMatchIconvOnEveryCodePoint) {
  const uint32 multi[] = {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION,
                          B_GB18030_CONVERSION, B_BIG5_CONVERSION};
  for (uint32 id : multi) {
    if (id == B_GB18030_CONVERSION || id == B_BIG5_CONVERSION) {
      ASSERT_NE(encoding_internal::ChinesePageWritingTableFor(id), nullptr);
    } else {
      ASSERT_NE(encoding_internal::MultiByteWritingTableFor(id), nullptr);
    }
  }
  auto check = [&](uint32 id) {
    SCOPED_TRACE(NAMES[id]);
    for (uint32_t block = 0; block < 0x110000; block += 0x100) {
      const std::string plane = BlockOfCodePoints(block);
      if (plane.empty()) continue;
      SCOPED_TRACE(block);
      ExpectSame(Fast(false, id, plane), Reference(false, id, plane));
      if (::testing::Test::HasFailure()) return;
    }
    for (uint32_t c = 0; c < 0x10000; c += 7) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string one;
      AppendUtf8(c, &one);
      for (int32 room = 0; room <= 4; ++room) {
        std::vector<char> dst(static_cast<size_t>(room) + 1);
        int32 n = static_cast<int32>(one.size()), m = room, state = 1;
        Plain got;
        convert_from_utf8(id, one.data(), &n, dst.data(), &m, &state, B_SUBSTITUTE,
                          &got.substitutes);
        got.out.assign(dst.data(), static_cast<size_t>(m));
        got.consumed = static_cast<size_t>(n);
        SCOPED_TRACE(std::to_string(c) + " into " + std::to_string(room));
        ExpectSame(got, Reference(false, id, one, static_cast<size_t>(room)));
        if (::testing::Test::HasFailure()) return;
      }
    }
  };
  std::vector<iconv_t> held;
  for (uint32 id : multi) held.push_back(iconv_open(NAMES[id], "UTF-8"));
  std::vector<std::thread> threads;
  for (uint32 id : multi) threads.emplace_back(check, id);
  for (std::thread& t : threads) t.join();
  for (iconv_t cd : held)
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// The writing tables built for the text of one page only: every code point that the page's text
// can hold (each that its rows read, for "JIS" each that "EUC Japanese" reads as JIS X 0208, and
// ASCII, the yen sign and the overline) is asked, with the form of the whole table; every other
// one is left unasked (length 0, bytes[0] 0), and asked one by one it gives the whole table's
// form too.
TEST(Reference, WritingTablesOfOnePagesCodePointsHoldTheWholeTablesForms) {
  const uint32 pages[] = {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION};
  using encoding_internal::WriteForm;
  auto same = [](const WriteForm& a, const WriteForm& b) {
    return a.len == b.len && std::memcmp(a.bytes, b.bytes, a.len == 0 ? 1 : a.len) == 0;
  };
  for (const uint32 to : pages) {
    const encoding_internal::MultiByteWritingTable* whole =
        encoding_internal::MultiByteWritingTableFor(to);
    ASSERT_NE(whole, nullptr);
    for (const uint32 from : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION,
                              B_EUC_KOREAN_CONVERSION, B_JIS_CONVERSION}) {
      SCOPED_TRACE(std::string(NAMES[from]) + " into " + NAMES[to]);
      const encoding_internal::MultiByteWritingTable* partial =
          encoding_internal::MultiByteWritingTableFrom(to, from);
      ASSERT_NE(partial, nullptr);
      EXPECT_EQ(partial->ascii_identity, whole->ascii_identity);
      // What the source page's text holds, each read by plain iconv on its own.
      std::vector<bool> held(0x10000);
      for (int b = 0; b < 0x80; ++b) held[static_cast<size_t>(b)] = true;
      held[0xA5] = held[0x203E] = from == B_JIS_CONVERSION;
      const uint32 reading =
          from == B_JIS_CONVERSION ? static_cast<uint32>(B_EUC_JAPANESE_CONVERSION) : from;
      for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int trail = -1; trail < 0x100; ++trail) {
          if (from == B_JIS_CONVERSION && (lead < 0xA1 || lead > 0xFE || trail < 0xA1 ||
                                           trail > 0xFE)) {
            continue;
          }
          std::string seq(1, static_cast<char>(lead));
          if (trail >= 0) seq += static_cast<char>(trail);
          // JIS X 0212 in "EUC Japanese": three bytes.
          const bool three = from == B_EUC_JAPANESE_CONVERSION && lead == 0x8F && trail >= 0xA1;
          for (int third = three ? 0xA1 : 0xFF; third < 0x100; ++third) {
            const std::string one = three && third < 0xFF ? seq + static_cast<char>(third) : seq;
            const std::string utf8 = PlainUtf8Of(NAMES[reading], one);
            uint32_t code = 0;
            const auto* u = reinterpret_cast<const uint8_t*>(utf8.data());
            if (utf8 != "?" &&
                qb::utf8::ReadCharacter(u, u + utf8.size(), &code) == static_cast<int>(utf8.size()))
              held[code] = true;
          }
        }
      }
      size_t asked = 0, unasked = 0;
      for (uint32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const WriteForm& got = partial->forms[c];
        const bool is_unasked = got.len == 0 && got.bytes[0] == 0;
        if (held[c]) {
          ++asked;
          EXPECT_FALSE(is_unasked) << c;
          EXPECT_TRUE(same(got, whole->forms[c])) << c;
        } else if (is_unasked && ++unasked % 97 == 0) {
          WriteForm now;
          ASSERT_TRUE(encoding_internal::AskWriteForm(to, c, &now));
          EXPECT_TRUE(same(now, whole->forms[c])) << c;
        } else if (!is_unasked) {
          EXPECT_TRUE(same(got, whole->forms[c])) << c;
        }
        if (HasFailure()) return;
      }
      EXPECT_GT(asked, 7000u);
      EXPECT_GT(unasked, 40000u);
    }
  }
}

// Bytes shaped as a character of three bytes that are not one (overlong forms after E0, the
// surrogates after ED) and the characters at the edges of those ranges, amid text long enough
// for the writers' fast loops, at every offset of a stretch of it: each page gives what plain
// iconv gives.
TEST(Reference, WritersTellThreeByteShapesThatAreNotCharacters) {
  const std::string shapes[] = {"\xE0\x80\x80", "\xE0\x9F\xBF", "\xE0\xA0\x80",
                                "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                "\xEF\xBF\xBF"};
  std::string text;
  while (text.size() < 160) text += "日本語のテキスト and 한국어 ";
  for (uint32 id : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, B_EUC_KOREAN_CONVERSION}) {
    SCOPED_TRACE(NAMES[id]);
    for (const std::string& shape : shapes) {
      SCOPED_TRACE(Hex(shape));
      for (size_t at = 40; at < 88; ++at) {
        const std::string in = text.substr(0, at) + shape + text.substr(at);
        ExpectSame(Fast(false, id, in), Reference(false, id, in));
        if (HasFailure()) return;
      }
    }
  }
}

// The tables built on first use by several threads at once (each test runs in a process of its
// own, so no table exists yet): every thread, whichever built a table, gets what plain iconv
// gives, reading and writing every code page in the same order so that they meet on each.
TEST(Reference, TablesFirstUsedFromSeveralThreadsAtOnce) {
  struct Work {
    bool to_utf8;
    uint32 id;
    std::string text;
    Plain want;
  };
  std::vector<Work> work;
  for (const Direction& d : DIRECTIONS) {
    for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
      std::mt19937 rng(d.seed + 3000 + id);
      std::string text = d.random_text(id, &rng);
      work.push_back({d.to_utf8, id, text, Reference(d.to_utf8, id, text)});
    }
  }
  // As in the every-code-point check: iconv's modules stay loaded while the threads run.
  std::vector<iconv_t> held;
  for (const char* name : NAMES) held.push_back(iconv_open(name, "UTF-8"));
  constexpr int THREADS = 4;
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (const Work& w : work) {
        SCOPED_TRACE(std::string(NAMES[w.id]) + (w.to_utf8 ? " reading" : " writing"));
        ExpectSame(Fast(w.to_utf8, w.id, w.text), w.want);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (iconv_t cd : held)
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// The text handed in pieces (what was not consumed handed in again with the next piece, the
// state word carried) into a room of the given sizes: must give what one call gives.
std::string InPieces(bool to_utf8, uint32 id, const std::string& text,
                     const std::function<size_t()>& next_piece,
                     const std::function<size_t()>& next_room) {
  std::string out, pending;
  int32 state = 1;
  size_t pos = 0;
  for (;;) {
    const size_t piece = std::min(next_piece(), text.size() - pos);
    pending += text.substr(pos, piece);
    pos += piece;
    std::vector<char> buf(next_room());
    int32 n = static_cast<int32>(pending.size());
    int32 m = static_cast<int32>(buf.size());
    if (to_utf8) {
      convert_to_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    } else {
      convert_from_utf8(id, pending.data(), &n, buf.data(), &m, &state);
    }
    out.append(buf.data(), static_cast<size_t>(m));
    pending.erase(0, static_cast<size_t>(n));
    if (pos == text.size() && (pending.empty() || (n == 0 && m == 0))) break;
  }
  EXPECT_TRUE(pending.empty()) << Hex(pending);
  if (!to_utf8) {
    char end[16];
    int32 m = sizeof end;
    convert_from_utf8(id, nullptr, nullptr, end, &m, &state);
    out.append(end, static_cast<size_t>(m));
  }
  return out;
}

TEST(Reference, RandomTextCutAnywhereMatchesPlainIconv) {
  for (const Direction& d : DIRECTIONS) {
    SCOPED_TRACE(d.name);
    for (uint32 id = 0; id < B_CONVERSION_COUNT; ++id) {
      SCOPED_TRACE(NAMES[id]);
      std::mt19937 rng(d.seed + 1000 + id);
      auto random = [&](size_t lo, size_t hi) {
        return std::uniform_int_distribution<size_t>(lo, hi)(rng);
      };
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string text = d.random_text(id, &rng);
        const std::string want = Reference(d.to_utf8, id, text).out;
        // Pieces of a few bytes into ample room, then cuts and room at random (the room at least
        // what the widest character needs).
        for (size_t piece : {1, 2, 3, 5}) {
          SCOPED_TRACE(piece);
          const std::string got = InPieces(
              d.to_utf8, id, text, [&] { return piece; }, [&] { return piece * 8 + 64; });
          EXPECT_TRUE(got == want) << FirstDifference(got, want);
        }
        for (int cuts = 0; cuts < 4; ++cuts) {
          SCOPED_TRACE("random cuts");
          const std::string got =
              InPieces(d.to_utf8, id, text, [&] { return random(0, 300); },
                       [&] { return random(B_CONVERSION_MAX_OUTPUT, 200); });
          EXPECT_TRUE(got == want) << FirstDifference(got, want);
        }
        if (HasFailure()) return;
      }
    }
  }
}

// Every four-byte form of GB18030 (126 * 10 * 126 * 10 of them, from 81 30 81 30 to FE 39 FE 39),
// each between two letters, read as plain iconv reads them: the runs of the linear index that
// the table computes from iconv, including the stretches it only samples.
TEST(Reference, EveryFourByteFormOfGb18030ReadsAsIconvReadsIt) {
  ASSERT_NE(encoding_internal::ChinesePageTableFor(B_GB18030_CONVERSION), nullptr);
  std::string text;
  size_t forms = 0;
  auto check = [&] {
    ExpectSame(Fast(true, B_GB18030_CONVERSION, text), Reference(true, B_GB18030_CONVERSION, text));
    text.clear();
  };
  for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
    for (int b2 = 0x30; b2 <= 0x39; ++b2) {
      for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          text += {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                   static_cast<char>(b4), 'a'};
          ++forms;
        }
      }
      check();
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(forms, 126u * 10 * 126 * 10);
}

// Big5-HKSCS writes Ê and ê only once it sees the character after them, as one pair with a
// macron or a caron that follows: each text, cut into two calls at every point and ended, gives
// what plain iconv gives for the whole of it, the letter held at the cut or at the end included.
TEST(Reference, Big5LettersWithTheAccentAfterThemCutAnywhere) {
  const std::string texts[] = {"\u00CA",        "\u00CA\u0304", "\u00EA\u030C" "a",
                               "a\u00CAx",      "\u00CA\xFF" "b", "\u00CA\u00EA\u030C",
                               "\u00CA\u20AC", "\u00EA\u0301", "\u00CA\u0304\u0304",
                               "\u00CA\U00020000"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(Hex(text));
    const Plain want = Reference(false, B_BIG5_CONVERSION, text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      size_t next = cut;
      const std::string got = InPieces(
          false, B_BIG5_CONVERSION, text,
          [&] {
            const size_t piece = next;
            next = text.size();
            return piece;
          },
          [] { return 64; });
      EXPECT_TRUE(got == want.out) << "cut " << cut << " " << FirstDifference(got, want.out);
    }
  }
}

}  // namespace

namespace {

// A whole text through the iconv path of "JIS" itself (the one the tables stand in for), in one
// call with room enough, and the return to ASCII at its end when writing.
std::string JisThroughIconv(bool to_utf8, const std::string& text, SubstituteCount* count,
                            size_t* consumed = nullptr) {
  std::vector<char> buf(text.size() * 8 + 16);
  encoding_internal::Cursor c{reinterpret_cast<const uint8_t*>(text.data()),
                              reinterpret_cast<const uint8_t*>(text.data()) + text.size(),
                              buf.data(),
                              buf.data() + buf.size(),
                              buf.data(),
                              count};
  int32 state = 1;
  if (to_utf8) {
    encoding_internal::IconvToUtf8(B_JIS_CONVERSION, &c, &state, B_SUBSTITUTE);
  } else {
    encoding_internal::IconvFromUtf8(B_JIS_CONVERSION, &c, &state, B_SUBSTITUTE);
  }
  const size_t taken = static_cast<size_t>(reinterpret_cast<const char*>(c.in) - text.data());
  if (consumed != nullptr) {
    *consumed = taken;
  } else {
    EXPECT_EQ(taken, text.size());
  }
  std::string out(buf.data(), static_cast<size_t>(c.out - buf.data()));
  if (!to_utf8) {
    char end[4];
    int32 m = sizeof end;
    encoding_internal::ReturnToAscii(end, &m, &state);
    out.append(end, static_cast<size_t>(m));
  }
  return out;
}

// The same text through the converters as they are, in one call and its end.
std::string JisNow(bool to_utf8, const std::string& text, SubstituteCount* count) {
  std::vector<char> buf(text.size() * 8 + 16);
  int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(buf.size()), state = 1;
  if (to_utf8) {
    convert_to_utf8(B_JIS_CONVERSION, text.data(), &n, buf.data(), &m, &state, B_SUBSTITUTE, count);
  } else {
    convert_from_utf8(B_JIS_CONVERSION, text.data(), &n, buf.data(), &m, &state, B_SUBSTITUTE,
                      count);
  }
  EXPECT_EQ(n, static_cast<int32>(text.size()));
  std::string out(buf.data(), static_cast<size_t>(m));
  if (!to_utf8) {
    char end[4];
    int32 k = sizeof end;
    convert_from_utf8(B_JIS_CONVERSION, nullptr, nullptr, end, &k, &state);
    out.append(end, static_cast<size_t>(k));
  }
  return out;
}

// Whether plain iconv converts `text` whole, and if so into what (with the return to ASCII).
bool PlainJis(bool to_utf8, const std::string& text, std::string* out) {
  iconv_t cd = to_utf8 ? iconv_open("UTF-8", "ISO-2022-JP") : iconv_open("ISO-2022-JP", "UTF-8");
  std::vector<char> buf(text.size() * 8 + 16);
  char* ip = const_cast<char*>(text.data());
  size_t il = text.size();
  char* op = buf.data();
  size_t ol = buf.size();
  const bool whole = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 &&
                     iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  out->assign(buf.data(), static_cast<size_t>(op - buf.data()));
  return whole;
}

// Every code point of the plane written into "JIS" after text in each of its sets (ASCII, JIS
// X 0201 Roman, JIS X 0208) and before text of each: what plain iconv writes for the code points
// that it converts, escape sequences included; for the rest what the iconv path writes (a return
// to ASCII and one substitute each, an ESC of the text among them), with the same counts.
TEST(Reference, JisWritesEveryCodePointAsIconvDoesInEverySet) {
  const char* const BEFORE[] = {"a", "\xE6\x97\xA5", "\xC2\xA5"};  // a, 日, ¥
  const char* const AFTER[] = {"b",        "\n", " ", "\xE6\x9C\xAC",
                               "\xC2\xA5", "\\", "~", "\xE2\x80\xBE"};  // ..., 本, ¥, \, ~, ‾
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-8");
  for (uint32_t first = 0; first < 0x10000; first += 0x100) {
    std::string mapped, lacking;
    for (uint32_t c = first; c < first + 0x100; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string u;
      AppendUtf8(c, &u);
      char out[16];
      char* ip = u.data();
      size_t il = u.size();
      char* op = out;
      size_t ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool converts =
          c != 0x1B && iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
      // The code points that JIS lacks, each a substitute, after each set only.
      for (const char* before : BEFORE) {
        if (!converts) lacking += before + u + AFTER[0];
        for (const char* after : AFTER) {
          if (converts) mapped += before + u + after;
        }
      }
    }
    SCOPED_TRACE("U+" + std::to_string(first) + " on");
    std::string want;
    ASSERT_TRUE(PlainJis(false, mapped, &want));
    SubstituteCount none;
    const std::string got = JisNow(false, mapped, &none);
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
    EXPECT_EQ(none.unmapped + none.invalid, 0);
    SubstituteCount now, before;
    const std::string got_lacking = JisNow(false, lacking, &now);
    const std::string want_lacking = JisThroughIconv(false, lacking, &before);
    EXPECT_TRUE(got_lacking == want_lacking) << FirstDifference(got_lacking, want_lacking);
    EXPECT_EQ(now.unmapped, before.unmapped);
    EXPECT_EQ(now.first_unmapped, before.first_unmapped);
    if (HasFailure()) break;
  }
  iconv_close(cd);
}

// Every pair of bytes read in both two-byte sets of "JIS", and every byte in the one-byte sets,
// each followed by text in the same set: what plain iconv reads where it reads the whole text;
// otherwise what the iconv path reads (its substitutes, with the same counts).
TEST(Reference, JisReadsEveryPairAsIconvDoesInEverySet) {
  for (const char* set : {"\x1b$@", "\x1b$B"}) {
    for (int first = 0; first < 256; ++first) {
      SCOPED_TRACE(std::string(set + 1) + " lead " + std::to_string(first));
      std::string text = set;
      for (int second = 0; second < 256; ++second) {
        text += static_cast<char>(first);
        text += static_cast<char>(second);
        text += "F|\n";  // 日 and a line feed, in the same set
      }
      text += "\x1b(B";
      std::string want;
      SubstituteCount now, before;
      const std::string got = JisNow(true, text, &now);
      if (!PlainJis(true, text, &want)) want = JisThroughIconv(true, text, &before);
      EXPECT_TRUE(got == want) << FirstDifference(got, want);
      EXPECT_EQ(now.invalid, before.invalid);
      EXPECT_EQ(now.first_invalid, before.first_invalid);
      if (HasFailure()) return;
    }
  }
  for (const char* set : {"\x1b(B", "\x1b(J"}) {
    SCOPED_TRACE(set + 1);
    std::string text = set;
    for (int b = 0; b < 256; ++b) {
      text += static_cast<char>(b);
      text += "ab\\~\n";
    }
    SubstituteCount now, before;
    const std::string got = JisNow(true, text, &now);
    const std::string want = JisThroughIconv(true, text, &before);
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
    EXPECT_EQ(now.invalid, before.invalid);
  }
}

// "JIS" straight into "S-JIS" and "EUC Japanese": every pair of bytes that plain iconv reads in
// each two-byte set, and every byte of the one-byte sets, give the bytes that plain iconv gives
// from "JIS" into that page, where the page holds the character itself (iconv's best fits, a
// character read back as another, are losses here and left to the tests of the writing tables).
TEST(Reference, JisStraightIntoTheJapanesePagesAsPlainIconvConverts) {
  for (const uint32 to : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION}) {
    SCOPED_TRACE(NAMES[to]);
    iconv_t cd = iconv_open(NAMES[to], "ISO-2022-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    size_t characters = 0;
    for (const char* set : {"\x1b$@", "\x1b$B", "\x1b(J", "\x1b(B"}) {
      SCOPED_TRACE(set + 1);
      const bool two_byte = set[1] == '$';
      std::string text, want;
      for (int first = two_byte ? 0x21 : 0; first < (two_byte ? 0x7F : 0x80); ++first) {
        for (int second = 0x21; second < (two_byte ? 0x7F : 0x22); ++second) {
          std::string one = set;
          one += static_cast<char>(first);
          if (two_byte) one += static_cast<char>(second);
          char out[16];
          char* ip = one.data();
          size_t il = one.size(), ol = sizeof out;
          char* op = out;
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
          if (first == 0x1B || iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) ||
              il != 0) {
            continue;
          }
          if (PlainUtf8Of("ISO-2022-JP", one) !=
              PlainUtf8Of(NAMES[to], std::string(out, static_cast<size_t>(op - out)))) {
            continue;  // a best fit
          }
          text += one;
          want.append(out, static_cast<size_t>(op - out));
          ++characters;
        }
      }
      std::vector<char> out(text.size() * 2 + 16);
      int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(out.size()), state = 0;
      SubstituteCount s;
      ASSERT_EQ(convert_between(B_JIS_CONVERSION, to, text.data(), &n, out.data(), &m, &state,
                                B_SUBSTITUTE, &s),
                B_OK);
      EXPECT_EQ(n, static_cast<int32>(text.size()));
      const std::string got(out.data(), static_cast<size_t>(m));
      EXPECT_TRUE(got == want) << FirstDifference(got, want);
      EXPECT_EQ(s.invalid + s.unmapped, 0);
    }
    EXPECT_GT(characters, 2 * 6800u);
    iconv_close(cd);
  }
}

// "S-JIS" and "EUC Japanese" straight into "JIS": every byte below 0x80 but ESC and every
// sequence of two (and for "EUC Japanese" three) bytes that plain iconv converts from the page
// into ISO-2022-JP as the same character (not a best fit), in one text with ASCII between some of
// them, give the bytes that plain iconv gives for the whole text, its return to ASCII included.
TEST(Reference, JapanesePagesStraightIntoJisAsPlainIconvConverts) {
  for (const uint32 from : {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION}) {
    SCOPED_TRACE(NAMES[from]);
    iconv_t cd = iconv_open("ISO-2022-JP", NAMES[from]);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::vector<std::string> candidates;
    for (int b = 0; b < 0x80; ++b) candidates.emplace_back(1, static_cast<char>(b));
    for (int lead = 0x80; lead < 0x100; ++lead) {
      for (int trail = 0; trail < 0x100; ++trail) {
        std::string two{static_cast<char>(lead), static_cast<char>(trail)};
        candidates.push_back(two);
        if (from == B_EUC_JAPANESE_CONVERSION && lead == 0x8F && trail >= 0xA1) {
          for (int third = 0xA1; third < 0xFF; ++third)
            candidates.push_back(two + static_cast<char>(third));
        }
      }
    }
    std::string text;
    size_t characters = 0, pairs = 0;
    for (const std::string& one : candidates) {
      if (one[0] == '\x1b') continue;
      char out[16];
      char* ip = const_cast<char*>(one.data());
      size_t il = one.size(), ol = sizeof out;
      char* op = out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
          iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
        continue;
      }
      const std::string utf8 = PlainUtf8Of(NAMES[from], one);
      const std::string written(out, static_cast<size_t>(op - out));
      if (utf8 == "?" || PlainUtf8Of("ISO-2022-JP", written) != utf8) continue;  // a best fit
      text += one;
      if (++characters % 5 == 0) text += characters % 10 == 0 ? "a\n" : "~";
      pairs += one.size() > 1;
    }
    EXPECT_GT(pairs, 6800u);  // JIS X 0208 has 6879 characters
    std::string want(text.size() * 4 + 16, '\0');
    {
      char* ip = text.data();
      size_t il = text.size(), ol = want.size();
      char* op = want.data();
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
      ASSERT_NE(iconv(cd, nullptr, nullptr, &op, &ol), static_cast<size_t>(-1));
      want.resize(static_cast<size_t>(op - want.data()));
    }
    iconv_close(cd);
    std::vector<char> out(text.size() * 4 + 16);
    int32 n = static_cast<int32>(text.size()), m = static_cast<int32>(out.size()), state = 0;
    SubstituteCount sub;
    ASSERT_EQ(convert_between(from, B_JIS_CONVERSION, text.data(), &n, out.data(), &m, &state,
                              B_SUBSTITUTE, &sub),
              B_OK);
    EXPECT_EQ(n, static_cast<int32>(text.size()));
    int32 end = static_cast<int32>(out.size()) - m;
    ASSERT_EQ(convert_from_utf8(B_JIS_CONVERSION, nullptr, nullptr, out.data() + m, &end, &state),
              B_OK);
    const std::string got(out.data(), static_cast<size_t>(m + end));
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
    EXPECT_EQ(sub.invalid + sub.unmapped, 0);
  }
}

// Text of every set with escape sequences of every kind (the four of "JIS", others that iconv
// reads as plain text, and ones that the text's end cuts off), bytes that are not valid, cut at
// every point into two calls: the same as the iconv path over the whole text, so that a block's
// end inside an escape sequence or a character changes nothing. Writing, UTF-8 of every set (and
// bytes shaped as a character of three bytes that are not one, amid kanji) cut anywhere, the
// escape sequences written where a block ends.
TEST(Reference, JisCutAnywhereInsideEscapesMatchesTheIconvPath) {
  std::mt19937 rng(2022);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const ESCAPES[] = {"\x1b(B", "\x1b(J",  "\x1b$@", "\x1b$B", "\x1b(I",
                                        "\x1b$A", "\x1b$(D", "\x1bx",  "\x1b"};
  for (int round = 0; round < 6; ++round) {
    std::string jis, utf8;
    while (jis.size() < 400) {
      switch (r(0, 5)) {
        case 0:
          jis += ESCAPES[r(0, 8)];
          break;
        case 1:
          jis += static_cast<char>(r(0, 255));
          break;
        case 2:
          for (int n = r(0, 6); n > 0; --n) jis += static_cast<char>(r(0x20, 0x7E));
          jis += r(0, 3) == 0 ? "\r\n" : "";
          break;
        default:
          jis += static_cast<char>(r(0x30, 0x4F));
          jis += static_cast<char>(r(0x21, 0x7E));
          break;
      }
      static const char* const WORDS[] = {"\xE6\x97\xA5\xE6\x9C\xAC",
                                          "abc",
                                          "\xC2\xA5",
                                          "\n",
                                          "\xE2\x80\xBE",
                                          "\x1b",
                                          "\xEF\xBD\xB1",
                                          "\\~ ",
                                          "\xF0\x9F\x98\x80",
                                          "\xFF",
                                          "\xE3\x81\x82",
                                          // Shaped as three bytes and not one, after kanji.
                                          "\xE6\x97\xA5\xE6\x97" "A",
                                          "\xE6\x97\xA5\xE6" "A\x81",
                                          "\xE6\x97\xA5\xE0\x80\xAF",
                                          "\xE6\x97\xA5\xED\xA0\x80"};
      utf8 += WORDS[r(0, sizeof WORDS / sizeof WORDS[0] - 1)];
    }
    for (const bool to_utf8 : {true, false}) {
      SCOPED_TRACE(to_utf8 ? "reading" : "writing");
      const std::string& text = to_utf8 ? jis : utf8;
      SubstituteCount whole_count;
      size_t whole_taken = 0;
      const std::string want = JisThroughIconv(to_utf8, text, &whole_count, &whole_taken);
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::string got;
        int32 state = 1;
        SubstituteCount count;
        size_t at = 0;
        for (const size_t end : {cut, text.size()}) {
          std::string pending = text.substr(at, end - at);
          std::vector<char> buf(pending.size() * 8 + 16);
          int32 n = static_cast<int32>(pending.size()), m = static_cast<int32>(buf.size());
          SubstituteCount s;
          if (to_utf8) {
            convert_to_utf8(B_JIS_CONVERSION, pending.data(), &n, buf.data(), &m, &state,
                            B_SUBSTITUTE, &s);
          } else {
            convert_from_utf8(B_JIS_CONVERSION, pending.data(), &n, buf.data(), &m, &state,
                              B_SUBSTITUTE, &s);
          }
          got.append(buf.data(), static_cast<size_t>(m));
          count.invalid += s.invalid;
          count.unmapped += s.unmapped;
          at += static_cast<size_t>(n);
        }
        if (!to_utf8) {
          char end[4];
          int32 k = sizeof end;
          convert_from_utf8(B_JIS_CONVERSION, nullptr, nullptr, end, &k, &state);
          got.append(end, static_cast<size_t>(k));
        }
        // What the text's end cut off (an escape sequence or character never completed) stays
        // unconsumed in both.
        EXPECT_TRUE(got == want) << "cut " << cut << " " << FirstDifference(got, want) << "\n"
                                 << Hex(text);
        EXPECT_EQ(at, whole_taken) << "cut " << cut;
        EXPECT_EQ(count.invalid, whole_count.invalid) << "cut " << cut;
        EXPECT_EQ(count.unmapped, whole_count.unmapped) << "cut " << cut;
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace

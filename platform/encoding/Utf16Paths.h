// "UNICODE" (UTF-16, both byte orders) read and written directly: two-byte units, a surrogate
// pair for each character past the Basic Multilingual Plane, the line breaks rewritten in the
// same pass where asked, by the rule that the two line styles give. What iconv does is what these
// paths do: a unit that is half of no pair (a low surrogate on its own, a high one followed by
// anything but a low one) is one substitute, and a high surrogate that the source's end cuts off
// from what follows is left for the next call. Internal to the encoding library.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// The line-break rewriting's rule, as the two styles give it.
struct BreakRule {
  bool lf_breaks;  // a lone LF is a line break (else copied)
  bool cr_breaks;  // a lone CR is a line break (else copied)
  LineBreaks to;

  explicit BreakRule(const LineBreakRewrite& r)
      : lf_breaks(r.from != LineBreaks::CR), cr_breaks(r.from != LineBreaks::LF), to(r.to) {}
  // The length of the target's line break, in characters.
  int Length() const { return to == LineBreaks::CRLF ? 2 : 1; }
};

// The unit at p in the byte order given.
inline uint32_t UnitAt(const uint8_t* p, bool big_endian) {
  return big_endian ? (static_cast<uint32_t>(p[0]) << 8 | p[1])
                    : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

// How many of the eight units at p are below 0x80 before the first that is not (8 when none is),
// or, with STOP_AT_BREAKS, that is an LF or a CR; *ascii holds the eight units as bytes, the first
// that many of them the characters.
template <bool STOP_AT_BREAKS = false>
inline size_t AsciiUnitsPrefix8(const uint8_t* p, bool big_endian, uint64_t* ascii) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  unsigned above =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128()))) &
      0xFFFF;
  if (STOP_AT_BREAKS) {
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)),
                                        _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)));
    above |= static_cast<unsigned>(_mm_movemask_epi8(breaks));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(ascii), _mm_packus_epi16(v, v));
  return above == 0 ? 8 : static_cast<size_t>(__builtin_ctz(above)) / 2;
#else
  uint8_t bytes[8] = {};
  size_t n = 0;
  while (n < 8) {
    const uint32_t unit = UnitAt(p + 2 * n, big_endian);
    if (unit >= 0x80 || (STOP_AT_BREAKS && (unit == 0x0A || unit == 0x0D))) break;
    bytes[n++] = static_cast<uint8_t>(unit);
  }
  std::memcpy(ascii, bytes, 8);
  return n;
#endif
}

// The little-endian units of the code point `code` at `out` (two bytes, or four for a surrogate
// pair past the plane): the bytes written.
inline int PutUnits(uint32_t code, char* out) {
  if (code < 0x10000) {
    out[0] = static_cast<char>(code & 0xFF);
    out[1] = static_cast<char>(code >> 8);
    return 2;
  }
  const uint32_t high = 0xD800 + ((code - 0x10000) >> 10);
  const uint32_t low = 0xDC00 + ((code - 0x10000) & 0x3FF);
  out[0] = static_cast<char>(high & 0xFF);
  out[1] = static_cast<char>(high >> 8);
  out[2] = static_cast<char>(low & 0xFF);
  out[3] = static_cast<char>(low >> 8);
  return 4;
}

// The eight units at `in` (sixteen bytes readable, in the byte order given) into a page by their
// forms (`forms`: one for each unit of the plane, of length 0 where the page lacks it), at *out
// with thirty-two bytes of room: packed by one store when all are ASCII and `ascii` says that
// the page holds ASCII as itself, otherwise each by its form stored whole, up to the first unit
// that is a surrogate, one of the `avoid_count` units at `avoid`, or one the page lacks. Advances
// *out past what it wrote and returns the units taken, 0 to 8.
inline size_t UnitsByForms8(const uint8_t* in, bool big_endian, const WriteForm* forms,
                            bool ascii, const uint16_t* avoid, int avoid_count, char** out) {
  uint16_t units[8];
  unsigned stop = 0;  // two bits for each unit that is not taken here
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  if (ascii && _mm_movemask_epi8(_mm_cmpeq_epi16(
                   _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                   _mm_setzero_si128())) == 0xFFFF) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(*out), _mm_packus_epi16(v, v));
    *out += 8;
    return 8;
  }
  __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                _mm_set1_epi16(static_cast<short>(0xD800)));
  for (int k = 0; k < avoid_count; ++k) {
    odd = _mm_or_si128(odd, _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(avoid[k]))));
  }
  stop = static_cast<unsigned>(_mm_movemask_epi8(odd));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(units), v);
#else
  (void)ascii;
  for (int i = 0; i < 8; ++i) {
    const uint32_t unit = UnitAt(in + 2 * i, big_endian);
    units[i] = static_cast<uint16_t>(unit);
    bool odd = unit >= 0xD800 && unit <= 0xDFFF;
    for (int k = 0; k < avoid_count; ++k) odd = odd || unit == avoid[k];
    if (odd) stop |= 3u << (2 * i);
  }
#endif
  char* o = *out;
  if (stop == 0) {
    // All eight, unless the page lacks one of them: their forms loaded first (each as a word,
    // its length in the last byte), then stored without a branch between them.
    uint32_t eight[8];
    unsigned missing = 0;
    for (int i = 0; i < 8; ++i) {
      std::memcpy(&eight[i], &forms[units[i]], sizeof eight[i]);
      if constexpr (std::endian::native != std::endian::little) {
        eight[i] = __builtin_bswap32(eight[i]);
      }
      missing |= (eight[i] >> 24) == 0;
    }
    if (missing == 0) {
      for (int i = 0; i < 8; ++i) {
        std::memcpy(o, &forms[units[i]], 4);
        o += eight[i] >> 24;
      }
      *out = o;
      return 8;
    }
  }
  const size_t n = stop == 0 ? 8 : static_cast<size_t>(__builtin_ctz(stop)) / 2;
  size_t taken = 0;
  for (; taken < n; ++taken) {
    WriteForm form;
    std::memcpy(&form, &forms[units[taken]], sizeof form);
    if (form.len == 0) break;
    std::memcpy(o, &form, 4);
    o += form.len;
  }
  *out = o;
  return taken;
}

// The target's line break written at `out` as `unit_size`-byte characters (1: UTF-8, 2:
// little-endian units); returns its length in bytes.
inline int WriteBreak(LineBreaks to, char* out, int unit_size) {
  auto put = [&](int i, char byte) {
    out[i * unit_size] = byte;
    if (unit_size == 2) out[i * 2 + 1] = 0;
  };
  if (to == LineBreaks::LF) {
    put(0, 0x0A);
    return unit_size;
  }
  put(0, 0x0D);
  if (to == LineBreaks::CR) return unit_size;
  put(1, 0x0A);
  return 2 * unit_size;
}

// The whole of a call from "UNICODE" to UTF-8 at the cursor, as UTF8.h says; `ssse3` chooses
// the kernels of Ssse3Kernels.h.
status_t UnicodeToUtf8(Cursor* c, int32* state, char substitute,
                       const LineBreakRewrite* line_breaks, bool ssse3);

// The whole of a call from UTF-8 to "UNICODE" at the cursor (after the mark), as UTF8.h says;
// `ssse3` chooses the kernel of Ssse3Kernels.h.
void WriteUnicode(Cursor* c, int32* state, char substitute, const LineBreakRewrite* line_breaks,
                  bool ssse3);

// Ends the rewriting of a text: the CR held back from an LF source is written, as `out_size`-byte
// characters. False when it does not fit (nothing written).
bool EndBreaks(const LineBreakRewrite& r, char* dst, int32* dstLen, int32* state, int out_size);

}  // namespace encoding_internal

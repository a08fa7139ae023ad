#include "platform/encoding/Ssse3Kernels.h"

#if defined(QB_SSSE3_KERNELS)
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

namespace encoding_internal {

namespace {

// For each pattern of eight bytes (bit i set where byte i is 0x80 or above), where the output
// takes its bytes from the two UTF-8 bytes worked out for each input byte: both for a byte of
// 0x80 or above, the second alone (the byte itself) for ASCII; -1 past the output's end.
struct Latin1Shuffles {
  alignas(16) int8_t pick[256][16];
  constexpr Latin1Shuffles() : pick() {
    for (int pattern = 0; pattern < 256; ++pattern) {
      int at = 0;
      for (int i = 0; i < 8; ++i) {
        if (pattern & (1 << i)) pick[pattern][at++] = static_cast<int8_t>(2 * i);
        pick[pattern][at++] = static_cast<int8_t>(2 * i + 1);
      }
      while (at < 16) pick[pattern][at++] = -1;
    }
  }
};
constexpr Latin1Shuffles LATIN1_SHUFFLES;

// For each place from 0 to 16, the shuffle that drops the byte there from sixteen (16: none).
struct ByteDrops {
  alignas(16) int8_t pick[17][16];
  constexpr ByteDrops() : pick() {
    for (int at = 0; at <= 16; ++at) {
      for (int i = 0; i < 16; ++i) {
        const int from = i < at ? i : i + 1;
        pick[at][i] = static_cast<int8_t>(from < 16 ? from : -1);
      }
    }
  }
};
constexpr ByteDrops BYTE_DROPS;

}  // namespace

// Sixteen bytes at a time: each byte b of 0x80 or above becomes 0xC0 | b >> 6 and b & 0xBF, and a
// shuffle drops the first of those for ASCII; each half of the sixteen goes out in one store.
void Latin1ToUtf8Ssse3(Cursor* c, size_t count) {
  const uint8_t* in = c->in;
  const uint8_t* const stop = in + count;
  char* out = c->out;
  const __m128i bit6 = _mm_set1_epi8(0x40);
  const __m128i low2 = _mm_set1_epi8(0x03);
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC0));
  while (stop - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      in += 16;
      out += 16;
      continue;
    }
    const __m128i above = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i first = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low2), lead);
    const __m128i second = _mm_andnot_si128(_mm_and_si128(above, bit6), v);
    const __m128i pairs_low = _mm_unpacklo_epi8(first, second);
    const __m128i pairs_high = _mm_unpackhi_epi8(first, second);
    const unsigned low_half = high & 0xFF, high_half = high >> 8;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(pairs_low, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                     LATIN1_SHUFFLES.pick[low_half]))));
    out += 8 + __builtin_popcount(low_half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(pairs_high, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                      LATIN1_SHUFFLES.pick[high_half]))));
    out += 8 + __builtin_popcount(high_half);
    in += 16;
  }
  // The last few bytes, one at a time.
  for (; in < stop; ++in) {
    if (*in < 0x80) {
      *out++ = static_cast<char>(*in);
    } else {
      *out++ = static_cast<char>(0xC0 | *in >> 6);
      *out++ = static_cast<char>(*in & 0xBF);
    }
  }
  c->in = stop;
  c->out = out;
}

// "UNICODE" units below U+0800 into UTF-8, eight at a time while the source holds sixteen bytes
// and the room sixteen: each unit u becomes 0xC0 | u >> 6 and 0x80 | (u & 0x3F), and the shuffle
// of "ISO-8859-1" drops the first of the two for ASCII. Stops before the first unit of U+0800 or
// above (every surrogate among them), leaving it to the caller; advances *in and *out past what
// it converted. With REWRITE, the line breaks are rewritten by `rule` on the way, as
// RewriteBreak does, but for a CR in the last unit of a block, also left to the caller (what
// follows it may lie past the source's end). Into LF, a block whose every CR is the first of a
// CR LF pair (the LF may start the next block), and that holds one CR at most, is taken whole
// with no branch on where its line break lies: a second shuffle drops the pair's CR, and an LF
// stays as it is.
template <bool REWRITE>
void Utf16Below800Ssse3(const uint8_t** in_at, const uint8_t* in_end, char** out_at,
                        const char* out_end, bool big_endian, const BreakRule* rule) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i two_byte_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i low5 = _mm_set1_epi16(0x1F);
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i lead = _mm_set1_epi16(0xC0);
  const __m128i continuation = _mm_set1_epi16(0x80);
  // The target's line break, stored as two bytes whatever its length.
  char line_break[2] = {0, 0};
  int break_len = 0;
  if (REWRITE) break_len = WriteBreak(rule->to, line_break, 1);
  const bool into_lf = REWRITE && rule->to == LineBreaks::LF;
  while (in_end - in >= 16 && out_end - out >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, ascii_bits), zero);
    const __m128i fits = _mm_cmpeq_epi16(_mm_and_si128(v, two_byte_bits), zero);
    // A bit for each unit, the first in bit 0: ASCII in the low eight, below U+0800 in the high.
    const unsigned kinds = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, fits)));
    const unsigned pattern = ~kinds & 0xFF;  // the units of two bytes
    const unsigned wide = ~kinds >> 8 & 0xFF;
    if ((wide & 1) != 0) break;  // the first unit is the caller's
    // Each unit's two bytes in its lane, the lead first; ASCII keeps its value as the second.
    const __m128i firsts = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low5), lead);
    const __m128i seconds = _mm_or_si128(
        _mm_and_si128(ascii, v), _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(v, low6),
                                                                      continuation)));
    const __m128i lanes = _mm_or_si128(firsts, _mm_slli_epi16(seconds, 8));
    const __m128i bytes = _mm_shuffle_epi8(
        lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(LATIN1_SHUFFLES.pick[pattern])));
    // A bit for each unit that is a CR, and for each that is an LF.
    unsigned crs = 0;
    unsigned lfs = 0;
    if (REWRITE) {
      const unsigned line_ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(
          _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)))));
      crs = line_ends & 0xFF;
      lfs = line_ends >> 8;
    }
    if (into_lf && wide == 0) {
      // The first unit of the next block as the ninth, where the source holds it.
      unsigned pairs_end = lfs;
      if (in_end - in >= 18) {
        pairs_end |= static_cast<unsigned>(UnitAt(in + 16, big_endian) == 0x0A) << 8;
      }
      if ((crs & ~(pairs_end >> 1)) == 0 && (crs & (crs - 1)) == 0) {
        const unsigned cr_unit = static_cast<unsigned>(__builtin_ctz(crs | 1u << 8));
        const unsigned drop_at =
            cr_unit + static_cast<unsigned>(__builtin_popcount(pattern & ((1u << cr_unit) - 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                     BYTE_DROPS.pick[drop_at]))));
        out += 8 + __builtin_popcount(pattern) - (crs != 0 ? 1 : 0);
        in += 16;
        continue;
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const unsigned stop = wide | crs | lfs;
    if (stop == 0) {
      // All eight taken: the next load does not wait for this one's verdict.
      out += 8 + __builtin_popcount(pattern);
      in += 16;
      continue;
    }
    const unsigned units = static_cast<unsigned>(__builtin_ctz(stop));
    out += units + static_cast<unsigned>(__builtin_popcount(pattern & ((1u << units) - 1)));
    in += 2 * units;
    if (!REWRITE || (((crs | lfs) >> units) & 1) == 0) break;  // a wide unit: the caller's
    // A line break, with at most fourteen bytes written of the sixteen of room.
    if (UnitAt(in, big_endian) == 0x0A) {
      std::memcpy(out, rule->lf_breaks ? line_break : "\n", 2);
      out += rule->lf_breaks ? break_len : 1;
      in += 2;
      continue;
    }
    if (units == 7) break;  // a CR whose next unit is past the block
    if (UnitAt(in + 2, big_endian) == 0x0A) {
      std::memcpy(out, line_break, 2);
      out += break_len;
      in += 4;
      continue;
    }
    std::memcpy(out, rule->cr_breaks ? line_break : "\r", 2);
    out += rule->cr_breaks ? break_len : 1;
    in += 2;
  }
  *in_at = in;
  *out_at = out;
}

template void Utf16Below800Ssse3<false>(const uint8_t**, const uint8_t*, char**, const char*, bool,
                                        const BreakRule*);
template void Utf16Below800Ssse3<true>(const uint8_t**, const uint8_t*, char**, const char*, bool,
                                       const BreakRule*);

}  // namespace encoding_internal
#endif

// Finding runs of ASCII sixteen bytes at a time, for the converters' fast paths. Internal to the
// encoding library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace encoding_internal {

// A bit for each of the sixteen bytes at `p` that is 0x80 or above, the first byte in bit 0.
inline unsigned HighBits16(const uint8_t* p) {
#if defined(__SSE2__)
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<unsigned>(p[i] >> 7) << i;
  return bits;
#endif
}

// How many of the sixteen bytes at `p` are below 0x80 before the first that is not (16 when
// none is).
inline size_t AsciiPrefix16(const uint8_t* p) {
  const unsigned high = HighBits16(p);
  return high == 0 ? 16 : static_cast<size_t>(__builtin_ctz(high));
}

// Copies the sixteen bytes at *in to *out (each with sixteen bytes to spare) and advances both
// past the bytes below 0x80 among them, up to the first that is not (all sixteen when none is):
// the bytes after those are written but not counted, for what follows to write again.
inline void CopyAsciiPrefix16(const uint8_t** in, char** out) {
  const size_t n = AsciiPrefix16(*in);
  std::memcpy(*out, *in, 16);
  *in += n;
  *out += n;
}

#if defined(__SSE2__)
// Writes the sixteen bytes at *in as sixteen little-endian two-byte units at *out (with 32 bytes
// to spare) and advances *in past `n` of them and *out past their units: the units after those
// are written but not counted, for what follows to write again.
inline void UnpackAscii16(const uint8_t** in, char** out, size_t n) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(*in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(*out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(*out + 16),
                   _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  *in += n;
  *out += 2 * n;
}
#endif

// Whether a third or more of the first 256 bytes from `in` (of as many as there are) are beyond
// ASCII, as in text of the scripts that are not Latin: where the vector kernels pay.
inline bool MostlyBeyondAscii(const uint8_t* in, const uint8_t* in_end) {
  const size_t sample = std::min<size_t>(256, static_cast<size_t>(in_end - in)) / 16 * 16;
  size_t beyond = 0;
#if defined(__SSE2__)
  // Each byte's count in its own lane (at most 16), summed at the end.
  __m128i counts = _mm_setzero_si128();
  for (size_t i = 0; i < sample; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(v, _mm_setzero_si128()));
  }
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  beyond = static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  for (size_t i = 0; i < sample; ++i) beyond += in[i] >> 7;
#endif
  return sample > 0 && beyond * 3 >= sample;
}

// The escape byte of "JIS" (ISO-2022-JP), which starts its escape sequences.
constexpr uint8_t ESC = 0x1B;

// How many of the sixteen bytes at p are below 0x80 and no ESC before the first that is (16 when
// none is).
inline size_t PlainPrefix16(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned stop = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8(ESC)))));
  return stop == 0 ? 16 : static_cast<size_t>(__builtin_ctz(stop));
#else
  size_t n = 0;
  while (n < 16 && p[n] < 0x80 && p[n] != ESC) ++n;
  return n;
#endif
}

// As CopyAsciiPrefix16, up to the first byte that is 0x80 or above or ESC.
inline void CopyPlainPrefix16(const uint8_t** in, char** out) {
  const size_t n = PlainPrefix16(*in);
  std::memcpy(*out, *in, 16);
  *in += n;
  *out += n;
}

// Copies the run of plain ASCII (no ESC) at *in sixteen bytes at a time, as CopyPlainPrefix16,
// while the source and the room hold sixteen bytes more: up to the run's end, or to fewer than
// sixteen bytes before `in_end` or `out_end`.
inline void CopyPlainRun(const uint8_t** in, const uint8_t* in_end, char** out,
                         const char* out_end) {
  while (in_end - *in >= 16 && out_end - *out >= 16) {
    const uint8_t* const run = *in;
    CopyPlainPrefix16(in, out);
    if (*in - run < 16) break;
  }
}

// The number of bytes below 0x80 from `p`, at most `limit`.
inline size_t AsciiRun(const uint8_t* p, size_t limit) {
  size_t n = 0;
  while (n + 16 <= limit) {
    const size_t prefix = AsciiPrefix16(p + n);
    n += prefix;
    if (prefix < 16) return n;
  }
  while (n < limit && p[n] < 0x80) ++n;
  return n;
}

}  // namespace encoding_internal

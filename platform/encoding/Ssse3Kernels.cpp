#include "platform/encoding/Ssse3Kernels.h"

#if defined(QB_SSSE3_KERNELS)
#include <immintrin.h>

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

// For each pair of nibbles (bit i of the low one and of the high one for unit i of four), how many
// UTF-8 bytes unit i gives: 1 for neither bit, 2 for the low alone, 3 for both, 0 for the high
// alone (a unit dropped, or one left to the caller); and the shuffle that takes those bytes from
// the unit's four-byte lane, in order, with -1 past the output's end.
struct Utf8Lanes {
  alignas(16) int8_t pick[256][16];
  uint8_t len[256];
  constexpr Utf8Lanes() : pick(), len() {
    for (int index = 0; index < 256; ++index) {
      int at = 0;
      for (int i = 0; i < 4; ++i) {
        const bool low = (index >> i & 1) != 0;
        const bool high = (index >> (4 + i) & 1) != 0;
        const int bytes = low ? (high ? 3 : 2) : (high ? 0 : 1);
        for (int k = 0; k < bytes; ++k) pick[index][at++] = static_cast<int8_t>(4 * i + k);
      }
      len[index] = static_cast<uint8_t>(at);
      while (at < 16) pick[index][at++] = -1;
    }
  }
};
constexpr Utf8Lanes UTF8_LANES;

// For each pattern of which of the twelve bytes after a first are not continuation bytes (bit i
// for byte i + 1), the characters of one to three bytes that start at the first byte and end
// within the thirteen: at most four, up to the first longer than three bytes. `pick` puts each
// one's bytes into a lane of four, its last byte first and zeros after its lead; `ends[k]` is
// where character k ends, and `count` how many there are.
struct Utf8Starts {
  alignas(16) int8_t pick[4096][16];
  uint8_t ends[4096][4];
  uint8_t count[4096];
  uint8_t whole[4096];  // where the last of them ends, 0 for none
  constexpr Utf8Starts() : pick(), ends(), count(), whole() {
    for (int index = 0; index < 4096; ++index) {
      for (int i = 0; i < 16; ++i) pick[index][i] = -1;
      int start = 0;
      int n = 0;
      while (n < 4) {
        int end = start + 1;
        while (end <= 12 && (index >> (end - 1) & 1) == 0) ++end;
        if (end > 12 || end - start > 3) break;
        for (int k = 0; k < end - start; ++k) {
          pick[index][4 * n + k] = static_cast<int8_t>(end - 1 - k);
        }
        ends[index][n] = static_cast<uint8_t>(end);
        start = end;
        ++n;
      }
      count[index] = static_cast<uint8_t>(n);
      whole[index] = static_cast<uint8_t>(start);
    }
  }
};
constexpr Utf8Starts UTF8_STARTS;

// For each pattern of eight bytes (bit i set where byte i is kept), the shuffle that packs the
// kept bytes to the front, in order, with -1 after them.
struct BytePacks {
  alignas(16) int8_t pick[256][16];
  constexpr BytePacks() : pick() {
    for (int pattern = 0; pattern < 256; ++pattern) {
      int at = 0;
      for (int i = 0; i < 8; ++i) {
        if (pattern & (1 << i)) pick[pattern][at++] = static_cast<int8_t>(i);
      }
      while (at < 16) pick[pattern][at++] = -1;
    }
  }
};
constexpr BytePacks BYTE_PACKS;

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

// "UNICODE" units into UTF-8, eight at a time while the source holds sixteen bytes and the room
// sixteen. A block of units below U+0800 is written by the shuffle of "ISO-8859-1": each unit u
// becomes 0xC0 | u >> 6 and 0x80 | (u & 0x3F), and the first of the two is dropped for ASCII.
// Any other block (a unit of U+0800 or above, or with REWRITE a line break) takes each unit's
// whole form, of one to three bytes, into a lane of four, and two shuffles of four lanes write
// them; with REWRITE the line breaks are rewritten in the same lanes, as RewriteBreak does: a
// line break becomes the target's (a form of one or two bytes), the CR of a CR LF pair gives no
// byte and its LF the line break. A CR in the last unit of a block is left for the next block
// (what follows it decides), and a block stops before its first surrogate, which the caller
// takes, as it takes the first unit when the source or the room runs short. Into LF, a block
// of units below U+0800 whose every CR is the first of a CR LF pair (the LF may start the next
// block), and that holds one CR at most, is taken whole by one shuffle: a second drops the CR.
// Advances *in and *out past what it converted.
template <bool REWRITE>
void Utf16ToUtf8Ssse3(const uint8_t** in_at, const uint8_t* in_end, char** out_at,
                      const char* out_end, bool big_endian, const BreakRule* rule) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i two_byte_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i low5 = _mm_set1_epi16(0x1F);
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i lead = _mm_set1_epi16(0xC0);
  const __m128i lead3 = _mm_set1_epi16(0xE0);
  const __m128i continuation = _mm_set1_epi16(0x80);
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  // The target's line break, as one or two bytes of a unit's lane; a CR or LF that stays one
  // keeps its own byte.
  char line_break[2] = {0, 0};
  int break_len = 1;
  if (REWRITE) break_len = WriteBreak(rule->to, line_break, 1);
  const __m128i break_first = _mm_set1_epi16(static_cast<uint8_t>(line_break[0]));
  const __m128i break_second = _mm_set1_epi16(static_cast<uint8_t>(line_break[1]));
  const __m128i every = _mm_set1_epi16(-1);
  const __m128i lf_breaks = REWRITE && rule->lf_breaks ? every : zero;
  const __m128i cr_breaks = REWRITE && rule->cr_breaks ? every : zero;
  const unsigned two_byte_breaks = break_len == 2 ? 0xFF : 0;
  const bool into_lf = REWRITE && rule->to == LineBreaks::LF;
  while (in_end - in >= 16 && out_end - out >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, ascii_bits), zero);
    const __m128i fits = _mm_cmpeq_epi16(_mm_and_si128(v, two_byte_bits), zero);
    // A bit for each unit, the first in bit 0: ASCII in the low eight, below U+0800 in the high.
    const unsigned kinds = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, fits)));
    const unsigned pattern = ~kinds & 0xFF;  // the units of two bytes or more
    const unsigned wide = ~kinds >> 8 & 0xFF;
    // Each unit's lead, the first of two bytes for a unit below U+0800, and its last byte.
    const __m128i firsts = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low5), lead);
    const __m128i lasts = _mm_or_si128(_mm_and_si128(v, low6), continuation);
    // The CRs and LFs, as lanes and as a bit for each unit.
    __m128i crv = zero, lfv = zero;
    unsigned crs = 0;
    unsigned lfs = 0;
    if (REWRITE) {
      crv = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D));
      lfv = _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A));
      const unsigned line_ends =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(crv, lfv)));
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
        const __m128i seconds =
            _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, lasts));
        const __m128i lanes = _mm_or_si128(firsts, _mm_slli_epi16(seconds, 8));
        const __m128i bytes = _mm_shuffle_epi8(
            lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(LATIN1_SHUFFLES.pick[pattern])));
        const unsigned cr_unit = static_cast<unsigned>(__builtin_ctz(crs | 1u << 8));
        const unsigned drop_at =
            cr_unit + static_cast<unsigned>(__builtin_popcount(pattern & ((1u << cr_unit) - 1)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_shuffle_epi8(
                bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(BYTE_DROPS.pick[drop_at]))));
        out += 8 + __builtin_popcount(pattern) - (crs != 0 ? 1 : 0);
        in += 16;
        continue;
      }
    }
    if (wide == 0 && (crs | lfs) == 0) {
      // ASCII keeps its value as the second byte.
      const __m128i seconds = _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, lasts));
      const __m128i lanes = _mm_or_si128(firsts, _mm_slli_epi16(seconds, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                   LATIN1_SHUFFLES.pick[pattern]))));
      // All eight taken: the next load does not wait for this one's verdict.
      out += 8 + __builtin_popcount(pattern);
      in += 16;
      continue;
    }
    // Each unit's whole form in a lane of its own. The units taken: those before the first
    // surrogate, and not a CR in the last place.
    const unsigned surrogates =
        static_cast<unsigned>(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v, two_byte_bits), surrogate), zero))) &
        0xFF;
    if (out_end - out < 32) break;  // the caller's
    // All eight taken unless a unit stops the block, so that the next load waits for no
    // verdict on this one in the common case.
    unsigned taken = 8;
    if (surrogates != 0 || (REWRITE && (crs & 0x80) != 0)) {
      taken = static_cast<unsigned>(__builtin_ctz(surrogates | 0x100));
      if (REWRITE && taken == 8) taken = 7;
      if (taken == 0) break;  // the caller's
    }
    const __m128i widev = _mm_andnot_si128(fits, every);
    __m128i b0 = _mm_or_si128(
        _mm_and_si128(widev, _mm_or_si128(_mm_srli_epi16(v, 12), lead3)),
        _mm_andnot_si128(widev,
                         _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, firsts))));
    const __m128i mids = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low6), continuation);
    __m128i b1 = _mm_or_si128(_mm_and_si128(widev, mids), _mm_andnot_si128(widev, lasts));
    unsigned dropped = 0;
    unsigned breaks = 0;
    if (REWRITE) {
      // The next unit's LF for each unit (none for the last), the last unit's CR for each.
      const __m128i lf_next = _mm_srli_si128(lfv, 2);
      const __m128i cr_before = _mm_slli_si128(crv, 2);
      const __m128i drops = _mm_and_si128(crv, lf_next);
      const __m128i becomes_break =
          _mm_or_si128(_mm_and_si128(lfv, _mm_or_si128(lf_breaks, cr_before)),
                       _mm_andnot_si128(lf_next, _mm_and_si128(crv, cr_breaks)));
      b0 = _mm_or_si128(_mm_and_si128(becomes_break, break_first),
                        _mm_andnot_si128(becomes_break, b0));
      b1 = _mm_or_si128(_mm_and_si128(becomes_break, break_second),
                        _mm_andnot_si128(becomes_break, b1));
      const unsigned marks =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(drops, becomes_break)));
      dropped = marks & 0xFF;
      breaks = marks >> 8;
    }
    const unsigned left = 0xFF << taken & 0xFF;
    const unsigned low_bits = (pattern | (breaks & two_byte_breaks)) & ~left;
    const unsigned high_bits = wide | dropped | left;
    const __m128i firsts16 = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
    const unsigned index0 = (low_bits & 0xF) | (high_bits & 0xF) << 4;
    const unsigned index1 = low_bits >> 4 | (high_bits & 0xF0);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(
            _mm_unpacklo_epi16(firsts16, lasts),
            _mm_load_si128(reinterpret_cast<const __m128i*>(UTF8_LANES.pick[index0]))));
    out += UTF8_LANES.len[index0];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(
            _mm_unpackhi_epi16(firsts16, lasts),
            _mm_load_si128(reinterpret_cast<const __m128i*>(UTF8_LANES.pick[index1]))));
    out += UTF8_LANES.len[index1];
    in += taken == 8 ? 16 : 2 * taken;
  }
  *in_at = in;
  *out_at = out;
}

namespace {

// The code points of the characters that `lanes` holds as UTF8_STARTS puts them, and a bit for
// each lane that holds no character: bytes whose code point's shortest form is not the lane's
// bytes, or a surrogate.
QB_SSSE3_TARGET inline __attribute__((always_inline)) __m128i CodePoints(__m128i lanes,
                                                                         unsigned* rejected) {
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i continuation = _mm_set1_epi32(0x80);
  const __m128i code =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(lanes, _mm_set1_epi32(0x7F)),
                                _mm_and_si128(_mm_srli_epi32(lanes, 2), _mm_set1_epi32(0xFC0))),
                   _mm_and_si128(_mm_srli_epi32(lanes, 4), _mm_set1_epi32(0xF000)));
  // The shortest form of each lane's code point, the last byte lowest, as the lane holds it.
  const __m128i lasts = _mm_or_si128(_mm_and_si128(code, low6), continuation);
  const __m128i two = _mm_or_si128(
      _mm_slli_epi32(_mm_or_si128(_mm_srli_epi32(code, 6), _mm_set1_epi32(0xC0)), 8), lasts);
  const __m128i three = _mm_or_si128(
      _mm_or_si128(
          _mm_slli_epi32(_mm_or_si128(_mm_srli_epi32(code, 12), _mm_set1_epi32(0xE0)), 16),
          _mm_slli_epi32(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(code, 6), low6), continuation),
                         8)),
      lasts);
  const __m128i one_byte = _mm_cmplt_epi32(code, _mm_set1_epi32(0x80));
  const __m128i two_bytes = _mm_cmplt_epi32(code, _mm_set1_epi32(0x800));
  const __m128i shortest =
      _mm_or_si128(_mm_and_si128(one_byte, code),
                   _mm_andnot_si128(one_byte, _mm_or_si128(_mm_and_si128(two_bytes, two),
                                                           _mm_andnot_si128(two_bytes, three))));
  const __m128i surrogates =
      _mm_cmpeq_epi32(_mm_and_si128(code, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
  const __m128i bad =
      _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi32(shortest, lanes), _mm_set1_epi32(-1)), surrogates);
  *rejected = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(bad)));
  return code;
}

}  // namespace

// UTF-8 into little-endian units while the source holds sixteen bytes and the room thirty-two.
// Sixteen bytes of ASCII become sixteen units by one unpacking; otherwise the next four
// characters of one to three bytes are found by a table of where the characters start, put into
// lanes by one shuffle and their code points worked out in the lanes. A lane is a character when
// its code point's shortest form is the lane's bytes and no surrogate, so that every byte that is
// not valid UTF-8 (and every character of four bytes) stops the block before it, for the caller.
// Where the source holds 64 bytes, where characters start is found for all of them at once, and
// the next block's place follows from that alone (not from the verdict on this one's
// characters, which only a rare fault changes); with REWRITE the line breaks among them are
// rewritten as RewriteBreak does. Else a block of sixteen is judged on its own and, with REWRITE,
// stops before an LF or a CR. Advances *in and *out past the characters converted.
template <bool REWRITE>
void Utf8ToUtf16Ssse3(const uint8_t** in_at, const uint8_t* in_end, char** out_at,
                      const char* out_end, const BreakRule* rule) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m128i zero = _mm_setzero_si128();
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i units = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  // The target's line break as little-endian units, padded to four bytes.
  char line_break[4] = {0, 0, 0, 0};
  int break_len = 0;
  if (REWRITE) break_len = WriteBreak(rule->to, line_break, 2);
  static const char LF_UNIT[4] = {0x0A, 0, 0, 0};
  static const char CR_UNIT[4] = {0x0D, 0, 0, 0};
  auto breaks_of = [](__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)))));
  };
  while (in_end - in >= 16 && out_end - out >= 32) {
    // Runs of 64 bytes, each block of at most sixteen bytes writing at most 32 (and each line
    // break at most four), up to the first block that is not all characters.
    while (in_end - in >= 64 && out_end - out >= (REWRITE ? 4 : 2) * 64 + 32) {
      uint64_t high = 0, continuations = 0, breaks = 0;
      for (int j = 0; j < 4; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
        high |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * j);
        continuations |= static_cast<uint64_t>(static_cast<unsigned>(
                             _mm_movemask_epi8(_mm_cmplt_epi8(v, below_lead))))
                         << (16 * j);
        if (REWRITE) breaks |= static_cast<uint64_t>(breaks_of(v)) << (16 * j);
      }
      const uint64_t starts = ~continuations;
      // The blocks are taken up to the next line break, which is rewritten on its own.
      size_t limit = breaks == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(breaks));
      size_t pos = 0;
      bool regular = true;
      while (pos <= 48) {
        if (REWRITE && pos == limit) {
          if (in[pos] == 0x0A) {
            std::memcpy(out, rule->lf_breaks ? line_break : LF_UNIT, 4);
            out += rule->lf_breaks ? break_len : 2;
            ++pos;
          } else if (in[pos + 1] == 0x0A) {  // within the run: pos is at most 48
            std::memcpy(out, line_break, 4);
            out += break_len;
            pos += 2;
          } else {
            std::memcpy(out, rule->cr_breaks ? line_break : CR_UNIT, 4);
            out += rule->cr_breaks ? break_len : 2;
            ++pos;
          }
          const uint64_t later = breaks & ~0ull << pos;
          limit = later == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(later));
          continue;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos));
        // A run of four bytes of ASCII or more goes out as it is, unpacked.
        const size_t ascii =
            static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high >> pos) | 0x10000));
        if (ascii >= 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
          const size_t n = REWRITE && pos + ascii > limit ? limit - pos : ascii;
          pos += n;
          out += 2 * n;
          continue;
        }
        const unsigned index = static_cast<unsigned>(starts >> (pos + 1)) & 0xFFF;
        unsigned advance = UTF8_STARTS.whole[index];
        unsigned count = UTF8_STARTS.count[index];
        unsigned rejected;
        const __m128i code = CodePoints(
            _mm_shuffle_epi8(
                v, _mm_load_si128(reinterpret_cast<const __m128i*>(UTF8_STARTS.pick[index]))),
            &rejected);
        if (REWRITE && pos + advance > limit) {
          // The characters before the line break (it starts one of its own), the first taken
          // to start where the block does, as the lanes take it.
          count = static_cast<unsigned>(
              __builtin_popcountll((starts >> pos | 1) & ((1ull << (limit - pos)) - 1)));
          advance = static_cast<unsigned>(limit - pos);
          rejected &= (1u << count) - 1;
        }
        if (advance == 0 || rejected != 0) {
          regular = false;
          break;  // the block is left to the steps below
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(code, units));
        pos += advance;
        out += 2 * count;
      }
      in += pos;
      if (!regular) break;
    }
    if (in_end - in < 16 || out_end - out < 32) break;
    // One block of sixteen bytes, with the verdict on each character.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const unsigned breaks = REWRITE ? breaks_of(v) : 0;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
      if (breaks == 0) {
        in += 16;
        out += 32;
        continue;
      }
      const unsigned before = static_cast<unsigned>(__builtin_ctz(breaks));
      in += before;
      out += 2 * before;
      break;
    }
    // Continuation bytes are those from 0x80 to 0xBF, below 0xC0 taken as signed.
    const unsigned starts =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, below_lead))) & 0xFFFF;
    const unsigned index = starts >> 1 & 0xFFF;
    unsigned rejected;
    const __m128i code = CodePoints(
        _mm_shuffle_epi8(v,
                         _mm_load_si128(reinterpret_cast<const __m128i*>(UTF8_STARTS.pick[index]))),
        &rejected);
    unsigned taken = UTF8_STARTS.count[index];
    const unsigned valid = static_cast<unsigned>(__builtin_ctz(rejected | 0x10));
    if (valid < taken) taken = valid;
    if (REWRITE && breaks != 0) {
      const unsigned before = static_cast<unsigned>(__builtin_ctz(breaks));
      const unsigned characters =
          static_cast<unsigned>(__builtin_popcount((starts | 1) & ((1u << before) - 1)));
      if (characters < taken) taken = characters;
    }
    if (taken == 0) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(code, units));
    in += UTF8_STARTS.ends[index][taken - 1];
    out += 2 * taken;
  }
  *in_at = in;
  *out_at = out;
}

namespace {

// The leads of two-byte forms that the kernels of UTF-8 into a single-byte page look characters
// up by at a time: two or four consecutive ones, and the page's bytes for their 128 or 256 code
// points (0 for a code point that the page lacks, or that it writes as 0x00, which the kernels
// leave to the caller), from below_800.
struct LeadWindow {
  unsigned first = 0;  // none yet
  unsigned width = 2;
  alignas(32) uint8_t bytes[256];

  // Moves the window to take the leads from `lowest` to `highest` (0xC2 to 0xDF); false, with
  // the window left as it was, when they lie too far apart.
  bool Take(const uint16_t* below_800, unsigned lowest, unsigned highest) {
    if (highest - lowest > 3) return false;
    width = highest - lowest > 1 ? 4 : 2;
    first = lowest < 0xE0 - width ? lowest : 0xE0 - width;
    const uint16_t* from = below_800 + (first - 0xC0) * 64;
    for (unsigned i = 0; i < 64 * width; ++i) {
      bytes[i] = static_cast<uint8_t>(from[i] == 0 ? 0 : from[i] - 1);
    }
    return true;
  }
};

// For a block whose leads at the continuation bytes marked in `marks` fall outside the window:
// moves the window to them and returns false, or, where they lie too far apart for one (a sign
// of Latin-1 among the letters of another script, say), keeps it, puts each marked continuation
// byte's character's byte in the page (0 for none) into `looked`, one at a time, and returns true.
bool MoveWindowOrLookUpEach(const uint16_t* below_800, const uint8_t* leads, const uint8_t* own,
                            uint64_t marks, LeadWindow* window, uint8_t* looked) {
  unsigned lowest = 0xFF, highest = 0;
  for (uint64_t rest = marks; rest != 0; rest &= rest - 1) {
    const unsigned lead = leads[__builtin_ctzll(rest)];
    lowest = lead < lowest ? lead : lowest;
    highest = lead > highest ? lead : highest;
  }
  if (window->Take(below_800, lowest, highest)) return false;
  for (; marks != 0; marks &= marks - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctzll(marks));
    const unsigned entry = below_800[(leads[i] & 0x1F) << 6 | (own[i] & 0x3F)];
    looked[i] = static_cast<uint8_t>(entry == 0 ? 0 : entry - 1);
  }
  return true;
}

// Looks up each byte of `index` (0 to 16 * N - 1 where it matters) in N times sixteen bytes of
// `table`: a shuffle takes its sixteen when the subtractions before it have brought the index to
// 0-15, whose low nibble adding 0x70 keeps; an index still above 15, or already below 0, gets
// its top bit set by that addition, and gives 0.
template <int N>
QB_SSSE3_TARGET inline __attribute__((always_inline)) __m128i LookUp(const uint8_t* table,
                                                                     __m128i index) {
  __m128i bytes = _mm_setzero_si128();
  for (int k = 0; k < N; ++k) {
    const __m128i part = _mm_load_si128(reinterpret_cast<const __m128i*>(table + 16 * k));
    bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(part, _mm_adds_epu8(index, _mm_set1_epi8(0x70))));
    index = _mm_sub_epi8(index, _mm_set1_epi8(16));
  }
  return bytes;
}

// Writes the bytes of `v` that `kept` marks (bit i for byte i), in order, at `out` (with sixteen
// bytes of room), each half of eight by one store; returns how many.
QB_SSSE3_TARGET inline __attribute__((always_inline)) size_t PackKept(__m128i v, unsigned kept,
                                                                      char* out) {
  const unsigned low = kept & 0xFF, high = kept >> 8 & 0xFF;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                           BYTE_PACKS.pick[low]))));
  const size_t first = static_cast<size_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + first),
                   _mm_shuffle_epi8(_mm_srli_si128(v, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                              BYTE_PACKS.pick[high]))));
  return first + static_cast<size_t>(__builtin_popcount(high));
}

}  // namespace

// UTF-8 of one and two bytes into a single-byte page, sixteen bytes at a time at fixed steps. A
// block is taken when every byte of 0x80 or above is either the lead of a two-byte form (0xC2 to
// 0xDF) followed by a continuation byte, or that continuation byte (a lead in the last place
// pairs with the next block's first byte), and when the page has each of its characters. The
// characters are looked up in a LeadWindow by each continuation byte's six bits and its lead's
// place in the window, sixteen at a time; the window moves to a block's leads when they fall
// outside it, and a block whose leads lie too far apart for one is looked up one character at a
// time. ASCII keeps its byte, the leads are dropped. Since the blocks follow at fixed steps, none
// waits for the verdict on the one before, only for where its output goes.
void Utf8ToSingleByteSsse3(const uint16_t* below_800, const uint8_t** in_at,
                           const uint8_t* in_end, char** out_at, const char* out_end) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m128i zero = _mm_setzero_si128();
  // Signed, the continuation bytes are those below 0xC0, the leads of two bytes from 0xC2 to 0xDF.
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i above_c1 = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i below_e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  LeadWindow window;
  __m128i before = zero;  // the block before, whose last byte may lead this one's first
  unsigned carry = 0;     // whether it does
  while (in_end - in >= 16 && out_end - out >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((high | carry) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      in += 16;
      out += 16;
      before = v;
      continue;
    }
    const __m128i continuations = _mm_cmplt_epi8(v, below_lead);
    const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(continuations));
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, above_c1), _mm_cmplt_epi8(v, below_e0))));
    if ((cont | leads) != high || cont != ((leads << 1 | carry) & 0xFFFF)) break;  // the caller's
    // Each continuation byte's lead, at the continuation byte's place, and that lead's place in
    // the window (moved, or the block looked up one character at a time, when the leads fall
    // outside it).
    const __m128i lead_of = _mm_alignr_epi8(v, before, 15);
    __m128i place = _mm_sub_epi8(lead_of, _mm_set1_epi8(static_cast<char>(window.first)));
    const __m128i beyond = _mm_set1_epi8(static_cast<char>(-static_cast<int>(window.width)));
    __m128i bytes = zero;
    bool looked_up = false;
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(
             _mm_cmpeq_epi8(_mm_and_si128(place, beyond), zero), continuations))) != 0)) {
      alignas(16) uint8_t lead_bytes[16], own[16], looked[16] = {};
      _mm_store_si128(reinterpret_cast<__m128i*>(lead_bytes), lead_of);
      _mm_store_si128(reinterpret_cast<__m128i*>(own), v);
      looked_up = MoveWindowOrLookUpEach(below_800, lead_bytes, own, cont, &window, looked);
      bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(looked));
      place = _mm_sub_epi8(lead_of, _mm_set1_epi8(static_cast<char>(window.first)));
    }
    if (!looked_up) {
      // The index into the window: the lead's place above the continuation byte's six bits.
      const __m128i index =
          _mm_or_si128(_mm_and_si128(v, _mm_set1_epi8(0x3F)),
                       _mm_and_si128(_mm_slli_epi16(place, 6), _mm_set1_epi8(static_cast<char>(0xC0))));
      bytes = window.width == 2 ? LookUp<8>(window.bytes, index) : LookUp<16>(window.bytes, index);
    }
    // A character that the page lacks looks up 0: the caller's.
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) & cont) != 0) break;
    const __m128i result =
        _mm_or_si128(_mm_and_si128(continuations, bytes), _mm_andnot_si128(continuations, v));
    out += PackKept(result, ~leads & 0xFFFF, out);
    in += 16;
    before = v;
    carry = leads >> 15;
  }
  // A lead that ends the last block taken is left with the block that it leads.
  *in_at = in - carry;
  *out_at = out;
}

namespace {

// LookUp for 32 bytes, each lane looked up in the same table.
template <int N>
QB_AVX2_TARGET inline __attribute__((always_inline)) __m256i LookUp32(const uint8_t* table,
                                                                      __m256i index) {
  __m256i bytes = _mm256_setzero_si256();
  for (int k = 0; k < N; ++k) {
    const __m256i part =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    bytes = _mm256_or_si256(
        bytes, _mm256_shuffle_epi8(part, _mm256_adds_epu8(index, _mm256_set1_epi8(0x70))));
    index = _mm256_sub_epi8(index, _mm256_set1_epi8(16));
  }
  return bytes;
}

}  // namespace

// The same as Utf8ToSingleByteSsse3, 32 bytes at a time.
void Utf8ToSingleByteAvx2(const uint16_t* below_800, const uint8_t** in_at,
                          const uint8_t* in_end, char** out_at, const char* out_end) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i below_lead = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i above_c1 = _mm256_set1_epi8(static_cast<char>(0xC1));
  const __m256i below_e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
  LeadWindow window;
  __m256i before = zero;
  uint64_t carry = 0;
  while (in_end - in >= 32 && out_end - out >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if ((high | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      in += 32;
      out += 32;
      before = v;
      continue;
    }
    const __m256i continuations = _mm256_cmpgt_epi8(below_lead, v);
    const uint64_t cont = static_cast<uint32_t>(_mm256_movemask_epi8(continuations));
    const uint64_t leads = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpgt_epi8(v, above_c1), _mm256_cmpgt_epi8(below_e0, v))));
    if ((cont | leads) != high || cont != ((leads << 1 | carry) & 0xFFFFFFFF)) break;
    // The byte before each, across the two lanes and from the block before.
    const __m256i lead_of =
        _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
    __m256i place = _mm256_sub_epi8(lead_of, _mm256_set1_epi8(static_cast<char>(window.first)));
    const __m256i beyond = _mm256_set1_epi8(static_cast<char>(-static_cast<int>(window.width)));
    __m256i bytes = zero;
    bool looked_up = false;
    if ((static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(
             _mm256_cmpeq_epi8(_mm256_and_si256(place, beyond), zero), continuations))) != 0)) {
      alignas(32) uint8_t lead_bytes[32], own[32], looked[32] = {};
      _mm256_store_si256(reinterpret_cast<__m256i*>(lead_bytes), lead_of);
      _mm256_store_si256(reinterpret_cast<__m256i*>(own), v);
      looked_up = MoveWindowOrLookUpEach(below_800, lead_bytes, own, cont, &window, looked);
      bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(looked));
      place = _mm256_sub_epi8(lead_of, _mm256_set1_epi8(static_cast<char>(window.first)));
    }
    if (!looked_up) {
      const __m256i index = _mm256_or_si256(
          _mm256_and_si256(v, _mm256_set1_epi8(0x3F)),
          _mm256_and_si256(_mm256_slli_epi16(place, 6), _mm256_set1_epi8(static_cast<char>(0xC0))));
      bytes = window.width == 2 ? LookUp32<8>(window.bytes, index)
                                : LookUp32<16>(window.bytes, index);
    }
    if ((static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, zero))) & cont) != 0) {
      break;
    }
    const __m256i result = _mm256_blendv_epi8(v, bytes, continuations);
    const uint32_t kept = ~static_cast<uint32_t>(leads);
    out += PackKept(_mm256_castsi256_si128(result), kept & 0xFFFF, out);
    out += PackKept(_mm256_extracti128_si256(result, 1), kept >> 16, out);
    in += 32;
    before = v;
    carry = leads >> 31;
  }
  *in_at = in - carry;
  *out_at = out;
}

// One single-byte page into another, sixteen bytes at a time: ASCII as it is, the bytes of
// 0x80 and above looked up in the 128 of `high` with eight shuffles, as the kernels above look
// up a window. Stops before a block where one of them looks up 0 (a byte that has no
// equivalent), for the caller.
size_t PageToPageSsse3(const uint8_t* high, const uint8_t* in, size_t count, char* out) {
  alignas(16) uint8_t table[128];
  std::memcpy(table, high, sizeof table);
  size_t done = 0;
  for (; count - done >= 16; done += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const unsigned above = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (above == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), v);
      continue;
    }
    // ASCII becomes an index of 0x80 and above, which looks up 0.
    const __m128i bytes = LookUp<8>(table, _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))));
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) &
         above) != 0) {
      break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_or_si128(bytes, _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), v)));
  }
  return done;
}

// The same, 32 bytes at a time with AVX2.
size_t PageToPageAvx2(const uint8_t* high, const uint8_t* in, size_t count, char* out) {
  alignas(32) uint8_t table[128];
  std::memcpy(table, high, sizeof table);
  size_t done = 0;
  for (; count - done >= 32; done += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const uint32_t above = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (above == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), v);
      continue;
    }
    const __m256i bytes =
        LookUp32<8>(table, _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80))));
    if ((static_cast<uint32_t>(_mm256_movemask_epi8(
             _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()))) &
         above) != 0) {
      break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                        _mm256_blendv_epi8(v, bytes, v));
  }
  return done;
}

template void Utf8ToUtf16Ssse3<false>(const uint8_t**, const uint8_t*, char**, const char*,
                                      const BreakRule*);
template void Utf8ToUtf16Ssse3<true>(const uint8_t**, const uint8_t*, char**, const char*,
                                     const BreakRule*);

template void Utf16ToUtf8Ssse3<false>(const uint8_t**, const uint8_t*, char**, const char*, bool,
                                      const BreakRule*);
template void Utf16ToUtf8Ssse3<true>(const uint8_t**, const uint8_t*, char**, const char*, bool,
                                     const BreakRule*);

}  // namespace encoding_internal
#endif

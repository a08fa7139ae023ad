#include "core/lineas.h"

#include <algorithm>
#include <cstring>

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

std::atomic<bool> g_avx2_allowed{true};
std::atomic<bool> g_shuffles_allowed{true};

// Whether CR LF pairs are packed into LF, and LF spread into CR LF, by byte shuffles (SSSE3).
bool PacksByShuffles() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return has && g_shuffles_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Copies n < 16 bytes with a few fixed-size moves instead of a call.
inline void CopyShort(char* o, const unsigned char* p, int n) {
  if (n >= 8) {
    std::memcpy(o, p, 8);
    std::memcpy(o + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(o, p, 4);
    std::memcpy(o + n - 4, p + n - 4, 4);
  } else {
    for (int i = 0; i < n; ++i) o[i] = static_cast<char>(p[i]);
  }
}

// Copies the bytes from p up to the next LF or CR (or end) to *o and advances both; returns
// where it stopped. Most bytes of a text are neither, so they are looked at and moved sixteen
// at a time where the processor allows; exactly the bytes of the run are written.
inline const unsigned char* CopyRun(const unsigned char* p, const unsigned char* end, char** o) {
  char* out = *o;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      p += 16;
      continue;
    }
    int run = __builtin_ctz(static_cast<unsigned>(mask));
    CopyShort(out, p, run);
    *o = out + run;
    return p + run;
  }
#endif
  while (p < end && *p != 0x0A && *p != 0x0D) *out++ = static_cast<char>(*p++);
  *o = out;
  return p;
}

// From a CR LF source into LF, where the processor has no SSSE3: the bytes from p copied
// sixteen at a time to *o while every chunk of sixteen holds at most one CR, the first half of a
// pair inside it (each LF is a line break and stays as it is; the CR of a pair is dropped), and
// at least sixteen more bytes follow it; returns where it stopped. Advances *o past what it
// wrote (it may write up to 32 bytes ahead).
inline const unsigned char* CopyPairsToLfSse2(const unsigned char* p, const unsigned char* end,
                                              char** o) {
#if defined(__SSE2__)
  char* out = *o;
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (end - p >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    if (crs == 0) {
      out += 16;
      p += 16;
      continue;
    }
    const int i = __builtin_ctz(crs);
    if ((crs & (crs - 1)) != 0 || i == 15 || p[i + 1] != 0x0A) break;
    // The bytes after the CR move up by one.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)));
    out += 15;
    p += 16;
  }
  *o = out;
#else
  (void)end;
  (void)o;
#endif
  return p;
}

#if defined(__x86_64__)
// For each set of bytes of eight dropped (bit k for byte k), where the kept ones are, in order;
// the rest of the eight entries repeat the last byte.
struct PackTable {
  uint8_t kept[256][8];
  constexpr PackTable() : kept{} {
    for (int dropped = 0; dropped < 256; ++dropped) {
      int n = 0;
      for (int k = 0; k < 8; ++k) {
        if ((dropped >> k & 1) == 0) kept[dropped][n++] = static_cast<uint8_t>(k);
      }
      for (int k = n; k < 8; ++k) kept[dropped][k] = 7;
    }
  }
};
constexpr PackTable PACK;
#endif

// From a CR LF source into LF: the bytes from p copied to *o sixteen at a time while every CR
// of a chunk of sixteen is the first half of a pair (each LF is a line break and stays as it is;
// the CR of a pair is dropped), and at least sixteen more bytes follow it; returns where it
// stopped. Each half of a chunk is packed by a shuffle looked up by where its CRs are, with no
// branch on them. Advances *o past what it wrote (it may write up to 8 bytes ahead, which the
// rest of the text, at least sixteen bytes that make at least eight, writes over).
#if defined(__x86_64__)
__attribute__((target("ssse3,popcnt"))) const unsigned char* CopyPairsToLf(
    const unsigned char* p, const unsigned char* end, char** o) {
  char* out = *o;
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (end - p >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    // The LFs of the chunk and of the byte after it, each seen from the byte before it.
    const unsigned lfs =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) >> 1 |
        static_cast<unsigned>(p[16] == 0x0A) << 15;
    if ((crs & ~lfs) != 0) break;
    const unsigned low = crs & 0xFF, high = crs >> 8;
    const __m128i order = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.kept[low])),
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.kept[high])),
                     _mm_set1_epi8(8)));
    const __m128i packed = _mm_shuffle_epi8(v, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += 8 - __builtin_popcount(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
    out += 8 - __builtin_popcount(high);
    p += 16;
  }
  *o = out;
  return p;
}
#endif

// From an LF source into CR LF, where the processor has no SSSE3: the bytes from p copied to *o
// sixteen at a time while no chunk of sixteen holds a CR (each LF becomes CR LF) and at least 32
// more bytes follow it; returns
// where it stopped. Advances *o past what it wrote. It writes up to 16 bytes ahead, which the
// rest of the text, at least 32 bytes that make at least 31, writes over.
inline const unsigned char* CopyLfsToPairsSse2(const unsigned char* p, const unsigned char* end,
                                               char** o) {
#if defined(__SSE2__)
  char* out = *o;
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (end - p >= 48) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) != 0) break;
    unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    // Each run up to an LF moved as sixteen bytes (what lies beyond it is written over next).
    int from = 0;
    while (lfs != 0) {
      const int at = __builtin_ctz(lfs);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
      out += at - from;
      out[0] = 0x0D;
      out[1] = 0x0A;
      out += 2;
      from = at + 1;
      lfs &= lfs - 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
    out += 16 - from;
    p += 16;
  }
  *o = out;
#else
  (void)end;
  (void)o;
#endif
  return p;
}

#if defined(__x86_64__)
// For each set of LFs among eight bytes (bit k for byte k), what the eight become: where each
// byte of them comes from, 0 to 7 for the eight and 8 for a CR, each LF after a CR.
struct ExpandTable {
  uint8_t from[256][16];
  constexpr ExpandTable() : from{} {
    for (int lfs = 0; lfs < 256; ++lfs) {
      int n = 0;
      for (int k = 0; k < 8; ++k) {
        if ((lfs >> k & 1) != 0) from[lfs][n++] = 8;
        from[lfs][n++] = static_cast<uint8_t>(k);
      }
    }
  }
};
constexpr ExpandTable EXPAND;

// From an LF source into CR LF: the bytes from p copied to *o sixteen at a time while no chunk
// of sixteen holds a CR (each LF becomes CR LF) and at least sixteen more bytes follow it;
// returns where it stopped. Each half of a chunk is spread by a shuffle looked up by where its
// LFs are, with no branch on them. Advances *o past what it wrote (it may write up to 8 bytes
// ahead, which the rest of the text, at least sixteen bytes that make at least fifteen, writes
// over).
__attribute__((target("ssse3,popcnt"))) const unsigned char* CopyLfsToPairs(
    const unsigned char* p, const unsigned char* end, char** o) {
  char* out = *o;
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (end - p >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) != 0) break;
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    const unsigned low = lfs & 0xFF, high = lfs >> 8;
    // Each half in lanes 0 to 7 with CRs in lanes 8 to 15, for the shuffle to take them from.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi64(v, cr),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                          EXPAND.from[low]))));
    out += 8 + __builtin_popcount(low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_unpackhi_epi64(v, cr),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                          EXPAND.from[high]))));
    out += 8 + __builtin_popcount(high);
    p += 16;
  }
  *o = out;
  return p;
}
#endif

// The target's line break, written at o; returns the new end.
inline char* LineBreak(char* o, int32_t target) {
  if (target == LINEAS_UNIX) {
    *o++ = 0x0A;
  } else if (target == LINEAS_MAC) {
    *o++ = 0x0D;
  } else {
    *o++ = 0x0D;
    *o++ = 0x0A;
  }
  return o;
}


#if defined(__SSE2__)
// The sum of the bytes of v, each 0 to 255.
inline int64_t SumOfBytes(__m128i v) {
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}
#endif

}  // namespace

int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t source, int32_t target,
                       LineEndCarry* carry) {
  if (in == nullptr || out == nullptr || count <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const unsigned char* end = p + count;
  char* o = out;
  // From an LF source a lone CR is copied and a lone LF is a line break; from a CR source the
  // other way round; from a CR LF source both are.
  const bool lf_breaks = source != LINEAS_MAC;
  const bool cr_breaks = source != LINEAS_UNIX;
  if (carry != nullptr && carry->after_cr) {
    // The last block ended in a CR: from a source whose CR is a line break it was written as
    // one, and an LF here completes its pair; from an LF source it was held back until now.
    carry->after_cr = false;
    if (*p == 0x0A) {
      if (!cr_breaks) o = LineBreak(o, target);
      ++p;
    } else if (!cr_breaks) {
      *o++ = 0x0D;
    }
  }
  const bool pairs_to_lf = source == LINEAS_WINDOWS && target == LINEAS_UNIX;
  const bool lfs_to_pairs = source == LINEAS_UNIX && target == LINEAS_WINDOWS;
  const bool shuffles = (pairs_to_lf || lfs_to_pairs) && PacksByShuffles();
  while (p < end) {
#if defined(__x86_64__)
    if (shuffles) {
      p = pairs_to_lf ? CopyPairsToLf(p, end, &o) : CopyLfsToPairs(p, end, &o);
    } else if (pairs_to_lf) {
      p = CopyPairsToLfSse2(p, end, &o);
    } else if (lfs_to_pairs) {
      p = CopyLfsToPairsSse2(p, end, &o);
    }
#else
    (void)shuffles;
    if (pairs_to_lf) p = CopyPairsToLfSse2(p, end, &o);
    if (lfs_to_pairs) p = CopyLfsToPairsSse2(p, end, &o);
#endif
    const unsigned char* q = CopyRun(p, end, &o);
    if (q == end) break;
    p = q + 1;
    if (*q == 0x0A) {
      if (lf_breaks) {
        o = LineBreak(o, target);
      } else {
        *o++ = 0x0A;
      }
      continue;
    }
    if (p < end) {
      if (*p == 0x0A) {
        ++p;
        o = LineBreak(o, target);
      } else if (cr_breaks) {
        o = LineBreak(o, target);
      } else {
        *o++ = 0x0D;
      }
      continue;
    }
    // A CR that ends the block: the next block may complete a pair.
    if (carry != nullptr) {
      carry->after_cr = true;
      if (cr_breaks) o = LineBreak(o, target);
    } else if (cr_breaks) {
      o = LineBreak(o, target);
    } else {
      *o++ = 0x0D;
    }
  }
  return static_cast<int32_t>(o - out);
}

int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t source, int32_t target) {
  return CambiaFinLinea(in, count, out, source, target, nullptr);
}

int32_t FinishLineEnds(char* out, int32_t source, int32_t /*target*/, LineEndCarry* carry) {
  if (carry == nullptr || out == nullptr) return 0;
  const bool held = carry->after_cr && source == LINEAS_UNIX;
  carry->after_cr = false;
  if (!held) return 0;
  *out = 0x0D;
  return 1;
}

namespace {

#if defined(__SSE2__)
// Counts the 16-byte chunks' matches of `wanted` (by bytes, or by 16-bit lanes where `units`)
// in p[0, chunks * 16). Each lane counts its matches down from zero (a match is -1), four
// chunks a round, for at most 63 rounds before the lanes are summed, so that none of them wraps.
template <bool units>
int64_t CountChunks(const char* p, int64_t chunks, __m128i wanted) {
  auto matches = [wanted](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return units ? _mm_cmpeq_epi16(v, wanted) : _mm_cmpeq_epi8(v, wanted);
  };
  auto subtract = [](__m128i lanes, __m128i hits) {
    return units ? _mm_sub_epi16(lanes, hits) : _mm_sub_epi8(lanes, hits);
  };
  int64_t breaks = 0;
  while (chunks > 0) {
    __m128i lanes = _mm_setzero_si128();
    int64_t round = 0;
    for (; round < 63 && chunks >= 4; ++round, chunks -= 4, p += 64) {
      lanes = subtract(lanes, matches(p));
      lanes = subtract(lanes, matches(p + 16));
      lanes = subtract(lanes, matches(p + 32));
      lanes = subtract(lanes, matches(p + 48));
    }
    if (round < 63) {
      for (; chunks > 0; --chunks, p += 16) lanes = subtract(lanes, matches(p));
    }
    // A 16-bit lane holds at most 252: its low byte is its count, its high byte zero.
    breaks += SumOfBytes(lanes);
  }
  return breaks;
}
#endif

#if defined(__x86_64__)
// The same, thirty-two bytes at a time, where the processor has AVX2: p[0, chunks * 32).
template <bool units>
__attribute__((target("avx2"))) int64_t CountWideChunks(const char* p, int64_t chunks,
                                                        char line_break) {
  const __m256i wanted = units ? _mm256_set1_epi16(static_cast<unsigned char>(line_break))
                               : _mm256_set1_epi8(line_break);
  int64_t breaks = 0;
  while (chunks > 0) {
    // Two sets of lanes, each for at most 126 chunks before they are summed, as above.
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    int64_t round = 0;
    for (; round < 126 && chunks >= 2; ++round, chunks -= 2, p += 64) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      if constexpr (units) {
        even = _mm256_sub_epi16(even, _mm256_cmpeq_epi16(first, wanted));
        odd = _mm256_sub_epi16(odd, _mm256_cmpeq_epi16(second, wanted));
      } else {
        even = _mm256_sub_epi8(even, _mm256_cmpeq_epi8(first, wanted));
        odd = _mm256_sub_epi8(odd, _mm256_cmpeq_epi8(second, wanted));
      }
    }
    if (round < 126 && chunks == 1) {
      const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      even = units ? _mm256_sub_epi16(even, _mm256_cmpeq_epi16(last, wanted))
                   : _mm256_sub_epi8(even, _mm256_cmpeq_epi8(last, wanted));
      chunks = 0;
    }
    const __m256i lanes = _mm256_add_epi64(_mm256_sad_epu8(even, _mm256_setzero_si256()),
                                           _mm256_sad_epu8(odd, _mm256_setzero_si256()));
    breaks += _mm256_extract_epi64(lanes, 0) + _mm256_extract_epi64(lanes, 1) +
              _mm256_extract_epi64(lanes, 2) + _mm256_extract_epi64(lanes, 3);
  }
  return breaks;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

namespace lineas_testing {
void SetAvx2Allowed(bool allowed) { g_avx2_allowed.store(allowed); }
void SetShufflesAllowed(bool allowed) { g_shuffles_allowed.store(allowed); }
}  // namespace lineas_testing

int64_t CountLineBreaks(const char* p, int64_t count, char line_break, bool units) {
  int64_t breaks = 0;
  int64_t i = 0;
#if defined(__x86_64__)
  if (count >= 32 && HasAvx2() && g_avx2_allowed.load(std::memory_order_relaxed)) {
    const int64_t chunks = count / 32;
    breaks = units ? CountWideChunks<true>(p, chunks, line_break)
                   : CountWideChunks<false>(p, chunks, line_break);
    i = chunks * 32;
  }
#endif
#if defined(__SSE2__)
  const int64_t chunks = (count - i) / 16;
  const __m128i wanted = units ? _mm_set1_epi16(static_cast<unsigned char>(line_break))
                               : _mm_set1_epi8(line_break);
  breaks += units ? CountChunks<true>(p + i, chunks, wanted)
                  : CountChunks<false>(p + i, chunks, wanted);
  i += chunks * 16;
  // The rest, fewer than sixteen bytes (whole units only), as the last of the sixteen that end
  // there, those before it masked off.
  const int64_t rest = units ? (count - i) & ~int64_t{1} : count - i;
  if (count >= 16 && rest > 0) {
    static const char LAST[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + rest - 16));
    const __m128i hits = units ? _mm_cmpeq_epi16(last, wanted) : _mm_cmpeq_epi8(last, wanted);
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LAST + rest));
    const int64_t marked = SumOfBytes(_mm_and_si128(hits, mask));
    // A unit's match marks both its bytes.
    return breaks + (units ? marked / 2 : marked);
  }
#endif
  if (!units) {
    for (; i < count; ++i) breaks += p[i] == line_break;
  } else {
    for (; i + 1 < count; i += 2) breaks += p[i] == line_break && p[i + 1] == 0;
  }
  return breaks;
}

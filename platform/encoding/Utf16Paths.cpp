#include "platform/encoding/Utf16Paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/Ssse3Kernels.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

inline int WriteChar(char byte, char* out, int unit_size) {
  out[0] = byte;
  if (unit_size == 2) out[1] = 0;
  return unit_size;
}

// The line-break rewriting over a source of `unit_size`-byte characters (1: UTF-8, 2: UTF-16 in
// the byte order given) into a target of `out_size`-byte characters, for the LF or CR at `in`.
// Advances `in` and `out` past what it took and wrote; false when the room ran out first
// (nothing taken). A CR that ends the source is taken and noted in *state.
inline bool RewriteBreak(const BreakRule& rule, const uint8_t** in, const uint8_t* in_end,
                         char** out, const char* out_end, int32* state, int unit_size,
                         bool big_endian, int out_size) {
  const uint8_t* p = *in;
  const uint32_t code = unit_size == 1 ? *p : UnitAt(p, big_endian);
  const ptrdiff_t room = out_end - *out;
  const int break_len = rule.Length() * out_size;
  if (code == 0x0A) {
    if (room < (rule.lf_breaks ? break_len : out_size)) return false;
    *out += rule.lf_breaks ? WriteBreak(rule.to, *out, out_size) : WriteChar(0x0A, *out, out_size);
    *in = p + unit_size;
    return true;
  }
  if (in_end - p < 2 * unit_size) {
    // The next character decides; the state word keeps the CR until then.
    if (rule.cr_breaks) {
      if (room < break_len) return false;
      *out += WriteBreak(rule.to, *out, out_size);
    }
    *state |= STATE_AFTER_CR;
    *in = p + unit_size;
    return true;
  }
  const uint32_t next = unit_size == 1 ? p[1] : UnitAt(p + 2, big_endian);
  if (next == 0x0A || rule.cr_breaks) {
    if (room < break_len) return false;
    *out += WriteBreak(rule.to, *out, out_size);
    *in = p + (next == 0x0A ? 2 : 1) * unit_size;
    return true;
  }
  if (room < out_size) return false;
  *out += WriteChar(0x0D, *out, out_size);
  *in = p + unit_size;
  return true;
}

// At the start of a call, the CR that the last call's source ended in: an LF here completes its
// pair, anything else leaves it alone. False when the room ran out or the source holds no whole
// character to decide by (nothing taken).
inline bool ResolveHeldCr(const BreakRule& rule, const uint8_t** in, const uint8_t* in_end,
                          char** out, const char* out_end, int32* state, int unit_size,
                          bool big_endian, int out_size) {
  const uint8_t* p = *in;
  if (in_end - p < unit_size) return false;
  const uint32_t code = unit_size == 1 ? *p : UnitAt(p, big_endian);
  const ptrdiff_t room = out_end - *out;
  if (rule.cr_breaks) {
    // Written as a line break already: the LF of its pair is dropped.
    if (code == 0x0A) *in = p + unit_size;
  } else if (code == 0x0A) {
    if (room < rule.Length() * out_size) return false;
    *out += WriteBreak(rule.to, *out, out_size);
    *in = p + unit_size;
  } else {
    if (room < out_size) return false;
    *out += WriteChar(0x0D, *out, out_size);
  }
  *state &= ~STATE_AFTER_CR;
  return true;
}

}  // namespace

bool EndBreaks(const LineBreakRewrite& r, char* dst, int32* dstLen, int32* state, int out_size) {
  const bool held = (*state & STATE_AFTER_CR) != 0 && !BreakRule(r).cr_breaks;
  if (!held) {
    *state &= ~STATE_AFTER_CR;
    *dstLen = 0;
    return true;
  }
  if (*dstLen < out_size) {
    *dstLen = 0;
    return false;
  }
  *dstLen = WriteChar(0x0D, dst, out_size);
  *state &= ~STATE_AFTER_CR;
  return true;
}

namespace {

// With REWRITE, the line breaks are rewritten by `rule` on the way (its carry in *state).
template <bool REWRITE>
void Utf16ToUtf8(Cursor* c, bool big_endian, char substitute, const BreakRule* rule,
                 int32* state, bool ssse3) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  if (REWRITE && (*state & STATE_AFTER_CR) != 0 &&
      !ResolveHeldCr(*rule, &in, in_end, &out, out_end, state, 2, big_endian, 1)) {
    return;
  }
  while (in_end - in >= 2) {
#if defined(QB_SSSE3_KERNELS)
    if (ssse3) {
      const uint8_t* const before = in;
      Utf16ToUtf8Ssse3<REWRITE>(&in, in_end, &out, out_end, big_endian, rule);
      if (in != before) continue;
    }
#endif
#if defined(__SSE2__)
    if (!ssse3 && in_end - in >= 32 && out_end - out >= 16) {
      // The run of ASCII units (with REWRITE, up to a line break) among the next sixteen,
      // packed into bytes by one store of sixteen.
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
      if (big_endian) {
        v0 = _mm_or_si128(_mm_slli_epi16(v0, 8), _mm_srli_epi16(v0, 8));
        v1 = _mm_or_si128(_mm_slli_epi16(v1, 8), _mm_srli_epi16(v1, 8));
      }
      const __m128i above = _mm_set1_epi16(static_cast<short>(0xFF80));
      const __m128i zero = _mm_setzero_si128();
      // 0xFF for each unit below 0x80, one byte per unit.
      const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v0, above), zero),
                                            _mm_cmpeq_epi16(_mm_and_si128(v1, above), zero));
      const __m128i bytes = _mm_packus_epi16(v0, v1);
      unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(ascii)) & 0xFFFF;
      if (REWRITE) {
        const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0A)),
                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0D)));
        stop |= static_cast<unsigned>(_mm_movemask_epi8(breaks));
      }
      const size_t n = static_cast<size_t>(__builtin_ctz(stop | 0x10000));
      if (n > 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        in += 2 * n;
        out += n;
        continue;
      }
    }
#endif
    if (!ssse3 && in_end - in >= 16 && out_end - out >= 8) {
      uint64_t ascii;
      const size_t n = AsciiUnitsPrefix8<REWRITE>(in, big_endian, &ascii);
      if (n > 0) {
        std::memcpy(out, &ascii, 8);
        in += 2 * n;
        out += n;
        continue;
      }
    }
    uint32_t code = UnitAt(in, big_endian);
    if (REWRITE && (code == 0x0A || code == 0x0D)) {
      if (!RewriteBreak(*rule, &in, in_end, &out, out_end, state, 2, big_endian, 1)) break;
      continue;
    }
    if (code >= 0x80 && code < 0x800 && out_end - out >= 2) {
      // The two-byte form, the commonest beyond ASCII in the text of European languages.
      out[0] = static_cast<char>(0xC0 | (code >> 6));
      out[1] = static_cast<char>(0x80 | (code & 0x3F));
      out += 2;
      in += 2;
      continue;
    }
    ptrdiff_t taken = 2;
    bool valid = code < 0xD800 || code > 0xDFFF;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (in_end - in < 4) break;  // the pair may be completed by the next call
      const uint32_t low = UnitAt(in + 2, big_endian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        taken = 4;
        valid = true;
      }
    }
    if (!valid) {
      if (out == out_end) break;
      c->NoteInvalid(out);
      *out++ = substitute;
      in += 2;
      continue;
    }
    if (out_end - out < qb::utf8::WrittenLength(code)) break;
    out += qb::utf8::WriteCharacter(code, out);
    in += taken;
  }
  c->in = in;
  c->out = out;
}

}  // namespace

status_t UnicodeToUtf8(Cursor* c, int32* state, char substitute,
                       const LineBreakRewrite* line_breaks, bool ssse3) {
  if (*state == 0) {
    // The first two bytes decide the byte order; without them nothing can be read yet.
    if (c->in_end - c->in < 2) return B_OK;
    if (c->in[0] == 0xFF && c->in[1] == 0xFE) {
      c->in += 2;
    } else if (c->in[0] == 0xFE && c->in[1] == 0xFF) {
      c->in += 2;
      *state |= STATE_BIG_ENDIAN;
    }
    *state |= STATE_BEGUN;
  }
  const bool big_endian = (*state & STATE_BIG_ENDIAN) != 0;
  if (line_breaks == nullptr) {
    Utf16ToUtf8<false>(c, big_endian, substitute, nullptr, state, ssse3);
    return B_OK;
  }
  const uint8_t* const in = c->in;
  char* const out = c->out;
  const int32 held = *state & STATE_AFTER_CR;
  const BreakRule rule(*line_breaks);
  Utf16ToUtf8<true>(c, big_endian, substitute, &rule, state, ssse3);
  if (c->in == in) {
    // Nothing taken: a held CR written is taken back with the rest.
    c->out = out;
    *state = (*state & ~STATE_AFTER_CR) | held;
  }
  return B_OK;
}

namespace {

// How many of the sixteen bytes at p are below 0x80 and neither LF nor CR before the first that
// is (16 when none is).
inline size_t AsciiPrefixBeforeBreak16(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
  const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, breaks)));
  return stop == 0 ? 16 : static_cast<size_t>(__builtin_ctz(stop));
#else
  size_t n = 0;
  while (n < 16 && p[n] < 0x80 && p[n] != 0x0A && p[n] != 0x0D) ++n;
  return n;
#endif
}

// UTF-8 into little-endian units, sixteen bytes of ASCII at a time where the room allows, or with
// KERNEL through the kernel of Ssse3Kernels.h (for text mostly beyond ASCII, on a processor that
// has it). With REWRITE, the line breaks are rewritten by `rule` on the way (its carry in *state).
template <bool REWRITE, bool KERNEL>
void Utf8ToUtf16(Cursor* c, char substitute, const BreakRule* rule, int32* state) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  if (REWRITE && (*state & STATE_AFTER_CR) != 0 &&
      !ResolveHeldCr(*rule, &in, in_end, &out, out_end, state, 1, false, 2)) {
    return;
  }
  while (in < in_end) {
    if (REWRITE && (*in == 0x0A || *in == 0x0D)) {
      if (!RewriteBreak(*rule, &in, in_end, &out, out_end, state, 1, false, 2)) break;
      continue;
    }
#if defined(QB_SSSE3_KERNELS)
    if (KERNEL) {
      const uint8_t* const before = in;
      Utf8ToUtf16Ssse3<REWRITE>(&in, in_end, &out, out_end, rule);
      if (in != before) continue;
    }
#endif
#if defined(__SSE2__)
    if (*in < 0x80 && in_end - in >= 16 && out_end - out >= 32) {
      UnpackAscii16(&in, &out, REWRITE ? AsciiPrefixBeforeBreak16(in) : AsciiPrefix16(in));
      continue;
    }
#endif
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::CUT) break;
    if (len < 0) {
      if (out_end - out < 2) break;
      c->NoteInvalid(out);
      out[0] = substitute;
      out[1] = 0;
      out += 2;
      ++in;
      continue;
    }
    if (out_end - out < (code < 0x10000 ? 2 : 4)) break;
    out += PutUnits(code, out);
    in += len;
  }
  c->in = in;
  c->out = out;
}

}  // namespace

void WriteUnicode(Cursor* c, int32* state, char substitute, const LineBreakRewrite* line_breaks,
                  bool ssse3) {
  if (line_breaks == nullptr) {
    if (ssse3 && MostlyBeyondAscii(c->in, c->in_end)) {
      Utf8ToUtf16<false, true>(c, substitute, nullptr, state);
    } else {
      Utf8ToUtf16<false, false>(c, substitute, nullptr, state);
    }
    return;
  }
  const uint8_t* const in = c->in;
  char* const out = c->out;
  const int32 held = *state & STATE_AFTER_CR;
  const BreakRule rule(*line_breaks);
  if (ssse3 && MostlyBeyondAscii(c->in, c->in_end)) {
    Utf8ToUtf16<true, true>(c, substitute, &rule, state);
  } else {
    Utf8ToUtf16<true, false>(c, substitute, &rule, state);
  }
  if (c->in == in) {
    c->out = out;
    *state = (*state & ~STATE_AFTER_CR) | held;
  }
}

}  // namespace encoding_internal

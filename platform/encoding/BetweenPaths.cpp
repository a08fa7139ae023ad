#include "platform/encoding/BetweenPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/ChinesePages.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/IconvPath.h"
#include "platform/encoding/Iso2022.h"
#include "platform/encoding/JisPaths.h"
#include "platform/encoding/Ssse3Kernels.h"
#include "platform/encoding/Utf16Paths.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

// What a reader finds at its place: a character, bytes that are not one (a substitute stands
// for them), or the start of a character that the source's end cuts off.
enum Found { CHARACTER, INVALID, CUT };

// The code point of a character of the rows (their UTF-8 is well formed, at most three bytes),
// without checks.
inline uint32_t CodeOf(const MultiByteEntry& entry) {
  const auto* utf8 = reinterpret_cast<const uint8_t*>(entry.utf8);
  switch (entry.utf8_len) {
    case 1:
      return utf8[0];
    case 2:
      return static_cast<uint32_t>(utf8[0] & 0x1F) << 6 | (utf8[1] & 0x3F);
    default:
      return static_cast<uint32_t>(utf8[0] & 0x0F) << 12 |
             static_cast<uint32_t>(utf8[1] & 0x3F) << 6 | (utf8[2] & 0x3F);
  }
}

// Each reader gives the character at p, with the bytes [p, end) readable (p < end): its code
// point in *code and its length in *len, or for INVALID the bytes that one substitute stands
// for, as convert_to_utf8 reads them. BYTES says that a byte below 0x80 is an ASCII character of
// its own, copied as it is when `ascii` is true.
struct SingleByteReader {
  static constexpr bool BYTES = true;
  const SingleByteTable& t;
  bool ascii;

  Found Next(const uint8_t* p, const uint8_t*, uint32_t* code, size_t* len) const {
    *len = 1;
    *code = t.code_of[*p];
    return *code == SingleByteTable::NO_CODE ? INVALID : CHARACTER;
  }
};

struct MultiByteReader {
  static constexpr bool BYTES = true;
  uint32 id;
  const MultiByteTable& t;
  bool ascii;
  // Into another multi-byte page: its forms of this page's two-byte characters
  // (PairFormsBetween).
  const WriteForm* pair_forms = nullptr;
  // Into "UNICODE": the unit of each of this page's two-byte characters (PairUnits).
  const uint16_t* pair_units = nullptr;

  Found Next(const uint8_t* p, const uint8_t* end, uint32_t* code, size_t* len) const {
    const ptrdiff_t avail = end - p;
    MultiByteEntry entry = t.rows[*p];
    ptrdiff_t taken = 1;
    while (entry.NeedsMore() && taken < avail) entry = t.rows[entry.Next() * 256 + p[taken++]];
    if (entry.IsCharacter()) {
      *code = CodeOf(entry);
      *len = static_cast<size_t>(taken);
      return CHARACTER;
    }
    if (entry.NeedsMore()) return CUT;
    const int skip = DecodeSkip(id, p, end, SHIFT_ASCII);
    if (skip == 0) return CUT;
    *len = static_cast<size_t>(skip);
    return INVALID;
  }
};

// "UNICODE" in the byte order of its text: a unit, or a surrogate pair, for each character; a
// unit that is half of no pair is bytes not valid, and a high surrogate that the source's end
// cuts off from what follows is left for the next call, as convert_to_utf8 reads them.
struct UnitReader {
  static constexpr bool BYTES = false;
  bool big_endian;
  // Whether the processor runs the kernels of Ssse3Kernels.h (and UnitsIntoPageSsse3 here).
  bool ssse3 = false;

  Found Next(const uint8_t* p, const uint8_t* end, uint32_t* code, size_t* len) const {
    if (end - p < 2) return CUT;
    const uint32_t unit = UnitAt(p, big_endian);
    *len = 2;
    *code = unit;
    if (unit < 0xD800 || unit > 0xDFFF) return CHARACTER;
    if (unit >= 0xDC00) return INVALID;
    if (end - p < 4) return CUT;
    const uint32_t low = UnitAt(p + 2, big_endian);
    if (low < 0xDC00 || low > 0xDFFF) return INVALID;
    *code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    *len = 4;
    return CHARACTER;
  }
};

// Each writer writes a code point, or the substitute for bytes not valid in the source, as
// convert_from_utf8 writes it: the bytes written, or -1 when the room is too small (nothing
// written). BYTES says that ASCII is written as its own bytes, when `ascii` is true.
struct SingleByteWriter {
  static constexpr bool BYTES = true;
  const SingleByteTable& t;
  bool ascii;

  int Put(uint32_t code, const Cursor& c, char* out, char substitute) const {
    if (out == c.out_end) return -1;
    const int byte = t.FromCode(code);
    if (byte == -2) return 0;  // written as nothing at all
    if (byte < 0) {
      c.NoteUnmapped(out);
      *out = substitute;
    } else {
      *out = static_cast<char>(byte);
    }
    return 1;
  }

  int PutSubstitute(const Cursor& c, char* out, char substitute) const {
    if (out == c.out_end) return -1;
    c.NoteInvalid(out);
    *out = substitute;
    return 1;
  }

  // With room for four bytes: a character that the page has, written; 0 for any other.
  int PutFast(uint32_t code, char* out) const {
    const uint32_t byte =
        code < 0x800 ? t.below_800[code] : static_cast<uint32_t>(t.FromCode(code) + 1);
    if (byte == 0 || byte > 0x100) return 0;
    *out = static_cast<char>(byte - 1);
    return 1;
  }
};

struct MultiByteWriter {
  static constexpr bool BYTES = true;
  uint32 id;
  const MultiByteWritingTable& t;
  bool ascii;
  // `t` holds the forms of the code points of one source page only (MultiByteWritingTableFrom):
  // any other is asked of iconv when it comes.
  bool partial = false;

  int Put(uint32_t code, const Cursor& c, char* out, char substitute) const {
    const ptrdiff_t room = c.out_end - out;
    if (code > 0xFFFF) {
      // Beyond the table: iconv itself, for the one character.
      char utf8[4];
      const int n = qb::utf8::WriteCharacter(code, utf8);
      const auto* u = reinterpret_cast<const uint8_t*>(utf8);
      Cursor one{u, u + n, out, c.out_end, c.dst, c.substitutes};
      const int err = IconvCharacterFromUtf8(id, &one, u + n);
      if (err == 0) return static_cast<int>(one.out - out);
      if (err == E2BIG || room < 1) return -1;
      c.NoteUnmapped(out);
      *out = substitute;
      return 1;
    }
    WriteForm form = t.Form(code);
    if (partial && form.len == 0 && form.bytes[0] == 0 && !AskWriteForm(id, code, &form)) {
      form.bytes[0] = 1;
    }
    if (form.len == 0) {
      if (room < 1 || room < form.bytes[0]) return -1;
      c.NoteUnmapped(out);
      *out = substitute;
      return 1;
    }
    if (room < form.len) return -1;
    std::memcpy(out, form.bytes, form.len);
    return form.len;
  }

  int PutSubstitute(const Cursor& c, char* out, char substitute) const {
    if (out == c.out_end) return -1;
    c.NoteInvalid(out);
    *out = substitute;
    return 1;
  }

  // With room for four bytes: a character of the plane that the page has, its form stored
  // whole; 0 for any other.
  int PutFast(uint32_t code, char* out) const {
    if (code > 0xFFFF) return 0;
    WriteForm form;
    std::memcpy(&form, &t.forms[code], sizeof form);
    std::memcpy(out, &form, 4);
    return form.len;
  }
};

struct UnicodeWriter {
  static constexpr bool BYTES = false;

  int Put(uint32_t code, const Cursor& c, char* out, char) const {
    if (c.out_end - out < (code < 0x10000 ? 2 : 4)) return -1;
    return PutUnits(code, out);
  }

  int PutFast(uint32_t code, char* out) const {
    if (code > 0xFFFF) return 0;
    out[0] = static_cast<char>(code & 0xFF);
    out[1] = static_cast<char>(code >> 8);
    return 2;
  }

  int PutSubstitute(const Cursor& c, char* out, char substitute) const {
    if (c.out_end - out < 2) return -1;
    c.NoteInvalid(out);
    out[0] = substitute;
    out[1] = 0;
    return 2;
  }
};

#if defined(__SSE2__)
// In text mostly of ASCII (the Latin scripts), sixteen units at a time, all below U+0800, into
// a page that holds ASCII as itself: packed into bytes by one store, then those beyond ASCII
// looked up by code point and written over their places, four places without a branch between
// them where there are no more. Goes on while it can (room for seventeen bytes, the page has
// each); false once the text has turned out denser beyond ASCII (more than four of sixteen for
// a while, *dense the tally), for the other steps to take the rest of the call.
bool UnitsMostlyAsciiIntoPage(const SingleByteTable& t, bool big_endian, const uint8_t** in_at,
                              const uint8_t* in_end, char** out_at, const char* out_end,
                              int* dense) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  bool sparse = true;
  while (sparse && in_end - in >= 32 && out_end - out >= 17) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    if (big_endian) {
      v0 = _mm_or_si128(_mm_slli_epi16(v0, 8), _mm_srli_epi16(v0, 8));
      v1 = _mm_or_si128(_mm_slli_epi16(v1, 8), _mm_srli_epi16(v1, 8));
    }
    const __m128i zero = _mm_setzero_si128();
    auto below = [&](short mask) {
      const __m128i m = _mm_set1_epi16(mask);
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v0, m), zero),
                                            _mm_cmpeq_epi16(_mm_and_si128(v1, m), zero))));
    };
    if (below(static_cast<short>(0xF800)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v0, v1));
    const unsigned beyond = ~below(static_cast<short>(0xFF80)) & 0xFFFF;
    // A seventeenth unit, U+0000 (which the page holds as byte 0, written past the sixteen),
    // stands in for those beyond ASCII that there are not.
    alignas(16) uint16_t units[24];
    _mm_store_si128(reinterpret_cast<__m128i*>(units), v0);
    _mm_store_si128(reinterpret_cast<__m128i*>(units + 8), v1);
    units[16] = 0;
    uint32_t missing = 0;
    auto look_up = [&](int i) {
      const uint32_t byte = t.below_800[units[i]];
      missing |= (byte - 1) >> 8;  // 0 for a byte, set for none (0)
      out[i] = static_cast<char>(byte - 1);
    };
    unsigned rest = beyond;
    for (int k = 0; k < 4; ++k) {
      look_up(__builtin_ctz(rest | 0x10000));
      rest &= rest - 1;
    }
    if (rest == 0) {
      *dense -= *dense > 0;
    } else {
      for (int i = 0; i < 16; ++i) look_up(i);
      *dense += 4;
      sparse = *dense <= 8;
    }
    if (missing != 0) break;
    in += 32;
    out += 16;
  }
  *in_at = in;
  *out_at = out;
  return sparse;
}
#endif

#if defined(QB_SSSE3_KERNELS)
// "UNICODE" into a single-byte page that holds ASCII as itself, for text mostly beyond ASCII (the
// scripts of their own: Cyrillic, Greek, Hebrew, Arabic), sixteen units at a time: a unit below
// 0x80 is its own byte, the others, all of one block of 128 code points below U+0800 (the
// window), are looked up by shuffles in the page's bytes for the window, packed from below_800.
// The window moves to a block's units beyond ASCII when they lie in another. Stops at a block with
// units beyond ASCII in two windows, a unit at or above U+0800, or one the page lacks: the caller's.
QB_SSSE3_TARGET void UnitsIntoPageSsse3(const uint16_t* below_800, bool big_endian,
                                        const uint8_t** in_at, const uint8_t* in_end,
                                        char** out_at, const char* out_end) {
  const uint8_t* in = *in_at;
  char* out = *out_at;
  const __m128i zero = _mm_setzero_si128();
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  uint32_t window = 0xFFFF;  // the window's first code point; none yet
  __m128i lookup[8];
  while (in_end - in >= 32 && out_end - out >= 16) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    if (big_endian) {
      v0 = _mm_shuffle_epi8(v0, swap);
      v1 = _mm_shuffle_epi8(v1, swap);
    }
    // 0xFF for each unit below 0x80, one byte per unit.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v0, high), zero),
                                          _mm_cmpeq_epi16(_mm_and_si128(v1, high), zero));
    const unsigned ascii_bits = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    const __m128i packed = _mm_packus_epi16(v0, v1);
    if (ascii_bits == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
      in += 32;
      out += 16;
      continue;
    }
    // Each unit beyond ASCII in the window: its bits above the low seven those of the window.
    auto in_window = [&] {
      const __m128i w = _mm_set1_epi16(static_cast<short>(window));
      return static_cast<unsigned>(_mm_movemask_epi8(
                 _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v0, high), w),
                                 _mm_cmpeq_epi16(_mm_and_si128(v1, high), w)))) |
             ascii_bits;
    };
    if (in_window() != 0xFFFF) {
      alignas(16) uint16_t units[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(units), v0);
      _mm_store_si128(reinterpret_cast<__m128i*>(units + 8), v1);
      const uint32_t first = units[__builtin_ctz(~ascii_bits & 0xFFFF)] & 0xFF80u;
      if (first >= 0x800) break;
      window = first;
      const __m128i one = _mm_set1_epi16(1);
      for (int k = 0; k < 8; ++k) {
        // The byte plus 1 (0 for none) less 1, packed with unsigned saturation: none is 0.
        const __m128i a = _mm_sub_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(below_800 + window + 16 * k)), one);
        const __m128i b = _mm_sub_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(below_800 + window + 16 * k + 8)),
            one);
        lookup[k] = _mm_packus_epi16(a, b);
      }
      if (in_window() != 0xFFFF) break;  // the caller's
    }
    // Each unit's low seven bits looked up in the eight registers: a shuffle takes its sixteen
    // when the subtractions before it have brought the index to 0-15, whose low nibble adding
    // 0x70 keeps; an index still above 15, or already below 0, gets its top bit set by that
    // addition, and gives 0.
    const __m128i low7 = _mm_set1_epi16(0x7F);
    __m128i index = _mm_packus_epi16(_mm_and_si128(v0, low7), _mm_and_si128(v1, low7));
    __m128i bytes = zero;
    for (int k = 0; k < 8; ++k) {
      bytes = _mm_or_si128(bytes,
                           _mm_shuffle_epi8(lookup[k], _mm_adds_epu8(index, _mm_set1_epi8(0x70))));
      index = _mm_sub_epi8(index, _mm_set1_epi8(16));
    }
    // A character that the page lacks looks up 0 (no unit beyond ASCII is byte 0): the caller's.
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) & ~ascii_bits &
         0xFFFF) != 0) {
      break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(ascii, packed), _mm_andnot_si128(ascii, bytes)));
    in += 32;
    out += 16;
  }
  *in_at = in;
  *out_at = out;
}
#endif

// The characters from the cursor, one at a time, with runs of ASCII copied (or unpacked into
// units, or packed from them) sixteen bytes at a time where both sides hold ASCII as itself.
template <typename Reader, typename Writer>
void Between(const Reader& r, const Writer& w, Cursor* c, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  // Whether the text may be mostly of ASCII, and how often sixteen units have held more than
  // four beyond it (taken to be once already: a call that starts so is not).
  [[maybe_unused]] bool sparse = false;
  [[maybe_unused]] int dense = 6;
  if constexpr (std::is_same_v<Reader, UnitReader> &&
                std::is_same_v<Writer, SingleByteWriter>) {
    sparse = w.ascii;
  }
  while (in < in_end) {
    if constexpr (Reader::BYTES && Writer::BYTES) {
      if (r.ascii && w.ascii && *in < 0x80 && in_end - in >= 16 && out_end - out >= 16) {
        CopyAsciiPrefix16(&in, &out);
        continue;
      }
    }
#if defined(__SSE2__)
    if constexpr (Reader::BYTES && !Writer::BYTES) {
      if (r.ascii && *in < 0x80 && in_end - in >= 16 && out_end - out >= 32) {
        UnpackAscii16(&in, &out, AsciiPrefix16(in));
        continue;
      }
    }
#endif
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Reader, UnitReader> &&
                  std::is_same_v<Writer, SingleByteWriter>) {
      if (sparse) {
        const uint8_t* const before = in;
        sparse = UnitsMostlyAsciiIntoPage(w.t, r.big_endian, &in, in_end, &out, out_end, &dense);
        if (in != before) continue;
      }
    }
#endif
#if defined(QB_SSSE3_KERNELS)
    if constexpr (std::is_same_v<Reader, UnitReader> &&
                  std::is_same_v<Writer, SingleByteWriter>) {
      if (!sparse && r.ssse3 && w.ascii) {
        const uint8_t* const before = in;
        UnitsIntoPageSsse3(w.t.below_800, r.big_endian, &in, in_end, &out, out_end);
        if (in != before) continue;
      }
    }
#endif
    if constexpr (std::is_same_v<Reader, UnitReader> &&
                  std::is_same_v<Writer, SingleByteWriter>) {
      // Eight units at a time: packed when all are ASCII and the page holds ASCII as itself,
      // otherwise looked up by code point when all are below U+0800 and the page has each.
      if (in_end - in >= 16 && out_end - out >= 8) {
        uint16_t units[8];
#if defined(__SSE2__)
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        if (r.big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const __m128i zero = _mm_setzero_si128();
        if (w.ascii && _mm_movemask_epi8(_mm_cmpeq_epi16(
                           _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero)) ==
                           0xFFFF) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
          in += 16;
          out += 8;
          continue;
        }
        const bool below = _mm_movemask_epi8(_mm_cmpeq_epi16(
                               _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                               zero)) == 0xFFFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units), v);
#else
        bool below = true;
        for (int i = 0; i < 8; ++i) {
          units[i] = static_cast<uint16_t>(UnitAt(in + 2 * i, r.big_endian));
          below = below && units[i] < 0x800;
        }
#endif
        if (below) {
          uint32_t missing = 0;
          for (int i = 0; i < 8; ++i) {
            const uint32_t byte = w.t.below_800[units[i]];
            missing |= (byte - 1) >> 8;  // 0 for a byte, set for none (0)
            out[i] = static_cast<char>(byte - 1);
          }
          if (missing == 0) {
            in += 16;
            out += 8;
            continue;
          }
        }
      }
    }
    if constexpr (std::is_same_v<Reader, UnitReader> &&
                  std::is_same_v<Writer, MultiByteWriter>) {
      // Eight units at a time, up to a surrogate, each written by its form stored whole while
      // the page has them.
      if (in_end - in >= 16 && out_end - out >= 32) {
        const size_t taken =
            UnitsByForms8(in, r.big_endian, w.t.forms, w.ascii, nullptr, 0, &out);
        if (taken > 0) {
          in += 2 * taken;
          continue;
        }
      }
    }
    if constexpr (std::is_same_v<Reader, UnitReader> && Writer::BYTES) {
      // A run of ASCII units, eight at a time, into a page that holds ASCII as itself.
      if (w.ascii && in_end - in >= 16 && out_end - out >= 8) {
        uint64_t ascii;
        const size_t n = AsciiUnitsPrefix8(in, r.big_endian, &ascii);
        if (n > 0) {
          std::memcpy(out, &ascii, 8);
          in += 2 * n;
          out += n;
          continue;
        }
      }
    }
    if constexpr (std::is_same_v<Reader, SingleByteReader> &&
                  std::is_same_v<Writer, UnicodeWriter>) {
      // Every byte is one unit (no single-byte page reaches past the plane): sixteen bytes at a
      // time while none is undefined.
      if (in_end - in >= 16 && out_end - out >= 32) {
        uint32_t any = 0;
        for (int i = 0; i < 16; ++i) {
          const uint32_t code = r.t.code_of[in[i]];
          any |= code;
          out[2 * i] = static_cast<char>(code & 0xFF);
          out[2 * i + 1] = static_cast<char>(code >> 8);
        }
        if (any <= 0xFFFF) {
          in += 16;
          out += 32;
          continue;
        }
      }
    }
    if constexpr (std::is_same_v<Reader, MultiByteReader> &&
                  std::is_same_v<Writer, UnicodeWriter>) {
      // Two-byte characters by one load of their unit each, and the lone ASCII bytes between
      // them (spaces between words), until a run of ASCII or anything else.
      const uint8_t* const start = in;
      while (in_end - in >= 2 && out_end - out >= 2) {
        uint32_t unit = *in;
        if (unit < 0x80) {
          if (!r.ascii || in[1] < 0x80) break;
          ++in;
        } else {
          unit = r.pair_units[(unit - 0x80) * 256 + in[1]];
          if (unit == 0) break;
          in += 2;
        }
        out[0] = static_cast<char>(unit & 0xFF);
        out[1] = static_cast<char>(unit >> 8);
        out += 2;
      }
      if (in != start) continue;
    }
    if constexpr (std::is_same_v<Reader, MultiByteReader> &&
                  std::is_same_v<Writer, MultiByteWriter>) {
      // A run of two-byte characters, each by one load of its form in the target.
      const uint8_t* const run = in;
      while (*in >= 0x80 && in_end - in >= 2 && out_end - out >= 4) {
        WriteForm form;
        std::memcpy(&form, &r.pair_forms[(*in - 0x80) * 256 + in[1]], sizeof form);
        if (form.len == 0) break;
        std::memcpy(out, &form, 4);
        out += form.len;
        in += 2;
        if (in == in_end) break;
      }
      if (in != run) continue;
    }
    uint32_t code = 0;
    size_t len = 0;
    const Found found = r.Next(in, in_end, &code, &len);
    if (found == CUT) break;
    if (found == CHARACTER && out_end - out >= 4) {
      const int written = w.PutFast(code, out);
      if (written > 0) {
        out += written;
        in += len;
        continue;
      }
    }
    const int written =
        found == INVALID ? w.PutSubstitute(*c, out, substitute) : w.Put(code, *c, out, substitute);
    if (written < 0) break;
    out += written;
    in += len;
  }
  c->in = in;
  c->out = out;
}

// "JIS" into the page of the writer: its shift state followed by its escape sequences, ASCII
// copied sixteen bytes at a time, the yen sign and overline of JIS X 0201 Roman, and the
// characters of JIS X 0208 read through the rows of "EUC Japanese" (their bytes with the high
// bits set), each code point written straight. Whatever else the text holds (another or a cut
// escape sequence, bytes not valid there) is read into UTF-8 by JisToUtf8, a little at a time,
// and that UTF-8 written out character by character, so that every byte and substitute is what
// the two steps through UTF-8 give.
// `pair_forms`, when given, holds the target's form for each of the 94 x 94 pairs of JIS X 0208
// (JisPairForms), so that a character costs one load.
template <typename Writer>
void JisBetween(const MultiByteTable& euc, const Writer& w, const WriteForm* pair_forms,
                Cursor* c, int32* state, char substitute) {
  const MultiByteEntry* const rows = euc.rows;
  int shift = ShiftOf(*state);
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end) {
    if (pair_forms != nullptr && (shift == SHIFT_JIS1978 || shift == SHIFT_JIS1983)) {
      // A run of pairs, each by one load of its form.
      while (in_end - in >= 2 && out_end - out >= 4) {
        const uint32_t first = in[0] - 0x21u;
        const uint32_t second = in[1] - 0x21u;
        if (first >= 94 || second >= 94) break;
        WriteForm form;
        std::memcpy(&form, &pair_forms[first * 94 + second], sizeof form);
        if (form.len == 0) break;
        std::memcpy(out, &form, 4);
        out += form.len;
        in += 2;
      }
      if (in == in_end) break;
    } else if (shift == SHIFT_ASCII && w.ascii) {
      CopyPlainRun(&in, in_end, &out, out_end);
      if (in == in_end) break;
    }
    const uint32_t b = *in;
    uint32_t code = 0;
    size_t len = 0;
    if (b == ESC) {
      const int s = EscapeShift(in, in_end);
      if (s >= 0) {
        shift = s;
        in += 3;
        continue;
      }
    } else if (b < 0x80) {
      const bool two_byte = shift == SHIFT_JIS1978 || shift == SHIFT_JIS1983;
      if (!two_byte) {
        code = shift == SHIFT_ROMAN && b == 0x5C ? 0xA5 : shift == SHIFT_ROMAN && b == 0x7E ? 0x203E : b;
        len = 1;
      } else if (b < 0x21 || b == 0x7F) {
        code = b;
        len = 1;
      } else if (in_end - in >= 2 && in[1] >= 0x21 && in[1] <= 0x7E) {
        const MultiByteEntry first = rows[b | 0x80];
        if (first.NeedsMore()) {
          const MultiByteEntry entry = rows[first.Next() * 256 + (in[1] | 0x80)];
          if (entry.IsCharacter()) {
            code = CodeOf(entry);
            len = 2;
          }
        }
      }
    }
    if (len > 0) {
      if (out_end - out >= 4) {
        const int written = w.PutFast(code, out);
        if (written > 0) {
          out += written;
          in += len;
          continue;
        }
      }
      const int written = w.Put(code, *c, out, substitute);
      if (written < 0) break;
      out += written;
      in += len;
      continue;
    }
    // Anything else: into UTF-8 as the two steps read it, a piece that surely fits the room once
    // written (no character is written in more than four bytes), then out of it.
    char utf8[64];
    const size_t piece_room = std::min(sizeof utf8, static_cast<size_t>(out_end - out) / 4);
    SubstituteCount invalid;
    Cursor piece{in, in_end, utf8, utf8 + piece_room, utf8, &invalid};
    int32 piece_state = WithShift(*state, shift);
    if (JisToUtf8(&piece, &piece_state, substitute) != B_OK || piece.in == in) break;
    const auto* u = reinterpret_cast<const uint8_t*>(utf8);
    const auto* const u_end = reinterpret_cast<const uint8_t*>(piece.out);
    while (u < u_end) {
      if (u - reinterpret_cast<const uint8_t*>(utf8) == invalid.first_invalid) {
        // Where the first of the piece's substitutes lands, counted with the rest of them.
        c->NoteInvalid(out);
        if (c->substitutes != nullptr) c->substitutes->invalid += invalid.invalid - 1;
      }
      uint32_t point = 0;
      const int n = qb::utf8::ReadCharacter(u, u_end, &point);
      if (n <= 0) break;  // not reached: iconv writes whole characters of UTF-8
      out += w.Put(point, *c, out, substitute);
      u += n;
    }
    in = piece.in;
    shift = ShiftOf(piece_state);
  }
  c->in = in;
  c->out = out;
  *state = WithShift(*state, shift);
}

// The form in the multi-byte page `to` of each pair of JIS X 0208 (row by row, 94 x 94 of them),
// as JisBetween would write it after reading it through the rows of "EUC Japanese"; a form of
// length 0 where that takes the longer way (no character there, or none that the page has).
// Built once per page; null when a table cannot be had.
const WriteForm* JisPairForms(uint32 to) {
  static std::once_flag once[B_CONVERSION_COUNT];
  static const WriteForm* forms[B_CONVERSION_COUNT];
  std::call_once(once[to], [to] {
    const MultiByteTable* euc = MultiByteTableFor(B_EUC_JAPANESE_CONVERSION);
    const MultiByteWritingTable* t = MultiByteWritingTableFrom(to, B_JIS_CONVERSION);
    if (euc == nullptr || t == nullptr) return;
    auto* pairs = new WriteForm[94 * 94]();
    for (uint32_t first = 0; first < 94; ++first) {
      const MultiByteEntry lead = euc->rows[0xA1 + first];
      if (!lead.NeedsMore()) continue;
      for (uint32_t second = 0; second < 94; ++second) {
        const MultiByteEntry entry = euc->rows[lead.Next() * 256 + 0xA1 + second];
        if (!entry.IsCharacter() || entry.utf8_len != 3) continue;
        const auto* utf8 = reinterpret_cast<const uint8_t*>(entry.utf8);
        const uint32_t code = static_cast<uint32_t>(utf8[0] & 0x0F) << 12 |
                              static_cast<uint32_t>(utf8[1] & 0x3F) << 6 | (utf8[2] & 0x3F);
        pairs[first * 94 + second] = t->forms[code];
      }
    }
    forms[to] = pairs;
  });
  return forms[to];
}

// Calls visit(lead, trail, code) for each character of two bytes that the rows of `t` read, with
// its code point (each in the plane: the rows' UTF-8 is at most three bytes).
template <typename Visit>
void ForEachTwoByteCharacter(const MultiByteTable& t, Visit visit) {
  for (uint32_t lead = 0x80; lead < 0x100; ++lead) {
    const MultiByteEntry first = t.rows[lead];
    if (!first.NeedsMore()) continue;
    for (uint32_t trail = 0; trail < 0x100; ++trail) {
      const MultiByteEntry entry = t.rows[first.Next() * 256 + trail];
      if (entry.IsCharacter()) visit(lead, trail, CodeOf(entry));
    }
  }
}

// The form in the multi-byte page `to` of each two-byte character of the multi-byte page `from`,
// by (lead - 0x80) * 256 + trail, as Between would write it after reading it through the rows of
// `from`; a form of length 0 where that takes the longer way (no two-byte character there, or
// none that `to` has). Built once per pair (128 KiB); null when a table cannot be had.
const WriteForm* PairFormsBetween(uint32 from, uint32 to) {
  auto slot = [](uint32 id) {
    return id == B_SJIS_CONVERSION ? 0 : id == B_EUC_JAPANESE_CONVERSION ? 1 : 2;
  };
  static std::once_flag once[3][3];
  static const WriteForm* forms[3][3];
  const int f = slot(from), t = slot(to);
  std::call_once(once[f][t], [&] {
    const MultiByteTable* reading = MultiByteTableFor(from);
    const MultiByteWritingTable* writing = MultiByteWritingTableFrom(to, from);
    if (reading == nullptr || writing == nullptr) return;
    auto* pairs = new WriteForm[128 * 256]();
    ForEachTwoByteCharacter(*reading, [&](uint32_t lead, uint32_t trail, uint32_t code) {
      pairs[(lead - 0x80) * 256 + trail] = writing->forms[code];
    });
    forms[f][t] = pairs;
  });
  return forms[f][t];
}

// The unit of each two-byte character of the multi-byte page `from`, by (lead - 0x80) * 256 +
// trail, as Between would write it into "UNICODE" after reading it through the rows of `from`
// (all of them in the plane); 0 where that takes the longer way (no two-byte character there).
// Built once per page (64 KiB); null when the table cannot be had.
const uint16_t* PairUnits(uint32 from) {
  static std::once_flag once[3];
  static const uint16_t* units[3];
  const int f = from == B_SJIS_CONVERSION ? 0 : from == B_EUC_JAPANESE_CONVERSION ? 1 : 2;
  std::call_once(once[f], [&] {
    const MultiByteTable* reading = MultiByteTableFor(from);
    if (reading == nullptr) return;
    auto* pairs = new uint16_t[128 * 256]();
    ForEachTwoByteCharacter(*reading, [&](uint32_t lead, uint32_t trail, uint32_t code) {
      pairs[(lead - 0x80) * 256 + trail] = static_cast<uint16_t>(code);
    });
    units[f] = pairs;
  });
  return units[f];
}

// The kind of code page, as far as this path serves it.
enum Side { NONE, SINGLE, MULTI, UNITS };

Side SideOf(uint32 id) {
  if (id == B_UNICODE_CONVERSION) return UNITS;
  if (id == B_SJIS_CONVERSION || id == B_EUC_JAPANESE_CONVERSION || id == B_EUC_KOREAN_CONVERSION) {
    return MULTI;
  }
  return IsSingleByte(id) ? SINGLE : NONE;
}

template <typename Reader>
status_t WithWriter(const Reader& r, uint32 to, Cursor* c, char substitute) {
  switch (SideOf(to)) {
    case SINGLE: {
      const SingleByteTable* t = SingleByteTableFor(to);
      if (t == nullptr) return B_ERROR;
      Between(r, SingleByteWriter{*t, t->ascii_identity}, c, substitute);
      return B_OK;
    }
    case MULTI: {
      // From another multi-byte page, the forms of its code points only.
      constexpr bool partial = std::is_same_v<Reader, MultiByteReader>;
      const MultiByteWritingTable* t = nullptr;
      if constexpr (partial) {
        t = MultiByteWritingTableFrom(to, r.id);
      } else {
        t = MultiByteWritingTableFor(to);
      }
      if (t == nullptr) return B_ERROR;
      Between(r, MultiByteWriter{to, *t, t->ascii_identity, partial}, c, substitute);
      return B_OK;
    }
    case UNITS:
      Between(r, UnicodeWriter{}, c, substitute);
      return B_OK;
    case NONE:
      break;
  }
  return B_ERROR;
}

template <typename Body>
status_t WithReader(uint32 from, uint32 to, const int32* state, bool ssse3, Body body) {
  switch (SideOf(from)) {
    case SINGLE: {
      const SingleByteTable* t = SingleByteTableFor(from);
      if (t == nullptr || !t->one_character_each) return B_ERROR;
      return body(SingleByteReader{*t, t->ascii_identity});
    }
    case MULTI: {
      const MultiByteTable* t = MultiByteTableFor(from);
      if (t == nullptr) return B_ERROR;
      const WriteForm* pairs = nullptr;
      if (SideOf(to) == MULTI && (pairs = PairFormsBetween(from, to)) == nullptr) return B_ERROR;
      const uint16_t* units = nullptr;
      if (SideOf(to) == UNITS && (units = PairUnits(from)) == nullptr) return B_ERROR;
      return body(MultiByteReader{from, *t, t->ascii_identity, pairs, units});
    }
    case UNITS:
      return body(UnitReader{(*state & STATE_BIG_ENDIAN) != 0, ssse3});
    case NONE:
      break;
  }
  return B_ERROR;
}

}  // namespace

bool ServesBetween(uint32 from, uint32 to) {
  // "JIS" into the pages that write no mark at their text's start.
  if (from == B_JIS_CONVERSION) return SideOf(to) == SINGLE || SideOf(to) == MULTI;
  // The other two Japanese pages into "JIS".
  if (to == B_JIS_CONVERSION) {
    return from == B_SJIS_CONVERSION || from == B_EUC_JAPANESE_CONVERSION;
  }
  // A "UNICODE" source into the pages that write no mark at their text's start: the single-byte
  // pages, "S-JIS", "EUC Japanese", "EUC Korean", "GB18030" and "Big5" (whose letter held back
  // at the text's end convert_from_utf8 writes, as through UTF-8).
  if (from == B_UNICODE_CONVERSION) {
    return SideOf(to) == SINGLE || SideOf(to) == MULTI || to == B_GB18030_CONVERSION ||
           to == B_BIG5_CONVERSION;
  }
  // "GB18030" and "Big5" into "UNICODE".
  if (from == B_GB18030_CONVERSION || from == B_BIG5_CONVERSION) return to == B_UNICODE_CONVERSION;
  return from != to && SideOf(from) != NONE && SideOf(to) != NONE;
}

namespace {

// The start of the target's text, before its first character is written: a "UNICODE" target
// begins with its mark. False when the room is too small (nothing written).
bool BeginTarget(uint32 to, Cursor* c, int32* state) {
  if (*state != 0) return true;
  if (to == B_UNICODE_CONVERSION) {
    if (c->Room() < 2) return false;
    *c->out++ = static_cast<char>(0xFF);
    *c->out++ = static_cast<char>(0xFE);
  }
  *state |= STATE_BEGUN;
  return true;
}

}  // namespace

status_t SubstituteBetween(uint32 to, Cursor* c, int32* state, char substitute) {
  if (to == B_JIS_CONVERSION) {
    JisSubstitute(c, state, substitute);
    return B_OK;
  }
  char* const out = c->out;
  const int32 before = *state;
  if (!BeginTarget(to, c, state)) return B_OK;
  if (to == B_BIG5_CONVERSION) {
    // A letter held back is written first, as it is before any character that is no accent.
    const ChinesePageTable* t = ChinesePageWritingTableFor(to);
    if (t == nullptr) return B_ERROR;
    int32 held = static_cast<int32>(c->Room());
    if (EndChinesePage(*t, c->out, &held, state) != B_OK) return B_OK;
    c->out += held;
  }
  const int width = to == B_UNICODE_CONVERSION ? 2 : 1;
  if (c->Room() < static_cast<size_t>(width)) {
    c->out = out;  // the mark or the letter is taken back with it
    *state = before;
    return B_OK;
  }
  c->NoteInvalid(c->out);
  *c->out++ = substitute;
  if (width == 2) *c->out++ = 0;
  return B_OK;
}

status_t ConvertBetween(uint32 from, uint32 to, Cursor* c, int32* state, char substitute,
                        bool ssse3) {
  if (from == B_JIS_CONVERSION) {
    // No mark to drop or write: its text cannot hold U+FEFF, nor its target a mark.
    const MultiByteTable* euc = MultiByteTableFor(B_EUC_JAPANESE_CONVERSION);
    if (euc == nullptr) return B_ERROR;
    if (SideOf(to) == SINGLE) {
      const SingleByteTable* t = SingleByteTableFor(to);
      if (t == nullptr) return B_ERROR;
      JisBetween(*euc, SingleByteWriter{*t, t->ascii_identity}, nullptr, c, state, substitute);
    } else {
      const MultiByteWritingTable* t = MultiByteWritingTableFrom(to, B_JIS_CONVERSION);
      if (t == nullptr) return B_ERROR;
      const WriteForm* pairs = JisPairForms(to);
      if (pairs == nullptr) return B_ERROR;
      JisBetween(*euc, MultiByteWriter{to, *t, t->ascii_identity, true}, pairs, c, state,
                 substitute);
    }
    return B_OK;
  }
  if (from == B_UNICODE_CONVERSION) {
    // As convert_to_utf8 reads it: the first two bytes decide the byte order (a mark of either
    // order is dropped); then, as convert_from_utf8 drops a UTF-8 mark, the first U+FEFF after
    // them, once a whole unit follows to tell (STATE_MARK_PENDING until then).
    if (*state == 0) {
      if (c->in_end - c->in < 2) return B_OK;
      if (c->in[0] == 0xFF && c->in[1] == 0xFE) {
        c->in += 2;
      } else if (c->in[0] == 0xFE && c->in[1] == 0xFF) {
        c->in += 2;
        *state |= STATE_BIG_ENDIAN;
      }
      *state |= STATE_BEGUN | STATE_MARK_PENDING;
    }
    if ((*state & STATE_MARK_PENDING) != 0) {
      if (c->in_end - c->in < 2) return B_OK;
      if (UnitAt(c->in, (*state & STATE_BIG_ENDIAN) != 0) == 0xFEFF) c->in += 2;
      *state &= ~STATE_MARK_PENDING;
    }
    if (to == B_GB18030_CONVERSION || to == B_BIG5_CONVERSION) {
      const ChinesePageTable* t = ChinesePageWritingTableFor(to);
      if (t == nullptr || !t->ascii_identity) return B_ERROR;
      ChinesePageFromUnits(*t, c, state, substitute);
      return B_OK;
    }
    return WithReader(from, to, state, ssse3, [&](const auto& r) -> status_t {
      return WithWriter(r, to, c, substitute);
    });
  }
  if (from == B_GB18030_CONVERSION || from == B_BIG5_CONVERSION) {
    const ChinesePageTable* t = ChinesePageTableFor(from);
    if (t == nullptr || !t->ascii_identity) return B_ERROR;
    if (*state == 0 && c->in < c->in_end) {
      // As below: a first U+FEFF dropped, the target's mark written.
      const int mark = ChinesePageMarkLength(*t, c->in, c->in_end);
      if (mark < 0 || !BeginTarget(to, c, state)) return B_OK;
      c->in += mark;
    }
    ChinesePageToUnits(*t, c, substitute);
    return B_OK;
  }
  return WithReader(from, to, state, ssse3, [&](const auto& r) -> status_t {
    if (*state == 0 && c->in < c->in_end) {
      // The start of the target's text: a first U+FEFF is dropped, as convert_from_utf8 drops
      // a UTF-8 mark, and a "UNICODE" target begins with its own mark. Too little of the source
      // to tell, or too little room for the mark: nothing is taken yet.
      uint32_t code = 0;
      size_t len = 0;
      const Found found = r.Next(c->in, c->in_end, &code, &len);
      if (found == CUT || !BeginTarget(to, c, state)) return B_OK;
      if (found == CHARACTER && code == 0xFEFF) c->in += len;
    }
    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, MultiByteReader>) {
      if (to == B_JIS_CONVERSION) return JisFromPage(from, r.t, c, state, substitute);
    }
    return WithWriter(r, to, c, substitute);
  });
}

}  // namespace encoding_internal

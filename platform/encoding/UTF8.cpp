#include "platform/encoding/UTF8.h"

#include <iconv.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Utf8Reader.h"

using encoding_internal::AsciiPrefix16;
using encoding_internal::AsciiRun;
using encoding_internal::HighBits16;
using encoding_internal::IconvName;
using encoding_internal::IsSingleByte;
using encoding_internal::MultiByteEntry;
using encoding_internal::MultiByteTable;
using encoding_internal::MultiByteTableFor;
using encoding_internal::MultiByteWritingTable;
using encoding_internal::MultiByteWritingTableFor;
using encoding_internal::WriteForm;
using encoding_internal::SingleByteTable;
using encoding_internal::SingleByteTableFor;
using encoding_internal::Utf8Form;

namespace {

// The state word: bit 0 says that the text has begun; bits 1-2 hold the shift set of "JIS";
// bit 3 says that "UNICODE" text being read is big-endian; bit 4 that the line-break rewriting
// took a CR at the end of the last call's source and has yet to see what follows it.
constexpr int32 kBegun = 1;
constexpr int kShiftBit = 1;
constexpr int32 kShiftMask = 3 << kShiftBit;
constexpr int32 kBigEndian = 1 << 3;
constexpr int32 kAfterCr = 1 << 4;

// The line-break rewriting's rule, as the two styles give it.
struct BreakRule {
  bool lf_breaks;  // a lone LF is a line break (else copied)
  bool cr_breaks;  // a lone CR is a line break (else copied)
  LineBreaks to;

  explicit BreakRule(const LineBreakRewrite& r)
      : lf_breaks(r.from != LineBreaks::kCR), cr_breaks(r.from != LineBreaks::kLF), to(r.to) {}
  // The length of the target's line break, in characters.
  int Length() const { return to == LineBreaks::kCRLF ? 2 : 1; }
};

// The shift sets of ISO-2022-JP, as their escape sequences select them.
enum Shift { kAscii = 0, kRoman = 1, kJis1978 = 2, kJis1983 = 3 };

int ShiftOf(int32 state) { return (state & kShiftMask) >> kShiftBit; }
int32 WithShift(int32 state, int shift) { return (state & ~kShiftMask) | (shift << kShiftBit); }

// The shift set selected by the escape sequence at p (p[0] is ESC), or -1 for none.
int EscapeShift(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3) return -1;
  if (p[1] == '(' && p[2] == 'B') return kAscii;
  if (p[1] == '(' && p[2] == 'J') return kRoman;
  if (p[1] == '$' && p[2] == '@') return kJis1978;
  if (p[1] == '$' && p[2] == 'B') return kJis1983;
  return -1;
}

// The shift set after the bytes [p, end) of ISO-2022-JP, starting from `shift`.
int FollowShift(const uint8_t* p, const uint8_t* end, int shift) {
  while (p < end) {
    const void* esc = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
    if (esc == nullptr) break;
    p = static_cast<const uint8_t*>(esc);
    const int s = EscapeShift(p, end);
    if (s >= 0) shift = s;
    ++p;
  }
  return shift;
}

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// How many bytes at p (where iconv reported an invalid sequence) one substitute stands for: a
// whole character when the bytes have the form of a character of the code page, so that a
// two-byte text stays in step; a single byte otherwise. 0 when the source ends inside what may
// still be such a character: iconv may judge a sequence before its last byte, and the
// substitute must not depend on where the source was cut.
int DecodeSkip(uint32 id, const uint8_t* p, const uint8_t* end, int shift) {
  const ptrdiff_t avail = end - p;
  const uint8_t b = p[0];
  const uint8_t b1 = avail >= 2 ? p[1] : 0;
  switch (id) {
    case B_SJIS_CONVERSION:
      if (!InRange(b, 0x81, 0x9F) && !InRange(b, 0xE0, 0xFC)) return 1;
      if (avail < 2) return 0;
      return InRange(b1, 0x40, 0x7E) || InRange(b1, 0x80, 0xFC) ? 2 : 1;
    case B_EUC_JAPANESE_CONVERSION:
      if (b == 0x8F) {
        if (avail < 2) return 0;
        if (!InRange(b1, 0xA1, 0xFE)) return 1;
        if (avail < 3) return 0;
        return InRange(p[2], 0xA1, 0xFE) ? 3 : 1;
      }
      if (b != 0x8E && !InRange(b, 0xA1, 0xFE)) return 1;
      if (avail < 2) return 0;
      return InRange(b1, 0xA1, 0xFE) ? 2 : 1;
    case B_EUC_KOREAN_CONVERSION:
      if (!InRange(b, 0xA1, 0xFE)) return 1;
      if (avail < 2) return 0;
      return InRange(b1, 0xA1, 0xFE) ? 2 : 1;
    case B_JIS_CONVERSION:
      if ((shift != kJis1978 && shift != kJis1983) || !InRange(b, 0x21, 0x7E)) return 1;
      if (avail < 2) return 0;
      return InRange(b1, 0x21, 0x7E) ? 2 : 1;
    default:
      return 1;
  }
}

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

// The iconv handles of one thread, opened on first use and kept until the thread ends, so that
// no conversion pays for iconv_open more than once per thread.
struct HandleCache {
  iconv_t to[B_CONVERSION_COUNT];
  iconv_t from[B_CONVERSION_COUNT];
  bool to_tried[B_CONVERSION_COUNT] = {};
  bool from_tried[B_CONVERSION_COUNT] = {};
  // Whether bytes 0x00 to 0x7F convert to themselves, so runs of them may be copied.
  bool to_ascii[B_CONVERSION_COUNT] = {};
  bool from_ascii[B_CONVERSION_COUNT] = {};

  ~HandleCache() {
    for (uint32 i = 0; i < B_CONVERSION_COUNT; ++i)
      if (to_tried[i] && to[i] != kNoHandle) iconv_close(to[i]);
    for (uint32 i = 0; i < B_CONVERSION_COUNT; ++i)
      if (from_tried[i] && from[i] != kNoHandle) iconv_close(from[i]);
  }

  static bool MapsAsciiToItself(iconv_t cd) {
    char in[128], out[256];
    for (int i = 0; i < 128; ++i) in[i] = static_cast<char>(i);
    char* ip = in;
    char* op = out;
    size_t il = sizeof in, ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return op - out == 128 && std::memcmp(in, out, 128) == 0;
  }

  iconv_t To(uint32 id, bool* ascii) {
    if (!to_tried[id]) {
      to_tried[id] = true;
      to[id] = iconv_open("UTF-8", IconvName(id));
      to_ascii[id] = to[id] != kNoHandle && id != B_JIS_CONVERSION && MapsAsciiToItself(to[id]);
    }
    *ascii = to_ascii[id];
    return to[id];
  }

  iconv_t From(uint32 id, bool* ascii) {
    if (!from_tried[id]) {
      from_tried[id] = true;
      from[id] = iconv_open(IconvName(id), "UTF-8");
      from_ascii[id] =
          from[id] != kNoHandle && id != B_JIS_CONVERSION && MapsAsciiToItself(from[id]);
    }
    *ascii = from_ascii[id];
    return from[id];
  }
};

thread_local HandleCache tls_handles;

// The end of the stretch that iconv should take from p: just inside the next run of ASCII long
// enough to be worth copying (it holds eight bytes in a row at a stride from p). Shorter runs
// are left to iconv, as an extra call costs more than it saves. Two ASCII bytes in a row end a
// character in every code page served here (in Shift_JIS a byte below 0x80 can still be the
// second byte of a character, but not the byte after that).
const uint8_t* IconvWindowEnd(const uint8_t* p, const uint8_t* end) {
  for (const uint8_t* q = p; q + 8 <= end; q += 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if ((w & 0x8080808080808080ull) == 0) return q + 2;
  }
  return end;
}

// Where a conversion stands: what is left of the source and of the room.
struct Cursor {
  const uint8_t* in;
  const uint8_t* in_end;
  char* out;
  char* out_end;
  // Where the call's destination starts, and what its substitutes stood for (null: not asked).
  const char* dst = nullptr;
  SubstituteCount* substitutes = nullptr;

  size_t Room() const { return static_cast<size_t>(out_end - out); }

  // A substitute is about to be written at `at`.
  void NoteInvalid(const char* at) const {
    if (substitutes == nullptr) return;
    if (substitutes->invalid++ == 0) substitutes->first_invalid = static_cast<int32>(at - dst);
  }
  void NoteUnmapped(const char* at) const {
    if (substitutes == nullptr) return;
    if (substitutes->unmapped++ == 0) substitutes->first_unmapped = static_cast<int32>(at - dst);
  }
};

// Copies the run of ASCII at the cursor, as far as it fits; false when the room ran out first.
bool CopyAscii(Cursor* c) {
  const size_t avail = static_cast<size_t>(c->in_end - c->in);
  size_t run = AsciiRun(c->in, avail < c->Room() ? avail : c->Room());
  std::memcpy(c->out, c->in, run);
  c->in += run;
  c->out += run;
  return !(c->Room() == 0 && c->in < c->in_end);
}

// Where the stretch that iconv should take next ends: after the run of ASCII at the cursor has
// been copied, when the code page maps ASCII to itself. Null when the room ran out first.
const uint8_t* NextStretch(Cursor* c, bool ascii) {
  if (!ascii) return c->in_end;
  if (!CopyAscii(c)) return nullptr;
  return IconvWindowEnd(c->in, c->in_end);
}

// Hands [c->in, window_end) to iconv. Returns 0 when the stretch converted, otherwise iconv's
// errno (the cursor then stands at the character that stopped it).
int RunIconv(iconv_t cd, Cursor* c, const uint8_t* window_end) {
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(c->in));
  size_t il = static_cast<size_t>(window_end - c->in);
  size_t ol = c->Room();
  const size_t r = iconv(cd, &ip, &il, &c->out, &ol);
  c->in = reinterpret_cast<const uint8_t*>(ip);
  return r == static_cast<size_t>(-1) ? errno : 0;
}

// ---------------------------------------------------------------------------------------------
// To UTF-8.

// Byte `i` of a Utf8Form loaded as one word.
inline size_t FormByte(uint64_t form, int i) {
  const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
  return static_cast<size_t>((form >> shift) & 0xFF);
}

// The bytes of two forms loaded as words, the second right after the first's `first_len` bytes,
// as the eight bytes that a store of the result writes.
inline uint64_t JoinForms(uint64_t first, uint64_t second, size_t first_len) {
  if constexpr (std::endian::native == std::endian::little) {
    return (first & 0xFFFFFFFFu) | (second & 0xFFFFFFFFu) << (8 * first_len);
  } else {
    return (first & 0xFFFFFFFF00000000u) | (second & 0xFFFFFFFF00000000u) >> (8 * first_len);
  }
}

// Converts `count` bytes from the cursor, when even the longest form of every one of them fits in
// the room with seven bytes to spare: each byte's form is copied whole (two forms in one store of
// eight bytes) and the cursor advances by its length, with no room check and no branch on the
// byte. Sixteen bytes of ASCII at a time are copied as they are. Undefined bytes are rare: a
// block of sixteen that holds one is converted again byte by byte, with its substitutes.
template <bool kHasUndefined>
void TableToUtf8Unchecked(const SingleByteTable& t, Cursor* c, size_t count, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const stop = in + count;
  char* out = c->out;
  const Utf8Form* const forms = t.to_utf8;
  auto byte_by_byte = [&](const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Utf8Form& form = forms[from[i]];
      if (kHasUndefined && form.undefined) {
        c->NoteInvalid(out);
        *out++ = substitute;
        continue;
      }
      std::memcpy(out, form.bytes, 4);
      out += form.len;
    }
  };
  while (stop - in >= 16) {
    if (t.ascii_identity && HighBits16(in) == 0) {
      std::memcpy(out, in, 16);
      in += 16;
      out += 16;
      continue;
    }
    char* o = out;
    uint64_t undefined = 0;
    for (int i = 0; i < 16; i += 2) {
      // Each form in one load: its bytes, then its length, then whether it is undefined. Two
      // forms go out in one store of eight bytes.
      uint64_t first, second;
      std::memcpy(&first, &forms[in[i]], 8);
      std::memcpy(&second, &forms[in[i + 1]], 8);
      const size_t first_len = FormByte(first, 4);
      const uint64_t pair = JoinForms(first, second, first_len);
      std::memcpy(o, &pair, 8);
      o += first_len + FormByte(second, 4);
      if (kHasUndefined) undefined |= FormByte(first, 5) | FormByte(second, 5);
    }
    if (undefined == 0) {
      out = o;
    } else {
      byte_by_byte(in, 16);
    }
    in += 16;
  }
  byte_by_byte(in, static_cast<size_t>(stop - in));
  c->in = stop;
  c->out = out;
}

#if defined(__x86_64__) || defined(__i386__)
#define QB_LATIN1_SHUFFLE 1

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
constexpr Latin1Shuffles kLatin1Shuffles;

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
constexpr ByteDrops kByteDrops;

// "ISO-8859-1" into UTF-8 sixteen bytes at a time, for `count` bytes from the cursor (the room
// as for TableToUtf8Unchecked): each byte b of 0x80 or above becomes 0xC0 | b >> 6 and
// b & 0xBF, and a shuffle drops the first of those for ASCII; each half of the sixteen goes out
// in one store.
__attribute__((target("ssse3,popcnt"))) void Latin1ToUtf8Unchecked(const SingleByteTable& t,
                                                                  Cursor* c, size_t count) {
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
                                                     kLatin1Shuffles.pick[low_half]))));
    out += 8 + __builtin_popcount(low_half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(pairs_high, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                      kLatin1Shuffles.pick[high_half]))));
    out += 8 + __builtin_popcount(high_half);
    in += 16;
  }
  for (; in < stop; ++in) {
    std::memcpy(out, t.to_utf8[*in].bytes, 4);
    out += t.to_utf8[*in].len;
  }
  c->in = stop;
  c->out = out;
}

// Whether the processor has what the shuffle kernels are built for: SSSE3's byte shuffle, and
// POPCNT to count what each block wrote (without it a count is a call into the runtime library).
bool HaveShuffleKernels() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0 && __builtin_cpu_supports("popcnt") != 0;
  }();
  return have;
}
#endif

void TableToUtf8(const SingleByteTable& t, Cursor* c, char substitute) {
  // In stretches short enough that no byte needs a room check.
  for (;;) {
    const size_t room = c->Room();
    const size_t avail = static_cast<size_t>(c->in_end - c->in);
    if (room < 8 || avail == 0) break;
    const size_t count = std::min(avail, (room - 8) / t.max_len + 1);
#if defined(QB_LATIN1_SHUFFLE)
    if (t.latin1 && HaveShuffleKernels()) {
      Latin1ToUtf8Unchecked(t, c, count);
      continue;
    }
#endif
    if (t.has_undefined) {
      TableToUtf8Unchecked<true>(t, c, count, substitute);
    } else {
      TableToUtf8Unchecked<false>(t, c, count, substitute);
    }
  }
  // The last bytes, into what little room is left.
  while (c->in < c->in_end) {
    const Utf8Form& form = t.to_utf8[*c->in];
    const size_t len = form.undefined ? 1 : form.len;
    if (c->Room() < len) return;
    if (form.undefined) {
      c->NoteInvalid(c->out);
      *c->out = substitute;
    } else {
      std::memcpy(c->out, form.bytes, len);
    }
    c->out += len;
    ++c->in;
  }
}

// Reads a multi-byte code page through its rows. A character is read as iconv reads it; bytes
// that iconv calls invalid get one substitute as the iconv path gives them, and a character that
// the source cuts off is left for the next call.
void MultiByteToUtf8(uint32 id, const MultiByteTable& t, Cursor* c, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end) {
    const size_t room = static_cast<size_t>(out_end - out);
    const ptrdiff_t avail = in_end - in;
    if (*in < 0x80 && t.ascii_identity && avail >= 16 && room >= 16) {
      // Every byte of the run starts a character of its own.
      const size_t n = AsciiPrefix16(in);
      std::memcpy(out, in, 16);
      in += n;
      out += n;
      continue;
    }
    MultiByteEntry e = t.rows[*in];
    ptrdiff_t taken = 1;
    while (e.NeedsMore() && taken < avail) e = t.rows[e.Next() * 256 + in[taken++]];
    if (e.IsCharacter()) {
      if (room >= 4) {
        std::memcpy(out, &e, 4);
      } else if (room >= e.utf8_len) {
        std::memcpy(out, e.utf8, e.utf8_len);
      } else {
        break;
      }
      out += e.utf8_len;
      in += taken;
      continue;
    }
    if (e.NeedsMore()) break;  // the source ends inside a character
    const int skip = DecodeSkip(id, in, in_end, kAscii);
    if (skip == 0 || room < 1) break;
    c->NoteInvalid(out);
    *out++ = substitute;
    in += skip;
  }
  c->in = in;
  c->out = out;
}

// ---------------------------------------------------------------------------------------------
// "UNICODE", read and written directly: two-byte units, a surrogate pair for each character
// past the Basic Multilingual Plane. What iconv does is what these do: a unit that is half of
// no pair (a low surrogate on its own, a high one followed by anything but a low one) is one
// substitute, and a high surrogate that the source's end cuts off from what follows is left for
// the next call.

// The unit at p in the byte order given.
inline uint32_t UnitAt(const uint8_t* p, bool big_endian) {
  return big_endian ? (static_cast<uint32_t>(p[0]) << 8 | p[1])
                    : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

// How many of the eight units at p are below 0x80 before the first that is not (8 when none is),
// or, with kStopAtBreaks, that is an LF or a CR; *ascii holds the eight units as bytes, the first
// that many of them the characters.
template <bool kStopAtBreaks = false>
inline size_t AsciiUnitsPrefix8(const uint8_t* p, bool big_endian, uint64_t* ascii) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  unsigned above =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128()))) &
      0xFFFF;
  if (kStopAtBreaks) {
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
    if (unit >= 0x80 || (kStopAtBreaks && (unit == 0x0A || unit == 0x0D))) break;
    bytes[n++] = static_cast<uint8_t>(unit);
  }
  std::memcpy(ascii, bytes, 8);
  return n;
#endif
}

// The target's line break written at `out` as `unit_size`-byte characters (1: UTF-8, 2:
// little-endian units); returns its length in bytes.
inline int WriteBreak(LineBreaks to, char* out, int unit_size) {
  auto put = [&](int i, char b) {
    out[i * unit_size] = b;
    if (unit_size == 2) out[i * 2 + 1] = 0;
  };
  if (to == LineBreaks::kLF) {
    put(0, 0x0A);
    return unit_size;
  }
  put(0, 0x0D);
  if (to == LineBreaks::kCR) return unit_size;
  put(1, 0x0A);
  return 2 * unit_size;
}

inline int WriteChar(char b, char* out, int unit_size) {
  out[0] = b;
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
    *state |= kAfterCr;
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
  *state &= ~kAfterCr;
  return true;
}

// Ends the rewriting of a text: the CR held back from an LF source is written. False when it
// does not fit (nothing written).
bool EndBreaks(const LineBreakRewrite& r, char* dst, int32* dstLen, int32* state, int out_size) {
  const bool held = (*state & kAfterCr) != 0 && !BreakRule(r).cr_breaks;
  if (!held) {
    *state &= ~kAfterCr;
    *dstLen = 0;
    return true;
  }
  if (*dstLen < out_size) {
    *dstLen = 0;
    return false;
  }
  *dstLen = WriteChar(0x0D, dst, out_size);
  *state &= ~kAfterCr;
  return true;
}


#if defined(QB_LATIN1_SHUFFLE)
// "UNICODE" units below U+0800 into UTF-8, eight at a time while the source holds sixteen bytes
// and the room sixteen: each unit u becomes 0xC0 | u >> 6 and 0x80 | (u & 0x3F), and the shuffle
// of "ISO-8859-1" drops the first of the two for ASCII. Stops before the first unit of U+0800 or
// above (every surrogate among them), leaving it to the caller; advances *in and *out past what
// it converted. With kRewrite, the line breaks are rewritten by `rule` on the way, as
// RewriteBreak does, but for a CR in the last unit of a block, also left to the caller (what
// follows it may lie past the source's end). Into LF, a block whose every CR is the first of a
// CR LF pair (the LF may start the next block), and that holds one CR at most, is taken whole
// with no branch on where its line break lies: a second shuffle drops the pair's CR, and an LF
// stays as it is.
template <bool kRewrite>
__attribute__((target("ssse3,popcnt"))) void Utf16Below800(const uint8_t** in_at,
                                                           const uint8_t* in_end, char** out_at,
                                                           const char* out_end, bool big_endian,
                                                           const BreakRule* rule) {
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
  if (kRewrite) break_len = WriteBreak(rule->to, line_break, 1);
  const bool into_lf = kRewrite && rule->to == LineBreaks::kLF;
  while (in_end - in >= 16 && out_end - out >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (big_endian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, ascii_bits), zero);
    const __m128i fits = _mm_cmpeq_epi16(_mm_and_si128(v, two_byte_bits), zero);
    const unsigned wide = ~static_cast<unsigned>(_mm_movemask_epi8(fits)) & 0xFFFF;
    unsigned breaks = 0;
    if (kRewrite) {
      breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)))));
    }
    const unsigned stop = wide | breaks;
    if ((wide & 1) != 0) break;  // the first unit is the caller's
    // Each unit's two bytes in its lane, the lead first; ASCII keeps its value as the second.
    const __m128i firsts = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), low5), lead);
    const __m128i seconds = _mm_or_si128(
        _mm_and_si128(ascii, v), _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(v, low6),
                                                                      continuation)));
    const __m128i lanes = _mm_or_si128(firsts, _mm_slli_epi16(seconds, 8));
    const unsigned pattern = static_cast<unsigned>(_mm_movemask_epi8(
                                 _mm_packs_epi16(_mm_cmpeq_epi16(ascii, zero), zero))) &
                             0xFF;
    const __m128i bytes = _mm_shuffle_epi8(
        lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(kLatin1Shuffles.pick[pattern])));
    if (into_lf && wide == 0) {
      // One bit for each unit that is a CR, and for each that is an LF (the first unit of the
      // next block as the ninth, where the source holds it).
      const unsigned crs =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)))) &
          0x5555;
      unsigned lfs =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A)))) &
          0x5555;
      if (in_end - in >= 18 && UnitAt(in + 16, big_endian) == 0x0A) lfs |= 1u << 16;
      if ((crs & ~(lfs >> 2)) == 0 && (crs & (crs - 1)) == 0) {
        const unsigned cr_unit = static_cast<unsigned>(__builtin_ctz(crs | 1u << 16)) / 2;
        const unsigned drop_at =
            cr_unit + static_cast<unsigned>(__builtin_popcount(pattern & ((1u << cr_unit) - 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                     kByteDrops.pick[drop_at]))));
        out += 8 + __builtin_popcount(pattern) - (crs != 0 ? 1 : 0);
        in += 16;
        continue;
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    if (stop == 0) {
      // All eight taken: the next load does not wait for this one's verdict.
      out += 8 + __builtin_popcount(pattern);
      in += 16;
      continue;
    }
    const unsigned units = static_cast<unsigned>(__builtin_ctz(stop)) / 2;
    out += units + static_cast<unsigned>(__builtin_popcount(pattern & ((1u << units) - 1)));
    in += 2 * units;
    if (!kRewrite || ((breaks >> (2 * units)) & 1) == 0) break;  // a wide unit: the caller's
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
#endif

// With kRewrite, the line breaks are rewritten by `rule` on the way (its carry in *state).
template <bool kRewrite>
void Utf16ToUtf8(Cursor* c, bool big_endian, char substitute, const BreakRule* rule,
                 int32* state) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  if (kRewrite && (*state & kAfterCr) != 0 &&
      !ResolveHeldCr(*rule, &in, in_end, &out, out_end, state, 2, big_endian, 1)) {
    return;
  }
#if defined(QB_LATIN1_SHUFFLE)
  const bool ssse3 = HaveShuffleKernels();
#else
  const bool ssse3 = false;
#endif
  while (in_end - in >= 2) {
#if defined(QB_LATIN1_SHUFFLE)
    if (ssse3) {
      const uint8_t* const before = in;
      Utf16Below800<kRewrite>(&in, in_end, &out, out_end, big_endian, rule);
      if (in != before) continue;
    }
#endif
#if defined(__SSE2__)
    if (!ssse3 && in_end - in >= 32 && out_end - out >= 16) {
      // The run of ASCII units (with kRewrite, up to a line break) among the next sixteen,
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
      if (kRewrite) {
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
      const size_t n = AsciiUnitsPrefix8<kRewrite>(in, big_endian, &ascii);
      if (n > 0) {
        std::memcpy(out, &ascii, 8);
        in += 2 * n;
        out += n;
        continue;
      }
    }
    uint32_t code = UnitAt(in, big_endian);
    if (kRewrite && (code == 0x0A || code == 0x0D)) {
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

status_t UnicodeToUtf8(Cursor* c, int32* state, char substitute,
                       const LineBreakRewrite* line_breaks) {
  if (*state == 0) {
    // The first two bytes decide the byte order; without them nothing can be read yet.
    if (c->in_end - c->in < 2) return B_OK;
    if (c->in[0] == 0xFF && c->in[1] == 0xFE) {
      c->in += 2;
    } else if (c->in[0] == 0xFE && c->in[1] == 0xFF) {
      c->in += 2;
      *state |= kBigEndian;
    }
    *state |= kBegun;
  }
  const bool big_endian = (*state & kBigEndian) != 0;
  if (line_breaks == nullptr) {
    Utf16ToUtf8<false>(c, big_endian, substitute, nullptr, state);
    return B_OK;
  }
  const uint8_t* const in = c->in;
  char* const out = c->out;
  const int32 held = *state & kAfterCr;
  const BreakRule rule(*line_breaks);
  Utf16ToUtf8<true>(c, big_endian, substitute, &rule, state);
  if (c->in == in) {
    // Nothing taken: a held CR written is taken back with the rest.
    c->out = out;
    *state = (*state & ~kAfterCr) | held;
  }
  return B_OK;
}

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

// UTF-8 into little-endian units, sixteen bytes of ASCII at a time where the room allows. With
// kRewrite, the line breaks are rewritten by `rule` on the way (its carry in *state).
template <bool kRewrite>
void Utf8ToUtf16(Cursor* c, char substitute, const BreakRule* rule, int32* state) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  if (kRewrite && (*state & kAfterCr) != 0 &&
      !ResolveHeldCr(*rule, &in, in_end, &out, out_end, state, 1, false, 2)) {
    return;
  }
  while (in < in_end) {
    if (kRewrite && (*in == 0x0A || *in == 0x0D)) {
      if (!RewriteBreak(*rule, &in, in_end, &out, out_end, state, 1, false, 2)) break;
      continue;
    }
#if defined(__SSE2__)
    if (*in < 0x80 && in_end - in >= 16 && out_end - out >= 32) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const size_t n = kRewrite ? AsciiPrefixBeforeBreak16(in) : AsciiPrefix16(in);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                       _mm_unpackhi_epi8(v, _mm_setzero_si128()));
      in += n;
      out += 2 * n;
      continue;
    }
#endif
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::kCut) break;
    if (len < 0) {
      if (out_end - out < 2) break;
      c->NoteInvalid(out);
      out[0] = substitute;
      out[1] = 0;
      out += 2;
      ++in;
      continue;
    }
    if (code < 0x10000) {
      if (out_end - out < 2) break;
      out[0] = static_cast<char>(code & 0xFF);
      out[1] = static_cast<char>(code >> 8);
      out += 2;
    } else {
      if (out_end - out < 4) break;
      const uint32_t high = 0xD800 + ((code - 0x10000) >> 10);
      const uint32_t low = 0xDC00 + ((code - 0x10000) & 0x3FF);
      out[0] = static_cast<char>(high & 0xFF);
      out[1] = static_cast<char>(high >> 8);
      out[2] = static_cast<char>(low & 0xFF);
      out[3] = static_cast<char>(low >> 8);
      out += 4;
    }
    in += len;
  }
  c->in = in;
  c->out = out;
}

// "UNICODE" written from UTF-8, its line breaks rewritten where asked.
void WriteUnicode(Cursor* c, int32* state, char substitute, const LineBreakRewrite* line_breaks) {
  if (line_breaks == nullptr) {
    Utf8ToUtf16<false>(c, substitute, nullptr, state);
    return;
  }
  const uint8_t* const in = c->in;
  char* const out = c->out;
  const int32 held = *state & kAfterCr;
  const BreakRule rule(*line_breaks);
  Utf8ToUtf16<true>(c, substitute, &rule, state);
  if (c->in == in) {
    c->out = out;
    *state = (*state & ~kAfterCr) | held;
  }
}

status_t IconvToUtf8(uint32 id, Cursor* c, int32* state, char substitute) {
  bool ascii = false;
  iconv_t cd = tls_handles.To(id, &ascii);
  if (cd == kNoHandle) return B_ERROR;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);

  int shift = ShiftOf(*state);
  if (id == B_JIS_CONVERSION && shift != kAscii) {
    static const char* const kEscapes[] = {"\x1b(B", "\x1b(J", "\x1b$@", "\x1b$B"};
    char* ip = const_cast<char*>(kEscapes[shift]);
    size_t il = 3;
    char scratch[8];
    char* op = scratch;
    size_t ol = sizeof scratch;
    iconv(cd, &ip, &il, &op, &ol);
  }
  const uint8_t* followed = c->in;  // shift known up to here

  while (c->in < c->in_end) {
    const uint8_t* window_end = NextStretch(c, ascii);
    if (window_end == nullptr || c->in == c->in_end) break;
    const int err = RunIconv(cd, c, window_end);
    if (err == 0) continue;
    if (err == E2BIG) break;
    if (err == EINVAL) {
      if (window_end == c->in_end) break;  // the source ends inside a character
      // The character runs past the stretch: give iconv a little more of the source.
      const uint8_t* wider = c->in + 8 < c->in_end ? c->in + 8 : c->in_end;
      const int again = RunIconv(cd, c, wider);
      if (again == 0) continue;
      if (again == E2BIG) break;
      if (again == EINVAL && wider == c->in_end) break;
    }
    // An invalid or unmapped sequence at the cursor.
    if (id == B_JIS_CONVERSION) {
      shift = FollowShift(followed, c->in, shift);
      followed = c->in;
    }
    const int skip = DecodeSkip(id, c->in, c->in_end, shift);
    if (skip == 0 || c->Room() < 1) break;
    c->NoteInvalid(c->out);
    *c->out++ = substitute;
    c->in += skip;
  }
  if (id == B_JIS_CONVERSION) {
    shift = FollowShift(followed, c->in, shift);
    *state = WithShift(*state, shift);
  }
  return B_OK;
}

// ---------------------------------------------------------------------------------------------
// From UTF-8.

void TableFromUtf8(const SingleByteTable& t, Cursor* c, char substitute) {
  // No character gives more than one byte: while there is room, the next character fits.
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end && out < out_end) {
    if (t.ascii_identity && *in < 0x80 && in_end - in >= 16 && out_end - out >= 16) {
      const size_t n = AsciiPrefix16(in);
      std::memcpy(out, in, 16);
      in += n;
      out += n;
      continue;
    }
    uint32_t code;
    int len;
    if (in[0] >= 0xC2 && in[0] <= 0xDF && in_end - in >= 2 && (in[1] & 0xC0) == 0x80) {
      // The two-byte form, the commonest in the text of a single-byte code page.
      code = static_cast<uint32_t>(in[0] & 0x1F) << 6 | (in[1] & 0x3F);
      len = 2;
    } else {
      len = qb::utf8::ReadCharacter(in, in_end, &code);
      if (len == qb::utf8::kCut) break;
    }
    const int b = len > 0 ? t.FromCode(code) : -1;
    if (b >= 0) {
      *out++ = static_cast<char>(b);
    } else if (b == -1) {
      if (len > 0) {
        c->NoteUnmapped(out);
      } else {
        c->NoteInvalid(out);
      }
      *out++ = substitute;
    }
    in += len > 0 ? len : 1;
  }
  c->in = in;
  c->out = out;
}

// Writes UTF-8 into "S-JIS", "EUC Japanese" or "EUC Korean" through the page's writing table:
// a character as iconv writes it, one substitute for a character that the page lacks and for
// each byte that is not valid UTF-8, and a character that the source cuts off left for the next
// call. A character beyond the Basic Multilingual Plane is handed to iconv on its own.
status_t MultiByteFromUtf8(uint32 id, const MultiByteWritingTable& t, Cursor* c,
                           char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  while (in < in_end) {
    if (t.ascii_identity && out_end - out >= 16 && in_end - in >= 16) {
      // The common characters in one loop, with room for sixteen bytes of output and input
      // left to load: no room or length check per character. ASCII goes sixteen bytes at a
      // time; two- and three-byte characters that the page has go through the table (E0 and
      // ED, whose second byte has a narrower range, go the general way, as does anything
      // else).
      const uint8_t* const run_start = in;
      const uint8_t* const stop = in_end - 16;
      char* const out_stop = out_end - 16;
      // The table's parts in locals: the stores through `out` may alias anything.
      const WriteForm* const forms = t.forms;
      while (in <= stop && out <= out_stop) {
        const uint32_t b = in[0];
        if (b < 0x80) {
          const size_t n = AsciiPrefix16(in);
          std::memcpy(out, in, 16);
          in += n;
          out += n;
          continue;
        }
        const uint32_t b1 = in[1];
        uint32_t code;
        size_t len;
        if (b >= 0xE1 && b <= 0xEF && b != 0xED) {
          const uint32_t b2 = in[2];
          if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) break;
          code = (b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
          len = 3;
        } else if (b >= 0xC2 && b <= 0xDF && (b1 & 0xC0) == 0x80) {
          code = (b & 0x1F) << 6 | (b1 & 0x3F);
          len = 2;
        } else {
          break;
        }
        const WriteForm form = forms[code];
        if (form.len == 0) break;
        std::memcpy(out, &form, 4);
        out += form.len;
        in += len;
      }
      if (in != run_start) continue;
    }
    const ptrdiff_t room = out_end - out;
    if (t.ascii_identity && *in < 0x80 && in_end - in >= 16 && room >= 16) {
      const size_t n = AsciiPrefix16(in);
      std::memcpy(out, in, 16);
      in += n;
      out += n;
      continue;
    }
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::kCut) break;
    if (len < 0) {
      if (room < 1) break;
      c->NoteInvalid(out);
      *out++ = substitute;
      ++in;
      continue;
    }
    if (code > 0xFFFF) {
      bool ascii = false;
      iconv_t cd = tls_handles.From(id, &ascii);
      int err = EILSEQ;
      if (cd != kNoHandle) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        c->in = in;
        c->out = out;
        err = RunIconv(cd, c, in + len);
        out = c->out;
      }
      if (err == 0) {
        in += len;
        continue;
      }
      if (err == E2BIG || room < 1) break;
      c->NoteUnmapped(out);
      *out++ = substitute;
      in += len;
      continue;
    }
    const WriteForm form = t.Form(code);
    if (form.len == 0) {
      if (room < 1 || room < form.bytes[0]) break;
      c->NoteUnmapped(out);
      *out++ = substitute;
    } else if (room >= 4) {
      std::memcpy(out, &form, 4);
      out += form.len;
    } else if (room >= form.len) {
      std::memcpy(out, form.bytes, form.len);
      out += form.len;
    } else {
      break;
    }
    in += len;
  }
  c->in = in;
  c->out = out;
  return B_OK;
}

// Writes the substitute for one character through iconv's path, after a return to ASCII for
// "JIS", so that it reads as itself. False when it does not fit. `invalid` tells what it stands
// for: bytes that are not valid UTF-8, or a character that the code page lacks.
bool WriteSubstitute(uint32 id, iconv_t cd, Cursor* c, char substitute, bool invalid) {
  if (id == B_JIS_CONVERSION) {
    // Room for the return to ASCII and the substitute, whatever the set.
    if (c->Room() < 4) return false;
    size_t ol = c->Room();
    iconv(cd, nullptr, nullptr, &c->out, &ol);
  } else if (c->Room() < 1) {
    return false;
  }
  if (invalid) {
    c->NoteInvalid(c->out);
  } else {
    c->NoteUnmapped(c->out);
  }
  *c->out++ = substitute;
  return true;
}

status_t IconvFromUtf8(uint32 id, Cursor* c, int32* state, char substitute) {
  bool ascii = false;
  iconv_t cd = tls_handles.From(id, &ascii);
  if (cd == kNoHandle) return B_ERROR;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);

  int shift = ShiftOf(*state);
  if (id == B_JIS_CONVERSION && (shift == kRoman || shift == kJis1983)) {
    // Put the encoder into the set that the text is in, by converting a character of that set
    // into scratch: the text's own characters then follow without a repeated escape sequence.
    char* ip = const_cast<char*>(shift == kRoman ? "\xC2\xA5" : "\xE3\x80\x80");
    size_t il = shift == kRoman ? 2 : 3;
    char scratch[16];
    char* op = scratch;
    size_t ol = sizeof scratch;
    iconv(cd, &ip, &il, &op, &ol);
  } else if (shift == kJis1978) {
    // The encoder writes JIS X 0208 as its 1983 form; let it announce that set afresh.
    shift = kAscii;
  }
  char* const out_start = c->out;

  while (c->in < c->in_end) {
    const uint8_t* window_end = NextStretch(c, ascii);
    if (window_end == nullptr || c->in == c->in_end) break;
    if (id == B_JIS_CONVERSION) {
      // Every ESC in "JIS" output starts a shift sequence, so that the shift state can be told
      // from the output alone, by a reader as by the next call: an ESC of the text itself would
      // be read as one, and becomes the substitute instead.
      if (*c->in == 0x1B) {
        if (!WriteSubstitute(id, cd, c, substitute, false)) break;
        ++c->in;
        continue;
      }
      const void* esc = std::memchr(c->in, 0x1B, static_cast<size_t>(window_end - c->in));
      if (esc != nullptr) window_end = static_cast<const uint8_t*>(esc);
    }
    int err = RunIconv(cd, c, window_end);
    if (err == 0) continue;
    if (err == E2BIG) break;
    // iconv also calls bytes incomplete that nothing to come can make a character of (E0 80,
    // F8), and a character that the stretch's end cuts off is followed by ASCII: only a
    // well-formed start that the source's end cuts off is left for the next call.
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(c->in, c->in_end, &code);
    if (len == qb::utf8::kCut) break;
    // A valid character that the target lacks is one substitute; an invalid byte is one.
    if (!WriteSubstitute(id, cd, c, substitute, len < 0)) break;
    c->in += len > 0 ? len : 1;
  }
  if (id == B_JIS_CONVERSION) {
    shift = FollowShift(reinterpret_cast<const uint8_t*>(out_start),
                        reinterpret_cast<const uint8_t*>(c->out), shift);
    *state = WithShift(*state, shift);
  }
  return B_OK;
}

// At the start of a text, steps over a UTF-8 byte-order mark. False when the source is too
// short to tell whether it starts with one.
bool SkipUtf8Mark(Cursor* c) {
  static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
  const size_t avail = static_cast<size_t>(c->in_end - c->in);
  const size_t n = avail < 3 ? avail : 3;
  if (std::memcmp(c->in, kMark, n) != 0) return true;
  if (n < 3) return false;
  c->in += 3;
  return true;
}

status_t EndText(uint32 id, char* dst, int32* dstLen, int32* state) {
  if (id != B_JIS_CONVERSION || ShiftOf(*state) == kAscii) {
    *dstLen = 0;
    return B_OK;
  }
  if (*dstLen < 3) {
    *dstLen = 0;
    return B_BUFFER_OVERFLOW;
  }
  std::memcpy(dst, "\x1b(B", 3);
  *dstLen = 3;
  *state = WithShift(*state, kAscii);
  return B_OK;
}

bool ValidArguments(uint32 id, const char* src, const int32* srcLen, const char* dst,
                    const int32* dstLen, const int32* state) {
  return id < B_CONVERSION_COUNT && src != nullptr && srcLen != nullptr && dstLen != nullptr &&
         state != nullptr && *srcLen >= 0 && *dstLen >= 0 && (dst != nullptr || *dstLen == 0);
}

// Refuses bad arguments: nothing consumed, nothing produced.
status_t Refuse(int32* srcLen, int32* dstLen) {
  if (srcLen != nullptr) *srcLen = 0;
  if (dstLen != nullptr) *dstLen = 0;
  return B_BAD_VALUE;
}

// Converts through the code page's table, or through iconv where it has none, then reports what
// was consumed and produced and marks the text as begun once anything was taken.
template <typename ByTable, typename ByIconv>
status_t Run(uint32 id, Cursor* c, const char* src, char* dst, int32* srcLen, int32* dstLen,
             int32* state, ByTable by_table, ByIconv by_iconv) {
  status_t status = B_OK;
  if (IsSingleByte(id)) {
    const SingleByteTable* t = SingleByteTableFor(id);
    if (t == nullptr) {
      status = B_ERROR;
    } else {
      by_table(*t);
    }
  } else {
    status = by_iconv();
  }
  *srcLen = static_cast<int32>(c->in - reinterpret_cast<const uint8_t*>(src));
  *dstLen = static_cast<int32>(c->out - dst);
  if (*srcLen > 0) *state |= kBegun;
  return status;
}

}  // namespace

status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
                         int32* dstLen, int32* state, char substitute,
                         SubstituteCount* substitutes, const LineBreakRewrite* line_breaks) {
  if (substitutes != nullptr) *substitutes = SubstituteCount();
  if (line_breaks != nullptr && srcEncoding != B_UNICODE_CONVERSION) {
    return Refuse(srcLen, dstLen);
  }
  if (src == nullptr && line_breaks != nullptr && dstLen != nullptr && state != nullptr &&
      *dstLen >= 0 && (dst != nullptr || *dstLen == 0)) {
    if (srcLen != nullptr) *srcLen = 0;
    return EndBreaks(*line_breaks, dst, dstLen, state, 1) ? B_OK : B_BUFFER_OVERFLOW;
  }
  if (!ValidArguments(srcEncoding, src, srcLen, dst, dstLen, state)) {
    return Refuse(srcLen, dstLen);
  }
  // No destination comes with no room; iconv and memcpy take no null pointer even then.
  char none;
  if (dst == nullptr) dst = &none;
  Cursor c{reinterpret_cast<const uint8_t*>(src), reinterpret_cast<const uint8_t*>(src) + *srcLen,
           dst, dst + *dstLen, dst, substitutes};
  return Run(
      srcEncoding, &c, src, dst, srcLen, dstLen, state,
      [&](const SingleByteTable& t) { TableToUtf8(t, &c, substitute); },
      [&] {
        if (srcEncoding == B_UNICODE_CONVERSION) {
          return UnicodeToUtf8(&c, state, substitute, line_breaks);
        }
        // A multi-byte code page without shift states reads through its rows, if it has them.
        if (const MultiByteTable* t = MultiByteTableFor(srcEncoding)) {
          MultiByteToUtf8(srcEncoding, *t, &c, substitute);
          return B_OK;
        }
        return IconvToUtf8(srcEncoding, &c, state, substitute);
      });
}

status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
                           int32* dstLen, int32* state, char substitute,
                           SubstituteCount* substitutes, const LineBreakRewrite* line_breaks) {
  if (substitutes != nullptr) *substitutes = SubstituteCount();
  if (line_breaks != nullptr && dstEncoding != B_UNICODE_CONVERSION) {
    return Refuse(srcLen, dstLen);
  }
  if (src == nullptr && dstEncoding < B_CONVERSION_COUNT && dstLen != nullptr &&
      state != nullptr && *dstLen >= 0 && (dst != nullptr || *dstLen == 0)) {
    if (srcLen != nullptr) *srcLen = 0;
    if (line_breaks != nullptr) {
      // "UNICODE" has no shift state: the held CR is all there is to end.
      return EndBreaks(*line_breaks, dst, dstLen, state, 2) ? B_OK : B_BUFFER_OVERFLOW;
    }
    return EndText(dstEncoding, dst, dstLen, state);
  }
  if (!ValidArguments(dstEncoding, src, srcLen, dst, dstLen, state)) {
    return Refuse(srcLen, dstLen);
  }
  char none;  // as in convert_to_utf8
  if (dst == nullptr) dst = &none;
  Cursor c{reinterpret_cast<const uint8_t*>(src), reinterpret_cast<const uint8_t*>(src) + *srcLen,
           dst, dst + *dstLen, dst, substitutes};
  if (*state == 0 && *srcLen > 0) {
    // At the start of the text: a UTF-8 byte-order mark is dropped, and "UNICODE" output gets
    // its own mark (so the one dropped becomes it). Too little of the text to tell a mark, or
    // too little room for the new one: nothing is taken yet.
    const bool unicode = dstEncoding == B_UNICODE_CONVERSION;
    if (!SkipUtf8Mark(&c) || (unicode && c.Room() < 2)) {
      *srcLen = 0;
      *dstLen = 0;
      return B_OK;
    }
    if (unicode) {
      *c.out++ = static_cast<char>(0xFF);
      *c.out++ = static_cast<char>(0xFE);
    }
    *state |= kBegun;
  }
  return Run(
      dstEncoding, &c, src, dst, srcLen, dstLen, state,
      [&](const SingleByteTable& t) { TableFromUtf8(t, &c, substitute); },
      [&] {
        if (dstEncoding == B_UNICODE_CONVERSION) {
          WriteUnicode(&c, state, substitute, line_breaks);
          return B_OK;
        }
        if (const MultiByteWritingTable* t = MultiByteWritingTableFor(dstEncoding)) {
          return MultiByteFromUtf8(dstEncoding, *t, &c, substitute);
        }
        return IconvFromUtf8(dstEncoding, &c, state, substitute);
      });
}

// The kernels built for SSSE3's byte shuffle (and POPCNT, to count what each block wrote), for
// x86 processors that have both, and one also built for AVX2: UTF8.cpp asks the processor once
// and chooses them or the portable paths. Each takes the same cursor and gives the same bytes as
// the path it stands in for, sixteen (or 32) bytes of source or of room at a time. Internal to
// the encoding library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/encoding/Cursor.h"
#include "platform/encoding/Utf16Paths.h"

namespace encoding_internal {

// The kernels that a processor runs: none, those for SSSE3, or the one for AVX2 as well.
enum class VectorKernels { NONE, SSSE3, AVX2 };

}  // namespace encoding_internal

#if defined(__x86_64__) || defined(__i386__)
#define QB_SSSE3_KERNELS 1
#define QB_SSSE3_TARGET __attribute__((target("ssse3,popcnt")))
#define QB_AVX2_TARGET __attribute__((target("avx2,popcnt")))

namespace encoding_internal {

// "ISO-8859-1" into UTF-8, `count` bytes from the cursor, when even the longest form of every
// one of them fits in the room with seven bytes to spare (as TableToUtf8's stretches give).
QB_SSSE3_TARGET void Latin1ToUtf8Ssse3(Cursor* c, size_t count);

// "UNICODE" units into UTF-8 while the source holds sixteen bytes and the room sixteen, in the
// byte order given; with REWRITE, the line breaks rewritten by `rule` in the same pass. Stops
// before a unit that the general path must take (a surrogate, or any unit where the room is
// short), and advances *in and *out past the rest.
template <bool REWRITE>
QB_SSSE3_TARGET void Utf16ToUtf8Ssse3(const uint8_t** in_at, const uint8_t* in_end, char** out_at,
                                      const char* out_end, bool big_endian, const BreakRule* rule);

// UTF-8 into little-endian "UNICODE" units while the source holds sixteen bytes and the room
// thirty-two; with REWRITE, the line breaks rewritten by `rule` in the same pass. Stops before
// a byte that is not valid UTF-8, a character of four bytes, a line break that the general path
// must take, or where fewer characters are left than a block takes; advances *in and *out past
// the rest. It pays where most bytes are beyond ASCII: text of a Latin script, with a letter
// beyond ASCII now and then, goes faster through the general path.
template <bool REWRITE>
QB_SSSE3_TARGET void Utf8ToUtf16Ssse3(const uint8_t** in_at, const uint8_t* in_end, char** out_at,
                                      const char* out_end, const BreakRule* rule);

// UTF-8 into a single-byte code page whose bytes 0x00 to 0x7F are ASCII, by the page's
// below_800 (CodePageTable.h), while the source holds sixteen bytes and the room sixteen. Takes
// blocks of ASCII and of two-byte characters that the page has, whose leads lie in a window of
// two consecutive values; stops before a block that holds anything else (a longer form, bytes
// not valid UTF-8, a character that the page lacks, leads far apart), for the caller, and
// advances *in and *out past the rest.
QB_SSSE3_TARGET void Utf8ToSingleByteSsse3(const uint16_t* below_800, const uint8_t** in_at,
                                           const uint8_t* in_end, char** out_at,
                                           const char* out_end);

// The same, 32 bytes at a time with AVX2, while the source holds 32 bytes and the room 32.
QB_AVX2_TARGET void Utf8ToSingleByteAvx2(const uint16_t* below_800, const uint8_t** in_at,
                                         const uint8_t* in_end, char** out_at,
                                         const char* out_end);

// One single-byte page into another whose composed table keeps ASCII as it is: `count` bytes
// from `in` to `out`, each byte of 0x80 and above by `high`, the 128 bytes that those become (0
// for a byte without an equivalent). Returns how many were done, in whole blocks of sixteen
// (32), up to the first block that holds a byte without one.
QB_SSSE3_TARGET size_t PageToPageSsse3(const uint8_t* high, const uint8_t* in, size_t count,
                                       char* out);
QB_AVX2_TARGET size_t PageToPageAvx2(const uint8_t* high, const uint8_t* in, size_t count,
                                     char* out);

}  // namespace encoding_internal
#endif

// Conversion through the tables of CodePageTable.h: the single-byte code pages both ways, and
// "S-JIS", "EUC Japanese" and "EUC Korean" both ways, each giving what iconv gives. Internal to
// the encoding library.
#pragma once

#include <cstdint>

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"
#include "platform/encoding/Ssse3Kernels.h"

namespace encoding_internal {

// The whole of a call from a single-byte code page to UTF-8 at the cursor, as UTF8.h says;
// `ssse3` chooses the kernel of Ssse3Kernels.h for "ISO-8859-1".
void TableToUtf8(const SingleByteTable& t, Cursor* c, char substitute, bool ssse3);

// The whole of a call from UTF-8 to a single-byte code page at the cursor; `kernels` chooses the
// kernel of Ssse3Kernels.h for a page whose bytes 0x00 to 0x7F are ASCII.
void TableFromUtf8(const SingleByteTable& t, Cursor* c, char substitute, VectorKernels kernels);

// The whole of a call from one single-byte code page into another through their composed
// table: each byte's own byte of the target, or the substitute (counted as convert_to_utf8
// counts a byte undefined in the source, or as convert_from_utf8 counts a character that the
// target lacks). `kernels` chooses the kernel of Ssse3Kernels.h.
void TableBetween(const ComposedTable& t, Cursor* c, char substitute, VectorKernels kernels);

// Reads a multi-byte code page through its rows. A character is read as iconv reads it; bytes
// that iconv calls invalid get one substitute as the iconv path gives them, and a character that
// the source cuts off is left for the next call. With `pairs`, a character of two bytes is read
// by one load of its UTF-8 form from a table of the page's pairs, and a lone byte of ASCII
// between such characters in the same loop; the same bytes either way.
void MultiByteToUtf8(uint32 id, const MultiByteTable& t, Cursor* c, char substitute,
                     bool pairs = true);

// Writes UTF-8 into "S-JIS", "EUC Japanese" or "EUC Korean" through the page's writing table:
// a character as iconv writes it, one substitute for a character that the page lacks and for
// each byte that is not valid UTF-8, and a character that the source cuts off left for the next
// call. A character beyond the Basic Multilingual Plane is handed to iconv on its own.
// With `lone_ascii`, a byte of ASCII right after a character of three bytes is taken in the same
// step, with no branch on whether there is one: faster where such bytes are common, slower
// where they are rare (LoneAsciiCommon tells); the same bytes either way.
status_t MultiByteFromUtf8(uint32 id, const MultiByteWritingTable& t, Cursor* c, char substitute,
                           bool lone_ascii);

// Whether single bytes of ASCII between characters beyond it (the spaces between the words of
// Korean text) are common among the first 128 bytes from `in`: one in 32 or more.
bool LoneAsciiCommon(const uint8_t* in, const uint8_t* in_end);

}  // namespace encoding_internal

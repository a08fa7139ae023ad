// Rewriting the line endings of a text from one line style to another. A CR LF pair is always
// one line break, whatever the source style; from a CR LF source a lone LF and a lone CR are
// line breaks too; from an LF source a lone CR is copied, from a CR source a lone LF is copied.
// Every line break becomes the target's.
#pragma once

#include <cstdint>

#include "core/codigos.h"

// What one block of a text carries into the next: whether it ended in a CR, which may be the
// first half of a CR LF pair that the next block completes.
struct LineEndCarry {
  bool after_cr = false;
};

// Rewrites a whole text of `count` bytes from `source` to `target` (each LINEAS_UNIX,
// LINEAS_WINDOWS or LINEAS_MAC) into `out`, which must hold 2 * count bytes. Returns the bytes
// written; 0 for count <= 0.
int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t source, int32_t target);

// The same for one block of a text handed in block by block: the blocks together give exactly
// what the whole text gives once FinishLineEnds has been called at its end. `out` must hold
// 2 * count bytes. `carry` starts zeroed for a text and is kept between the blocks.
int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t source, int32_t target,
                       LineEndCarry* carry);

// Ends a text rewritten block by block: writes what its last block held back (at most one byte,
// a lone CR from an LF source) and resets `carry` for a new text. Returns the bytes written.
int32_t FinishLineEnds(char* out, int32_t source, int32_t target, LineEndCarry* carry);

// The line breaks of a text in p[0, count): bytes `line_break` (LF for LF and CR LF text, CR for
// CR text), or, where `units`, two-byte little-endian units of it ("UNICODE" text; p begins a
// unit, and a last byte of no whole unit is not counted).
int64_t CountLineBreaks(const char* p, int64_t count, char line_break, bool units);

namespace lineas_testing {
// False counts line breaks sixteen bytes at a time, as on a processor without AVX2; true (the
// default) restores the usual way.
void SetAvx2Allowed(bool allowed);
// False rewrites CR LF into LF and LF into CR LF without byte shuffles, as on a processor without
// SSSE3; true (the default) restores the usual way.
void SetShufflesAllowed(bool allowed);
}  // namespace lineas_testing

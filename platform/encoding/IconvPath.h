// Conversion through glibc's iconv itself, for "JIS" and for any code page whose table could not
// be built, with the iconv handles of each thread opened once; and what the table paths borrow
// from it: one character at a time beyond the tables' reach, and how many bytes an invalid
// sequence of a multi-byte code page spans. Internal to the encoding library.
#pragma once

#include <cstdint>

#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// The whole of a call from the code page `id` to UTF-8, and from UTF-8 to it, at the cursor,
// as UTF8.h says. B_ERROR when the converter cannot be opened.
status_t IconvToUtf8(uint32 id, Cursor* c, int32* state, char substitute);
status_t IconvFromUtf8(uint32 id, Cursor* c, int32* state, char substitute);

// The one UTF-8 character [c->in, end) into the code page `id`: 0 when it was written (the
// cursor past it), otherwise iconv's errno (EILSEQ also when the converter cannot be opened).
int IconvCharacterFromUtf8(uint32 id, Cursor* c, const uint8_t* end);

// How many bytes at p (where iconv reported an invalid sequence) one substitute stands for: a
// whole character when the bytes have the form of a character of the code page, so that a
// two-byte text stays in step; a single byte otherwise. 0 when the source ends inside what may
// still be such a character: iconv may judge a sequence before its last byte, and the
// substitute must not depend on where the source was cut. `shift` is the set of "JIS" text.
int DecodeSkip(uint32 id, const uint8_t* p, const uint8_t* end, int shift);

}  // namespace encoding_internal

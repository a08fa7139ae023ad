// Conversion from one code page straight into another, with no UTF-8 between: each character's
// code point read through the source's table (or from its "UNICODE" units) and written through
// the target's, giving the bytes and substitutes that convert_to_utf8 into UTF-8 and then
// convert_from_utf8 out of it give. For the single-byte pages, "S-JIS", "EUC Japanese",
// "EUC Korean" and "UNICODE"; "JIS" (a shift state on both sides) goes through UTF-8. Internal to
// the encoding library.
#pragma once

#include <cstdint>

#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// Whether ConvertBetween serves the pair (two different code pages, both of the kinds above).
bool ServesBetween(uint32 from, uint32 to);

// The whole of a call from `from` into `to` at the cursor. The state word is 0 at the start of
// a text (a "UNICODE" source's mark is read, a "UNICODE" target's is written, and a first
// U+FEFF is dropped as convert_from_utf8 drops a UTF-8 mark) and keeps a "UNICODE" source's
// byte order. B_ERROR when a table cannot be built.
status_t ConvertBetween(uint32 from, uint32 to, Cursor* c, int32* state, char substitute);

// One substitute for bytes not valid in the source, written into `to` at the cursor as the
// conversion would write it there (after a "UNICODE" target's mark at the start of its text);
// nothing when it does not fit.
status_t SubstituteBetween(uint32 to, Cursor* c, int32* state, char substitute);

}  // namespace encoding_internal

// Conversion from one code page straight into another, with no UTF-8 between: each character's code
// point read through the source's table and written through the target's (or as "UNICODE" units),
// giving the bytes and substitutes that convert_to_utf8 into UTF-8 and then convert_from_utf8 out
// of it give. From the single-byte pages, "S-JIS", "EUC Japanese" and "EUC Korean" into those and
// "UNICODE"; "UNICODE" into the single-byte pages, those three, "GB18030" and "Big5", and those two
// into "UNICODE" (ChinesePages.h); "JIS" into the single-byte pages, "S-JIS", "EUC Japanese" and
// "EUC Korean"; "S-JIS" and "EUC Japanese" into "JIS" (JisPaths.h). Internal to the encoding
// library.
#pragma once

#include <cstdint>

#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// Whether ConvertBetween serves the pair (two different code pages of the kinds above).
bool ServesBetween(uint32 from, uint32 to);

// The whole of a call from `from` into `to` at the cursor. The state word is 0 at the start of
// a text (a "UNICODE" target's mark is written, and a first U+FEFF is dropped as
// convert_from_utf8 drops a UTF-8 mark). `ssse3` says that the processor runs the kernels of
// Ssse3Kernels.h. B_ERROR when a table cannot be built.
status_t ConvertBetween(uint32 from, uint32 to, Cursor* c, int32* state, char substitute,
                        bool ssse3);

// One substitute for bytes not valid in the source, written into `to` at the cursor as the
// conversion would write it there (after a "UNICODE" target's mark at the start of its text);
// nothing when it does not fit.
status_t SubstituteBetween(uint32 to, Cursor* c, int32* state, char substitute);

}  // namespace encoding_internal

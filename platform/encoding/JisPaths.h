// "JIS" (ISO-2022-JP) both ways through the tables of "EUC Japanese", whose two-byte characters
// are the JIS X 0208 set that JIS shifts into, with the shift state of Iso2022.h kept by the paths
// themselves: the four sets that its escape sequences select, JIS X 0201 Roman for the yen sign
// and the overline, a return to ASCII before anything that a set lacks. What these paths do not
// take as plain text (an escape sequence of another kind or cut by the source's end, bytes that
// are not valid, a character that JIS lacks) goes to the iconv path, a piece at a time, so that
// every byte is what iconv gives. Internal to the encoding library.
#pragma once

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// The whole of a call from "JIS" into UTF-8, and from UTF-8 into "JIS", at the cursor, as UTF8.h
// says. B_ERROR when neither the tables nor iconv's converter can be had.
status_t JisToUtf8(Cursor* c, int32* state, char substitute);
status_t JisFromUtf8(Cursor* c, int32* state, char substitute);

// The whole of a call from "S-JIS" or "EUC Japanese" (`from`, read through its rows `t`) straight
// into "JIS" at the cursor, giving the bytes and substitutes of convert_to_utf8 into UTF-8 and
// JisFromUtf8 out of it: the state word holds the target's shift set as JisFromUtf8 keeps it, so
// that convert_from_utf8 with a null source ends the text. B_ERROR when a table cannot be built.
status_t JisFromPage(uint32 from, const MultiByteTable& t, Cursor* c, int32* state,
                     char substitute);

// One substitute for bytes not valid in the source, written into "JIS" at the cursor as
// JisFromUtf8 writes the substitute byte in the shift set of the state word (after a return to
// ASCII where that set does not hold it); nothing when it does not fit.
void JisSubstitute(Cursor* c, int32* state, char substitute);

}  // namespace encoding_internal

// The shift state of "JIS" (ISO-2022-JP): the set that its escape sequences select, as the state
// word keeps it from one call to the next, and how iconv's own converters are put into that set
// at the start of a call. Internal to the encoding library.
#pragma once

#include <iconv.h>

#include <cstdint>

#include "platform/support/SupportDefs.h"

namespace encoding_internal {

// The shift sets of ISO-2022-JP, as their escape sequences select them.
enum Shift { SHIFT_ASCII = 0, SHIFT_ROMAN = 1, SHIFT_JIS1978 = 2, SHIFT_JIS1983 = 3 };

// The shift set that the state word holds, and the state word holding another.
int ShiftOf(int32 state);
int32 WithShift(int32 state, int shift);

// The shift set selected by the escape sequence at p (p[0] is ESC), or -1 for none (or too few
// bytes before `end` to tell). Inline: the paths meet one at every change of set.
inline int EscapeShift(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3) return -1;
  if (p[1] == '(' && p[2] == 'B') return SHIFT_ASCII;
  if (p[1] == '(' && p[2] == 'J') return SHIFT_ROMAN;
  if (p[1] == '$' && p[2] == '@') return SHIFT_JIS1978;
  if (p[1] == '$' && p[2] == 'B') return SHIFT_JIS1983;
  return -1;
}

// The shift set after the bytes [p, end) of ISO-2022-JP, starting from `shift`.
int FollowShift(const uint8_t* p, const uint8_t* end, int shift);

// Puts iconv's reader of "JIS" (a handle just reset) into the set `shift`, by its escape
// sequence, so that the text's bytes are read in the set they were written in.
void EnterReadingShift(iconv_t cd, int shift);

// Puts iconv's writer of "JIS" (a handle just reset) into the set `shift`, so that the text's
// next characters follow without a repeated escape sequence; returns the set that the output's
// own escape sequences are then to be followed from.
int EnterWritingShift(iconv_t cd, int shift);

// Returns the text to ASCII at its end: writes the escape sequence into dst (room in *dstLen),
// or nothing when it is in ASCII already. B_BUFFER_OVERFLOW, with nothing written, when the room
// is too small.
status_t ReturnToAscii(char* dst, int32* dstLen, int32* state);

}  // namespace encoding_internal

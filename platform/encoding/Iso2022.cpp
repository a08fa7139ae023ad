/*
 * Carries the shift set of "JIS" text between calls in a few bits of the caller's state word. A
 * call starts by replaying the stored set into a freshly reset iconv handle; scanning the text's
 * escape sequences then gives the set to store. ReturnToAscii closes the text.
 */
#include "platform/encoding/Iso2022.h"

#include <cstring>

#include "platform/encoding/Cursor.h"

namespace encoding_internal {

int ShiftOf(int32 state) { return (state & STATE_SHIFT_MASK) >> STATE_SHIFT_BIT; }
int32 WithShift(int32 state, int shift) {
  return (state & ~STATE_SHIFT_MASK) | (shift << STATE_SHIFT_BIT);
}

int FollowShift(const uint8_t* p, const uint8_t* end, int shift) {
  while (p < end) {
    const void* esc = std::memchr(p, 0x1B, static_cast<size_t>(end - p));
    if (esc == nullptr) break;
    p = static_cast<const uint8_t*>(esc);
    const int s = EscapeShift(p, end);
    // An unknown or cut-off escape sequence leaves the set unchanged.
    if (s >= 0) shift = s;
    ++p;
  }
  return shift;
}

void EnterReadingShift(iconv_t cd, int shift) {
  if (shift == SHIFT_ASCII) return;
  static const char* const ESCAPES[] = {"\x1b(B", "\x1b(J", "\x1b$@", "\x1b$B"};
  // Indexed by Shift value, so the table must keep the enum's order.
  char* ip = const_cast<char*>(ESCAPES[shift]);
  size_t il = 3;
  char scratch[8];
  char* op = scratch;
  size_t ol = sizeof scratch;
  iconv(cd, &ip, &il, &op, &ol);
}

int EnterWritingShift(iconv_t cd, int shift) {
  if (shift == SHIFT_ROMAN || shift == SHIFT_JIS1983) {
    // By converting a character of that set into scratch.
    char* ip = const_cast<char*>(shift == SHIFT_ROMAN ? "\xC2\xA5" : "\xE3\x80\x80");
    size_t il = shift == SHIFT_ROMAN ? 2 : 3;
    char scratch[16];
    char* op = scratch;
    size_t ol = sizeof scratch;
    // The escape sequence and character land in scratch and are dropped; only the handle's new set
    // matters.
    iconv(cd, &ip, &il, &op, &ol);
    return shift;
  }
  // The writer writes JIS X 0208 as its 1983 form; let it announce that set afresh.
  return SHIFT_ASCII;
}

status_t ReturnToAscii(char* dst, int32* dstLen, int32* state) {
  if (ShiftOf(*state) == SHIFT_ASCII) {
    *dstLen = 0;
    return B_OK;
  }
  if (*dstLen < 3) {
    *dstLen = 0;
    // The state keeps its set, so a retry with three bytes of room still works.
    return B_BUFFER_OVERFLOW;
  }
  std::memcpy(dst, "\x1b(B", 3);
  *dstLen = 3;
  *state = WithShift(*state, SHIFT_ASCII);
  return B_OK;
}

}  // namespace encoding_internal

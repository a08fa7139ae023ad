// Reading UTF-8 one character at a time, and finding runs of ASCII, for the converters' fast
// paths. Internal to the encoding library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace encoding_internal {

// Reads the character at `p` (p < end). Returns its length with *code set when it is a valid
// character (shortest form, no surrogate, at most U+10FFFF); 0 when the bytes up to `end` are the
// valid start of a character that `end` cuts off; -1 when `p` starts no valid character.
inline int ReadUtf8(const uint8_t* p, const uint8_t* end, uint32_t* code) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  int len;
  uint32_t c;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  const ptrdiff_t avail = end - p;
  for (int i = 1; i < len; ++i) {
    if (i >= avail) return 0;
    const uint8_t t = p[i];
    if (i == 1 ? (t < lo || t > hi) : (t & 0xC0) != 0x80) return -1;
    c = (c << 6) | (t & 0x3F);
  }
  *code = c;
  return len;
}

// The number of bytes below 0x80 from `p`, at most `limit`.
inline size_t AsciiRun(const uint8_t* p, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t w;
    std::memcpy(&w, p + n, 8);
    if (w & 0x8080808080808080ull) break;
    n += 8;
  }
  while (n < limit && p[n] < 0x80) ++n;
  return n;
}

}  // namespace encoding_internal

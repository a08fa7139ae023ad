// Reading and writing UTF-8 one character at a time: the one rule for what is a well-formed character, for
// the converters and for whoever judges whether a text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qb::utf8 {

// What ReadCharacter returns when the bytes are not a character: `CUT` when the bytes up to the
// end are the well-formed start of a character that the end cuts off, `INVALID` when the first
// byte starts no well-formed character (a continuation byte, a byte that never leads, an overlong
// form, a surrogate, or a code point past U+10FFFF).
constexpr int CUT = 0;
constexpr int INVALID = -1;

// Reads the character that starts at `p`, with the bytes [p, end) readable (p < end). Returns
// its length, 1 to 4, with *code set to its code point when the bytes are a well-formed
// character (the shortest form, no surrogate, at most U+10FFFF); otherwise CUT or INVALID, and
// *code is left alone. A well-formed start is judged cut only by `end`: the bytes after a byte
// that breaks the form are never read.
inline int ReadCharacter(const uint8_t* p, const uint8_t* end, uint32_t* code) {
  const uint8_t lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  int length;
  uint32_t value;
  uint8_t low = 0x80, high = 0xBF;  // the range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return INVALID;
  }
  const ptrdiff_t readable = end - p;
  for (int i = 1; i < length; ++i) {
    if (i >= readable) return CUT;
    const uint8_t next = p[i];
    if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return INVALID;
    value = (value << 6) | (next & 0x3F);
  }
  *code = value;
  return length;
}

// Writes the code point `c` (at most U+10FFFF, no surrogate) as UTF-8 at `out`, which has room
// for WrittenLength(c) bytes; returns that length, 1 to 4.
inline int WrittenLength(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

inline int WriteCharacter(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace qb::utf8

/*
 * Builds the text in one pass, with two table lookups per byte.
 */
#include "testsupport/Bytes.h"

namespace test_support {

std::string Hex(const std::string& s) {
  static const char* const DIGITS = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size() * 3);
  // Unsigned, so bytes from 0x80 up never give a negative index.
  for (unsigned char c : s) {
    if (!r.empty()) r += ' ';
    r += DIGITS[c >> 4];
    r += DIGITS[c & 15];
  }
  return r;
}

}  // namespace test_support

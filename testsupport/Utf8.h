// A plain check of UTF-8 well-formedness for tests, written apart from the code under test: a
// lead byte, then the right number of continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The length of the well-formed UTF-8 character that starts at `at` in text, or 0 where none
// does (a stray or cut-off byte, an overlong form, a surrogate, a code point past U+10FFFF).
inline size_t ValidUtf8Length(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t code_point = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;  // cut off at the end
  for (size_t offset = 1; offset < length; ++offset) {
    const auto trail = static_cast<unsigned char>(text[at + offset]);
    if ((trail & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (trail & 0x3F);
  }
  if ((length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000)) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  if (code_point > 0x10FFFF) return 0;
  return length;
}

// Whether the whole text is well-formed UTF-8 (an empty text is).
inline bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = ValidUtf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace test_support

// A plain check of UTF-8 well-formedness for tests, written apart from the code under test: a
// lead byte, then the right number of continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The lead bytes of the multi-byte forms: their range, the form's length, the bits of the lead
// that belong to the code point, and the smallest code point the form may hold (below it the
// form is overlong).
struct Utf8Lead {
  unsigned char first;
  unsigned char last;
  size_t length;
  unsigned char payload;
  uint32_t smallest;
};
inline constexpr Utf8Lead UTF8_LEADS[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};

// The length of the well-formed UTF-8 character that starts at `at` in text, or 0 where none
// does (a stray or cut-off byte, an overlong form, a surrogate, a code point past U+10FFFF).
inline size_t ValidUtf8Length(const std::string& text, size_t at) {
  const auto byte_at = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
  if (byte_at(at) < 0x80) return 1;
  for (const Utf8Lead& lead : UTF8_LEADS) {
    if (byte_at(at) < lead.first || byte_at(at) > lead.last) continue;
    if (text.size() - at < lead.length) return 0;  // cut off at the end
    uint32_t code_point = byte_at(at) & lead.payload;
    for (size_t offset = 1; offset < lead.length; ++offset) {
      if ((byte_at(at + offset) & 0xC0) != 0x80) return 0;
      code_point = (code_point << 6) | (byte_at(at + offset) & 0x3Fu);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < lead.smallest || surrogate || code_point > 0x10FFFF) return 0;
    return lead.length;
  }
  return 0;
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

// The tables of the single-byte code pages, each built once from iconv's own converters in both
// directions, so that converting through them gives exactly what iconv gives. Internal to the
// encoding library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace encoding_internal {

struct SingleByteTable {
  // The UTF-8 form of each byte; a length of 0 marks a byte that the code page does not define.
  char utf8[256][4];
  uint8_t utf8_len[256];
  // The longest UTF-8 form of any byte (at least 1).
  size_t max_len;
  // Bytes 0x00 to 0x7F stand for themselves in both directions.
  bool ascii_identity;
  // From code point to byte for the Basic Multilingual Plane, in blocks of 256 code points:
  // block_of[cp >> 8] indexes `blocks`, where block 0 is empty and an entry is the byte plus 1,
  // or 0 for a code point without an equivalent.
  uint8_t block_of[256];
  uint16_t (*blocks)[256];

  // iconv writes nothing at all for the tag characters U+E0000 to U+E007F.
  bool drops_tags;

  // The byte for `code`, -1 when the code page has no equivalent, -2 when nothing is written.
  int FromCode(uint32_t code) const {
    if (code > 0xFFFF) return drops_tags && code >= 0xE0000 && code <= 0xE007F ? -2 : -1;
    return static_cast<int>(blocks[block_of[code >> 8]][code & 0xFF]) - 1;
  }
};

// The table of a single-byte code page's identifier, built on first use and kept for the life of
// the process; null for a multi-byte code page, or when iconv lacks the converter.
const SingleByteTable* SingleByteTableFor(uint32_t id);

// iconv's name for each identifier; null past the last one.
const char* IconvName(uint32_t id);

// True for the identifiers that SingleByteTableFor serves.
bool IsSingleByte(uint32_t id);

}  // namespace encoding_internal

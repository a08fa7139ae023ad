// The tables of the code pages, each built once from iconv's own converters, so that converting
// through them gives exactly what iconv gives: both directions for the single-byte code pages,
// both directions for the multi-byte ones that carry no shift state. Internal to the encoding
// library.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

namespace encoding_internal {

// The UTF-8 form of one byte, padded to four bytes so that it can be copied whole, in one load
// with its length and whether the code page leaves the byte undefined (its length then 0).
struct alignas(8) Utf8Form {
  char bytes[4];
  uint8_t len;
  uint8_t undefined;
};

struct SingleByteTable {
  Utf8Form to_utf8[256];
  // The code point of each byte; NO_CODE for an undefined byte (and for a byte that iconv reads
  // as more than one character, when one_character_each is false).
  uint32_t code_of[256];
  static constexpr uint32_t NO_CODE = 0xFFFFFFFF;
  bool one_character_each;
  // Whether any byte is undefined.
  bool has_undefined;
  // The longest UTF-8 form of any byte (at least 1).
  size_t max_len;
  // Bytes 0x00 to 0x7F stand for themselves in both directions.
  bool ascii_identity;
  // Every byte stands for the code point of its value ("ISO-8859-1").
  bool latin1;
  // From code point to byte for the Basic Multilingual Plane, in blocks of 256 code points:
  // block_of[cp >> 8] indexes `blocks`, where block 0 is empty and an entry is the byte plus 1,
  // or 0 for a code point without an equivalent.
  uint8_t block_of[256];
  uint16_t (*blocks)[256];

  // The same for the code points below U+0800, those of two bytes in UTF-8, in one array: the
  // byte plus 1, or 0 for none, by the code point.
  uint16_t below_800[0x800];

  // The byte for `code`, -1 when the code page has no equivalent. A code point that iconv
  // writes as a byte that reads back as another character (a best fit), or as nothing at all
  // (the tag characters U+E0000 to U+E007F), has none: writing it would lose it.
  int FromCode(uint32_t code) const {
    if (code > 0xFFFF) return -1;
    return static_cast<int>(blocks[block_of[code >> 8]][code & 0xFF]) - 1;
  }
};

// The table of a single-byte code page's identifier, built on first use and kept for the life of
// the process; null for a multi-byte code page, or when iconv lacks the converter.
const SingleByteTable* SingleByteTableFor(uint32_t id);

// What iconv makes of the bytes read so far of one character of a multi-byte code page, for each
// value of the next byte: a character (its UTF-8 form, padded to four bytes so that it can be
// copied whole), no character whatever follows, or the start of a longer one, whose next byte
// indexes another row. iconv's verdict on a character depends on its own bytes only in the code
// pages served here, so reading through the rows gives what iconv gives.
struct MultiByteEntry {
  char utf8[3];
  // The length of `utf8` for a character, at most 3; 0 for none.
  uint8_t utf8_len;

  bool IsCharacter() const { return utf8_len != 0; }
  // Not a character yet: the byte after these selects the entry in row Next().
  bool NeedsMore() const { return utf8_len == 0 && utf8[0] != 0; }
  size_t Next() const {
    return static_cast<size_t>(static_cast<uint8_t>(utf8[1])) |
           static_cast<size_t>(static_cast<uint8_t>(utf8[2])) << 8;
  }
};

struct MultiByteTable {
  // Rows of 256 entries; row 0 is read with a character's first byte.
  const MultiByteEntry* rows;
  // Bytes 0x00 to 0x7F are characters of one byte that stand for themselves.
  bool ascii_identity;
};

// The reading table of "S-JIS", "EUC Japanese" or "EUC Korean", built on first use and kept for
// the life of the process; null for another code page, or when iconv lacks the converter or
// behaves in a way that the rows cannot hold.
const MultiByteTable* MultiByteTableFor(uint32_t id);

// The bytes that iconv writes for one code point of the Basic Multilingual Plane in a
// multi-byte code page, padded to four bytes so that they can be copied whole. `len` is 0 for a
// code point that the code page lacks, and for one that iconv writes as bytes that read back as
// another character (a best fit: "\u00A5" as 5C in S-JIS, which reads "\\"); bytes[0] then holds the room that iconv asks for before
// it says so (with less, it stops as at a full destination).
struct WriteForm {
  char bytes[3];
  uint8_t len;
};

// The writing table of "S-JIS", "EUC Japanese" or "EUC Korean": every code point of the Basic
// Multilingual Plane, asked of iconv once, one form per code point (256 KiB, so that a character
// costs one load). Code points beyond the plane are rare in such text and are left to iconv one
// at a time.
struct MultiByteWritingTable {
  const WriteForm* forms;  // 0x10000 of them
  // The forms of the characters of three bytes in UTF-8 (U+0800 to U+FFFF) by ThreeByteKey of
  // their bytes, so that the writer looks such a character up without putting its code point
  // together; a key of no such character (an overlong form, a surrogate) has a form of length 0,
  // as a code point that the page lacks has. 0x10000 of them.
  const WriteForm* three_byte_forms;
  // Code points 0x00 to 0x7F are written as the bytes of their value.
  bool ascii_identity;

  WriteForm Form(uint32_t code) const { return forms[code]; }
};

// The key of a character of three bytes in UTF-8, from its bytes loaded as a word with the lead
// in the low byte (a fourth byte is ignored): the four low bits of the lead and the six low bits
// of each continuation byte, folded into sixteen bits without two characters meeting.
inline uint32_t ThreeByteKey(uint32_t bytes) {
  const uint32_t bits = bytes & 0x3F3F0F;
  return (bits ^ bits >> 6) & 0xFFFF;
}

// The writing table of "S-JIS", "EUC Japanese" or "EUC Korean", built on first use and kept for
// the life of the process; null for another code page, or when iconv lacks the converter or
// writes something for a code point that the table cannot hold.
const MultiByteWritingTable* MultiByteWritingTableFor(uint32_t id);

// The writing table of "S-JIS", "EUC Japanese" or "EUC Korean" (`to`) for the code points that
// text in the page `from` holds, so that a conversion from page to page does not pay for asking
// iconv about the whole plane: those that the rows of "S-JIS", "EUC Japanese" or "EUC Korean"
// read, or for "JIS" ASCII, Roman's yen sign and overline and JIS X 0208 as the rows of "EUC
// Japanese" read it. Each of them holds the form that MultiByteWritingTableFor's table holds;
// every other code point's is unasked, of length 0 with bytes[0] 0 (an asked form of length 0
// holds at least 1 there), and three_byte_forms is null. Built on first use and kept for the life
// of the process; null for another pair, or when a table cannot be built.
const MultiByteWritingTable* MultiByteWritingTableFrom(uint32_t to, uint32_t from);

// The form that MultiByteWritingTableFor(id)'s table holds for the code point `code` of the
// plane, asked of iconv now: for one that MultiByteWritingTableFrom left unasked. False when it
// cannot be asked.
bool AskWriteForm(uint32_t id, uint32_t code, WriteForm* form);

// One single-byte code page straight into another: for each byte of the first, the byte of the
// second for its character, or why a substitute stands for it instead, composed once from the
// two pages' tables so that a byte costs one lookup.
struct ComposedTable {
  enum : uint8_t { MAPPED = 0, UNDEFINED = 1, UNMAPPED = 2 };
  uint8_t to[256];
  uint8_t trouble[256];  // MAPPED, UNDEFINED in the first page, or UNMAPPED in the second
  bool any_trouble;
};

// The composed table from the single-byte page `from` into the single-byte page `to`, built on
// first use and kept for the life of the process; null when either is not such a page or its
// table cannot be built.
const ComposedTable* ComposedTableFor(uint32_t from, uint32_t to);

// What iconv reads of the n bytes at `seq` on their own, the handle reset first: a character (or
// characters) with nothing left over, whose UTF-8 goes into out (16 bytes of room) and its length
// into *written; bytes it calls invalid, or the start of a longer character, with nothing
// written or taken; or anything else.
enum ReadVerdict { READ_CHARACTER, READ_INVALID, READ_INCOMPLETE, READ_OTHER };
ReadVerdict AskIconvToRead(iconv_t cd, const uint8_t* seq, size_t n, char* out, size_t* written);

// iconv's name for each identifier; null past the last one.
const char* IconvName(uint32_t id);

// True for the identifiers that SingleByteTableFor serves.
bool IsSingleByte(uint32_t id);

}  // namespace encoding_internal

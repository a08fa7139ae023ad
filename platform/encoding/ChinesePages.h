// "GB18030" and "Big5" (Big5-HKSCS), both ways, through tables built from iconv on first use so
// that converting through them gives exactly what iconv gives: a table of the single bytes and
// of every pair of bytes read, a form for every code point of the Basic Multilingual Plane
// written, and, for GB18030's four-byte forms, the runs of its linear index that iconv maps onto
// runs of code points, computed from iconv at the same time rather than tabled one by one.
// Internal to the encoding library.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/Cursor.h"

namespace encoding_internal {

struct ChinesePageTable {
  // What iconv reads for one byte: a character (its form), an invalid byte (undefined), or the
  // first byte of a pair (len 0, undefined 0).
  Utf8Form single[256];
  // What iconv reads for a pair, by (first byte << 8 | second byte): a character of up to four
  // bytes of UTF-8 (a letter with its combining accent in Big5-HKSCS, or a character beyond the
  // plane), undefined 1 for an invalid pair, undefined 2 for the start of a four-byte form.
  std::vector<Utf8Form> pairs;

  // GB18030's four-byte forms by their linear index (0 for 81 30 81 30, up to 1,587,599 for FE
  // 39 FE 39): runs that start at `index` and map onto code points from `code` on (NO_CODE for
  // a run of indices that iconv calls invalid), in the order of the index.
  static constexpr uint32_t NO_CODE = 0xFFFFFFFF;
  struct Run {
    uint32_t index;
    uint32_t code;
    uint32_t length;  // indices in the run
  };
  std::vector<Run> four_byte_runs;
  // The same runs that map onto code points, in the order of the code points.
  std::vector<Run> runs_by_code;

  // Written: the one- or two-byte form of each code point of the plane; len 0 for one without
  // (or whose bytes read back as another character, a best fit), bytes[0] then holding the room
  // that iconv asks for before it says so, and bytes[1] 4 when GB18030 writes it in four bytes
  // (from the runs). A tag character (U+E0000 to U+E007F), which iconv writes as nothing, is
  // one the page lacks.
  std::vector<WriteForm> forms;
  // The same forms of the characters of three bytes in UTF-8 by ThreeByteKey of their bytes
  // (CodePageTable.h), so that the writer looks one up without putting its code point together;
  // a key of no such character has a form of length 0.
  std::vector<WriteForm> three_byte_forms;
  // The characters beyond the plane that the page writes in two bytes, by code point, with
  // their pair.
  struct Wide {
    uint32_t code;
    uint16_t pair;
  };
  std::vector<Wide> wide_forms;

  // Big5-HKSCS writes a letter that may take a combining accent (Ê, ê) only once it has seen
  // the next character: up to two such letters, each with its own pair and the pairs it makes
  // with the accents that follow it.
  struct Composing {
    uint32_t base;
    uint16_t alone;
    uint32_t accent[2];
    uint16_t composed[2];
  };
  Composing composing[2];
  int composing_count = 0;

  // Bytes 0x00 to 0x7F stand for themselves both ways.
  bool ascii_identity = false;
  bool gb18030 = false;
};

// The table of "GB18030" or "Big5" for reading, built on first use and kept for the life of the
// process; null for another code page, or when iconv lacks the converter or does something the
// table cannot hold. ChinesePageWritingTableFor gives the same table with its writing part built
// too (on its own first use).
const ChinesePageTable* ChinesePageTableFor(uint32_t id);
const ChinesePageTable* ChinesePageWritingTableFor(uint32_t id);

// Reads the page through its table: a character as iconv reads it; one substitute for an
// invalid sequence, standing for the whole of it where it has the form of a character (two
// bytes, or GB18030's four), else for one byte; a character that the source cuts off is left for
// the next call.
void ChinesePageToUtf8(const ChinesePageTable& t, Cursor* c, char substitute);

// The length of the form of U+FEFF that the page's text at `in` starts with, 0 when it starts
// with another character (or bytes not valid), -1 when it is too short to tell.
int ChinesePageMarkLength(const ChinesePageTable& t, const uint8_t* in, const uint8_t* in_end);

// Reads the page into little-endian "UNICODE" units (after the target's mark), as
// ChinesePageToUtf8 reads it into UTF-8 and convert_from_utf8 writes that as units: a character
// of the plane one unit, one beyond it a surrogate pair, Big5-HKSCS's letter with its accent
// two, a substitute for bytes not valid one unit of the substitute byte (below 0x80).
void ChinesePageToUnits(const ChinesePageTable& t, Cursor* c, char substitute);

// Writes UTF-8 into the page through its table: a character as iconv writes it, one substitute
// for a character that the page lacks and for each byte that is not valid UTF-8, a character
// that the source cuts off left for the next call. A Big5-HKSCS letter that may compose with
// the accent after it and ends the source is taken and held in the state word (bits 6-7); the
// next call, or the end of the text, writes it.
void ChinesePageFromUtf8(const ChinesePageTable& t, Cursor* c, int32* state, char substitute);

// Writes "UNICODE" units (after the text's start, in the byte order that the state word gives)
// into the page: the bytes and substitutes that convert_to_utf8 into UTF-8 and then
// ChinesePageFromUtf8 out of it give, with a substitute byte below 0x80; a letter held back as
// there, in the same state word; a high surrogate that the source's end cuts off left for the
// next call.
void ChinesePageFromUnits(const ChinesePageTable& t, Cursor* c, int32* state, char substitute);

// Ends a text written into the page: writes the letter held back, if any. B_BUFFER_OVERFLOW,
// with nothing written, when the room is too small.
status_t EndChinesePage(const ChinesePageTable& t, char* dst, int32* dstLen, int32* state);

}  // namespace encoding_internal

// What a multi-byte code page without shift states ("S-JIS", "EUC Japanese", "EUC Korean",
// "GB18030", "Big5") reads of one byte and of two, as convert_to_utf8 reads them: taken from the
// table that it reads the page through, so that a check of a text's bytes built on it finds
// exactly the bytes that the conversion would call invalid.
#pragma once

#include "platform/support/SupportDefs.h"

struct TwoByteReading {
  // What a byte at a character's start is: a character of its own, the first byte of a longer
  // character (of two bytes, or of three or four where the page has such), or invalid there.
  enum : uint8 { INVALID = 0, SINGLE = 1, LEAD = 2 };
  uint8 start[256];
  // The pairs read as one character: bit (first << 8 | second) % 64 of word
  // (first << 8 | second) / 64.
  uint64 pairs[65536 / 64];

  bool IsPair(uint32 first, uint32 second) const {
    const uint32 key = first << 8 | second;
    return (pairs[key >> 6] >> (key & 63) & 1) != 0;
  }
};

// The reading of `id`, built on first use and kept for the life of the process; null for another
// code page, or where the page is read through iconv itself (its table could not be built).
const TwoByteReading* TwoByteReadingFor(uint32 id);

// What a multi-byte code page without shift states ("S-JIS", "EUC Japanese", "EUC Korean",
// "GB18030", "Big5") reads of one byte at a character's start and of two, asked of iconv in bulk
// as its paths' tables are asked of it, for a check of a text's bytes that must find every byte
// that the conversion would call invalid. What it marks as read is read so by the conversion;
// a pair that it leaves unmarked may still be one (it gives up on a run of seconds after a
// number of them fail), which a check then leaves to the conversion.
#pragma once

#include "platform/support/SupportDefs.h"

struct TwoByteReading {
  // What a byte at a character's start is: a character of its own, the first byte of a longer
  // character (of two bytes, or of three or four where the page has such), or invalid there.
  enum : uint8 { INVALID = 0, SINGLE = 1, LEAD = 2 };
  uint8 start[256];
  // The pairs known to be read as one character (none with a second byte below 0x40): bit
  // (first << 8 | second) % 64 of word (first << 8 | second) / 64.
  uint64 pairs[65536 / 64];

  bool IsPair(uint32 first, uint32 second) const {
    const uint32 key = first << 8 | second;
    return (pairs[key >> 6] >> (key & 63) & 1) != 0;
  }
};

// The reading of `id`, built on first use (a fraction of a millisecond) and kept for the life of
// the process; null for another code page, or when iconv lacks the converter or answers in a way
// that the reading cannot hold.
const TwoByteReading* TwoByteReadingFor(uint32 id);

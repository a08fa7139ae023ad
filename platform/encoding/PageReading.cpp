#include "platform/encoding/PageReading.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/UTF8.h"

using encoding_internal::AskIconvToRead;
using encoding_internal::IconvName;

namespace {

bool Served(uint32 id) {
  return id == B_SJIS_CONVERSION || id == B_EUC_JAPANESE_CONVERSION ||
         id == B_EUC_KOREAN_CONVERSION || id == B_GB18030_CONVERSION || id == B_BIG5_CONVERSION;
}

void SetPair(TwoByteReading* r, uint32 first, uint32 second) {
  const uint32 key = first << 8 | second;
  r->pairs[key >> 6] |= uint64{1} << (key & 63);
}

// The second bytes asked about, in the order asked: those of the EUC pages first, then the
// lower ones that the others use too. No page reads a pair whose second byte is lower.
constexpr uint32 FIRST_SECOND = 0x40;
// After this many seconds in a row that do not make a pair, the rest of their range is not
// asked: a pair not asked about is one that the check does not vouch for, which the conversion
// then reads.
constexpr int GIVE_UP_AFTER = 16;

// Asks iconv, as the tables it builds the paths' tables from ask it, what each byte reads as at a
// character's start, and which pairs it reads as one character: the pairs of each first byte,
// each followed by an LF, many to a call (the LF, a character wherever it stands, keeps a pair
// that iconv does not read from taking the next one with it). Each pair that iconv does not read
// costs a call of its own.
bool AskIconv(uint32 id, TwoByteReading* r) {
  iconv_t cd = iconv_open("UTF-8", IconvName(id));
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  for (uint32 b = 0; b < 256 && ok; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    char out[16];
    size_t written = 0;
    switch (AskIconvToRead(cd, &byte, 1, out, &written)) {
      case encoding_internal::READ_CHARACTER:
        r->start[b] = TwoByteReading::SINGLE;
        break;
      case encoding_internal::READ_INCOMPLETE:
        r->start[b] = TwoByteReading::LEAD;
        break;
      case encoding_internal::READ_INVALID:
        r->start[b] = TwoByteReading::INVALID;
        break;
      default:
        ok = false;
    }
  }
  // The seconds of each range, three bytes a pair: first, second, LF.
  static constexpr struct { uint32 low, high; } RANGES[] = {{0xA1, 0xFE}, {FIRST_SECOND, 0xA0}};
  uint8_t pairs[3 * 256];
  char out[4 * 256 * 4];
  for (uint32 first = 0x80; first < 256 && ok; ++first) {
    if (r->start[first] != TwoByteReading::LEAD) continue;
    for (const auto& range : RANGES) {
      size_t n = 0;
      for (uint32 second = range.low; second <= range.high; ++second) {
        pairs[n++] = static_cast<uint8_t>(first);
        pairs[n++] = static_cast<uint8_t>(second);
        pairs[n++] = '\n';
      }
      size_t at = 0;
      int failed_in_a_row = 0;
      while (at < n && failed_in_a_row < GIVE_UP_AFTER) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(pairs + at);
        size_t in_left = n - at;
        char* o = out;
        size_t room = sizeof out;
        const size_t result = iconv(cd, &in, &in_left, &o, &room);
        const size_t taken = static_cast<size_t>(reinterpret_cast<uint8_t*>(in) - pairs) - at;
        if (result == static_cast<size_t>(-1) && errno != EILSEQ && errno != EINVAL) {
          ok = false;
          break;
        }
        // Whole pairs with their LF, read; a stop inside one is a pair that iconv does not read
        // as one character followed by an LF.
        const size_t read = taken / 3;
        for (size_t k = 0; k < read; ++k) SetPair(r, first, pairs[at + 3 * k + 1]);
        if (result != static_cast<size_t>(-1)) break;
        failed_in_a_row = read > 0 ? 1 : failed_in_a_row + 1;
        at += 3 * (read + 1);
      }
    }
  }
  iconv_close(cd);
  return ok;
}

struct Slot {
  std::once_flag once;
  TwoByteReading* reading = nullptr;
};

}  // namespace

const TwoByteReading* TwoByteReadingFor(uint32 id) {
  static Slot slots[B_CONVERSION_COUNT];
  if (!Served(id)) return nullptr;
  Slot& slot = slots[id];
  std::call_once(slot.once, [&] {
    auto* r = new TwoByteReading();
    if (AskIconv(id, r)) {
      slot.reading = r;
    } else {
      delete r;
    }
  });
  return slot.reading;
}

#include "platform/encoding/PageReading.h"

#include <mutex>

#include "platform/encoding/ChinesePages.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/UTF8.h"

using encoding_internal::ChinesePageTable;
using encoding_internal::ChinesePageTableFor;
using encoding_internal::MultiByteEntry;
using encoding_internal::MultiByteTable;
using encoding_internal::MultiByteTableFor;

namespace {

void SetPair(TwoByteReading* r, uint32 first, uint32 second) {
  const uint32 key = first << 8 | second;
  r->pairs[key >> 6] |= uint64{1} << (key & 63);
}

// From the rows that the page is read through: a byte's entry of the first row, and each entry
// of the row that a lead selects.
bool FromRows(const MultiByteTable& t, TwoByteReading* r) {
  for (uint32 b = 0; b < 256; ++b) {
    const MultiByteEntry& entry = t.rows[b];
    r->start[b] = entry.IsCharacter() ? TwoByteReading::SINGLE
                  : entry.NeedsMore() ? TwoByteReading::LEAD
                                      : TwoByteReading::INVALID;
    if (!entry.NeedsMore()) continue;
    const MultiByteEntry* row = t.rows + entry.Next() * 256;
    for (uint32 second = 0; second < 256; ++second)
      if (row[second].IsCharacter()) SetPair(r, b, second);
  }
  return true;
}

// From the table of single bytes and pairs of "GB18030" and "Big5".
bool FromChinesePage(const ChinesePageTable& t, TwoByteReading* r) {
  for (uint32 b = 0; b < 256; ++b) {
    const auto& one = t.single[b];
    r->start[b] = one.len != 0         ? TwoByteReading::SINGLE
                  : one.undefined != 0 ? TwoByteReading::INVALID
                                       : TwoByteReading::LEAD;
    if (r->start[b] != TwoByteReading::LEAD) continue;
    for (uint32 second = 0; second < 256; ++second)
      if (t.pairs[b << 8 | second].len != 0) SetPair(r, b, second);
  }
  return true;
}

struct Slot {
  std::once_flag once;
  TwoByteReading* reading = nullptr;
};

}  // namespace

const TwoByteReading* TwoByteReadingFor(uint32 id) {
  static Slot slots[B_CONVERSION_COUNT];
  if (id >= B_CONVERSION_COUNT) return nullptr;
  Slot& slot = slots[id];
  std::call_once(slot.once, [&] {
    auto* r = new TwoByteReading();
    bool built = false;
    if (const ChinesePageTable* chinese = ChinesePageTableFor(id)) {
      built = FromChinesePage(*chinese, r);
    } else if (const MultiByteTable* rows = MultiByteTableFor(id)) {
      built = FromRows(*rows, r);
    }
    if (built) {
      slot.reading = r;
    } else {
      delete r;
    }
  });
  return slot.reading;
}

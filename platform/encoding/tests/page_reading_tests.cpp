// The reading that the check of a kept multi-byte page goes by, against the tables that the
// conversion reads the page through: the same verdict on every byte at a character's start, no
// pair marked that the table does not read as one character, and all but a few of the pairs that
// it reads marked (those after a long run of seconds that make none may be left unasked).
#include <gtest/gtest.h>

#include "platform/encoding/ChinesePages.h"
#include "platform/encoding/CodePageTable.h"
#include "platform/encoding/PageReading.h"
#include "platform/encoding/UTF8.h"

using encoding_internal::ChinesePageTableFor;
using encoding_internal::MultiByteTableFor;

TEST(TwoByteReading, AgreesWithTheTablesThatThePagesAreReadThrough) {
  const struct {
    const char* name;
    uint32 id;
  } pages[] = {{"S-JIS", B_SJIS_CONVERSION},
               {"EUC Japanese", B_EUC_JAPANESE_CONVERSION},
               {"EUC Korean", B_EUC_KOREAN_CONVERSION},
               {"GB18030", B_GB18030_CONVERSION},
               {"Big5", B_BIG5_CONVERSION}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    const TwoByteReading* reading = TwoByteReadingFor(page.id);
    ASSERT_NE(reading, nullptr);
    const auto* chinese = ChinesePageTableFor(page.id);
    const auto* rows = chinese == nullptr ? MultiByteTableFor(page.id) : nullptr;
    ASSERT_TRUE(chinese != nullptr || rows != nullptr);
    int pairs_read = 0, pairs_marked = 0;
    for (uint32 first = 0; first < 256; ++first) {
      uint8 start;
      if (chinese != nullptr) {
        const auto& one = chinese->single[first];
        start = one.len != 0         ? TwoByteReading::SINGLE
                : one.undefined != 0 ? TwoByteReading::INVALID
                                     : TwoByteReading::LEAD;
      } else {
        const auto& entry = rows->rows[first];
        start = entry.IsCharacter() ? TwoByteReading::SINGLE
                : entry.NeedsMore() ? TwoByteReading::LEAD
                                    : TwoByteReading::INVALID;
      }
      EXPECT_EQ(reading->start[first], start) << "byte " << first;
      for (uint32 second = 0; second < 256; ++second) {
        bool read = false;
        if (start == TwoByteReading::LEAD) {
          read = chinese != nullptr
                     ? chinese->pairs[first << 8 | second].len != 0
                     : rows->rows[rows->rows[first].Next() * 256 + second].IsCharacter();
        }
        pairs_read += read;
        pairs_marked += reading->IsPair(first, second);
        if (reading->IsPair(first, second)) {
          EXPECT_TRUE(read) << "pair " << first << " " << second;
        }
      }
    }
    EXPECT_GT(pairs_read, 5000);
    EXPECT_GE(pairs_marked * 100, pairs_read * 99) << pairs_marked << " of " << pairs_read;
  }
}

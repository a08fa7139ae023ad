// A check of the bytes of a text in a multi-byte code page ("S-JIS", "EUC Japanese", "EUC
// Korean", "GB18030", "Big5", and "JIS" with its escape sequences), block by block, that tells
// whether a block holds only characters that the conversion into UTF-8 reads: fast where the text
// is clean, and silent about what it finds otherwise. A block it does not vouch for is for the
// conversion itself to count and place, which then hands the reading back (Resync).
//
// It goes by the page's own reading table (platform/encoding/PageReading.h): the bytes that stand
// alone, the first bytes of longer characters, and a bitmap of the pairs read as one character.
// Where the processor has AVX2 (FileScanner::Wide()), 64 bytes at a time: runs of ASCII skipped,
// each byte classed, the first and second bytes of the pairs told apart by the parity of the runs
// of first bytes, and the pairs of the page's common rows vouched for by their bounds; the rest,
// and everything without AVX2, one character at a time through the table. A form of three or four
// bytes ("EUC Japanese" JIS X 0212, "GB18030" four-byte) is asked of the conversion itself.
#pragma once

#include <cstdint>

#include "core/codigos.h"

struct TwoByteReading;

// What a text carries from one block to the next.
struct PageScanState {
  // The first bytes of a character that the end of the last block cut.
  uint8_t cut[4] = {};
  int cut_count = 0;
  // "JIS": the set that its last escape sequence selected (0 ASCII, 1 JIS X 0201 Roman, 2 and 3
  // JIS X 0208 of 1978 and of 1983).
  int shift = 0;
};

class PageScan {
 public:
  // The check of `page`, set up once for the life of the process (its tables are the same for
  // every text, and a conversion of a small file would otherwise spend more on them than on its
  // bytes): null for a page that it does not check (or whose reading table cannot be had), whose
  // blocks are all for the conversion.
  static const PageScan* For(CodePageId page);

  // Sets the check up for `page`: false for a page that it does not check.
  bool Prepare(CodePageId page);

  // Whether p[0, count), read on from *state, holds only characters that the page reads (a
  // character that its end cuts is taken into *state). On true, the bytes `line_break` among
  // them are added to *breaks when it is given; on false nothing is changed.
  bool Take(const uint8_t* p, int32_t count, PageScanState* state, char line_break,
            int64_t* breaks) const;

  // Where the conversion has read p[0, count) its own way (after bytes that it calls invalid),
  // the state at its end, if it can be told: from the last byte that starts a character
  // whatever comes before it (a byte below 0x30 after one below 0x80; for "JIS" the last escape
  // sequence that selects a set), read on to the end. False where there is none, or what follows
  // it is not clean.
  bool Resync(const uint8_t* p, int32_t count, PageScanState* state) const;

  // The bytes that put a reader of "JIS" into the set `shift` (none for ASCII): at most 3.
  static int EscapeFor(int shift, uint8_t* out);

 private:
  // One character at p (p < end), from a character's start: its length; 0 where `end` cuts it;
  // -1 where it is not one that this check vouches for. *shift is the set of "JIS".
  int CharacterAt(const uint8_t* p, const uint8_t* end, int* shift) const;
  // A character of more than two bytes at p, asked of the conversion: as CharacterAt.
  int LongerCharacterAt(const uint8_t* p, const uint8_t* end) const;
  // Puts the tables into lanes_.
  void FillLanes();
  // The rest of Take from i, a character's start, in a page without shift states and in "JIS":
  // false for a byte that it does not vouch for; a character that the end cuts is left in *s.
  bool TakeOthers(const uint8_t* p, int32_t i, int32_t count, PageScanState* s, char line_break,
                  int64_t* found) const;
  bool TakeJis(const uint8_t* p, int32_t i, int32_t count, PageScanState* s, char line_break,
               int64_t* found) const;
#if defined(__x86_64__)
  // 64 bytes at a time from i (a character's start) to the end, the last chunk from a copy:
  // where it stopped, at a character's start (at the end, or before a chunk it could not vouch
  // for, or before a first byte that the end cuts).
  int32_t TakeWide(const uint8_t* p, int32_t i, int32_t count, int64_t* breaks,
                   char line_break) const;
  // "JIS" 64 bytes at a time from i (a character's start in the set *shift): where it stopped,
  // a character's start, with its set in *shift.
  int32_t JisWide(const uint8_t* p, int32_t i, int32_t count, int* shift, int64_t* breaks,
                  char line_break) const;
#endif

  CodePageId page_ = 0;
  bool jis_ = false;
  const TwoByteReading* reading_ = nullptr;

  // The vectorised check's tables: sets of bytes of 0x80 or above by their low nibble (bit h - 8
  // of entry l for the byte 0xhl): the first bytes of pairs, the bytes that stand alone, and the
  // first bytes whose rows hold every second byte in [trail_low_, trail_high_] but those of
  // [gap_low_, gap_high_].
  uint8_t lead_by_low_[16] = {};
  uint8_t single_by_low_[16] = {};
  uint8_t full_by_low_[16] = {};
  bool any_single_ = false;
  uint8_t trail_low_ = 0, trail_high_ = 0, gap_low_ = 0, gap_high_ = 0;
  // Rows that hold their pairs between bounds, with one hole besides the gap: the page's rows of
  // punctuation and kana, the commonest in its text beside the full rows, then others, one for
  // each low nibble of their first bytes.
  struct Row {
    uint8_t lead, low, high, hole_low, hole_high;
  };
  Row rows_[16] = {};
  int row_count_ = 0;
  // The same, each in the 32 lanes that the vectorised check loads.
  struct alignas(32) Lanes {
    uint8_t lead[32], single[32], full[32], high_bit[32];
    uint8_t trail_low[32], trail_span[32], gap_low[32], gap_span[32];
    // The rows' own by the low nibble of their first bytes (which differ); each range as its
    // low end and its span (high - low).
    uint8_t row_lead[32], row_low[32], row_span[32], hole_low[32], hole_span[32];
  };
  Lanes lanes_ = {};
};

#include "core/page_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/file_scan.h"
#include "platform/encoding/PageReading.h"
#include "platform/encoding/UTF8.h"

namespace {

constexpr uint8_t ESC = 0x1B;
// A byte below this after one below 0x80 starts a character wherever it stands in every page
// checked here: the second byte of a pair follows a first byte of 0x80 or above, the longer forms
// ("EUC Japanese" 8F and two of A1 to FE, "GB18030" 81-FE 30-39 81-FE 30-39) hold no such byte
// after such a byte, and the bytes that the conversion takes with an invalid sequence are never
// below 0x40.
constexpr uint8_t ALWAYS_STARTS = 0x30;

bool IsTwoByteSet(int shift) { return shift >= 2; }

// The set that the escape sequence at p (three bytes) selects, or -1.
int EscapeShiftOf(const uint8_t* p) {
  if (p[1] == '(') return p[2] == 'B' ? 0 : p[2] == 'J' ? 1 : -1;
  if (p[1] == '$') return p[2] == '@' ? 2 : p[2] == 'B' ? 3 : -1;
  return -1;
}

// Adds the byte `byte` (0x80 or above) to a set kept by low nibble.
void AddToSet(uint8_t (&by_low)[16], int byte) {
  by_low[byte & 0x0F] |= static_cast<uint8_t>(1u << ((byte >> 4) - 8));
}

// The length of the run of plain bytes from i (below 0x80, and no ESC where `stop_at_escape`),
// at most until `until`, with the bytes `line_break` among them added to *breaks.
int32_t PlainRun(const uint8_t* p, int32_t i, int32_t until, bool stop_at_escape, char line_break,
                 int64_t* breaks) {
  const int32_t from = i;
#if defined(__SSE2__)
  const __m128i escape = _mm_set1_epi8(static_cast<char>(ESC));
  const __m128i wanted = _mm_set1_epi8(line_break);
  while (i + 16 <= until) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stop_at_escape) stop |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escape)));
    if (stop != 0) break;
    *breaks +=
        __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))));
    i += 16;
  }
#else
  (void)line_break;
  (void)breaks;
  (void)stop_at_escape;
#endif
  return i - from;
}

// The bytes below 0x80 at the start of the eight at p (at least the first): *at is moved past
// them, and the bytes `breaker` among them are returned.
inline int64_t PlainWord(const uint8_t* p, uint8_t breaker, int32_t* at) {
  constexpr uint64_t HIGH = 0x8080808080808080ull, LOW = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t ONES = 0x0101010101010101ull;
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
  const uint64_t high = word & HIGH;
  const int plain = high == 0 ? 8 : __builtin_ctzll(high) >> 3;
  const uint64_t kept = plain == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * plain)) - 1;
  // A byte of 0x80 where the byte is `breaker`, none elsewhere.
  const uint64_t differ = word ^ (ONES * breaker);
  const uint64_t equal = ~(((differ & LOW) + LOW) | differ | LOW);
  *at += plain;
  // Most words hold none (and without POPCNT a count is a call).
  const uint64_t found = equal & kept;
  return found == 0 ? 0 : __builtin_popcountll(found);
}

}  // namespace

const PageScan* PageScan::For(CodePageId page) {
  static std::once_flag once[B_CONVERSION_COUNT];
  static const PageScan* scans[B_CONVERSION_COUNT] = {};
  if (page >= B_CONVERSION_COUNT) return nullptr;
  std::call_once(once[page], [page] {
    auto* scan = new PageScan();
    if (scan->Prepare(page)) {
      scans[page] = scan;
    } else {
      delete scan;
    }
  });
  return scans[page];
}

bool PageScan::Prepare(CodePageId page) {
  page_ = page;
  jis_ = page == B_JIS_CONVERSION;
  row_count_ = 0;
  any_single_ = false;
  std::memset(lead_by_low_, 0, sizeof lead_by_low_);
  std::memset(single_by_low_, 0, sizeof single_by_low_);
  std::memset(full_by_low_, 0, sizeof full_by_low_);
  reading_ = nullptr;
  if (page != B_SJIS_CONVERSION && page != B_EUC_JAPANESE_CONVERSION &&
      page != B_EUC_KOREAN_CONVERSION && page != B_GB18030_CONVERSION &&
      page != B_BIG5_CONVERSION && !jis_) {
    return false;
  }
  // "JIS" shifts into the two-byte set of "EUC Japanese", read through its table.
  const TwoByteReading* reading =
      TwoByteReadingFor(jis_ ? static_cast<uint32>(B_EUC_JAPANESE_CONVERSION) : page);
  if (reading == nullptr) return false;
  if (jis_) page = B_EUC_JAPANESE_CONVERSION;
  // What the check takes for granted: ASCII stands for itself.
  for (int byte = 0; byte < 0x80; ++byte)
    if (reading->start[byte] != TwoByteReading::SINGLE) return false;
  reading_ = reading;

  // The bounds of the second bytes, and the widest run of values between them that no pair
  // uses (the gap: 7F in "S-JIS", 7F to A0 in "Big5").
  bool used[256] = {};
  int low = 256, high = -1;
  for (int lead = 0x80; lead < 256; ++lead) {
    if (reading->start[lead] == TwoByteReading::SINGLE) {
      AddToSet(single_by_low_, lead);
      any_single_ = true;
    }
    if (reading->start[lead] != TwoByteReading::LEAD) continue;
    AddToSet(lead_by_low_, lead);
    for (int second = 0; second < 256; ++second) {
      if (!reading->IsPair(lead, second)) continue;
      used[second] = true;
      low = std::min(low, second);
      high = std::max(high, second);
    }
  }
  if (high < 0) {
    FillLanes();
    return true;
  }
  trail_low_ = static_cast<uint8_t>(low);
  trail_high_ = static_cast<uint8_t>(high);
  gap_low_ = gap_high_ = 0;
  for (int at = low; at <= high;) {
    if (used[at]) {
      ++at;
      continue;
    }
    int run_end = at;
    while (run_end + 1 <= high && !used[run_end + 1]) ++run_end;
    if (gap_high_ == 0 || run_end - at > gap_high_ - gap_low_) {
      gap_low_ = static_cast<uint8_t>(at);
      gap_high_ = static_cast<uint8_t>(run_end);
    }
    at = run_end + 1;
  }
  auto in_window = [&](int second) {
    return second >= low && second <= high &&
           !(second >= gap_low_ && second <= gap_high_ && gap_high_ != 0);
  };
  // The full rows: every second byte of the window is a pair.
  bool full[256] = {};
  for (int lead = 0x80; lead < 256; ++lead) {
    if (reading->start[lead] != TwoByteReading::LEAD) continue;
    bool all = true;
    for (int second = low; second <= high && all; ++second)
      if (in_window(second) && !reading->IsPair(lead, second)) all = false;
    if (!all) continue;
    full[lead] = true;
    AddToSet(full_by_low_, lead);
  }
  // Rows of their own for the first bytes whose rows are not full, one for each low nibble (by
  // which they are looked up): the page's rows of punctuation and kana first, then the others
  // from the lowest (the commoner characters in each of these pages), whose pairs would otherwise
  // be looked up one at a time, a branch each that the processor cannot foresee; for each, the two
  // neighbouring runs of pairs in the window (the gap left out) with the most pairs, and the hole
  // between them.
  static const uint8_t SJIS_ROWS[] = {0x81, 0x82, 0x83};
  static const uint8_t EUC_JAPANESE_ROWS[] = {0xA4, 0xA5, 0xA3};
  static const uint8_t BIG5_ROWS[] = {0xA1, 0xA2, 0xA3};
  uint8_t candidates[3 + 128];
  int candidate_count = 0;
  if (page == B_SJIS_CONVERSION) {
    for (const uint8_t lead : SJIS_ROWS) candidates[candidate_count++] = lead;
  } else if (page == B_EUC_JAPANESE_CONVERSION) {
    for (const uint8_t lead : EUC_JAPANESE_ROWS) candidates[candidate_count++] = lead;
  } else if (page == B_BIG5_CONVERSION) {
    for (const uint8_t lead : BIG5_ROWS) candidates[candidate_count++] = lead;
  }
  // (A page without such rows, whose text is of its full rows, is checked faster without any.)
  if (candidate_count > 0) {
    for (int lead = 0x80; lead < 256; ++lead)
      candidates[candidate_count++] = static_cast<uint8_t>(lead);
  }
  for (int k = 0; k < candidate_count && row_count_ < 16; ++k) {
    const int lead = candidates[k];
    if (full[lead] || reading->start[lead] != TwoByteReading::LEAD) continue;
    bool nibble_taken = false;
    for (int r = 0; r < row_count_; ++r) nibble_taken |= (rows_[r].lead & 0x0F) == (lead & 0x0F);
    if (nibble_taken) continue;
    // The runs of pairs, in the window's order.
    struct Run {
      int first, last, pairs;
    };
    Run runs[128];
    int run_count = 0;
    bool in_run = false;
    for (int second = low; second <= high; ++second) {
      if (!in_window(second)) continue;
      if (reading->IsPair(lead, second)) {
        if (!in_run && run_count < 128) runs[run_count++] = {second, second, 0};
        in_run = true;
        runs[run_count - 1].last = second;
        ++runs[run_count - 1].pairs;
      } else {
        in_run = false;
      }
    }
    if (run_count == 0) continue;
    int best = 0, best_pairs = runs[0].pairs;
    bool joined = false;
    for (int r = 0; r < run_count; ++r) {
      if (runs[r].pairs > best_pairs) {
        best = r;
        best_pairs = runs[r].pairs;
        joined = false;
      }
      if (r + 1 < run_count && runs[r].pairs + runs[r + 1].pairs > best_pairs) {
        best = r;
        best_pairs = runs[r].pairs + runs[r + 1].pairs;
        joined = true;
      }
    }
    Row& row = rows_[row_count_++];
    row.lead = static_cast<uint8_t>(lead);
    row.low = static_cast<uint8_t>(runs[best].first);
    row.high = static_cast<uint8_t>(joined ? runs[best + 1].last : runs[best].last);
    // The hole: the values between the two runs that are not in the gap.
    row.hole_low = row.hole_high = 0;
    if (joined) {
      int hole_low = runs[best].last + 1;
      int hole_high = runs[best + 1].first - 1;
      // The gap may sit at either end of what lies between the runs.
      if (gap_high_ != 0 && hole_low >= gap_low_ && hole_low <= gap_high_) hole_low = gap_high_ + 1;
      if (gap_high_ != 0 && hole_high >= gap_low_ && hole_high <= gap_high_)
        hole_high = gap_low_ - 1;
      if (hole_low <= hole_high) {
        // A hole around the gap (values on both sides of it) would need two: keep one run.
        bool around_gap = gap_high_ != 0 && hole_low < gap_low_ && hole_high > gap_high_;
        if (around_gap) {
          row.high = static_cast<uint8_t>(runs[best].last);
        } else {
          row.hole_low = static_cast<uint8_t>(hole_low);
          row.hole_high = static_cast<uint8_t>(hole_high);
        }
      }
    }
  }
  FillLanes();
  return true;
}

void PageScan::FillLanes() {
  static const uint8_t HIGH_BIT[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128};
  for (int k = 0; k < 32; ++k) {
    lanes_.lead[k] = lead_by_low_[k % 16];
    lanes_.single[k] = single_by_low_[k % 16];
    lanes_.full[k] = full_by_low_[k % 16];
    lanes_.high_bit[k] = HIGH_BIT[k % 16];
    lanes_.trail_low[k] = trail_low_;
    lanes_.trail_span[k] = static_cast<uint8_t>(trail_high_ - trail_low_);
    lanes_.gap_low[k] = gap_low_;
    lanes_.gap_span[k] = static_cast<uint8_t>(gap_high_ - gap_low_);
    lanes_.row_lead[k] = lanes_.row_low[k] = lanes_.row_span[k] = 0;
    lanes_.hole_low[k] = lanes_.hole_span[k] = 0;
    for (int r = 0; r < row_count_; ++r) {
      if ((rows_[r].lead & 0x0F) != k % 16) continue;
      lanes_.row_lead[k] = rows_[r].lead;
      lanes_.row_low[k] = rows_[r].low;
      lanes_.row_span[k] = static_cast<uint8_t>(rows_[r].high - rows_[r].low);
      lanes_.hole_low[k] = rows_[r].hole_low;
      lanes_.hole_span[k] = static_cast<uint8_t>(rows_[r].hole_high - rows_[r].hole_low);
    }
  }
}

int PageScan::EscapeFor(int shift, uint8_t* out) {
  static const char* const ESCAPES[] = {"", "\x1B(J", "\x1B$@", "\x1B$B"};
  if (shift < 0 || shift > 3) return 0;
  const size_t length = std::strlen(ESCAPES[shift]);
  std::memcpy(out, ESCAPES[shift], length);
  return static_cast<int>(length);
}

int PageScan::LongerCharacterAt(const uint8_t* p, const uint8_t* end) const {
  for (int length = 3; length <= 4; ++length) {
    const auto avail = static_cast<int32>(std::min<ptrdiff_t>(end - p, length));
    char out[32];
    int32 in_length = avail;
    int32 out_length = sizeof out;
    int32 state = 1;
    SubstituteCount substitutes;
    if (convert_to_utf8(page_, reinterpret_cast<const char*>(p), &in_length, out, &out_length,
                        &state, B_SUBSTITUTE, &substitutes) != B_OK ||
        substitutes.invalid != 0) {
      return -1;
    }
    if (in_length == avail && avail == length && out_length > 0) return length;
    if (in_length != 0) return -1;
    if (avail < length) return 0;
  }
  return -1;
}

int PageScan::CharacterAt(const uint8_t* p, const uint8_t* end, int* shift) const {
  const uint8_t b = p[0];
  if (jis_) {
    if (b == ESC) {
      if (end - p < 3) {
        // Cut: only the start of one of the four sequences is held for the next block.
        if (end - p == 1 || p[1] == '(' || p[1] == '$') return 0;
        return -1;
      }
      const int selected = EscapeShiftOf(p);
      if (selected < 0) return -1;
      *shift = selected;
      return 3;
    }
    if (b >= 0x80) return -1;
    if (!IsTwoByteSet(*shift) || b < 0x21 || b == 0x7F) return 1;
    if (end - p < 2) return 0;
    const uint8_t second = p[1];
    if (second < 0x21 || second > 0x7E || !reading_->IsPair(b | 0x80, second | 0x80)) return -1;
    return 2;
  }
  const uint8_t kind = reading_->start[b];
  if (kind == TwoByteReading::SINGLE) return 1;
  if (kind != TwoByteReading::LEAD) return -1;
  if (end - p < 2) return 0;
  if (reading_->IsPair(b, p[1])) return 2;
  return LongerCharacterAt(p, end);
}

bool PageScan::Take(const uint8_t* p, int32_t count, PageScanState* state, char line_break,
                    int64_t* breaks) const {
  if (reading_ == nullptr) return false;
  if (count <= 0) return true;
  PageScanState s = *state;
  int32_t i = 0;
  if (s.cut_count > 0) {
    // The character that the last block cut, with this block's first bytes.
    uint8_t joined[16];
    const int added = std::min(count, 8);
    std::memcpy(joined, s.cut, static_cast<size_t>(s.cut_count));
    std::memcpy(joined + s.cut_count, p, static_cast<size_t>(added));
    const int length = CharacterAt(joined, joined + s.cut_count + added, &s.shift);
    if (length < 0) return false;
    if (length == 0) {
      // Still cut: the block is shorter than the character's rest.
      if (added != count || s.cut_count + added > static_cast<int>(sizeof s.cut)) return false;
      std::memcpy(s.cut, joined, static_cast<size_t>(s.cut_count + added));
      s.cut_count += added;
      *state = s;
      return true;
    }
    i = length - s.cut_count;
    s.cut_count = 0;
  }
  int64_t found = 0;
  if (jis_ ? !TakeJis(p, i, count, &s, line_break, &found)
           : !TakeOthers(p, i, count, &s, line_break, &found)) {
    return false;
  }
  *state = s;
  if (breaks != nullptr) *breaks += found;
  return true;
}

bool PageScan::TakeOthers(const uint8_t* p, int32_t i, int32_t count, PageScanState* s,
                          char line_break, int64_t* found) const {
  const uint8_t* const end = p + count;
  const bool wide = FileScanner::Wide();
  while (i < count) {
#if defined(__x86_64__)
    if (wide) {
      i = TakeWide(p, i, count, found, line_break);
      if (i >= count) break;
    }
#endif
    // One character at a time: a chunk's worth where the wide check goes on after it. A pair
    // or a byte that the table reads is taken here, anything else by CharacterAt.
    const int32_t until = wide ? std::min(count, i + 64) : count;
    const uint8_t* const starts = reading_->start;
    const uint64_t* const pairs = reading_->pairs;
    const auto breaker = static_cast<uint8_t>(line_break);
    int64_t breaks = 0;
    while (i < until) {
      // Two bytes or more left: pairs and bytes that stand alone without a check of the end.
      while (i + 1 < until) {
        const uint32_t b = p[i];
        if (b < 0x80) {
          if (i + 8 > until) {
            breaks += b == breaker;
            ++i;
            continue;
          }
          // The ASCII at the start of the next eight bytes, with its line breaks, in one step.
          breaks += PlainWord(p + i, breaker, &i);
          continue;
        }
        const uint32_t key = b << 8 | p[i + 1];
        const uint8_t kind = starts[b];
        if (kind == TwoByteReading::LEAD && (pairs[key >> 6] >> (key & 63) & 1) != 0) {
          i += 2;
        } else if (kind == TwoByteReading::SINGLE) {
          ++i;
        } else {
          break;
        }
      }
      if (i >= until) break;
      const uint32_t b = p[i];
      if (b < 0x80) {
        breaks += b == breaker;
        ++i;
        continue;
      }
      if (starts[b] == TwoByteReading::SINGLE) {
        ++i;
        continue;
      }
      int shift = 0;
      const int length = CharacterAt(p + i, end, &shift);
      if (length < 0) return false;
      if (length == 0) {
        s->cut_count = count - i;
        std::memcpy(s->cut, p + i, static_cast<size_t>(s->cut_count));
        *found += breaks;
        return true;
      }
      i += length;
    }
    *found += breaks;
  }
  return true;
}

bool PageScan::TakeJis(const uint8_t* p, int32_t i, int32_t count, PageScanState* s,
                       char line_break, int64_t* found) const {
  const uint8_t* const end = p + count;
  const bool wide = FileScanner::Wide();
  int shift = s->shift;
  const uint64_t* const pairs = reading_->pairs;
  while (i < count) {
    int32_t until = count;
#if defined(__x86_64__)
    if (wide) {
      i = JisWide(p, i, count, &shift, found, line_break);
      // One character at a time for a chunk's worth, or to the end.
      if (i + 130 <= count) until = i + 64;
    }
#endif
    while (i < until) {
      if (IsTwoByteSet(shift)) {
        // The pairs of the set, then whatever ends them.
        while (i + 1 < count) {
          const uint32_t first = p[i], second = p[i + 1];
          if (first - 0x21 > 0x7E - 0x21 || second - 0x21 > 0x7E - 0x21) break;
          const uint32_t key = (first | 0x80) << 8 | (second | 0x80);
          if ((pairs[key >> 6] >> (key & 63) & 1) == 0) return false;
          i += 2;
        }
      } else {
        i += PlainRun(p, i, until, true, line_break, found);
      }
      if (i >= count) break;
      // What ends a run: an escape sequence, a byte that stands alone, or anything else one
      // character at a time.
      const uint8_t b = p[i];
      if (b == ESC && i + 3 <= count) {
        shift = EscapeShiftOf(p + i);
        if (shift < 0) return false;
        i += 3;
        continue;
      }
      if (b < 0x80 && b != ESC && (!IsTwoByteSet(shift) || b < 0x21 || b == 0x7F)) {
        if (b == static_cast<uint8_t>(line_break)) ++*found;
        ++i;
        continue;
      }
      const int length = CharacterAt(p + i, end, &shift);
      if (length < 0) return false;
      if (length == 0) {
        s->cut_count = count - i;
        std::memcpy(s->cut, p + i, static_cast<size_t>(s->cut_count));
        i = count;
        break;
      }
      i += length;
    }
  }
  s->shift = shift;
  return true;
}

bool PageScan::Resync(const uint8_t* p, int32_t count, PageScanState* state) const {
  if (reading_ == nullptr) return false;
  int32_t from = -1;
  if (jis_) {
    for (int32_t k = count - 3; k >= 0; --k) {
      if (p[k] == ESC && EscapeShiftOf(p + k) >= 0) {
        from = k;
        break;
      }
    }
  } else {
    for (int32_t k = count - 1; k >= 1; --k) {
      if (p[k] < ALWAYS_STARTS && p[k - 1] < 0x80) {
        from = k;
        break;
      }
    }
  }
  if (from < 0) return false;
  PageScanState fresh;
  if (!Take(p + from, count - from, &fresh, '\n', nullptr)) return false;
  *state = fresh;
  return true;
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i Broadcast(const uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// The lanes whose byte (0x80 or above) is in a set kept by low nibble, as 0xFF.
__attribute__((target("avx2"), always_inline)) inline __m256i InSet(__m256i table, __m256i low,
                                                                    __m256i high_bit) {
  const __m256i hits = _mm256_and_si256(_mm256_shuffle_epi8(table, low), high_bit);
  return _mm256_xor_si256(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadAt(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The lanes of v within [low, low + span], unsigned.
__attribute__((target("avx2"), always_inline)) inline __m256i InSpan(__m256i v, __m256i low,
                                                                     __m256i span) {
  const __m256i above = _mm256_sub_epi8(v, low);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(above, span), above);
}

// The lanes of v within [low, high], unsigned.
__attribute__((target("avx2"), always_inline)) inline __m256i Within(__m256i v, __m256i low,
                                                                     __m256i high) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, low), v),
                          _mm256_cmpeq_epi8(_mm256_min_epu8(v, high), v));
}

struct WideTables {
  __m256i lead, single, full, nibble, high_bit;
  __m256i trail_low, trail_span, gap_low, gap_span;
  __m256i row_lead, row_low, row_span, hole_low, hole_span;
};

__attribute__((target("avx2"), always_inline)) inline __m256i At(const uint8_t (&lanes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

template <typename Lanes>
__attribute__((target("avx2"), always_inline)) inline WideTables Load(const Lanes& l, int rows) {
  WideTables t;
  t.lead = At(l.lead);
  t.single = At(l.single);
  t.full = At(l.full);
  t.high_bit = At(l.high_bit);
  t.nibble = _mm256_set1_epi8(0x0F);
  t.trail_low = At(l.trail_low);
  t.trail_span = At(l.trail_span);
  t.gap_low = At(l.gap_low);
  t.gap_span = At(l.gap_span);
  if (rows > 0) {
    t.row_lead = At(l.row_lead);
    t.row_low = At(l.row_low);
    t.row_span = At(l.row_span);
    t.hole_low = At(l.hole_low);
    t.hole_span = At(l.hole_span);
  }
  return t;
}

// What the 32 bytes v say, each with the byte after it in `next`, as bits: bytes of 0x80 or
// above, first bytes of pairs, bytes of 0x80 or above that stand alone, the line breaks, and the
// lanes whose byte and the next make a pair that the tables vouch for. ROWS tells whether the
// page has rows of its own beside the full ones.
// The bits of the lanes of a and then of b whose high bit is set.
__attribute__((target("avx2"), always_inline)) inline uint64_t Bits(__m256i a, __m256i b) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
}

// The bits of the lanes of a and then of b that hold c.
__attribute__((target("avx2"), always_inline)) inline uint64_t Equal(__m256i a, __m256i b, char c) {
  const __m256i wanted = _mm256_set1_epi8(c);
  return Bits(_mm256_cmpeq_epi8(a, wanted), _mm256_cmpeq_epi8(b, wanted));
}

// The bit of each lane's high nibble, for the sets kept by low nibble.
__attribute__((target("avx2"), always_inline)) inline __m256i HighBit(const WideTables& t,
                                                                      __m256i v) {
  return _mm256_shuffle_epi8(t.high_bit, _mm256_and_si256(_mm256_srli_epi16(v, 4), t.nibble));
}

// The lanes of v (the bytes of 0x80 or above among them) whose byte and the next, in `next`,
// make a pair that the tables vouch for; `low` holds v's low nibbles, `high_bit` the bit of its
// high nibbles. ROWS tells whether the page has rows of its own beside the full ones.
template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline uint32_t Vouched(const WideTables& t,
                                                                       __m256i v, __m256i next,
                                                                       __m256i low,
                                                                       __m256i high_bit) {
  const __m256i not_full = _mm256_cmpeq_epi8(
      _mm256_and_si256(_mm256_shuffle_epi8(t.full, low), high_bit), _mm256_setzero_si256());
  __m256i ok;
  if constexpr (ROWS) {
    // A row's first byte is the one that its low nibble gives; its bounds and hole likewise.
    const __m256i is_row = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(t.row_lead, low), v);
    const __m256i window_low =
        _mm256_blendv_epi8(t.trail_low, _mm256_shuffle_epi8(t.row_low, low), is_row);
    const __m256i window_span =
        _mm256_blendv_epi8(t.trail_span, _mm256_shuffle_epi8(t.row_span, low), is_row);
    const __m256i hole =
        InSpan(next, _mm256_shuffle_epi8(t.hole_low, low), _mm256_shuffle_epi8(t.hole_span, low));
    ok = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_and_si256(hole, is_row), _mm256_andnot_si256(is_row, not_full)),
        InSpan(next, window_low, window_span));
  } else {
    ok = _mm256_andnot_si256(not_full, InSpan(next, t.trail_low, t.trail_span));
  }
  ok = _mm256_andnot_si256(InSpan(next, t.gap_low, t.gap_span), ok);
  return static_cast<uint32_t>(_mm256_movemask_epi8(ok));
}

// What the 32 bytes v say, each with the byte after it in `next`, as bits: first bytes of pairs,
// bytes of 0x80 or above that are neither those nor stand alone, the line breaks, and the pairs
// that the tables vouch for.
template <bool ROWS>
__attribute__((target("avx2"), always_inline)) inline void Classify(
    const WideTables& t, __m256i v, __m256i next, __m256i wanted, bool any_single, uint32_t* lead,
    uint32_t* wrong, uint32_t* breaks, uint32_t* pairs) {
  const __m256i low = _mm256_and_si256(v, t.nibble);
  const __m256i high_bit =
      _mm256_shuffle_epi8(t.high_bit, _mm256_and_si256(_mm256_srli_epi16(v, 4), t.nibble));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i not_lead =
      _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(t.lead, low), high_bit), zero);
  *lead = ~static_cast<uint32_t>(_mm256_movemask_epi8(not_lead));
  __m256i wrong_lanes = _mm256_and_si256(not_lead, v);
  if (any_single) {
    const __m256i not_single =
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(t.single, low), high_bit), zero);
    wrong_lanes = _mm256_and_si256(wrong_lanes, not_single);
  }
  *wrong = static_cast<uint32_t>(_mm256_movemask_epi8(wrong_lanes));
  *breaks = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)));
  *pairs = Vouched<ROWS>(t, v, next, low, high_bit);
}

// One chunk of 64 bytes at p, each with the byte after it, read on from *carry (its first byte
// the second of a pair): true where every character whose first byte is among the `valid` ones
// is vouched for (the bitmap asked of the pairs that the tables do not vouch for), with its line
// breaks added to *breaks and *carry set for the next chunk. *cut_lead is set where the last
// valid byte is a first byte at a character's start (its second not among them), which is then
// left out.
template <bool ROWS>
__attribute__((target("avx2,popcnt,bmi"), always_inline)) inline bool Chunk(
    const WideTables& t, const TwoByteReading& reading, bool any_single, const uint8_t* p,
    uint64_t valid, bool padded, uint64_t counted, __m256i wanted, uint64_t* carry,
    uint64_t* seconds_out, int64_t* breaks, bool* cut_lead) {
  uint32_t lead0, wrong0, breaks0, pairs0;
  uint32_t lead1, wrong1, breaks1, pairs1;
  Classify<ROWS>(t, LoadAt(p), LoadAt(p + 1), wanted, any_single, &lead0, &wrong0, &breaks0,
                 &pairs0);
  Classify<ROWS>(t, LoadAt(p + 32), LoadAt(p + 33), wanted, any_single, &lead1, &wrong1, &breaks1,
                 &pairs1);
  const uint64_t lead = (lead0 | static_cast<uint64_t>(lead1) << 32) & valid;
  const uint64_t wrong_anywhere = (wrong0 | static_cast<uint64_t>(wrong1) << 32) & valid;
  const uint64_t pairs = pairs0 | static_cast<uint64_t>(pairs1) << 32;
  // The first bytes at a character's start and the second bytes after them, by the parity of
  // each run of first bytes from its start (as backslashes escape in a string).
  constexpr uint64_t ODD = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t potential = lead & ~*carry;
  const uint64_t code = (((potential << 1) | ODD) - potential) ^ ODD;
  const uint64_t seconds = code ^ (potential | *carry);
  uint64_t firsts = code & lead;
  // A first byte whose second lies beyond the valid bytes.
  const uint64_t last = valid ^ (valid >> 1);
  *cut_lead = padded && (firsts & last) != 0;
  if (*cut_lead) firsts &= ~last;
  // A byte of 0x80 or above at a character's start that is neither a first byte nor one that
  // stands alone; a pair that the tables do not vouch for, looked up in the bitmap.
  if ((wrong_anywhere & ~seconds) != 0) return false;
  for (uint64_t unsure = firsts & ~pairs; unsure != 0; unsure &= unsure - 1) {
    const int k = __builtin_ctzll(unsure);
    if (!reading.IsPair(p[k], p[k + 1])) return false;
  }
  *breaks +=
      __builtin_popcountll((breaks0 | static_cast<uint64_t>(breaks1) << 32) & valid & counted);
  *carry = firsts >> 63;
  *seconds_out = seconds;
  return true;
}

// From i (a character's start) to the end: whole chunks where the byte after each is in the
// block, then the rest from a copy padded with zeros. Returns where it stopped, at a character's
// start: the end, a chunk it could not vouch for, or a first byte that the end cuts.
template <bool ROWS>
__attribute__((target("avx2,popcnt,bmi"))) int32_t TakeChunks(const WideTables& t,
                                                              const TwoByteReading& reading,
                                                              bool any_single, const uint8_t* p,
                                                              int32_t i, int32_t count,
                                                              int64_t* breaks, char line_break) {
  const __m256i wanted = _mm256_set1_epi8(line_break);
  constexpr uint64_t ALL = ~uint64_t{0};
  uint64_t carry = 0;
  bool cut_lead = false;
  // The second bytes of the last chunk taken, and where it began (-1 for none).
  uint64_t seconds = 0;
  int32_t last_chunk = -1;
  // Chunks of ASCII in a row so far: from a few on, a run of ASCII is taken by a loop of its
  // own. Choosing by each chunk would cost a branch that the processor cannot foresee in text
  // where ASCII lines and lines of the page's script take turns.
  int plain_chunks = 0;
  while (i + 65 <= count) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const int plain = _mm256_testz_si256(_mm256_or_si256(first, second), _mm256_set1_epi8(-128));
    if (plain_chunks >= 4) {
      if (plain != 0 && carry == 0) {
        // ASCII: every byte stands alone.
        const uint64_t at_breaks =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, wanted))) |
            static_cast<uint64_t>(
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, wanted))))
                << 32;
        *breaks += __builtin_popcountll(at_breaks);
        seconds = 0;
        last_chunk = i;
        i += 64;
        continue;
      }
      plain_chunks = 0;
    }
    if (!Chunk<ROWS>(t, reading, any_single, p + i, ALL, false, ALL, wanted, &carry, &seconds,
                     breaks, &cut_lead)) {
      return carry != 0 ? i - 1 : i;
    }
    plain_chunks = (plain_chunks + 1) * plain;
    last_chunk = i;
    i += 64;
  }
  if (i >= count) return carry != 0 ? i - 1 : i;
  if (last_chunk >= 0) {
    // The rest as the 64 bytes before the last one, overlapping the last chunk (what it read
    // again is vouched for again, its line breaks not counted again); the last byte is left to
    // the caller unless it is the second of a pair.
    const int32_t from = count - 65;
    uint64_t tail_carry = (seconds >> (from - last_chunk)) & 1;
    uint64_t tail_seconds = 0;
    const uint64_t counted = i - from < 64 ? ALL << (i - from) : 0;
    if (!Chunk<ROWS>(t, reading, any_single, p + from, ALL, false, counted, wanted, &tail_carry,
                     &tail_seconds, breaks, &cut_lead)) {
      return carry != 0 ? i - 1 : i;
    }
    return tail_carry != 0 ? count : count - 1;
  }
  // A block shorter than a chunk and the byte after it: from a copy padded with zeros.
  alignas(32) uint8_t copy[128] = {};
  const int32_t left = count - i;
  std::memcpy(copy, p + i, static_cast<size_t>(left));
  const uint64_t valid = left == 64 ? ALL : (uint64_t{1} << left) - 1;
  const uint64_t carried = carry;
  if (!Chunk<ROWS>(t, reading, any_single, copy, valid, true, ALL, wanted, &carry, &seconds, breaks,
                   &cut_lead)) {
    return carried != 0 ? i - 1 : i;
  }
  return cut_lead ? count - 1 : count;
}

// "JIS" from i (a character's start, in the set *shift) over whole chunks of 64 bytes, each
// with the two bytes after it in the block, where they hold no byte of 0x80 or above. The escape
// sequences are told by their bytes; where they alternate between the two-byte sets and the
// others, as the conversion into "JIS" writes them, the bytes in a two-byte set are those after
// an odd number of escapes in the chunk (or an even number, from one), found by a prefix XOR;
// each run of them is whole pairs of 21 to 7E, vouched for as those of "EUC Japanese" with their
// high bits set. Returns where it stopped, at a character's start whose set is then in *shift:
// the end of the whole chunks, or before a chunk that it could not vouch for.
// What a chunk of "JIS" hands on to the next: its set, the bytes of an escape sequence begun
// before it, whether its first byte is the second of a pair; and a character's start at or
// before it, with its set.
struct JisState {
  int shift;
  int skip;
  uint64_t carry;
  int32_t safe;
  int safe_shift;
};

// One chunk of "JIS" at p (the chunk at offset `at` of the block), each of its `valid` bytes with
// the two after it readable: true where it vouches for them, with *s handed on. *cut_first is set
// where the last valid byte is the first of a pair (left out).
template <bool ROWS>
__attribute__((target("avx2,popcnt,bmi,pclmul"), always_inline)) inline bool JisChunk(
    const WideTables& t, const TwoByteReading& reading, const uint8_t* p, int32_t at,
    uint64_t valid, bool padded, char line_break, JisState* s, int64_t* breaks, bool* cut_first) {
  constexpr uint64_t ODD = 0xAAAAAAAAAAAAAAAAull;
  const __m256i high = _mm256_set1_epi8(-128);
  const __m256i v0 = LoadAt(p), v1 = LoadAt(p + 32);
  *cut_first = false;
  if (!_mm256_testz_si256(_mm256_or_si256(v0, v1), high)) return false;
  const uint64_t escapes = Equal(v0, v1, ESC) & valid;
  const uint64_t at_breaks = Equal(v0, v1, line_break) & valid;
  const __m256i n0 = LoadAt(p + 1), n1 = LoadAt(p + 33);
  const __m256i m0 = LoadAt(p + 2), m1 = LoadAt(p + 34);
  const uint64_t third_b = Equal(m0, m1, 'B');
  const uint64_t to_two = escapes & Equal(n0, n1, '$') & (third_b | Equal(m0, m1, '@'));
  const uint64_t to_one = escapes & Equal(n0, n1, '(') & (third_b | Equal(m0, m1, 'J'));
  if ((escapes & ~(to_two | to_one)) != 0) return false;
  // Where each set starts, and the bytes of the escape sequences.
  const uint64_t starts_two = to_two << 3, starts_one = to_one << 3;
  const uint64_t sequences = escapes | escapes << 1 | escapes << 2 | ((uint64_t{1} << s->skip) - 1);
  const uint64_t flips = _mm_cvtsi128_si64(_mm_clmulepi64_si128(
      _mm_set_epi64x(0, static_cast<int64_t>(starts_two | starts_one)), _mm_set1_epi8(-1), 0));
  const uint64_t two = IsTwoByteSet(s->shift) ? ~flips : flips;
  // The sets alternate: each start of a two-byte set lies in one, each other start outside.
  if ((two & starts_one) != 0 || (~two & starts_two) != 0) return false;
  const __m256i set_low = _mm256_set1_epi8(0x21), set_high = _mm256_set1_epi8(0x7E);
  const uint64_t in_pairs = two & ~sequences & valid;
  const uint64_t in_set = Bits(Within(v0, set_low, set_high), Within(v1, set_low, set_high));
  if ((in_pairs & ~in_set) != 0) return false;
  // The pairs: whole in each run (a second byte outside the runs is a pair cut by an escape
  // sequence), the first bytes vouched for.
  const uint64_t potential = in_pairs & ~s->carry;
  const uint64_t code = (((potential << 1) | ODD) - potential) ^ ODD;
  const uint64_t seconds = code ^ (potential | s->carry);
  uint64_t firsts = code & in_pairs;
  const uint64_t last_valid = valid ^ (valid >> 1);
  if (padded && (firsts & last_valid) != 0) {
    *cut_first = true;
    firsts &= ~last_valid;
  }
  if ((seconds & ~in_pairs & valid) != 0) return false;
  // Every step below without a branch on what the chunk holds, which the processor could not
  // foresee: a chunk with no pair still has its pairs vouched for.
  const __m256i v = _mm256_or_si256(v0, high), w = _mm256_or_si256(v1, high);
  const __m256i next_v = _mm256_or_si256(n0, high), next_w = _mm256_or_si256(n1, high);
  const uint64_t vouched =
      Vouched<ROWS>(t, v, next_v, _mm256_and_si256(v, t.nibble), HighBit(t, v)) |
      static_cast<uint64_t>(
          Vouched<ROWS>(t, w, next_w, _mm256_and_si256(w, t.nibble), HighBit(t, w)))
          << 32;
  for (uint64_t unsure = firsts & ~vouched; unsure != 0; unsure &= unsure - 1) {
    const int k = __builtin_ctzll(unsure);
    if (!reading.IsPair(p[k] | 0x80, p[k + 1] | 0x80)) return false;
  }
  *breaks += __builtin_popcountll(at_breaks);
  // What the chunk hands on: the set of its last escape sequence (from its bytes: "$" and "B"
  // the 1983 set, "$" and "@" the 1978 one, "(" and "B" ASCII, "(" and "J" Roman) and the bytes
  // of it that lie beyond, or a pair that its end cuts.
  const int before = s->shift;
  const int last = 63 - __builtin_clzll(escapes | 1);
  const int two_bytes = static_cast<int>(to_two >> last & 1);
  const int ends_in_b = static_cast<int>(third_b >> last & 1);
  const bool any = escapes != 0;
  s->shift = any ? 2 * two_bytes + 1 - (two_bytes ^ ends_in_b) : before;
  s->skip = any && last > 61 ? last - 61 : 0;
  s->carry = firsts >> 63;
  s->safe = s->carry != 0 ? at + 63 : at + 64;
  s->safe_shift = s->shift;
  if (s->skip != 0) {
    // Back to the escape sequence, in the set before it.
    const uint64_t earlier = escapes & ~(uint64_t{1} << last);
    s->safe = at + last;
    s->safe_shift = earlier != 0 ? EscapeShiftOf(p + 63 - __builtin_clzll(earlier)) : before;
  }
  return true;
}

// "JIS" from i (a character's start, in the set *shift) over chunks of 64 bytes, where they
// hold no byte of 0x80 or above, the last from a copy padded with zeros. The escape sequences are
// told by their bytes; where they alternate between the two-byte sets and the others, as the
// conversion into "JIS" writes them, the bytes in a two-byte set are those after an odd number of
// escapes in the chunk (or an even number, from one), found by a prefix XOR; each run of them is
// whole pairs of 21 to 7E, vouched for as those of "EUC Japanese" with their high bits set.
// Returns where it stopped, at a character's start whose set is then in *shift: the end, before a
// chunk that it could not vouch for, or before a first byte that the end cuts.
template <bool ROWS>
__attribute__((target("avx2,popcnt,bmi,pclmul"))) int32_t JisChunks(
    const WideTables& t, const TwoByteReading& reading, const uint8_t* p, int32_t i, int32_t count,
    int* shift_io, int64_t* breaks, char line_break) {
  JisState s{*shift_io, 0, 0, i, *shift_io};
  bool cut_first = false;
  for (; i + 66 <= count; i += 64) {
    if (!JisChunk<ROWS>(t, reading, p + i, i, ~uint64_t{0}, false, line_break, &s, breaks,
                        &cut_first))
      break;
  }
  if (i + 66 > count && i < count && count - i <= 64) {
    alignas(32) uint8_t copy[128] = {};
    const int32_t left = count - i;
    std::memcpy(copy, p + i, static_cast<size_t>(left));
    const uint64_t valid = left == 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    const JisState before = s;
    if (JisChunk<ROWS>(t, reading, copy, i, valid, true, line_break, &s, breaks, &cut_first) &&
        s.skip == 0 && s.carry == 0) {
      *shift_io = s.shift;
      return cut_first ? count - 1 : count;
    }
    s = before;
  }
  *shift_io = s.safe_shift;
  return s.safe;
}

}  // namespace

__attribute__((target("avx2"))) int32_t PageScan::TakeWide(const uint8_t* p, int32_t i,
                                                           int32_t count, int64_t* breaks,
                                                           char line_break) const {
  const WideTables t = Load(lanes_, row_count_);
  if (row_count_ == 0)
    return TakeChunks<false>(t, *reading_, any_single_, p, i, count, breaks, line_break);
  return TakeChunks<true>(t, *reading_, any_single_, p, i, count, breaks, line_break);
}

__attribute__((target("avx2"))) int32_t PageScan::JisWide(const uint8_t* p, int32_t i,
                                                          int32_t count, int* shift,
                                                          int64_t* breaks, char line_break) const {
  const WideTables t = Load(lanes_, row_count_);
  if (row_count_ == 0)
    return JisChunks<false>(t, *reading_, p, i, count, shift, breaks, line_break);
  return JisChunks<true>(t, *reading_, p, i, count, shift, breaks, line_break);
}
#endif

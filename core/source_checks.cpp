#include "core/source_checks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/conversion.h"
#include "core/file_scan.h"
#include "core/lineas.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

namespace {

constexpr int32_t WORK_SIZE = 2048;

bool IsMultiByteOrWide(CodePageId code_page) {
  return code_page == B_SJIS_CONVERSION || code_page == B_EUC_JAPANESE_CONVERSION ||
         code_page == B_JIS_CONVERSION || code_page == B_EUC_KOREAN_CONVERSION ||
         code_page == B_GB18030_CONVERSION || code_page == B_BIG5_CONVERSION ||
         code_page == B_UNICODE_CONVERSION;
}

// The length of the run of bytes below 0x80 at p, at most count.
int32_t AsciiRun(const uint8_t* p, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= count) {
    const unsigned high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (high != 0) return i + __builtin_ctz(high);
    i += 16;
  }
#endif
  while (i < count && p[i] < 0x80) ++i;
  return i;
}

#if defined(__x86_64__)
// Whether p[0, count) holds a byte of a set of bytes of 0x80 or above: the set given by the
// bits of `by_low`, the entry of a byte's low nibble holding the bit of its high nibble (bit 0
// for 8, bit 7 for F). Each byte's two nibbles are looked up in one shuffle each, 32 at a time.
__attribute__((target("avx2"))) bool AnyOfSetWide(const uint8_t* p, int32_t count,
                                                  const uint8_t (&by_low)[16]) {
  const __m256i low_table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(by_low)));
  const __m256i high_table = _mm256_setr_epi8(
      0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0,
      0, 0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i hits = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i low = _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble));
    const __m256i high = _mm256_shuffle_epi8(
        high_table, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    hits = _mm256_or_si256(hits, _mm256_and_si256(low, high));
  }
  if (!_mm256_testz_si256(hits, hits)) return true;
  for (; i < count; ++i)
    if (p[i] >= 0x80 && ((by_low[p[i] & 0x0F] >> ((p[i] >> 4) - 8)) & 1) != 0) return true;
  return false;
}
#endif

// The bytes from 0x80 to `high` in p[0, count), and where the first lies (-1 for none). Where
// `breaks` is given, the bytes `line_break` before the first (all of them where there is none)
// are added to it, in the same scan.
int64_t CountRange(const uint8_t* p, int32_t count, uint8_t high, int32_t* first,
                   char line_break, int64_t* breaks) {
  int64_t found = 0;
  *first = -1;
  int32_t i = 0;
#if defined(__SSE2__)
  // Read as signed, the bytes from 0x80 to `high` are the ones below high + 1.
  const __m128i limit = _mm_set1_epi8(static_cast<char>(high + 1));
  const __m128i wanted = _mm_set1_epi8(line_break);
  // Each lane counts its line breaks down from zero, for at most 255 chunks before the lanes
  // are summed.
  __m128i lanes = _mm_setzero_si128();
  int rounds = 0;
  auto sum = [&lanes, &rounds]() {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    lanes = _mm_setzero_si128();
    rounds = 0;
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  };
  while (i + 16 <= count) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned hits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, limit)));
    if (breaks != nullptr) {
      if (hits == 0) {
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
        if (++rounds == 255) *breaks += sum();
      } else {
        const unsigned before = (1u << __builtin_ctz(hits)) - 1;
        const auto at_breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        *breaks += sum() + __builtin_popcount(at_breaks & before);
        breaks = nullptr;
      }
    }
    if (hits != 0) {
      if (*first < 0) *first = i + __builtin_ctz(hits);
      found += __builtin_popcount(hits);
    }
    i += 16;
  }
  if (breaks != nullptr) *breaks += sum();
#endif
  for (; i < count; ++i) {
    if (p[i] < 0x80 || p[i] > high) {
      if (breaks != nullptr && *first < 0 && p[i] == static_cast<uint8_t>(line_break)) ++*breaks;
      continue;
    }
    if (*first < 0) *first = i;
    ++found;
  }
  return found;
}

}  // namespace

SourceChecks::SourceChecks() = default;
SourceChecks::~SourceChecks() = default;

void SourceChecks::Prepare(CodePageId source, CodePageId target, LineStyle source_lines) {
  count_c1_ = c1_is_range_ = false;
  c1_high_ = 0;
  std::memset(c1_byte_, 0, sizeof c1_byte_);
  c1_controls_ = first_c1_line_ = breaks_before_c1_ = 0;
  check_utf8_ = utf8_valid_ = non_ascii_ = false;
  pending_count_ = 0;
  unread_mode_ = UnreadMode::NONE;
  undefined_any_ = false;
  std::memset(undefined_by_low_, 0, sizeof undefined_by_low_);
  std::memset(undefined_byte_, 0, sizeof undefined_byte_);
  unread_converter_.reset();
  page_scan_ = nullptr;
  page_state_ = PageScanState();
  converting_ = true;
  unread_ = first_unread_line_ = breaks_before_unread_ = 0;
  unread_pending_count_ = 0;
  line_break_ = source_lines == LINEAS_MAC ? '\r' : '\n';
  if (source == CODEPAGE_DESCONOCIDO) {
    unread_mode_ = UnreadMode::ASCII;
    return;
  }
  if (source == target && source != UNICODE_CODE_PAGE) PrepareUnread(source);
  if (source == target || source == CODEPAGE_UTF8 || source == UNICODE_CODE_PAGE) return;
  check_utf8_ = true;
  utf8_valid_ = true;
  if (IsMultiByteOrWide(source)) return;
  // Which bytes the page reads as C1 controls, each converted alone.
  int32 high = -1;
  bool contiguous = true;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char in = static_cast<char>(byte);
    char out[8];
    int32 in_length = 1;
    int32 out_length = sizeof out;
    int32 state = 0;
    if (convert_to_utf8(source, &in, &in_length, out, &out_length, &state) != B_OK) return;
    const bool c1 = out_length == 2 && static_cast<uint8_t>(out[0]) == 0xC2 &&
                    static_cast<uint8_t>(out[1]) <= 0x9F;
    c1_byte_[byte] = c1;
    if (!c1) continue;
    count_c1_ = true;
    if (high == byte - 1 || (high < 0 && byte == 0x80)) {
      high = byte;
    } else {
      contiguous = false;
    }
  }
  c1_is_range_ = count_c1_ && contiguous;
  c1_high_ = static_cast<uint8_t>(high < 0 ? 0 : high);
}

void SourceChecks::PrepareUnread(CodePageId source) {
  if (source == CODEPAGE_UTF8) {
    unread_mode_ = UnreadMode::UTF8;
    return;
  }
  if (IsMultiByteOrWide(source)) {
    // The page's own check where it has one, the conversion opened only for a block that the
    // check does not vouch for (opening it builds the page's whole table); the conversion reads
    // every block otherwise.
    unread_page_ = source;
    page_scan_ = PageScan::For(source);
    converting_ = page_scan_ == nullptr;
    if (page_scan_ == nullptr) {
      unread_converter_ = std::make_unique<TextConverter>(source, CODEPAGE_UTF8);
      if (unread_converter_->InitCheck() != B_OK) return;
    }
    unread_mode_ = UnreadMode::CONVERTER;
    return;
  }
  // The bytes the page leaves undefined, each converted alone.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char in = static_cast<char>(byte);
    char out[8];
    int32 in_length = 1;
    int32 out_length = sizeof out;
    int32 state = 0;
    SubstituteCount substitutes;
    if (convert_to_utf8(source, &in, &in_length, out, &out_length, &state, B_SUBSTITUTE,
                        &substitutes) != B_OK) {
      return;
    }
    undefined_byte_[byte] = substitutes.invalid != 0 || in_length != 1;
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (!undefined_byte_[byte]) continue;
    undefined_any_ = true;
    undefined_by_low_[byte & 0x0F] |= static_cast<uint8_t>(1u << ((byte >> 4) - 8));
  }
  unread_mode_ = UnreadMode::TABLE;
}

void SourceChecks::NoteUnread(int64_t found, const char* block, int32_t first) {
  if (found <= 0) return;
  if (unread_ == 0) {
    breaks_before_unread_ += CountLineBreaks(block, first, line_break_, false);
    first_unread_line_ = breaks_before_unread_ + 1;
  }
  unread_ += found;
}

void SourceChecks::TakeUnread(const char* bytes, int32_t count) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  switch (unread_mode_) {
    case UnreadMode::NONE:
      return;
    case UnreadMode::ASCII: {
      if (!AnyHighByte(bytes, static_cast<size_t>(count))) break;
      int32_t i = AsciiRun(p, count);
      if (i == count) break;
      const int32_t first = i;
      int64_t found = 0;
      for (; i < count; ++i) found += p[i] >= 0x80;
      NoteUnread(found, bytes, first);
      break;
    }
    case UnreadMode::TABLE: {
      // A page that leaves no byte undefined has none to find; where it leaves some, one
      // vectorised pass tells whether the block holds any.
      if (!undefined_any_) return;
#if defined(__x86_64__)
      if (FileScanner::Wide() && !AnyOfSetWide(p, count, undefined_by_low_)) break;
#endif
      int32_t first = -1;
      int64_t found = 0;
      for (int32_t i = AsciiRun(p, count); i < count; ++i) {
        if (!undefined_byte_[p[i]]) continue;
        if (first < 0) first = i;
        ++found;
      }
      NoteUnread(found, bytes, first);
      break;
    }
    case UnreadMode::UTF8:
      // The line breaks of a block with nothing unread are counted in the same pass.
      if (TakeValidUtf8(p, count)) return;
      CountUnreadUtf8(p, count);
      break;
    case UnreadMode::CONVERTER:
      // A block that the page check vouches for has its line breaks counted in the same pass;
      // one that it does not is the conversion's, whose line breaks are counted on the UTF-8 it
      // makes.
      if (!converting_) {
        if (page_scan_->Take(p, count, &page_state_, line_break_,
                            unread_ == 0 ? &breaks_before_unread_ : nullptr)) {
          return;
        }
        StartConverting();
        if (unread_mode_ != UnreadMode::CONVERTER) return;
      }
      ConvertUnread(bytes, count);
      if (page_scan_ != nullptr && page_scan_->Resync(p, count, &page_state_)) converting_ = false;
      return;
  }
  // The line breaks of blocks before the first unread byte, for its line.
  if (unread_ == 0) breaks_before_unread_ += CountLineBreaks(bytes, count, line_break_, false);
}

bool SourceChecks::TakeValidUtf8(const uint8_t* p, int32_t count) {
  if (!FileScanner::Wide()) return false;
  int32_t begin = 0;
  if (unread_pending_count_ > 0) {
    // The character the block before cut, whole with this block's first bytes.
    uint8_t joined[8];
    const int pending = unread_pending_count_;
    std::memcpy(joined, unread_pending_, static_cast<size_t>(pending));
    const int added = count < 4 ? count : 4;
    std::memcpy(joined + pending, p, static_cast<size_t>(added));
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(joined, joined + pending + added, &code);
    if (length <= pending) return false;
    begin = length - pending;
  }
  // A character that the block's end cuts: the last byte that is no continuation, among its
  // last three, leads one longer than the bytes left from it.
  int32_t end = count;
  for (int32_t back = 1; back <= 3 && back <= count - begin; ++back) {
    const uint8_t byte = p[count - back];
    if ((byte & 0xC0) == 0x80) continue;
    if (byte >= 0xC0 && (byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2) > back) end = count - back;
    break;
  }
  if (end < count) {
    uint32_t code;
    if (qb::utf8::ReadCharacter(p + end, p + count, &code) != qb::utf8::CUT) return false;
  }
  // What lies before `begin` and from `end` is of one character each: no line break.
  if (!Utf8ValidWide(reinterpret_cast<const char*>(p + begin), static_cast<size_t>(end - begin),
                     line_break_, unread_ == 0 ? &breaks_before_unread_ : nullptr)) {
    return false;
  }
  unread_pending_count_ = count - end;
  std::memcpy(unread_pending_, p + end, static_cast<size_t>(unread_pending_count_));
  return true;
}

void SourceChecks::CountUnreadUtf8(const uint8_t* p, int32_t count) {
  const char* const block = reinterpret_cast<const char*>(p);
  int32_t i = 0;
  if (unread_pending_count_ > 0) {
    // The cut character, completed with this block's first bytes (a character takes at most
    // four).
    const int pending = unread_pending_count_;
    uint8_t joined[8];
    std::memcpy(joined, unread_pending_, static_cast<size_t>(pending));
    const int added = count < 4 ? count : 4;
    std::memcpy(joined + pending, p, static_cast<size_t>(added));
    const int n = pending + added;
    int position = 0;
    unread_pending_count_ = 0;
    while (position < pending) {
      uint32_t code;
      const int length = qb::utf8::ReadCharacter(joined + position, joined + n, &code);
      if (length == qb::utf8::CUT) {
        // Still cut: the block is shorter than the character's rest.
        unread_pending_count_ = n - position;
        std::memcpy(unread_pending_, joined + position, static_cast<size_t>(n - position));
        return;
      }
      if (length < 0) {
        NoteUnread(1, block, 0);
        ++position;
      } else {
        position += length;
      }
    }
    i = position - pending;
  }
  int32_t first = -1;
  int64_t found = 0;
  while (i < count) {
    i += AsciiRun(p + i, count - i);
    if (i >= count) break;
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + count, &code);
    if (length == qb::utf8::CUT) {
      unread_pending_count_ = count - i;
      std::memcpy(unread_pending_, p + i, static_cast<size_t>(unread_pending_count_));
      break;
    }
    if (length < 0) {
      if (first < 0) first = i;
      ++found;
      ++i;
      continue;
    }
    i += length;
  }
  NoteUnread(found, block, first);
}

void SourceChecks::Take(const char* bytes, int32_t count) {
  if (count <= 0) return;
  if (unread_mode_ != UnreadMode::NONE) TakeUnread(bytes, count);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  if (count_c1_) {
    int32_t first = -1;
    int64_t found = 0;
    // The source's line breaks are counted up to the first C1 control, for its line.
    int64_t* breaks = first_c1_line_ == 0 ? &breaks_before_c1_ : nullptr;
    if (c1_is_range_) {
      found = CountRange(p, count, c1_high_, &first, line_break_, breaks);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        if (!c1_byte_[p[i]]) continue;
        if (first < 0) first = i;
        ++found;
      }
      if (breaks != nullptr)
        *breaks += CountLineBreaks(bytes, found != 0 ? first : count, line_break_, false);
    }
    if (found != 0 && first_c1_line_ == 0) first_c1_line_ = breaks_before_c1_ + 1;
    c1_controls_ += found;
  }
  if (check_utf8_ && utf8_valid_) TakeUtf8(p, count);
}

void SourceChecks::TakeUtf8(const uint8_t* p, int32_t count) {
  int32_t i = 0;
  if (pending_count_ > 0) {
    // The cut character, completed with this block's first bytes.
    uint8_t joined[4];
    std::memcpy(joined, pending_, static_cast<size_t>(pending_count_));
    int32_t added = 0;
    while (pending_count_ + added < 4 && added < count) {
      joined[pending_count_ + added] = p[added];
      ++added;
    }
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(joined, joined + pending_count_ + added, &code);
    if (length == qb::utf8::CUT) {
      // Still cut: this block is shorter than the character's rest.
      std::memcpy(pending_, joined, static_cast<size_t>(pending_count_ + added));
      pending_count_ += added;
      return;
    }
    if (length < 0) {
      utf8_valid_ = false;
      return;
    }
    non_ascii_ = true;
    i = length - pending_count_;
    pending_count_ = 0;
  }
  while (i < count) {
    i += AsciiRun(p + i, count - i);
    if (i >= count) break;
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + count, &code);
    if (length == qb::utf8::CUT) {
      pending_count_ = count - i;
      std::memcpy(pending_, p + i, static_cast<size_t>(pending_count_));
      return;
    }
    if (length < 0) {
      utf8_valid_ = false;
      return;
    }
    if (length > 1) non_ascii_ = true;
    i += length;
  }
}

void SourceChecks::ConvertUnread(const char* bytes, int32_t count) {
  char out[WORK_SIZE];
  while (count > 0) {
    int32_t consumed = 0;
    const int64_t before = unread_converter_->Substitutes().invalid;
    const int32_t written =
        unread_converter_->Convert(bytes, count, &consumed, out, sizeof out, 1);
    CountConverted(out, written, before);
    if (consumed == 0 && written == 0) break;
    bytes += consumed;
    count -= consumed;
  }
}

void SourceChecks::StartConverting() {
  unread_converter_ = std::make_unique<TextConverter>(unread_page_, CODEPAGE_UTF8);
  if (unread_converter_->InitCheck() != B_OK) {
    // Nothing can say what the page would make of this block: nothing is counted.
    unread_mode_ = UnreadMode::NONE;
    unread_ = first_unread_line_ = 0;
    return;
  }
  uint8_t carried[8];
  int length = PageScan::EscapeFor(page_state_.shift, carried);
  std::memcpy(carried + length, page_state_.cut, static_cast<size_t>(page_state_.cut_count));
  length += page_state_.cut_count;
  page_state_ = PageScanState();
  converting_ = true;
  if (length > 0) ConvertUnread(reinterpret_cast<const char*>(carried), length);
}

// What the conversion into UTF-8 wrote: its line breaks are the source's, and its substitutes
// the bytes it could not read.
void SourceChecks::CountConverted(const char* out, int32_t written, int64_t before) {
  const TextConverter::Tally& tally = unread_converter_->Substitutes();
  const int64_t found = tally.invalid - before;
  if (found > 0 && unread_ == 0) {
    breaks_before_unread_ += CountLineBreaks(out, tally.first_invalid_at, line_break_, false);
    first_unread_line_ = breaks_before_unread_ + 1;
  } else if (unread_ == 0) {
    breaks_before_unread_ += CountLineBreaks(out, written, line_break_, false);
  }
  unread_ += found;
}

void SourceChecks::Finish() {
  if (unread_mode_ == UnreadMode::UTF8 && unread_pending_count_ > 0) {
    if (unread_ == 0) first_unread_line_ = breaks_before_unread_ + 1;
    unread_ += unread_pending_count_;
    unread_pending_count_ = 0;
  } else if (unread_mode_ == UnreadMode::CONVERTER && !converting_) {
    // Each byte of a character that the text's end cuts is one that cannot be read.
    if (page_state_.cut_count > 0) {
      if (unread_ == 0) first_unread_line_ = breaks_before_unread_ + 1;
      unread_ += page_state_.cut_count;
      page_state_.cut_count = 0;
    }
  } else if (unread_mode_ == UnreadMode::CONVERTER) {
    char out[FINISH_CAPACITY];
    const int64_t before = unread_converter_->Substitutes().invalid;
    CountConverted(out, unread_converter_->Finish(out, sizeof out), before);
  }
}

bool SourceChecks::AlreadyUtf8() const {
  return check_utf8_ && utf8_valid_ && non_ascii_ && pending_count_ == 0;
}

#include "core/source_checks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/lineas.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

namespace {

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

void SourceChecks::Prepare(CodePageId source, CodePageId target, LineStyle source_lines) {
  *this = SourceChecks();
  line_break_ = source_lines == LINEAS_MAC ? '\r' : '\n';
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

void SourceChecks::Take(const char* bytes, int32_t count) {
  if (count <= 0) return;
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

bool SourceChecks::AlreadyUtf8() const {
  return check_utf8_ && utf8_valid_ && non_ascii_ && pending_count_ == 0;
}

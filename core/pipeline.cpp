#include "core/pipeline.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/file_scan.h"

namespace {

std::atomic<file_testing::StateObserver> g_state_observer{nullptr};

// Where a side is "UNICODE", its line endings are rewritten by the code-page conversion.
bool FoldsLineEnds(const ConversionSettings& settings) {
  return settings.source_lines != settings.target_lines &&
         (settings.source_code_page == UNICODE_CODE_PAGE ||
          settings.target_code_page == UNICODE_CODE_PAGE);
}

// A "UNICODE" text whose only change is its line breaks keeps the byte order its mark gives.
bool KeepsByteOrder(const ConversionSettings& settings) {
  return settings.source_code_page == UNICODE_CODE_PAGE &&
         settings.target_code_page == UNICODE_CODE_PAGE;
}

int64_t CountNul(const char* bytes, int32_t count) {
  int64_t nul_bytes = 0;
  const char* const end = bytes + count;
  for (const char* p = bytes; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    ++nul_bytes;
  }
  return nul_bytes;
}

#if defined(__x86_64__)
// The units 00 00 in bytes[*at, count) (*at begins a unit), 64 bytes at a time where the
// processor has AVX2, each unit a 16-bit lane of one of two sets that count their matches down
// from zero (summed before a lane can wrap); *at is moved past the bytes taken, fewer than 64
// of them left.
__attribute__((target("avx2"))) int64_t CountNulUnitsWide(const char* bytes, int32_t count,
                                                          int32_t* at) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  int64_t nul_units = 0;
  int32_t i = *at;
  while (i + 64 <= count) {
    __m256i first = zero, second = zero;
    for (int rounds = 0; rounds < 32767 && i + 64 <= count; ++rounds, i += 64) {
      const __m256i* const units = reinterpret_cast<const __m256i*>(bytes + i);
      first = _mm256_sub_epi16(first, _mm256_cmpeq_epi16(_mm256_loadu_si256(units), zero));
      second = _mm256_sub_epi16(second, _mm256_cmpeq_epi16(_mm256_loadu_si256(units + 1), zero));
    }
    const __m256i sums =
        _mm256_add_epi32(_mm256_madd_epi16(first, ones), _mm256_madd_epi16(second, ones));
    alignas(32) int32_t parts[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sums);
    for (const int32_t part : parts) nul_units += part;
  }
  *at = i;
  return nul_units;
}
#endif

// The two-byte units 00 00 of a "UNICODE" text whose first byte lies at `offset` in it: U+0000,
// which no text holds, and what UTF-32 read as UTF-16 is full of.
// Sixteen bytes at a time where SSE2 is (after 64 at a time where AVX2 is), each unit a 16-bit
// lane that counts its matches down from zero (summed before a lane can wrap); the rest one unit
// at a time.
int64_t CountNulUnits(const char* bytes, int32_t count, int64_t offset) {
  int64_t nul_units = 0;
  int32_t i = static_cast<int32_t>(offset & 1);
#if defined(__x86_64__)
  if (FileScanner::Wide()) nul_units += CountNulUnitsWide(bytes, count, &i);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= count) {
    __m128i lanes = zero;
    for (int rounds = 0; rounds < 32767 && i + 16 <= count; ++rounds, i += 16) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, zero));
    }
    const __m128i sums = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
    alignas(16) int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums);
    nul_units += static_cast<int64_t>(parts[0]) + parts[1] + parts[2] + parts[3];
  }
#endif
  for (; i + 1 < count; i += 2)
    nul_units += (bytes[i] == 0 && bytes[i + 1] == 0) ? 1 : 0;
  return nul_units;
}

}  // namespace

namespace file_testing {
void SetStateObserver(StateObserver observer) { g_state_observer.store(observer); }
}  // namespace file_testing

bool ConversionSettings::InTables() const {
  return LineStyleIndex(source_lines) >= 0 && LineStyleIndex(target_lines) >= 0 &&
         (CodePageRow(source_code_page) >= 0 || source_code_page == CODEPAGE_DESCONOCIDO) &&
         CodePageRow(target_code_page) >= 0;
}

bool CanOpenConverter(const ConversionSettings& settings) {
  if (FoldsLineEnds(settings)) {
    return TextConverter(settings.ReadCodePage(), settings.target_code_page,
                         settings.source_lines, settings.target_lines)
               .InitCheck() == B_OK;
  }
  return !settings.PageChanges() ||
         TextConverter(settings.ReadCodePage(), settings.target_code_page).InitCheck() == B_OK;
}

void ProgressReports::Final(int64_t done) {
  if (observer_ == nullptr || ended_) return;
  observer_->Progress(done, total_);
  ended_ = true;
}

// ---- the stages ------------------------------------------------------------------------------

Pipeline::Pipeline(const ConversionSettings& settings, BFile* output)
    : writer_(output, settings.target_lines, settings.target_code_page == UNICODE_CODE_PAGE),
      count_nul_(settings.source_code_page != UNICODE_CODE_PAGE),
      keeps_byte_order_(KeepsByteOrder(settings)),
      ascii_source_(settings.source_code_page == CODEPAGE_DESCONOCIDO),
      marks_(settings.marks),
      utf8_target_(settings.target_code_page == CODEPAGE_UTF8) {
  // From another page the conversion writes little-endian units.
  if (settings.target_code_page == UNICODE_CODE_PAGE && !keeps_byte_order_ &&
      marks_.order == TextMarks::Order::BIG)
    writer_.WriteBigEndian();
  checks_.Prepare(settings.source_code_page, settings.target_code_page, settings.source_lines);
  if (FoldsLineEnds(settings)) {
    code_pages_.emplace(settings.ReadCodePage(), settings.target_code_page,
                        settings.source_lines, settings.target_lines);
  } else {
    if (settings.source_lines != settings.target_lines)
      line_ends_.emplace(LineEnds{settings.source_lines, settings.target_lines, {}});
    if (settings.PageChanges())
      code_pages_.emplace(settings.ReadCodePage(), settings.target_code_page);
  }
  // Lines are asked for only of substitutes, which only a code-page conversion writes.
  if (!code_pages_ || !code_pages_->MayWriteSubstitutes()) writer_.StopCounting();
}

status_t Pipeline::CodePages::Take(const char* text, int32_t count, LineCountingWriter* writer) {
  while (count > 0) {
    char* out = writer->Window(WORK_BUFFER_SIZE);
    if (out == nullptr) return writer->Error();
    const int32_t state = started_ ? 1 : 0;
    started_ = true;
    if (file_testing::StateObserver observer = g_state_observer.load()) observer(state);
    int32_t consumed = 0;
    const int32_t written =
        converter_.Convert(text, count, &consumed, out, WORK_BUFFER_SIZE, state);
    if (written < 0 || written > WORK_BUFFER_SIZE || consumed < 0 || consumed > count)
      return B_ERROR;
    if (written == 0 && consumed == 0) return B_ERROR;
    text += consumed;
    count -= consumed;
    PlaceSubstitutes(out, writer);
    const status_t status = writer->Commit(written);
    if (status != B_OK) return status;
  }
  return B_OK;
}

status_t Pipeline::CodePages::Finish(LineCountingWriter* writer) {
  char* out = writer->Window(WORK_BUFFER_SIZE);
  if (out == nullptr) return writer->Error();
  const int32_t written = converter_.Finish(out, WORK_BUFFER_SIZE);
  if (written < 0 || written > WORK_BUFFER_SIZE) return B_ERROR;
  PlaceSubstitutes(out, writer);
  return writer->Commit(written);
}

void Pipeline::CodePages::PlaceSubstitutes(const char* out, LineCountingWriter* writer) {
  const TextConverter::Tally& tally = converter_.Substitutes();
  if (tally.first_invalid_at >= 0 && first_invalid_line_ == 0)
    first_invalid_line_ = writer->LineOf(out, tally.first_invalid_at);
  if (tally.first_unmapped_at >= 0 && first_unmapped_line_ == 0)
    first_unmapped_line_ = writer->LineOf(out, tally.first_unmapped_at);
  if (first_invalid_line_ != 0 && first_unmapped_line_ != 0) writer->StopCounting();
}

void Pipeline::CodePages::AddTo(ConversionLosses* losses) const {
  losses->invalid = converter_.Substitutes().invalid;
  losses->first_invalid_line = first_invalid_line_;
  losses->unmapped = converter_.Substitutes().unmapped;
  losses->first_unmapped_line = first_unmapped_line_;
}

// ---- the feed, block conversion and the end of the text ----------------------------------

status_t Pipeline::Run(BFile* source, int64_t total, ProgressReports* progress) {
  if (code_pages_ && code_pages_->InitCheck() != B_OK) return B_ERROR;
  int64_t done = 0;
  for (;;) {
    // The block stays where the file's reading buffer holds it, or is read into the pipeline's.
    const char* block = nullptr;
    const ssize_t read_bytes = source->ReadInPlace(read_buffer_, READ_BLOCK_SIZE, &block);
    if (read_bytes < 0) return static_cast<status_t>(read_bytes);
    const auto count = static_cast<int32_t>(read_bytes);
    if (marks_.source_big_endian) {
      // Big-endian units with no mark, read as the little-endian ones the conversion takes
      // (blocks hold whole units: each is READ_BLOCK_SIZE bytes but the last).
      std::memcpy(swapped_, block, static_cast<size_t>(count));
      for (int32_t i = 0; i + 1 < count; i += 2) std::swap(swapped_[i], swapped_[i + 1]);
      block = swapped_;
    }
    if (done == 0 && keeps_byte_order_) {
      // The conversion of the line breaks writes little-endian units with a mark; without it
      // the units are written as they are read. Either is swapped where the order asked for
      // (the source's own, read by its mark, unless told) is not the one written.
      const bool big = count >= 2 && static_cast<uint8_t>(block[0]) == 0xFE &&
                       static_cast<uint8_t>(block[1]) == 0xFF;
      const bool wanted_big = marks_.order == TextMarks::Order::BIG      ? true
                              : marks_.order == TextMarks::Order::LITTLE ? false
                                                                         : big;
      const bool written_big = code_pages_ ? false : big;
      if (wanted_big != written_big) writer_.WriteBigEndian();
    }
    const bool first = done == 0;
    done += count;
    progress->ReadUpTo(done);
    if (count > 0) {
      int32_t skip = 0;
      if (first && utf8_target_) {
        // The UTF-8 mark: a source's own (a UTF-8 text, or one taken for ASCII) is written
        // through unless it is to go; one is written first where it is wanted and missing.
        const bool marked = count >= 3 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0;
        if (marked && marks_.utf8 == TextMarks::Utf8::REMOVE) skip = 3;
        if (!marked && marks_.utf8 == TextMarks::Utf8::ADD) {
          const status_t status = writer_.Write("\xEF\xBB\xBF", 3);
          if (status != B_OK) return status;
        }
      }
      const status_t status = ConvertBlock(block + skip, count - skip);
      if (status != B_OK) return status;
    }
    // Checked after the conversion, which is busy enough to hide the cost of bringing the block
    // from the read-ahead buffer into the cache: the checks then read it from the cache.
    checks_.Take(block, count);
    if (count_nul_) {
      nul_bytes_ += CountNul(block, count);
    } else {
      nul_bytes_ += CountNulUnits(block, count, done - count);
    }
    if (count < READ_BLOCK_SIZE) break;
  }
  if (done != total) return -EIO;
  checks_.Finish();
  const status_t status = Finish();
  if (status != B_OK) return status;
  progress->Final(done);
  return B_OK;
}

// One block, which the stages only read (it may lie in the file's own read-ahead buffer).
status_t Pipeline::ConvertBlock(const char* block, int32_t count) {
  if (!line_ends_) {
    if (code_pages_) return code_pages_->Take(block, count, &writer_);
    return writer_.Write(block, count);
  }
  LineEnds& line_ends = *line_ends_;
  if (!code_pages_) {
    // The rewritten text is the new file's: written in place.
    char* out = writer_.Window(2 * count);
    if (out == nullptr) return writer_.Error();
    return writer_.Commit(CambiaFinLinea(block, count, out, line_ends.source, line_ends.target,
                                         &line_ends.carry));
  }
  char* rewritten = code_pages_->RewrittenBlock();
  const int32_t length = CambiaFinLinea(block, count, rewritten, line_ends.source,
                                        line_ends.target, &line_ends.carry);
  return code_pages_->Take(rewritten, length, &writer_);
}

// The end of the text: what the stages still hold (a CR that might have begun a pair, a cut
// character, a shift state to close) is written out.
status_t Pipeline::Finish() {
  if (line_ends_) {
    LineEnds& line_ends = *line_ends_;
    char held[2];
    const int32_t length =
        FinishLineEnds(held, line_ends.source, line_ends.target, &line_ends.carry);
    const status_t status =
        code_pages_ ? code_pages_->Take(held, length, &writer_) : writer_.Write(held, length);
    if (status != B_OK) return status;
  }
  if (code_pages_) return code_pages_->Finish(&writer_);
  return writer_.Error();
}

ConversionLosses Pipeline::Losses() const {
  ConversionLosses losses;
  if (code_pages_) code_pages_->AddTo(&losses);
  if (checks_.CountsUnread()) {
    // Bytes the conversion copies without reading them, or every byte of 0x80 or above of a
    // text taken for ASCII (which the reading as UTF-8 may count too): not valid in the source.
    if (ascii_source_) losses.invalid = losses.first_invalid_line = 0;
    if (checks_.Unread() != 0) {
      if (losses.invalid == 0 || checks_.FirstUnreadLine() < losses.first_invalid_line)
        losses.first_invalid_line = checks_.FirstUnreadLine();
      losses.invalid += checks_.Unread();
    }
  }
  losses.nul_bytes = nul_bytes_;
  losses.c1_controls = checks_.C1Controls();
  losses.first_c1_line = checks_.FirstC1Line();
  losses.already_utf8 = checks_.AlreadyUtf8();
  return losses;
}

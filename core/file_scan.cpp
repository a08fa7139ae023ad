#include "core/file_scan.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/storage/File.h"

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr size_t CHUNK = 32;
// The first line break is a CR whose next byte has not been seen yet.
constexpr LineStyle CR_PENDING = 0;
static_assert(CR_PENDING != LINEAS_DESCONOCIDAS && LineStyleIndex(CR_PENDING) < 0);
// Bytes asked of the file per read: a whole number of them fills its read-ahead buffer, so that
// each lies whole in it and is looked at where it is.
constexpr size_t SCAN_BLOCK = FILE_BUFFER_SIZE;
static_assert(FILE_BUFFER_SIZE % SCAN_BLOCK == 0);

std::atomic<bool> g_wide_allowed{true};

bool WideScan() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_wide_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

#if defined(__x86_64__)
// The UTF-8 check of "Validating UTF-8 In Less Than One Instruction Per Byte" (Keiser and
// Lemire, 2021): each pair of a byte and the one before it is looked up by its three nibbles in
// three tables whose bits name the errors that pair can show; what they share is an error, unless
// the byte is the third or fourth of a character that needs it to be a continuation.
constexpr uint8_t TOO_SHORT = 1 << 0;  // a lead or ASCII byte where a continuation must be
constexpr uint8_t TOO_LONG = 1 << 1;   // a continuation after ASCII
constexpr uint8_t OVERLONG_3 = 1 << 2;
constexpr uint8_t TOO_LARGE = 1 << 3;
constexpr uint8_t SURROGATE = 1 << 4;
constexpr uint8_t OVERLONG_2 = 1 << 5;
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr uint8_t OVERLONG_4 = 1 << 6;
constexpr uint8_t TWO_CONTS = 1 << 7;  // a continuation after a continuation
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

__attribute__((target("avx2"), always_inline)) inline __m256i Table(const uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

constexpr uint8_t BYTE_1_HIGH[16] = {
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
    TOO_SHORT | OVERLONG_2,
    TOO_SHORT,
    TOO_SHORT | OVERLONG_3 | SURROGATE,
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};
constexpr uint8_t BYTE_1_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,
    CARRY | OVERLONG_2,
    CARRY,
    CARRY,
    CARRY | TOO_LARGE,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000};
constexpr uint8_t BYTE_2_HIGH[16] = {
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT};

// The bytes of `input` shifted by n, those of `previous` coming in at the start.
template <int n>
__attribute__((target("avx2"), always_inline)) inline __m256i Before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

// The errors of a chunk with at least one byte of 0x80 or above, given the chunk before it.
__attribute__((target("avx2"), always_inline)) inline __m256i Utf8Errors(__m256i input, __m256i previous) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i previous1 = Before<1>(input, previous);
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      Table(BYTE_1_HIGH), _mm256_and_si256(_mm256_srli_epi16(previous1, 4), low_nibble));
  const __m256i byte_1_low =
      _mm256_shuffle_epi8(Table(BYTE_1_LOW), _mm256_and_si256(previous1, low_nibble));
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      Table(BYTE_2_HIGH), _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // The third byte of a three- or four-byte character, and the fourth of a four-byte one.
  const __m256i third = _mm256_subs_epu8(Before<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(Before<3>(input, previous), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

// Whether the chunk ends inside a character: a lead byte among its last three that needs more
// bytes than the chunk has left.
__attribute__((target("avx2"), always_inline)) inline bool EndsIncomplete(__m256i input) {
  const __m256i limits = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
      static_cast<char>(0xC0 - 1));
  return !_mm256_testz_si256(_mm256_subs_epu8(input, limits), _mm256_subs_epu8(input, limits));
}
#endif

}  // namespace

namespace file_scan_testing {
void SetWideAllowed(bool allowed) { g_wide_allowed.store(allowed); }
}  // namespace file_scan_testing

#if defined(__x86_64__)
// The sum of a vector's 32 byte lanes.
__attribute__((target("avx2"))) int64_t SumOfLanes(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  return _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
         _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
}

// Line breaks are counted in byte lanes (each match is -1 taken away), summed before a lane can
// wrap; the masks of bytes are made only for what is still looked for (the first line break,
// the first byte of 0x80 or above) and for the chunks that hold such a byte.
__attribute__((target("avx2"))) void FileScanner::TakeChunks(const uint8_t* p, size_t chunks) {
  const uint8_t* const start = p;
  const __m256i lf = _mm256_set1_epi8(LF);
  const __m256i cr = _mm256_set1_epi8(CR);
  const __m256i zero = _mm256_setzero_si256();
  __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(previous_));
  __m256i previous_crs = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          after_cr_ ? -1 : 0);
  __m256i errors = zero;
  __m256i nul = zero;
  size_t k = 0;
  while (k < chunks) {
    __m256i lfs = zero, crs = zero, pairs = zero;
    const size_t round_end = std::min(chunks, k + 255);
    for (; k < round_end; ++k, p += CHUNK) {
      const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i at_lf = _mm256_cmpeq_epi8(input, lf);
      const __m256i at_cr = _mm256_cmpeq_epi8(input, cr);
      lfs = _mm256_sub_epi8(lfs, at_lf);
      crs = _mm256_sub_epi8(crs, at_cr);
      pairs = _mm256_sub_epi8(pairs, _mm256_and_si256(at_lf, Before<1>(at_cr, previous_crs)));
      previous_crs = at_cr;
      nul = _mm256_or_si256(nul, _mm256_cmpeq_epi8(input, zero));
      // Every chunk is checked, ASCII too (where only a character cut by the chunk before can
      // be an error): text that mixes ASCII and other characters costs no mispredicted branch.
      errors = _mm256_or_si256(errors, Utf8Errors(input, previous));
      previous = input;
      if (scan_.first_break == CR_PENDING) scan_.first_break = p[0] == LF ? LINEAS_WINDOWS : LINEAS_MAC;
      if (scan_.first_break == LINEAS_DESCONOCIDAS) {
        const auto lf_mask = static_cast<uint32_t>(_mm256_movemask_epi8(at_lf));
        const auto cr_mask = static_cast<uint32_t>(_mm256_movemask_epi8(at_cr));
        if ((lf_mask | cr_mask) != 0) {
          const int at = __builtin_ctz(lf_mask | cr_mask);
          if ((lf_mask >> at) & 1) {
            scan_.first_break = LINEAS_UNIX;
          } else if (at < 31) {
            scan_.first_break = ((lf_mask >> (at + 1)) & 1) ? LINEAS_WINDOWS : LINEAS_MAC;
          } else {
            // Decided by the next byte, in the next chunk.
            scan_.first_break = CR_PENDING;
          }
        }
      }
      if (scan_.first_high < 0) {
        const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(input));
        if (high != 0) {
          const uint8_t* const first = p + __builtin_ctz(high);
          scan_.first_high = scan_.size + (first - start);
          const void* last_lf = memrchr(start, LF, static_cast<size_t>(first - start));
          scan_.first_high_line =
              last_lf == nullptr
                  ? line_start_
                  : scan_.size + (static_cast<const uint8_t*>(last_lf) - start) + 1;
        }
      }
    }
    lf_total_ += SumOfLanes(lfs);
    cr_total_ += SumOfLanes(crs);
    pairs_ += SumOfLanes(pairs);
  }
  if (scan_.first_high < 0 && chunks > 0) {
    const void* last_lf = memrchr(start, LF, chunks * CHUNK);
    if (last_lf != nullptr) line_start_ = scan_.size + (static_cast<const uint8_t*>(last_lf) - start) + 1;
  }
  if (!_mm256_testz_si256(errors, errors)) utf8_error_ = true;
  if (!_mm256_testz_si256(nul, _mm256_set1_epi8(-1))) scan_.nul = true;
  _mm256_store_si256(reinterpret_cast<__m256i*>(previous_), previous);
  after_cr_ = chunks > 0 ? p[-1] == CR : after_cr_;
  // Where the last chunk ends inside a character, the next chunk's check sees it; only the end
  // of the text has to be told.
  if (chunks > 0) previous_incomplete_ = EndsIncomplete(previous);
  scan_.size += static_cast<int64_t>(chunks * CHUNK);
}

// The chunks hold no error, and the last ends no character early. Bytes after the last whole
// chunk are looked at in the chunk that ends the text, after the one before it (looked at
// twice, which changes nothing; its line breaks are counted only among its new bytes), or where
// the text is shorter than two chunks, as a chunk padded with spaces, after which a cut
// character is an error too. Line breaks are counted in byte lanes, as TakeChunks counts them.
template <bool COUNT>
__attribute__((target("avx2"))) bool Utf8ValidChunks(const uint8_t* p, size_t count,
                                                     char line_break, int64_t* breaks) {
  const __m256i wanted = _mm256_set1_epi8(line_break);
  __m256i previous = _mm256_setzero_si256();
  __m256i errors = _mm256_setzero_si256();
  int64_t found = 0;
  size_t i = 0;
  while (i + CHUNK <= count) {
    __m256i lanes = _mm256_setzero_si256();
    const size_t round_end = std::min(count - count % CHUNK, i + 255 * CHUNK);
    for (; i < round_end; i += CHUNK) {
      const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      errors = _mm256_or_si256(errors, Utf8Errors(input, previous));
      if (COUNT) lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(input, wanted));
      previous = input;
    }
    if (COUNT) found += SumOfLanes(lanes);
  }
  if (i < count && count >= 2 * CHUNK) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + count - CHUNK));
    previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + count - 2 * CHUNK));
    errors = _mm256_or_si256(errors, Utf8Errors(input, previous));
    if (EndsIncomplete(input)) return false;
    if (COUNT) {
      const auto at = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, wanted)));
      found += __builtin_popcount(at >> (CHUNK - (count - i)));
    }
  } else if (i < count) {
    alignas(32) uint8_t last[CHUNK];
    std::memset(last, ' ', CHUNK);
    std::memcpy(last, p + i, count - i);
    const __m256i input = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    errors = _mm256_or_si256(errors, Utf8Errors(input, previous));
    if (COUNT) {
      found += __builtin_popcount(
          static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, wanted))));
    }
  } else if (count > 0 && EndsIncomplete(previous)) {
    return false;
  }
  if (!_mm256_testz_si256(errors, errors)) return false;
  if (COUNT) *breaks += found;
  return true;
}

bool Utf8ValidWide(const char* bytes, size_t count, char line_break, int64_t* breaks) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  return breaks != nullptr ? Utf8ValidChunks<true>(p, count, line_break, breaks)
                           : Utf8ValidChunks<false>(p, count, line_break, nullptr);
}

namespace {
__attribute__((target("avx2"))) bool AnyHighByteWide(const uint8_t* p, size_t count) {
  __m256i high = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 4 * CHUNK <= count; i += 4 * CHUNK) {
    const auto* v = reinterpret_cast<const __m256i*>(p + i);
    high = _mm256_or_si256(high, _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v),
                                                                 _mm256_loadu_si256(v + 1)),
                                                 _mm256_or_si256(_mm256_loadu_si256(v + 2),
                                                                 _mm256_loadu_si256(v + 3))));
  }
  for (; i + CHUNK <= count; i += CHUNK)
    high = _mm256_or_si256(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
  if (_mm256_movemask_epi8(high) != 0) return true;
  for (; i < count; ++i)
    if (p[i] >= 0x80) return true;
  return false;
}
}  // namespace
#else
void FileScanner::TakeChunks(const uint8_t* p, size_t chunks) { TakeBytes(p, chunks * CHUNK); }
bool Utf8ValidWide(const char*, size_t, char, int64_t*) { return false; }
#endif

bool AnyHighByte(const char* bytes, size_t count) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
#if defined(__x86_64__)
  if (WideScan()) return AnyHighByteWide(p, count);
#endif
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    high |= word;
  }
  for (; i < count; ++i) high |= p[i];
  return (high & 0x8080808080808080ULL) != 0;
}

// The same, one byte at a time.
void FileScanner::TakeBytes(const uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = p[i];
    const int64_t offset = scan_.size + static_cast<int64_t>(i);
    if (scan_.first_break == CR_PENDING)
      scan_.first_break = byte == LF ? LINEAS_WINDOWS : LINEAS_MAC;
    if (byte == LF) {
      ++lf_total_;
      if (after_cr_) ++pairs_;
      if (scan_.first_high < 0) line_start_ = offset + 1;
      if (scan_.first_break == LINEAS_DESCONOCIDAS) scan_.first_break = LINEAS_UNIX;
    } else if (byte == CR) {
      ++cr_total_;
      if (scan_.first_break == LINEAS_DESCONOCIDAS) scan_.first_break = CR_PENDING;
    } else if (byte == 0) {
      scan_.nul = true;
    }
    after_cr_ = byte == CR;
    if (byte >= 0x80 && scan_.first_high < 0) {
      scan_.first_high = offset;
      scan_.first_high_line = line_start_;
    }
    // UTF-8, as platform/encoding/Utf8Reader.h reads it.
    if (utf8_owed_ > 0) {
      if (byte < utf8_low_ || byte > utf8_high_) {
        utf8_error_ = true;
        utf8_owed_ = 0;
      } else {
        --utf8_owed_;
        utf8_low_ = 0x80;
        utf8_high_ = 0xBF;
        continue;
      }
    }
    if (byte < 0x80) continue;
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_owed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_owed_ = 2;
      if (byte == 0xE0) utf8_low_ = 0xA0;
      if (byte == 0xED) utf8_high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_owed_ = 3;
      if (byte == 0xF0) utf8_low_ = 0x90;
      if (byte == 0xF4) utf8_high_ = 0x8F;
    } else {
      utf8_error_ = true;
    }
  }
  scan_.size += static_cast<int64_t>(count);
}

void FileScanner::Take(const char* bytes, size_t count) {
  if (first_byte_ < 0 && count > 0) first_byte_ = static_cast<uint8_t>(bytes[0]);
  if (!started_) {
    wide_ = WideScan();
    started_ = true;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  if (!wide_) {
    TakeBytes(p, count);
    return;
  }
  if (pending_count_ > 0) {
    const size_t added = std::min(count, CHUNK - pending_count_);
    std::memcpy(pending_ + pending_count_, p, added);
    pending_count_ += added;
    p += added;
    count -= added;
    if (pending_count_ < CHUNK) return;
    TakeChunks(pending_, 1);
    pending_count_ = 0;
  }
  const size_t chunks = count / CHUNK;
  TakeChunks(p, chunks);
  pending_count_ = count - chunks * CHUNK;
  std::memcpy(pending_, p + chunks * CHUNK, pending_count_);
}

const FileScan& FileScanner::Finish() {
  if (wide_ && pending_count_ > 0) {
    // The last bytes, fewer than a chunk, as a chunk padded with spaces, which count for
    // nothing; the file's size is that of its bytes.
    const int64_t size = scan_.size + static_cast<int64_t>(pending_count_);
    std::memset(pending_ + pending_count_, ' ', CHUNK - pending_count_);
    TakeChunks(pending_, 1);
    scan_.size = size;
    pending_count_ = 0;
  } else if (wide_ && previous_incomplete_) {
    utf8_error_ = true;
  }
  if (scan_.first_break == CR_PENDING) scan_.first_break = LINEAS_MAC;
  if (utf8_owed_ > 0) utf8_error_ = true;
  scan_.crlf_breaks = pairs_;
  scan_.lf_breaks = lf_total_ - pairs_;
  scan_.cr_breaks = cr_total_ - pairs_;
  scan_.utf8_valid = !utf8_error_;
  return scan_;
}

bool FileScanner::Wide() { return WideScan(); }

void FileScanner::StartAt(int64_t offset, const char* before) {
  started_ = true;
  wide_ = true;
  scan_.size = offset;
  std::memcpy(previous_, before, CHUNK);
  after_cr_ = before[CHUNK - 1] == CR;
  line_start_ = -1;
  first_byte_ = -1;
}

const FileScan& FileScanner::EndStretch(int64_t* line_start) {
  *line_start = line_start_;
  scan_.crlf_breaks = pairs_;
  scan_.lf_breaks = lf_total_ - pairs_;
  scan_.cr_breaks = cr_total_ - pairs_;
  scan_.utf8_valid = !utf8_error_;
  return scan_;
}

namespace {

// Files from this size on are scanned in stretches side by side, one thread each: reading from
// the page cache and scanning share one core's time otherwise.
constexpr int64_t STRETCHED_SIZE = 64 * 1024 * 1024;
constexpr int MAX_STRETCHES = 4;

// Reads [begin, end) of the file (or to its end, for the last stretch) into `scanner`.
bool ScanStretch(const BEntry& entry, int64_t begin, int64_t end, bool last,
                 FileScanner* scanner) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  std::unique_ptr<char[]> buffer(new char[SCAN_BLOCK]);
  int64_t at = begin;
  if (begin > 0) {
    char before[CHUNK];
    if (file.Seek(begin - static_cast<int64_t>(CHUNK), SEEK_SET) !=
            begin - static_cast<int64_t>(CHUNK) ||
        file.Read(before, CHUNK) != static_cast<ssize_t>(CHUNK)) {
      return false;
    }
    scanner->StartAt(begin, before);
  }
  while (last || at < end) {
    const size_t want = last ? SCAN_BLOCK : static_cast<size_t>(std::min<int64_t>(SCAN_BLOCK, end - at));
    const char* block = nullptr;
    const ssize_t count = file.ReadInPlace(buffer.get(), want, &block);
    if (count < 0) return false;
    if (count == 0) break;
    scanner->Take(block, static_cast<size_t>(count));
    at += count;
  }
  return last || at == end;
}

// One stretch's scan, on a thread of its own or the caller's.
struct Stretch {
  const BEntry* entry = nullptr;
  int64_t begin = 0;
  int64_t end = 0;
  bool last = false;
  FileScanner* scanner = nullptr;
  pthread_t thread{};
  bool threaded = false;
  bool done = false;

  static void* Run(void* self) {
    auto* part = static_cast<Stretch*>(self);
    part->done = ScanStretch(*part->entry, part->begin, part->end, part->last, part->scanner);
    return nullptr;
  }
};

}  // namespace

bool ScanFile(const BEntry& entry, FileScan* scan) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  struct stat st;
  if (file.GetStat(&st) == B_OK && st.st_size >= STRETCHED_SIZE && FileScanner::Wide()) {
    file.Unset();
    // Stretches of whole read-ahead buffers; the last goes on to wherever the file ends now.
    const int64_t size = st.st_size;
    const int stretches = MAX_STRETCHES;
    const int64_t step = (size / stretches) / static_cast<int64_t>(FILE_BUFFER_SIZE) *
                         static_cast<int64_t>(FILE_BUFFER_SIZE);
    std::vector<FileScanner> scanners(static_cast<size_t>(stretches));
    std::vector<Stretch> parts(static_cast<size_t>(stretches));
    for (int k = 0; k < stretches; ++k) {
      Stretch& part = parts[static_cast<size_t>(k)];
      part = {&entry, k * step, (k + 1) * step, k == stretches - 1,
              &scanners[static_cast<size_t>(k)]};
      // A stretch that gets no thread of its own (the system gave none) is scanned here.
      if (k > 0) part.threaded = pthread_create(&part.thread, nullptr, &Stretch::Run, &part) == 0;
    }
    for (Stretch& part : parts)
      if (!part.threaded) Stretch::Run(&part);
    for (Stretch& part : parts)
      if (part.threaded) pthread_join(part.thread, nullptr);
    for (const Stretch& part : parts)
      if (!part.done) return false;
    // The stretches put together in order.
    FileScan whole;
    int64_t line_start = 0;
    bool cr_pending = false;
    bool utf8_valid = true;
    for (int k = 0; k < stretches; ++k) {
      FileScanner& scanner = scanners[static_cast<size_t>(k)];
      int64_t stretch_line_start = -1;
      const FileScan part =
          k == stretches - 1 ? scanner.Finish() : scanner.EndStretch(&stretch_line_start);
      whole.size = part.size;
      whole.lf_breaks += part.lf_breaks;
      whole.crlf_breaks += part.crlf_breaks;
      whole.cr_breaks += part.cr_breaks;
      whole.nul = whole.nul || part.nul;
      utf8_valid = utf8_valid && part.utf8_valid;
      if (cr_pending) {
        // The first line break was a CR that ended the stretch before: a pair where this
        // stretch begins with its LF.
        whole.first_break = scanner.FirstByte() == LF ? LINEAS_WINDOWS : LINEAS_MAC;
        cr_pending = false;
      }
      if (whole.first_break == LINEAS_DESCONOCIDAS && part.first_break != LINEAS_DESCONOCIDAS) {
        if (part.first_break == CR_PENDING) {
          cr_pending = true;
        } else {
          whole.first_break = part.first_break;
        }
      }
      if (whole.first_high < 0 && part.first_high >= 0) {
        whole.first_high = part.first_high;
        whole.first_high_line = part.first_high_line >= 0 ? part.first_high_line : line_start;
      }
      if (whole.first_high < 0 && stretch_line_start >= 0) line_start = stretch_line_start;
    }
    if (cr_pending) whole.first_break = LINEAS_MAC;
    whole.utf8_valid = utf8_valid;
    *scan = whole;
    return true;
  }
  std::unique_ptr<char[]> buffer(new char[SCAN_BLOCK]);
  FileScanner scanner;
  for (;;) {
    const char* block = nullptr;
    const ssize_t count = file.ReadInPlace(buffer.get(), SCAN_BLOCK, &block);
    if (count < 0) return false;
    if (count == 0) break;
    scanner.Take(block, static_cast<size_t>(count));
  }
  *scan = scanner.Finish();
  return true;
}

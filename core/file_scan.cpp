#include "core/file_scan.h"

#include <atomic>
#include <cstring>
#include <memory>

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
constexpr size_t SCAN_BLOCK = 64 * 1024;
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

__attribute__((target("avx2"))) __m256i Table(const uint8_t (&t)[16]) {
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
__attribute__((target("avx2"))) __m256i Before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

// The errors of a chunk with at least one byte of 0x80 or above, given the chunk before it.
__attribute__((target("avx2"))) __m256i Utf8Errors(__m256i input, __m256i previous) {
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
__attribute__((target("avx2"))) bool EndsIncomplete(__m256i input) {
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
__attribute__((target("avx2"))) void FileScanner::TakeChunks(const uint8_t* p, size_t chunks) {
  const __m256i lf = _mm256_set1_epi8(LF);
  const __m256i cr = _mm256_set1_epi8(CR);
  const __m256i zero = _mm256_setzero_si256();
  __m256i previous = _mm256_load_si256(reinterpret_cast<const __m256i*>(previous_));
  __m256i errors = zero;
  __m256i nul = zero;
  uint32_t after_cr = after_cr_ ? 1 : 0;
  bool incomplete = previous_incomplete_;
  for (size_t k = 0; k < chunks; ++k, p += CHUNK) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto lfs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, lf)));
    const auto crs = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, cr)));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(input));
    nul = _mm256_or_si256(nul, _mm256_cmpeq_epi8(input, zero));
    lf_total_ += __builtin_popcount(lfs);
    cr_total_ += __builtin_popcount(crs);
    pairs_ += __builtin_popcount(lfs & ((crs << 1) | after_cr));
    after_cr = crs >> 31;
    if (scan_.first_break == CR_PENDING) scan_.first_break = p[0] == LF ? LINEAS_WINDOWS : LINEAS_MAC;
    if (scan_.first_break == LINEAS_DESCONOCIDAS && (lfs | crs) != 0) {
      const int at = __builtin_ctz(lfs | crs);
      if ((lfs >> at) & 1) {
        scan_.first_break = LINEAS_UNIX;
      } else if (at < 31) {
        scan_.first_break = ((lfs >> (at + 1)) & 1) ? LINEAS_WINDOWS : LINEAS_MAC;
      } else {
        // Decided by the next byte, in the next chunk.
        scan_.first_break = CR_PENDING;
      }
    }
    if (scan_.first_high < 0) {
      const int64_t offset = scan_.size + static_cast<int64_t>(k * CHUNK);
      const uint32_t before_high = high == 0 ? lfs : lfs & ((1u << __builtin_ctz(high)) - 1);
      if (before_high != 0) line_start_ = offset + 32 - __builtin_clz(before_high);
      if (high != 0) {
        scan_.first_high = offset + __builtin_ctz(high);
        scan_.first_high_line = line_start_;
      }
    }
    if (high == 0) {
      if (incomplete) utf8_error_ = true;
      incomplete = false;
    } else {
      errors = _mm256_or_si256(errors, Utf8Errors(input, previous));
      incomplete = EndsIncomplete(input);
    }
    previous = input;
  }
  if (!_mm256_testz_si256(errors, errors)) utf8_error_ = true;
  if (!_mm256_testz_si256(nul, _mm256_set1_epi8(-1))) scan_.nul = true;
  _mm256_store_si256(reinterpret_cast<__m256i*>(previous_), previous);
  after_cr_ = after_cr != 0;
  previous_incomplete_ = incomplete;
  scan_.size += static_cast<int64_t>(chunks * CHUNK);
}
#else
void FileScanner::TakeChunks(const uint8_t* p, size_t chunks) { TakeBytes(p, chunks * CHUNK); }
#endif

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

bool ScanFile(const BEntry& entry, FileScan* scan) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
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

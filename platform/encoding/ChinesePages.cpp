#include "platform/encoding/ChinesePages.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/encoding/AsciiBlocks.h"
#include "platform/encoding/Utf16Paths.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

using Run = ChinesePageTable::Run;

constexpr int STATE_HELD_BIT = 6;
constexpr int32 STATE_HELD_MASK = 3 << STATE_HELD_BIT;

// GB18030's four-byte forms: b1 81..FE, b2 30..39, b3 81..FE, b4 30..39.
constexpr uint32_t FOUR_BYTE_COUNT = 126 * 10 * 126 * 10;

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

uint32_t FourByteIndex(const uint8_t* p) {
  return ((static_cast<uint32_t>(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 +
         (p[3] - 0x30);
}

void FourByteForm(uint32_t index, char* out) {
  out[3] = static_cast<char>(0x30 + index % 10);
  index /= 10;
  out[2] = static_cast<char>(0x81 + index % 126);
  index /= 126;
  out[1] = static_cast<char>(0x30 + index % 10);
  out[0] = static_cast<char>(0x81 + index / 10);
}

// The code point of a four-byte form's index, or NO_CODE.
uint32_t FourByteCode(const ChinesePageTable& t, uint32_t index) {
  const auto& runs = t.four_byte_runs;
  auto after = std::upper_bound(runs.begin(), runs.end(), index,
                                [](uint32_t i, const Run& run) { return i < run.index; });
  if (after == runs.begin()) return ChinesePageTable::NO_CODE;
  const Run& run = *(after - 1);
  if (run.code == ChinesePageTable::NO_CODE) return run.code;
  return run.code + (index - run.index);
}

// The four-byte index of a code point, or NO_CODE for one that no four-byte form reads as.
uint32_t FourByteIndexOf(const ChinesePageTable& t, uint32_t code) {
  const auto& runs = t.runs_by_code;
  auto after = std::upper_bound(runs.begin(), runs.end(), code,
                                [](uint32_t c, const Run& run) { return c < run.code; });
  if (after == runs.begin()) return ChinesePageTable::NO_CODE;
  const Run& run = *(after - 1);
  if (code - run.code >= run.length) return ChinesePageTable::NO_CODE;
  return run.index + (code - run.code);
}

// How many bytes one substitute stands for at an invalid sequence: the whole of it where it has
// the form of a character (two bytes, or four in GB18030), else one byte; 0 where the source
// ends inside what has a character's form so far.
int InvalidSkip(const ChinesePageTable& t, const uint8_t* p, const uint8_t* end) {
  const ptrdiff_t avail = end - p;
  if (!InRange(p[0], 0x81, 0xFE)) return 1;
  if (avail < 2) return 0;
  const uint8_t second = p[1];
  if (t.gb18030 && InRange(second, 0x30, 0x39)) {
    if (avail < 3) return 0;
    if (!InRange(p[2], 0x81, 0xFE)) return 1;
    if (avail < 4) return 0;
    return InRange(p[3], 0x30, 0x39) ? 4 : 1;
  }
  const bool trail = InRange(second, 0x40, 0x7E) ||
                     (t.gb18030 ? InRange(second, 0x80, 0xFE) : InRange(second, 0xA1, 0xFE));
  return trail ? 2 : 1;
}

// ---- Building the table from iconv ----

enum Outcome { CHARACTER, INVALID, INCOMPLETE, OTHER };

// What iconv reads of the n bytes at `seq` on their own; for a character, its UTF-8 form (at
// most four bytes).
Outcome AskRead(iconv_t cd, const uint8_t* seq, size_t n, Utf8Form* form) {
  char out[16];
  size_t written = 0;
  switch (AskIconvToRead(cd, seq, n, out, &written)) {
    case READ_CHARACTER:
      break;
    case READ_INVALID:
      return INVALID;
    case READ_INCOMPLETE:
      return INCOMPLETE;
    default:
      return OTHER;
  }
  if (written == 0 || written > sizeof form->bytes) return OTHER;
  std::memcpy(form->bytes, out, written);
  form->len = static_cast<uint8_t>(written);
  form->undefined = 0;
  return CHARACTER;
}

// Adds what iconv reads for the four-byte form of `index` to the runs.
void AddFourByte(std::vector<Run>* runs, uint32_t index, uint32_t code) {
  if (!runs->empty()) {
    const Run& last = runs->back();
    if (code == ChinesePageTable::NO_CODE ? last.code == code
                                          : last.code != ChinesePageTable::NO_CODE &&
                                                code - last.code == index - last.index) {
      return;
    }
  }
  runs->push_back({index, code, 0});
}

// Asks iconv about the four-byte forms from index `from` to `to`, many at a time: each form it
// reads is one code point, in order, and one it calls invalid is stepped over.
bool AskFourByteForms(iconv_t cd, uint32_t from, uint32_t to, ChinesePageTable* t) {
  constexpr uint32_t CHUNK = 4096;
  std::vector<uint8_t> in(CHUNK * 4);
  std::vector<char> out(CHUNK * 4 + 16);
  for (uint32_t first = from; first < to; first += CHUNK) {
    const uint32_t count = std::min(CHUNK, to - first);
    for (uint32_t i = 0; i < count; ++i) FourByteForm(first + i, reinterpret_cast<char*>(&in[i * 4]));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = reinterpret_cast<char*>(in.data());
    size_t il = count * 4;
    uint32_t assigned = 0;
    for (;;) {
      char* op = out.data();
      size_t ol = out.size();
      const size_t r = iconv(cd, &ip, &il, &op, &ol);
      const int error = errno;
      const size_t taken = static_cast<size_t>(ip - reinterpret_cast<char*>(in.data()));
      if (taken % 4 != 0) return false;
      const uint8_t* parse = reinterpret_cast<const uint8_t*>(out.data());
      const uint8_t* const parse_end = reinterpret_cast<const uint8_t*>(op);
      while (parse < parse_end) {
        uint32_t code;
        const int len = qb::utf8::ReadCharacter(parse, parse_end, &code);
        if (len <= 0 || assigned >= taken / 4) return false;
        AddFourByte(&t->four_byte_runs, first + assigned++, code);
        parse += len;
      }
      if (assigned != taken / 4) return false;
      if (r != static_cast<size_t>(-1)) break;
      if (error != EILSEQ) return false;
      AddFourByte(&t->four_byte_runs, first + assigned++, ChinesePageTable::NO_CODE);
      ip += 4;
      il -= 4;
      if (il == 0) break;
    }
    if (assigned != count) return false;
  }
  return true;
}

// Whether iconv calls the four-byte form of `index` invalid.
bool FourByteInvalid(iconv_t cd, uint32_t index) {
  char form[4];
  FourByteForm(index, form);
  Utf8Form ignored;
  return AskRead(cd, reinterpret_cast<const uint8_t*>(form), 4, &ignored) == INVALID;
}

// Whether iconv reads the four-byte form of `index` as the code point `code`.
bool FourByteReadsAs(iconv_t cd, uint32_t index, uint32_t code) {
  char form[4];
  FourByteForm(index, form);
  Utf8Form read;
  if (AskRead(cd, reinterpret_cast<const uint8_t*>(form), 4, &read) != CHARACTER) return false;
  char expected[4];
  const int length = qb::utf8::WriteCharacter(code, expected);
  return read.len == length && std::memcmp(read.bytes, expected, read.len) == 0;
}

// The runs of every four-byte form. GB18030 maps the Basic Multilingual Plane from 81 30 81 30
// and the planes beyond, in order, from 90 30 81 30 (index 189000, U+10000); iconv is asked
// about every form of the first stretch, and about one form in 61 of the stretches between and
// after them, which it calls invalid throughout, and one in 997 of the planes beyond, which it
// reads as one run. Where a form asked says otherwise, its whole stretch is asked form by form.
bool BuildFourByteRuns(iconv_t cd, ChinesePageTable* t) {
  constexpr uint32_t PLANE_END = 39420;    // past 84 31 A4 39
  constexpr uint32_t BEYOND = 189000;      // 90 30 81 30
  constexpr uint32_t BEYOND_END = 1237576; // past E3 32 9A 35, U+10FFFF
  const uint32_t stretches[][2] = {{0, PLANE_END}, {PLANE_END, BEYOND}, {BEYOND, BEYOND_END},
                                   {BEYOND_END, FOUR_BYTE_COUNT}};
  for (const auto& stretch : stretches) {
    const bool beyond = stretch[0] == BEYOND;
    auto as_run = [&](uint32_t index) {
      return beyond ? FourByteReadsAs(cd, index, 0x10000 + (index - BEYOND))
                    : FourByteInvalid(cd, index);
    };
    bool asked = stretch[0] == 0;
    for (uint32_t index = stretch[0]; !asked && index < stretch[1]; index += beyond ? 997 : 61)
      asked = !as_run(index);
    if (!asked && !as_run(stretch[1] - 1)) asked = true;
    if (asked) {
      if (!AskFourByteForms(cd, stretch[0], stretch[1], t)) return false;
    } else {
      AddFourByte(&t->four_byte_runs, stretch[0], beyond ? 0x10000 : ChinesePageTable::NO_CODE);
    }
  }
  auto& runs = t->four_byte_runs;
  for (size_t i = 0; i < runs.size(); ++i)
    runs[i].length = (i + 1 < runs.size() ? runs[i + 1].index : FOUR_BYTE_COUNT) - runs[i].index;
  for (const Run& run : runs)
    if (run.code != ChinesePageTable::NO_CODE) t->runs_by_code.push_back(run);
  std::sort(t->runs_by_code.begin(), t->runs_by_code.end(),
            [](const Run& a, const Run& b) { return a.code < b.code; });
  return true;
}

bool BuildReading(iconv_t dec, ChinesePageTable* t) {
  t->pairs.assign(0x10000, Utf8Form{});
  for (int b = 0; b < 256; ++b) {
    const uint8_t one = static_cast<uint8_t>(b);
    Utf8Form& form = t->single[b];
    form = Utf8Form{};
    switch (AskRead(dec, &one, 1, &form)) {
      case CHARACTER:
        break;
      case INVALID:
        form.undefined = 1;
        continue;
      case INCOMPLETE:
        break;
      default:
        return false;
    }
    if (form.len != 0) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const uint8_t pair[2] = {one, static_cast<uint8_t>(trail)};
      Utf8Form& entry = t->pairs[static_cast<size_t>(b) << 8 | static_cast<size_t>(trail)];
      switch (AskRead(dec, pair, 2, &entry)) {
        case CHARACTER:
          break;
        case INVALID:
          entry.undefined = 1;
          break;
        case INCOMPLETE:
          if (!t->gb18030 || !InRange(pair[1], 0x30, 0x39)) return false;
          entry.undefined = 2;
          break;
        default:
          return false;
      }
    }
  }
  t->ascii_identity = true;
  for (int b = 0; b < 0x80; ++b) {
    const Utf8Form& form = t->single[b];
    if (form.len != 1 || static_cast<uint8_t>(form.bytes[0]) != b) t->ascii_identity = false;
  }
  return !t->gb18030 || BuildFourByteRuns(dec, t);
}

// What iconv writes for the n bytes of UTF-8 at `u`, the text then ended, into `room` bytes:
// the bytes in out, or -1 with iconv's errno.
int AskWrite(iconv_t enc, const char* u, size_t n, size_t room, char* out) {
  iconv(enc, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(u);
  size_t il = n;
  char* op = out;
  size_t ol = room;
  if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return -1;
  if (il != 0 || iconv(enc, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
    errno = EILSEQ + 1000;  // anything but what the caller asks about
    return -1;
  }
  return static_cast<int>(op - out);
}

// Whether iconv holds the character back until it sees the next one.
bool HeldBack(iconv_t enc, const char* u, size_t n) {
  iconv(enc, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(u);
  size_t il = n;
  char out[8];
  char* op = out;
  size_t ol = sizeof out;
  return iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && op == out;
}

// Whether the page's reading table reads the n bytes at `bytes` (one or two) as the UTF-8
// character or characters u[0, u_len).
bool ReadsBackAs(const ChinesePageTable& t, const char* bytes, int n, const char* u, size_t u_len) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const Utf8Form& form =
      n == 1 ? t.single[lead] : t.pairs[static_cast<size_t>(lead) << 8 | static_cast<uint8_t>(bytes[1])];
  return form.len == u_len && std::memcmp(form.bytes, u, u_len) == 0;
}

uint16_t PairOf(const char* bytes) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
}

// The letter `code` that iconv holds back, with the accents that it composes with.
bool AddComposing(iconv_t enc, uint32_t code, const char* alone, ChinesePageTable* t) {
  if (t->composing_count == 2) return false;
  ChinesePageTable::Composing k{};
  k.base = code;
  k.alone = PairOf(alone);
  int accents = 0;
  for (uint32_t accent = 0x300; accent < 0x370; ++accent) {
    char u[8];
    int n = qb::utf8::WriteCharacter(code, u);
    n += qb::utf8::WriteCharacter(accent, u + n);
    char out[8];
    const int written = AskWrite(enc, u, static_cast<size_t>(n), sizeof out, out);
    if (written != 2) continue;  // the two written apart, or not at all
    if (accents == 2) return false;
    k.accent[accents] = accent;
    k.composed[accents++] = PairOf(out);
  }
  t->composing[t->composing_count++] = k;
  return true;
}

// The length of the page's character at p (its first byte and the byte after it): one byte where
// the page reads one as a character (ASCII, and 80 in Big5-HKSCS).
size_t WrittenLength(const ChinesePageTable& t, const uint8_t* p) {
  if (t.single[p[0]].len != 0) return 1;
  return t.gb18030 && InRange(p[1], 0x30, 0x39) ? 4 : 2;
}

// What iconv writes for each code point of the plane in the page, many at a time, the text ended
// after each batch (so that a letter Big5-HKSCS holds back goes out): the bytes of each in
// written[c * 4], their length in lengths[c], 0 for one it calls unmappable. False when iconv
// does anything else.
bool AskFormsInBatches(iconv_t enc, const ChinesePageTable& t, std::vector<char>* written,
                       std::vector<uint8_t>* lengths) {
  written->assign(0x10000 * 4, 0);
  lengths->assign(0x10000, 0);
  constexpr uint32_t CHUNK = 4096;
  std::vector<char> in(CHUNK * 3);
  std::vector<char> out(CHUNK * 4 + 16);
  for (uint32_t first = 0; first < 0x10000; first += CHUNK) {
    std::vector<uint32_t> codes;
    size_t in_len = 0;
    for (uint32_t c = first; c < first + CHUNK; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      codes.push_back(c);
      in_len += static_cast<size_t>(qb::utf8::WriteCharacter(c, in.data() + in_len));
    }
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    char* ip = in.data();
    size_t il = in_len;
    size_t next = 0;  // the next code point of `codes` whose bytes are parsed
    for (bool ended = false; !ended;) {
      char* op = out.data();
      size_t ol = out.size();
      size_t r = iconv(enc, &ip, &il, &op, &ol);
      const int error = errno;
      if (r != static_cast<size_t>(-1)) {
        r = iconv(enc, nullptr, nullptr, &op, &ol);
        ended = true;
      }
      const auto* parse = reinterpret_cast<const uint8_t*>(out.data());
      const auto* const parse_end = reinterpret_cast<const uint8_t*>(op);
      while (parse < parse_end) {
        const size_t length = WrittenLength(t, parse);
        if (next >= codes.size() || parse + length > parse_end) return false;
        std::memcpy(written->data() + codes[next] * 4, parse, length);
        (*lengths)[codes[next++]] = static_cast<uint8_t>(length);
        parse += length;
      }
      if (ended) {
        if (r == static_cast<size_t>(-1)) return false;
        break;
      }
      if (error != EILSEQ || next >= codes.size()) return false;
      // Unmappable: left at length 0, its UTF-8 stepped over.
      ip += qb::utf8::WrittenLength(codes[next++]);
      il = in_len - static_cast<size_t>(ip - in.data());
    }
    if (next != codes.size()) return false;
  }
  return true;
}

// The first code points of the pairs that read as a letter with an accent after it (Big5-HKSCS's
// Ê and ê with a macron or a caron): the letters that the writer may hold back.
std::vector<uint32_t> ComposingBases(const ChinesePageTable& t) {
  std::vector<uint32_t> bases;
  for (const Utf8Form& entry : t.pairs) {
    if (entry.len == 0) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(entry.bytes);
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p, p + entry.len, &code);
    if (length <= 0 || length == entry.len) continue;
    if (std::find(bases.begin(), bases.end(), code) == bases.end()) bases.push_back(code);
  }
  return bases;
}

bool BuildWriting(iconv_t enc, ChinesePageTable* t) {
  t->forms.assign(0x10000, WriteForm{});
  // GB18030 maps nearly every code point and is asked in batches; Big5-HKSCS lacks most of the
  // plane, and iconv is slow to go on after each character it cannot convert, so that it is
  // asked one code point at a time.
  std::vector<char> batch;
  std::vector<uint8_t> batch_lengths;
  if (t->gb18030 && !AskFormsInBatches(enc, *t, &batch, &batch_lengths)) return false;
  const std::vector<uint32_t> bases = ComposingBases(*t);
  // The room from which iconv calls a character unmappable rather than asking for more, asked
  // of the first such character of each 4096.
  uint8_t unmapped_room = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c % 4096 == 0) unmapped_room = 0;
    WriteForm& form = t->forms[c];
    char u[4];
    const size_t n = static_cast<size_t>(qb::utf8::WriteCharacter(c, u));
    char out[8];
    int written = 0;
    if (t->gb18030) {
      written = batch_lengths[c];
      std::memcpy(out, batch.data() + c * 4, 4);
    } else {
      written = AskWrite(enc, u, n, sizeof out, out);
      if (written < 0) {
        if (errno != EILSEQ) return false;
        written = 0;
      }
    }
    if (written == 0) {
      // (A character written as nothing at all is one the page lacks too.)
      if (unmapped_room == 0) {
        unmapped_room = 1;
        if (AskWrite(enc, u, n, sizeof out, out) < 0) {
          if (errno != EILSEQ) return false;
          while (unmapped_room < 4 && AskWrite(enc, u, n, unmapped_room, out) < 0 &&
                 errno == E2BIG) {
            ++unmapped_room;
          }
        }
      }
      form.bytes[0] = static_cast<char>(unmapped_room);
      continue;
    }
    if (written == 4 && t->gb18030) {
      // Four bytes: those that the runs give, or the table cannot hold the page.
      const uint32_t index = FourByteIndexOf(*t, c);
      char computed[4];
      if (index == ChinesePageTable::NO_CODE) return false;
      FourByteForm(index, computed);
      if (std::memcmp(computed, out, 4) != 0) return false;
      form.bytes[1] = 4;
      continue;
    }
    if (written != 1 && written != 2) return false;
    if (!ReadsBackAs(*t, out, written, u, n)) {
      // A best fit: the bytes read back as another character, which would lose this one.
      form.bytes[0] = 1;
      continue;
    }
    if (std::find(bases.begin(), bases.end(), c) != bases.end() && HeldBack(enc, u, n) &&
        !AddComposing(enc, c, out, t)) {
      return false;
    }
    std::memcpy(form.bytes, out, static_cast<size_t>(written));
    form.len = static_cast<uint8_t>(written);
  }
  t->three_byte_forms.assign(0x10000, WriteForm{});
  for (uint32_t c = 0x800; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const uint32_t bytes = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 |
                           (0x80 | (c & 0x3F)) << 16;
    t->three_byte_forms[ThreeByteKey(bytes)] = t->forms[c];
  }
  // Beyond the plane: the characters that the page's pairs read as, each asked of iconv (GB18030
  // writes the rest in four bytes, from the runs).
  for (size_t pair = 0; pair < t->pairs.size(); ++pair) {
    const Utf8Form& entry = t->pairs[pair];
    if (entry.len != 4) continue;
    uint32_t code;
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry.bytes);
    if (qb::utf8::ReadCharacter(bytes, bytes + 4, &code) != 4) continue;  // two code points
    char out[8];
    if (AskWrite(enc, entry.bytes, 4, sizeof out, out) == 2 &&
        ReadsBackAs(*t, out, 2, entry.bytes, 4)) {
      t->wide_forms.push_back({code, PairOf(out)});
    }
  }
  std::sort(t->wide_forms.begin(), t->wide_forms.end(),
            [](const auto& a, const auto& b) { return a.code < b.code; });
  t->wide_forms.erase(std::unique(t->wide_forms.begin(), t->wide_forms.end(),
                                  [](const auto& a, const auto& b) { return a.code == b.code; }),
                      t->wide_forms.end());
  return true;
}

bool BuildReadingOf(uint32_t id, ChinesePageTable* t) {
  t->gb18030 = id == B_GB18030_CONVERSION;
  iconv_t dec = iconv_open("UTF-8", IconvName(id));
  if (dec == reinterpret_cast<iconv_t>(-1)) return false;
  const bool built = BuildReading(dec, t);
  iconv_close(dec);
  return built;
}

bool BuildWritingOf(uint32_t id, ChinesePageTable* t) {
  iconv_t enc = iconv_open(IconvName(id), "UTF-8");
  if (enc == reinterpret_cast<iconv_t>(-1)) return false;
  const bool built = BuildWriting(enc, t);
  iconv_close(enc);
  return built;
}

// The table of each page, its reading part and its writing part each built on first use; the
// writing part, which needs the reading part, in the same object once both are built.
struct Slot {
  std::once_flag reading_once;
  std::once_flag writing_once;
  ChinesePageTable* table = nullptr;
  const ChinesePageTable* reading = nullptr;
  const ChinesePageTable* writing = nullptr;
};

Slot& SlotOf(uint32_t id) {
  static Slot slots[2];
  return slots[id == B_GB18030_CONVERSION ? 0 : 1];
}

// ---- Converting ----

// Copies a form of `len` bytes padded to four, or stops: false when it does not fit.
inline bool Put(char** out, char* out_end, const char* bytes, size_t len) {
  const size_t room = static_cast<size_t>(out_end - *out);
  if (room >= 4) {
    std::memcpy(*out, bytes, 4);
  } else if (room >= len) {
    std::memcpy(*out, bytes, len);
  } else {
    return false;
  }
  *out += len;
  return true;
}

inline bool PutPair(char** out, char* out_end, uint16_t pair) {
  if (out_end - *out < 2) return false;
  (*out)[0] = static_cast<char>(pair >> 8);
  (*out)[1] = static_cast<char>(pair & 0xFF);
  *out += 2;
  return true;
}

// The pair of a character beyond the plane that the page writes in two bytes, or 0.
uint16_t WideForm(const ChinesePageTable& t, uint32_t code) {
  const auto found = std::lower_bound(
      t.wide_forms.begin(), t.wide_forms.end(), code,
      [](const ChinesePageTable::Wide& w, uint32_t c) { return w.code < c; });
  return found != t.wide_forms.end() && found->code == code ? found->pair : 0;
}

// The composing letter of `code`, as an index from 1, or 0.
int ComposingOf(const ChinesePageTable& t, uint32_t code) {
  for (int i = 0; i < t.composing_count; ++i)
    if (t.composing[i].base == code) return i + 1;
  return 0;
}

// The pair for the held letter `held` (from 1) before the character [in, in_end): composed with
// it when it is one of the letter's accents (*taken then its length), else the letter alone.
// -1 when the source ends inside that character.
int HeldPair(const ChinesePageTable& t, int held, const uint8_t* in, const uint8_t* in_end,
             int* taken) {
  const ChinesePageTable::Composing& k = t.composing[held - 1];
  *taken = 0;
  if (in == in_end) return -1;
  uint32_t code;
  const int len = qb::utf8::ReadCharacter(in, in_end, &code);
  if (len == qb::utf8::CUT) return -1;
  for (int j = 0; len > 0 && j < 2; ++j) {
    if (k.accent[j] == code && k.composed[j] != 0) {
      *taken = len;
      return k.composed[j];
    }
  }
  return k.alone;
}

}  // namespace

const ChinesePageTable* ChinesePageTableFor(uint32_t id) {
  if (id != B_GB18030_CONVERSION && id != B_BIG5_CONVERSION) return nullptr;
  Slot& slot = SlotOf(id);
  std::call_once(slot.reading_once, [&] {
    auto* t = new ChinesePageTable();
    if (BuildReadingOf(id, t)) {
      slot.table = t;
      slot.reading = t;
    } else {
      delete t;
    }
  });
  return slot.reading;
}

const ChinesePageTable* ChinesePageWritingTableFor(uint32_t id) {
  if (ChinesePageTableFor(id) == nullptr) return nullptr;
  Slot& slot = SlotOf(id);
  std::call_once(slot.writing_once, [&] {
    if (BuildWritingOf(id, slot.table)) slot.writing = slot.table;
  });
  return slot.writing;
}

void ChinesePageToUtf8(const ChinesePageTable& t, Cursor* c, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  const Utf8Form* const pairs = t.pairs.data();
  const Utf8Form* const single = t.single;
  while (in < in_end) {
    const ptrdiff_t avail = in_end - in;
    if (avail >= 16 && out_end - out >= 32) {
      // The common characters with no room or length check each: no byte read gives more than
      // four bytes of UTF-8, so that up to `stop` every character of one or two bytes fits with
      // thirty-two bytes of room to spare, its form stored whole. Anything else goes the general
      // way.
      const uint8_t* const stop = in + std::min<ptrdiff_t>(avail - 16, (out_end - out - 32) / 4);
      const uint8_t* const run_start = in;
      while (in <= stop) {
        if (*in < 0x80 && t.ascii_identity) {
          CopyAsciiPrefix16(&in, &out);
          continue;
        }
        const Utf8Form* form = &single[*in];
        size_t taken = 1;
        if (form->len == 0) {
          if (form->undefined) break;
          form = &pairs[static_cast<size_t>(in[0]) << 8 | in[1]];
          if (form->len == 0) break;
          taken = 2;
        }
        std::memcpy(out, form->bytes, 4);
        out += form->len;
        in += taken;
      }
      if (in != run_start) continue;
    }
    if (*in < 0x80 && t.ascii_identity && avail >= 16 && out_end - out >= 16) {
      CopyAsciiPrefix16(&in, &out);
      continue;
    }
    const Utf8Form& one = t.single[*in];
    if (one.len != 0) {
      if (!Put(&out, out_end, one.bytes, one.len)) break;
      ++in;
      continue;
    }
    if (!one.undefined) {
      if (avail < 2) break;  // the source ends inside a character
      const Utf8Form& pair = pairs[static_cast<size_t>(in[0]) << 8 | in[1]];
      if (pair.len != 0) {
        if (!Put(&out, out_end, pair.bytes, pair.len)) break;
        in += 2;
        continue;
      }
      // iconv takes four bytes before it judges a four-byte form, whatever the third.
      if (pair.undefined == 2 && avail < 4) break;
      if (pair.undefined == 2 && InRange(in[2], 0x81, 0xFE) && InRange(in[3], 0x30, 0x39)) {
        const uint32_t code = FourByteCode(t, FourByteIndex(in));
        if (code != ChinesePageTable::NO_CODE) {
          char form[4];
          const int len = qb::utf8::WriteCharacter(code, form);
          if (out_end - out < len) break;
          std::memcpy(out, form, static_cast<size_t>(len));
          out += len;
          in += 4;
          continue;
        }
      }
    }
    const int skip = InvalidSkip(t, in, in_end);
    if (skip == 0 || out_end - out < 1) break;
    c->NoteInvalid(out);
    *out++ = substitute;
    in += skip;
  }
  c->in = in;
  c->out = out;
}

namespace {

// The units of a form that the page reads (one character, or Big5-HKSCS's letter and the accent
// after it, in up to four bytes of well-formed UTF-8) at `out`, with eight bytes of room: the
// bytes written.
inline int PutUnitsOfForm(const Utf8Form& form, char* out) {
  const auto* u = reinterpret_cast<const uint8_t*>(form.bytes);
  if (form.len == 3) {
    return PutUnits(static_cast<uint32_t>(u[0] & 0x0F) << 12 |
                        static_cast<uint32_t>(u[1] & 0x3F) << 6 | (u[2] & 0x3F),
                    out);
  }
  int written = 0;
  for (const uint8_t* p = u; p < u + form.len;) {
    uint32_t code = 0;
    const int n = qb::utf8::ReadCharacter(p, u + form.len, &code);
    if (n <= 0) break;  // not reached: the table's UTF-8 is well formed
    written += PutUnits(code, out + written);
    p += n;
  }
  return written;
}

// The longest that PutUnitsOfForm writes.
constexpr int MOST_UNITS = 8;

}  // namespace

int ChinesePageMarkLength(const ChinesePageTable& t, const uint8_t* in, const uint8_t* in_end) {
  // Read into three bytes of UTF-8: U+FEFF fills them by itself; anything else shows as some
  // other bytes, or (a character of four bytes of UTF-8) as none, and then as some in four.
  char utf8[4];
  Cursor three{in, in_end, utf8, utf8 + 3, utf8, nullptr};
  ChinesePageToUtf8(t, &three, B_SUBSTITUTE);
  if (three.out - utf8 == 3 && std::memcmp(utf8, "\xEF\xBB\xBF", 3) == 0) {
    return static_cast<int>(three.in - in);
  }
  if (three.out != utf8) return 0;
  Cursor four{in, in_end, utf8, utf8 + 4, utf8, nullptr};
  ChinesePageToUtf8(t, &four, B_SUBSTITUTE);
  return four.out != utf8 ? 0 : -1;
}

void ChinesePageToUnits(const ChinesePageTable& t, Cursor* c, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  const Utf8Form* const pairs = t.pairs.data();
  const Utf8Form* const single = t.single;
  while (in < in_end) {
    const ptrdiff_t avail = in_end - in;
    if (avail >= 16 && out_end - out >= 64) {
      // The common characters with no room or length check each: no byte read gives more than
      // four bytes of units per byte (a pair of two bytes four, a letter with its accent), so
      // that up to `stop` every character of one or two bytes fits with 32 bytes of room to
      // spare. ASCII sixteen bytes at a time. Anything else goes the general way.
      const uint8_t* const stop = in + std::min<ptrdiff_t>(avail - 16, (out_end - out - 32) / 4);
      const uint8_t* const run_start = in;
      while (in <= stop) {
#if defined(__SSE2__)
        if (*in < 0x80 && t.ascii_identity) {
          UnpackAscii16(&in, &out, AsciiPrefix16(in));
          continue;
        }
#endif
        const Utf8Form* form = &single[*in];
        size_t taken = 1;
        if (form->len == 0) {
          if (form->undefined) break;
          form = &pairs[static_cast<size_t>(in[0]) << 8 | in[1]];
          if (form->len == 0) break;
          taken = 2;
        }
        out += PutUnitsOfForm(*form, out);
        in += taken;
      }
      if (in != run_start) continue;
    }
    const ptrdiff_t room = out_end - out;
    const Utf8Form& one = single[*in];
    if (one.len != 0) {
      if (room < MOST_UNITS) break;
      out += PutUnitsOfForm(one, out);
      ++in;
      continue;
    }
    if (!one.undefined) {
      if (avail < 2) break;  // the source ends inside a character
      const Utf8Form& pair = pairs[static_cast<size_t>(in[0]) << 8 | in[1]];
      if (pair.len != 0) {
        if (room < MOST_UNITS) break;
        out += PutUnitsOfForm(pair, out);
        in += 2;
        continue;
      }
      // iconv takes four bytes before it judges a four-byte form, whatever the third.
      if (pair.undefined == 2 && avail < 4) break;
      if (pair.undefined == 2 && InRange(in[2], 0x81, 0xFE) && InRange(in[3], 0x30, 0x39)) {
        const uint32_t code = FourByteCode(t, FourByteIndex(in));
        if (code != ChinesePageTable::NO_CODE) {
          if (room < 4) break;
          out += PutUnits(code, out);
          in += 4;
          continue;
        }
      }
    }
    const int skip = InvalidSkip(t, in, in_end);
    if (skip == 0 || room < 2) break;
    c->NoteInvalid(out);
    out[0] = substitute;
    out[1] = 0;
    out += 2;
    in += skip;
  }
  c->in = in;
  c->out = out;
}

void ChinesePageFromUtf8(const ChinesePageTable& t, Cursor* c, int32* state, char substitute) {
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  const int held = (*state & STATE_HELD_MASK) >> STATE_HELD_BIT;
  if (held != 0) {
    int taken;
    const int pair = HeldPair(t, held, in, in_end, &taken);
    if (pair < 0 || !PutPair(&out, out_end, static_cast<uint16_t>(pair))) return;
    in += taken;
    *state &= ~STATE_HELD_MASK;
  }
  const WriteForm* const forms = t.forms.data();
  const WriteForm* const three_byte_forms = t.three_byte_forms.data();
  while (in < in_end) {
    if (in_end - in >= 16 && out_end - out >= 16) {
      // ASCII and the characters of three bytes of UTF-8 (the Chinese ones) with no room or
      // length check each: none writes more bytes than it takes, so that while sixteen bytes of
      // source and of room are left every one fits, its form stored whole. A character of
      // another length, one the page lacks or writes in four bytes goes the general way (so do
      // the letters that may take an accent, all of two bytes).
      const uint8_t* const stop = in + std::min(in_end - in, out_end - out) - 16;
      const uint8_t* const run_start = in;
      while (in <= stop) {
        if (*in < 0x80 && t.ascii_identity) {
          CopyAsciiPrefix16(&in, &out);
          continue;
        }
        // The character's bytes in one load, the lead in the low byte; a shape of three bytes
        // that is no character (overlong, a surrogate) finds a form of length 0.
        uint32_t bytes;
        std::memcpy(&bytes, in, 4);
        if constexpr (std::endian::native != std::endian::little) bytes = __builtin_bswap32(bytes);
        if ((bytes & 0xC0C0F0) != 0x8080E0) break;
        const WriteForm form = three_byte_forms[ThreeByteKey(bytes)];
        if (form.len == 0) break;
        std::memcpy(out, &form, 4);
        out += form.len;
        in += 3;
      }
      if (in != run_start) continue;
    }
    const ptrdiff_t room = out_end - out;
    if (*in < 0x80 && t.ascii_identity && in_end - in >= 16 && room >= 16) {
      CopyAsciiPrefix16(&in, &out);
      continue;
    }
    uint32_t code;
    const int len = qb::utf8::ReadCharacter(in, in_end, &code);
    if (len == qb::utf8::CUT) break;
    if (len < 0) {
      if (room < 1) break;
      c->NoteInvalid(out);
      *out++ = substitute;
      ++in;
      continue;
    }
    if (code < 0x10000) {
      const WriteForm form = forms[code];
      if (form.len != 0) {
        if (const int composing = t.composing_count != 0 ? ComposingOf(t, code) : 0) {
          const uint8_t* const next = in + len;
          int taken;
          const int pair = HeldPair(t, composing, next, in_end, &taken);
          if (pair < 0) {
            // What follows is not here yet: the letter waits in the state word, taken only
            // where there is room for its pair, so that the end of the text can write it.
            if (room < 2) break;
            *state = (*state & ~STATE_HELD_MASK) | composing << STATE_HELD_BIT;
            in = next;
            break;
          }
          if (!PutPair(&out, out_end, static_cast<uint16_t>(pair))) break;
          in = next + taken;
          continue;
        }
        if (!Put(&out, out_end, form.bytes, form.len)) break;
        in += len;
        continue;
      }
      if (form.bytes[1] == 4) {
        if (room < 4) break;
        FourByteForm(FourByteIndexOf(t, code), out);
        out += 4;
        in += len;
        continue;
      }
      if (room < 1 || room < form.bytes[0]) break;
    } else if (const uint16_t pair = WideForm(t, code)) {
      if (!PutPair(&out, out_end, pair)) break;
      in += len;
      continue;
    } else if (t.gb18030) {
      const uint32_t index = FourByteIndexOf(t, code);
      if (index != ChinesePageTable::NO_CODE) {
        if (room < 4) break;
        FourByteForm(index, out);
        out += 4;
        in += len;
        continue;
      }
      if (room < 1) break;
    } else if (room < 1) {
      break;
    }
    c->NoteUnmapped(out);
    *out++ = substitute;
    in += len;
  }
  c->in = in;
  c->out = out;
}

void ChinesePageFromUnits(const ChinesePageTable& t, Cursor* c, int32* state, char substitute) {
  const bool big_endian = (*state & STATE_BIG_ENDIAN) != 0;
  const uint8_t* in = c->in;
  const uint8_t* const in_end = c->in_end;
  char* out = c->out;
  char* const out_end = c->out_end;
  const WriteForm* const forms = t.forms.data();
  uint16_t avoid[2] = {};
  for (int k = 0; k < t.composing_count; ++k) avoid[k] = static_cast<uint16_t>(t.composing[k].base);
  while (in_end - in >= 2) {
    if ((*state & STATE_HELD_MASK) == 0 && in_end - in >= 16 && out_end - out >= 32) {
      // Eight units at a time by their forms (none is longer than four bytes), up to a surrogate
      // or a letter that may take an accent.
      const size_t taken =
          UnitsByForms8(in, big_endian, forms, t.ascii_identity, avoid, t.composing_count, &out);
      if (taken > 0) {
        in += 2 * taken;
        continue;
      }
    }
    // Anything else goes the way of the two steps: a piece of the units read into UTF-8 as
    // convert_to_utf8 reads them, written by ChinesePageFromUtf8, which keeps a letter held
    // back in the state word as it does between its calls. The piece ends after a unit that is
    // half of no pair (its substitute then the last byte written, counted here) and before a
    // high surrogate that the source's end cuts off; it holds up to as many characters as surely
    // fit the room (none takes more than four bytes, a letter held back two more), at least one.
    constexpr int PIECE = 32;
    char utf8[PIECE * 4];
    uint8_t units_at[PIECE + 1];  // the units before each character of the piece
    uint8_t utf8_at[PIECE + 1];   // and its UTF-8 bytes
    const ptrdiff_t fits = (out_end - out - 2) / 4;
    const int most = static_cast<int>(std::clamp<ptrdiff_t>(fits, 1, PIECE));
    int count = 0;
    int units = 0;
    int bytes = 0;
    bool ends_invalid = false;
    units_at[0] = utf8_at[0] = 0;
    while (count < most && in_end - (in + 2 * units) >= 2) {
      const uint8_t* const p = in + 2 * units;
      uint32_t code = UnitAt(p, big_endian);
      int taken = 1;
      if (code >= 0xD800 && code <= 0xDFFF) {
        uint32_t low = 0;
        if (code <= 0xDBFF) {
          if (in_end - p < 4) break;  // the pair may be completed by the next call
          low = UnitAt(p + 2, big_endian);
        }
        if (low >= 0xDC00 && low <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          taken = 2;
        } else {
          utf8[bytes++] = substitute;
          units_at[++count] = static_cast<uint8_t>(++units);
          utf8_at[count] = static_cast<uint8_t>(bytes);
          ends_invalid = true;
          break;
        }
      }
      bytes += qb::utf8::WriteCharacter(code, utf8 + bytes);
      units += taken;
      units_at[++count] = static_cast<uint8_t>(units);
      utf8_at[count] = static_cast<uint8_t>(bytes);
    }
    if (count == 0) break;
    const auto* const u = reinterpret_cast<const uint8_t*>(utf8);
    Cursor piece{u, u + bytes, out, out_end, c->dst, c->substitutes};
    ChinesePageFromUtf8(t, &piece, state, substitute);
    // Whole characters are taken: the units of those taken.
    const int written_through = static_cast<int>(piece.in - u);
    int done = 0;
    while (done < count && utf8_at[done + 1] <= written_through) ++done;
    out = piece.out;
    in += 2 * units_at[done];
    if (done < count) break;  // the room ran out
    if (ends_invalid) c->NoteInvalid(out - 1);
  }
  c->in = in;
  c->out = out;
}

status_t EndChinesePage(const ChinesePageTable& t, char* dst, int32* dstLen, int32* state) {
  const int held = (*state & STATE_HELD_MASK) >> STATE_HELD_BIT;
  if (held == 0) {
    *dstLen = 0;
    return B_OK;
  }
  if (*dstLen < 2) {
    *dstLen = 0;
    return B_BUFFER_OVERFLOW;
  }
  const uint16_t pair = t.composing[held - 1].alone;
  dst[0] = static_cast<char>(pair >> 8);
  dst[1] = static_cast<char>(pair & 0xFF);
  *dstLen = 2;
  *state &= ~STATE_HELD_MASK;
  return B_OK;
}

}  // namespace encoding_internal

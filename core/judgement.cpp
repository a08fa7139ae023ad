#include "core/judgement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/conversion.h"
#include "core/file_scan.h"
#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"
#include "platform/storage/File.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t ESC = 0x1B;

constexpr int UTF8_ROW = 0;
constexpr int UNICODE_ROW = 16;
constexpr int JIS_ROW = 17;
static_assert(std::string_view(JuegosCaracteresStr[UNICODE_ROW]) == "UNICODE");
static_assert(std::string_view(JuegosCaracteresStr[JIS_ROW]) == "JIS");

// The detector's names for the menu's pages, by row.
struct RowName {
  const char* name;
  int row;
};
constexpr RowName ROW_NAMES[] = {
    {"UTF-8", 0},          {"ISO-8859-1", 1},    {"ISO-8859-2", 2},     {"ISO-8859-3", 3},
    {"ISO-8859-4", 4},     {"ISO-8859-5", 5},    {"ISO-8859-6", 6},     {"ISO-8859-7", 7},
    {"ISO-8859-8", 8},     {"ISO-8859-9", 9},    {"ISO-8859-10", 10},   {"MACINTOSH", 11},
    {"MAC-ROMAN", 11},     {"MACROMAN", 11},     {"X-MAC-ROMAN", 11},   {"IBM437", 12},
    {"CP437", 12},         {"IBM866", 13},       {"CP866", 13},         {"WINDOWS-1251", 14},
    {"CP1251", 14},        {"WINDOWS-1252", 15}, {"CP1252", 15},        {"ISO-2022-JP", 17},
    {"SHIFT_JIS", 18},     {"SJIS", 18},         {"EUC-JP", 19},        {"EUC-KR", 20},
    {"KOI8-R", 21},
    // The pages added after the first 22.
    {"WINDOWS-1250", 22},  {"CP1250", 22},       {"WINDOWS-1253", 23},  {"CP1253", 23},
    {"WINDOWS-1254", 24},  {"CP1254", 24},       {"WINDOWS-1257", 25},  {"CP1257", 25},
    {"ISO-8859-15", 26},   {"IBM850", 27},       {"CP850", 27},         {"GB18030", 28},
    {"GBK", 28},           {"GB2312", 28},       {"CP936", 28},         {"BIG5", 29},
    {"BIG5-HKSCS", 29},
};

bool IsAscii8(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// The class of the window as its UTF-8 validity gives it.
CodePageId Utf8Class(const uint8_t* p, int32_t count, bool more_follows) {
  bool non_ascii = false;
  int32_t i = 0;
  while (i < count) {
    if (i + 8 <= count && IsAscii8(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + count, &code);
    // A character cut by the window's end proves nothing either way: only a whole one shows
    // UTF-8.
    if (length == qb::utf8::CUT && more_follows) break;
    if (length <= 0) return CODEPAGE_NO_UTF8;
    non_ascii = true;
    i += length;
  }
  return non_ascii ? CODEPAGE_UTF8 : CODEPAGE_DESCONOCIDO;
}

// The first line break and the counts of each kind in a byte window.
void CountBreaksOfEachStyle(const uint8_t* p, int32_t count, int next_byte,
                            FileJudgement* judgement) {
  const uint8_t* const end = p + count;
  const uint8_t* first_lf = static_cast<const uint8_t*>(std::memchr(p, LF, count));
  const uint8_t* first_cr = static_cast<const uint8_t*>(std::memchr(p, CR, count));
  const int64_t lf_total = first_lf == nullptr ? 0 : std::count(first_lf, end, LF);
  int64_t cr_total = 0;
  int64_t pairs = 0;
  bool edge_pair = false;  // a CR that ends the window, followed by an LF outside it
  for (const uint8_t* q = first_cr; q != nullptr;
       q = static_cast<const uint8_t*>(std::memchr(q + 1, CR, static_cast<size_t>(end - q - 1)))) {
    ++cr_total;
    if (q + 1 < end) {
      if (q[1] == LF) ++pairs;
    } else if (next_byte == LF) {
      edge_pair = true;
    }
    if (q + 1 >= end) break;
  }
  judgement->crlf_breaks = pairs + (edge_pair ? 1 : 0);
  judgement->lf_breaks = lf_total - pairs;
  judgement->cr_breaks = cr_total - judgement->crlf_breaks;
  if (first_lf == nullptr && first_cr == nullptr) {
    judgement->line_style = LINEAS_DESCONOCIDAS;
  } else if (first_cr == nullptr || (first_lf != nullptr && first_lf < first_cr)) {
    judgement->line_style = LINEAS_UNIX;
  } else {
    const int after = first_cr + 1 < end ? first_cr[1] : next_byte;
    judgement->line_style = after == LF ? LINEAS_WINDOWS : LINEAS_MAC;
  }
}

// The same for a UTF-16 or UTF-32 text, on its units of `unit_size` bytes in the mark's byte
// order after the mark.
void CountUnitLineBreaks(const uint8_t* p, int32_t count, int unit_size, bool big_endian,
                         FileJudgement* judgement) {
  bool after_cr = false;
  auto note = [judgement](LineStyle style) {
    if (judgement->line_style == LINEAS_DESCONOCIDAS) judgement->line_style = style;
  };
  for (int32_t i = unit_size; i + unit_size <= count; i += unit_size) {
    uint32_t unit = 0;
    for (int k = 0; k < unit_size; ++k)
      unit |= static_cast<uint32_t>(p[i + (big_endian ? unit_size - 1 - k : k)]) << (8 * k);
    if (after_cr) {
      after_cr = false;
      if (unit == LF) {
        ++judgement->crlf_breaks;
        note(LINEAS_WINDOWS);
        continue;
      }
      ++judgement->cr_breaks;
      note(LINEAS_MAC);
    }
    if (unit == LF) {
      ++judgement->lf_breaks;
      note(LINEAS_UNIX);
    } else if (unit == CR) {
      after_cr = true;
    }
  }
  if (after_cr) {
    ++judgement->cr_breaks;
    note(LINEAS_MAC);
  }
}

// Whether the window shifts into the two-byte set of ISO-2022-JP (ESC $ B or ESC $ @), as every
// Japanese text in it does. ESC ( B and ESC ( J alone tell nothing: terminals' logs hold ESC ( B
// ("tput sgr0"), which a reading as JIS would drop.
bool HasJisEscapes(const uint8_t* p, int32_t count) {
  for (const uint8_t* q = p; q + 2 < p + count; ++q) {
    q = static_cast<const uint8_t*>(std::memchr(q, ESC, static_cast<size_t>(p + count - q)));
    if (q == nullptr || q + 2 >= p + count) return false;
    if (q[1] == '$' && (q[2] == 'B' || q[2] == '@')) return true;
  }
  return false;
}

}  // namespace

int CodePageRowOfName(const char* name) {
  if (name == nullptr) return -1;
  for (const RowName& entry : ROW_NAMES)
    if (std::strcmp(entry.name, name) == 0) return entry.row;
  return -1;
}

bool HasUtf32Mark(const char* bytes, int32_t count) {
  if (bytes == nullptr || count < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  return (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) ||
         (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF);
}

CodePageId JudgeUtf8Class(const char* bytes, int32_t count, bool more_follows) {
  if (bytes == nullptr || count <= 0) return CODEPAGE_DESCONOCIDO;
  return Utf8Class(reinterpret_cast<const uint8_t*>(bytes), count, more_follows);
}

FileJudgement JudgeWindow(const char* bytes, int32_t count, bool more_follows, int next_byte,
                          const ChoiceSettings& settings) {
  FileJudgement judgement;
  if (bytes == nullptr || count <= 0) return judgement;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  judgement.window_size = count;
  judgement.utf32_mark = HasUtf32Mark(bytes, count);
  if (judgement.utf32_mark) {
    // No page of the menu reads it, and read as UTF-16 it would come out full of NUL
    // characters: nothing is preset but its line style.
    CountUnitLineBreaks(p, count, 4, p[0] == 0x00, &judgement);
    judgement.code_page_class = CODEPAGE_NO_UTF8;
    judgement.line_style_row = LineStyleIndex(judgement.line_style);
    return judgement;
  }
  judgement.utf16_mark =
      count >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
  if (judgement.utf16_mark) {
    CountUnitLineBreaks(p, count, 2, p[0] == 0xFE, &judgement);
    judgement.code_page_class = CODEPAGE_NO_UTF8;
    judgement.line_style_row = LineStyleIndex(judgement.line_style);
    judgement.code_page_row = UNICODE_ROW;
    return judgement;
  }
  CountBreaksOfEachStyle(p, count, more_follows ? next_byte : -1, &judgement);
  judgement.binary = std::memchr(p, 0, static_cast<size_t>(count)) != nullptr;
  judgement.code_page_class = Utf8Class(p, count, more_follows);
  if (!judgement.binary) judgement.line_style_row = LineStyleIndex(judgement.line_style);
  if (judgement.code_page_class == CODEPAGE_UTF8) {
    judgement.code_page_row = UTF8_ROW;
  } else if (judgement.binary) {
    // A program or an image has no code page to propose.
  } else if (judgement.code_page_class == CODEPAGE_DESCONOCIDO) {
    if ((settings.allowed & RowBit(JIS_ROW)) != 0 && HasJisEscapes(p, count) &&
        ReadsWithoutTraps(JIS_ROW, p, count, more_follows))
      judgement.code_page_row = JIS_ROW;
  } else {
    ChoiceEvidence evidence;
    judgement.code_page_row = ChooseCodePageRow(p, count, more_follows, settings, &evidence);
    judgement.thin_evidence = evidence.thin;
    judgement.plausible_rows = evidence.plausible;
  }
  return judgement;
}

bool ReadsCleanly(int row, const char* bytes, int32_t count, bool more_follows) {
  if (row < 0 || row >= CODE_PAGE_COUNT || bytes == nullptr || count <= 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  if (row == UTF8_ROW) return Utf8Class(p, count, more_follows) == CODEPAGE_UTF8;
  return ReadsPlausibly(row, p, count, more_follows);
}

namespace {

// Judges the window of the file that starts at `offset`; false when it cannot be opened, and
// *more_follows tells whether the file goes on past it.
bool JudgeFrom(const BEntry& entry, int64_t offset, FileJudgement* judgement,
               JudgedWindow* kept, bool* more_follows, const ChoiceSettings& settings) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  if (offset != 0 && file.Seek(offset, SEEK_SET) != offset) return false;
  // The window and the one byte after it.
  std::unique_ptr<char[]> window(new char[JUDGEMENT_WINDOW + 1]);
  int32_t count = 0;
  while (count < JUDGEMENT_WINDOW + 1) {
    const ssize_t read_result =
        file.Read(window.get() + count, static_cast<size_t>(JUDGEMENT_WINDOW + 1 - count));
    if (read_result <= 0) break;
    count += static_cast<int32_t>(read_result);
  }
  *more_follows = count > JUDGEMENT_WINDOW;
  const int next_byte = *more_follows ? static_cast<uint8_t>(window[JUDGEMENT_WINDOW]) : -1;
  const int32_t judged = std::min(count, JUDGEMENT_WINDOW);
  *judgement = JudgeWindow(window.get(), judged, *more_follows, next_byte, settings);
  if (kept != nullptr) {
    kept->bytes.assign(window.get(), static_cast<size_t>(judged));
    kept->more_follows = *more_follows;
  }
  return true;
}

// The line breaks of a UTF-16 or UTF-32 text counted on its units to the end of the file.
bool CountUnitsOfTheWholeFile(const BEntry& entry, FileJudgement* judgement) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  const size_t unit_size = judgement->utf32_mark ? 4 : 2;
  std::unique_ptr<char[]> buffer(new char[JUDGEMENT_WINDOW]);
  FileJudgement counted;
  // Whole units only per round; the mark's unit is not counted.
  std::string carry;
  bool first = true;
  bool big_endian = false;
  bool after_cr = false;
  for (;;) {
    const ssize_t got = file.Read(buffer.get(), JUDGEMENT_WINDOW);
    if (got < 0) return false;
    if (got == 0) break;
    carry.append(buffer.get(), static_cast<size_t>(got));
    const size_t whole = carry.size() / unit_size * unit_size;
    const auto* p = reinterpret_cast<const uint8_t*>(carry.data());
    if (first && whole >= unit_size) big_endian = p[0] == 0 || p[0] == 0xFE;
    for (size_t i = first ? unit_size : 0; i < whole; i += unit_size) {
      uint32_t unit = 0;
      for (size_t k = 0; k < unit_size; ++k)
        unit |= static_cast<uint32_t>(p[i + (big_endian ? unit_size - 1 - k : k)]) << (8 * k);
      if (after_cr) {
        after_cr = false;
        if (unit == LF) {
          ++counted.crlf_breaks;
          continue;
        }
        ++counted.cr_breaks;
      }
      if (unit == LF) {
        ++counted.lf_breaks;
      } else if (unit == CR) {
        after_cr = true;
      }
    }
    if (whole > 0) first = false;
    carry.erase(0, whole);
  }
  if (after_cr) ++counted.cr_breaks;
  judgement->lf_breaks = counted.lf_breaks;
  judgement->crlf_breaks = counted.crlf_breaks;
  judgement->cr_breaks = counted.cr_breaks;
  return true;
}

// Whether the whole file reads in menu row `row`'s code page as the judgement accepts a page:
// every byte valid in it and no C1 control character, through the conversion's own converter.
bool ReadsToTheEnd(const BEntry& entry, int row) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  TextConverter converter(JuegosCaracteresInt[row], CODEPAGE_UTF8);
  if (converter.InitCheck() != B_OK) return false;
  std::unique_ptr<char[]> buffer(new char[FILE_BUFFER_SIZE]);
  char out[16 * 1024];
  // The last byte of the UTF-8 made so far was C2, which may lead a C1 character.
  bool after_c2 = false;
  auto holds_c1 = [&after_c2](const char* utf8, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const auto byte = static_cast<uint8_t>(utf8[i]);
      if (after_c2 && byte >= 0x80 && byte <= 0x9F) return true;
      after_c2 = byte == 0xC2;
    }
    return false;
  };
  int32_t state = 0;
  for (;;) {
    const char* block = nullptr;
    const ssize_t got = file.ReadInPlace(buffer.get(), FILE_BUFFER_SIZE, &block);
    if (got < 0) return false;
    if (got == 0) break;
    auto left = static_cast<int32_t>(got);
    while (left > 0) {
      int32_t consumed = 0;
      const int32_t written = converter.Convert(block, left, &consumed, out, sizeof out, state);
      state = 1;
      if (holds_c1(out, written)) return false;
      if (consumed == 0 && written == 0) return false;
      block += consumed;
      left -= consumed;
    }
    if (converter.Substitutes().invalid != 0) return false;
  }
  char tail[FINISH_CAPACITY];
  const int32_t written = converter.Finish(tail, sizeof tail);
  return converter.Substitutes().invalid == 0 && !holds_c1(tail, written);
}

}  // namespace

bool JudgeFile(const BEntry& entry, FileJudgement* judgement, JudgedWindow* kept,
               const ChoiceSettings& settings) {
  bool more_follows = false;
  return JudgeFrom(entry, 0, judgement, kept, &more_follows, settings);
}

bool JudgeWholeFile(const BEntry& entry, FileJudgement* judgement, JudgedWindow* kept,
                    const ChoiceSettings& settings) {
  FileJudgement window;
  bool more_follows = false;
  if (!JudgeFrom(entry, 0, &window, kept, &more_follows, settings)) return false;
  *judgement = window;
  // A window that holds the whole file is the whole truth.
  if (!more_follows) return true;
  if (window.utf16_mark || window.utf32_mark) {
    CountUnitsOfTheWholeFile(entry, judgement);
    return true;
  }
  FileScan scan;
  if (!ScanFile(entry, &scan)) return true;
  judgement->lf_breaks = scan.lf_breaks;
  judgement->crlf_breaks = scan.crlf_breaks;
  judgement->cr_breaks = scan.cr_breaks;
  if (judgement->line_style == LINEAS_DESCONOCIDAS) judgement->line_style = scan.first_break;
  if (scan.nul) {
    // A program or an image: nothing is preset.
    judgement->binary = true;
    judgement->line_style_row = -1;
    judgement->code_page_row = -1;
    return true;
  }
  judgement->line_style_row = LineStyleIndex(judgement->line_style);
  if (window.code_page_class == CODEPAGE_DESCONOCIDO && scan.first_high >= 0) {
    // What the start did not show, told from the first line that shows it.
    // From the start of its line, or from the byte itself where that line is so long that
    // the window would see little past it.
    const int64_t start = scan.first_high - scan.first_high_line < JUDGEMENT_WINDOW / 2
                              ? scan.first_high_line
                              : scan.first_high;
    FileJudgement later;
    bool later_follows = false;
    if (!JudgeFrom(entry, start, &later, nullptr, &later_follows, settings) ||
        later.binary) {
      judgement->code_page_class = CODEPAGE_NO_UTF8;
      judgement->code_page_row = -1;
      return true;
    }
    judgement->code_page_class = later.code_page_class;
    judgement->code_page_row = later.code_page_row;
    judgement->thin_evidence = later.thin_evidence;
    judgement->plausible_rows = later.plausible_rows;
    // A late window that shows nothing beyond ASCII (a character cut by its end) tells no page
    // but UTF-8, where the whole file is that.
    if (later.code_page_class == CODEPAGE_DESCONOCIDO) {
      judgement->code_page_class = scan.utf8_valid ? CODEPAGE_UTF8 : CODEPAGE_NO_UTF8;
      judgement->code_page_row = scan.utf8_valid ? UTF8_ROW : -1;
    }
  }
  if (judgement->code_page_class == CODEPAGE_UTF8 && !scan.utf8_valid) {
    // UTF-8 at the start, not further on: no page reads the whole of it for sure.
    judgement->code_page_class = CODEPAGE_NO_UTF8;
    judgement->code_page_row = -1;
  }
  // A page told from a window reads the whole file, or none is said.
  const int row = judgement->code_page_row;
  if (row >= 0 && row != UTF8_ROW && row != UNICODE_ROW && !ReadsToTheEnd(entry, row))
    judgement->code_page_row = -1;
  return true;
}

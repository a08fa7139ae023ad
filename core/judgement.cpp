#include "core/judgement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/encoding/Detector.h"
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

constexpr int GB18030_ROW = 28;
constexpr int BIG5_ROW = 29;
static_assert(std::string_view(JuegosCaracteresStr[GB18030_ROW]) == "GB18030" &&
              std::string_view(JuegosCaracteresStr[BIG5_ROW]) == "Big5");

// The added pages that a text the detector names in another page may well be in, where that page
// does not read it: the Windows page of the same script, whose bytes 0x80 to 0x9F are letters
// and quotes where the ISO page has control characters, and ISO-8859-15 for Western text with
// the euro sign (which ISO-8859-1 reads as the currency sign "\u00A4", EuroBesideAmounts).
struct Sibling {
  int named;
  int added;
};
constexpr Sibling SIBLINGS[] = {
    {2, 22},   // ISO-8859-2: Windows 1250
    {7, 23},   // ISO-8859-7: Windows 1253
    {9, 24},   // ISO-8859-9: Windows 1254
    {4, 25},   // ISO-8859-4: Windows 1257
    {1, 26},   // ISO-8859-1: ISO-8859-15
    {15, 26},  // Windows 1252: ISO-8859-15
};
constexpr int ISO15_ROW = 26;
static_assert(std::string_view(JuegosCaracteresStr[ISO15_ROW]) == "ISO-8859-15");
// Pages outside the menu that the detector names for text in an added page.
constexpr RowName OUTSIDE_SIBLINGS[] = {{"ISO-8859-13", 25}};

// The rows a page outside the menu may turn out to equal on a given text: every page read byte
// by byte or as a multi-byte code without shifts.
bool IsPlainRow(int row) { return row != UTF8_ROW && row != UNICODE_ROW && row != JIS_ROW; }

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

// The rows read a byte at a time.
bool IsSingleByteRow(int row) {
  return IsPlainRow(row) && row != 18 && row != 19 && row != 20 && row != GB18030_ROW &&
         row != BIG5_ROW;
}

// Whether a Chinese page's reading of a text shows it is not the text's page: its characters
// beyond ASCII stand alone between two ASCII letters, as the single accented letters of a Latin
// word do when a double-byte page takes each with the letter after it ("jg\u00B1a" of Maltese
// read as Big5), where a Chinese text writes its characters in runs.
bool ImplausibleChinese(std::string_view utf8) {
  int64_t characters = 0;
  int64_t between_letters = 0;
  auto ascii_letter = [](uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* const end = p + utf8.size();
  uint8_t before = 0;
  while (p < end) {
    if (*p < 0x80) {
      before = *p++;
      continue;
    }
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p, end, &code);
    p += length > 0 ? length : 1;
    ++characters;
    if (ascii_letter(before) && p < end && ascii_letter(*p)) ++between_letters;
    before = 0x80;
  }
  return between_letters * 4 > characters;
}

// Characters that no word of a real text holds between its letters: signs, currency, fractions,
// superscripts, box drawing, spacing accents, and quotes other than the apostrophe's. A page that
// is not the text's own page reads its letters as these ("Za\u00BF\u00F3\u00B3\u00E6" for Polish
// ISO-8859-2 read as Windows 1252, "se\u00A4or" for MS-DOS 437 Spanish). Not among them: the
// apostrophes, dashes and hyphens, the middle dot (Catalan "l\u00B7l"), the acute accent (written
// for an apostrophe), the ordinal indicators and the micro sign, and the spaces and marks of
// U+2000..U+200F (the bidirectional marks of Hebrew text).
bool IsWordlessSign(uint32_t code) {
  if (code >= 0xA1 && code <= 0xBF)
    return code != 0xAA && code != 0xAD && code != 0xB4 && code != 0xB5 && code != 0xB7 &&
           code != 0xBA;
  if (code == 0xD7 || code == 0xF7) return true;
  if (code >= 0x02C6 && code <= 0x02DD) return true;
  if (code >= 0x2016 && code <= 0x2017) return true;
  if (code >= 0x201A && code <= 0x2027) return true;
  return code >= 0x2030 && code <= 0x2BFF;
}

// The spacing accents: in a real text they stand next to a letter (or are not written at all).
bool IsSpacingAccent(uint32_t code) { return code >= 0x02C6 && code <= 0x02DD; }

// A letter of the single-byte pages: an ASCII letter, or a character from U+00C0 below U+2000
// that is not a sign.
bool IsLetter(uint32_t code) {
  if (code < 0x80) return (code | 0x20) >= 'a' && (code | 0x20) <= 'z';
  return code >= 0xC0 && code < 0x2000 && !IsWordlessSign(code);
}

// Reads a text that a single-byte page gave, piece by piece, for what shows it is not the text's
// page: signs between two letters of a word ("letter, signs, letter"), a spacing accent with no
// letter on either side (Mac Roman's "\u00E0" read as Windows 1252 is a lone "\u02C6"), or the
// currency sign "\u00A4".
class Plausibility {
 public:
  // False once the text so far shows it.
  bool Take(std::string_view utf8) {
    if (cut_count_ > 0) {
      // The character that the last piece cut, completed.
      while (cut_count_ < 4 && !utf8.empty()) {
        cut_[cut_count_++] = static_cast<uint8_t>(utf8.front());
        utf8.remove_prefix(1);
        uint32_t code;
        const int length = qb::utf8::ReadCharacter(cut_, cut_ + cut_count_, &code);
        if (length == qb::utf8::CUT) continue;
        cut_count_ = 0;
        if (length > 0) Next(code);
        break;
      }
    }
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* const end = p + utf8.size();
    while (p < end && plausible_) {
      uint32_t code;
      const int length = qb::utf8::ReadCharacter(p, end, &code);
      if (length == qb::utf8::CUT) {
        cut_count_ = static_cast<int>(end - p);
        std::memcpy(cut_, p, static_cast<size_t>(cut_count_));
        break;
      }
      p += length > 0 ? length : 1;
      if (length > 0) Next(code);
    }
    return plausible_;
  }
  // At the text's end.
  bool End() {
    if (accent_alone_) plausible_ = false;
    return plausible_;
  }

 private:
  void Next(uint32_t code) {
    // The currency sign, a placeholder that real texts do not write: what a Latin page makes of
    // the euro sign of ISO-8859-15, or of the first byte of EUC Japanese kana.
    if (code == 0xA4) plausible_ = false;
    const bool letter = IsLetter(code);
    const bool sign = !letter && IsWordlessSign(code);
    if (accent_alone_ && !letter) plausible_ = false;
    // Letters of two scripts in one word: Latin letters read as Cyrillic ones ("j\u0425ai"
    // for Mac Roman's "j\u2019ai" read as Windows 1251), or the other way round.
    const int script = letter ? ScriptOf(code) : NO_SCRIPT;
    if (script != NO_SCRIPT && word_script_ != NO_SCRIPT && script != word_script_)
      plausible_ = false;
    if (!letter) {
      word_script_ = NO_SCRIPT;
    } else if (script != NO_SCRIPT) {
      word_script_ = script;
    }
    accent_alone_ = IsSpacingAccent(code) && !previous_letter_;
    if (sign) {
      if (!in_signs_) signs_after_letter_ = previous_letter_;
      in_signs_ = true;
    } else {
      if (in_signs_ && letter && signs_after_letter_) plausible_ = false;
      in_signs_ = false;
    }
    previous_letter_ = letter;
  }

  // The script of a letter whose script is told, for the check that a word keeps to one.
  static constexpr int NO_SCRIPT = 0;
  static int ScriptOf(uint32_t code) {
    if (code < 0x0250) return 1;                    // Latin
    if (code >= 0x0370 && code < 0x0400) return 2;  // Greek
    if (code >= 0x0400 && code < 0x0530) return 3;  // Cyrillic
    if (code >= 0x0590 && code < 0x0600) return 4;  // Hebrew
    if (code >= 0x0600 && code < 0x0700) return 5;  // Arabic
    return NO_SCRIPT;
  }

  bool plausible_ = true;
  int word_script_ = NO_SCRIPT;
  bool previous_letter_ = false;
  bool in_signs_ = false;
  bool signs_after_letter_ = false;
  bool accent_alone_ = false;
  uint8_t cut_[4] = {};
  int cut_count_ = 0;
};

bool HasC1(std::string_view utf8) {
  for (size_t i = 0; i + 1 < utf8.size(); ++i) {
    if (static_cast<uint8_t>(utf8[i]) == 0xC2 && static_cast<uint8_t>(utf8[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(utf8[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// The window read in the row's code page through the converters that the conversion uses, as
// UTF-8 in *utf8 (when given). False as soon as a byte is not valid in it, or when the text would
// hold a C1 control character, or, for a single-byte page, when it does not read as a real text
// (Plausibility); a character cut by the window's end counts as valid where the file
// goes on. With `expected`, also false as soon as the text departs from it.
bool DecodesCleanly(int row, const uint8_t* p, int32_t count, bool more_follows,
                    const std::string* expected = nullptr, std::string* text = nullptr) {
  const uint32 code_page = JuegosCaracteresInt[row];
  char out[16 * 1024];
  int32 state = 0;
  int32 done = 0;
  size_t produced = 0;
  // What the last piece's C1 check has not seen: its final byte, which may lead a C1 character.
  char carry = 0;
  Plausibility plausibility;
  const bool single_byte = IsSingleByteRow(row);
  while (done < count) {
    int32 source_length = count - done;
    int32 out_length = sizeof out;
    SubstituteCount substitutes;
    if (convert_to_utf8(code_page, reinterpret_cast<const char*>(p + done), &source_length, out,
                        &out_length, &state, B_SUBSTITUTE, &substitutes) != B_OK) {
      return false;
    }
    if (substitutes.invalid != 0) return false;
    std::string_view piece(out, static_cast<size_t>(out_length));
    if (HasC1(piece)) return false;
    if (carry != 0 && !piece.empty() && static_cast<uint8_t>(piece[0]) >= 0x80 &&
        static_cast<uint8_t>(piece[0]) <= 0x9F) {
      return false;
    }
    if (!piece.empty()) carry = static_cast<uint8_t>(piece.back()) == 0xC2 ? 1 : 0;
    if (single_byte && !plausibility.Take(piece)) return false;
    if (expected != nullptr &&
        (produced + piece.size() > expected->size() ||
         std::string_view(*expected).substr(produced, piece.size()) != piece)) {
      return false;
    }
    produced += piece.size();
    if (text != nullptr) text->append(piece);
    done += source_length;
    if (source_length == 0 && out_length == 0) {
      // The rest is a character that the window cuts off.
      if (!more_follows) return false;
      break;
    }
  }
  if (single_byte && !plausibility.End()) return false;
  if ((row == GB18030_ROW || row == BIG5_ROW) && text != nullptr && ImplausibleChinese(*text))
    return false;
  return expected == nullptr || produced == expected->size() ||
         (more_follows && produced <= expected->size());
}

// The added page `row` for a window it reads cleanly, or -1; where one of the first 22 pages
// reads the window as the same text, that one when `old_instead` (the detector named the added
// page), else -1, so that nothing changes for a file that was preset before the pages were
// added, nor for one that was not.
int DecodesCleanlyAsAdded(int row, const uint8_t* p, int32_t count, bool more_follows,
                          bool old_instead) {
  std::string text;
  if (!DecodesCleanly(row, p, count, more_follows, nullptr, &text)) return -1;
  for (int old = 0; old < ORIGINAL_CODE_PAGE_COUNT; ++old) {
    if (!IsPlainRow(old)) continue;
    if (DecodesCleanly(old, p, count, more_follows, &text)) return old_instead ? old : -1;
  }
  return row;
}

// Whether every byte 0xA4 of the window (the euro sign of ISO-8859-15) stands beside a digit or
// blank, as a currency sign stands beside an amount, and there is one at least.
bool EuroBesideAmounts(const uint8_t* p, int32_t count) {
  auto amount = [](uint8_t b) { return b == ' ' || b == '\t' || (b >= '0' && b <= '9'); };
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] != 0xA4) continue;
    any = true;
    if (!(i > 0 && amount(p[i - 1])) && !(i + 1 < count && amount(p[i + 1]))) return false;
  }
  return any;
}

// What the detector reads of a window: its lines that hold bytes of 0x80 or above, in order, up
// to DETECTOR_SAMPLE bytes. Lines of ASCII alone tell it nothing of the code page, and it takes
// about as long per byte as they are, so they are left out.
std::string DetectorSample(const uint8_t* p, int32_t count) {
  std::string sample;
  const uint8_t* const end = p + count;
  const uint8_t* line = p;
  while (line < end && sample.size() < DETECTOR_SAMPLE) {
    const auto* next = static_cast<const uint8_t*>(std::memchr(line, LF, static_cast<size_t>(end - line)));
    const uint8_t* line_end = next == nullptr ? end : next + 1;
    bool high = false;
    for (const uint8_t* q = line; q < line_end && !high;) {
      if (q + 8 <= line_end && IsAscii8(q)) {
        q += 8;
        continue;
      }
      high = *q >= 0x80;
      ++q;
    }
    if (high) {
      const size_t room = DETECTOR_SAMPLE - sample.size();
      sample.append(reinterpret_cast<const char*>(line),
                    std::min(room, static_cast<size_t>(line_end - line)));
    }
    line = line_end;
  }
  return sample;
}

// The menu row the detector proposes for a window that is not UTF-8, once the window has been
// read in it; -1 for none.
int DetectedRow(const uint8_t* p, int32_t count, bool more_follows) {
  const std::string sample = DetectorSample(p, count);
  const std::string name = qb::detect::GuessCodePage(sample.data(), sample.size());
  if (name.empty() || name == "ASCII") return -1;
  const int row = CodePageRowOfName(name.c_str());
  if (row >= 0) {
    if (row == UTF8_ROW) return -1;
    if (!IsAddedCodePageRow(row)) {
      if (DecodesCleanly(row, p, count, more_follows)) return row;
      // The page named does not read it: an added page of the same script may.
      for (const Sibling& sibling : SIBLINGS) {
        if (sibling.named != row) continue;
        if (sibling.added == ISO15_ROW && !EuroBesideAmounts(p, count)) continue;
        const int found = DecodesCleanlyAsAdded(sibling.added, p, count, more_follows, false);
        if (found >= 0) return found;
      }
      return -1;
    }
    return DecodesCleanlyAsAdded(row, p, count, more_follows, true);
  }
  // A page outside the menu: one of ours that reads the window as the same text will do.
  std::string text;
  if (!qb::detect::DecodeNamed(name.c_str(), reinterpret_cast<const char*>(p),
                               static_cast<size_t>(count), more_follows, &text) ||
      HasC1(text)) {
    return -1;
  }
  for (int candidate = 0; candidate < CODE_PAGE_COUNT; ++candidate) {
    if (!IsPlainRow(candidate)) continue;
    if (DecodesCleanly(candidate, p, count, more_follows, &text)) return candidate;
  }
  for (const RowName& sibling : OUTSIDE_SIBLINGS) {
    if (name != sibling.name) continue;
    const int found = DecodesCleanlyAsAdded(sibling.row, p, count, more_follows, false);
    if (found >= 0) return found;
  }
  return -1;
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

FileJudgement JudgeWindow(const char* bytes, int32_t count, bool more_follows, int next_byte) {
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
    if (HasJisEscapes(p, count) && DecodesCleanly(JIS_ROW, p, count, more_follows))
      judgement.code_page_row = JIS_ROW;
  } else {
    judgement.code_page_row = DetectedRow(p, count, more_follows);
  }
  return judgement;
}

bool ReadsCleanly(int row, const char* bytes, int32_t count, bool more_follows) {
  if (row < 0 || row >= CODE_PAGE_COUNT || bytes == nullptr || count <= 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  if (row == UTF8_ROW) return Utf8Class(p, count, more_follows) == CODEPAGE_UTF8;
  return DecodesCleanly(row, p, count, more_follows);
}

bool JudgeFile(const BEntry& entry, FileJudgement* judgement, JudgedWindow* kept) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;
  // The window and the one byte after it.
  std::unique_ptr<char[]> window(new char[JUDGEMENT_WINDOW + 1]);
  int32_t count = 0;
  while (count < JUDGEMENT_WINDOW + 1) {
    const ssize_t read_result =
        file.Read(window.get() + count, static_cast<size_t>(JUDGEMENT_WINDOW + 1 - count));
    if (read_result <= 0) break;
    count += static_cast<int32_t>(read_result);
  }
  const bool more_follows = count > JUDGEMENT_WINDOW;
  const int next_byte = more_follows ? static_cast<uint8_t>(window[JUDGEMENT_WINDOW]) : -1;
  const int32_t judged = std::min(count, JUDGEMENT_WINDOW);
  *judgement = JudgeWindow(window.get(), judged, more_follows, next_byte);
  if (kept != nullptr) {
    kept->bytes.assign(window.get(), static_cast<size_t>(judged));
    kept->more_follows = more_follows;
  }
  return true;
}

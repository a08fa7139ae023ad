// Choosing the code page of a window that is not UTF-8: every page of the menu that could hold it
// reads the window's lines that carry bytes of 0x80 or above; a reading with undefined bytes, C1
// control characters or the currency sign "\u00A4" is refused, the others are weighed by the share
// of their words that read as words of a real text. The detector's guess, the desktop's language
// and the pages a caller allows then choose among the plausible readings. With few non-ASCII
// bytes only what every plausible reading agrees on is proposed.
#pragma once

#include <cstdint>
#include <string>

// Below this many bytes of 0x80 or above in the lines read, the evidence is thin: a page is
// proposed only when every page that reads the window as plausible text reads the same text.
constexpr int THIN_EVIDENCE_BYTES = 12;
// A single-byte reading is plausible text when at least this share (in hundredths) of its words
// with non-ASCII letters or signs read as words.
constexpr int PLAUSIBLE_SHARE = 85;

// The most bytes of each page's reading (as UTF-8) that are weighed word by word; the whole
// sample (DETECTOR_SAMPLE bytes of the window's lines with bytes of 0x80 or above) is read.
constexpr size_t WEIGHED_READING = 4 * 1024;

// A set of menu rows, one bit per row.
using RowSet = uint32_t;
constexpr RowSet EVERY_ROW = 0xFFFFFFFFu;
constexpr RowSet RowBit(int row) { return row >= 0 && row < 32 ? RowSet{1} << row : 0; }

// What a caller lets into the choice: the rows allowed (the command's --candidates), and the rows
// that the desktop's language writes in, most likely first, which order readings otherwise equal
// (and choose among readings of different texts where only one of them is its pages').
constexpr int PREFERRED_ROWS = 8;
struct ChoiceSettings {
  RowSet allowed = EVERY_ROW;
  int preferred[PREFERRED_ROWS] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// What the choice saw besides the row it proposes.
struct ChoiceEvidence {
  // Bytes of 0x80 or above in the lines read.
  int high_bytes = 0;
  bool thin = false;
  // The rows that read the window cleanly and as plausible text.
  RowSet plausible = 0;
};

// The row proposed for p[0, count), a window that is not UTF-8 and not binary, or -1 for none.
// `more_follows` tells that the file goes on after the window (a character it cuts is valid).
int ChooseCodePageRow(const uint8_t* p, int32_t count, bool more_follows,
                      const ChoiceSettings& settings, ChoiceEvidence* evidence);

// Whether p[0, count) reads in the row's page without undefined bytes and without C1 control
// characters (and, for a single-byte page, without the currency sign), through the converters the
// conversion uses. A character cut by the end counts as valid where the file goes on.
bool ReadsWithoutTraps(int row, const uint8_t* p, int32_t count, bool more_follows);
// The same, and the reading of the lines with bytes of 0x80 or above is plausible text
// (PlausibleShare at least PLAUSIBLE_SHARE).
bool ReadsPlausibly(int row, const uint8_t* p, int32_t count, bool more_follows);

// The share in hundredths of the words of a UTF-8 text, as a page read it, that read as words of a
// real text (100 for a text with no word that holds a non-ASCII character). `multi_byte_row` is
// the row of a Japanese or Korean page whose characters are weighed instead, or -1.
int PlausibleShare(const std::string& utf8, int multi_byte_row = -1);

// For each row, the share (as PlausibleShare gives it) of the reading that ChooseCodePageRow weighs
// for p[0, count) in that row's page, or -1 where the page does not read it cleanly or is no
// candidate; for tools that show why a page was or was not proposed.
void ReadingShares(const uint8_t* p, int32_t count, bool more_follows, int shares[32]);

// The rows the desktop's language writes in, most likely first, from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG as gettext reads them ("ru_RU.UTF-8" gives Windows 1251, KOI8-R,
// MS-DOS 866); none for an unset or "C" locale.
ChoiceSettings DesktopChoiceSettings();
// The same for a language code as those variables give it ("ja_JP.UTF-8", "de", "pt_BR").
void PreferRowsOfLanguage(const char* language, ChoiceSettings* settings);


// What the command decides for a file from its judgement and the settings given, before the file
// is touched: the settings handed to the in-place conversion, or why nothing is done.
#include <gtest/gtest.h>

#include <string>

#include "command/Plan.h"

namespace {

// Menu rows and the code-page ids they stand for (core/codigos.h).
constexpr int UTF8 = 0, LATIN1 = 1, CP1252 = 15, UNICODE_ROW = 16, JIS = 17, SJIS = 18;
constexpr int LF = 0, CRLF = 1, CR = 2;
constexpr int32_t UTF8_ID = static_cast<int32_t>(CODEPAGE_UTF8);
// A source taken for ASCII.
constexpr int32_t ASCII_ID = static_cast<int32_t>(CODEPAGE_DESCONOCIDO);

struct Judged {
  int64_t lf = 0, crlf = 0, cr = 0;
  CodePageId code_page_class = CODEPAGE_DESCONOCIDO;
  int code_page_row = -1;
  bool binary = false;
  bool utf16_mark = false;
  bool utf32_mark = false;
  int64_t size = 100;
};

FileJudgement Judgement(const Judged& judged) {
  FileJudgement judgement;
  judgement.lf_breaks = judged.lf;
  judgement.crlf_breaks = judged.crlf;
  judgement.cr_breaks = judged.cr;
  judgement.code_page_class = judged.code_page_class;
  judgement.code_page_row = judged.code_page_row;
  judgement.binary = judged.binary;
  judgement.utf16_mark = judged.utf16_mark;
  judgement.utf32_mark = judged.utf32_mark;
  judgement.window_size = judged.size;
  return judgement;
}

// The class stays CODEPAGE_DESCONOCIDO on purpose: that is how the cases below say "ASCII", which
// fits many pages at once.
const Judged ASCII_LF{.lf = 3};
const Judged ASCII_CRLF{.crlf = 3};
const Judged UTF8_CRLF{.crlf = 3, .code_page_class = CODEPAGE_UTF8, .code_page_row = UTF8};
const Judged UTF8_LF{.lf = 3, .code_page_class = CODEPAGE_UTF8, .code_page_row = UTF8};
const Judged WINDOWS_CRLF{.crlf = 3, .code_page_class = CODEPAGE_NO_UTF8, .code_page_row = CP1252};
// No row is set, so it stays -1: not UTF-8, and no page found for it.
const Judged UNTOLD_CRLF{.crlf = 3, .code_page_class = CODEPAGE_NO_UTF8};
const Judged UNTOLD_LF{.lf = 3, .code_page_class = CODEPAGE_NO_UTF8};

// The last four fields count for Step::CONVERT alone. Their default 0 is also a real code-page id,
// that of ISO-8859-1, so a CONVERT case has to write all four out rather than lean on the
// defaults.
struct Case {
  const char* what;
  Judged judged;
  Wanted wanted;
  Step step;
  // For CONVERT: the settings, as line styles and code-page ids.
  int32_t source_lines = 0, target_lines = 0, source_code_page = 0, target_code_page = 0;
};

const Case CASES[] = {
    {"CR LF to LF", UTF8_CRLF, {.eol = LF}, Step::CONVERT, LINEAS_WINDOWS, LINEAS_UNIX, UTF8_ID,
     UTF8_ID},
    {"LF already", UTF8_LF, {.eol = LF}, Step::ALREADY_RIGHT},
    {"its own page asked for", UTF8_LF, {.eol = LF, .to = UTF8}, Step::ALREADY_RIGHT},
    {"binary", {.crlf = 1, .code_page_class = CODEPAGE_NO_UTF8, .binary = true}, {.eol = LF},
     Step::BINARY},
    {"binary whatever the source given",
     {.code_page_class = CODEPAGE_NO_UTF8, .binary = true}, {.to = UTF8, .from = LATIN1},
     Step::BINARY},
    {"UTF-16 line breaks, through its own page",
     {.crlf = 2, .code_page_class = CODEPAGE_NO_UTF8, .code_page_row = UNICODE_ROW,
      .utf16_mark = true},
     {.eol = LF}, Step::CONVERT, LINEAS_WINDOWS, LINEAS_UNIX, UNICODE_CODE_PAGE, UNICODE_CODE_PAGE},
    {"UTF-16 to UTF-8",
     {.lf = 2, .code_page_class = CODEPAGE_NO_UTF8, .code_page_row = UNICODE_ROW,
      .utf16_mark = true},
     {.to = UTF8}, Step::CONVERT, LINEAS_UNIX, LINEAS_UNIX, UNICODE_CODE_PAGE, UTF8_ID},
    // Mixed line breaks: from CR LF every kind becomes the target; to CR LF, from the other kind.
    {"mixed LF and CR LF to LF", {.lf = 1, .crlf = 5}, {.eol = LF}, Step::CONVERT,
     LINEAS_WINDOWS, LINEAS_UNIX, ASCII_ID, UTF8_ID},
    {"mixed LF and CR to CR", {.lf = 1, .cr = 5}, {.eol = CR}, Step::CONVERT, LINEAS_WINDOWS,
     LINEAS_MAC, ASCII_ID, UTF8_ID},
    {"mixed LF and CR LF to CR LF", {.lf = 1, .crlf = 5}, {.eol = CRLF}, Step::CONVERT,
     LINEAS_UNIX, LINEAS_WINDOWS, ASCII_ID, UTF8_ID},
    {"mixed CR and CR LF to CR LF", {.crlf = 5, .cr = 1}, {.eol = CRLF}, Step::CONVERT,
     LINEAS_MAC, LINEAS_WINDOWS, ASCII_ID, UTF8_ID},
    {"all three to CR LF: the LFs first", {.lf = 1, .crlf = 5, .cr = 1}, {.eol = CRLF},
     Step::CONVERT, LINEAS_UNIX, LINEAS_WINDOWS, ASCII_ID, UTF8_ID},
    {"no line break at all", {}, {.eol = CRLF}, Step::ALREADY_RIGHT},
    // An empty file is right for every target: no mark is added to it.
    {"empty, to UNICODE", {.size = 0}, {.eol = CRLF, .to = UNICODE_ROW}, Step::ALREADY_RIGHT},
    // UTF-32 is held back whatever the source given.
    {"UTF-32 line breaks", {.crlf = 2, .code_page_class = CODEPAGE_NO_UTF8, .utf32_mark = true},
     {.eol = LF}, Step::UTF32},
    {"UTF-32 told UNICODE",
     {.crlf = 2, .code_page_class = CODEPAGE_NO_UTF8, .utf32_mark = true},
     {.to = UTF8, .from = UNICODE_ROW}, Step::UTF32},
    {"UTF-32, nothing to change",
     {.crlf = 2, .code_page_class = CODEPAGE_NO_UTF8, .utf32_mark = true}, {.eol = CRLF},
     Step::ALREADY_RIGHT},
    {"the source's breaks given", ASCII_LF, {.eol = LF, .from_eol = CR}, Step::CONVERT,
     LINEAS_MAC, LINEAS_UNIX, ASCII_ID, UTF8_ID},
    {"the source's breaks given, equal to the target", ASCII_CRLF,
     {.eol = LF, .from_eol = LF}, Step::ALREADY_RIGHT},
    // ASCII is already right in every page that writes ASCII as it is.
    {"ASCII to Windows 1252", ASCII_CRLF, {.to = CP1252}, Step::ALREADY_RIGHT},
    {"ASCII to S-JIS", ASCII_LF, {.to = SJIS}, Step::ALREADY_RIGHT},
    {"ASCII told Windows 1252, to UTF-8", ASCII_LF, {.to = UTF8, .from = CP1252},
     Step::ALREADY_RIGHT},
    {"ASCII to UNICODE", ASCII_LF, {.to = UNICODE_ROW}, Step::CONVERT, LINEAS_UNIX,
     LINEAS_UNIX, ASCII_ID, UNICODE_CODE_PAGE},
    {"ASCII told S-JIS, whose 5C is the yen sign", ASCII_LF, {.to = UTF8, .from = SJIS},
     Step::CONVERT, LINEAS_UNIX, LINEAS_UNIX, 11, UTF8_ID},
    {"ASCII with JIS escapes is JIS", {.lf = 1, .code_page_row = JIS}, {.to = UTF8},
     Step::CONVERT, LINEAS_UNIX, LINEAS_UNIX, 13, UTF8_ID},
    {"ASCII line breaks only", ASCII_CRLF, {.eol = LF}, Step::CONVERT, LINEAS_WINDOWS,
     LINEAS_UNIX, ASCII_ID, UTF8_ID},
    {"ASCII line breaks, to a page", ASCII_CRLF, {.eol = LF, .to = CP1252}, Step::CONVERT,
     LINEAS_WINDOWS, LINEAS_UNIX, ASCII_ID, 14},
    // The judged page is the source; one that cannot be told is never guessed.
    {"Windows 1252 to UTF-8 with LF", WINDOWS_CRLF, {.eol = LF, .to = UTF8}, Step::CONVERT,
     LINEAS_WINDOWS, LINEAS_UNIX, 14, UTF8_ID},
    {"Windows 1252, line breaks only", WINDOWS_CRLF, {.eol = LF}, Step::CONVERT,
     LINEAS_WINDOWS, LINEAS_UNIX, 14, 14},
    {"Windows 1252 told Latin-1", WINDOWS_CRLF, {.to = UTF8, .from = LATIN1}, Step::CONVERT,
     LINEAS_UNIX, LINEAS_UNIX, 0, UTF8_ID},
    {"untold, to a page", UNTOLD_CRLF, {.to = UTF8}, Step::UNKNOWN_CODE_PAGE},
    {"untold, line breaks only", UNTOLD_CRLF, {.eol = LF}, Step::UNKNOWN_CODE_PAGE},
    {"untold, nothing to change", UNTOLD_LF, {.eol = LF}, Step::ALREADY_RIGHT},
    {"untold, told", UNTOLD_CRLF, {.eol = LF, .to = UTF8, .from = LATIN1}, Step::CONVERT,
     LINEAS_WINDOWS, LINEAS_UNIX, 0, UTF8_ID},
};

TEST(PlanFor, DecidesEachFileFromItsJudgementAndTheSettings) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    const Plan plan = PlanFor(Judgement(c.judged), c.wanted);
    EXPECT_EQ(plan.step, c.step);
    // Either step being something else leaves no settings to compare; a mismatch between the two
    // has already been reported by the line above.
    if (c.step != Step::CONVERT || plan.step != Step::CONVERT) continue;
    // The plan holds line styles and code-page ids, not menu rows: row 15, Windows 1252, appears
    // here as 14.
    EXPECT_EQ(plan.source_lines, c.source_lines);
    EXPECT_EQ(plan.target_lines, c.target_lines);
    EXPECT_EQ(plan.source_code_page, c.source_code_page);
    EXPECT_EQ(plan.target_code_page, c.target_code_page);
  }
}

// Guards the literal numbers in the table. If the menu were reordered or an id changed, this test
// would point at the cause, where the table alone would show a row of puzzling mismatches.
TEST(PlanFor, TheIdsAreThoseOfTheMenuRows) {
  // The table above writes some ids as numbers: they are the rows' own.
  EXPECT_EQ(JuegosCaracteresInt[CP1252], 14u);
  EXPECT_EQ(JuegosCaracteresInt[SJIS], 11u);
  EXPECT_EQ(JuegosCaracteresInt[JIS], 13u);
  // Id 0 belongs to ISO-8859-1, so a 0 in the table is a page and not a missing value.
  EXPECT_EQ(JuegosCaracteresInt[LATIN1], 0u);
  // Here the table uses the named constant, so the check is that the menu row leads to that same
  // constant.
  EXPECT_EQ(JuegosCaracteresInt[UNICODE_ROW], UNICODE_CODE_PAGE);
}

}  // namespace

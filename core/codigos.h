// The codes the whole system speaks about text: line styles, code pages and the class values
// that sniffing yields, and the menu tables that pair each menu row with its code.
#pragma once

#include <cstdint>
#include <string_view>

using LineStyle = int32_t;

constexpr LineStyle LINEAS_DESCONOCIDAS = 1;  // no line break found
constexpr LineStyle LINEAS_UNIX = 2;          // LF
constexpr LineStyle LINEAS_WINDOWS = 4;       // CR LF
constexpr LineStyle LINEAS_MAC = 8;           // CR

// 0 to 28 are the identifiers of the code-page converters; the class values live in the top
// byte so they never collide with them.
using CodePageId = uint32_t;

constexpr CodePageId CODEPAGE_DESCONOCIDO = 0x01000000;  // no byte of 0x80 or above seen
constexpr CodePageId CODEPAGE_UTF8 = 0x02000000;         // looks like UTF-8; also UTF-8 itself
constexpr CodePageId CODEPAGE_NO_UTF8 = 0x04000000;      // certainly not UTF-8

constexpr int LINE_STYLE_COUNT = 3;
// The first 22 rows are the pages the menu has always offered, in their old places; the pages
// added later follow them, below a separator in the dialog's menus.
constexpr int ORIGINAL_CODE_PAGE_COUNT = 22;
constexpr int CODE_PAGE_COUNT = 30;

inline constexpr const char* TiposLineasStr[LINE_STYLE_COUNT] = {"LF", "CRLF", "CR"};
inline constexpr LineStyle TiposLineasInt[LINE_STYLE_COUNT] = {LINEAS_UNIX, LINEAS_WINDOWS,
                                                               LINEAS_MAC};

// Menu order is for the user; the identifiers are fixed by the converters.
inline constexpr const char* JuegosCaracteresStr[CODE_PAGE_COUNT] = {
    "UTF-8",      "ISO-8859-1",  "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",
    "ISO-8859-6", "ISO-8859-7",  "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "Mac Roman",
    "MS-DOS 437", "MS-DOS 866",  "Windows 1251", "Windows 1252", "UNICODE",      "JIS",
    "S-JIS",      "EUC Japanese", "EUC Korean",  "KOI8-R",
    "Windows 1250", "Windows 1253", "Windows 1254", "Windows 1257", "ISO-8859-15", "MS-DOS 850",
    "GB18030",    "Big5"};
inline constexpr CodePageId JuegosCaracteresInt[CODE_PAGE_COUNT] = {
    CODEPAGE_UTF8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 18, 17, 14, 15, 13, 11, 12, 20, 16,
    21, 22, 23, 24, 25, 26, 27, 28};

// Whether menu row `row` is one of the pages added after the first 22.
constexpr bool IsAddedCodePageRow(int row) {
  return row >= ORIGINAL_CODE_PAGE_COUNT && row < CODE_PAGE_COUNT;
}

// The "UNICODE" row's code page: little-endian two-byte units, in which a 0x0A or 0x0D byte can
// be half a character and a NUL byte is part of the text.
constexpr CodePageId UNICODE_CODE_PAGE = 15;
static_assert(JuegosCaracteresInt[16] == UNICODE_CODE_PAGE &&
              std::string_view(JuegosCaracteresStr[16]) == "UNICODE");

// The menu row of a detected line style, or -1 for LINEAS_DESCONOCIDAS (and anything else).
constexpr int LineStyleIndex(LineStyle style) {
  for (int row = 0; row < LINE_STYLE_COUNT; ++row)
    if (TiposLineasInt[row] == style) return row;
  return -1;
}

// The menu row of code page `code_page` as JuegosCaracteresInt holds it (UTF-8 is CODEPAGE_UTF8,
// row 0), or -1 for the other class values and anything else outside the table.
constexpr int CodePageRow(CodePageId code_page) {
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if (JuegosCaracteresInt[row] == code_page) return row;
  return -1;
}

// The code-page menu row of a sniffed class: UTF-8 row 0, "not UTF-8" row 1 (ISO-8859-1),
// -1 for an unknown class.
constexpr int CodePageClassIndex(CodePageId code_page_class) {
  if (code_page_class == CODEPAGE_UTF8) return 0;
  if (code_page_class == CODEPAGE_NO_UTF8) return 1;
  return -1;
}

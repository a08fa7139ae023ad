/*
 * Finds the menu row for a code page or line style that a user has typed, and lists the other
 * names a page goes by. Lookups compare folded forms, so case, spaces, hyphens and underscores
 * make no difference. The table's rows are positions in JuegosCaracteresStr, so the two must be
 * changed together.
 */
#include "command/Names.h"

#include <cctype>

namespace {

struct Alias {
  const char* name;
  int row;  // in JuegosCaracteresStr
};

// The usual names, as other tools spell them; matched after the same folding as the labels.
constexpr Alias ALIASES[] = {
    {"utf-8", 0},        {"latin1", 1},       {"iso-8859-1", 1},   {"iso-8859-2", 2},
    {"iso-8859-3", 3},   {"iso-8859-4", 4},   {"iso-8859-5", 5},   {"iso-8859-6", 6},
    {"iso-8859-7", 7},   {"iso-8859-8", 8},   {"iso-8859-9", 9},   {"iso-8859-10", 10},
    {"macintosh", 11},   {"macroman", 11},    {"cp437", 12},       {"ibm437", 12},
    {"cp866", 13},       {"ibm866", 13},      {"cp1251", 14},      {"windows-1251", 14},
    {"cp1252", 15},      {"windows-1252", 15}, {"utf-16", 16},     {"utf-16le", 16},
    {"unicode", 16},     {"iso-2022-jp", 17}, {"jis", 17},         {"shift_jis", 18},
    {"sjis", 18},        {"cp932", 18},       {"euc-jp", 19},      {"euc-kr", 20},
    {"koi8-r", 21},      {"cp1250", 22},      {"windows-1250", 22}, {"cp1253", 23},
    {"windows-1253", 23}, {"cp1254", 24},     {"windows-1254", 24}, {"cp1257", 25},
    {"windows-1257", 25}, {"latin9", 26},     {"iso-8859-15", 26}, {"cp850", 27},
    {"ibm850", 27},      {"gb18030", 28},     {"gbk", 28},         {"gb2312", 28},
    {"cp936", 28},       {"big5", 29},        {"big5-hkscs", 29},
};

// Lower case, without spaces, hyphens and underscores: "MS-DOS 437" and "msdos437" are one.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    // "Shift_JIS" and "shift-jis" both fold to "shiftjis"; a name made only of these separators
    // folds to nothing.
    if (c == ' ' || c == '-' || c == '_') continue;
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

std::string Lower(std::string_view name) {
  std::string lower;
  // The cast matters because tolower is undefined for negative values, which a byte of 0x80 or
  // above gives where char is signed.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

int CodePageRowNamed(std::string_view name) {
  const std::string folded = Folded(name);
  if (folded.empty()) return -1;
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if (Folded(JuegosCaracteresStr[row]) == folded) return row;
  // Labels were tried first, so an alias cannot take over a name that is already a label.
  // "CP-1252" folds to "cp1252" and gives row 15.
  for (const Alias& alias : ALIASES)
    if (Folded(alias.name) == folded) return alias.row;
  return -1;
}

int LineStyleRowNamed(std::string_view name) {
  const std::string folded = Folded(name);
  for (int row = 0; row < LINE_STYLE_COUNT; ++row)
    if (Folded(TiposLineasStr[row]) == folded) return row;
  return -1;
}

std::vector<std::string_view> CodePageAliases(int row) {
  std::vector<std::string_view> names;
  if (row < 0 || row >= CODE_PAGE_COUNT) return names;
  // Those that only write the label in another case are left out.
  const std::string label = Lower(JuegosCaracteresStr[row]);
  // The comparison keeps hyphens and spaces: "windows-1252" is listed beside the label "Windows
  // 1252". The views point at string literals and stay valid after the call.
  for (const Alias& alias : ALIASES)
    if (alias.row == row && alias.name != label) names.push_back(alias.name);
  return names;
}

// The names a command line may give: every menu label in other spellings, the usual names of
// other tools (as iconv spells them), and names of no page of ours.
#include <gtest/gtest.h>

#include <string>

#include "command/Names.h"

namespace {

// A null label stands for a lookup that must fail with -1. The expected page is held as its menu
// label, not as a row number, so the table still holds if the menu is reordered.
struct NameCase {
  const char* name;
  const char* label;  // the menu label it names; nullptr for none
};

// Spellings differ in case, spaces, hyphens and underscores. "iso-8859-1" and "iso-8859-10" are
// both here so that a match on the start of a name alone would fail, and "iso-8859-" and "--" must
// name nothing.
constexpr NameCase CODE_PAGE_NAMES[] = {
    {"UTF-8", "UTF-8"},          {"utf8", "UTF-8"},
    {"latin1", "ISO-8859-1"},    {"iso-8859-1", "ISO-8859-1"},
    {"ISO8859-10", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-5", "ISO-8859-5"}, {"Mac Roman", "Mac Roman"},
    {"macroman", "Mac Roman"},   {"MACINTOSH", "Mac Roman"},
    {"ms-dos 437", "MS-DOS 437"}, {"cp437", "MS-DOS 437"},
    {"IBM437", "MS-DOS 437"},    {"cp866", "MS-DOS 866"},
    {"ibm866", "MS-DOS 866"},    {"windows 1251", "Windows 1251"},
    {"cp1251", "Windows 1251"},  {"Windows-1251", "Windows 1251"},
    {"windows1252", "Windows 1252"}, {"CP1252", "Windows 1252"},
    {"unicode", "UNICODE"},      {"UTF-16", "UNICODE"},
    {"utf-16le", "UNICODE"},     {"jis", "JIS"},
    {"ISO-2022-JP", "JIS"},      {"s-jis", "S-JIS"},
    {"Shift_JIS", "S-JIS"},      {"sjis", "S-JIS"},
    {"cp932", "S-JIS"},          {"EUC Japanese", "EUC Japanese"},
    {"euc-jp", "EUC Japanese"},  {"eucjapanese", "EUC Japanese"},
    {"EUC-KR", "EUC Korean"},    {"euc korean", "EUC Korean"},
    {"koi8-r", "KOI8-R"},        {"KOI8R", "KOI8-R"},
    {"", nullptr},               {"ascii", nullptr},
    {"iso-8859-11", nullptr},    {"utf-16be", nullptr},
    {"cp1250", "Windows 1250"},  {"windows-1250", "Windows 1250"},
    {"CP1253", "Windows 1253"},  {"windows-1254", "Windows 1254"},
    {"cp1257", "Windows 1257"},  {"latin9", "ISO-8859-15"},
    {"ISO-8859-15", "ISO-8859-15"}, {"cp850", "MS-DOS 850"},
    {"IBM850", "MS-DOS 850"},    {"ms-dos 850", "MS-DOS 850"},
    {"gb2312", "GB18030"},       {"GBK", "GB18030"},
    {"gb18030", "GB18030"},      {"cp936", "GB18030"},
    {"big5", "Big5"},            {"Big5-HKSCS", "Big5"},
    {"cp1255", nullptr},         {"euc-tw", nullptr},
    {"iso-8859-", nullptr},
    {"--", nullptr},
};

TEST(CodePageNames, NameTheirPage) {
  for (const NameCase& c : CODE_PAGE_NAMES) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    const int row = CodePageRowNamed(c.name);
    if (c.label == nullptr) {
      EXPECT_EQ(row, -1);
      // Goes on before the label is compared, since there is none and -1 is no index into the
      // menu.
      continue;
    }
    // An assertion that ends the test, because a row of -1 would read before the start of the
    // labels below.
    ASSERT_GE(row, 0);
    EXPECT_STREQ(JuegosCaracteresStr[row], c.label);
  }
}

// Labels and aliases must lead back to the row they came from, so an alias listed under two rows
// fails for one of them.
TEST(CodePageNames, EveryLabelNamesItsOwnRow) {
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    SCOPED_TRACE(JuegosCaracteresStr[row]);
    EXPECT_EQ(CodePageRowNamed(JuegosCaracteresStr[row]), row);
    for (std::string_view alias : CodePageAliases(row)) EXPECT_EQ(CodePageRowNamed(alias), row);
  }
}

TEST(CodePageNames, AliasesLeaveOutTheLabelInLowerCase) {
  // "utf-8" only writes the label "UTF-8" in lower case; "windows-1252" is another spelling.
  EXPECT_TRUE(CodePageAliases(0).empty());
  const auto windows = CodePageAliases(CodePageRowNamed("Windows 1252"));
  // Ends the test on a wrong count, before the two elements are read by index.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], "cp1252");
  EXPECT_EQ(windows[1], "windows-1252");
  // -1 is what a failed lookup returns, so its result can be passed on unchecked and gives an
  // empty list.
  EXPECT_TRUE(CodePageAliases(-1).empty());
  EXPECT_TRUE(CodePageAliases(CODE_PAGE_COUNT).empty());
}

TEST(LineStyleNames, NameTheirStyle) {
  // The order of the letters counts: "CR-LF" is row 1, while "lfcr" is refused with -1.
  const std::pair<const char*, int> cases[] = {
      {"lf", 0}, {"LF", 0}, {"crlf", 1}, {"CRLF", 1}, {"CR-LF", 1}, {"cr", 2}, {"Cr", 2},
      {"", -1},  {"unix", -1}, {"lfcr", -1}, {"dos", -1}};
  for (const auto& [name, row] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LineStyleRowNamed(name), row);
  }
}

}  // namespace

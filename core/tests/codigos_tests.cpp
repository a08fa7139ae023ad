/*
 * Compares the line-ending and code-page tables with literal copies, row by row, and checks that
 * the lookups from a code back to its row invert them. The expected rows stand in menu order, so a
 * row's position is part of what is checked. The last test covers the class values and the codes
 * that belong to no row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/codigos.h"

TEST(Tables, LineStylesRowByRow) {
  struct Row {
    const char* label;
    LineStyle code;
  };
  const Row rows[] = {{"LF", 2}, {"CRLF", 4}, {"CR", 8}};
  // Stops the test here on a mismatch, since the loop indexes rows by this count and a larger one
  // would read past its end.
  ASSERT_EQ(LINE_STYLE_COUNT, 3);
  for (int i = 0; i < LINE_STYLE_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(TiposLineasStr[i], rows[i].label);
    EXPECT_EQ(TiposLineasInt[i], rows[i].code);
    EXPECT_EQ(LineStyleIndex(rows[i].code), i);
  }
  EXPECT_EQ(LineStyleIndex(LINEAS_DESCONOCIDAS), -1);
}

TEST(Tables, CodePagesRowByRow) {
  struct Row {
    const char* label;
    CodePageId id;
  };
  const Row rows[] = {
      {"UTF-8", 0x02000000}, {"ISO-8859-1", 0},  {"ISO-8859-2", 1},    {"ISO-8859-3", 2},
      {"ISO-8859-4", 3},     {"ISO-8859-5", 4},  {"ISO-8859-6", 5},    {"ISO-8859-7", 6},
      {"ISO-8859-8", 7},     {"ISO-8859-9", 8},  {"ISO-8859-10", 9},   {"Mac Roman", 10},
      {"MS-DOS 437", 19},    {"MS-DOS 866", 18}, {"Windows 1251", 17}, {"Windows 1252", 14},
      {"UNICODE", 15},       {"JIS", 13},        {"S-JIS", 11},        {"EUC Japanese", 12},
      {"EUC Korean", 20},    {"KOI8-R", 16},
      // The pages added after the first 22, below the menu's separator.
      {"Windows 1250", 21},  {"Windows 1253", 22}, {"Windows 1254", 23}, {"Windows 1257", 24},
      {"ISO-8859-15", 25},   {"MS-DOS 850", 26},   {"GB18030", 27},      {"Big5", 28}};
  ASSERT_EQ(CODE_PAGE_COUNT, 30);
  ASSERT_EQ(ORIGINAL_CODE_PAGE_COUNT, 22);
  std::set<CodePageId> platform_ids;
  for (int i = 0; i < CODE_PAGE_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(JuegosCaracteresStr[i], rows[i].label);
    EXPECT_EQ(JuegosCaracteresInt[i], rows[i].id);
    // Row and identifier differ for most pages: "MS-DOS 437" is identifier 19 but must be found at
    // row 12.
    EXPECT_EQ(CodePageRow(rows[i].id), i);
    // Row 0 is left out because UTF-8 carries the class value 0x02000000, which would become the
    // set's largest element.
    if (i > 0) platform_ids.insert(JuegosCaracteresInt[i]);
  }
  // Rows 1..29 use each platform identifier 0..28 exactly once.
  EXPECT_EQ(platform_ids.size(), 29u);
  // With 29 distinct values, a maximum of 28 leaves no gap from 0.
  EXPECT_EQ(*platform_ids.rbegin(), 28u);
  for (int i = 0; i < CODE_PAGE_COUNT; ++i) EXPECT_EQ(IsAddedCodePageRow(i), i >= 22) << i;
}

TEST(Tables, ClassValuesAndBackMapping) {
  EXPECT_EQ(CODEPAGE_DESCONOCIDO, 0x01000000u);
  EXPECT_EQ(CODEPAGE_UTF8, 0x02000000u);
  EXPECT_EQ(CODEPAGE_NO_UTF8, 0x04000000u);
  EXPECT_EQ(CodePageClassIndex(CODEPAGE_UTF8), 0);
  EXPECT_EQ(CodePageClassIndex(CODEPAGE_NO_UTF8), 1);
  EXPECT_EQ(CodePageClassIndex(CODEPAGE_DESCONOCIDO), -1);
  // The class values other than UTF-8, and identifiers past the converters', are in no row.
  EXPECT_EQ(CodePageRow(CODEPAGE_DESCONOCIDO), -1);
  EXPECT_EQ(CodePageRow(CODEPAGE_NO_UTF8), -1);
  // 29 is a valid row number but one past the last identifier, so a lookup that confused the two
  // would fail here.
  EXPECT_EQ(CodePageRow(29), -1);
  EXPECT_EQ(CodePageRow(static_cast<CodePageId>(-1)), -1);
  // Row 1 is the identifier 0: a valid choice, not "nothing chosen".
  EXPECT_EQ(JuegosCaracteresInt[1], 0u);
}

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/codigos.h"

TEST(Tablas, LineStylesRowByRow) {
  struct Fila { const char* label; LineStyle code; };
  const Fila filas[] = {{"LF", 2}, {"CRLF", 4}, {"CR", 8}};
  ASSERT_EQ(NUM_TIPOS_LINEAS, 3);
  for (int i = 0; i < NUM_TIPOS_LINEAS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(TiposLineasStr[i], filas[i].label);
    EXPECT_EQ(TiposLineasInt[i], filas[i].code);
    EXPECT_EQ(IndiceTipoLineas(filas[i].code), i);
  }
  EXPECT_EQ(IndiceTipoLineas(LINEAS_DESCONOCIDAS), -1);
}

TEST(Tablas, CodePagesRowByRow) {
  struct Fila { const char* label; CodePageId id; };
  const Fila filas[] = {
      {"UTF-8", 0x02000000}, {"ISO-8859-1", 0},    {"ISO-8859-2", 1},    {"ISO-8859-3", 2},
      {"ISO-8859-4", 3},     {"ISO-8859-5", 4},    {"ISO-8859-6", 5},    {"ISO-8859-7", 6},
      {"ISO-8859-8", 7},     {"ISO-8859-9", 8},    {"ISO-8859-10", 9},   {"Mac Roman", 10},
      {"MS-DOS 437", 19},    {"MS-DOS 866", 18},   {"Windows 1251", 17}, {"Windows 1252", 14},
      {"UNICODE", 15},       {"JIS", 13},          {"S-JIS", 11},        {"EUC Japanese", 12},
      {"EUC Korean", 20},    {"KOI8-R", 16}};
  ASSERT_EQ(NUM_JUEGOS_CARACTERES, 22);
  std::set<CodePageId> platform_ids;
  for (int i = 0; i < NUM_JUEGOS_CARACTERES; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(JuegosCaracteresStr[i], filas[i].label);
    EXPECT_EQ(JuegosCaracteresInt[i], filas[i].id);
    if (i > 0) platform_ids.insert(JuegosCaracteresInt[i]);
  }
  // Rows 1..21 use each platform identifier 0..20 exactly once.
  EXPECT_EQ(platform_ids.size(), 21u);
  EXPECT_EQ(*platform_ids.rbegin(), 20u);
}

TEST(Tablas, ClassValuesAndBackMapping) {
  EXPECT_EQ(CODEPAGE_DESCONOCIDO, 0x01000000u);
  EXPECT_EQ(CODEPAGE_UTF8, 0x02000000u);
  EXPECT_EQ(CODEPAGE_NO_UTF8, 0x04000000u);
  EXPECT_EQ(IndiceClaseCodepage(CODEPAGE_UTF8), 0);
  EXPECT_EQ(IndiceClaseCodepage(CODEPAGE_NO_UTF8), 1);
  EXPECT_EQ(IndiceClaseCodepage(CODEPAGE_DESCONOCIDO), -1);
  // Row 1 is the identifier 0: a valid choice, not "nothing chosen".
  EXPECT_EQ(JuegosCaracteresInt[1], 0u);
}

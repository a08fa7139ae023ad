#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/conversion.h"
#include "platform/encoding/UTF8.h"
#include "testsupport/Bytes.h"

using test_support::Hex;

namespace {

std::string Paso(const std::string& in, int32_t estado, CodePageId origen, CodePageId destino,
                 int32_t capacidad = 4096) {
  std::vector<char> out(static_cast<size_t>(capacidad) + 16, '#');
  const int32_t n = ConvierteJuegoCaracteres(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                             capacidad, estado, static_cast<int32_t>(origen),
                                             static_cast<int32_t>(destino));
  EXPECT_GE(n, 0);
  EXPECT_LE(n, capacidad);
  for (size_t i = static_cast<size_t>(capacidad); i < out.size(); ++i) EXPECT_EQ(out[i], '#');
  return std::string(out.data(), static_cast<size_t>(n));
}

// Feeds a text to a ConversorTexto the way the in-place file conversion does: blocks of
// `bloque` bytes, each handed in until taken, state word 0 for the first block and 1 after,
// into a 2048-byte output area, then the end of the text.
std::string Flujo(CodePageId origen, CodePageId destino, const std::string& texto,
                  size_t bloque, int32_t capacidad = 2048) {
  ConversorTexto conv(origen, destino);
  EXPECT_EQ(conv.InitCheck(), 0);
  std::string salida;
  std::vector<char> buf(static_cast<size_t>(capacidad) + 8, '#');
  int32_t estado = 0;
  for (size_t pos = 0; pos < texto.size(); pos += bloque) {
    const char* p = texto.data() + pos;
    int32_t n = static_cast<int32_t>(std::min(bloque, texto.size() - pos));
    while (n > 0) {
      int32_t usados = -1;
      const int32_t escritos = conv.Convierte(p, n, &usados, buf.data(), capacidad, estado);
      EXPECT_GE(usados, 0);
      EXPECT_LE(usados, n);
      EXPECT_GE(escritos, 0);
      EXPECT_LE(escritos, capacidad);
      EXPECT_EQ(buf[static_cast<size_t>(capacidad)], '#');
      salida.append(buf.data(), static_cast<size_t>(escritos));
      p += usados;
      n -= usados;
      if (usados == 0 && escritos == 0) {
        ADD_FAILURE() << "no progress at byte " << (p - texto.data());
        return salida;
      }
    }
    estado = 1;
  }
  const int32_t final = conv.Termina(buf.data(), CAPACIDAD_MINIMA_FINAL);
  EXPECT_GE(final, 0);
  salida.append(buf.data(), static_cast<size_t>(final));
  return salida;
}

// The whole text through the primitives in one call each: what block-wise conversion must equal.
std::string DeUnaVez(CodePageId origen, CodePageId destino, const std::string& texto) {
  std::string utf8 = texto;
  if (origen != CODEPAGE_UTF8) {
    std::vector<char> out(texto.size() * 4 + 16);
    int32_t n = static_cast<int32_t>(texto.size());
    int32_t m = static_cast<int32_t>(out.size());
    int32_t estado = 0;
    EXPECT_EQ(convert_to_utf8(origen, texto.data(), &n, out.data(), &m, &estado), B_OK);
    EXPECT_EQ(n, static_cast<int32_t>(texto.size()));
    utf8.assign(out.data(), static_cast<size_t>(m));
  }
  if (destino == CODEPAGE_UTF8) return utf8;
  std::vector<char> out(utf8.size() * 5 + 16);
  int32_t n = static_cast<int32_t>(utf8.size());
  int32_t m = static_cast<int32_t>(out.size());
  int32_t estado = 0;
  EXPECT_EQ(convert_from_utf8(destino, utf8.data(), &n, out.data(), &m, &estado), B_OK);
  EXPECT_EQ(n, static_cast<int32_t>(utf8.size()));
  int32_t f = 8;
  convert_from_utf8(destino, nullptr, nullptr, out.data() + m, &f, &estado);
  return std::string(out.data(), static_cast<size_t>(m + f));
}

// A short text for each menu row, with characters of that code page.
struct Fila {
  int indice;
  const char* texto;
};
const Fila kFilas[NUM_JUEGOS_CARACTERES] = {
    {0, "Grüße, 日本, 😀"},
    {1, "Größe café señor"},
    {2, "Łódź żółć"},
    {3, "Ħal Ġħarb ĉu ŝ"},
    {4, "Ārā ķīļ ŗ ŧū"},
    {5, "Привет мир Ђ"},
    {6, "مرحبا ،"},
    {7, "Καλημέρα κόσμε"},
    {8, "שלום עולם"},
    {9, "Türkçe ğış İ"},
    {10, "Þórður ŋ ĸ"},
    {11, "café ™ π ∞"},
    {12, "Ç ü ░ ╬ ½"},
    {13, "Привет ░▒"},
    {14, "Привет Ђ №"},
    {15, "€ “quotes” … café"},
    {16, "héllo 日本 😀"},
    {17, "日本語 abc ¥ 漢字"},
    {18, "日本語 ｶﾀｶﾅ C:\\dir ~"},
    {19, "日本語 ｶﾅ"},
    {20, "안녕하세요 한국어"},
    {21, "Привет ═"},
};

TEST(ConvierteJuegoCaracteres, Latin1ByteBecomesTwoUtf8Bytes) {
  EXPECT_EQ(Paso("\xE9", 0, JuegosCaracteresInt[1], CODEPAGE_UTF8), "\xC3\xA9");
}

TEST(ConvierteJuegoCaracteres, CharacterWithoutEquivalentBecomesOneSubstitute) {
  EXPECT_EQ(Paso("\xE2\x82\xAC", 0, CODEPAGE_UTF8, JuegosCaracteresInt[1]), "\x1A");
  EXPECT_EQ(Paso("a\xE2\x82\xAC" "b", 1, CODEPAGE_UTF8, JuegosCaracteresInt[1]), "a\x1A" "b");
}

TEST(ConvierteJuegoCaracteres, InvalidBytesBecomeOneSubstituteEach) {
  EXPECT_EQ(Paso("a\xFF\x80" "b", 1, CODEPAGE_UTF8, JuegosCaracteresInt[1]), "a\x1A\x1A" "b");
  EXPECT_EQ(Paso("a\x81" "b", 1, B_WINDOWS_1252_CONVERSION, CODEPAGE_UTF8), "a\x1A" "b");
  EXPECT_EQ(Paso("a\x80" "b", 1, B_SJIS_CONVERSION, CODEPAGE_UTF8), "a\x1A" "b");
}

TEST(ConvierteJuegoCaracteres, StateWordReachesEveryCallAsGiven) {
  // A JIS block that leaves the kanji set does not change how the next block starts: with the
  // state word 1 the next block is read from ASCII.
  EXPECT_EQ(Paso("\x1b$B\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "日");
  EXPECT_EQ(Paso("\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "F|");
  EXPECT_EQ(Paso("\x46\x7C", 1, B_JIS_CONVERSION, CODEPAGE_UTF8), "F|");
  // 0 is the start of the text on every call that is given 0, and only then.
  EXPECT_EQ(Paso("A", 0, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("\xFF\xFE" "A\0", 4));
  EXPECT_EQ(Paso("A", 0, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("\xFF\xFE" "A\0", 4));
  EXPECT_EQ(Paso("A", 1, CODEPAGE_UTF8, B_UNICODE_CONVERSION), std::string("A\0", 2));
}

TEST(ConvierteJuegoCaracteres, JisBlockEndsInAscii) {
  // The next block starts from ASCII, so each block has to end there.
  EXPECT_EQ(Paso("日", 1, CODEPAGE_UTF8, B_JIS_CONVERSION), "\x1b$B\x46\x7C\x1b(B");
  // Even when the kanji fill the room: the block then holds fewer of them.
  const std::string kanji = "日日日日日日日日日日";  // 20 bytes of JIS after the escape
  const std::string salida = Paso(kanji, 1, CODEPAGE_UTF8, B_JIS_CONVERSION, 23);
  ASSERT_GE(salida.size(), 3u);
  EXPECT_EQ(salida.substr(salida.size() - 3), "\x1b(B");
  EXPECT_LE(salida.size(), 23u);
}

TEST(ConvierteJuegoCaracteres, NeitherSideUtf8GoesThroughUtf8) {
  struct Caso {
    CodePageId origen, destino;
    std::string entrada, salida;
  };
  const Caso casos[] = {
      {B_ISO1_CONVERSION, B_WINDOWS_1252_CONVERSION, "caf\xE9", "caf\xE9"},
      {B_WINDOWS_1252_CONVERSION, B_ISO1_CONVERSION, "\x80 \xE9", "\x1A \xE9"},
      {B_WINDOWS_1251_CONVERSION, B_KOI8R_CONVERSION, "\xCF\xF0\xE8", "\xF0\xD2\xC9"},
      {B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, "\x93\xFA\x96\x7B a", "\xC6\xFC\xCB\xDC a"},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION, "\x93\xFA" "a", "\x1b$B\x46\x7C\x1b(B" "a"},
      {B_ISO1_CONVERSION, B_UNICODE_CONVERSION, "\xE9", std::string("\xFF\xFE\xE9\0", 4)},
      {B_UNICODE_CONVERSION, B_MSDOS_437_CONVERSION, std::string("\xFF\xFE\xE7\0", 4), "\x87"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.origen) + " -> " + std::to_string(c.destino));
    EXPECT_EQ(Hex(Paso(c.entrada, 0, c.origen, c.destino)), Hex(c.salida));
    EXPECT_EQ(Hex(Flujo(c.origen, c.destino, c.entrada, 1024)), Hex(c.salida));
    EXPECT_EQ(Hex(Flujo(c.origen, c.destino, c.entrada, 1)), Hex(c.salida));
  }
}

TEST(ConvierteJuegoCaracteres, NeitherSideUtf8FillsTheRoomWithoutOverrun) {
  // 1024 half-width katakana: 1024 bytes of S-JIS, 2048 bytes of EUC Japanese.
  const std::string kana(1024, '\xB1');
  const std::string salida = Paso(kana, 0, B_SJIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, 2048);
  EXPECT_GT(salida.size(), 1900u);
  for (size_t i = 0; i + 1 < salida.size(); i += 2) {
    ASSERT_EQ(salida[i], '\x8E') << i;
    ASSERT_EQ(salida[i + 1], '\xB1') << i;
  }
}

TEST(ConvierteJuegoCaracteres, EveryRowRoundTripsThroughUtf8) {
  for (const Fila& f : kFilas) {
    const CodePageId cp = JuegosCaracteresInt[f.indice];
    SCOPED_TRACE(JuegosCaracteresStr[f.indice]);
    const std::string texto = f.texto;
    const std::string codificado = Paso(texto, 0, CODEPAGE_UTF8, cp);
    EXPECT_EQ(codificado.find('\x1A'), std::string::npos) << Hex(codificado);
    if (cp != CODEPAGE_UTF8) {
      EXPECT_NE(codificado, texto);
    }
    EXPECT_EQ(Paso(codificado, 0, cp, CODEPAGE_UTF8), texto);
    // The same through the block-wise converter, in blocks small enough to cut characters.
    const std::string por_bloques = Flujo(CODEPAGE_UTF8, cp, texto, 3);
    EXPECT_EQ(Hex(por_bloques), Hex(codificado));
    EXPECT_EQ(Flujo(cp, CODEPAGE_UTF8, codificado, 3), texto);
  }
}

TEST(ConvierteJuegoCaracteres, KnownBytesOfTheMultiByteRows) {
  struct Caso {
    CodePageId cp;
    std::string utf8, codificado;
  };
  const Caso casos[] = {
      // Backslash and tilde stay themselves in S-JIS.
      {B_SJIS_CONVERSION, "日本 C:\\a~", "\x93\xFA\x96\x7B C:\\a~"},
      {B_EUC_JAPANESE_CONVERSION, "日本", "\xC6\xFC\xCB\xDC"},
      {B_EUC_KOREAN_CONVERSION, "한국", "\xC7\xD1\xB1\xB9"},
      {B_JIS_CONVERSION, "日本a", "\x1b$B\x46\x7C\x4B\x5C\x1b(B" "a"},
      {B_UNICODE_CONVERSION, "A😀", std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(Hex(Paso(c.utf8, 0, CODEPAGE_UTF8, c.cp)), Hex(c.codificado));
    EXPECT_EQ(Paso(c.codificado, 0, c.cp, CODEPAGE_UTF8), c.utf8);
  }
}

// Texts for the streaming checks, one per side of a conversion.
struct Flujos {
  CodePageId origen, destino;
  std::string texto;
};

std::vector<Flujos> CasosDeFlujo() {
  std::string japones, utf8, jis, utf16;
  for (int i = 0; i < 120; ++i) {
    japones += "\x93\xFA\x96\x7B\x8C\xEA abc \xB6\xC0\xB6\xC5 \\~ ";  // 日本語 abc ｶﾀｶﾅ
    utf8 += "日本語 abc ｶﾀ ½ € 😀 Привет\n";
    jis += "\x1b$B\x46\x7C\x4B\x5C\x1b(B abc \x1b(J\\~\x1b(B\n";
  }
  utf16 = std::string("\xFE\xFF", 2);
  for (int i = 0; i < 300; ++i) utf16 += std::string("\x00" "A\x65\xE5\xD8\x3D\xDE\x00", 8);
  return {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, japones},
      {CODEPAGE_UTF8, B_SJIS_CONVERSION, utf8},
      {CODEPAGE_UTF8, B_ISO5_CONVERSION, utf8},
      {CODEPAGE_UTF8, B_JIS_CONVERSION, utf8},
      {B_JIS_CONVERSION, CODEPAGE_UTF8, jis},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, utf16},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, utf8},
      {B_SJIS_CONVERSION, B_JIS_CONVERSION, japones},
      {B_JIS_CONVERSION, B_EUC_JAPANESE_CONVERSION, jis},
      {B_UNICODE_CONVERSION, B_SJIS_CONVERSION, utf16},
      {B_EUC_KOREAN_CONVERSION, CODEPAGE_UTF8, "\xC7\xD1\xB1\xB9\xBE\xEE a \xC7\xD1"},
  };
}

TEST(ConversorTexto, BlocksConvertExactlyAsTheWholeText) {
  for (const Flujos& c : CasosDeFlujo()) {
    SCOPED_TRACE(std::to_string(c.origen) + " -> " + std::to_string(c.destino));
    const std::string esperado = DeUnaVez(c.origen, c.destino, c.texto);
    ASSERT_FALSE(esperado.empty());
    for (size_t bloque : {1, 2, 3, 5, 7, 13, 64, 1023, 1024, 2048, 100000}) {
      SCOPED_TRACE("block " + std::to_string(bloque));
      EXPECT_EQ(Flujo(c.origen, c.destino, c.texto, bloque), esperado);
    }
  }
}

TEST(ConversorTexto, SmallOutputAreasLoseNothing) {
  for (const Flujos& c : CasosDeFlujo()) {
    SCOPED_TRACE(std::to_string(c.origen) + " -> " + std::to_string(c.destino));
    const std::string esperado = DeUnaVez(c.origen, c.destino, c.texto);
    for (int32_t capacidad : {72, 100, 257}) {
      SCOPED_TRACE("capacity " + std::to_string(capacidad));
      EXPECT_EQ(Flujo(c.origen, c.destino, c.texto, 1024, capacidad), esperado);
    }
  }
}

TEST(ConversorTexto, BlockThatConvertsToMoreThanTheOutputArea) {
  // 1024 half-width katakana in S-JIS take 3072 bytes of UTF-8.
  const std::string kana(1024, '\xB1');
  std::string esperado;
  for (int i = 0; i < 1024; ++i) esperado += "ｱ";
  EXPECT_EQ(Flujo(B_SJIS_CONVERSION, CODEPAGE_UTF8, kana, 1024), esperado);
  EXPECT_EQ(Flujo(B_SJIS_CONVERSION, B_UNICODE_CONVERSION, kana, 1024),
            DeUnaVez(B_SJIS_CONVERSION, B_UNICODE_CONVERSION, kana));
}

TEST(ConversorTexto, MultiByteCharacterCutByEveryBlockBoundary) {
  struct Caso {
    CodePageId origen, destino;
    std::string texto;
  };
  const Caso casos[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, "a\x93\xFA" "b"},
      {B_EUC_JAPANESE_CONVERSION, CODEPAGE_UTF8, "a\x8F\xB0\xA1" "b"},
      {CODEPAGE_UTF8, B_ISO1_CONVERSION, "a\xC3\xA9" "b"},
      {CODEPAGE_UTF8, B_EUC_KOREAN_CONVERSION, "a\xED\x95\x9C" "b"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "a\xF0\x9F\x98\x80" "b"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE" "b\0", 10)},
      {B_JIS_CONVERSION, CODEPAGE_UTF8, "a\x1b$B\x46\x7C\x1b(B" "b"},
      {B_JIS_CONVERSION, B_SJIS_CONVERSION, "a\x1b$B\x46\x7C\x1b(B" "b"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(Hex(c.texto));
    const std::string esperado = DeUnaVez(c.origen, c.destino, c.texto);
    for (size_t corte = 1; corte < c.texto.size(); ++corte) {
      // Two blocks cut at `corte`.
      ConversorTexto conv(c.origen, c.destino);
      char buf[2048];
      std::string salida;
      int32_t usados = 0;
      const int32_t n1 = static_cast<int32_t>(corte);
      salida.append(buf, static_cast<size_t>(conv.Convierte(c.texto.data(), n1, &usados, buf,
                                                            sizeof buf, 0)));
      EXPECT_EQ(usados, n1) << "cut " << corte;
      const int32_t n2 = static_cast<int32_t>(c.texto.size() - corte);
      salida.append(buf, static_cast<size_t>(conv.Convierte(c.texto.data() + corte, n2, &usados,
                                                            buf, sizeof buf, 1)));
      EXPECT_EQ(usados, n2) << "cut " << corte;
      salida.append(buf, static_cast<size_t>(conv.Termina(buf, sizeof buf)));
      EXPECT_EQ(Hex(salida), Hex(esperado)) << "cut " << corte;
    }
  }
}

TEST(ConversorTexto, Utf8ByteOrderMarkAtTheStart) {
  const std::string marca = "\xEF\xBB\xBF";
  struct Caso {
    CodePageId destino;
    std::string salida;
  };
  const Caso casos[] = {
      {B_ISO1_CONVERSION, "abc"},
      {B_SJIS_CONVERSION, "abc"},
      {B_JIS_CONVERSION, "abc"},
      {B_UNICODE_CONVERSION, std::string("\xFF\xFE" "a\0b\0c\0", 8)},
      {CODEPAGE_UTF8, marca + "abc"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.destino);
    for (size_t bloque : {1, 2, 3, 1024}) {
      SCOPED_TRACE(bloque);
      EXPECT_EQ(Hex(Flujo(CODEPAGE_UTF8, c.destino, marca + "abc", bloque)), Hex(c.salida));
    }
    EXPECT_EQ(Hex(Paso(marca + "abc", 0, CODEPAGE_UTF8, c.destino)), Hex(c.salida));
  }
  // Only at the start of the text: later it is an ordinary character, which Latin-1 lacks.
  EXPECT_EQ(Paso(marca + "abc", 1, CODEPAGE_UTF8, B_ISO1_CONVERSION), "\x1A" "abc");
  EXPECT_EQ(Flujo(CODEPAGE_UTF8, B_ISO1_CONVERSION, "abc" + marca, 3), "abc\x1A");
}

TEST(ConversorTexto, UnicodeSourceByteOrder) {
  struct Caso {
    std::string entrada;
    std::string salida;
  };
  const Caso casos[] = {
      {std::string("\xFF\xFE" "A\0", 4), "A"},
      {std::string("\xFE\xFF\0A", 4), "A"},
      {std::string("A\0B\0", 4), "AB"},  // no mark: little-endian
      {std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8), "A😀"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(Hex(c.entrada));
    for (size_t bloque : {1, 3, 1024})
      EXPECT_EQ(Flujo(B_UNICODE_CONVERSION, CODEPAGE_UTF8, c.entrada, bloque), c.salida);
  }
}

TEST(ConversorTexto, TextEndingInsideACharacter) {
  struct Caso {
    CodePageId origen, destino;
    std::string entrada, salida;
  };
  const Caso casos[] = {
      {B_SJIS_CONVERSION, CODEPAGE_UTF8, "a\x93", "a\x1A"},
      {CODEPAGE_UTF8, B_ISO1_CONVERSION, "a\xE2\x82", "a\x1A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0B", 3), "A\x1A"},
      {B_UNICODE_CONVERSION, CODEPAGE_UTF8, std::string("A\0\x3D\xD8", 4), "A\x1A"},
      // The substitute reads as itself: ASCII is selected first.
      {CODEPAGE_UTF8, B_JIS_CONVERSION, "日\xE6\x97", "\x1b$B\x46\x7C\x1b(B\x1A\x1A"},
      {CODEPAGE_UTF8, B_UNICODE_CONVERSION, "\xC3", std::string("\xFF\xFE\x1A\0", 4)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(Hex(c.entrada));
    for (size_t bloque : {1, 2, 1024})
      EXPECT_EQ(Hex(Flujo(c.origen, c.destino, c.entrada, bloque)), Hex(c.salida));
  }
}

TEST(ConversorTexto, JisTargetReturnsToAsciiAtTheEnd) {
  EXPECT_EQ(Hex(Flujo(CODEPAGE_UTF8, B_JIS_CONVERSION, "a日", 1024)),
            Hex("a\x1b$B\x46\x7C\x1b(B"));
  EXPECT_EQ(Hex(Flujo(B_SJIS_CONVERSION, B_JIS_CONVERSION, "\x93\xFA", 1)),
            Hex("\x1b$B\x46\x7C\x1b(B"));
}

TEST(ConversorTexto, EmptyTextGivesNothing) {
  for (CodePageId d : {B_ISO1_CONVERSION, B_JIS_CONVERSION, B_UNICODE_CONVERSION}) {
    ConversorTexto conv(CODEPAGE_UTF8, d);
    char buf[64];
    EXPECT_EQ(conv.Termina(buf, sizeof buf), 0);
  }
}

TEST(ConversorTexto, UnknownCodePageIsRefused) {
  ConversorTexto conv(CODEPAGE_NO_UTF8, CODEPAGE_UTF8);
  EXPECT_NE(conv.InitCheck(), 0);
  char buf[16];
  int32_t usados = 7;
  EXPECT_EQ(conv.Convierte("abc", 3, &usados, buf, sizeof buf, 0), 0);
  EXPECT_EQ(usados, 0);
  EXPECT_NE(ConversorTexto(CODEPAGE_UTF8, 21).InitCheck(), 0);
  EXPECT_EQ(ConversorTexto(B_KOI8R_CONVERSION, B_EUC_KOREAN_CONVERSION).InitCheck(), 0);
}

TEST(ConversorTexto, ReadyForANewTextAfterTermina) {
  ConversorTexto conv(CODEPAGE_UTF8, B_UNICODE_CONVERSION);
  char buf[64];
  int32_t usados = 0;
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    std::string salida(buf, static_cast<size_t>(conv.Convierte("A", 1, &usados, buf, 64, 0)));
    salida.append(buf, static_cast<size_t>(conv.Termina(buf, 64)));
    EXPECT_EQ(Hex(salida), Hex(std::string("\xFF\xFE" "A\0", 4)));
  }
}

}  // namespace

namespace {

// Random text in `cp`: mixed scripts written through the converter (so each page gets its own
// characters, and substitutes for the rest), with a few arbitrary bytes, ending on a whole
// character.
std::string TextoAlAzar(CodePageId cp, uint32_t* semilla) {
  auto azar = [&](uint32_t n) {
    *semilla = *semilla * 1103515245u + 12345u;
    return (*semilla >> 8) % n;
  };
  static const char* const kTrozos[] = {
      "abc ", "Größe ", "Привет ", "日本語", "ｶﾀｶﾅ", "한국어 ", "Καλη ", "שלום ", "€“”… ",
      "😀", "\r\n", "¥‾\\~", "░╬½ ", "Ħĉŝ ", "ŋĸ ", "مرحبا ", "\xEF\xBB\xBF",
      "\x1B$@", "\x1B(J", "\x1B$B", "\x1B"};
  std::string utf8;
  for (int i = 0; i < 150; ++i) utf8 += kTrozos[azar(sizeof kTrozos / sizeof kTrozos[0])];
  std::string texto = cp == CODEPAGE_UTF8 ? utf8 : DeUnaVez(CODEPAGE_UTF8, cp, utf8);
  const size_t unidad = cp == B_UNICODE_CONVERSION ? 2 : 1;
  for (int i = 0; i < 10; ++i) {
    const size_t pos = (azar(static_cast<uint32_t>(texto.size() / unidad))) * unidad;
    std::string basura;
    const size_t largo = unidad * (1 + azar(2));
    for (size_t k = 0; k < largo; ++k) basura += static_cast<char>(azar(256));
    texto.insert(pos, basura);
  }
  if (cp == B_UNICODE_CONVERSION) return texto + std::string("z\0", 2);
  if (cp == B_JIS_CONVERSION) return texto + "\x1b(Bz";
  return texto + "z";
}

TEST(ConversorTexto, EveryPairOfRowsStreamsLikeOneCall) {
  uint32_t semilla = 99;
  for (int o = 0; o < NUM_JUEGOS_CARACTERES; ++o) {
    for (int d = 0; d < NUM_JUEGOS_CARACTERES; ++d) {
      const CodePageId origen = JuegosCaracteresInt[o];
      const CodePageId destino = JuegosCaracteresInt[d];
      SCOPED_TRACE(std::string(JuegosCaracteresStr[o]) + " -> " + JuegosCaracteresStr[d]);
      const std::string texto = TextoAlAzar(origen, &semilla);
      const std::string esperado =
          origen == destino ? texto : DeUnaVez(origen, destino, texto);
      for (size_t bloque : {1, 7, 1024}) {
        const std::string salida = Flujo(origen, destino, texto, bloque);
        size_t i = 0;
        while (i < salida.size() && i < esperado.size() && salida[i] == esperado[i]) ++i;
        const size_t desde = i < 8 ? 0 : i - 8;
        ASSERT_TRUE(salida == esperado)
            << "block " << bloque << ", first difference at " << i << ": "
            << Hex(salida.substr(desde, 24)) << " instead of " << Hex(esperado.substr(desde, 24));
      }
    }
  }
}

}  // namespace

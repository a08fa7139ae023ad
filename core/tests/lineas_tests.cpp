#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lineas.h"

namespace {

std::string Cambia(const std::string& in, int32_t origen, int32_t destino) {
  std::vector<char> out(2 * in.size() + 1, '#');
  const int32_t n =
      CambiaFinLinea(in.data(), static_cast<int32_t>(in.size()), out.data(), origen, destino);
  EXPECT_GE(n, 0);
  EXPECT_LE(static_cast<size_t>(n), 2 * in.size());
  // Nothing is written past the count returned.
  for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], '#') << i;
  return std::string(out.data(), static_cast<size_t>(n));
}

const char* Nombre(int32_t estilo) {
  switch (estilo) {
    case LINEAS_UNIX:
      return "UNIX";
    case LINEAS_WINDOWS:
      return "WINDOWS";
    case LINEAS_MAC:
      return "MAC";
  }
  return "?";
}

constexpr int32_t kEstilos[] = {LINEAS_UNIX, LINEAS_WINDOWS, LINEAS_MAC};

TEST(CambiaFinLinea, MixedLineEndingsForEveryPairOfStyles) {
  struct Caso {
    int32_t origen, destino;
    const char* crlf;
    const char* lf;
    const char* cr;
  };
  const Caso casos[] = {
      {LINEAS_UNIX, LINEAS_WINDOWS, "\r\r\n", "\r\n", "\r"},
      {LINEAS_UNIX, LINEAS_MAC, "\r\r", "\r", "\r"},
      {LINEAS_WINDOWS, LINEAS_UNIX, "\n", "", "\n"},
      {LINEAS_WINDOWS, LINEAS_MAC, "\r", "", "\r"},
      {LINEAS_MAC, LINEAS_UNIX, "\n\n", "\n", "\n"},
      {LINEAS_MAC, LINEAS_WINDOWS, "\r\n\n", "\n", "\r\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(Nombre(c.origen)) + " -> " + Nombre(c.destino));
    EXPECT_EQ(Cambia("a\r\nb", c.origen, c.destino), std::string("a") + c.crlf + "b");
    EXPECT_EQ(Cambia("a\nb", c.origen, c.destino), std::string("a") + c.lf + "b");
    EXPECT_EQ(Cambia("a\rb", c.origen, c.destino), std::string("a") + c.cr + "b");
    // All three in one text, each converted on its own.
    EXPECT_EQ(Cambia("x\r\ny\nz\rw", c.origen, c.destino),
              std::string("x") + c.crlf + "y" + c.lf + "z" + c.cr + "w");
  }
}

TEST(CambiaFinLinea, CrLfSplitBetweenTwoCallsGivesTheUnsplitBytes) {
  for (int32_t origen : kEstilos) {
    for (int32_t destino : kEstilos) {
      SCOPED_TRACE(std::string(Nombre(origen)) + " -> " + Nombre(destino));
      const std::string entero = Cambia("ab\r\ncd", origen, destino);
      const std::string partido = Cambia("ab\r", origen, destino) + Cambia("\ncd", origen, destino);
      EXPECT_EQ(partido, entero);
      // Every other cut point too: no byte depends on its neighbours.
      const std::string texto = "l1\r\nl2\nl3\r\r\n\n";
      const std::string todo = Cambia(texto, origen, destino);
      for (size_t corte = 0; corte <= texto.size(); ++corte)
        EXPECT_EQ(Cambia(texto.substr(0, corte), origen, destino) +
                      Cambia(texto.substr(corte), origen, destino),
                  todo)
            << "cut at " << corte;
    }
  }
  EXPECT_EQ(Cambia("\r", LINEAS_WINDOWS, LINEAS_UNIX) + Cambia("\n", LINEAS_WINDOWS, LINEAS_UNIX),
            "\n");
}

TEST(CambiaFinLinea, ZeroOrNegativeCountWritesNothing) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(CambiaFinLinea("\n\n", 0, out, LINEAS_UNIX, LINEAS_WINDOWS), 0);
  EXPECT_EQ(CambiaFinLinea("\n\n", -5, out, LINEAS_UNIX, LINEAS_WINDOWS), 0);
  EXPECT_EQ(out[0], '#');
}

TEST(CambiaFinLinea, FullBlockOfLineFeedsFillsTwiceItsSize) {
  const std::string lfs(1024, '\n');
  std::string esperado;
  for (int i = 0; i < 1024; ++i) esperado += "\r\n";
  const std::string salida = Cambia(lfs, LINEAS_UNIX, LINEAS_WINDOWS);
  EXPECT_EQ(salida.size(), 2048u);
  EXPECT_EQ(salida, esperado);
}

TEST(CambiaFinLinea, EveryOtherByteIsCopiedUnchanged) {
  EXPECT_EQ(Cambia("\xC3\xA9\n", LINEAS_UNIX, LINEAS_WINDOWS), "\xC3\xA9\r\n");
  std::string todos;
  for (int b = 0; b < 256; ++b)
    if (b != '\n' && b != '\r') todos += static_cast<char>(b);
  for (int32_t origen : kEstilos)
    for (int32_t destino : kEstilos) {
      SCOPED_TRACE(std::string(Nombre(origen)) + " -> " + Nombre(destino));
      EXPECT_EQ(Cambia(todos, origen, destino), todos);
    }
}

TEST(CambiaFinLinea, EqualStylesGetNoSpecialTreatment) {
  const std::string texto = "a\r\nb\nc\rd";
  EXPECT_EQ(Cambia(texto, LINEAS_UNIX, LINEAS_UNIX), texto);
  EXPECT_EQ(Cambia(texto, LINEAS_MAC, LINEAS_MAC), texto);
  EXPECT_EQ(Cambia(texto, LINEAS_WINDOWS, LINEAS_WINDOWS), "a\r\nbc\r\nd");
}

// The run-copying loop against the byte-by-byte rule, on random text with many line breaks.
TEST(CambiaFinLinea, MatchesTheByteByByteRuleOnRandomText) {
  uint32_t semilla = 12345;
  auto azar = [&] {
    semilla = semilla * 1103515245u + 12345u;
    return semilla >> 16;
  };
  for (int ronda = 0; ronda < 200; ++ronda) {
    std::string texto;
    const size_t largo = azar() % 300;
    for (size_t i = 0; i < largo; ++i) {
      const uint32_t r = azar() % 8;
      texto += r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>(azar() % 256);
    }
    for (int32_t origen : kEstilos)
      for (int32_t destino : kEstilos) {
        std::string esperado;
        const char salto = origen == LINEAS_UNIX ? '\n' : '\r';
        for (char b : texto) {
          if (origen == LINEAS_WINDOWS && b == '\n') continue;
          if (b != salto) {
            esperado += b;
          } else {
            esperado += destino == LINEAS_UNIX ? "\n" : destino == LINEAS_MAC ? "\r" : "\r\n";
          }
        }
        ASSERT_EQ(Cambia(texto, origen, destino), esperado)
            << Nombre(origen) << " -> " << Nombre(destino) << " round " << ronda;
      }
  }
}

}  // namespace

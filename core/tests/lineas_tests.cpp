#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/lineas.h"
#include "core/tests/LineasReferencia.h"

namespace {

using lineas_testing::Referencia;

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

// What each sequence of the input becomes, worked by hand from the rules: a CR LF pair is one
// line break from every source; from CR LF every lone LF and CR is one too; from LF a lone CR is
// copied, from CR a lone LF is copied.
TEST(CambiaFinLinea, MixedLineEndingsForEveryPairOfStyles) {
  struct Caso {
    int32_t origen, destino;
    const char* crlf;
    const char* lf;
    const char* cr;
  };
  const Caso casos[] = {
      {LINEAS_UNIX, LINEAS_WINDOWS, "\r\n", "\r\n", "\r"},
      {LINEAS_UNIX, LINEAS_MAC, "\r", "\r", "\r"},
      {LINEAS_WINDOWS, LINEAS_UNIX, "\n", "\n", "\n"},
      {LINEAS_WINDOWS, LINEAS_MAC, "\r", "\r", "\r"},
      {LINEAS_MAC, LINEAS_UNIX, "\n", "\n", "\n"},
      {LINEAS_MAC, LINEAS_WINDOWS, "\r\n", "\n", "\r\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(Nombre(c.origen)) + " -> " + Nombre(c.destino));
    EXPECT_EQ(Cambia("a\r\nb", c.origen, c.destino), std::string("a") + c.crlf + "b");
    EXPECT_EQ(Cambia("a\nb", c.origen, c.destino), std::string("a") + c.lf + "b");
    EXPECT_EQ(Cambia("a\rb", c.origen, c.destino), std::string("a") + c.cr + "b");
    // All three in one text, and the sequences that look like pairs but are not.
    EXPECT_EQ(Cambia("x\r\ny\nz\rw", c.origen, c.destino),
              std::string("x") + c.crlf + "y" + c.lf + "z" + c.cr + "w");
    EXPECT_EQ(Cambia("\n\r", c.origen, c.destino), std::string(c.lf) + c.cr);
    EXPECT_EQ(Cambia("\r\r\n", c.origen, c.destino), std::string(c.cr) + c.crlf);
    EXPECT_EQ(Cambia("\r\n\n", c.origen, c.destino), std::string(c.crlf) + c.lf);
    EXPECT_EQ(Cambia("a\r", c.origen, c.destino), std::string("a") + c.cr);
  }
  // A CR LF file edited once on Linux keeps every line.
  EXPECT_EQ(Cambia("one\r\ntwo\nthree\r\n", LINEAS_WINDOWS, LINEAS_UNIX), "one\ntwo\nthree\n");
}

// Rewrites `texto` cut into the pieces that end at `cortes`, carrying from piece to piece.
std::string EnTrozos(const std::string& texto, const std::vector<size_t>& cortes, int32_t origen,
                     int32_t destino) {
  LineEndCarry carry;
  std::string salida;
  size_t desde = 0;
  std::vector<char> out(2 * texto.size() + 2, '#');
  for (size_t hasta : cortes) {
    const int32_t n = CambiaFinLinea(texto.data() + desde, static_cast<int32_t>(hasta - desde),
                                     out.data(), origen, destino, &carry);
    EXPECT_LE(static_cast<size_t>(n), 2 * (hasta - desde)) << "more than twice the piece";
    salida.append(out.data(), static_cast<size_t>(n));
    desde = hasta;
  }
  const int32_t n = FinishLineEnds(out.data(), origen, destino, &carry);
  salida.append(out.data(), static_cast<size_t>(n));
  EXPECT_FALSE(carry.after_cr);
  return salida;
}

TEST(CambiaFinLinea, PairsCutBetweenTwoCallsGiveTheUncutBytes) {
  for (int32_t origen : kEstilos) {
    for (int32_t destino : kEstilos) {
      SCOPED_TRACE(std::string(Nombre(origen)) + " -> " + Nombre(destino));
      // Every cut point of a text with every kind of sequence, each at the edge of a piece.
      const std::string texto = "l1\r\nl2\nl3\r\r\n\n\r\rx\r";
      const std::string todo = Cambia(texto, origen, destino);
      for (size_t corte = 0; corte <= texto.size(); ++corte) {
        EXPECT_EQ(EnTrozos(texto, {corte, texto.size()}, origen, destino), todo)
            << "cut at " << corte;
      }
      // A CR that ends one piece and an LF that starts the next, with pieces of one byte too.
      EXPECT_EQ(EnTrozos("ab\r\ncd", {3, 6}, origen, destino), Cambia("ab\r\ncd", origen, destino));
      EXPECT_EQ(EnTrozos("\r\n\r", {1, 2, 3}, origen, destino), Cambia("\r\n\r", origen, destino));
      EXPECT_EQ(EnTrozos("\r", {1}, origen, destino), Cambia("\r", origen, destino));
    }
  }
  EXPECT_EQ(EnTrozos("\r\n", {1, 2}, LINEAS_WINDOWS, LINEAS_UNIX), "\n");
  EXPECT_EQ(EnTrozos("\r\n", {1, 2}, LINEAS_UNIX, LINEAS_MAC), "\r");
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

// The in-place conversion never rewrites with equal styles; the rules hold all the same.
TEST(CambiaFinLinea, EqualStylesFollowTheSameRules) {
  const std::string texto = "a\r\nb\nc\rd";
  EXPECT_EQ(Cambia(texto, LINEAS_UNIX, LINEAS_UNIX), "a\nb\nc\rd");
  EXPECT_EQ(Cambia(texto, LINEAS_MAC, LINEAS_MAC), "a\rb\nc\rd");
  EXPECT_EQ(Cambia(texto, LINEAS_WINDOWS, LINEAS_WINDOWS), "a\r\nb\r\nc\r\nd");
}

// Random mixed text, whole and cut at random places, against the byte-by-byte rule.
TEST(CambiaFinLinea, MatchesTheByteByByteRuleOnRandomMixedTextCutAnywhere) {
  std::mt19937 azar(12345);
  std::uniform_int_distribution<int> clase(0, 7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int ronda = 0; ronda < 300; ++ronda) {
    std::string texto;
    const size_t largo = static_cast<size_t>(azar() % 300);
    for (size_t i = 0; i < largo; ++i) {
      const int r = clase(azar);
      texto += r == 0 ? "\n" : r == 1 ? "\r" : r == 2 ? "\r\n" : std::string(1, char(byte(azar)));
    }
    std::vector<size_t> cortes;
    for (size_t at = 0; at < texto.size();) {
      at = std::min(texto.size(), at + 1 + azar() % 40);
      cortes.push_back(at);
    }
    for (int32_t origen : kEstilos) {
      for (int32_t destino : kEstilos) {
        SCOPED_TRACE(std::string(Nombre(origen)) + " -> " + Nombre(destino) + " round " +
                     std::to_string(ronda));
        const std::string esperado = Referencia(texto, origen, destino);
        ASSERT_EQ(Cambia(texto, origen, destino), esperado);
        ASSERT_EQ(EnTrozos(texto, cortes, origen, destino), esperado);
      }
    }
  }
}

}  // namespace

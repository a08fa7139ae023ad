// The fast scan of CambiaFinLinea checked against the plain byte-by-byte rule on random text
// of every length around the scan's 16-byte steps, at every alignment.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/lineas.h"
#include "core/tests/LineasReferencia.h"

namespace {

using lineas_testing::Referencia;

TEST(CambiaFinLineaRapido, AgreesWithTheByteByByteRule) {
  std::mt19937 random(12345);
  const char alfabeto[] = {'\n', '\r', 'a', ' ', '\x80', '\xFF', '\x8A', '\x8D', '\x0B', '\0'};
  std::uniform_int_distribution<int> letra(0, sizeof alfabeto - 1);
  std::uniform_int_distribution<int> raro(0, 40);
  std::vector<char> buffer(2 * 2048 + 64);
  int checked = 0;
  for (int length = 0; length <= 300; ++length) {
    for (int offset : {0, 1, 7, 15}) {
      std::string in(static_cast<size_t>(length), 'x');
      // Sparse and dense line endings alike.
      const bool denso = length % 2 == 0;
      for (char& b : in) {
        if (denso || raro(random) == 0) b = alfabeto[letra(random)];
      }
      for (LineStyle origen : TiposLineasInt) {
        for (LineStyle destino : TiposLineasInt) {
          SCOPED_TRACE(std::to_string(length) + " at +" + std::to_string(offset) + ", " +
                       std::to_string(origen) + " -> " + std::to_string(destino));
          std::vector<char> copia(in.begin(), in.end());
          copia.insert(copia.begin(), static_cast<size_t>(offset), 'p');
          int32_t n = CambiaFinLinea(copia.data() + offset, length, buffer.data(), origen, destino);
          ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(n)),
                    Referencia(in, origen, destino));
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 301 * 4 * 9);
}

}  // namespace

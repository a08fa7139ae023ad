// The fast scan of CambiaFinLinea checked against the plain byte-by-byte rule on random text
// of every length around the scan's 16-byte steps, at every alignment.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "core/lineas.h"
#include "core/tests/LineEndReference.h"

namespace {

using line_testing::Reference;

void ExpectTheByteByByteRule() {
  std::mt19937 random(12345);
  const char alphabet[] = {'\n', '\r', 'a', ' ', '\x80', '\xFF', '\x8A', '\x8D', '\x0B', '\0'};
  std::uniform_int_distribution<int> letter(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> rare(0, 40);
  std::vector<char> buffer(2 * 2048 + 64);
  // What the texts must have held for the comparisons to reach the scan's both ways: a line
  // break after a run of 16 bytes or more without one (found inside a 16-byte step), and for
  // every pair of different styles a text that the rewrite changed.
  bool break_after_long_run = false;
  int changed[LINE_STYLE_COUNT][LINE_STYLE_COUNT] = {};
  for (int length = 0; length <= 300; ++length) {
    for (int offset : {0, 1, 7, 15}) {
      std::string in(static_cast<size_t>(length), 'x');
      // Sparse and dense line endings alike.
      const bool dense = length % 2 == 0;
      for (char& b : in) {
        if (dense || rare(random) == 0) b = alphabet[letter(random)];
      }
      const size_t first_break = in.find_first_of("\r\n");
      if (first_break != std::string::npos && first_break >= 16) break_after_long_run = true;
      for (LineStyle source : TiposLineasInt) {
        for (LineStyle target : TiposLineasInt) {
          SCOPED_TRACE(std::to_string(length) + " at +" + std::to_string(offset) + ", " +
                       std::to_string(source) + " -> " + std::to_string(target));
          std::vector<char> copy(in.begin(), in.end());
          copy.insert(copy.begin(), static_cast<size_t>(offset), 'p');
          int32_t n = CambiaFinLinea(copy.data() + offset, length, buffer.data(), source, target);
          const std::string want = Reference(in, source, target);
          ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(n)), want);
          if (want != in) ++changed[LineStyleIndex(source)][LineStyleIndex(target)];
        }
      }
    }
  }
  EXPECT_TRUE(break_after_long_run) << "no line break after 16 bytes without one";
  for (int source = 0; source < LINE_STYLE_COUNT; ++source) {
    for (int target = 0; target < LINE_STYLE_COUNT; ++target) {
      if (source == target) continue;
      EXPECT_GT(changed[source][target], 0)
          << TiposLineasStr[source] << " -> " << TiposLineasStr[target] << " never changed";
    }
  }
}

TEST(CambiaFinLineaScan, AgreesWithTheByteByByteRule) { ExpectTheByteByByteRule(); }

// CR LF into LF and LF into CR LF as on a processor without SSSE3, with no byte shuffles.
TEST(CambiaFinLineaScan, AgreesWithTheByteByByteRuleWithoutShuffles) {
  lineas_testing::SetShufflesAllowed(false);
  ExpectTheByteByByteRule();
  lineas_testing::SetShufflesAllowed(true);
}

}  // namespace

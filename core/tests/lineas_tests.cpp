#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/lineas.h"
#include "core/tests/LineEndReference.h"

namespace {

using line_testing::Reference;

std::string Rewrite(const std::string& in, int32_t source, int32_t target) {
  std::vector<char> out(2 * in.size() + 1, '#');
  const int32_t n =
      CambiaFinLinea(in.data(), static_cast<int32_t>(in.size()), out.data(), source, target);
  EXPECT_GE(n, 0);
  EXPECT_LE(static_cast<size_t>(n), 2 * in.size());
  // Nothing is written past the count returned.
  for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], '#') << i;
  return std::string(out.data(), static_cast<size_t>(n));
}

const char* Name(int32_t style) {
  switch (style) {
    case LINEAS_UNIX:
      return "UNIX";
    case LINEAS_WINDOWS:
      return "WINDOWS";
    case LINEAS_MAC:
      return "MAC";
  }
  return "?";
}

constexpr int32_t STYLES[] = {LINEAS_UNIX, LINEAS_WINDOWS, LINEAS_MAC};

// What each sequence of the input becomes, worked by hand from the rules: a CR LF pair is one
// line break from every source; from CR LF every lone LF and CR is one too; from LF a lone CR is
// copied, from CR a lone LF is copied.
TEST(CambiaFinLinea, MixedLineEndingsForEveryPairOfStyles) {
  struct Case {
    int32_t source, target;
    const char* crlf;
    const char* lf;
    const char* cr;
  };
  const Case cases[] = {
      {LINEAS_UNIX, LINEAS_WINDOWS, "\r\n", "\r\n", "\r"},
      {LINEAS_UNIX, LINEAS_MAC, "\r", "\r", "\r"},
      {LINEAS_WINDOWS, LINEAS_UNIX, "\n", "\n", "\n"},
      {LINEAS_WINDOWS, LINEAS_MAC, "\r", "\r", "\r"},
      {LINEAS_MAC, LINEAS_UNIX, "\n", "\n", "\n"},
      {LINEAS_MAC, LINEAS_WINDOWS, "\r\n", "\n", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.source)) + " -> " + Name(c.target));
    EXPECT_EQ(Rewrite("a\r\nb", c.source, c.target), std::string("a") + c.crlf + "b");
    EXPECT_EQ(Rewrite("a\nb", c.source, c.target), std::string("a") + c.lf + "b");
    EXPECT_EQ(Rewrite("a\rb", c.source, c.target), std::string("a") + c.cr + "b");
    // All three in one text, and the sequences that look like pairs but are not.
    EXPECT_EQ(Rewrite("x\r\ny\nz\rw", c.source, c.target),
              std::string("x") + c.crlf + "y" + c.lf + "z" + c.cr + "w");
    EXPECT_EQ(Rewrite("\n\r", c.source, c.target), std::string(c.lf) + c.cr);
    EXPECT_EQ(Rewrite("\r\r\n", c.source, c.target), std::string(c.cr) + c.crlf);
    EXPECT_EQ(Rewrite("\r\n\n", c.source, c.target), std::string(c.crlf) + c.lf);
    EXPECT_EQ(Rewrite("a\r", c.source, c.target), std::string("a") + c.cr);
  }
  // A CR LF file edited once on Linux keeps every line.
  EXPECT_EQ(Rewrite("one\r\ntwo\nthree\r\n", LINEAS_WINDOWS, LINEAS_UNIX), "one\ntwo\nthree\n");
}

// Rewrites `text` cut into the pieces that end at `cuts`, carrying from piece to piece.
std::string InPieces(const std::string& text, const std::vector<size_t>& cuts, int32_t source,
                     int32_t target) {
  LineEndCarry carry;
  std::string output;
  size_t start = 0;
  std::vector<char> out(2 * text.size() + 2, '#');
  for (size_t up_to : cuts) {
    const int32_t n = CambiaFinLinea(text.data() + start, static_cast<int32_t>(up_to - start),
                                     out.data(), source, target, &carry);
    EXPECT_LE(static_cast<size_t>(n), 2 * (up_to - start)) << "more than twice the piece";
    output.append(out.data(), static_cast<size_t>(n));
    start = up_to;
  }
  const int32_t n = FinishLineEnds(out.data(), source, target, &carry);
  output.append(out.data(), static_cast<size_t>(n));
  EXPECT_FALSE(carry.after_cr);
  return output;
}

TEST(CambiaFinLinea, PairsCutBetweenTwoCallsGiveTheUncutBytes) {
  for (int32_t source : STYLES) {
    for (int32_t target : STYLES) {
      SCOPED_TRACE(std::string(Name(source)) + " -> " + Name(target));
      // Every cut point of a text with every kind of sequence, each at the edge of a piece.
      const std::string text = "l1\r\nl2\nl3\r\r\n\n\r\rx\r";
      const std::string whole = Reference(text, source, target);
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(InPieces(text, {cut, text.size()}, source, target), whole) << "cut at " << cut;
      }
      // A CR that ends one piece and an LF that starts the next, with pieces of one byte too.
      const struct {
        std::string text;
        std::vector<size_t> cuts;
      } pieces[] = {{"ab\r\ncd", {3, 6}}, {"\r\n\r", {1, 2, 3}}, {"\r", {1}}};
      for (const auto& p : pieces) {
        EXPECT_EQ(InPieces(p.text, p.cuts, source, target), Reference(p.text, source, target))
            << p.cuts.size() << " pieces";
      }
    }
  }
  EXPECT_EQ(InPieces("\r\n", {1, 2}, LINEAS_WINDOWS, LINEAS_UNIX), "\n");
  EXPECT_EQ(InPieces("\r\n", {1, 2}, LINEAS_UNIX, LINEAS_MAC), "\r");
}

TEST(CambiaFinLinea, ZeroOrNegativeCountWritesNothing) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(CambiaFinLinea("\n\n", 0, out, LINEAS_UNIX, LINEAS_WINDOWS), 0);
  EXPECT_EQ(CambiaFinLinea("\n\n", -5, out, LINEAS_UNIX, LINEAS_WINDOWS), 0);
  EXPECT_EQ(out[0], '#');
}

TEST(CambiaFinLinea, FullBlockOfLineFeedsFillsTwiceItsSize) {
  const std::string lfs(1024, '\n');
  std::string expected;
  for (int i = 0; i < 1024; ++i) expected += "\r\n";
  const std::string output = Rewrite(lfs, LINEAS_UNIX, LINEAS_WINDOWS);
  EXPECT_EQ(output.size(), 2048u);
  EXPECT_EQ(output, expected);
}

TEST(CambiaFinLinea, EveryOtherByteIsCopiedUnchanged) {
  EXPECT_EQ(Rewrite("\xC3\xA9\n", LINEAS_UNIX, LINEAS_WINDOWS), "\xC3\xA9\r\n");
  std::string no_breaks;
  for (int b = 0; b < 256; ++b)
    if (b != '\n' && b != '\r') no_breaks += static_cast<char>(b);
  for (int32_t source : STYLES)
    for (int32_t target : STYLES) {
      SCOPED_TRACE(std::string(Name(source)) + " -> " + Name(target));
      EXPECT_EQ(Rewrite(no_breaks, source, target), no_breaks);
    }
}

// The in-place conversion never rewrites with equal styles; the rules hold all the same.
TEST(CambiaFinLinea, EqualStylesFollowTheSameRules) {
  const std::string text = "a\r\nb\nc\rd";
  EXPECT_EQ(Rewrite(text, LINEAS_UNIX, LINEAS_UNIX), "a\nb\nc\rd");
  EXPECT_EQ(Rewrite(text, LINEAS_MAC, LINEAS_MAC), "a\rb\nc\rd");
  EXPECT_EQ(Rewrite(text, LINEAS_WINDOWS, LINEAS_WINDOWS), "a\r\nb\r\nc\r\nd");
}

// Random mixed text, whole and cut at random places, against the byte-by-byte rule.
TEST(CambiaFinLinea, MatchesTheByteByByteRuleOnRandomMixedTextCutAnywhere) {
  std::mt19937 random_below(12345);
  std::uniform_int_distribution<int> code_page_class(0, 7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = static_cast<size_t>(random_below() % 300);
    for (size_t i = 0; i < length; ++i) {
      const int r = code_page_class(random_below);
      text += r == 0   ? "\n"
              : r == 1 ? "\r"
              : r == 2 ? "\r\n"
                       : std::string(1, char(byte(random_below)));
    }
    std::vector<size_t> cuts;
    for (size_t at = 0; at < text.size();) {
      at = std::min(text.size(), at + 1 + random_below() % 40);
      cuts.push_back(at);
    }
    for (int32_t source : STYLES) {
      for (int32_t target : STYLES) {
        SCOPED_TRACE(std::string(Name(source)) + " -> " + Name(target) + " round " +
                     std::to_string(round));
        const std::string expected = Reference(text, source, target);
        ASSERT_EQ(Rewrite(text, source, target), expected);
        ASSERT_EQ(InPieces(text, cuts, source, target), expected);
      }
    }
  }
}

}  // namespace

// The expected bytes that the other tests build from core/tests/golden/ checked on their own:
// against bytes worked by hand, and the tests' way of putting "JIS" text together against what
// iconv wrote for a whole text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/tests/Golden.h"
#include "testsupport/Bytes.h"

namespace {

using test_support::Hex;

std::string Fixture(const char* leaf) {
  std::ifstream in(std::string(QB_GOLDEN_DIR) + "/" + leaf, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GoldenBytes, AgreeWithBytesWorkedByHand) {
  const golden::Characters& table = golden::Characters::Get();
  ASSERT_TRUE(table.ok());
  struct Case {
    int row;
    std::string utf8, bytes;
  } cases[] = {
      {1, "caf\xC3\xA9", "caf\xE9"},                   // ISO-8859-1
      {15, "\xE2\x82\xAC", "\x80"},                    // Windows 1252
      {1, "\xE2\x82\xAC", "\x1A"},                     // no euro sign in ISO-8859-1
      {16, "A\xF0\x9F\x98\x80", std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8)},  // UNICODE
      {17, "\xE6\x97\xA5\xE6\x9C\xAC" "a", "\x1B$B\x46\x7C\x4B\x5C\x1B(B" "a"},     // JIS
      {17, "\x1B", "\x1A"},                            // an ESC of the text, in JIS
      {18, "\xE6\x97\xA5 \\~", "\x93\xFA \\~"},         // S-JIS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Hex(table.In(c.row, c.utf8)), Hex(c.bytes));
  }
  // S-JIS has no yen sign of its own: iconv writes a backslash, which reads back as one, so the
  // yen sign is lost, a substitute like any character the page lacks.
  EXPECT_EQ(table.Through(18, "\xC2\xA5"), "\x1A");
  EXPECT_EQ(table.Converted(18, 0, "a\xC2\xA5"), "a\x1A");
  EXPECT_FALSE(table.Has(18, U'\u00A5'));
}

TEST(GoldenBytes, JisTextIsPutTogetherAsIconvWritesItWhole) {
  const std::string utf8 = Fixture("jis.utf8");
  const std::string jis = Fixture("jis.txt");
  ASSERT_FALSE(utf8.empty());
  ASSERT_FALSE(jis.empty());
  EXPECT_EQ(Hex(golden::Characters::Get().In(golden::JIS_PAGE, utf8)), Hex(jis));
}

}  // namespace

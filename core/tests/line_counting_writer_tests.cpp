// The line breaks of converted text, counted sixteen bytes at a time as it is written, checked
// against a plain count of the whole text on random text cut at random places.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/codigos.h"
#include "core/line_counting_writer.h"
#include "core/lineas.h"
#include "platform/storage/File.h"
#include "testsupport/Files.h"

namespace {

using test_support::ReadFile;
using test_support::ScratchDir;

// The plain count: bytes `line_break`, or little-endian two-byte units of it from text[0].
int64_t PlainCount(const std::string& text, size_t end, char line_break, bool units) {
  int64_t breaks = 0;
  if (!units) {
    for (size_t i = 0; i < end; ++i) breaks += text[i] == line_break;
    return breaks;
  }
  for (size_t i = 0; i + 1 < end; i += 2) breaks += text[i] == line_break && text[i + 1] == 0;
  return breaks;
}

// Text of line breaks, NUL bytes and letters, dense or sparse, of any length.
std::string RandomText(std::mt19937* random, size_t length) {
  const char alphabet[] = {'\n', '\r', '\0', 'a', '\x0A', '\xFF'};
  std::uniform_int_distribution<int> letter(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> rare(0, 30);
  const bool dense = length % 2 == 0;
  std::string text(length, 'x');
  for (char& byte : text)
    if (dense || rare(*random) == 0) byte = alphabet[letter(*random)];
  return text;
}

TEST(CountLineBreaks, AgreesWithThePlainCount) {
  std::mt19937 random(4321);
  // Sixteen and thirty-two bytes at a time, and past the rounds after which the lanes are
  // summed.
  for (bool wide : {true, false}) {
  lineas_testing::SetAvx2Allowed(wide);
  for (size_t length : {0, 1, 2, 15, 16, 17, 31, 32, 33, 48, 63, 100, 4031, 4032, 4033, 8064,
                        8065, 8097, 20000}) {
    for (size_t offset : {0, 1, 2, 9}) {
      const std::string text = RandomText(&random, length + offset);
      for (char line_break : {'\n', '\r'}) {
        for (bool units : {false, true}) {
          SCOPED_TRACE(std::to_string(length) + " at +" + std::to_string(offset) +
                       (units ? " units" : " bytes") + (line_break == '\n' ? " LF" : " CR"));
          const std::string part = text.substr(offset);
          EXPECT_EQ(CountLineBreaks(part.data(), static_cast<int64_t>(part.size()), line_break,
                                    units),
                    PlainCount(part, part.size(), line_break, units));
        }
      }
    }
  }
  }
  lineas_testing::SetAvx2Allowed(true);
}

// Written in pieces of every size, odd ones among them (a unit cut between two writes), some
// copied in and some made in the file's own buffer: the line of a byte asked for before it is
// written is the line the whole text puts it on, and the file holds the text.
TEST(LineCountingWriter, TheLineOfAByteIsKnownWhenItIsWritten) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::mt19937 random(99);
  std::uniform_int_distribution<int> piece(0, 40);
  struct Case {
    LineStyle style;
    bool units;
  } cases[] = {{LINEAS_UNIX, false}, {LINEAS_WINDOWS, false}, {LINEAS_MAC, false},
               {LINEAS_UNIX, true},  {LINEAS_MAC, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + (c.units ? " units" : " bytes"));
    const char line_break = c.style == LINEAS_MAC ? '\r' : '\n';
    const std::string text = RandomText(&random, 30000);
    const std::string path = dir.File("out");
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    LineCountingWriter writer(&file, c.style, c.units);
    size_t done = 0;
    int asked = 0;
    bool in_place = false;
    while (done < text.size()) {
      const size_t count = std::min<size_t>(text.size() - done, piece(random));
      const char* next = text.data() + done;
      if (count > 0) {
        const auto at = static_cast<int32_t>(piece(random) % count);
        ASSERT_EQ(writer.LineOf(next, at), PlainCount(text, done + at, line_break, c.units) + 1)
            << "at " << done + at;
        ++asked;
      }
      in_place = !in_place;
      if (in_place) {
        char* window = writer.Window(static_cast<int32_t>(count));
        ASSERT_NE(window, nullptr);
        std::copy(next, next + count, window);
        ASSERT_EQ(writer.Commit(static_cast<int32_t>(count)), B_OK);
      } else {
        ASSERT_EQ(writer.Write(next, static_cast<int32_t>(count)), B_OK);
      }
      done += count;
    }
    EXPECT_EQ(writer.LineOf(nullptr, 0), PlainCount(text, text.size(), line_break, c.units) + 1);
    EXPECT_GT(asked, 1000);
    ASSERT_EQ(file.Flush(), B_OK);
    EXPECT_TRUE(ReadFile(path) == text);
  }
}

}  // namespace

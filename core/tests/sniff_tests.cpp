/*
 * Checks that the style of the first line break and the UTF-8 class of some bytes are judged
 * right, first for buffers in memory and then for files on disk. Tables of named cases drive both:
 * a row's bytes go straight to TipoLineas and JuegoCaracteres, or into a scratch file that
 * SniffFile and TipoFichero then read. The file rows put breaks and multi-byte sequences around
 * offset 255, where one block ends and the next begins. The remaining tests cover paths that must
 * be refused, where the outputs must keep what the caller put in them, and a symbolic link.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/sniff.h"
#include "testsupport/Files.h"

namespace {

// Takes ints so that values above 0x7F need no cast at the call, and appends them one by one so
// that a 0 becomes a real byte of the string. It also avoids "\x" escapes, which would swallow a
// following letter that happens to be a hex digit.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Plain ASCII without a line break changes neither verdict, so it only moves what follows it.
// After Filler(254) the next byte stands at offset 254, the last one of a 255-byte block.
std::string Filler(size_t n) { return std::string(n, 'a'); }

using test_support::ScratchDir;

// Writes `content` to the file `name` in `dir`; the file's path.
std::string WriteIn(const ScratchDir& dir, const std::string& name, const std::string& content) {
  const std::string path = dir.File(name);
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function that returns
  // a string cannot do.
  EXPECT_TRUE(test_support::WriteFile(path, content)) << path;
  return path;
}

struct BufferCase {
  const char* name;
  std::string bytes;
  int32_t line_style;
  uint32_t code_page_class;
};

}  // namespace

// The first break alone settles the line style: "a\n\rb" is LF although a CR follows, and
// "a\r\r\n" is CR because the byte after its first CR is another CR, not an LF.
TEST(SniffBuffer, LinesAndClassOfOneBuffer) {
  // Pure ASCII reads the same in UTF-8 and in the single-byte code pages, so its class stays
  // CODEPAGE_DESCONOCIDO. One valid multi-byte sequence makes it CODEPAGE_UTF8, provided that no
  // invalid one stands before or after it.
  const BufferCase cases[] = {
      {"empty", "", LINEAS_DESCONOCIDAS, CODEPAGE_DESCONOCIDO},
      {"ascii lf", "one\ntwo\n", LINEAS_UNIX, CODEPAGE_DESCONOCIDO},
      {"crlf then lf", "a\r\nb\nc\n", LINEAS_WINDOWS, CODEPAGE_DESCONOCIDO},
      {"lf then cr", "a\n\rb", LINEAS_UNIX, CODEPAGE_DESCONOCIDO},
      {"cr cr lf", "a\r\r\n", LINEAS_MAC, CODEPAGE_DESCONOCIDO},
      {"cr last byte", "abc\r", LINEAS_MAC, CODEPAGE_DESCONOCIDO},
      {"no break", "abc", LINEAS_DESCONOCIDAS, CODEPAGE_DESCONOCIDO},
      {"two-byte utf8", "caf" + Bytes({0xC3, 0xA9}) + "\n", LINEAS_UNIX, CODEPAGE_UTF8},
      // Three- and four-byte sequences, and the byte-order mark, show UTF-8 too.
      {"euro sign", Bytes({0xE2, 0x82, 0xAC}), LINEAS_DESCONOCIDAS, CODEPAGE_UTF8},
      {"bom", Bytes({0xEF, 0xBB, 0xBF}) + "x\r\n", LINEAS_WINDOWS, CODEPAGE_UTF8},
      {"cjk", Bytes({0xE6, 0x97, 0xA5}), LINEAS_DESCONOCIDAS, CODEPAGE_UTF8},
      {"emoji", Bytes({0xF0, 0x9F, 0x98, 0x80}), LINEAS_DESCONOCIDAS, CODEPAGE_UTF8},
      {"stray continuation", "a" + Bytes({0x93}) + Bytes({0xC3, 0xA9}), LINEAS_DESCONOCIDAS,
       CODEPAGE_NO_UTF8},
      // One invalid sequence anywhere makes the whole buffer not UTF-8.
      {"latin1 then utf8 in one buffer", Bytes({0xE9}) + "x" + Bytes({0xC3, 0xA9}),
       LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"latin1 each followed by ascii", Bytes({0xE9}) + "t" + Bytes({0xE8}) + "s",
       LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"lead as last byte", "ab" + Bytes({0xC3}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"three-byte cut by the end", Bytes({0xE2, 0x82}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"never-lead bytes with continuation", Bytes({0xC0, 0x80}), LINEAS_DESCONOCIDAS,
       CODEPAGE_NO_UTF8},
      {"c1 overlong", Bytes({0xC1, 0xBF}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"f5 lead", Bytes({0xF5, 0x80, 0x80, 0x80}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"surrogate", Bytes({0xED, 0xA0, 0x80}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"overlong three-byte", Bytes({0xE0, 0x80, 0x80}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"broken three-byte then good two-byte", Bytes({0xE2, 'x'}) + Bytes({0xC3, 0xA9}),
       LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
      {"good two-byte then latin1", Bytes({0xC3, 0xA9}) + "x" + Bytes({0xE9}),
       LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = static_cast<int32_t>(c.bytes.size());
    EXPECT_EQ(TipoLineas(c.bytes.data(), n), c.line_style);
    EXPECT_EQ(JuegoCaracteres(c.bytes.data(), n), c.code_page_class);
  }
}

TEST(SniffBuffer, NonPositiveCountMeansNoBytes) {
  // These bytes hold both a valid two-byte sequence and an LF, so a call that read them despite
  // the count would give a known style and class and fail here.
  const char bytes[] = "\xC3\xA9\n";
  for (int32_t n : {0, -1, -255}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(TipoLineas(bytes, n), LINEAS_DESCONOCIDAS);
    EXPECT_EQ(JuegoCaracteres(bytes, n), CODEPAGE_DESCONOCIDO);
  }
}

// Each file judged by SniffFile, which tells also whether it starts with a UTF-16 mark, and by
// TipoFichero alike. The UTF-16 cases are worked by hand: units in the mark's byte order (FF FE
// little-endian, FE FF big-endian).
TEST(TipoFichero, JudgesRealFiles) {
  const std::string e_acute = Bytes({0xC3, 0xA9});
  // 126 units are 252 bytes, and with the two bytes of the mark they fill offsets 0 to 253. The
  // unit 0D 0A that follows then has its first byte at 254 and its second at 255, in the next
  // block. Read as one unit it is 0x0A0D and no break, so the later 0A 00 decides: LF.
  std::string units126;
  // The explicit length keeps the NUL; built from the literal alone, the string would stop after
  // the 'a'.
  for (int i = 0; i < 126; ++i) units126 += std::string("a\0", 2);
  struct Case {
    const char* name;
    std::string content;
    int32_t line_style;
    uint32_t code_page_class;
    bool utf16_mark;
  };
  // Offsets show which block a byte falls in. With Filler(253), the euro sign's E2 and 82 stand at
  // 253 and 254 and its AC at 255, so two bytes have to wait for the next block. The row with 5000
  // filler bytes has its lone E9 at offset 5002: an early UTF-8 sequence must not end the reading.
  // Rows with a UTF-16 mark expect CODEPAGE_NO_UTF8, since the bytes FE and FF never occur in
  // UTF-8.
  const Case cases[] = {
      {"empty", "", LINEAS_DESCONOCIDAS, CODEPAGE_DESCONOCIDO, false},
      {"pure ascii lf, read to the end", Filler(1000) + "\n" + Filler(1000), LINEAS_UNIX,
       CODEPAGE_DESCONOCIDO, false},
      {"crlf first, lf later", "a\r\nb\nc\n", LINEAS_WINDOWS, CODEPAGE_DESCONOCIDO, false},
      {"lf at byte 280 of 300", Filler(279) + "\n" + Filler(20), LINEAS_UNIX,
       CODEPAGE_DESCONOCIDO, false},
      {"exactly 255 bytes", Filler(254) + "\n", LINEAS_UNIX, CODEPAGE_DESCONOCIDO, false},
      {"cr as last byte of the file", Filler(254) + "\r", LINEAS_MAC, CODEPAGE_DESCONOCIDO,
       false},
      // Class from the first block, line style from a later one.
      {"class early, break late", e_acute + Filler(600) + "\r\n", LINEAS_WINDOWS, CODEPAGE_UTF8,
       false},
      {"latin1 in block 1, utf8 only in block 2", Bytes({0xE9}) + Filler(300) + e_acute + "\n",
       LINEAS_UNIX, CODEPAGE_NO_UTF8, false},
      {"0x93 first", "x" + Bytes({0x93}) + e_acute + "\n", LINEAS_UNIX, CODEPAGE_NO_UTF8, false},
      {"three-byte first character", Bytes({0xE2, 0x82, 0xAC}) + " 5\n", LINEAS_UNIX,
       CODEPAGE_UTF8, false},
      // A CR LF pair cut by the block boundary is still CR LF.
      {"crlf across the boundary", Filler(254) + "\r\n" + "more\n", LINEAS_WINDOWS,
       CODEPAGE_DESCONOCIDO, false},
      {"cr at 255, then not lf", Filler(254) + "\rx\n", LINEAS_MAC, CODEPAGE_DESCONOCIDO, false},
      // A UTF-8 sequence cut by the block boundary is completed before it is judged.
      {"two-byte across the boundary", Filler(254) + e_acute + "\n", LINEAS_UNIX, CODEPAGE_UTF8,
       false},
      {"three-byte across the boundary", Filler(253) + Bytes({0xE2, 0x82, 0xAC}) + "\n",
       LINEAS_UNIX, CODEPAGE_UTF8, false},
      {"four-byte across the boundary", Filler(252) + Bytes({0xF0, 0x9F, 0x98, 0x80}) + "\n",
       LINEAS_UNIX, CODEPAGE_UTF8, false},
      {"broken sequence across the boundary", Filler(254) + Bytes({0xC3}) + "x\n", LINEAS_UNIX,
       CODEPAGE_NO_UTF8, false},
      {"lead as the very last byte of the file", Filler(254) + Bytes({0xC3}), LINEAS_DESCONOCIDAS,
       CODEPAGE_NO_UTF8, false},
      {"latin1 ends block 1, cut utf8 at boundary", Bytes({0xE9}) + Filler(253) + e_acute,
       LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8, false},
      {"utf8 early, latin1 far behind it", e_acute + Filler(5000) + Bytes({0xE9}) + "\n",
       LINEAS_UNIX, CODEPAGE_NO_UTF8, false},
      {"break in the third block", Filler(600) + "\n", LINEAS_UNIX, CODEPAGE_DESCONOCIDO, false},
      {"little-endian CR LF", Bytes({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0}), LINEAS_WINDOWS,
       CODEPAGE_NO_UTF8, true},
      {"big-endian CR LF", Bytes({0xFE, 0xFF, 0, 'a', 0, 0x0D, 0, 0x0A}), LINEAS_WINDOWS,
       CODEPAGE_NO_UTF8, true},
      {"little-endian LF", Bytes({0xFF, 0xFE, 'a', 0, 0x0A, 0}), LINEAS_UNIX, CODEPAGE_NO_UTF8,
       true},
      {"little-endian CR", Bytes({0xFF, 0xFE, 0x0D, 0, 'b', 0}), LINEAS_MAC, CODEPAGE_NO_UTF8,
       true},
      // Bytes 0D 0A that make the one unit 0x0A0D are no line break.
      {"a unit of the bytes CR LF", Bytes({0xFF, 0xFE, 0x0D, 0x0A, 'x', 0, 0x0A, 0}), LINEAS_UNIX,
       CODEPAGE_NO_UTF8, true},
      {"big-endian, a unit of the bytes LF NUL", Bytes({0xFE, 0xFF, 0x0A, 0, 0, 0x0D, 0, 'x'}),
       LINEAS_MAC, CODEPAGE_NO_UTF8, true},
      {"a unit cut by the block boundary",
       "\xFF\xFE" + units126 + Bytes({0x0D, 0x0A, 'x', 0, 0x0A, 0}), LINEAS_UNIX,
       CODEPAGE_NO_UTF8, true},
      {"CR as the last unit", Bytes({0xFF, 0xFE, 'a', 0, 0x0D, 0}), LINEAS_MAC, CODEPAGE_NO_UTF8,
       true},
      {"no line break", Bytes({0xFF, 0xFE, 'a', 0}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8, true},
      {"the mark alone", Bytes({0xFF, 0xFE}), LINEAS_DESCONOCIDAS, CODEPAGE_NO_UTF8, true},
      // Without a mark, NUL bytes or not, bytes are judged one by one as ever.
      {"NUL bytes and no mark", Bytes({'a', 0, 0x0D, 0, 0x0A, 0}), LINEAS_MAC,
       CODEPAGE_DESCONOCIDO, false},
      {"a lone FF", Bytes({0xFF}) + "\r\n", LINEAS_WINDOWS, CODEPAGE_NO_UTF8, false},
      {"FE FE is no mark", Bytes({0xFE, 0xFE, 0x0A}), LINEAS_UNIX, CODEPAGE_NO_UTF8, false},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BEntry entry(WriteIn(dir, "f.txt", c.content).c_str());
    int32_t line_style = -7;
    uint32_t code_page_class = 7;
    // Starts as the opposite of what is expected, so SniffFile has to write it in every row, also
    // where the answer is false.
    bool utf16_mark = !c.utf16_mark;
    ASSERT_TRUE(SniffFile(entry, &line_style, &code_page_class, &utf16_mark));
    EXPECT_EQ(line_style, c.line_style);
    EXPECT_EQ(code_page_class, c.code_page_class);
    EXPECT_EQ(utf16_mark, c.utf16_mark);
    // Set back so that TipoFichero cannot pass on the answers that SniffFile left in the same
    // variables.
    line_style = -7;
    code_page_class = 7;
    ASSERT_TRUE(TipoFichero(entry, &line_style, &code_page_class));
    EXPECT_EQ(line_style, c.line_style);
    EXPECT_EQ(code_page_class, c.code_page_class);
  }
}

// SniffFile leaves its mark output alone too.
TEST(TipoFichero, NotOpenableLeavesOutputsAlone) {
  ScratchDir dir;
  std::string unreadable = WriteIn(dir, "secret.txt", "x\n");
  // Without any permission bit the owner cannot open the file for reading either.
  chmod(unreadable.c_str(), 0);
  std::string fifo = dir.path() + "/pipe";
  // Opening a FIFO for reading normally waits until a writer comes. None ever does here, so a
  // plain blocking open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sock = dir.path() + "/sock";
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // Binding is what creates the socket's entry in the directory; nothing needs to listen on it,
  // because the case only tries to open the path as a file.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case { const char* name; std::string path; bool skip_as_root; };
  const Case cases[] = {
      {"missing", dir.path() + "/missing.txt", false},
      {"unreadable", unreadable, true},  // root reads it anyway
      {"directory", dir.path(), false},
      {"fifo without writer never blocks", fifo, false},
      {"socket", sock, false},
      {"character device", "/dev/zero", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this row is left out for root, whom permission bits do not stop; the other rows hold
    // for every user.
    if (c.skip_as_root && geteuid() == 0) continue;
    BEntry entry(c.path.c_str());
    // Arbitrary values that no verdict is expected to give, so that a write before the refusal
    // shows up.
    int32_t line_style = 12345;
    uint32_t code_page_class = 67890;
    EXPECT_FALSE(TipoFichero(entry, &line_style, &code_page_class));
    EXPECT_EQ(line_style, 12345);
    EXPECT_EQ(code_page_class, 67890u);
    // The other two outputs are not set again: TipoFichero must have left them at 12345 and 67890,
    // and SniffFile has to leave them so once more. The mark starts as true because a function
    // that cleared its outputs first would turn it to false.
    bool utf16_mark = true;
    EXPECT_FALSE(SniffFile(entry, &line_style, &code_page_class, &utf16_mark));
    EXPECT_TRUE(utf16_mark);
    EXPECT_EQ(line_style, 12345);
    EXPECT_EQ(code_page_class, 67890u);
  }
  close(s);
}

// The link is judged by the content of its target, here CR LF.
TEST(TipoFichero, FollowsALinkToItsFile) {
  ScratchDir dir;
  std::string target = WriteIn(dir, "real.txt", "a\r\nb\r\n");
  std::string link = dir.File("link.txt");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // With false the entry stands for the link itself and is not resolved here, so following it is
  // left to the opening inside TipoFichero.
  BEntry entry(link.c_str(), false);
  int32_t line_style = 0;
  uint32_t code_page_class = 0;
  ASSERT_TRUE(TipoFichero(entry, &line_style, &code_page_class));
  EXPECT_EQ(line_style, LINEAS_WINDOWS);
}

// The resource block appended to the image, read back from build/bin/Quillbyte field by field.
// The expected offsets, sizes and the check sum were worked out by hand from the block's layout:
// header 0x44 bytes, index section 0x600, reserved section 0x168, then the data (1024 + 256 +
// 35 + 37 + 680 + 4 = 2036 bytes from 0x7AC, so up to 0xFA0), then the 215-byte info table.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/IconPng.h"
#include "host/Icons.h"
#include "host/Resources.h"
#include "platform/filemanager/ImageResources.h"
#include "testsupport/Child.h"
#include "platform/filemanager/tests/ElfFile.h"
#include "platform/interface/Palette.h"
#include "testsupport/Files.h"

namespace {

using qb::resources::Resource;
using qb::resources::ResourceBlock;

// A file that cannot be opened gives an empty vector, not an error, so callers check the size, or
// something that depends on it, before they index into the result.
std::vector<uint8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Does no bounds check: at + 3 must lie inside bytes. The top byte is cast before its shift
// because it would otherwise be shifted as a signed int, and a value of 0x80 or more would reach
// the sign bit.
uint32 Le32(const std::vector<uint8>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32>(bytes[at + 3]) << 24;
}

// Where the ELF image ends, from its own headers: the furthest of the header tables and the
// contents of the sections that occupy the file.
uint64 ElfEnd(const test_elf::ElfFile& elf) {
  const Elf64_Ehdr& h = elf.header();
  // The counts are widened to 64 bits before the multiplication, so the table sizes are worked out
  // in the same width as the file offsets they are added to.
  uint64 end = std::max<uint64>(h.e_shoff + uint64{h.e_shnum} * h.e_shentsize,
                                h.e_phoff + uint64{h.e_phnum} * h.e_phentsize);
  for (const Elf64_Shdr& s : elf.Sections()) {
    // A SHT_NOBITS section such as .bss has a size in memory but no bytes in the file; counting it
    // could put the end beyond the real one.
    if (s.sh_type != SHT_NOBITS) end = std::max<uint64>(end, s.sh_offset + s.sh_size);
  }
  return end;
}

// Cuts the block out of the built image for the tests. The placement is computed here from the ELF
// headers and not by the reader under test, so a wrong placement in the reader shows up as a
// difference. A failed assertion in SetUp keeps the test body from running on a missing block.
class BlockTest : public testing::Test {
 protected:
  void SetUp() override {
    file_ = ReadBytes(QB_IMAGE);
    test_elf::ElfFile elf(QB_IMAGE);
    ASSERT_TRUE(elf.ok());
    uint64 end = ElfEnd(elf);
    // Rounds up to a multiple of 4096, leaving an exact multiple alone: 4097 gives 8192 / 4096 *
    // 4096 = 8192, while 4096 gives 8191 / 4096 * 4096 = 4096.
    placement_ = (end + 4095) / 4096 * 4096;
    // Must hold before the assign below, which would otherwise start its range at or past the end
    // of the file.
    ASSERT_LT(placement_, file_.size());
    elf_end_ = end;
    block_.assign(file_.begin() + static_cast<long>(placement_), file_.end());
  }

  std::vector<uint8> file_;
  std::vector<uint8> block_;
  uint64 elf_end_ = 0;
  uint64 placement_ = 0;
};

TEST_F(BlockTest, StartsAtTheNextPageAfterTheImageAndEndsWithTheTerminatingWord) {
  EXPECT_EQ(placement_ % 4096, 0u);
  // The gap between the ELF image and the block is zero filled; the loop runs zero times when the
  // image ends exactly on a page.
  for (uint64 i = elf_end_; i < placement_; ++i) ASSERT_EQ(file_[i], 0) << "at " << i;
  // The block runs to the end of the file, so bytes appended after the info table would fail here
  // too.
  ASSERT_EQ(block_.size(), 0xFA0u + 215u);
  // The info table closes with two words: the check sum at its byte 207 and this zero at byte 211,
  // which makes 215 bytes.
  EXPECT_EQ(Le32(block_, block_.size() - 4), 0u);

  ResourceBlock read;
  ASSERT_EQ(qb::resources::ReadImageResources(QB_IMAGE, &read), B_OK);
  EXPECT_EQ(read.placement, placement_);
}

TEST_F(BlockTest, HeaderAndIndexSectionHoldTheirWords) {
  struct Word {
    uint32 offset;
    uint32 value;
  };
  // Index entries are 12 bytes apart from 0xC8, and each data offset is the one before plus its
  // size: 0x7AC + 1024 = 0xBAC, + 256 = 0xCAC, + 35 = 0xCCF, + 37 = 0xCF4, + 680 = 0xF9C, + 4 =
  // 0xFA0, where the info table starts. Changing one resource's size therefore moves the offsets
  // after it.
  const Word words[] = {
      {0x00, 0x444F1000}, {0x04, 6}, {0x08, 0x44}, {0x0C, 0x644},
      {0x44, 0x44}, {0x48, 0x600}, {0x50, 0x644}, {0x54, 0x168}, {0xBC, 0xFA0}, {0xC0, 215},
      // Index entries: data offset, size, zero.
      {0xC8, 0x7AC}, {0xCC, 1024}, {0xD0, 0},
      {0xD4, 0xBAC}, {0xD8, 256}, {0xDC, 0},
      {0xE0, 0xCAC}, {0xE4, 35}, {0xE8, 0},
      {0xEC, 0xCCF}, {0xF0, 37}, {0xF4, 0},
      {0xF8, 0xCF4}, {0xFC, 680}, {0x100, 0},
      {0x104, 0xF9C}, {0x108, 4}, {0x10C, 0},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.offset);
    EXPECT_EQ(Le32(block_, w.offset), w.value);
  }
  // The 13 words from 0x10 up to the index section at 0x44 are plain zeros and do not follow the
  // pattern of the unused words further on.
  for (uint32 o = 0x10; o < 0x44; o += 4) EXPECT_EQ(Le32(block_, o), 0u) << o;
}

TEST_F(BlockTest, UnusedWordsHoldThePatternOfTheirOffset) {
  // These are the third words of the records at 0x44 and 0xBC. Unlike the third word of a used
  // index entry, which is zero, they carry the pattern.
  std::vector<uint32> unused = {0x4C, 0xC4};
  for (uint32 o = 0x58; o < 0xBC; o += 4) unused.push_back(o);  // the 25 words
  // Six used entries of 12 bytes end at 0xC8 + 72 = 0x110, and the section has room for 117 up to
  // 0x644.
  for (uint32 o = 0x110; o < 0x644; o += 4) unused.push_back(o);  // entries 7 to 117
  for (uint32 o = 0x644; o < 0x7AC; o += 4) unused.push_back(o);  // the reserved section
  // Guards the loops' bounds: 2 + 25 + 333 + 90 = 450 words. A slip in a bound would otherwise
  // quietly test fewer words.
  ASSERT_EQ(unused.size(), 2u + 25u + (117u - 6u) * 3u + 0x168u / 4u);
  for (uint32 o : unused) {
    // The value depends on the word's number modulo 3, counted from the start of the block: 0x58
    // is word 22 and holds 0x3E9, 0x5C is word 23 and holds 0, 0x60 is word 24 and holds
    // 0xFFFFFFFF.
    const uint32 expected = o / 4 % 3 == 0 ? 0xFFFFFFFF : o / 4 % 3 == 1 ? 0x3E9 : 0;
    ASSERT_EQ(Le32(block_, o), expected) << "at " << o;
  }
}

TEST_F(BlockTest, InfoTableReadsBackWithItsCheckSum) {
  // Type codes are stored little-endian: 'ICON' as 4E 4F 43 49.
  const uint8 icon_code[] = {0x4E, 0x4F, 0x43, 0x49};
  EXPECT_EQ(std::memcmp(block_.data() + 0xFA0, icon_code, 4), 0);
  // The sum covers the 207 bytes of the table that come before it, so a change to a type, id,
  // index or name changes this constant as well.
  EXPECT_EQ(Le32(block_, 0xFA0 + 207), 0x036F8827u);

  ResourceBlock read;
  ASSERT_EQ(qb::resources::ParseResourceBlock(block_.data(), block_.size(), &read), B_OK);
  EXPECT_EQ(read.count, 6u);
  EXPECT_EQ(read.check_sum, 0x036F8827u);
  struct Expected {
    uint32 type;
    int32 id;
    int32 index;
    const char* name;
    size_t size;
  };
  // The order is that of the table. Ids repeat between types, while index runs from 1 to 6 and
  // matches the order of the data in the block.
  const Expected expected[] = {
      {0x49434F4E, 1, 1, "BEOS:L:STD_ICON", 1024}, {0x4D49434E, 2, 2, "BEOS:M:STD_ICON", 256},
      {0x4D494D53, 2, 3, "BEOS:TYPE", 35},         {0x4D494D53, 1, 4, "BEOS:APP_SIG", 37},
      {0x41505056, 1, 5, "BEOS:APP_VERSION", 680}, {0x41505046, 1, 6, "BEOS:APP_FLAGS", 4},
  };
  // Asserted and not just expected, since the loop indexes read.resources by the length of
  // expected.
  ASSERT_EQ(read.resources.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const Resource& r = read.resources[i];
    EXPECT_EQ(r.type, expected[i].type);
    EXPECT_EQ(r.id, expected[i].id);
    EXPECT_EQ(r.index, expected[i].index);
    EXPECT_EQ(r.name, expected[i].name);
    EXPECT_EQ(r.data.size(), expected[i].size);
  }
}

TEST_F(BlockTest, ResourcesHoldTypeSignatureVersionAndFlags) {
  ResourceBlock read;
  ASSERT_EQ(qb::resources::ParseResourceBlock(block_.data(), block_.size(), &read), B_OK);
  // A resource that is not found becomes the text "missing", so the comparison fails with a
  // readable message and no null pointer is followed.
  auto text = [&](const char* name) {
    const Resource* r = read.Find(name);
    return r ? std::string(r->data.begin(), r->data.end()) : std::string("missing");
  };
  // The explicit length of 35 keeps the closing NUL in the expected string: 34 characters and the
  // NUL are all part of the resource's data.
  EXPECT_EQ(text("BEOS:TYPE"), std::string("application/x-vnd.Be-elfexecutable\0", 35));
  // A full stop where the launch's signature has a hyphen.
  EXPECT_EQ(text("BEOS:APP_SIG"), std::string("application/x-kestrelworks.Quillbyte\0", 37));
  EXPECT_EQ(text("BEOS:APP_FLAGS"), std::string(4, '\0'));

  const Resource* version = read.Find("BEOS:APP_VERSION");
  ASSERT_NE(version, nullptr);
  ASSERT_EQ(version->data.size(), 680u);
  // Five little-endian words fill bytes 0 to 19, which is why the check for zeros below starts at
  // byte 20.
  const uint32 numbers[] = {2, 0, 0, 0, 0};  // 2.0.0, development, internal 0
  for (size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(Le32(version->data, 4 * i), numbers[i]);
  // Both texts empty, and the system's record all zero.
  for (size_t i = 20; i < 680; ++i) ASSERT_EQ(version->data[i], 0) << "at " << i;
}

TEST_F(BlockTest, IconsArePaletteIndicesOfTheirSizes) {
  ResourceBlock read;
  ASSERT_EQ(qb::resources::ParseResourceBlock(block_.data(), block_.size(), &read), B_OK);
  // Looked up by type and id here, not by name as in the test above; the large icon has id 1 and
  // the small one id 2.
  const Resource* large = read.Find(qb::host::ICON_TYPE, 1);
  const Resource* small = read.Find(qb::host::MINI_ICON_TYPE, 2);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(large->data, qb::host::LargeIcon());
  EXPECT_EQ(small->data, qb::host::SmallIcon());
  for (const Resource* icon : {large, small}) {
    const int size = icon == large ? 32 : 16;
    SCOPED_TRACE(size);
    // Transparent corners around a picture that is not.
    EXPECT_EQ(icon->data[0], 255);
    EXPECT_EQ(icon->data[size - 1], 255);
    EXPECT_EQ(icon->data[size * size - 1], 255);
    size_t opaque = 0;
    for (uint8 p : icon->data) opaque += p != 255;
    // More than a quarter of the pixels must be drawn: over 256 of 1024 for the large icon, over
    // 64 of 256 for the small one. An icon left blank fails.
    EXPECT_GT(opaque, icon->data.size() / 4);
  }
}

TEST_F(BlockTest, DamagedBlocksAreRefused) {
  // Each case changes one byte (or cuts the block there); with resum the info table's check sum
  // is made right again, so that the damage itself must be noticed.
  struct Case {
    const char* name;
    size_t at;
    uint8 value;
    bool cut;
    bool resum;
  };
  const size_t info = 0xFA0;
  // Values are chosen against the intact bytes. At 0xC9 the offset 0x7AC becomes 0x70AC, and at
  // 0xCD the size 0x400 becomes 0x7000, both beyond the 4215-byte block. A name length of 15
  // covers the letters of "BEOS:L:STD_ICON" but not its NUL. At info + 46 the second resource's
  // index 2 becomes 1, which the first already has.
  const Case cases[] = {
      {"magic", 1, 0x11, false, false},
      {"index offset", 0x08, 0x48, false, false},
      {"info table offset", 0xBC, 0xA4, false, false},
      {"a data offset past the end", 0xC9, 0x70, false, false},
      {"a data size past the end", 0xCD, 0x70, false, false},
      {"a name byte", info + 15, 'X', false, false},
      {"the check sum", info + 207, 0x28, false, false},
      {"the terminating word", info + 211, 0x01, false, false},
      {"a name length past the table", info + 12, 0xF0, false, true},
      {"a name without its NUL", info + 12, 15, false, true},
      {"an index past the last resource", info + 8, 7, false, true},
      {"an index of 0", info + 8, 0, false, true},
      {"the same index twice", info + 46, 1, false, true},
      {"cut in the info table", info + 100, 0, true, false},
      {"cut in the data", 0x900, 0, true, false},
      {"cut in the header", 10, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8> damaged = block_;
    if (c.cut) {
      damaged.resize(c.at);
    } else {
      // If the byte already had the new value, nothing would be damaged and the case would prove
      // nothing; this catches a case gone stale after a layout change.
      ASSERT_NE(damaged[c.at], c.value);
      damaged[c.at] = c.value;
    }
    // Used only with cases that keep the block whole: after a cut the info table may lie past the
    // end of damaged.
    if (c.resum) {
      uint32 sum = qb::resources::InfoTableCheckSum(damaged.data() + info, 207);
      for (int i = 0; i < 4; ++i) damaged[info + 207 + i] = static_cast<uint8>(sum >> (8 * i));
    }
    ResourceBlock read;
    // The 99 is a marker. It must survive the call, which shows that a refused block leaves the
    // caller's count as it was.
    read.count = 99;
    EXPECT_EQ(qb::resources::ParseResourceBlock(damaged.data(), damaged.size(), &read), B_BAD_DATA);
    EXPECT_EQ(read.count, 99u);
  }
}

// The PNG files for the icon theme decode to the palette's colours of the icons' indices.
TEST(IconPngTest, FilesHoldThePaletteColoursOfTheIcons) {
  struct Case {
    const char* file;
    int size;
    std::vector<uint8> pixels;
  };
  const Case cases[] = {
      {QB_ICON_DIR "/32x32/quillbyte.png", 32, qb::host::LargeIcon()},
      {QB_ICON_DIR "/16x16/quillbyte.png", 16, qb::host::SmallIcon()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8> png = ReadBytes(c.file);
    // The least a file can hold: the 8-byte signature, IHDR with 13 bytes of data in 25, and 12
    // bytes of framing each for IDAT and IEND.
    ASSERT_GT(png.size(), 8u + 25u + 12u + 12u);
    const uint8 signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(std::memcmp(png.data(), signature, 8), 0);
    // Chunks: length, type, data, check of type and data.
    std::vector<uint8> packed;
    std::vector<std::string> types;
    size_t at = 8;
    // Twelve bytes are a chunk's length, type and check without data, so the fields read at the
    // top of the loop are inside the file.
    while (at + 12 <= png.size()) {
      // PNG stores its numbers with the highest byte first, the reverse of what Le32 reads.
      uint32 length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
      // Has to come before the check value and the data are read, because length is taken from the
      // file.
      ASSERT_LE(at + 12 + length, png.size());
      std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
      types.push_back(type);
      uint32 stored = png[at + 8 + length] << 24 | png[at + 9 + length] << 16 |
                      png[at + 10 + length] << 8 | png[at + 11 + length];
      // The CRC covers the four type bytes and the data but not the length field, hence the start
      // at at + 4 and the size length + 4.
      EXPECT_EQ(crc32(0, png.data() + at + 4, length + 4), stored) << type;
      if (type == "IHDR") {
        // Width and height as big-endian words, then 8 bits a channel, colour type 6 (RGB with
        // alpha), and zeros for compression, filter method and no interlacing. Only the lowest
        // byte of each dimension is filled in, enough for sizes up to 255.
        const uint8 header[] = {0, 0, 0, static_cast<uint8>(c.size), 0, 0, 0,
                                static_cast<uint8>(c.size), 8, 6, 0, 0, 0};
        ASSERT_EQ(length, 13u);
        EXPECT_EQ(std::memcmp(png.data() + at + 8, header, 13), 0);
      }
      // The data of several IDAT chunks forms one zlib stream, so the pieces are joined in file
      // order and unpacked together after the loop.
      if (type == "IDAT") packed.insert(packed.end(), png.begin() + static_cast<long>(at + 8),
                                        png.begin() + static_cast<long>(at + 8 + length));
      at += 12 + length;
    }
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    // Each row is one filter byte and four bytes a pixel: 32 * (1 + 128) = 4128 bytes for the
    // large icon, 16 * (1 + 64) = 1040 for the small one.
    uLongf raw_size = static_cast<uLongf>(c.size) * (1 + 4 * c.size);
    std::vector<uint8> raw(raw_size);
    ASSERT_EQ(uncompress(raw.data(), &raw_size, packed.data(), packed.size()), Z_OK);
    // uncompress writes the unpacked length back to raw_size and also returns Z_OK for a shorter
    // stream, so the length is checked separately.
    ASSERT_EQ(raw_size, raw.size());
    for (int y = 0; y < c.size; ++y) {
      // Filter 0 means the row's bytes are the pixel values themselves; with another filter the
      // comparison below would need them reconstructed first.
      ASSERT_EQ(raw[y * (1 + 4 * c.size)], 0) << "filter of row " << y;
      for (int x = 0; x < c.size; ++x) {
        rgb_color colour = SystemPaletteColor(c.pixels[y * c.size + x]);
        const uint8* p = &raw[y * (1 + 4 * c.size) + 1 + 4 * x];
        // The outer parentheses keep the commas of the braced colour from being taken as
        // separators between macro arguments.
        ASSERT_EQ((rgb_color{p[0], p[1], p[2], p[3]}), colour) << x << "," << y;
      }
    }
  }
}

TEST(PaletteTest, HoldsGreysACubeAndATransparentLastIndex) {
  struct Case {
    uint8 index;
    rgb_color colour;
  };
  // Worked by hand from the palette's layout: grey i is i * 255 / 31; cube index
  // 32 + 36 r + 6 g + b has components 51 r, 51 g, 51 b.
  const Case cases[] = {
      {0, {0, 0, 0, 255}},          {31, {255, 255, 255, 255}}, {16, {131, 131, 131, 255}},
      {32, {0, 0, 0, 255}},         {247, {255, 255, 255, 255}}, {32 + 36 * 5, {255, 0, 0, 255}},
      {32 + 6 * 5, {0, 255, 0, 255}}, {32 + 5, {0, 0, 255, 255}}, {255, {255, 255, 255, 0}},
  };
  // Grey 16 shows that the division drops the fraction: 16 * 255 / 31 is 4080 / 31, so 131. Index
  // 247 is 32 + 180 + 30 + 5, the last corner of the cube, and gives white like grey 31.
  for (const Case& c : cases) {
    // Cast so that the trace shows a number; a uint8 would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.index));
    EXPECT_EQ(SystemPaletteColor(c.index), c.colour);
  }
}

}  // namespace

namespace {

// An open that fails leaves the stream in a failed state, so the write does nothing and the result
// is false.
bool WriteBytes(const std::string& path, const std::vector<uint8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Two answers are told apart: B_ENTRY_NOT_FOUND for a missing file or an ELF file with nothing
// appended, and B_BAD_DATA for a file that is no ELF image or whose header, padding or block is
// damaged.
TEST(ReadImageResourcesTest, RefusesWhatIsNotAnImageWithItsBlock) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::vector<uint8> image = ReadBytes(QB_IMAGE);
  ASSERT_GT(image.size(), 4096u);
  // Losing just the last byte breaks the terminating word and is enough for the block to be
  // refused.
  const std::vector<uint8> cut(image.begin(), image.end() - 1);
  std::vector<uint8> padded = image;
  // The zero padding before the block, which starts 0xFA0 + 215 bytes before the end. Where the
  // image's own end falls on its alignment there is no padding, and no such case.
  const uint64 block_start = image.size() - 0xFA0 - 215;
  uint64 image_end = 0;
  uint64 alignment = 1;
  ASSERT_EQ(qb::resources::ElfImageEnd(image, &image_end, &alignment), B_OK);
  const bool has_padding = image_end < block_start;
  if (has_padding) padded[block_start - 1] = 1;
  // e_ehsize (bytes 52 and 53 of a 64-bit header) damaged: too large, so that the image would
  // seem to end past the file, and too small for the header itself.
  auto with_header_size = [](std::vector<uint8> bytes, uint16 size) {
    bytes[52] = static_cast<uint8>(size & 0xFF);
    bytes[53] = static_cast<uint8>(size >> 8);
    return bytes;
  };
  // The image's header alone, with no header tables (e_phnum at 56, e_shnum at 60), then a few
  // bytes: an ELF image of 64 bytes with something after it.
  std::vector<uint8> bare(image.begin(), image.begin() + 64);
  // With both counts zero no header table adds to the image's extent, which leaves the header size
  // to decide where the image ends.
  bare[56] = bare[57] = bare[60] = bare[61] = 0;
  bare.insert(bare.end(), 200, 0xAB);
  ASSERT_TRUE(WriteBytes(scratch.File("huge header"), with_header_size(image, 0xFFFF)));
  ASSERT_TRUE(WriteBytes(scratch.File("short header"), with_header_size(image, 16)));
  ASSERT_TRUE(WriteBytes(scratch.File("bare header"), bare));
  // The bare file is 64 + 200 = 264 bytes long, so a header size of 65535 runs far past its end.
  ASSERT_TRUE(WriteBytes(scratch.File("huge bare header"), with_header_size(bare, 0xFFFF)));
  ASSERT_TRUE(WriteBytes(scratch.File("cut"), cut));
  ASSERT_TRUE(WriteBytes(scratch.File("padded"), padded));
  ASSERT_TRUE(test_support::WriteFile(scratch.File("text"), "not an image\n"));
  struct Case {
    const char* name;
    std::string path;
    status_t status;
  };
  const Case cases[] = {
      {"no such file", scratch.File("missing"), B_ENTRY_NOT_FOUND},
      {"an ELF file without a block", QB_ADD_RESOURCES, B_ENTRY_NOT_FOUND},
      {"not an ELF file", scratch.File("text"), B_BAD_DATA},
      {"the block cut short", scratch.File("cut"), B_BAD_DATA},
      {"something in the padding", scratch.File("padded"), B_BAD_DATA},
      {"a header size past the image", scratch.File("huge header"), B_BAD_DATA},
      {"a header size short of the header", scratch.File("short header"), B_BAD_DATA},
      {"a bare header and no block after it", scratch.File("bare header"), B_BAD_DATA},
      {"a bare header whose size runs past the file", scratch.File("huge bare header"),
       B_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without padding, padded is an unchanged copy of the image and would be read successfully, so
    // the case is passed over.
    if (c.path == scratch.File("padded") && !has_padding) continue;
    ResourceBlock read;
    EXPECT_EQ(qb::resources::ReadImageResources(c.path.c_str(), &read), c.status);
    EXPECT_TRUE(read.resources.empty());
  }
}

// Works on a copy, so the built image the other tests read is left alone. The copy already carries
// its block, and running the tool again must give back the same bytes; a second block would make
// the file longer.
TEST(AddResourcesTest, ReplacesTheBlockInsteadOfAddingASecond) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::vector<uint8> image = ReadBytes(QB_IMAGE);
  const std::string copy = scratch.File("Quillbyte");
  ASSERT_TRUE(WriteBytes(copy, image));
  test_child::Result result = test_child::Run({QB_ADD_RESOURCES, copy}, test_child::Environment());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadBytes(copy), image);

  // A path that does not exist must end in exit code 1 with a message on standard error.
  result = test_child::Run({QB_ADD_RESOURCES, scratch.File("missing")}, test_child::Environment());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot open"), std::string::npos) << result.err;
}

}  // namespace

/*
 * Turns a square of palette indices into a complete PNG held in memory. Each row is expanded to
 * RGBA behind a filter byte, the rows are deflated as one stream, and the result goes between a
 * header chunk and an empty end chunk, each chunk carrying its own length and check. An empty
 * vector is the only sign of failure, so a caller has to test for it.
 */
#include "host/IconPng.h"

#include <zlib.h>

#include "platform/interface/Palette.h"

namespace qb::host {
namespace {

void AppendBe32(std::vector<uint8>* out, uint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8>(value >> shift));
}

void AppendChunk(std::vector<uint8>* out, const char (&type)[5], const std::vector<uint8>& data) {
  AppendBe32(out, static_cast<uint32>(data.size()));
  const size_t start = out->size();
  // The array's fifth byte is the string's NUL, which must stay out of the chunk.
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  // The check covers the type and the data, not the length.
  uLong crc = crc32(0L, out->data() + start, static_cast<uInt>(out->size() - start));
  AppendBe32(out, static_cast<uint32>(crc));
}

}  // namespace

std::vector<uint8> EncodeIconPng(const std::vector<uint8>& pixels, int size) {
  if (size <= 0 || pixels.size() != static_cast<size_t>(size) * size) return {};
  std::vector<uint8> raw;
  // One filter byte a row and four bytes a pixel: 32 * (1 + 4 * 32) = 4128 bytes for the large
  // icon.
  raw.reserve(static_cast<size_t>(size) * (1 + 4 * size));
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < size; ++x) {
      rgb_color c = SystemPaletteColor(pixels[static_cast<size_t>(y) * size + x]);
      raw.insert(raw.end(), {c.red, c.green, c.blue, c.alpha});
    }
  }
  // Goes in as the room available, the worst case, and comes back from compress2 as the bytes
  // used, hence the resize below.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<uint8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8> header;
  AppendBe32(&header, static_cast<uint32>(size));
  AppendBe32(&header, static_cast<uint32>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  AppendChunk(&png, "IHDR", header);
  AppendChunk(&png, "IDAT", packed);
  AppendChunk(&png, "IEND", {});
  return png;
}

}  // namespace qb::host

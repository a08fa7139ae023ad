#include "platform/encoding/CodePageTable.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/encoding/UTF8.h"

namespace encoding_internal {

namespace {

constexpr const char* kIconvNames[B_CONVERSION_COUNT] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10",
    "MACINTOSH",    // Mac Roman
    "CP932",        // S-JIS
    "EUC-JP",       // EUC Japanese
    "ISO-2022-JP",  // JIS
    "CP1252",       // Windows 1252
    "UTF-16LE",     // UNICODE, the byte order being handled around it
    "KOI8-R", "CP1251", "CP866", "CP437",
    "EUC-KR",  // EUC Korean
};

int AppendUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

// One iconv call over a whole, short input; true when all of it converted.
bool ConvertAll(iconv_t cd, const char* in, size_t in_len, char* out, size_t* out_len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t room = *out_len;
  if (iconv(cd, &ip, &in_len, &op, &room) == static_cast<size_t>(-1) || in_len != 0) return false;
  *out_len = static_cast<size_t>(op - out);
  return true;
}

bool Build(uint32_t id, SingleByteTable* t) {
  iconv_t dec = iconv_open("UTF-8", kIconvNames[id]);
  if (dec == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_t enc = iconv_open(kIconvNames[id], "UTF-8");
  if (enc == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(dec);
    return false;
  }
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    size_t n = sizeof t->utf8[b];
    t->utf8_len[b] = ConvertAll(dec, &in, 1, t->utf8[b], &n) ? static_cast<uint8_t>(n) : 0;
  }
  t->max_len = 1;
  for (int b = 0; b < 256; ++b) t->max_len = std::max<size_t>(t->max_len, t->utf8_len[b]);
  t->ascii_identity = true;
  for (int b = 0; b < 0x80; ++b)
    if (t->utf8_len[b] != 1 || static_cast<unsigned char>(t->utf8[b][0]) != b)
      t->ascii_identity = false;

  // The encoder is asked about every code point of the plane, as it may map more code points
  // than the decoder yields (several to one byte). A block is kept only when it maps something.
  std::vector<uint16_t (*)[256]> blocks;
  blocks.push_back(new uint16_t[1][256]());
  std::memset(t->block_of, 0, sizeof t->block_of);
  uint16_t scratch[256];
  for (uint32_t hi = 0; hi < 256; ++hi) {
    bool any = false;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      const uint32_t c = (hi << 8) | lo;
      scratch[lo] = 0;
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char u[4];
      const int ul = AppendUtf8(c, u);
      char out[8];
      size_t n = sizeof out;
      if (ConvertAll(enc, u, static_cast<size_t>(ul), out, &n) && n == 1) {
        scratch[lo] = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) + 1);
        any = true;
      }
    }
    if (!any) continue;
    auto* block = new uint16_t[1][256];
    std::memcpy(block[0], scratch, sizeof scratch);
    t->block_of[hi] = static_cast<uint8_t>(blocks.size());
    blocks.push_back(block);
  }
  {
    char out[8];
    size_t n = sizeof out;
    t->drops_tags = ConvertAll(enc, "\xF3\xA0\x80\x81", 4, out, &n) && n == 0;
  }
  iconv_close(dec);
  iconv_close(enc);
  if (blocks.size() > 256) {
    for (auto* b : blocks) delete[] b;
    return false;
  }
  // One contiguous array so that a lookup is two loads.
  t->blocks = new uint16_t[blocks.size()][256];
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::memcpy(t->blocks[i], blocks[i][0], sizeof(uint16_t) * 256);
    delete[] blocks[i];
  }
  return true;
}

struct TableSlot {
  std::once_flag once;
  SingleByteTable* table = nullptr;
};

}  // namespace

bool IsSingleByte(uint32_t id) {
  switch (id) {
    case B_SJIS_CONVERSION:
    case B_EUC_JAPANESE_CONVERSION:
    case B_JIS_CONVERSION:
    case B_UNICODE_CONVERSION:
    case B_EUC_KOREAN_CONVERSION:
      return false;
    default:
      return id < B_CONVERSION_COUNT;
  }
}

const char* IconvName(uint32_t id) { return id < B_CONVERSION_COUNT ? kIconvNames[id] : nullptr; }

const SingleByteTable* SingleByteTableFor(uint32_t id) {
  if (!IsSingleByte(id)) return nullptr;
  // Tables live as long as the process: converters on any thread may hold them.
  static TableSlot slots[B_CONVERSION_COUNT];
  TableSlot& slot = slots[id];
  std::call_once(slot.once, [&] {
    auto* t = new SingleByteTable();
    if (Build(id, t)) {
      slot.table = t;
    } else {
      delete t;
    }
  });
  return slot.table;
}

}  // namespace encoding_internal

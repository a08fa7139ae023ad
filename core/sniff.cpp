#include "core/sniff.h"

#include <cstring>

#include "platform/encoding/Utf8Reader.h"
#include "platform/storage/File.h"

namespace {

constexpr int32_t SNIFF_BLOCK = 255;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// The judgements of the first `count` bytes at p. The bytes up to `readable` may only complete a
// CR LF pair or a UTF-8 character that begins inside the first `count`.
int32_t LineStyleOf(const uint8_t* p, int32_t count, int32_t readable) {
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] == LF) return LINEAS_UNIX;
    if (p[i] == CR) return (i + 1 < readable && p[i + 1] == LF) ? LINEAS_WINDOWS : LINEAS_MAC;
  }
  return LINEAS_DESCONOCIDAS;
}

// `cut`, when given, is set when a character that begins inside the first `count` bytes is cut
// off by `readable`.
uint32_t CodePageClassOf(const uint8_t* p, int32_t count, int32_t readable, bool* cut = nullptr) {
  uint32_t result = CODEPAGE_DESCONOCIDO;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t b = p[i];
    if (b < 0x80) continue;
    if (IsContinuation(b)) return CODEPAGE_NO_UTF8;
    uint32_t code;
    const int length = qb::utf8::ReadCharacter(p + i, p + readable, &code);
    if (length > 0) return CODEPAGE_UTF8;
    if (length == qb::utf8::kCut && cut != nullptr) *cut = true;
    result = CODEPAGE_NO_UTF8;
  }
  return result;
}

// The line style of a UTF-16 text whose first block, mark included, is buffer[0, count): read
// unit by unit in the mark's byte order from the unit after the mark, block by block as far as
// it takes.
int32_t Utf16LineStyle(BFile* file, uint8_t* buffer, int32_t count) {
  const bool big_endian = buffer[0] == 0xFE;
  bool after_cr = false;
  int32_t first = -1;  // the first byte of a unit cut by the end of a block
  int32_t start = 2;
  while (count > 0) {
    for (int32_t i = start; i < count; ++i) {
      if (first < 0) {
        first = buffer[i];
        continue;
      }
      const int32_t unit = big_endian ? (first << 8 | buffer[i]) : (buffer[i] << 8 | first);
      first = -1;
      if (after_cr) return unit == LF ? LINEAS_WINDOWS : LINEAS_MAC;
      if (unit == LF) return LINEAS_UNIX;
      if (unit == CR) after_cr = true;
    }
    if (count < SNIFF_BLOCK) break;
    const ssize_t read_result = file->Read(buffer, SNIFF_BLOCK);
    count = read_result > 0 ? static_cast<int32_t>(read_result) : 0;
    start = 0;
  }
  return after_cr ? LINEAS_MAC : LINEAS_DESCONOCIDAS;
}

bool StartsWithUtf16Mark(const uint8_t* p, ssize_t count) {
  return count >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
}

}  // namespace

int32_t TipoLineas(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return LINEAS_DESCONOCIDAS;
  return LineStyleOf(reinterpret_cast<const uint8_t*>(bytes), count, count);
}

uint32_t JuegoCaracteres(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return CODEPAGE_DESCONOCIDO;
  return CodePageClassOf(reinterpret_cast<const uint8_t*>(bytes), count, count);
}

bool TipoFichero(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class) {
  return SniffFile(entry, line_style, code_page_class, nullptr);
}

bool SniffFile(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class,
               bool* utf16_mark) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;

  int32_t found_line_style = LINEAS_DESCONOCIDAS;
  uint32_t found_code_page_class = CODEPAGE_DESCONOCIDO;

  // One block and, when a boundary must be looked across, the next one behind it.
  uint8_t buffer[2 * SNIFF_BLOCK];
  ssize_t read_result = file.Read(buffer, SNIFF_BLOCK);
  const bool mark = StartsWithUtf16Mark(buffer, read_result);
  if (utf16_mark != nullptr) *utf16_mark = mark;
  if (mark) {
    *line_style = Utf16LineStyle(&file, buffer, static_cast<int32_t>(read_result));
    *code_page_class = CODEPAGE_NO_UTF8;
    return true;
  }
  for (;;) {
    const int32_t count = read_result > 0 ? static_cast<int32_t>(read_result) : 0;
    bool next_block_read = false;  // the next block has been read already
    ssize_t next_read_result = 0;

    // Judged as a buffer of its own first; only a block that ends in a CR or inside a UTF-8
    // character needs the next block's first bytes, and is judged again with them.
    bool cut = false;
    int32_t block_line_style = found_line_style == LINEAS_DESCONOCIDAS
                                   ? LineStyleOf(buffer, count, count)
                                   : found_line_style;
    uint32_t block_code_page_class = found_code_page_class == CODEPAGE_DESCONOCIDO
                                         ? CodePageClassOf(buffer, count, count, &cut)
                                         : found_code_page_class;
    const bool ends_in_cr =
        found_line_style == LINEAS_DESCONOCIDAS && count > 0 && buffer[count - 1] == CR;
    if (count == SNIFF_BLOCK && (cut || ends_in_cr)) {
      next_read_result = file.Read(buffer + SNIFF_BLOCK, SNIFF_BLOCK);
      next_block_read = true;
      if (next_read_result > 0) {
        const int32_t readable = count + static_cast<int32_t>(next_read_result);
        if (ends_in_cr) block_line_style = LineStyleOf(buffer, count, readable);
        if (cut) block_code_page_class = CodePageClassOf(buffer, count, readable);
      }
    }
    found_line_style = block_line_style;
    found_code_page_class = block_code_page_class;

    if (count < SNIFF_BLOCK) break;
    if (found_line_style != LINEAS_DESCONOCIDAS && found_code_page_class != CODEPAGE_DESCONOCIDO)
      break;

    if (next_block_read) {
      read_result = next_read_result;
      if (read_result > 0)
        std::memmove(buffer, buffer + SNIFF_BLOCK, static_cast<size_t>(read_result));
    } else {
      read_result = file.Read(buffer, SNIFF_BLOCK);
    }
  }

  *line_style = found_line_style;
  *code_page_class = found_code_page_class;
  return true;
}

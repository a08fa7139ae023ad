#include "core/sniff.h"

#include <cstring>

#include "platform/storage/File.h"

namespace {

constexpr int32_t BLOQUE_SNIFF = 255;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

bool Continuacion(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// Outcome of looking at a lead byte at p with `avail` bytes readable from p on.
enum class Secuencia { Completa, Mala, Cortada };

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF.
Secuencia MiraSecuencia(const uint8_t* p, int32_t avail) {
  uint8_t lead = p[0];
  int len;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Secuencia::Mala;  // 0xC0, 0xC1, 0xF5 to 0xFF never start UTF-8
  }
  for (int k = 1; k < len; ++k) {
    if (k >= avail) return Secuencia::Cortada;
    uint8_t b = p[k];
    bool ok = k == 1 ? (b >= low && b <= high) : Continuacion(b);
    if (!ok) return Secuencia::Mala;
  }
  return Secuencia::Completa;
}

// The judgement of the first `count` bytes; bytes up to `avail` may only complete a line break
// or a sequence that begins inside the first `count`.
int32_t LineasDe(const uint8_t* p, int32_t count, int32_t avail) {
  for (int32_t i = 0; i < count; ++i) {
    if (p[i] == LF) return LINEAS_UNIX;
    if (p[i] == CR) return (i + 1 < avail && p[i + 1] == LF) ? LINEAS_WINDOWS : LINEAS_MAC;
  }
  return LINEAS_DESCONOCIDAS;
}

uint32_t ClaseDe(const uint8_t* p, int32_t count, int32_t avail, bool* cortada = nullptr) {
  uint32_t result = CODEPAGE_DESCONOCIDO;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b = p[i];
    if (b < 0x80) continue;
    if (Continuacion(b)) return CODEPAGE_NO_UTF8;
    Secuencia s = MiraSecuencia(p + i, avail - i);
    if (s == Secuencia::Completa) return CODEPAGE_UTF8;
    if (s == Secuencia::Cortada && cortada) *cortada = true;
    result = CODEPAGE_NO_UTF8;
  }
  return result;
}

// The line style of a UTF-16 text whose first block, mark included, is buffer[0, count): read
// unit by unit in the mark's byte order from the unit after the mark, block by block as far as
// it takes.
int32_t LineasUtf16(BFile* file, uint8_t* buffer, int32_t count) {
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
    if (count < BLOQUE_SNIFF) break;
    const ssize_t n = file->Read(buffer, BLOQUE_SNIFF);
    count = n > 0 ? static_cast<int32_t>(n) : 0;
    start = 0;
  }
  return after_cr ? LINEAS_MAC : LINEAS_DESCONOCIDAS;
}

bool MarcaUtf16(const uint8_t* p, ssize_t n) {
  return n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
}

}  // namespace

int32_t TipoLineas(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return LINEAS_DESCONOCIDAS;
  return LineasDe(reinterpret_cast<const uint8_t*>(bytes), count, count);
}

uint32_t JuegoCaracteres(const char* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return CODEPAGE_DESCONOCIDO;
  return ClaseDe(reinterpret_cast<const uint8_t*>(bytes), count, count);
}

bool TipoFichero(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class) {
  return SniffFile(entry, line_style, code_page_class, nullptr);
}

bool SniffFile(const BEntry& entry, int32_t* line_style, uint32_t* code_page_class,
               bool* utf16_mark) {
  BFile file(&entry, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return false;

  int32_t lineas = LINEAS_DESCONOCIDAS;
  uint32_t clase = CODEPAGE_DESCONOCIDO;

  // One block and, when a boundary must be looked across, the next one behind it.
  uint8_t buffer[2 * BLOQUE_SNIFF];
  ssize_t n = file.Read(buffer, BLOQUE_SNIFF);
  const bool marca = MarcaUtf16(buffer, n);
  if (utf16_mark != nullptr) *utf16_mark = marca;
  if (marca) {
    *line_style = LineasUtf16(&file, buffer, static_cast<int32_t>(n));
    *code_page_class = CODEPAGE_NO_UTF8;
    return true;
  }
  for (;;) {
    int32_t count = n > 0 ? static_cast<int32_t>(n) : 0;
    bool hay_siguiente = false;  // the next block has been read already
    ssize_t siguiente = 0;

    // Judged as a buffer of its own first; only a block that ends in a CR or inside a UTF-8
    // sequence needs the next block's first bytes, and is judged again with them.
    bool cortada = false;
    int32_t lineas_bloque =
        lineas == LINEAS_DESCONOCIDAS ? LineasDe(buffer, count, count) : lineas;
    uint32_t clase_bloque =
        clase == CODEPAGE_DESCONOCIDO ? ClaseDe(buffer, count, count, &cortada) : clase;
    bool cr_final = lineas == LINEAS_DESCONOCIDAS && count > 0 && buffer[count - 1] == CR;
    if (count == BLOQUE_SNIFF && (cortada || cr_final)) {
      siguiente = file.Read(buffer + BLOQUE_SNIFF, BLOQUE_SNIFF);
      hay_siguiente = true;
      if (siguiente > 0) {
        int32_t avail = count + static_cast<int32_t>(siguiente);
        if (cr_final) lineas_bloque = LineasDe(buffer, count, avail);
        if (cortada) clase_bloque = ClaseDe(buffer, count, avail);
      }
    }
    lineas = lineas_bloque;
    clase = clase_bloque;

    if (count < BLOQUE_SNIFF) break;
    if (lineas != LINEAS_DESCONOCIDAS && clase != CODEPAGE_DESCONOCIDO) break;

    if (hay_siguiente) {
      n = siguiente;
      if (n > 0) std::memmove(buffer, buffer + BLOQUE_SNIFF, static_cast<size_t>(n));
    } else {
      n = file.Read(buffer, BLOQUE_SNIFF);
    }
  }

  *line_style = lineas;
  *code_page_class = clase;
  return true;
}

#include "core/lineas.h"

#include <cstring>

int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t origen, int32_t destino) {
  if (in == nullptr || out == nullptr || count <= 0) return 0;
  const unsigned char salto = origen == LINEAS_UNIX ? 0x0A : 0x0D;
  const bool quita_lf = origen == LINEAS_WINDOWS;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const unsigned char* fin = p + count;
  char* o = out;
  while (p < fin) {
    // Copy the run up to the next CR or LF in one go: most bytes of a text are neither.
    const unsigned char* q = p;
    while (q < fin && *q != 0x0A && *q != 0x0D) ++q;
    size_t run = static_cast<size_t>(q - p);
    std::memcpy(o, p, run);
    o += run;
    if (q == fin) break;
    unsigned char b = *q;
    p = q + 1;
    if (quita_lf && b == 0x0A) continue;
    if (b != salto) {
      *o++ = static_cast<char>(b);
      continue;
    }
    if (destino == LINEAS_UNIX) {
      *o++ = 0x0A;
    } else if (destino == LINEAS_MAC) {
      *o++ = 0x0D;
    } else {
      *o++ = 0x0D;
      *o++ = 0x0A;
    }
  }
  return static_cast<int32_t>(o - out);
}

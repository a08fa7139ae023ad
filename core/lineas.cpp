#include "core/lineas.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first LF or CR at or after p, or fin. Most bytes of a text are neither, so they are
// looked at sixteen at a time where the processor allows.
const unsigned char* SiguienteFinal(const unsigned char* p, const unsigned char* fin) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i cr = _mm_set1_epi8(0x0D);
  while (fin - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < fin && *p != 0x0A && *p != 0x0D) ++p;
  return p;
}

}  // namespace

int32_t CambiaFinLinea(const char* in, int32_t count, char* out, int32_t origen, int32_t destino) {
  if (in == nullptr || out == nullptr || count <= 0) return 0;
  const unsigned char salto = origen == LINEAS_UNIX ? 0x0A : 0x0D;
  const bool quita_lf = origen == LINEAS_WINDOWS;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const unsigned char* fin = p + count;
  char* o = out;
  while (p < fin) {
    // Copy the run up to the next CR or LF in one go.
    const unsigned char* q = SiguienteFinal(p, fin);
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

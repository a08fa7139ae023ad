// The plain rule for rewriting line endings, one byte at a time over a whole text, for tests to
// check the fast and the block-wise rewriting against: a CR LF pair is one line break; a lone LF
// is one except from a CR source, a lone CR one except from an LF source; every other byte is
// copied. Each line break becomes the target's.
#pragma once

#include <cstdint>
#include <string>

#include "core/codigos.h"

namespace lineas_testing {

inline std::string Referencia(const std::string& texto, int32_t origen, int32_t destino) {
  const std::string salto = destino == LINEAS_UNIX ? "\n" : destino == LINEAS_MAC ? "\r" : "\r\n";
  std::string out;
  for (size_t i = 0; i < texto.size(); ++i) {
    const char b = texto[i];
    const bool par = b == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n';
    if (par) ++i;
    if (par || (b == '\n' && origen != LINEAS_MAC) || (b == '\r' && origen != LINEAS_UNIX)) {
      out += salto;
    } else {
      out += b;
    }
  }
  return out;
}

}  // namespace lineas_testing

// The plain rule for rewriting line endings, one byte at a time over a whole text, for tests to
// check the fast and the block-wise rewriting against: a CR LF pair is one line break; a lone LF
// is one except from a CR source, a lone CR one except from an LF source; every other byte is
// copied. Each line break becomes the target's.
#pragma once

#include <cstdint>
#include <string>

#include "core/codigos.h"

namespace line_testing {

inline std::string Reference(const std::string& text, int32_t source, int32_t target) {
  const std::string line_break = target == LINEAS_UNIX  ? "\n"
                                 : target == LINEAS_MAC ? "\r"
                                                        : "\r\n";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    const bool pair = b == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (pair) ++i;
    if (pair || (b == '\n' && source != LINEAS_MAC) || (b == '\r' && source != LINEAS_UNIX)) {
      out += line_break;
    } else {
      out += b;
    }
  }
  return out;
}

}  // namespace line_testing

// "UNICODE" (UTF-16, both byte orders) read and written directly: two-byte units, a surrogate
// pair for each character past the Basic Multilingual Plane, the line breaks rewritten in the
// same pass where asked, by the rule that the two line styles give. What iconv does is what these
// paths do: a unit that is half of no pair (a low surrogate on its own, a high one followed by
// anything but a low one) is one substitute, and a high surrogate that the source's end cuts off
// from what follows is left for the next call. Internal to the encoding library.
#pragma once

#include <cstdint>

#include "platform/encoding/Cursor.h"

namespace encoding_internal {

// The line-break rewriting's rule, as the two styles give it.
struct BreakRule {
  bool lf_breaks;  // a lone LF is a line break (else copied)
  bool cr_breaks;  // a lone CR is a line break (else copied)
  LineBreaks to;

  explicit BreakRule(const LineBreakRewrite& r)
      : lf_breaks(r.from != LineBreaks::CR), cr_breaks(r.from != LineBreaks::LF), to(r.to) {}
  // The length of the target's line break, in characters.
  int Length() const { return to == LineBreaks::CRLF ? 2 : 1; }
};

// The unit at p in the byte order given.
inline uint32_t UnitAt(const uint8_t* p, bool big_endian) {
  return big_endian ? (static_cast<uint32_t>(p[0]) << 8 | p[1])
                    : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

// The target's line break written at `out` as `unit_size`-byte characters (1: UTF-8, 2:
// little-endian units); returns its length in bytes.
inline int WriteBreak(LineBreaks to, char* out, int unit_size) {
  auto put = [&](int i, char byte) {
    out[i * unit_size] = byte;
    if (unit_size == 2) out[i * 2 + 1] = 0;
  };
  if (to == LineBreaks::LF) {
    put(0, 0x0A);
    return unit_size;
  }
  put(0, 0x0D);
  if (to == LineBreaks::CR) return unit_size;
  put(1, 0x0A);
  return 2 * unit_size;
}

// The whole of a call from "UNICODE" to UTF-8 at the cursor, as UTF8.h says; `ssse3` chooses
// the kernels of Ssse3Kernels.h.
status_t UnicodeToUtf8(Cursor* c, int32* state, char substitute,
                       const LineBreakRewrite* line_breaks, bool ssse3);

// The whole of a call from UTF-8 to "UNICODE" at the cursor (after the mark), as UTF8.h says;
// `ssse3` chooses the kernel of Ssse3Kernels.h.
void WriteUnicode(Cursor* c, int32* state, char substitute, const LineBreakRewrite* line_breaks,
                  bool ssse3);

// Ends the rewriting of a text: the CR held back from an LF source is written, as `out_size`-byte
// characters. False when it does not fit (nothing written).
bool EndBreaks(const LineBreakRewrite& r, char* dst, int32* dstLen, int32* state, int out_size);

}  // namespace encoding_internal

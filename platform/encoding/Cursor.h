// Where one call of a conversion primitive stands, and the bits of the state word that the
// primitives carry from one call of a text to the next. Internal to the encoding library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/encoding/UTF8.h"

namespace encoding_internal {

// The state word: bit 0 says that the text has begun; bits 1-2 hold the shift set of "JIS"
// (Iso2022.h); bit 3 says that "UNICODE" text being read is big-endian; bit 4 that the
// line-break rewriting took a CR at the end of the last call's source and has yet to see what
// follows it (both Utf16Paths.h); bit 5 that "UNICODE" read straight into another page has yet
// to see its first character (BetweenPaths.h); bits 6-7 the letter that "Big5" writing holds
// back until it sees whether an accent follows (ChinesePages.h).
constexpr int32 STATE_BEGUN = 1;
constexpr int STATE_SHIFT_BIT = 1;
constexpr int32 STATE_SHIFT_MASK = 3 << STATE_SHIFT_BIT;
constexpr int32 STATE_BIG_ENDIAN = 1 << 3;
constexpr int32 STATE_AFTER_CR = 1 << 4;
constexpr int32 STATE_MARK_PENDING = 1 << 5;

// Where a conversion stands: what is left of the source and of the room.
struct Cursor {
  const uint8_t* in;
  const uint8_t* in_end;
  char* out;
  char* out_end;
  // Where the call's destination starts, and what its substitutes stood for (null: not asked).
  const char* dst = nullptr;
  SubstituteCount* substitutes = nullptr;

  size_t Room() const { return static_cast<size_t>(out_end - out); }

  // A substitute is about to be written at `at`.
  void NoteInvalid(const char* at) const {
    if (substitutes == nullptr) return;
    if (substitutes->invalid++ == 0) substitutes->first_invalid = static_cast<int32>(at - dst);
  }
  void NoteUnmapped(const char* at) const {
    if (substitutes == nullptr) return;
    if (substitutes->unmapped++ == 0) substitutes->first_unmapped = static_cast<int32>(at - dst);
  }
};

}  // namespace encoding_internal

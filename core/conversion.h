// Converting text from one code page to another, block by block.
#pragma once

#include <cstdint>
#include <memory>

#include "core/codigos.h"

// The substitute byte written for a character that has no equivalent in the target, and for
// an input byte that is not valid in the source.
constexpr char SUBSTITUTE_BYTE = 0x1A;

// The output room that TextConverter::Finish needs to write everything in one call.
constexpr int32_t FINISH_CAPACITY = 64;

// Converts one block with one call of the platform's conversion primitives: from UTF-8 when the
// source is CODEPAGE_UTF8, to UTF-8 otherwise (through UTF-8 when neither side is). The state
// word is handed over as a copy, so every block starts from the caller's value, and a block in a
// stateful target ("JIS") ends in its initial shift state. Returns the bytes written. Bytes that
// do not fit or that end inside a character are dropped: streaming callers use TextConverter.
int32_t ConvierteJuegoCaracteres(const char* in, int32_t count, char* out, int32_t capacity,
                                 int32_t state, int32_t source, int32_t target);

// A conversion of one whole text, fed block by block. It opens its converters once, carries the
// bytes of a character cut at a block boundary and the shift state of a stateful code page
// ("JIS") from one block to the next, and owns fixed working storage: nothing is allocated per
// block.
class TextConverter {
 public:
  // What the substitutes written so far stood for: bytes not valid in the source (each byte of a
  // character that the text cuts off too), and characters that the target lacks. A substitute
  // byte that the text itself holds is not counted.
  struct Tally {
    int64_t invalid = 0;
    int64_t unmapped = 0;
    // Where the last Convert or Finish call wrote the text's first substitute of each kind, as
    // an offset in its output; -1 when it was not that call.
    int32_t first_invalid_at = -1;
    int32_t first_unmapped_at = -1;
  };

  TextConverter(CodePageId source, CodePageId target);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  // 0 when both code pages are known and their converters could be opened.
  int32_t InitCheck() const;

  // Converts from `in` as much as fits into `out` and returns the bytes written; *consumed
  // tells how many input bytes were taken. Bytes not taken (the output filled up) must be
  // handed in again in the next call. A character cut off at the end of the input is taken and
  // kept until the next call completes it. `state` is the caller's state word for the block: 0
  // for the first block of a text, 1 for every later one. A byte-order mark is only handled at
  // the start of the text: where the first call that hands in input gives 0 (a mark cut by the
  // end of the first block is still found). Given input and a capacity of at least 2048 bytes,
  // a call always takes input or writes output.
  int32_t Convert(const char* in, int32_t count, int32_t* consumed, char* out, int32_t capacity,
                  int32_t state);

  // Ends the text: each byte of a character still cut off becomes a substitute (each two-byte
  // unit for a "UNICODE" source), as inside the text, and a stateful target returns to its
  // initial shift state. Returns the bytes written, all in one call given a capacity of at least
  // FINISH_CAPACITY bytes. The converter is then ready for a new text.
  int32_t Finish(char* out, int32_t capacity);

  // Counted since the converter was made, across every text it converted.
  const Tally& Substitutes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

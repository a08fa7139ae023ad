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

// Converts one block as a TextConverter of its own does: from UTF-8 when the source is
// CODEPAGE_UTF8, to UTF-8 otherwise (through UTF-8 when neither side is). The state word is
// handed over as a copy, so every block starts from the caller's value, and a block in a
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
  // A conversion that rewrites the line endings from `source_lines` to `target_lines`
  // (LINEAS_UNIX, LINEAS_WINDOWS or LINEAS_MAC) in the same pass, exactly as CambiaFinLinea
  // rewrites the UTF-8 form of the text: on the units of the "UNICODE" side, which one side at
  // least must be (InitCheck gives B_BAD_VALUE otherwise, and for a style outside the three).
  // From "UNICODE" to "UNICODE" the text is written again through UTF-8, a mark at its start.
  TextConverter(CodePageId source, CodePageId target, int32_t source_lines, int32_t target_lines);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  // 0 when both code pages are known and their converters could be opened.
  int32_t InitCheck() const;

  // Converts from `in` as much as fits into `out` and returns the bytes written; *consumed
  // tells how many input bytes were taken. Bytes not taken (the output filled up) must be
  // handed in again in the next call. A character cut off at the end of the input is taken and
  // kept until the next call completes it. `state` is the caller's state word for the block: 0
  // for the first block of a text, 1 for every later one; the primitives start the text from the
  // word that its first call handing in input gives, as it is. A byte-order mark is only handled
  // at the start of the text: where that word is 0 (a mark cut by the end of the first block is
  // still found). Given input and a capacity of at least 2048 bytes, a call always takes input
  // or writes output.
  int32_t Convert(const char* in, int32_t count, int32_t* consumed, char* out, int32_t capacity,
                  int32_t state);

  // Ends the text: each byte of a character still cut off becomes a substitute (each two-byte
  // unit for a "UNICODE" source), as inside the text, and a stateful target returns to its
  // initial shift state. Returns the bytes written, all in one call given a capacity of at least
  // FINISH_CAPACITY bytes. The converter is then ready for a new text.
  int32_t Finish(char* out, int32_t capacity);

  // Returns a stateful target ("JIS") to its initial shift state without ending the text, as
  // Finish does at its end: the bytes written, or -1 with nothing written when they do not fit
  // into `capacity`. 0 for every other target, and for a converter that could not be opened.
  int32_t EndShift(char* out, int32_t capacity);

  // Counted since the converter was made, across every text it converted.
  const Tally& Substitutes() const;

  // Whether any text can make it write a substitute: false where every byte of a single-byte
  // source is a character and the target ("UTF-8", "UNICODE") has every character.
  bool MayWriteSubstitutes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

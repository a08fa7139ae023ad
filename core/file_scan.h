// One pass over the whole of a file at memory speed, for what a statement about the whole file
// needs where the judgement's window saw only its start: the line breaks of each kind, whether it
// holds a NUL byte, where its first byte of 0x80 or above lies (and the line that holds it), and
// whether every byte sequence is valid UTF-8. The bytes are looked at in one vectorised scan as
// they are read, where the processor has AVX2, and one byte at a time otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/Entry.h"

struct FileScan {
  int64_t size = 0;
  // As the judgement counts them: a CR LF pair once, as CR LF only.
  int64_t lf_breaks = 0;
  int64_t crlf_breaks = 0;
  int64_t cr_breaks = 0;
  // The kind of the first line break (LINEAS_DESCONOCIDAS for none).
  LineStyle first_break = LINEAS_DESCONOCIDAS;
  bool nul = false;
  // The offset of the first byte of 0x80 or above, and of the start of its line (the byte after
  // the last LF before it, or 0); -1 for an ASCII file.
  int64_t first_high = -1;
  int64_t first_high_line = -1;
  // Every byte sequence is valid UTF-8, none cut by the end of the file.
  bool utf8_valid = true;
};

// Scans bytes handed in blocks of any size, in order; Finish ends the text.
class FileScanner {
 public:
  void Take(const char* bytes, size_t count);
  // The result of everything taken; call once, after the last block.
  const FileScan& Finish();

  // A scan of the stretch of a file that starts at `offset` (at least CHUNK), side by side with
  // scans of the stretches before it: `before` holds the CHUNK bytes before it. Offsets in the
  // result are the file's. Only where the scan goes 32 bytes at a time (Wide()).
  void StartAt(int64_t offset, const char* before);
  // Ends a stretch that the next one goes on from (in whole chunks): what its end cuts is left
  // to the next stretch's scan. *line_start is the offset after its last LF while no byte of
  // 0x80 or above was seen, -1 for none.
  const FileScan& EndStretch(int64_t* line_start);
  static bool Wide();
  // The first byte taken, -1 before any.
  int FirstByte() const { return first_byte_; }

 private:
  void TakeChunks(const uint8_t* p, size_t chunks);
  void TakeBytes(const uint8_t* p, size_t count);

  FileScan scan_;
  // Totals before CR LF pairs are taken off.
  int64_t lf_total_ = 0;
  int64_t cr_total_ = 0;
  int64_t pairs_ = 0;
  bool after_cr_ = false;
  // The offset just after the last LF seen while no byte of 0x80 or above has been.
  int64_t line_start_ = 0;
  // The UTF-8 check's state: the last 32 bytes taken, whether they end inside a character, and
  // whether an error has been found (vector path); or the bytes still owed by the character in
  // hand (byte path).
  alignas(32) uint8_t previous_[32] = {};
  bool previous_incomplete_ = false;
  bool utf8_error_ = false;
  int utf8_owed_ = 0;
  uint8_t utf8_low_ = 0x80, utf8_high_ = 0xBF;
  // Bytes fewer than a chunk, kept for the next block.
  uint8_t pending_[32] = {};
  size_t pending_count_ = 0;
  bool wide_ = false;
  bool started_ = false;
  int first_byte_ = -1;
};

// Whether bytes[0, count), which begin at a character's start, are valid UTF-8 with no character
// cut by their end: the scan's vectorised check alone, for a text checked block by block. Only
// where FileScanner::Wide(); a caller without it reads the bytes its own way. Where the answer
// is true and `breaks` is given, the bytes `line_break` among them are added to it, in the same
// pass.
bool Utf8ValidWide(const char* bytes, size_t count, char line_break = '\n',
                   int64_t* breaks = nullptr);
// Whether any byte of bytes[0, count) is 0x80 or above: one vectorised test where
// FileScanner::Wide(), words of eight bytes otherwise.
bool AnyHighByte(const char* bytes, size_t count);

// Reads the file of `entry` through platform/storage from its start to its end and scans it.
// False when it cannot be opened or a read fails; *scan is then left as it was.
bool ScanFile(const BEntry& entry, FileScan* scan);

namespace file_scan_testing {
// False scans one byte at a time, as on a processor without AVX2; true (the default) restores
// the usual way.
void SetWideAllowed(bool allowed);
}  // namespace file_scan_testing

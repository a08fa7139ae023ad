// What the source bytes of a conversion say against the source code page chosen for them, seen
// block by block as the conversion reads them: how many bytes of a single-byte source would come
// out as C1 control characters (U+0080 to U+009F), and whether the whole source is valid UTF-8
// with characters beyond ASCII. Fixed storage, nothing allocated per block; a block with no byte
// of 0x80 or above costs a scan of sixteen bytes at a time.
#pragma once

#include <cstdint>

#include "core/codigos.h"

class SourceChecks {
 public:
  // Sets the checks up for the start of a text read in `source` and written in `target`, whose
  // lines end in `source_lines` style. Nothing is checked where the code page does not change,
  // or where the source is UTF-8 or "UNICODE"; C1 controls are counted only for a single-byte
  // source whose bytes can become them.
  void Prepare(CodePageId source, CodePageId target, LineStyle source_lines);

  // The next `count` source bytes.
  void Take(const char* bytes, int32_t count);

  // The source bytes that would become C1 controls, and the line (from 1) of the first by the
  // source's line breaks (CR bytes for CR text, LF bytes otherwise), 0 for none: a line keeps
  // its number when its line endings are rewritten.
  int64_t C1Controls() const { return c1_controls_; }
  int64_t FirstC1Line() const { return first_c1_line_; }
  // Every byte taken so far (the text's end included: call after the last block) is valid UTF-8,
  // and at least one character is beyond ASCII.
  bool AlreadyUtf8() const;

 private:
  void TakeUtf8(const uint8_t* p, int32_t count);

  // The bytes that become C1 controls: a range from 0x80 (the ISO-8859 pages), or a table.
  bool count_c1_ = false;
  bool c1_is_range_ = false;
  uint8_t c1_high_ = 0;
  bool c1_byte_[256] = {};
  int64_t c1_controls_ = 0;
  int64_t first_c1_line_ = 0;
  // The source's line breaks before the first C1 control, counted until it is found.
  char line_break_ = '\n';
  int64_t breaks_before_c1_ = 0;

  bool check_utf8_ = false;
  bool utf8_valid_ = false;
  bool non_ascii_ = false;
  // The start of a character cut by the end of the last block.
  uint8_t pending_[4] = {};
  int pending_count_ = 0;
};

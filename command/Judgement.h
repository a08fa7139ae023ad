// What the command learns of a file before it touches it: its line breaks, whether it is text,
// and its code page, from the same judgement the dialog presets its menus from.
#pragma once

#include <cstdint>
#include <string>

struct FileJudgement {
  bool opened = false;
  // Line breaks of each kind in the part of the file judged.
  int64_t lf = 0;
  int64_t crlf = 0;
  int64_t cr = 0;
  // The first line break's style (LINEAS_DESCONOCIDAS when there is none).
  int32_t first_style = 0;
  bool binary = false;      // NUL bytes and no UTF-16 mark
  bool utf16_mark = false;  // starts with a UTF-16 byte-order mark: "UNICODE" text
  bool ascii = false;       // no byte of 0x80 or above
  int code_page_row = -1;   // the menu row of the code page told, -1 when none is
  // How many kinds of line break the file holds (0 to 3).
  int Kinds() const { return (lf > 0) + (crlf > 0) + (cr > 0); }
};

// Judges the file at `path` (a link is judged by the file it points to); `opened` false when it
// cannot be read.
FileJudgement JudgeFile(const std::string& path);

// The end of a conversion's chain: the converted text's way into its new file, counting the text's
// line breaks as it writes, so that the line of any byte is known when that byte is written. A
// write error is kept and returned by every later call. Internal to core.
#pragma once

#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/File.h"

class LineCountingWriter {
 public:
  // Writes into `file`, which must stay open while the writer is used. The line breaks counted
  // are those of a text in `style`: LF bytes for LINEAS_UNIX and LINEAS_WINDOWS text, CR bytes
  // for LINEAS_MAC; where `units`, two-byte little-endian units of them ("UNICODE" text, whose
  // first unit is the file's first two bytes).
  // A null `file` takes the text into nothing: every byte is made and counted, none written.
  LineCountingWriter(BFile* file, LineStyle style, bool units);

  // Writes `count` bytes.
  status_t Write(const char* bytes, int32_t count);
  // Room for the next `size` bytes in the file's own write-behind buffer, for a stage to make
  // them in place; null once writing failed. Commit writes the first `count` of them.
  char* Window(int32_t size) {
    if (error_ != B_OK) return nullptr;
    if (file_ == nullptr) {
      if (size > static_cast<int32_t>(sizeof nothing_)) return nullptr;
      return window_ = nothing_;
    }
    window_ = file_->WriteWindow(static_cast<size_t>(size), &error_);
    return window_;
  }
  status_t Commit(int32_t count) {
    if (error_ != B_OK) return error_;
    if (window_ == nullptr) return error_ = B_NO_INIT;
    if (counting_) Count(window_, count);
    if (swap_units_) SwapUnits(window_, count);
    window_ = nullptr;
    if (file_ == nullptr) return B_OK;
    const ssize_t taken = file_->CommitWrite(static_cast<size_t>(count));
    if (taken < 0) return error_ = static_cast<status_t>(taken);
    return B_OK;
  }

  // The line (from 1) on which byte `at` of `next` lies, where `next` holds the bytes to be
  // written next (a window given, say); counted by the breaks written so far and those of
  // next[0, at). Meaningful only while counting.
  int64_t LineOf(const char* next, int32_t at) const;
  // No line is asked for any more: the rest is written without counting.
  void StopCounting() { counting_ = false; }
  // From now on, the little-endian units that the stages make in a window are written
  // big-endian (each commit holds whole units): a "UNICODE" text kept in the byte order its
  // file has. Lines are still counted on the units as made.
  void WriteBigEndian() { swap_units_ = true; }

  status_t Error() const { return error_; }

 private:
  // Counts the breaks of `count` bytes about to be written.
  void Count(const char* bytes, int32_t count);
  static void SwapUnits(char* bytes, int32_t count);

  BFile* file_;
  status_t error_ = B_OK;
  char* window_ = nullptr;  // the window last given, until committed
  char line_break_;
  bool units_;
  bool counting_ = true;
  bool swap_units_ = false;
  int64_t breaks_ = 0;
  // Where the bytes written so far end inside a two-byte unit: its first byte, which is a line
  // break's (the unit's second byte decides).
  bool in_unit_ = false;
  bool unit_begins_break_ = false;
  // The window of a writer into nothing: the largest any stage asks for.
  char nothing_[2 * 2048];
};

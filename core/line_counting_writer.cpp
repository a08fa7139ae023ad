/*
 * Counts the line breaks of text on its way to a file, or to nowhere. Bytes come through Write, or
 * are made in place between Window and Commit; both paths share Count and its running total, which
 * LineOf reads. Counting comes before any byte swap, because it matches little-endian units.
 */
#include "core/line_counting_writer.h"

#include <cerrno>
#include <cstring>

#include "core/lineas.h"

LineCountingWriter::LineCountingWriter(BFile* file, LineStyle style, bool units)
    : file_(file), line_break_(style == LINEAS_MAC ? '\r' : '\n'), units_(units) {}

void LineCountingWriter::Count(const char* bytes, int32_t count) {
  if (count <= 0) return;
  if (!units_) {
    breaks_ += CountLineBreaks(bytes, count, line_break_, false);
    return;
  }
  // Units may be cut where one write ends and the next begins.
  int32_t skip = 0;
  // A 0A that ended the last write and a 00 that starts this one make one break, counted here.
  if (in_unit_) {
    breaks_ += unit_begins_break_ && bytes[0] == 0;
    in_unit_ = false;
    skip = 1;
  }
  breaks_ += CountLineBreaks(bytes + skip, count - skip, line_break_, true);
  if ((count - skip) % 2 != 0) {
    in_unit_ = true;
    unit_begins_break_ = bytes[count - 1] == line_break_;
  }
}

void LineCountingWriter::SwapUnits(char* bytes, int32_t count) {
  for (int32_t i = 0; i + 1 < count; i += 2) {
    const char low = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = low;
  }
}

int64_t LineCountingWriter::LineOf(const char* next, int32_t at) const {
  if (at <= 0) return breaks_ + 1;
  int64_t breaks = breaks_;
  int32_t skip = 0;
  if (units_ && in_unit_) {
    breaks += unit_begins_break_ && next[0] == 0;
    skip = 1;
  }
  return breaks + CountLineBreaks(next + skip, at - skip, line_break_, units_) + 1;
}

status_t LineCountingWriter::Write(const char* bytes, int32_t count) {
  if (error_ != B_OK || count <= 0) return error_;
  if (counting_) Count(bytes, count);
  if (file_ == nullptr) return B_OK;
  if (swap_units_) {
    // Units written as they were read, in the other byte order: swapped a piece at a time
    // (pieces of whole units, as the text's blocks are).
    char swapped[1024];
    // The piece size is even, so no unit is cut: 3000 bytes go as 1024, 1024 and 952.
    while (count > 0) {
      const int32_t piece = count < static_cast<int32_t>(sizeof swapped)
                                ? count
                                : static_cast<int32_t>(sizeof swapped);
      std::memcpy(swapped, bytes, static_cast<size_t>(piece));
      SwapUnits(swapped, piece);
      const ssize_t written = file_->Write(swapped, static_cast<size_t>(piece));
      if (written < 0) return error_ = static_cast<status_t>(written);
      if (written != piece) return error_ = -EIO;
      bytes += piece;
      count -= piece;
    }
    return B_OK;
  }
  const ssize_t written = file_->Write(bytes, static_cast<size_t>(count));
  if (written < 0) return error_ = static_cast<status_t>(written);
  // A short write is kept as an error too, so later calls write nothing after the gap.
  if (written != count) return error_ = -EIO;
  return B_OK;
}

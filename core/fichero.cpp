#include "core/fichero.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/conversion.h"
#include "core/lineas.h"
#include "core/source_checks.h"
#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Resolve.h"

namespace {

std::atomic<file_testing::StateObserver> g_observer{nullptr};

// Replace's outcome when the observer chose to keep the file: no error, and no replace.
constexpr status_t KEPT = 1;

// The converted text's way to its file: a write error is kept and returned by every later call.
class Writer {
 public:
  explicit Writer(BFile* file) : file_(file) {}
  status_t Write(const char* bytes, int32_t count) {
    if (error_ != B_OK || count <= 0) return error_;
    ssize_t written = file_->Write(bytes, static_cast<size_t>(count));
    if (written < 0) return error_ = static_cast<status_t>(written);
    if (written != count) return error_ = -EIO;
    written_ += count;
    return B_OK;
  }
  // Room for the next `size` bytes in the file's own write-behind buffer, for a conversion to
  // write into in place; null once writing failed. Commit hands over what was written there.
  char* Window(int32_t size) {
    if (error_ != B_OK) return nullptr;
    return file_->WriteWindow(static_cast<size_t>(size), &error_);
  }
  status_t Commit(int32_t count) {
    if (error_ != B_OK) return error_;
    const ssize_t taken = file_->CommitWrite(static_cast<size_t>(count));
    if (taken < 0) return error_ = static_cast<status_t>(taken);
    written_ += count;
    return B_OK;
  }
  // The bytes of the new file written so far, and the error that stopped the writing.
  int64_t Written() const { return written_; }
  status_t Error() const { return error_; }

 private:
  BFile* file_;
  status_t error_ = B_OK;
  int64_t written_ = 0;
};

// A code-page conversion on the text's way, and whether it has been handed any of the text: its
// state word is 0 until then and 1 afterwards, so that it takes its own first input for the start
// of the text (a byte-order mark is looked for there, and "UNICODE" output begins with one),
// wherever in the file that input came from.
struct Stage {
  std::unique_ptr<TextConverter> converter;
  bool started = false;

  explicit operator bool() const { return converter != nullptr; }
};

// One conversion's working parts. `after` takes the text from the source code page to the
// target (empty where both are the same); the line endings are rewritten before it, or, where a
// side is "UNICODE", by it in the same pass, on that side's units, so that no two-byte character
// is cut. `carry` carries a CR that ends one piece of rewritten text into the next.
struct Stages {
  bool rewrite = false;
  int32_t source_lines = 0;
  int32_t target_lines = 0;
  LineEndCarry carry;
  Stage after;
  // Where in the new file the first substitute of each kind was written (-1 for none), and the
  // NUL bytes of the source, where they count.
  int64_t first_invalid_offset = -1;
  int64_t first_unmapped_offset = -1;
  bool count_nul = false;
  int64_t nul_bytes = 0;
  // What the source bytes say against the source code page.
  SourceChecks checks;

  // Sets everything up for the start of a text; false when a converter cannot be opened.
  bool Prepare(int32_t source_lines, int32_t target_lines, CodePageId source_cp,
               CodePageId target_cp) {
    rewrite = source_lines != target_lines;
    this->source_lines = source_lines;
    this->target_lines = target_lines;
    carry = LineEndCarry();
    after = Stage();
    first_invalid_offset = -1;
    first_unmapped_offset = -1;
    count_nul = source_cp != UNICODE_CODE_PAGE;
    nul_bytes = 0;
    checks.Prepare(source_cp, target_cp);
    if (rewrite && (source_cp == UNICODE_CODE_PAGE || target_cp == UNICODE_CODE_PAGE)) {
      after.converter =
          std::make_unique<TextConverter>(source_cp, target_cp, source_lines, target_lines);
      rewrite = false;
    } else if (source_cp != target_cp) {
      after.converter = std::make_unique<TextConverter>(source_cp, target_cp);
    }
    return !after || after.converter->InitCheck() == B_OK;
  }

  // After a call of the last conversion, whose output is about to be written to the new file at
  // `offset`: where the text's first substitutes landed, if that call wrote them.
  void PlaceAfter(int64_t offset) {
    const TextConverter::Tally& tally = after.converter->Substitutes();
    if (tally.first_invalid_at >= 0 && first_invalid_offset < 0)
      first_invalid_offset = offset + tally.first_invalid_at;
    if (tally.first_unmapped_at >= 0 && first_unmapped_offset < 0)
      first_unmapped_offset = offset + tally.first_unmapped_at;
  }

  ConversionLosses Losses() const {
    ConversionLosses losses;
    if (after) {
      losses.invalid = after.converter->Substitutes().invalid;
      losses.unmapped = after.converter->Substitutes().unmapped;
    }
    losses.nul_bytes = nul_bytes;
    losses.c1_controls = checks.C1Controls();
    losses.already_utf8 = checks.AlreadyUtf8();
    return losses;
  }
};

int64_t CountNul(const char* bytes, int32_t count) {
  int64_t nul_bytes = 0;
  const char* const end = bytes + count;
  for (const char* p = bytes; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    ++nul_bytes;
  }
  return nul_bytes;
}

int32_t ConvertPiece(Stage* stage, const char* in, int32_t count, int32_t* consumed, char* out,
                     int32_t capacity) {
  const int32_t state = stage->started ? 1 : 0;
  if (count > 0) stage->started = true;
  if (file_testing::StateObserver observer = g_observer.load()) observer(state);
  return stage->converter->Convert(in, count, consumed, out, capacity, state);
}

// What the last conversion wrote, into the new file.
status_t WriteAfter(Stages* stages, const char* bytes, int32_t count, Writer* output) {
  stages->PlaceAfter(output->Written());
  return output->Write(bytes, count);
}

// Rewritten text in [text, text + count) onwards: to the target, converted straight into the new
// file's write-behind buffer.
status_t ToTarget(Stages* stages, const char* text, int32_t count, Writer* output) {
  if (!stages->after) return output->Write(text, count);
  while (count > 0) {
    char* out = output->Window(WORK_BUFFER_SIZE);
    if (out == nullptr) return output->Error();
    int32_t consumed = 0;
    const int32_t written = ConvertPiece(&stages->after, text, count, &consumed, out,
                                         WORK_BUFFER_SIZE);
    if (written < 0 || written > WORK_BUFFER_SIZE || consumed < 0 || consumed > count)
      return B_ERROR;
    if (written == 0 && consumed == 0) return B_ERROR;
    text += consumed;
    count -= consumed;
    stages->PlaceAfter(output->Written());
    const status_t status = output->Commit(written);
    if (status != B_OK) return status;
  }
  return B_OK;
}

// One block of n bytes at `in`, which the conversion only reads (it may lie in the file's own
// read-ahead buffer); b holds WORK_BUFFER_SIZE bytes.
status_t ConvertBlock(Stages* stages, const char* in, int32_t n, char* b, Writer* output) {
  if (!stages->rewrite) return ToTarget(stages, in, n, output);
  if (!stages->after) {
    // The rewritten text is the new file's: written in place.
    char* out = output->Window(2 * n);
    if (out == nullptr) return output->Error();
    const int32_t m =
        CambiaFinLinea(in, n, out, stages->source_lines, stages->target_lines, &stages->carry);
    return output->Commit(m);
  }
  int32_t m = CambiaFinLinea(in, n, b, stages->source_lines, stages->target_lines, &stages->carry);
  return ToTarget(stages, b, m, output);
}

// The end of the text: what the conversions and the rewriting still hold (a cut character, a CR
// that might have begun a pair, a shift state to close) is written out.
status_t FinishText(Stages* stages, char* a, char* b, Writer* output) {
  if (stages->rewrite) {
    int32_t m = FinishLineEnds(a, stages->source_lines, stages->target_lines, &stages->carry);
    status_t status = ToTarget(stages, a, m, output);
    if (status != B_OK) return status;
  }
  if (stages->after) {
    int32_t written = stages->after.converter->Finish(b, WORK_BUFFER_SIZE);
    if (written < 0 || written > WORK_BUFFER_SIZE) return B_ERROR;
    return WriteAfter(stages, b, written, output);
  }
  return B_OK;
}

// Progress reports across one or more passes over the file: a pass that starts again from the
// beginning reports nothing until it gets past what was reported already.
class ProgressReports {
 public:
  ProgressReports(ConversionObserver* observer, int64_t total)
      : observer_(observer), total_(total) {}
  void ReadUpTo(int64_t done) {
    if (observer_ == nullptr || done < next_report_) return;
    observer_->Progress(done, total_);
    next_report_ = done + PROGRESS_STEP;
  }
  void Final(int64_t done) {
    if (observer_ == nullptr || ended_) return;
    observer_->Progress(done, total_);
    ended_ = true;
  }

 private:
  ConversionObserver* observer_;
  int64_t total_;
  int64_t next_report_ = PROGRESS_STEP;
  bool ended_ = false;
};

// Streams the whole file from its current offset (its start) into the new file. A file that
// gives fewer or more bytes than `total`, its size when it was opened, has not been read whole
// (a file system that ended a read early, or a file changed meanwhile): that is a read error.
status_t WriteConverted(BFile* source, BFile* output_file, Stages* stages, char* a, char* b,
                        int64_t total, ProgressReports* progress) {
  Writer output(output_file);
  int64_t done = 0;
  for (;;) {
    // The block is read into a, or left where the file's reading buffer holds it.
    const char* block = nullptr;
    ssize_t read_bytes = source->ReadInPlace(a, READ_BLOCK_SIZE, &block);
    if (read_bytes < 0) return static_cast<status_t>(read_bytes);
    int32_t n = static_cast<int32_t>(read_bytes);
    progress->ReadUpTo(done + n);
    if (n > 0) {
      status_t status = ConvertBlock(stages, block, n, b, &output);
      if (status != B_OK) return status;
    }
    // Checked after the conversion has brought the block into the cache.
    stages->checks.Take(block, n, done);
    if (stages->count_nul) stages->nul_bytes += CountNul(block, n);
    done += n;
    if (n < READ_BLOCK_SIZE) break;
  }
  if (done != total) return -EIO;
  status_t status = FinishText(stages, a, b, &output);
  if (status != B_OK) return status;
  progress->Final(done);
  return B_OK;
}

// The line breaks in p[0, count): bytes `line_break`, or for "UNICODE" text the little-endian units
// of it (p starts a unit).
int64_t CountBreaks(const char* p, int64_t count, char line_break, bool unicode) {
  if (!unicode) return std::count(p, p + count, line_break);
  int64_t breaks = 0;
  for (int64_t i = 0; i + 1 < count; i += 2)
    if (p[i] == line_break && p[i + 1] == 0) ++breaks;
  return breaks;
}

// The line (from 1) on which each of the new file's bytes at `offsets` lies (0 for an offset of
// -1), by its line breaks: LF bytes for LF and CR LF text, CR bytes for CR text, and the same as
// two-byte little-endian units for "UNICODE" text. Reads the new file again up to the furthest
// offset, through `buffer` (WORK_BUFFER_SIZE bytes), and leaves its offset at its end.
status_t LinesOf(BFile* output_file, int32_t style, bool unicode, const int64_t (&offsets)[2],
                 int64_t (&lines)[2], char* buffer) {
  const char line_break = style == LINEAS_MAC ? '\r' : '\n';
  const int64_t up_to = std::max(offsets[0], offsets[1]);
  int64_t breaks = 0;
  int64_t counted = 0;  // bytes of the new file counted
  lines[0] = lines[1] = 0;
  auto note = [&]() {
    for (int k = 0; k < 2; ++k)
      if (offsets[k] >= 0 && offsets[k] <= counted && lines[k] == 0) lines[k] = breaks + 1;
  };
  if (output_file->Seek(0, SEEK_SET) != 0) return B_ERROR;
  note();
  while (counted < up_to) {
    const auto want = static_cast<size_t>(std::min<int64_t>(WORK_BUFFER_SIZE, up_to - counted));
    const ssize_t n = output_file->Read(buffer, want);
    if (n < 0) return static_cast<status_t>(n);
    if (n == 0) break;
    const int64_t end = counted + n;
    int64_t i = 0;
    while (counted < end) {
      // Up to the nearer offset inside this piece, so that each gets its own count.
      int64_t stop = end;
      for (int64_t offset : offsets)
        if (offset > counted && offset < stop) stop = offset;
      breaks += CountBreaks(buffer + i, stop - counted, line_break, unicode);
      i += stop - counted;
      counted = stop;
      note();
    }
  }
  if (output_file->Seek(0, SEEK_END) < 0) return B_ERROR;
  return B_OK;
}

// The line (from 1) of the source byte at `offset`, by the source's line breaks (CR bytes for CR
// text, LF bytes otherwise): read again from the start through `buffer` (WORK_BUFFER_SIZE bytes).
// A line keeps its number when its line endings are rewritten. The file's offset is put back.
status_t SourceLineOf(BFile* source, int32_t style, int64_t offset, int64_t* line, char* buffer) {
  const char line_break = style == LINEAS_MAC ? '\r' : '\n';
  const off_t was = source->Seek(0, SEEK_CUR);
  if (was < 0 || source->Seek(0, SEEK_SET) != 0) return B_ERROR;
  int64_t counted = 0;
  int64_t breaks = 0;
  while (counted < offset) {
    const auto want = static_cast<size_t>(std::min<int64_t>(WORK_BUFFER_SIZE, offset - counted));
    const ssize_t n = source->Read(buffer, want);
    if (n < 0) return static_cast<status_t>(n);
    if (n == 0) break;
    breaks += std::count(buffer, buffer + n, line_break);
    counted += n;
  }
  *line = breaks + 1;
  return source->Seek(was, SEEK_SET) == was ? B_OK : B_ERROR;
}

// Everything after the file has opened: the settings are checked, the text streamed into the new
// file (again from the start, beside the file, where /tmp ran out of room), and the new file
// takes the file's place.
status_t Replace(FileReplacement* replacement, int32_t source_lines, int32_t target_lines,
                 int32_t source_code_page, int32_t target_code_page, ConversionObserver* observer) {
  if (LineStyleIndex(source_lines) < 0 || LineStyleIndex(target_lines) < 0 ||
      CodePageRow(static_cast<CodePageId>(source_code_page)) < 0 ||
      CodePageRow(static_cast<CodePageId>(target_code_page)) < 0) {
    return B_BAD_VALUE;
  }
  const CodePageId source_cp = static_cast<CodePageId>(source_code_page);
  const CodePageId target_cp = static_cast<CodePageId>(target_code_page);
  Stages stages;
  if (!stages.Prepare(source_lines, target_lines, source_cp, target_cp)) return B_ERROR;
  status_t status = replacement->CheckReplaceable();
  if (status == B_OK) status = replacement->Create();
  ProgressReports progress(observer, replacement->SourceSize());
  // The call's whole working storage, whatever the size of the file.
  char a[WORK_BUFFER_SIZE];
  char b[WORK_BUFFER_SIZE];
  // The observer is asked once, even where the text is written again beside the file.
  bool asked = observer == nullptr;
  while (status == B_OK) {
    status = WriteConverted(&replacement->Source(), &replacement->Output(), &stages, a, b,
                            replacement->SourceSize(), &progress);
    ConversionLosses losses = stages.Losses();
    const int64_t names = replacement->SourceNames();
    if (names > 1) losses.other_names = names - 1;
    if (status == B_OK && !asked && losses.Any()) {
      // Asked of a complete new file only: a failure to write it would be heard of first.
      status = replacement->Output().Flush();
      const int64_t offsets[2] = {stages.first_invalid_offset, stages.first_unmapped_offset};
      int64_t lines[2] = {0, 0};
      if (status == B_OK && (offsets[0] >= 0 || offsets[1] >= 0)) {
        status = LinesOf(&replacement->Output(), target_lines, target_cp == UNICODE_CODE_PAGE,
                         offsets, lines, a);
      }
      if (status == B_OK && stages.checks.FirstC1Offset() >= 0) {
        status = SourceLineOf(&replacement->Source(), source_lines, stages.checks.FirstC1Offset(),
                              &losses.first_c1_line, a);
      }
      if (status == B_OK) {
        losses.first_invalid_line = lines[0];
        losses.first_unmapped_line = lines[1];
        asked = true;
        if (observer->DecideOnLosses(losses) == LossChoice::KEEP) return KEPT;
      }
    }
    if (status == B_OK) status = replacement->Commit();
    if (status == B_OK) return B_OK;
    status = replacement->StartAgainBeside(status);
    if (status != B_OK) return status;
    if (replacement->Source().Seek(0, SEEK_SET) != 0) return B_ERROR;
    if (!stages.Prepare(source_lines, target_lines, source_cp, target_cp)) return B_ERROR;
  }
  return status;
}

// The one place where the outcome becomes a result code.
ConversionResult Result(const FileReplacement& replacement, status_t status) {
  if (status == B_OK) return CONVERSION_CORRECTA;
  if (status == KEPT) return CONVERSION_KEPT;
  switch (replacement.FailedStep()) {
    case FileReplacement::kOpening:
      return CONVERSION_ERROR_ORIGEN;
    case FileReplacement::kCreating:
      return CONVERSION_ERROR_TEMPORAL;
    case FileReplacement::kConfirming:
      return CONVERSION_UNCONFIRMED;
    default:
      return CONVERSION_ERROR_ESCRITURA;
  }
}

}  // namespace

namespace file_testing {
void SetStateObserver(StateObserver observer) { g_observer.store(observer); }
}  // namespace file_testing

ConversionResult ConvierteFichero(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                                  int32_t source_code_page, int32_t target_code_page,
                                  ConversionObserver* observer, ConversionFailure* failure) {
  if (failure != nullptr) *failure = ConversionFailure();
  if (entry.InitCheck() != B_OK) {
    // Not even a place in the file system (a link planted on the way to it, say).
    if (failure != nullptr) *failure = {entry.InitCheck(), FileReplacement::kOpening};
    return CONVERSION_ERROR_ORIGEN;
  }
  FileReplacement replacement;
  // The links on the path, the file's own among them, are followed by the replacement itself,
  // through what it opens.
  status_t status = replacement.SetTo(entry.AbsolutePath().c_str());
  if (status == B_OK && (source_lines != target_lines || source_code_page != target_code_page)) {
    status = Replace(&replacement, source_lines, target_lines, source_code_page, target_code_page,
                     observer);
  }
  const ConversionResult result = Result(replacement, status);
  if (failure != nullptr && result != CONVERSION_CORRECTA && result != CONVERSION_KEPT) {
    *failure = {status, replacement.FailedStep()};
  }
  return result;
}

FailureReason ReasonOf(const ConversionFailure& failure) {
  switch (failure.status) {
    case B_OK:
      return FailureReason::NONE;
    case -EACCES:
      return FailureReason::PERMISSION_DENIED;
    case -EROFS:
      return FailureReason::READ_ONLY_FILE_SYSTEM;
    case B_FILE_IMMUTABLE:
      return FailureReason::IMMUTABLE;
    case -ENOSPC:
    case -EDQUOT:
      return FailureReason::NO_ROOM;
    case B_CHANGED_MEANWHILE:
      return FailureReason::CHANGED_MEANWHILE;
    case B_OPEN_FOR_WRITING:
      return FailureReason::OPEN_FOR_WRITING;
    case B_LINK_NOT_TRUSTED:
      return FailureReason::PLANTED_LINK;
    case -ENOENT:
      return FailureReason::NOT_FOUND;
    case B_NOT_A_FILE:
      return FailureReason::NOT_A_FILE;
    case -EIO:
      return FailureReason::DISK_ERROR;
    case -EPERM:
      // B_ERROR has the same value: only the system's own refusals of these steps say it.
      if (failure.step == FileReplacement::kOpening || failure.step == FileReplacement::kChecking)
        return FailureReason::PERMISSION_DENIED;
      return FailureReason::UNKNOWN;
    default:
      return FailureReason::UNKNOWN;
  }
}

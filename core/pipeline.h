// One pass of a conversion: the text of a file, read in READ_BLOCK_SIZE blocks from its start,
// through the line-ending rewriting and the code-page conversion into its new file, with what
// the conversion would lose counted on the way. A pass that has to start again is a new
// pipeline: nothing of an earlier one is carried over. Internal to core.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codigos.h"
#include "core/conversion.h"
#include "core/fichero.h"
#include "core/line_counting_writer.h"
#include "core/lineas.h"
#include "core/source_checks.h"
#include "platform/storage/File.h"

// The four settings of a conversion, as ConvierteFichero takes them. The source code page may be
// CODEPAGE_DESCONOCIDO: a text taken for ASCII, read as UTF-8 (which holds ASCII as it is).
struct ConversionSettings {
  LineStyle source_lines = 0;
  LineStyle target_lines = 0;
  CodePageId source_code_page = 0;
  CodePageId target_code_page = 0;
  TextMarks marks;

  // Each setting is one of the menu tables' codes, or the source ASCII.
  bool InTables() const;
  // The code page the source is read in.
  CodePageId ReadCodePage() const {
    return source_code_page == CODEPAGE_DESCONOCIDO ? CODEPAGE_UTF8 : source_code_page;
  }
  // Whether the text's bytes change with the code page: an ASCII text keeps them in every page
  // but "UNICODE".
  bool PageChanges() const {
    if (source_code_page == CODEPAGE_DESCONOCIDO) return target_code_page == UNICODE_CODE_PAGE;
    return source_code_page != target_code_page;
  }
  // Nothing to convert: both sides the same.
  bool Unchanged() const {
    return source_lines == target_lines && !PageChanges() && marks.Default();
  }
};

// Whether the code-page conversion that `settings` need, if any, can be opened.
bool CanOpenConverter(const ConversionSettings& settings);

// The output room of every call of a code-page conversion.
constexpr int32_t WORK_BUFFER_SIZE = 2048;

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
  // The whole file has been read; said once, whatever the passes.
  void Final(int64_t done);

 private:
  ConversionObserver* observer_;
  int64_t total_;
  int64_t next_report_ = PROGRESS_STEP;
  bool ended_ = false;
};

class Pipeline {
 public:
  // The stages that `settings` need, writing into `output`: the line endings are rewritten
  // before the code page changes, or, where a side is "UNICODE", by the code-page conversion in
  // the same pass, on that side's units, so that no two-byte character is cut.
  Pipeline(const ConversionSettings& settings, BFile* output);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Streams the whole of `source`, from its current offset (its start), into the output and
  // ends the text. A file that gives fewer or more bytes than `total`, its size when it was
  // opened, has not been read whole (a file system that ended a read early, or a file changed
  // meanwhile): that is a read error. B_ERROR where the code-page conversion cannot be opened.
  status_t Run(BFile* source, int64_t total, ProgressReports* progress);

  // What the text read so far would lose (other_names aside): complete once Run has succeeded.
  ConversionLosses Losses() const;

 private:
  // The line-ending rewriting, where it is a stage of its own.
  struct LineEnds {
    LineStyle source = 0;
    LineStyle target = 0;
    LineEndCarry carry;
  };

  // The code-page conversion, and the room for the rewritten text it takes. Its state word is 0
  // until it has been handed any of the text and 1 afterwards, so that it takes its own first
  // input for the start of the text (a byte-order mark is looked for there, and "UNICODE"
  // output begins with one), wherever in the file that input came from.
  class CodePages {
   public:
    CodePages(CodePageId source, CodePageId target) : converter_(source, target) {}
    // Rewriting the line endings too, on the units of the "UNICODE" side.
    CodePages(CodePageId source, CodePageId target, LineStyle source_lines,
              LineStyle target_lines)
        : converter_(source, target, source_lines, target_lines) {}
    status_t InitCheck() const { return converter_.InitCheck(); }
    bool MayWriteSubstitutes() const { return converter_.MayWriteSubstitutes(); }
    // Where one block is rewritten (its line endings), for Take to convert.
    char* RewrittenBlock() { return rewritten_; }
    // Converts `count` bytes at `text` into the writer, straight into its window.
    status_t Take(const char* text, int32_t count, LineCountingWriter* writer);
    // Ends the text: a cut character, a held line break, a shift state to close.
    status_t Finish(LineCountingWriter* writer);
    void AddTo(ConversionLosses* losses) const;

   private:
    // The lines of the text's first substitutes, if the call whose output is at `out` (about to
    // be written) wrote them.
    void PlaceSubstitutes(const char* out, LineCountingWriter* writer);

    TextConverter converter_;
    bool started_ = false;
    int64_t first_invalid_line_ = 0;
    int64_t first_unmapped_line_ = 0;
    char rewritten_[2 * READ_BLOCK_SIZE];
  };

  status_t ConvertBlock(const char* block, int32_t count);
  status_t Finish();

  LineCountingWriter writer_;
  std::optional<LineEnds> line_ends_;
  std::optional<CodePages> code_pages_;
  // What the source bytes say against the source code page, and their NUL bytes (a source
  // other than "UNICODE") or NUL units (a "UNICODE" one).
  SourceChecks checks_;
  bool count_nul_ = false;
  int64_t nul_bytes_ = 0;
  // A "UNICODE" text written again in "UNICODE": a big-endian one stays big-endian.
  bool keeps_byte_order_ = false;
  bool ascii_source_ = false;
  // The marks asked for; a "UNICODE" source's big-endian units are swapped into here first.
  TextMarks marks_;
  bool utf8_target_ = false;
  char swapped_[READ_BLOCK_SIZE];
  // A block that the file's own read-ahead buffer does not hold whole is read here.
  char read_buffer_[READ_BLOCK_SIZE];
};

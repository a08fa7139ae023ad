// What the source bytes of a conversion say against the source code page chosen for them, seen
// block by block as the conversion reads them: how many bytes of a single-byte source would come
// out as C1 control characters (U+0080 to U+009F), and whether the whole source is valid UTF-8
// with characters beyond ASCII, and which bytes a kept code page cannot read. Fixed storage,
// nothing allocated per block (but for the conversion that a multi-byte page's block holding
// something wrong is handed to); a block with no byte of 0x80 or above costs a scan of sixteen
// bytes at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/codigos.h"
#include "core/page_scan.h"

class TextConverter;

class SourceChecks {
 public:
  SourceChecks();
  ~SourceChecks();
  SourceChecks(const SourceChecks&) = delete;
  SourceChecks& operator=(const SourceChecks&) = delete;

  // Sets the checks up for the start of a text read in `source` and written in `target`, whose
  // lines end in `source_lines` style. `source` may be CODEPAGE_DESCONOCIDO: a text taken for
  // ASCII. C1 controls and a text already in UTF-8 are looked for only where the code page
  // changes and the source is neither UTF-8 nor "UNICODE" (C1 controls only for a single-byte
  // source whose bytes can become them). Bytes the source cannot read are counted where the
  // conversion copies them without reading them (the code page stays, the source other than
  // "UNICODE"), and every byte of 0x80 or above of a text taken for ASCII.
  void Prepare(CodePageId source, CodePageId target, LineStyle source_lines);

  // The next `count` source bytes.
  void Take(const char* bytes, int32_t count);
  // Ends the text: the bytes of a character it cuts off are not read either.
  void Finish();

  // Whether unread bytes are counted, and how many the text held (call after Finish), with the
  // line (from 1) of the first, 0 for none: bytes not valid in the source code page (each byte of
  // an invalid UTF-8 sequence; a malformed character of a multi-byte page once), or of 0x80 or
  // above in a text taken for ASCII.
  bool CountsUnread() const { return unread_mode_ != UnreadMode::NONE; }
  int64_t Unread() const { return unread_; }
  int64_t FirstUnreadLine() const { return first_unread_line_; }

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

  // How unread bytes are found: none (the conversion reads every byte), every byte of 0x80 or
  // above, UTF-8's rule, a table of the bytes a single-byte page leaves undefined, or for a
  // multi-byte page its own check (PageScan) with a conversion into UTF-8 that counts what it
  // cannot read where the check does not vouch for a block.
  enum class UnreadMode { NONE, ASCII, UTF8, TABLE, CONVERTER };
  void TakeUnread(const char* bytes, int32_t count);
  // The block read by the vectorised check alone, where it holds no unread byte (whatever the
  // block before cut completed well, what its own end cuts well begun): true, with the cut
  // character kept and, while nothing unread has been found, its line breaks counted. False where it holds one, or without the vectorised check: nothing taken,
  // the block is CountUnreadUtf8's.
  bool TakeValidUtf8(const uint8_t* p, int32_t count);
  void CountUnreadUtf8(const uint8_t* p, int32_t count);
  void ConvertUnread(const char* bytes, int32_t count);
  // A block of a multi-byte page that the page check does not vouch for: from it on the
  // conversion reads the text, from a converter of its own that is first handed what the check
  // carried (the escape sequence of the set of "JIS", the bytes of a cut character).
  void StartConverting();
  void CountConverted(const char* out, int32_t written, int64_t before);
  void PrepareUnread(CodePageId source);
  // `found` unread bytes at or after the start of the last block taken, the first of them
  // `first` bytes into it (given while none has been found before).
  void NoteUnread(int64_t found, const char* block, int32_t first);
  UnreadMode unread_mode_ = UnreadMode::NONE;
  bool undefined_byte_[256] = {};
  // Whether there is any, and the same bytes by their low nibble: bit h - 8 of entry l for the
  // byte 0xhl.
  bool undefined_any_ = false;
  uint8_t undefined_by_low_[16] = {};
  std::unique_ptr<TextConverter> unread_converter_;
  // A multi-byte page: its check (null for none), what it carries between blocks, and
  // whether the conversion is reading the text instead (until the check can take it up again).
  CodePageId unread_page_ = 0;
  const PageScan* page_scan_ = nullptr;
  PageScanState page_state_;
  bool converting_ = true;
  int64_t unread_ = 0;
  int64_t first_unread_line_ = 0;
  int64_t breaks_before_unread_ = 0;
  uint8_t unread_pending_[4] = {};
  int unread_pending_count_ = 0;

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

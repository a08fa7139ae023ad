// One judgement of a file, made once from a bounded window at its start and shared by the
// dialog and every command: the line style and the count of each kind of line break, whether it
// looks binary, whether it carries a UTF-16 mark, its UTF-8 class, and the menu rows that the
// source menus are preset to (none where nothing is sure enough). Only the first
// JUDGEMENT_WINDOW bytes of a file are ever read, whatever its size.
#pragma once

#include <cstdint>
#include <string>

#include "core/code_page_choice.h"
#include "core/codigos.h"
#include "platform/storage/Entry.h"

// The most bytes read from the start of a file to judge it.
constexpr int32_t JUDGEMENT_WINDOW = 256 * 1024;
// The most bytes of the window that the code-page detector reads: those of its lines that hold
// bytes of 0x80 or above, from the first.
constexpr size_t DETECTOR_SAMPLE = 16 * 1024;

struct FileJudgement {
  // The first line break in the window decides, as TipoLineas does (for a UTF-16 text, on its
  // 16-bit units); LINEAS_DESCONOCIDAS when the window holds none.
  LineStyle line_style = LINEAS_DESCONOCIDAS;
  // The line breaks of each kind in the window: a CR LF pair counts once, as CR LF only (a pair
  // cut by the window's end is judged with the byte after it).
  int64_t lf_breaks = 0;
  int64_t crlf_breaks = 0;
  int64_t cr_breaks = 0;
  // The window holds NUL bytes and the file has no UTF-16 mark: a program or an image, not a
  // text.
  bool binary = false;
  // The file starts with FF FE or FE FF (and is not UTF-32).
  bool utf16_mark = false;
  // The file starts with FF FE 00 00 or 00 00 FE FF: UTF-32, which no page of the menu reads.
  // Its line breaks are counted on its four-byte units; nothing else is judged or preset (its
  // class is CODEPAGE_NO_UTF8, it is not binary).
  bool utf32_mark = false;
  // CODEPAGE_UTF8 when every byte sequence of the window is valid UTF-8 and at least one whole
  // character is not ASCII; CODEPAGE_NO_UTF8 when any is not valid UTF-8, and for a file with a
  // UTF-16 or UTF-32 mark; CODEPAGE_DESCONOCIDO when no byte is 0x80 or above. A character cut
  // by the window's end, where the file goes on, proves nothing: it is left out.
  CodePageId code_page_class = CODEPAGE_DESCONOCIDO;
  // The rows of TiposLineasStr and JuegosCaracteresStr that the source menus are preset to, or
  // -1 for none. No line style is preset for a binary file; the code page is UTF-8, "UNICODE"
  // for a UTF-16 mark, "JIS" for an ASCII window with ISO-2022-JP escape sequences, or the page
  // that ChooseCodePageRow proposes for any other text.
  int line_style_row = -1;
  int code_page_row = -1;
  // The bytes judged: the whole file when it is shorter than the window.
  int64_t window_size = 0;
  // For a text judged by its readings in the pages (neither UTF-8, nor marked, nor ASCII): it
  // holds too few bytes of 0x80 or above to tell its page unless every plausible reading agrees,
  // and the rows that read it cleanly as plausible text.
  bool thin_evidence = false;
  RowSet plausible_rows = 0;

  // How many kinds of line break the window holds (0 to 3): more than one is mixed.
  int LineBreakKinds() const {
    return (lf_breaks != 0) + (crlf_breaks != 0) + (cr_breaks != 0);
  }
  // A code page found by the detector (or JIS by its escapes), not by the class or the mark.
  bool CodePageDetected() const {
    return code_page_row >= 0 && code_page_row != 0 && !utf16_mark;
  }
};

// Judges bytes[0, count) as the window of a file. `more_follows` tells that the file goes on
// after them: a UTF-8 character cut by the end is then left out of the class, and `next_byte` (the file's
// byte right after the window, or -1) pairs a CR at the end with an LF.
// `settings` restricts and orders the pages proposed (ChooseCodePageRow).
FileJudgement JudgeWindow(const char* bytes, int32_t count, bool more_follows = false,
                          int next_byte = -1, const ChoiceSettings& settings = ChoiceSettings());

// Whether bytes[0, count) start with a UTF-32 byte-order mark (FF FE 00 00 or 00 00 FE FF).
bool HasUtf32Mark(const char* bytes, int32_t count);

// The class alone of bytes[0, count), as FileJudgement::code_page_class gives it (without the
// UTF-16 mark's rule).
CodePageId JudgeUtf8Class(const char* bytes, int32_t count, bool more_follows = false);

// The bytes a judgement was made from, kept for what is shown of the text (the preview) so
// that the file is not read again.
struct JudgedWindow {
  std::string bytes;
  // The file goes on after them.
  bool more_follows = false;
};

// Reads the first JUDGEMENT_WINDOW bytes of the file (and one more, to know whether it goes on)
// through platform/storage and judges them. False when the file cannot be opened; *judgement is
// then left as it was. A read error ends the window where it happened. With `window`, the bytes
// judged are kept in it (it is left as it was when the file cannot be opened). `settings`
// restricts and orders the pages proposed (ChooseCodePageRow).
bool JudgeFile(const BEntry& entry, FileJudgement* judgement, JudgedWindow* window = nullptr,
               const ChoiceSettings& settings = ChoiceSettings());

// Whether menu row `row`'s code page reads bytes[0, count) as the judgement accepts a page it
// proposes: every byte valid in it, no C1 control character, and for a single-byte page no
// currency sign and a reading whose words read as words (PlausibleShare). A character cut by the
// end counts as valid where `more_follows`. For the UTF-8 row: the bytes are UTF-8 with a
// character beyond ASCII.
bool ReadsCleanly(int row, const char* bytes, int32_t count, bool more_follows);

// JudgeFile, with every statement about the whole file verified over the whole of it (one
// pass, core/file_scan.h), for those who speak of the whole file (the command): the line breaks
// of each kind are counted in all of it (and the first decides the style where the window held
// none), a NUL byte anywhere makes it binary, a window judged UTF-8 is UTF-8 only where the whole
// file is (otherwise nothing is preset), and a window of ASCII alone (or JIS escapes) whose file
// holds bytes of 0x80 or above later is judged again on a window that starts at the first line
// holding one (at that byte itself where its line is longer than half a window), the code page
// told from there as from the start; and a page told from a window (not UTF-8) must read the
// whole file without an invalid byte or a C1 control character, or none is said. A UTF-16 or UTF-32 text has its
// line breaks counted on its units to its end. window_size stays the first window's. False when
// the file cannot be opened; a read error in the whole-file pass leaves the window's judgement.
// With `window`, the first window's bytes are kept in it, as JudgeFile keeps them; `settings` as
// for JudgeFile.
bool JudgeWholeFile(const BEntry& entry, FileJudgement* judgement,
                    JudgedWindow* window = nullptr,
                    const ChoiceSettings& settings = ChoiceSettings());

// The menu row of a code-page name as the detector gives it ("WINDOWS-1252", "SHIFT_JIS", ...),
// or -1 for a name that is none of the menu's pages.
int CodePageRowOfName(const char* name);

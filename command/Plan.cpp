#include "command/Plan.h"

#include "command/Names.h"
#include "core/code_page_choice.h"
#include "core/codigos.h"

namespace {

constexpr int UNICODE_ROW = CodePageRow(UNICODE_CODE_PAGE);
constexpr int LATIN1_ROW = 1;
constexpr int SJIS_ROW = 18;
static_assert(JuegosCaracteresStr[SJIS_ROW][0] == 'S' && JuegosCaracteresStr[LATIN1_ROW][9] == '1');

// Pages in which a text of ASCII bytes reads as those same characters: not "UNICODE", and not
// S-JIS, which reads 0x5C and 0x7E as the yen sign and the overline.
bool ReadsAsciiAsItself(int row) { return row != UNICODE_ROW && row != SJIS_ROW; }
// Pages that write ASCII characters as their ASCII bytes.
bool WritesAsciiAsItself(int row) { return row != UNICODE_ROW; }

int32_t CodePageOfRow(int row) { return static_cast<int32_t>(JuegosCaracteresInt[row]); }

}  // namespace

bool IsAscii(const FileJudgement& judgement) {
  return judgement.code_page_class == CODEPAGE_DESCONOCIDO && judgement.code_page_row < 0 &&
         !judgement.utf16_mark && !judgement.utf32_mark;
}

Plan PlanFor(const FileJudgement& judgement, const Wanted& wanted) {
  Plan plan;
  if (judgement.binary && !judgement.utf16_mark) {
    plan.step = Step::BINARY;
    return plan;
  }

  // The code page.
  int source_row = wanted.from ? *wanted.from : judgement.code_page_row;
  // A text too thin to tell its page that reads cleanly as plausible text in the target is
  // taken to be in it: what was written in that page is not converted again as another.
  if (!wanted.from && wanted.to && judgement.thin_evidence &&
      (judgement.plausible_rows & RowBit(*wanted.to)) != 0) {
    source_row = *wanted.to;
  }
  const bool reads_as_ascii =
      IsAscii(judgement) && (!wanted.from || ReadsAsciiAsItself(*wanted.from));
  bool page_changes = false;
  if (wanted.to) {
    page_changes = reads_as_ascii ? !WritesAsciiAsItself(*wanted.to) : source_row != *wanted.to;
  }
  const bool untold = source_row < 0 && !reads_as_ascii;
  if (reads_as_ascii) {
    // Taken for ASCII: the conversion counts any byte of 0x80 or above as one it cannot read.
    plan.source_code_page = static_cast<int32_t>(CODEPAGE_DESCONOCIDO);
    plan.target_code_page = CodePageOfRow(wanted.to ? *wanted.to : 0);
  } else if (page_changes) {
    // A page that cannot be told is held back below; its row is never read.
    plan.source_code_page = CodePageOfRow(source_row >= 0 ? source_row : 0);
    plan.target_code_page = CodePageOfRow(*wanted.to);
  } else {
    // Equal pages on both sides: no code-page step runs (an ASCII text is in every page that
    // reads ASCII as itself).
    const int row = source_row >= 0 ? source_row : wanted.to ? *wanted.to : LATIN1_ROW;
    plan.source_code_page = plan.target_code_page = CodePageOfRow(row);
  }

  // The line breaks.
  bool lines_change = false;
  plan.source_lines = plan.target_lines = LINEAS_UNIX;
  if (wanted.eol) {
    plan.target_lines = TiposLineasInt[*wanted.eol];
    if (wanted.from_eol) {
      plan.source_lines = TiposLineasInt[*wanted.from_eol];
    } else if (judgement.LineBreakKinds() == 1) {
      plan.source_lines = judgement.lf_breaks > 0 ? LINEAS_UNIX
                          : judgement.crlf_breaks > 0 ? LINEAS_WINDOWS
                                               : LINEAS_MAC;
    } else if (judgement.LineBreakKinds() > 1) {
      // From CR LF every kind is a break; to CR LF itself, from the other kind the file holds
      // (where it holds all three, the lone CRs wait for a second run, which finds CR LF and CR).
      plan.source_lines = plan.target_lines != LINEAS_WINDOWS ? LINEAS_WINDOWS
                          : judgement.lf_breaks > 0                  ? LINEAS_UNIX
                                                              : LINEAS_MAC;
    } else {
      plan.source_lines = plan.target_lines;
    }
    lines_change = plan.source_lines != plan.target_lines;
  }

  if (judgement.window_size == 0) {
    // An empty file is right for every target: no mark is added to it.
    plan.step = Step::ALREADY_RIGHT;
  } else if (!page_changes && !lines_change) {
    plan.step = Step::ALREADY_RIGHT;
  } else {
    // Bytes that no page reads cleanly may not be text at all (a compressed stream holds no NUL
    // byte as often as not): not even their line breaks are rewritten on a guess.
    plan.step = judgement.utf32_mark ? Step::UTF32
                : untold             ? Step::UNKNOWN_CODE_PAGE
                                     : Step::CONVERT;
  }
  return plan;
}

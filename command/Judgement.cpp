/*
 * Fills a FileJudgement from what SniffFile tells of a file: the style of its first line break,
 * the class of its code page and whether it starts with a UTF-16 mark.
 */
#include "command/Judgement.h"

#include "core/codigos.h"
#include "command/Names.h"
#include "core/sniff.h"
#include "platform/storage/Entry.h"

FileJudgement JudgeFile(const std::string& path) {
  FileJudgement judgement;
  BEntry entry(path.c_str(), false);
  int32_t style = LINEAS_DESCONOCIDAS;
  uint32_t code_page_class = CODEPAGE_DESCONOCIDO;
  bool mark = false;
  // On failure the untouched defaults go back: `opened` false and no code page row.
  if (!SniffFile(entry, &style, &code_page_class, &mark)) return judgement;
  judgement.opened = true;
  judgement.first_style = style;
  judgement.utf16_mark = mark;
  // Sniffing knows only the first line break, so the file counts as holding that kind alone.
  if (style == LINEAS_UNIX) judgement.lf = 1;
  if (style == LINEAS_WINDOWS) judgement.crlf = 1;
  if (style == LINEAS_MAC) judgement.cr = 1;
  // The mark outranks the class. Without it, an unknown class counts as ASCII, UTF-8 gives row 0,
  // and another class leaves the row at -1 with `ascii` false.
  if (mark) {
    judgement.code_page_row = CodePageRowOfId(UNICODE_CODE_PAGE);
  } else if (code_page_class == CODEPAGE_DESCONOCIDO) {
    judgement.ascii = true;
  } else if (code_page_class == CODEPAGE_UTF8) {
    judgement.code_page_row = 0;
  }
  return judgement;
}

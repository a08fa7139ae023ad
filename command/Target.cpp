/*
 * Works out what a file is to become and how its present state compares. TargetOf merges the
 * command line's wishes with those from EditorConfig, and the resulting Target feeds two separate
 * readers: Differences phrases what does not match, and MarksFor picks the mark and byte order for
 * the conversion to write. Both judge from a FileJudgement plus the file's first bytes, since the
 * kind of mark is read from those bytes. JudgeUnmarkedUtf16 builds such a judgement for UTF-16
 * text that has no mark. The functions keep no state between calls.
 */
#include "command/Target.h"

#include "core/codigos.h"

namespace {

constexpr int UNICODE_ROW = CodePageRow(UNICODE_CODE_PAGE);

const char* OrderWords(Utf16Order order) {
  return order == Utf16Order::BIG ? "UTF-16 big-endian" : "UTF-16 little-endian";
}

}  // namespace

bool CommandLineTarget(const Options& options) {
  return options.wanted.eol || options.wanted.to || options.bom != Bom::KEEP;
}

// no_editorconfig is tested first, so it wins even when editorconfig is set too.
bool ConsultsEditorConfig(const Options& options) {
  if (options.no_editorconfig) return false;
  return options.editorconfig || !CommandLineTarget(options);
}

Target TargetOf(const Options& options, const EditorTarget& editor) {
  Target target;
  target.wanted = options.wanted;
  target.bom = options.bom;
  target.order = options.order;
  if (!target.wanted.eol) target.wanted.eol = editor.eol;
  target.from_order = options.from_order;
  // Code page, mark and byte order are taken together, and only when the command line names no
  // page. A mark wish from the command line still outranks the editor's, while the order is
  // replaced along with the page it belongs to.
  if (!target.wanted.to && editor.to) {
    target.wanted.to = editor.to;
    if (target.bom == Bom::KEEP) target.bom = editor.bom;
    target.order = editor.order;
  }
  return target;
}

bool StartsWithUtf8Mark(const std::string& start) {
  return start.size() >= 3 && start.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

std::vector<std::string> Differences(const FileJudgement& judgement, const std::string& start,
                                     const Target& target, const std::string& line_breaks,
                                     const std::string& code_page) {
  std::vector<std::string> differences;
  // UTF-16 text may be judged binary for its NUL bytes, so a mark keeps it in the comparison.
  if ((judgement.binary && !judgement.utf16_mark) || judgement.window_size == 0)
    return differences;
  // This plan carries only the line break wishes, so a wanted code page cannot affect the result.
  // Mixed breaks count as a difference even where the plan's source and target styles agree.
  if (target.wanted.eol) {
    Wanted lines;
    lines.eol = target.wanted.eol;
    lines.from_eol = target.wanted.from_eol;
    const Plan plan = PlanFor(judgement, lines);
    if (plan.source_lines != plan.target_lines || judgement.LineBreakKinds() > 1) {
      differences.push_back("line breaks " + line_breaks + ", wanted " +
                            TiposLineasStr[*target.wanted.eol]);
    }
  }
  // With no page wanted, only the UTF-8 mark can differ. A missing one is reported just for row 0,
  // which is UTF-8, or a negative row, where no page was settled.
  if (!target.wanted.to) {
    if (target.bom == Bom::ADD && !StartsWithUtf8Mark(start) && judgement.code_page_row <= 0 &&
        !judgement.utf16_mark && !judgement.utf32_mark) {
      differences.push_back("no UTF-8 mark, wanted one");
    }
    if (target.bom == Bom::REMOVE && StartsWithUtf8Mark(start))
      differences.push_back("a UTF-8 mark, wanted none");
    return differences;
  }
  const int to = *target.wanted.to;
  Wanted page;
  page.to = target.wanted.to;
  page.from = target.wanted.from;
  const Plan plan = PlanFor(judgement, page);
  const std::string wanted_page =
      to == UNICODE_ROW && target.order != Utf16Order::ANY ? OrderWords(target.order)
                                                           : JuegosCaracteresStr[to];
  if (plan.step == Step::UTF32) {
    differences.push_back("UTF-32, wanted " + wanted_page);
  } else if (plan.step == Step::UNKNOWN_CODE_PAGE) {
    differences.push_back("code page unknown, wanted " + wanted_page);
  } else if (plan.step == Step::CONVERT) {
    differences.push_back("code page " + code_page + ", wanted " + wanted_page);
  } else if (to == 0) {
    const bool marked = StartsWithUtf8Mark(start);
    if (target.bom == Bom::ADD && !marked) differences.push_back("no UTF-8 mark, wanted one");
    if (target.bom == Bom::REMOVE && marked) differences.push_back("a UTF-8 mark, wanted none");
  } else if (to == UNICODE_ROW && target.order != Utf16Order::ANY && judgement.utf16_mark) {
    // FE as first byte means the big-endian mark FE FF; otherwise the marked text is
    // little-endian.
    const Utf16Order order = start.size() >= 2 && start[0] == '\xFE' ? Utf16Order::BIG
                                                                      : Utf16Order::LITTLE;
    if (order != target.order)
      differences.push_back(std::string(OrderWords(order)) + ", wanted " + wanted_page);
  }
  return differences;
}

TextMarks MarksFor(const FileJudgement& judgement, const std::string& start,
                   const Target& target) {
  TextMarks marks;
  const int source_row = target.wanted.from ? *target.wanted.from : judgement.code_page_row;
  const bool ascii = judgement.code_page_row < 0 && judgement.code_page_class == CODEPAGE_DESCONOCIDO;
  // Without a wanted page the text stays in its source page, but ASCII counts as UTF-8 (row 0), so
  // that asking for a mark works on it too.
  const int to = target.wanted.to ? *target.wanted.to : ascii ? 0 : source_row;
  if (judgement.window_size == 0) return marks;
  if (source_row == UNICODE_ROW && target.from_order == Utf16Order::BIG && !judgement.utf16_mark)
    marks.source_big_endian = true;
  if (to == 0 && target.bom != Bom::KEEP) {
    // The source's own mark is written through only from UTF-8 (or a text taken for ASCII).
    const bool marked = (source_row == 0 || ascii) && StartsWithUtf8Mark(start);
    if (target.bom == Bom::ADD && !marked) marks.utf8 = TextMarks::Utf8::ADD;
    if (target.bom == Bom::REMOVE && marked) marks.utf8 = TextMarks::Utf8::REMOVE;
  }
  if (to == UNICODE_ROW && target.order != Utf16Order::ANY) {
    // What the conversion writes of itself: a marked "UNICODE" source's order, else
    // little-endian.
    const bool big = source_row == UNICODE_ROW && judgement.utf16_mark && start.size() >= 2 &&
                     start[0] == '\xFE';
    // An order is set only where it departs from what the conversion writes by itself. From UTF-8
    // to big-endian, big is false and BIG is set; to little-endian, the default stands.
    if ((target.order == Utf16Order::BIG) != big)
      marks.order = target.order == Utf16Order::BIG ? TextMarks::Order::BIG
                                                    : TextMarks::Order::LITTLE;
  }
  return marks;
}

FileJudgement JudgeUnmarkedUtf16(const std::string& window, int64_t window_size,
                                 Utf16Order order) {
  FileJudgement judgement;
  judgement.window_size = window_size;
  judgement.code_page_class = CODEPAGE_NO_UTF8;
  judgement.code_page_row = UNICODE_ROW;
  // Offset of the low byte within a unit: big-endian 00 0A and little-endian 0A 00 both give 0x0A.
  const size_t low = order == Utf16Order::BIG ? 1 : 0;
  auto unit = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(window[at + low])) |
           static_cast<unsigned>(static_cast<unsigned char>(window[at + 1 - low])) << 8;
  };
  // The bound at + 1 leaves out an odd last byte.
  for (size_t at = 0; at + 1 < window.size(); at += 2) {
    const unsigned u = unit(at);
    if (u == 0x0A) {
      ++judgement.lf_breaks;
    } else if (u == 0x0D) {
      // at + 3 is the last byte of the next unit, so the look ahead stays inside the window.
      // Little-endian 0D 00 0A 00 counts one CRLF, and the extra step keeps its LF from being
      // counted again.
      if (at + 3 < window.size() && unit(at + 2) == 0x0A) {
        ++judgement.crlf_breaks;
        at += 2;
      } else {
        ++judgement.cr_breaks;
      }
    }
  }
  // Precedence, not majority: one CRLF among many LFs still gives LINEAS_WINDOWS.
  judgement.line_style = judgement.crlf_breaks > 0 ? LINEAS_WINDOWS
                         : judgement.lf_breaks > 0 ? LINEAS_UNIX
                         : judgement.cr_breaks > 0 ? LINEAS_MAC
                                                   : LINEAS_DESCONOCIDAS;
  judgement.line_style_row = LineStyleIndex(judgement.line_style);
  return judgement;
}

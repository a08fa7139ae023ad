/*
 * Splits a text and its byte-ranged marks into lines of styled pieces, then cuts and paints them
 * at the widget's current size. SetText stores whole lines and asks for a repaint; nothing cut is
 * kept, so a new width, font or palette is met at the next paint without setting the text again.
 * ShownLines and paintEvent both go through FittedLine and stop at the same line, which keeps the
 * reported text equal to the drawn one.
 */
#include "platform/display/qt/TextView.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace qb::display::qt {

TextLines::TextLines(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// One pass over text and marks together, so marks must come in order of offset. In "ab\ncd" a mark
// at offset 1 of length 3 gives "a", marked "b", then marked "c", "d".
void TextLines::SetText(const std::string& text, const std::vector<TextMark>& marks) {
  lines_.clear();
  size_t line_start = 0;
  size_t next_mark = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    std::vector<Piece> line;
    size_t at = line_start;
    auto add = [&line, &text](size_t from, size_t to, const TextMark* mark) {
      if (to <= from) return;
      Piece piece;
      piece.text = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
      piece.marked = mark != nullptr;
      if (mark != nullptr) piece.style = mark->style;
      line.push_back(piece);
    };
    while (next_mark < marks.size() &&
           static_cast<size_t>(marks[next_mark].offset) < line_end) {
      const TextMark& mark = marks[next_mark];
      // Starting no earlier than at keeps overlapping marks from repeating text, and lets a mark
      // from an earlier line resume at this line's start.
      const size_t from = std::max(static_cast<size_t>(mark.offset), at);
      const size_t to = std::min(static_cast<size_t>(mark.offset) + mark.length, line_end);
      add(at, from, nullptr);
      add(from, to, &mark);
      at = std::max(at, to);
      if (static_cast<size_t>(mark.offset) + mark.length > line_end) break;  // goes on below
      ++next_mark;
    }
    add(at, line_end, nullptr);
    lines_.push_back(std::move(line));
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
  // The loop makes one empty line of an empty text; a text ending in LF does keep its empty last
  // line.
  if (text.empty()) lines_.clear();
  update();
}

QColor TextLines::ColorOf(const Piece& piece) const {
  const QPalette& colours = palette();
  // Tested before the style, since an unmarked piece still carries the default EMPHASIS.
  if (!piece.marked) return colours.color(QPalette::WindowText);
  if (piece.style == TextMarkStyle::SUBDUED) return colours.color(QPalette::PlaceholderText);
  // The accent the desktop gives links: readable on the window's background in light and dark
  // themes alike, unlike a fixed red.
  return colours.color(QPalette::Link);
}

std::vector<TextLines::Piece> TextLines::FittedLine(const std::vector<Piece>& line) const {
  const QFontMetrics metrics(font());
  int room = width();
  int total = 0;
  for (const Piece& piece : line) total += metrics.horizontalAdvance(piece.text);
  if (total <= room) return line;
  std::vector<Piece> fitted;
  const QString ellipsis(QChar(0x2026));
  // The ellipsis gets its room first; in a width too small even for that, it is still returned
  // alone.
  room -= metrics.horizontalAdvance(ellipsis);
  for (const Piece& piece : line) {
    const int advance = metrics.horizontalAdvance(piece.text);
    if (advance <= room) {
      fitted.push_back(piece);
      room -= advance;
      continue;
    }
    Piece cut = piece;
    cut.text.clear();
    for (const QChar character : piece.text) {
      // The growth of the whole text is measured, as a character's advance can depend on its
      // neighbours.
      const int step = metrics.horizontalAdvance(cut.text + character) -
                       metrics.horizontalAdvance(cut.text);
      if (step > room) break;
      cut.text += character;
      room -= step;
    }
    // Never half a surrogate pair.
    if (!cut.text.isEmpty() && cut.text.back().isHighSurrogate()) cut.text.chop(1);
    if (!cut.text.isEmpty()) fitted.push_back(cut);
    break;
  }
  Piece end;
  end.text = ellipsis;
  fitted.push_back(end);
  return fitted;
}

std::vector<QString> TextLines::ShownLines() const {
  std::vector<QString> shown;
  const int spacing = QFontMetrics(font()).lineSpacing();
  int top = 0;
  for (const std::vector<Piece>& line : lines_) {
    // The first line is shown however low the widget is. With height 40 and spacing 15, two lines
    // show, as a third would end at 45.
    if (top + spacing > height() && !shown.empty()) break;
    QString text;
    for (const Piece& piece : FittedLine(line)) text += piece.text;
    shown.push_back(text);
    top += spacing;
  }
  return shown;
}

void TextLines::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int spacing = metrics.lineSpacing();
  int top = 0;
  for (const std::vector<Piece>& line : lines_) {
    if (top + spacing > height() && top > 0) break;
    int left = 0;
    for (const Piece& piece : FittedLine(line)) {
      QFont piece_font = font();
      piece_font.setUnderline(piece.marked && piece.style == TextMarkStyle::EMPHASIS);
      painter.setFont(piece_font);
      painter.setPen(ColorOf(piece));
      // drawText takes the baseline, hence the ascent below the line's top.
      painter.drawText(left, top + metrics.ascent(), piece.text);
      left += metrics.horizontalAdvance(piece.text);
    }
    top += spacing;
  }
}

}  // namespace qb::display::qt

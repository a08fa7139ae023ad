// A text view as Qt shows it: its lines, one under the other, each cut with "…" where the view's
// width ends it, and its marked stretches drawn in the colours of the desktop's palette, so that
// they read in a dark theme as in a light one. Qt thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/interface/Display.h"

class QPaintEvent;

namespace qb::display::qt {

class TextLines : public QWidget {
 public:
  explicit TextLines(QWidget* parent);

  // The text (lines with LF between them) and its marks, in bytes of the text.
  void SetText(const std::string& text, const std::vector<TextMark>& marks);

  // One piece of a line in one style, as shown.
  struct Piece {
    QString text;
    bool marked = false;
    TextMarkStyle style = TextMarkStyle::EMPHASIS;
  };
  // The lines as they are drawn at the widget's width and font, each cut with "…" where it
  // does not fit; for tests of what the user sees.
  std::vector<QString> ShownLines() const;
  // Whether the piece is drawn underlined, and its colour, as the palette gives them.
  QColor ColorOf(const Piece& piece) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The pieces of a line that fit the width, the last cut and ended with "…" when they do not
  // all fit.
  std::vector<Piece> FittedLine(const std::vector<Piece>& line) const;

  std::vector<std::vector<Piece>> lines_;
};

}  // namespace qb::display::qt

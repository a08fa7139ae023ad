// The kit's texts and frames as Qt's widgets take them.
#pragma once

#include <QLatin1String>
#include <QRect>
#include <QString>

#include <cmath>
#include <string>

#include "platform/interface/Rect.h"

namespace qb::display::qt {

// Qt reads '&' in button and menu texts as the mark of a shortcut letter; the kit's texts are
// shown as they are.
inline QString Literal(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A kit label with its mnemonic (the byte offset of its character, -1 for none) as Qt marks it:
// "&" before that character, every other "&" doubled.
inline QString WithMnemonic(const std::string& text, int mnemonic) {
  if (mnemonic < 0 || static_cast<size_t>(mnemonic) >= text.size()) return Literal(text);
  const size_t at = static_cast<size_t>(mnemonic);
  return Literal(text.substr(0, at)) + QLatin1Char('&') + Literal(text.substr(at));
}

// A frame, whose right and bottom edges are its last pixels, as a QRect.
inline QRect Geometry(const BRect& frame) {
  return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top),
               frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
}

// The same frame in a window grown by across and down from the kit's units: each edge scaled
// and rounded, so that neighbours stay neighbours and gaps stay gaps. 1 and 1 give Geometry.
inline QRect ScaledGeometry(const BRect& frame, double across, double down) {
  const QRect kit = Geometry(frame);
  const auto scaled = [](int edge, double factor) {
    return static_cast<int>(std::lround(edge * factor));
  };
  const int left = scaled(kit.left(), across);
  const int top = scaled(kit.top(), down);
  return QRect(left, top, scaled(kit.left() + kit.width(), across) - left,
               scaled(kit.top() + kit.height(), down) - top);
}

}  // namespace qb::display::qt

// The kit's texts and frames as Qt's widgets take them.
#pragma once

#include <QLatin1String>
#include <QRect>
#include <QString>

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

}  // namespace qb::display::qt

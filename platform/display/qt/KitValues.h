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

// A frame, whose right and bottom edges are its last pixels, as a QRect.
inline QRect Geometry(const BRect& frame) {
  return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top),
               frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
}

}  // namespace qb::display::qt

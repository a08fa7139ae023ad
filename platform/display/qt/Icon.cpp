/*
 * Converts the process's palette-indexed icon to a QIcon and keeps it, with its generation number,
 * for the next window or alert that asks.
 */
#include "platform/display/qt/Icon.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstddef>

#include "platform/interface/Display.h"
#include "platform/interface/Palette.h"

namespace qb::display::qt {
namespace {

// The image in the system palette's colours; null when it is empty.
QIcon MakeIcon(const IconImage& image) {
  if (image.width <= 0 || image.height <= 0) return QIcon();
  QImage picture(image.width, image.height, QImage::Format_ARGB32);
  for (int32 y = 0; y < image.height; ++y) {
    for (int32 x = 0; x < image.width; ++x) {
      // Rows follow each other without padding: at width 32, x 3 of row 2 is pixel 67. The cast
      // makes the product a size_t, beyond int32's range.
      rgb_color color =
          SystemPaletteColor(image.pixels[static_cast<size_t>(y) * image.width + x]);
      picture.setPixel(x, y, qRgba(color.red, color.green, color.blue, color.alpha));
    }
  }
  return QIcon(QPixmap::fromImage(picture));
}

}  // namespace

void ProcessIcon::ShowOn(QWidget* widget) {
  uint64 generation = 0;
  IconImage image = ApplicationIcon(&generation);
  // An empty image with a new generation replaces the kept icon with a null one, and widgets then
  // keep their own.
  if (generation != generation_) {
    generation_ = generation;
    icon_ = MakeIcon(image);
  }
  if (!icon_.isNull()) widget->setWindowIcon(icon_);
}

}  // namespace qb::display::qt

#include "platform/display/qt/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QString>

#include <algorithm>

#include "platform/display/qt/Views.h"
#include "platform/display/qt/Widgets.h"

namespace qb::display::qt {
namespace {

// The largest pixel size from start down at which the view's texts fit their places;
// SMALLEST_PIXELS when none does.
int FittingPixels(const ViewWidgets& widgets, int start) {
  for (int pixels = start; pixels > SMALLEST_PIXELS; --pixels) {
    if (TextsFit(widgets, QFontMetrics(FontOfPixels(pixels)))) return pixels;
  }
  return SMALLEST_PIXELS;
}

}  // namespace

void UseApplicationFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(PREFERRED_PIXELS);
  QApplication::setFont(font);
}

QFont FontOfPixels(int pixels) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  return font;
}

void FitWindowFont(KitWindow* window, const std::vector<ViewWidgets*>& views) {
  // One size for the whole window: the largest at which every fixed text fits.
  int pixels = PREFERRED_PIXELS;
  for (const ViewWidgets* widgets : views) {
    if (HasFixedTexts(widgets->kind)) {
      pixels = std::min(pixels, FittingPixels(*widgets, PREFERRED_PIXELS));
    }
  }
  window->set_pixels(pixels);
  window->setFont(FontOfPixels(pixels));
  for (ViewWidgets* widgets : views) FitViewFont(*widgets, pixels);
}

void FitViewFont(ViewWidgets& widgets, int window_pixels) {
  QFont font = FontOfPixels(FittingPixels(widgets, window_pixels));
  if (widgets.outer->font() != font) widgets.outer->setFont(font);
  if (auto* group = qobject_cast<QGroupBox*>(widgets.outer)) {
    // The label sits on the top line of the border, as a fancy box draws it: the border starts
    // half the label's height down. The children keep the places the kit gives them.
    int half = QFontMetrics(font).height() / 2;
    QString sheet = QStringLiteral(
                        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                        " margin-top: %1px; }"
                        "QGroupBox::title { subcontrol-origin: margin;"
                        " subcontrol-position: top left; left: 8px; padding: 0 2px; }")
                        .arg(half);
    if (group->styleSheet() != sheet) group->setStyleSheet(sheet);
  }
}

}  // namespace qb::display::qt

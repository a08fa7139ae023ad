#include "platform/display/qt/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cmath>

#include "platform/display/qt/KitValues.h"
#include "platform/display/qt/Views.h"
#include "platform/display/qt/Widgets.h"

namespace qb::display::qt {
namespace {

// The height of a line of text the kit's coordinates were made for: a status line is 15 units
// apart from the next, and a 12-pixel font is 14 pixels high.
constexpr double KIT_LINE_HEIGHT = 14.0;
constexpr double GROWTH_STEP = 0.02;

bool AllFit(std::vector<ViewWidgets*> views, const QFontMetrics& metrics, double across,
            double down) {
  // Every text the window opens with: the fixed ones, and the lines that change as they are
  // now, with only the least of a name (Views.cpp), since a longer name is shortened.
  for (ViewWidgets* widgets : views) {
    widgets->scale_x = across;
    widgets->scale_y = down;
    if (!TextsFit(*widgets, metrics)) return false;
  }
  return true;
}

void ShowBoxTitle(ViewWidgets& widgets, const QFont& font) {
  auto* group = qobject_cast<QGroupBox*>(widgets.outer);
  if (group == nullptr) return;
  // The label sits on the top line of the border, as a fancy box draws it: the border starts
  // half the label's height down. The children keep the places the kit gives them. Its colours
  // are the palette's.
  int half = QFontMetrics(font).height() / 2;
  QString sheet = QStringLiteral(
                      "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                      " margin-top: %1px; }"
                      "QGroupBox::title { subcontrol-origin: margin;"
                      " subcontrol-position: top left; left: 8px; padding: 0 2px; }")
                      .arg(half);
  if (group->styleSheet() != sheet) group->setStyleSheet(sheet);
}

}  // namespace

void FitWindow(KitWindow* window, const std::vector<ViewWidgets*>& views, float kit_width,
               float kit_height) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const double down = std::max(1.0, metrics.height() / KIT_LINE_HEIGHT);
  // Never wider than the screen the window opens on.
  double largest = LARGEST_GROWTH;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    largest = std::clamp(screen->availableGeometry().width() / static_cast<double>(kit_width),
                         1.0, LARGEST_GROWTH);
  }
  // A window that is open already only grows.
  double across = std::max(1.0, window->scale_x());
  while (across < largest && !AllFit(views, metrics, across, down)) across += GROWTH_STEP;
  window->set_scale(across, down);
  // For tools and tests that look at the widgets.
  window->setProperty("qb_scale_x", across);
  window->setProperty("qb_scale_y", down);
  window->setFont(font);
  for (ViewWidgets* widgets : views) FitView(*widgets, window);
  const QRect frame = ScaledGeometry(BRect(0, 0, kit_width, kit_height), across, down);
  if (window->fixed_size()) {
    window->setFixedSize(frame.size());
  } else {
    window->resize(frame.size());
  }
}

bool StillFits(const ViewWidgets& widgets, const KitWindow* window) {
  return TextsFit(widgets, QFontMetrics(window->font()));
}

void FitView(ViewWidgets& widgets, const KitWindow* window) {
  widgets.scale_x = window->scale_x();
  widgets.scale_y = window->scale_y();
  ApplyView(widgets, widgets.state);
  ShowBoxTitle(widgets, window->font());
}

}  // namespace qb::display::qt

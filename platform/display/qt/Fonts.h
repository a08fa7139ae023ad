// The Qt display's text and its room: every window takes the desktop's font (the application
// font, which the platform theme gives: family and size) and keeps the arrangement the kit gives
// it, grown across and down by one factor each from the kit's coordinates until every fixed text
// of its views (labels, buttons, menu items, box titles) fits whole at that font. A text that
// changes (a status line) is never made smaller: a part of it the kit marks as shortenable (a
// name) is shortened in its middle instead. One font size in the whole window. Qt thread only.
#pragma once

#include <vector>

namespace qb::display::qt {

class KitWindow;
struct ViewWidgets;

// The largest factor a window is grown by across, whatever its texts: beyond it a text that does
// not fit stays cut.
constexpr double LARGEST_GROWTH = 3.0;

// Chooses the window's factors for the views it opens with, gives them to each view and sizes
// the window (kit_width by kit_height in the kit's units, as a BRect's width and height) by them.
void FitWindow(KitWindow* window, const std::vector<ViewWidgets*>& views, float kit_width,
               float kit_height);

// Gives a view added later, or changed, its window's factors.
void FitView(ViewWidgets& widgets, const KitWindow* window);

// Whether the view's texts, as they are now, fit the window as it is; else the window is fitted
// again (FitWindow), growing and never shrinking while it is open.
bool StillFits(const ViewWidgets& widgets, const KitWindow* window);

}  // namespace qb::display::qt

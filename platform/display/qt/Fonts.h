// The Qt display's font sizes: each window takes the largest pixel size, up to
// PREFERRED_PIXELS, at which the fixed texts of its views fit the places the kit gives them; a
// view whose texts do not fit that size (a long status line) is made smaller on its own, down
// to SMALLEST_PIXELS. Qt thread only.
#pragma once

#include <vector>

class QFont;

namespace qb::display::qt {

class KitWindow;
struct ViewWidgets;

constexpr int PREFERRED_PIXELS = 12;
constexpr int SMALLEST_PIXELS = 9;

// The application's font at PREFERRED_PIXELS, once the application object is made.
void UseApplicationFont();

QFont FontOfPixels(int pixels);

// Chooses the window's size for the views it opens with and gives it to each of them.
void FitWindowFont(KitWindow* window, const std::vector<ViewWidgets*>& views);

// Gives the view the largest size, up to its window's, at which its texts fit.
void FitViewFont(ViewWidgets& widgets, int window_pixels);

}  // namespace qb::display::qt

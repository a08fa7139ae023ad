// What the tests that run the kit on the Qt display share: the display installed before the
// first test and its thread ended after the last, waits that look at the widgets on the
// display's thread, and a few readings of what is shown. Every wait takes a deadline.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>

#include "platform/interface/Rect.h"
#include "platform/support/SupportDefs.h"

namespace qt_testing {

constexpr bigtime_t TIMEOUT = 10'000'000;

// Installs the Qt display before the first test (it starts when first used) and ends a display
// that runs on a thread of its own after the last, before the process's static objects go.
// Register one per test program: ::testing::AddGlobalTestEnvironment(new QtDisplayInstalled).
class QtDisplayInstalled : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Runs fn on the display's thread, again and again, until it gives true (true) or TIMEOUT
// passes or the display is not running (false). Not for the display's own thread.
bool OnDisplayUntil(const std::function<bool()>& fn);

// On the display's thread, from another thread: presses the button with that label of the open
// alert with that title, as a mouse would, once the alert is there. False at the timeout.
bool PressAlertButton(const char* title, const char* label);

// The pixels a kit rectangle covers: right and bottom are inside it.
QRect Pixels(const BRect& frame);
// The same in the window, grown from the kit's size to fit its texts (by the factors it shows in
// its properties "qb_scale_x" and "qb_scale_y").
QRect Pixels(const BRect& frame, const QWidget* window);

// DejaVu Sans at that pixel size, for a test that gives the desktop a font of its own.
QFont TestFont(int pixels);

// Expects a picture of that size that is not blank: text, borders and buttons make more than 8
// colours and at least least_dark dark pixels (grey below 96). With QB_SCREENSHOT set to a path
// the picture is saved there.
void ExpectPictureNotBlank(const QImage& image, const QSize& size, int least_dark);

}  // namespace qt_testing

/*
 * Lets a test thread work with widgets that belong to the display's thread. Waiting is done by
 * polling: a check is run over there, its answer comes back, and the test thread sleeps briefly
 * before the next try. The other helpers work out expected geometry and judge a grabbed picture.
 */
#include "platform/display/tests/QtTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <set>

#include "platform/app/InstalledDisplay.h"
#include "platform/display/qt/KitValues.h"
#include "platform/display/qt/QtDisplay.h"
#include "platform/kernel/OS.h"

namespace qt_testing {

namespace qt = qb::display::qt;

void QtDisplayInstalled::SetUp() { ASSERT_EQ(qt::Install(), B_OK); }

QFont TestFont(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  return font;
}

void QtDisplayInstalled::TearDown() { qb::display::Shutdown(); }

bool OnDisplayUntil(const std::function<bool()>& fn) {
  bigtime_t deadline = system_time() + TIMEOUT;
  while (system_time() < deadline) {
    bool result = false;
    // A failed call ends the wait at once. Capturing result by reference relies on RunOnDisplay
    // never running a function after it has timed out.
    if (qt::RunOnDisplay([&]() { result = fn(); }, TIMEOUT) != B_OK) return false;
    if (result) return true;
    snooze(5'000);
  }
  return false;
}

bool PressAlertButton(const char* title, const char* label) {
  // A missing box or button gives false and is looked for again; true right after the click keeps
  // it from being pressed twice.
  return OnDisplayUntil([title, label]() {
    auto* box = qobject_cast<QMessageBox*>(qt::FindAlertWidget(title));
    if (box == nullptr) return false;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == QString::fromUtf8(label)) {
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
      }
    }
    return false;
  });
}

QRect Pixels(const BRect& frame) {
  // BRect(10, 10, 120, 30) has an integer width of 110 and height of 20, so it covers 111 by 21
  // pixels.
  return QRect(static_cast<int>(frame.left), static_cast<int>(frame.top),
               frame.IntegerWidth() + 1, frame.IntegerHeight() + 1);
}

QRect Pixels(const BRect& frame, const QWidget* window) {
  // The window must carry both properties: a missing one reads as 0, not 1.
  return qb::display::qt::ScaledGeometry(frame, window->property("qb_scale_x").toDouble(),
                                         window->property("qb_scale_y").toDouble());
}

void ExpectPictureNotBlank(const QImage& image, const QSize& size, int least_dark) {
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), size);
  std::set<QRgb> colours;
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb pixel = image.pixel(x, y);
      colours.insert(pixel);
      if (qGray(pixel) < 96) ++dark;
    }
  }
  EXPECT_GT(colours.size(), 8u);
  EXPECT_GE(dark, least_dark) << "too little text on the picture";
  if (const char* out = std::getenv("QB_SCREENSHOT")) {
    EXPECT_TRUE(image.save(QString::fromUtf8(out))) << out;
  }
}

}  // namespace qt_testing

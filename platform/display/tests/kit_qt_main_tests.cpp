// The Qt display on the process's main thread, as in the stand-alone launch and the add-on
// host: the application object is made on the main thread, which then runs the display while it
// waits in the kit (BAlert::Go, wait_for_thread). A helper thread plays the user.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "platform/app/Application.h"
#include "platform/display/qt/QtDisplay.h"
#include "platform/display/tests/QtTesting.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Button.h"
#include "platform/interface/Display.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace qt = qb::display::qt;
using qt_testing::TIMEOUT;

namespace {

::testing::Environment* const qt_display =
    ::testing::AddGlobalTestEnvironment(new qt_testing::QtDisplayInstalled);

BApplication* App() {
  static BApplication* app = new BApplication("application/x-kestrelworks-Quillbyte");
  return app;
}

TEST(QtMainThread, GoOnTheMainThreadRunsTheDisplayUntilTheButtonIsPressed) {
  ASSERT_NE(App(), nullptr);
  ASSERT_TRUE(qb::display::IsDisplayThread());
  std::atomic<bool> pressed{false};
  std::thread user([&]() { pressed.store(qt_testing::PressAlertButton("Quill Byte", "OK")); });
  auto* alert = new BAlert("Quill Byte",
                           "Please view the readme file for information on how to install "
                           "Quillbyte",
                           "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING,
                           B_INFO_ALERT);
  int32 index = alert->Go();
  user.join();
  EXPECT_TRUE(pressed.load());
  EXPECT_EQ(index, 0);
  EXPECT_EQ(BAlert::CountOpen(), 0);
}

class OneButtonWindow : public BWindow {
 public:
  OneButtonWindow()
      : BWindow(BRect(100, 100, 300, 160), "Waiting", B_TITLED_WINDOW,
                B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE) {
    AddChild(new BButton(BRect(10, 10, 120, 30), "boton_cancel", "Cancel",
                         new BMessage(FourCharCode("CANC"))));
  }
  void MessageReceived(BMessage* message) override {
    if (message->what != FourCharCode("CANC")) return BWindow::MessageReceived(message);
    // Shown without waiting, from the window's thread, right before it quits.
    (new BAlert("Quillbyte", "Could not open file x", "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL,
                B_STOP_ALERT))
        ->Show();
    Quit();
  }
};

TEST(QtMainThread, WaitingForAWindowsThreadOnTheMainThreadKeepsTheDisplayRunning) {
  ASSERT_NE(App(), nullptr);
  auto* window = new OneButtonWindow;
  thread_id thread = window->Thread();
  std::atomic<bool> clicked{false};
  std::thread user([&]() {
    clicked.store(qt_testing::OnDisplayUntil([]() {
      QWidget* button = qt::FindViewWidget(qt::FindWindowWidget("Waiting"), "boton_cancel");
      if (button == nullptr || !button->isVisible()) return false;
      QTest::mouseClick(qobject_cast<QPushButton*>(button), Qt::LeftButton);
      return true;
    }));
  });
  window->Show();
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  user.join();
  EXPECT_TRUE(clicked.load());
  // The alert the window showed is still up; the host's last wait keeps the display running
  // until it is answered.
  std::thread answer([]() { qt_testing::PressAlertButton("Quillbyte", "Ok"); });
  EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
  answer.join();
}

}  // namespace

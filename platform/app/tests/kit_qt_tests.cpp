// The kit on the Qt display, offscreen (or on a real X server): what a person's clicks, picks,
// keys and close box do, and what the window looks like. The display runs on a thread of its own
// here; every look at a widget runs on that thread through RunOnDisplay.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/qt/QtDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Box.h"
#include "platform/interface/Button.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/StringView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/kernel/Threads.h"

namespace qt = qb::display::qt;

namespace {

// Ten seconds, in microseconds. It is an upper limit: the waits end as soon as their condition
// holds.
constexpr bigtime_t kTimeout = 10'000'000;
constexpr uint32 kCommand = FourCharCode("CONV");
constexpr uint32 kChoice = FourCharCode("CAMB");

// What the window has received, written on the window's thread and read on the test's, both under
// the lock. The two vectors grow together, so the same index in both means the same message.
struct Journal {
  std::mutex lock;
  std::vector<uint32> whats;
  std::vector<thread_id> threads;
  void Record(uint32 what) {
    {
      // The block ends before the waiters are told, so a waiter that looks at the journal at once
      // does not find the lock still held here.
      std::lock_guard<std::mutex> guard(lock);
      whats.push_back(what);
      // With null, find_thread gives the id of the calling thread.
      threads.push_back(find_thread(nullptr));
    }
    qb::kernel::NotifyWaiters();
  }
  size_t Count(uint32 what) {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (uint32 w : whats) n += w == what ? 1 : 0;
    return n;
  }
  // Waits for at least this many, not exactly; a test that must rule out extra messages asks Count
  // afterwards. The condition takes the lock itself, so it must not be called with the lock held.
  bool WaitFor(uint32 what, size_t count) {
    return qb::kernel::WaitUntil(
        [&]() {
          std::lock_guard<std::mutex> guard(lock);
          size_t n = 0;
          for (uint32 w : whats) n += w == what ? 1 : 0;
          return n >= count;
        },
        qb::kernel::DeadlineAfter(kTimeout));
  }
};

// A small dialog: a plain background box, a fancy panel with a menu field, a status line and a
// default button that starts disabled.
class SmallDialog : public BWindow {
 public:
  // The edges of a BRect are inclusive: 100 to 520 and 100 to 310 make a window of 421 by 211
  // pixels, the size the frame and screenshot tests expect.
  SmallDialog(const char* title, Journal* journal)
      : BWindow(BRect(100, 100, 520, 310), title, B_TITLED_WINDOW,
                B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE),
        journal_(journal) {
    auto* back = new BBox(Bounds(), "vista_principal", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW,
                          B_PLAIN_BORDER);
    auto* message_panel = new BBox(BRect(10, 10, 410, 63), "panel_mensaje",
                                   B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, B_PLAIN_BORDER);
    message_panel->AddChild(new BStringView(BRect(5, 35, 395, 50), "mensaje3",
                                            "Set correct source and target option before convert."));
    auto* panel = new BBox(BRect(10, 73, 205, 160), "panel_origen", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                           B_WILL_DRAW, B_FANCY_BORDER);
    panel->SetLabel("Source format:");
    auto* menu = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
    for (const char* label : {"LF", "CRLF", "CR"}) {
      // The three items send the same command, so kChoice tells that something was picked but not
      // which item. The pick test reads that from the widgets.
      menu->AddItem(new BMenuItem(label, new BMessage(kChoice), 0, 0));
    }
    // LF starts out marked, yet the pick test expects the field to read "Unknown" until the first
    // pick, and the label of the picked item from then on.
    menu->ItemAt(0)->SetMarked(true);
    menu->SetLabelFromMarked(true);
    field = new BMenuField(BRect(5, 20, 185, 40), "lineas_origen", "End of line style:", menu,
                           true, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    // Splits the field between its label and its popup; the pick test finds the popup's left edge
    // at this 100.
    field->SetDivider(100.0f);
    panel->AddChild(field);
    button = new BButton(BRect(10, 175, 124, 195), "boton_convert", "Convert",
                         new BMessage(kCommand), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW | B_NAVIGABLE);
    AddChild(back);
    back->AddChild(message_panel);
    back->AddChild(panel);
    back->AddChild(button);
    SetDefaultButton(button);
  }
  // Runs on the window's thread, so a test changes the button or the pointer by posting a code
  // instead of calling in from its own thread. The code is recorded before it is acted on: seeing
  // it in the journal does not yet mean that the change is made.
  void MessageReceived(BMessage* message) override {
    journal_->Record(message->what);
    if (message->what == FourCharCode("ENAB")) button->SetEnabled(true);
    if (message->what == FourCharCode("DISA")) button->SetEnabled(false);
    if (message->what == FourCharCode("BUSY")) SetBusy(true);
    if (message->what == FourCharCode("IDLE")) SetBusy(false);
  }
  BMenuField* field;
  BButton* button;

 private:
  // Not owned. It belongs to the test fixture and has to outlive the window's thread, which is why
  // the tests wait for that thread before they end.
  Journal* journal_;
};

// Runs fn on the Qt thread until it gives true, or the timeout passes.
bool OnDisplayUntil(const std::function<bool()>& fn) {
  // The condition may run many times before it holds, so it should only look and not click or
  // type.
  bigtime_t deadline = system_time() + kTimeout;
  while (system_time() < deadline) {
    bool result = false;
    // An error from RunOnDisplay ends the wait at once, without further tries.
    if (qt::RunOnDisplay([&]() { result = fn(); }, kTimeout) != B_OK) return false;
    if (result) return true;
    // Pauses 5 ms between looks, which leaves the Qt thread time to handle its own events.
    snooze(5'000);
  }
  return false;
}

// Gives null when the widget found is of another class as well as when there is none. Call it on
// the display's thread, like the other looks at widgets.
template <typename T>
T* ViewOf(const std::string& window, const std::string& name) {
  return qobject_cast<T*>(qt::FindViewWidget(qt::FindWindowWidget(window), name));
}

// The display's thread ends before the process's static objects go.
class StopDisplay : public ::testing::Environment {
 public:
  // An environment is torn down after the last test has run, so the tests share one display.
  void TearDown() override { qb::display::Shutdown(); }
};
::testing::Environment* const stop_display = ::testing::AddGlobalTestEnvironment(new StopDisplay);

class QtKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first window starts the display on a thread of its own.
    ASSERT_NE(qb::display::Current(), nullptr) << "no Qt display";
  }
  // Builds and shows the dialog, and waits until Qt shows it.
  SmallDialog* Open(const char* title) {
    auto* dialog = new SmallDialog(title, &journal_);
    // The id is taken before Show. Once the thread runs, the dialog may quit and be destroyed on
    // it, while the id stays good for waiting.
    thread_ = dialog->Thread();
    dialog->Show();
    // Show alone does not prove that the widget is on screen yet, and the tests look it up by its
    // title right after this.
    EXPECT_TRUE(OnDisplayUntil([title]() {
      QWidget* w = qt::FindWindowWidget(title);
      return w != nullptr && w->isVisible();
    }));
    return dialog;
  }
  void Close(SmallDialog* dialog) {
    // Asks the window to quit on its own thread, since a looper that has started may not be
    // deleted from here. The dialog must not be used after this line.
    dialog->PostMessage(B_QUIT_REQUESTED);
    // Waits by the saved id, not through the dialog, which may be gone already. It also keeps
    // journal_ alive until the window's thread has stopped writing to it.
    EXPECT_EQ(wait_for_thread_etc(thread_, kTimeout, nullptr), B_OK);
  }
  Journal journal_;
  thread_id thread_ = 0;
};

TEST_F(QtKitTest, ARealClickOnTheButtonReachesTheWindowsThread) {
  SmallDialog* dialog = Open("Click");
  // An ASSERT inside the lambda leaves the lambda only. RunOnDisplay may then still give B_OK, and
  // the test goes on to the checks below.
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QPushButton* button = ViewOf<QPushButton>("Click", "boton_convert");
                  ASSERT_NE(button, nullptr);
                  EXPECT_EQ(button->text(), QStringLiteral("Convert"));
                  QTest::mouseClick(button, Qt::LeftButton);
                },
                kTimeout),
            B_OK);
  // The click is made on the display's thread, but the command arrives through the window's queue,
  // so it has to be waited for.
  ASSERT_TRUE(journal_.WaitFor(kCommand, 1));
  {
    std::lock_guard<std::mutex> guard(journal_.lock);
    // The first message recorded must have been handled on the window's own thread, not on the
    // display's, where the click was made.
    EXPECT_EQ(journal_.threads[0], thread_);
  }
  // Disabled from the window's thread: the button is disabled on screen, and a click is lost.
  dialog->PostMessage(FourCharCode("DISA"));
  // Waits for the widget itself: posting DISA returns before the window has handled it.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QPushButton* button = ViewOf<QPushButton>("Click", "boton_convert");
    return button != nullptr && !button->isEnabled();
  }));
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() { QTest::mouseClick(ViewOf<QPushButton>("Click", "boton_convert"),
                                          Qt::LeftButton); },
                kTimeout),
            B_OK);
  // A marker behind the click. Messages are handled in the order posted, so a command from the
  // second click would be in the journal before SYNC, and the count would be 2.
  dialog->PostMessage(FourCharCode("SYNC"));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("SYNC"), 1));
  EXPECT_EQ(journal_.Count(kCommand), 1u);
  Close(dialog);
}

TEST_F(QtKitTest, AMenuPickThroughTheQtMenuChangesWhatTheFieldReads) {
  SmallDialog* dialog = Open("Pick");
  QString before;
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QWidget* field = ViewOf<QWidget>("Pick", "lineas_origen");
                  ASSERT_NE(field, nullptr);
                  auto* label = field->findChild<QLabel*>("label");
                  auto* popup = field->findChild<QPushButton*>("popup");
                  ASSERT_NE(label, nullptr);
                  ASSERT_NE(popup, nullptr);
                  EXPECT_EQ(label->text(), QStringLiteral("End of line style:"));
                  EXPECT_EQ(popup->geometry().left(), 100);
                  // Read before the pick below and compared once back on the test's thread.
                  before = popup->text();
                  QList<QAction*> actions = popup->menu()->actions();
                  ASSERT_EQ(actions.size(), 3);
                  EXPECT_TRUE(actions[0]->isChecked());
                  // Triggers the third item, CR, without opening the popup on screen.
                  actions[2]->trigger();
                },
                kTimeout),
            B_OK);
  EXPECT_EQ(before, QStringLiteral("Unknown"));
  ASSERT_TRUE(journal_.WaitFor(kChoice, 1));
  // Polls, since the arrival of the command does not say when the widgets have changed. Besides
  // the new text, the mark must have moved: CR is checked, and LF, checked at the start, no longer
  // is.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QWidget* field = ViewOf<QWidget>("Pick", "lineas_origen");
    auto* popup = field->findChild<QPushButton*>("popup");
    QList<QAction*> actions = popup->menu()->actions();
    return popup->text() == QStringLiteral("CR") && actions[2]->isChecked() &&
           !actions[0]->isChecked() && !actions[1]->isChecked();
  }));
  Close(dialog);
}

TEST_F(QtKitTest, EnterAnswersOnlyAnEnabledDefaultButton) {
  SmallDialog* dialog = Open("Enter");
  // The key goes to the window, not to the button, so it can reach the button only through its
  // role as the default one.
  auto press_enter = []() {
    return qt::RunOnDisplay(
        []() { QTest::keyClick(qt::FindWindowWidget("Enter"), Qt::Key_Return); }, kTimeout);
  };
  dialog->PostMessage(FourCharCode("DISA"));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("DISA"), 1));
  ASSERT_EQ(press_enter(), B_OK);
  dialog->PostMessage(FourCharCode("ENAB"));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("ENAB"), 1));
  // ENAB in the journal is not enough, as it is recorded before the button is enabled. The second
  // Enter must find a widget that is enabled and still the default.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QPushButton* button = ViewOf<QPushButton>("Enter", "boton_convert");
    return button->isEnabled() && button->isDefault();
  }));
  ASSERT_EQ(press_enter(), B_OK);
  ASSERT_TRUE(journal_.WaitFor(kCommand, 1));
  // Two Enters, one command: the one pressed while the button was disabled must not count.
  EXPECT_EQ(journal_.Count(kCommand), 1u);
  Close(dialog);
}

TEST_F(QtKitTest, TheWindowHasTheKitsFixedFrameAndItsCloseBoxQuitsIt) {
  // The returned pointer is dropped on purpose: closing the window below destroys the dialog, and
  // the test goes on with the thread id and the title.
  Open("Frame");
  ASSERT_EQ(qt::RunOnDisplay(
                []() {
                  QWidget* window = qt::FindWindowWidget("Frame");
                  ASSERT_NE(window, nullptr);
                  EXPECT_EQ(window->size(), QSize(421, 211));
                  // Equal minimum and maximum sizes are how Qt keeps a window from being resized.
                  EXPECT_EQ(window->minimumSize(), window->maximumSize());
                  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
                  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
                  auto* panel = ViewOf<QGroupBox>("Frame", "panel_origen");
                  ASSERT_NE(panel, nullptr);
                  EXPECT_EQ(panel->title(), QStringLiteral("Source format:"));
                  // Inclusive edges again: 10 to 205 is 196 pixels wide and 73 to 160 is 88 high.
                  EXPECT_EQ(panel->geometry(), QRect(10, 73, 196, 88));
                  // The text must fit the line it is given.
                  auto* hint = ViewOf<QLabel>("Frame", "mensaje3");
                  ASSERT_NE(hint, nullptr);
                  EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
                  QWidget* field = ViewOf<QWidget>("Frame", "lineas_origen");
                  ASSERT_NE(field, nullptr);
                  auto* label = field->findChild<QLabel*>("label");
                  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
                  // Sends the window a close event, as its close box would. No quit message is
                  // posted by the test, so the thread can end below only if the close reaches the
                  // kit's window.
                  window->close();
                },
                kTimeout),
            B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread_, kTimeout, nullptr), B_OK);
  // The end of the window's thread and the removal of its widget are checked separately, as they
  // belong to different threads.
  EXPECT_TRUE(OnDisplayUntil([]() { return qt::FindWindowWidget("Frame") == nullptr; }));
}

TEST_F(QtKitTest, ABusyWindowShowsTheBusyPointerUntilItIsIdleAgain) {
  SmallDialog* dialog = Open("Busy");
  // Touches a widget, so it is called only inside OnDisplayUntil, on the display's thread.
  auto shape = []() {
    return qt::FindWindowWidget("Busy")->cursor().shape();
  };
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::ArrowCursor; }));
  dialog->PostMessage(FourCharCode("BUSY"));
  // The busy pointer must be seen before IDLE is posted. Otherwise both changes could pass between
  // two looks, and the test would not notice a pointer that never changed.
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::BusyCursor; }));
  dialog->PostMessage(FourCharCode("IDLE"));
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::ArrowCursor; }));
  Close(dialog);
}

TEST_F(QtKitTest, AScreenshotOfASmallWindowIsNotBlank) {
  SmallDialog* dialog = Open("Picture");
  QImage image;
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QWidget* window = qt::FindWindowWidget("Picture");
                  // Turned into a QImage on the Qt thread, because a QPixmap belongs to the GUI
                  // thread while the image can be read on this one.
                  image = window->grab().toImage();
                },
                kTimeout),
            B_OK);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(421, 211));
  std::set<QRgb> colours;
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb pixel = image.pixel(x, y);
      colours.insert(pixel);
      // qGray runs from 0 for black to 255 for white, so pixels below 96 are clearly dark.
      if (qGray(pixel) < 96) ++dark;
    }
  }
  // Text, borders and the button make many shades and a fair number of dark pixels.
  EXPECT_GT(colours.size(), 8u);
  // The picture has 421 * 211 = 88831 pixels, so 200 is a low bar that an evenly light window
  // still misses.
  EXPECT_GT(dark, 200);
  // With the variable set, the picture is also saved under that file name; the checks do not
  // depend on it.
  const char* out = std::getenv("QB_SCREENSHOT");
  if (out != nullptr) image.save(QString::fromUtf8(out));
  Close(dialog);
}

TEST_F(QtKitTest, AnAlertIsAMessageBoxAndItsButtonEndsGo) {
  struct Case {
    alert_type type;
    QMessageBox::Icon icon;
    // Both the button to press and the value Go must give: 0 for "Ok", 1 for "Other".
    int press;
  };
  const Case cases[] = {{B_STOP_ALERT, QMessageBox::Critical, 0},
                        {B_INFO_ALERT, QMessageBox::Information, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Matches neither button, so a result that was never stored cannot pass for an answer.
    std::atomic<int32> result{-100};
    // Go holds its caller until the alert is answered, so it gets a thread of its own and leaves
    // this one free to press the button.
    std::thread caller([&]() {
      auto* alert = new BAlert("Quillbyte", "Could not open file <b>a&b</b>.txt", "Ok", "Other",
                               nullptr, B_WIDTH_AS_USUAL, c.type);
      result.store(alert->Go());
    });
    ASSERT_TRUE(OnDisplayUntil([]() { return qt::FindAlertWidget("Quillbyte") != nullptr; }));
    ASSERT_EQ(qt::RunOnDisplay(
                  [&]() {
                    auto* box = qobject_cast<QMessageBox*>(qt::FindAlertWidget("Quillbyte"));
                    ASSERT_NE(box, nullptr);
                    EXPECT_EQ(box->icon(), c.icon);
                    // Shown as it is: not read as markup, '&' not taken for a shortcut mark.
                    EXPECT_EQ(box->text(), QStringLiteral("Could not open file <b>a&b</b>.txt"));
                    EXPECT_EQ(box->textFormat(), Qt::PlainText);
                    QList<QAbstractButton*> buttons = box->buttons();
                    ASSERT_EQ(buttons.size(), 2);
                    QAbstractButton* target = nullptr;
                    // Looks the button up by its text, so the test does not lean on the order in
                    // which Qt lists them.
                    for (QAbstractButton* b : buttons) {
                      if (b->text() == (c.press == 0 ? "Ok" : "Other")) target = b;
                    }
                    ASSERT_NE(target, nullptr);
                    QTest::mouseClick(target, Qt::LeftButton);
                  },
                  kTimeout),
              B_OK);
    // Go has returned and its result is stored once the thread is joined.
    caller.join();
    EXPECT_EQ(result.load(), c.press);
    // Both cases use the same title. The first alert must be gone from the kit and from the
    // screen, or the next round could find the old box and press its button.
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(kTimeout), B_OK);
    EXPECT_TRUE(OnDisplayUntil([]() { return qt::FindAlertWidget("Quillbyte") == nullptr; }));
  }
}

}  // namespace

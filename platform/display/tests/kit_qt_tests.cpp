// The kit on the Qt display, offscreen (or on a real X server): what a person's clicks, picks,
// keys and close box do, and what the window looks like. The display runs on a thread of its own
// here; every look at a widget runs on that thread through RunOnDisplay.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/qt/QtDisplay.h"
#include "platform/display/tests/QtTesting.h"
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
using qt_testing::TIMEOUT;
using qt_testing::OnDisplayUntil;

namespace {

::testing::Environment* const qt_display =
    ::testing::AddGlobalTestEnvironment(new qt_testing::QtDisplayInstalled);

// The default button posts COMMAND. The menu items all post CHOICE, so a count of CHOICE tells how
// many picks were made but not which item was picked.
constexpr uint32 COMMAND = FourCharCode("CONV");
constexpr uint32 CHOICE = FourCharCode("CAMB");

// What the dialog received, in order. The window's thread writes it and the test's thread reads
// it, so both vectors are touched under the lock; whats[i] arrived on threads[i].
struct Journal {
  std::mutex lock;
  std::vector<uint32> whats;
  std::vector<thread_id> threads;
  void Record(uint32 what) {
    {
      std::lock_guard<std::mutex> guard(lock);
      whats.push_back(what);
      threads.push_back(find_thread(nullptr));
    }
    // Called after the guard's block has ended, so that a waiter woken here can take the lock in
    // its condition at once.
    qb::kernel::NotifyWaiters();
  }
  size_t Count(uint32 what) {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (uint32 w : whats) n += w == what ? 1 : 0;
    return n;
  }
  bool WaitFor(uint32 what, size_t count) {
    // The count is a lower bound, and later records do not undo it. A test that wants an exact
    // number calls Count afterwards. The condition takes the lock anew each time it is checked.
    return qb::kernel::WaitUntil(
        [&]() {
          std::lock_guard<std::mutex> guard(lock);
          size_t n = 0;
          for (uint32 w : whats) n += w == what ? 1 : 0;
          return n >= count;
        },
        qb::kernel::DeadlineAfter(TIMEOUT));
  }
};

// A small dialog: a plain background box, a fancy panel with two menu fields, a status line, a
// default button and a second button. 'ADDF' adds a third field to the panel while it is shown.
class SmallDialog : public BWindow {
 public:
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
      menu->AddItem(new BMenuItem(label, new BMessage(CHOICE), 0, 0));
    }
    menu->ItemAt(0)->SetMarked(true);
    menu->SetLabelFromMarked(true);
    field = new BMenuField(BRect(5, 20, 185, 40), "lineas_origen", "End of line style:", menu,
                           true, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    field->SetDivider(100.0f);
    panel->AddChild(field);
    auto* pages = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
    for (const char* label : {"UTF-8", "ISO-8859-1", "EUC Japanese", "Windows 1252"}) {
      pages->AddItem(new BMenuItem(label, new BMessage(CHOICE), 0, 0));
    }
    pages->SetLabelFromMarked(true);
    auto* codepage = new BMenuField(BRect(5, 55, 185, 75), "codepage_origen", "Codepage:", pages,
                                    true, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    codepage->SetDivider(70.0f);
    panel->AddChild(codepage);
    button = new BButton(BRect(10, 175, 124, 195), "boton_convert", "Convert",
                         new BMessage(COMMAND), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW | B_NAVIGABLE);
    auto* skip = new BButton(BRect(154, 175, 267, 195), "boton_skip", "Skip",
                             new BMessage(FourCharCode("IGNO")), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                             B_WILL_DRAW | B_NAVIGABLE);
    // Not navigable: Tab passes it by.
    auto* quiet = new BButton(BRect(297, 175, 410, 195), "boton_quiet", "Quiet",
                              new BMessage(FourCharCode("QUIE")), B_FOLLOW_LEFT | B_FOLLOW_TOP,
                              B_WILL_DRAW);
    AddChild(back);
    back->AddChild(message_panel);
    back->AddChild(panel);
    back->AddChild(button);
    back->AddChild(skip);
    back->AddChild(quiet);
    SetDefaultButton(button);
    panel_ = panel;
    message_panel->SetAccessibleRole(qb::display::AccessibleRole::ROLE_STATUS);
    status_ = message_panel;
  }
  void MessageReceived(BMessage* message) override {
    journal_->Record(message->what);
    if (message->what == FourCharCode("ENAB")) button->SetEnabled(true);
    if (message->what == FourCharCode("DISA")) button->SetEnabled(false);
    if (message->what == FourCharCode("BUSY")) SetBusy(true);
    if (message->what == FourCharCode("IDLE")) SetBusy(false);
    if (message->what == FourCharCode("PROG")) status_->SetAccessibleProgress(42);
    if (message->what == FourCharCode("DONE")) status_->SetAccessibleProgress(-1);
    if (message->what == FourCharCode("ADDF")) {
      auto* menu = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
      menu->AddItem(new BMenuItem("LF", new BMessage(CHOICE), 0, 0));
      panel_->AddChild(new BMenuField(BRect(5, 55, 185, 75), "late_field", "Late:", menu, true,
                                      B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE));
    }
  }
  BMenuField* field;
  BButton* button;

 private:
  Journal* journal_;
  BView* panel_;
  BView* status_;
};

// Qt thread only. Gives null also when the widget is of another class than T. A menu field's name
// leads to its outer widget, so tests ask for a QWidget and find the label and the pop-up button
// inside it.
template <typename T>
T* ViewOf(const std::string& window, const std::string& name) {
  return qobject_cast<T*>(qt::FindViewWidget(qt::FindWindowWidget(window), name));
}

// The widget that has the keyboard focus in the window, or null.
QWidget* FocusIn(const char* title) {
  // focusWidget remembers the window's focused child even while another window is active, so a
  // test that needs the window itself to be active must check that separately.
  QWidget* window = qt::FindWindowWidget(title);
  return window == nullptr ? nullptr : window->focusWidget();
}

// Presses a key where a keyboard would send it: into the open pop-up menu, else to the focused
// widget of the window, else to the window.
void KeyToFocus(const char* title, Qt::Key key) {
  // An open menu comes first because it grabs the keyboard. A test that expects a menu must check
  // that it is open before it sends keys, or they go to the window instead. The window must exist,
  // so that there is a target at all.
  QWidget* target = QApplication::activePopupWidget();
  if (target == nullptr) target = FocusIn(title);
  if (target == nullptr) target = qt::FindWindowWidget(title);
  QTest::keyClick(target, key);
}

// The kit's name of the view whose widget has the focus: a menu field's pop-up button stands
// for its field.
std::string FocusName(const char* title) {
  // An empty name means no such window or no focus in it yet, so this can be polled while a window
  // is still opening.
  QWidget* focus = FocusIn(title);
  if (focus == nullptr) return "";
  // Each field's pop-up button has the same object name, "popup"; the kit's name is on the parent,
  // the field's outer widget.
  if (focus->objectName() == QStringLiteral("popup")) focus = focus->parentWidget();
  return focus->objectName().toStdString();
}

// Drives one dialog at a time: Open shows it and notes its thread and token, and Close asks it to
// quit and waits until its thread has ended. Each test gets a fixture of its own, and so an empty
// journal.
class QtKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first window starts the display on a thread of its own.
    ASSERT_NE(qb::display::Current(), nullptr) << "no Qt display";
  }
  // Builds and shows the dialog, and waits until Qt shows it.
  SmallDialog* Open(const char* title) {
    auto* dialog = new SmallDialog(title, &journal_);
    // Thread and token are noted before the window is shown and can be closed by a user's action.
    // Close and the later waits use them and do not need the pointer.
    thread_ = dialog->Thread();
    token_ = dialog->Token();
    dialog->Show();
    // The kit's Show only queues the work for the Qt thread, so the widget may not exist yet when
    // it returns. EXPECT is used since ASSERT cannot return from a function that gives a value.
    EXPECT_TRUE(OnDisplayUntil([title]() {
      QWidget* w = qt::FindWindowWidget(title);
      return w != nullptr && w->isVisible();
    }));
    return dialog;
  }
  void Close() {
    // By token: the window may be on its way out already.
    qb::display::input::Close(token_);
    // Once the thread has ended nothing writes to journal_ any more, and the fixture can be
    // destroyed.
    EXPECT_EQ(wait_for_thread_etc(thread_, TIMEOUT, nullptr), B_OK);
  }
  uint64 token_ = 0;
  // Handed to the dialog by pointer, so a test must not return while the window's thread still
  // runs.
  Journal journal_;
  thread_id thread_ = 0;
};

TEST_F(QtKitTest, ARealClickOnTheButtonReachesTheWindowsThread) {
  SmallDialog* dialog = Open("Click");
  // An ASSERT inside the function leaves only that function, not the test. The outer one checks
  // that the function ran in time.
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QPushButton* button = ViewOf<QPushButton>("Click", "boton_convert");
                  ASSERT_NE(button, nullptr);
                  EXPECT_EQ(button->text(), QStringLiteral("Convert"));
                  QTest::mouseClick(button, Qt::LeftButton);
                },
                TIMEOUT),
            B_OK);
  ASSERT_TRUE(journal_.WaitFor(COMMAND, 1));
  {
    std::lock_guard<std::mutex> guard(journal_.lock);
    // The click happened on the Qt thread, but the message must be handled on the window's own.
    // Index 0 is the click's message, as nothing else was posted before it.
    EXPECT_EQ(journal_.threads[0], thread_);
  }
  // Disabled from the window's thread: the button is disabled on screen, and a click is lost.
  dialog->PostMessage(FourCharCode("DISA"));
  // The change travels from the window's thread to the Qt thread. Without this wait the next click
  // could still hit an enabled button.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QPushButton* button = ViewOf<QPushButton>("Click", "boton_convert");
    return button != nullptr && !button->isEnabled();
  }));
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() { QTest::mouseClick(ViewOf<QPushButton>("Click", "boton_convert"),
                                          Qt::LeftButton); },
                TIMEOUT),
            B_OK);
  // 'SYNC' does nothing but leave a record. The window handles its messages in order, so once it
  // is recorded a message from the second click would have been recorded too, and the count below
  // is final.
  dialog->PostMessage(FourCharCode("SYNC"));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("SYNC"), 1));
  EXPECT_EQ(journal_.Count(COMMAND), 1u);
  Close();
}

TEST_F(QtKitTest, AMenuPickThroughTheQtMenuChangesWhatTheFieldReads) {
  Open("Pick");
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
                  // At the divider, or further right where the label needs the room.
                  EXPECT_GE(popup->geometry().left(),
                            qt_testing::Pixels(BRect(100, 0, 101, 1),
                                               qt::FindWindowWidget("Pick")).left());
                  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                            popup->geometry().left());
                  before = popup->text();
                  QList<QAction*> actions = popup->menu()->actions();
                  ASSERT_EQ(actions.size(), 3);
                  EXPECT_TRUE(actions[0]->isChecked());
                  actions[2]->trigger();
                },
                TIMEOUT),
            B_OK);
  EXPECT_EQ(before, QStringLiteral("Unknown"));
  ASSERT_TRUE(journal_.WaitFor(CHOICE, 1));
  ASSERT_TRUE(OnDisplayUntil([]() {
    QWidget* field = ViewOf<QWidget>("Pick", "lineas_origen");
    auto* popup = field->findChild<QPushButton*>("popup");
    QList<QAction*> actions = popup->menu()->actions();
    return popup->text() == QStringLiteral("CR") && actions[2]->isChecked() &&
           !actions[0]->isChecked() && !actions[1]->isChecked();
  }));
  Close();
}

TEST_F(QtKitTest, EnterAnswersOnlyAnEnabledDefaultButton) {
  SmallDialog* dialog = Open("Enter");
  // Pressed where the keyboard focus is (a menu field's pop-up button), which leaves Enter to
  // the window.
  ASSERT_TRUE(OnDisplayUntil([]() { return FocusName("Enter") == "lineas_origen"; }));
  auto press_enter = []() {
    // The key goes to the pop-up button, which does not use Return, and from there up to the
    // window's keyPressEvent, which asks the kit for the default button.
    return qt::RunOnDisplay([]() { KeyToFocus("Enter", Qt::Key_Return); }, TIMEOUT);
  };
  dialog->PostMessage(FourCharCode("DISA"));
  // From here on the Enter below is queued behind 'DISA', so the window meets it with the button
  // already disabled.
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("DISA"), 1));
  ASSERT_EQ(press_enter(), B_OK);
  dialog->PostMessage(FourCharCode("ENAB"));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("ENAB"), 1));
  // Waits for both signs on screen: that the button is enabled again and that it is still marked
  // as the default one.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QPushButton* button = ViewOf<QPushButton>("Enter", "boton_convert");
    return button->isEnabled() && button->isDefault();
  }));
  ASSERT_EQ(press_enter(), B_OK);
  ASSERT_TRUE(journal_.WaitFor(COMMAND, 1));
  // Also the check on the first Enter: it was posted earlier, so had it been answered there would
  // be two records by now.
  EXPECT_EQ(journal_.Count(COMMAND), 1u);
  Close();
}

// The first and last of the rows [0, rows) in which some pixel of the columns [left, right) is
// dark (text); -1 for none.
std::pair<int, int> DarkRows(const QImage& image, int left, int right, int rows) {
  // Both stay -1 when no row is dark. Only the ends are reported: dark rows 4 to 6 and 9 to 12
  // give {4, 12}, and the gap between them goes unnoticed.
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < std::min(rows, image.height()); ++y) {
    // The columns are clamped to the image, so a range that reaches past its edge is allowed. One
    // dark pixel settles a row, hence the break.
    for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x) {
      if (qGray(image.pixel(x, y)) >= 110) continue;
      if (top < 0) top = y;
      bottom = y;
      break;
    }
  }
  return {top, bottom};
}

TEST_F(QtKitTest, TheWindowHasTheKitsFixedFrameAndItsTextsFitTheirPlaces) {
  Open("Frame");
  ASSERT_EQ(qt::RunOnDisplay(
                []() {
                  QWidget* window = qt::FindWindowWidget("Frame");
                  ASSERT_NE(window, nullptr);
                  // The kit's size, grown across and down alike for every view until the
                  // texts fit the desktop's font.
                  EXPECT_EQ(window->size(),
                            qt_testing::Pixels(BRect(0, 0, 420, 210), window).size());
                  EXPECT_GE(window->width(), 421);
                  EXPECT_GE(window->height(), 211);
                  EXPECT_EQ(window->minimumSize(), window->maximumSize());
                  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
                  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
                  // Each view at the frame the kit gives it, in its parent's coordinates
                  // (a BRect covers right - left + 1 pixels across).
                  struct Place {
                    const char* name;
                    BRect frame;
                  };
                  const Place places[] = {
                      {"vista_principal", BRect(0, 0, 420, 210)},
                      {"panel_mensaje", BRect(10, 10, 410, 63)},
                      {"mensaje3", BRect(5, 35, 395, 50)},
                      {"panel_origen", BRect(10, 73, 205, 160)},
                      {"lineas_origen", BRect(5, 20, 185, 40)},
                      {"codepage_origen", BRect(5, 55, 185, 75)},
                      {"boton_convert", BRect(10, 175, 124, 195)},
                      {"boton_skip", BRect(154, 175, 267, 195)},
                  };
                  for (const Place& p : places) {
                    SCOPED_TRACE(p.name);
                    QWidget* view = ViewOf<QWidget>("Frame", p.name);
                    ASSERT_NE(view, nullptr);
                    EXPECT_EQ(view->geometry(), qt_testing::Pixels(p.frame, window));
                  }
                  // The desktop's font, never made smaller, the same for the whole window.
                  EXPECT_EQ(window->font(), QApplication::font());
                  auto* hint = ViewOf<QLabel>("Frame", "mensaje3");
                  ASSERT_NE(hint, nullptr);
                  EXPECT_EQ(hint->font(), window->font());
                  // Every text fits the place it is given: labels, buttons, box titles and
                  // each item a menu field can show.
                  EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
                  for (const char* name : {"lineas_origen", "codepage_origen"}) {
                    SCOPED_TRACE(name);
                    QWidget* field = ViewOf<QWidget>("Frame", name);
                    auto* label = field->findChild<QLabel*>("label");
                    auto* popup = field->findChild<QPushButton*>("popup");
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                              label->width());
                    int indicator =
                        popup->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, popup);
                    for (QAction* action : popup->menu()->actions()) {
                      SCOPED_TRACE(action->text().toStdString());
                      EXPECT_LE(popup->fontMetrics().horizontalAdvance(action->text()) + indicator,
                                popup->width());
                    }
                  }
                  for (const char* name : {"boton_convert", "boton_skip"}) {
                    auto* button = ViewOf<QPushButton>("Frame", name);
                    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()),
                              button->width());
                  }
                  auto* panel = ViewOf<QGroupBox>("Frame", "panel_origen");
                  ASSERT_NE(panel, nullptr);
                  EXPECT_EQ(panel->title(), QStringLiteral("Source format:"));
                  int title_width = panel->fontMetrics().horizontalAdvance(panel->title());
                  EXPECT_LE(8 + title_width + 4, panel->width() - 8);
                  // The fancy border's top line runs through the middle of its label: find the
                  // line right of the label, where nothing else is drawn, and the label's rows.
                  QImage image = panel->grab().toImage();
                  int column = panel->width() - 12;
                  QRgb above = image.pixel(column, 0);
                  int line = -1;
                  for (int y = 0; y < image.height() / 2 && line < 0; ++y) {
                    if (image.pixel(column, y) != above) line = y;
                  }
                  // Above the first menu field, which keeps its place below the label.
                  int field_top = ViewOf<QWidget>("Frame", "lineas_origen")->geometry().top();
                  auto [text_top, text_bottom] =
                      DarkRows(image, 10, 10 + title_width, field_top);
                  ASSERT_GE(line, 0);
                  ASSERT_GE(text_top, 0);
                  EXPECT_GT(line, text_top);
                  EXPECT_LT(line, text_bottom);
                  EXPECT_LT(text_bottom, field_top - 1);
                },
                TIMEOUT),
            B_OK);
  Close();
}

TEST_F(QtKitTest, TheCloseBoxAndEscapeAskTheWindowToQuit) {
  struct Case {
    const char* title;
    bool escape;
  };
  // Each way of closing gets a window with a title of its own, so a search by title cannot find
  // the one from the round before.
  const Case cases[] = {{"Close box", false}, {"Escape", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Open(c.title);
    ASSERT_EQ(qt::RunOnDisplay(
                  [&]() {
                    if (c.escape) {
                      KeyToFocus(c.title, Qt::Key_Escape);
                    } else {
                      // close() sends the same close event as the title bar's box. The widget
                      // ignores the event and asks the kit, so the window is still there when this
                      // call returns.
                      qt::FindWindowWidget(c.title)->close();
                    }
                  },
                  TIMEOUT),
              B_OK);
    // The fixture's Close is not called: the thread has to end because of the user's action alone.
    EXPECT_EQ(wait_for_thread_etc(thread_, TIMEOUT, nullptr), B_OK);
    // The widget goes later than the thread may end, since its removal is handled on the Qt
    // thread.
    EXPECT_TRUE(OnDisplayUntil([&]() { return qt::FindWindowWidget(c.title) == nullptr; }));
    // The request reached the base, not MessageReceived.
    EXPECT_EQ(journal_.Count(B_QUIT_REQUESTED), 0u);
  }
}

TEST_F(QtKitTest, TheWindowTakesTheFocusAndTabWalksTheNavigableViewsInTreeOrder) {
  SmallDialog* dialog = Open("Tab");
  // The window must be active as well as have its focus on the first field, or the Tab presses
  // would start from an unsettled state.
  ASSERT_TRUE(OnDisplayUntil([]() {
    return QApplication::activeWindow() == qt::FindWindowWidget("Tab") &&
           FocusName("Tab") == "lineas_origen";
  }));
  // The names are written on the Qt thread and read here after RunOnDisplay has returned, so the
  // vector needs no lock.
  auto tab_through = [](std::vector<std::string>* names, int presses) {
    return qt::RunOnDisplay(
        [names, presses]() {
          for (int i = 0; i < presses; ++i) {
            KeyToFocus("Tab", Qt::Key_Tab);
            names->push_back(FocusName("Tab"));
          }
        },
        TIMEOUT);
  };
  std::vector<std::string> names;
  // There are four navigable views, so the fourth press comes back to the field the walk started
  // from.
  ASSERT_EQ(tab_through(&names, 4), B_OK);
  // The button that is not navigable is passed by, and Tab comes round again.
  EXPECT_EQ(names, (std::vector<std::string>{"codepage_origen", "boton_convert", "boton_skip",
                                             "lineas_origen"}));
  // A field added while the window is shown takes its place in the tree's order, and a
  // disabled button is passed by.
  dialog->PostMessage(FourCharCode("ADDF"));
  dialog->PostMessage(FourCharCode("DISA"));
  // Both messages must have shown their effect before the next walk. The late field may be missing
  // in the first rounds, hence the check for null.
  ASSERT_TRUE(OnDisplayUntil([]() {
    QWidget* late = ViewOf<QWidget>("Tab", "late_field");
    return late != nullptr && late->isVisible() &&
           !ViewOf<QPushButton>("Tab", "boton_convert")->isEnabled();
  }));
  names.clear();
  // The first walk ended on lineas_origen, so this one starts there. One stop was added and one
  // disabled, so four presses again make a full round.
  ASSERT_EQ(tab_through(&names, 4), B_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"codepage_origen", "late_field", "boton_skip",
                                             "lineas_origen"}));
  Close();
}

TEST_F(QtKitTest, AFocusedMenuFieldOpensWithSpaceAndTheArrowsAndEnterPickAnItem) {
  Open("Keys");
  ASSERT_TRUE(OnDisplayUntil([]() { return FocusName("Keys") == "lineas_origen"; }));
  // Qt thread only. The button is looked up anew on each call, so no pointer to a widget is kept
  // between the functions run there.
  auto popup = []() {
    return ViewOf<QWidget>("Keys", "lineas_origen")->findChild<QPushButton*>("popup");
  };
  // Space opens the menu, with the marked item (LF) active; two steps down and Enter pick CR.
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  // The key press returns with the menu open because it opens without blocking. A
                  // menu run with exec() would hold this function here until it closed.
                  KeyToFocus("Keys", Qt::Key_Space);
                  QMenu* menu = popup()->menu();
                  // Without this the keys below could go to the window's button and not to the
                  // menu.
                  ASSERT_EQ(QApplication::activePopupWidget(), menu);
                  ASSERT_TRUE(menu->isVisible());
                  EXPECT_EQ(menu->activeAction(), menu->actions()[0]);
                  // From LF at index 0 to CRLF at 1, and with the second press to CR at 2.
                  KeyToFocus("Keys", Qt::Key_Down);
                  KeyToFocus("Keys", Qt::Key_Down);
                  EXPECT_EQ(menu->activeAction(), menu->actions()[2]);
                  KeyToFocus("Keys", Qt::Key_Return);
                  EXPECT_FALSE(menu->isVisible());
                },
                TIMEOUT),
            B_OK);
  ASSERT_TRUE(journal_.WaitFor(CHOICE, 1));
  ASSERT_TRUE(OnDisplayUntil([&]() {
    QList<QAction*> actions = popup()->menu()->actions();
    return popup()->text() == QStringLiteral("CR") && actions[2]->isChecked() &&
           !actions[0]->isChecked();
  }));
  // An arrow key opens it too, now at CR; a click opens it as well. Escape closes the menu only:
  // nothing is picked and the window stays.
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QMenu* menu = popup()->menu();
                  // The key that opens the menu does not also move in it: the active item is still
                  // the marked one, CR.
                  KeyToFocus("Keys", Qt::Key_Down);
                  ASSERT_EQ(QApplication::activePopupWidget(), menu);
                  EXPECT_EQ(menu->activeAction(), menu->actions()[2]);
                  // Goes to the menu, the active pop-up, and so does not reach the window, where
                  // Escape would ask it to quit.
                  KeyToFocus("Keys", Qt::Key_Escape);
                  EXPECT_FALSE(menu->isVisible());
                  QTest::mouseClick(popup(), Qt::LeftButton);
                  ASSERT_EQ(QApplication::activePopupWidget(), menu);
                  KeyToFocus("Keys", Qt::Key_Escape);
                  EXPECT_FALSE(menu->isVisible());
                  // Opening the menu holds the button down; hiding it must let the button up
                  // again, even when nothing was picked.
                  EXPECT_FALSE(popup()->isDown());
                },
                TIMEOUT),
            B_OK);
  // Sent by token, since this test keeps no pointer to the dialog. Its record shows that whatever
  // the two Escapes may have posted has been handled.
  qb_post_to_looper(token_, BMessage(FourCharCode("SYNC")));
  ASSERT_TRUE(journal_.WaitFor(FourCharCode("SYNC"), 1));
  // The one pick is the CR from before; the two menus closed with Escape added none.
  EXPECT_EQ(journal_.Count(CHOICE), 1u);
  // Here the timeout is the wanted result: 20 milliseconds on, the window's thread is still
  // running.
  EXPECT_EQ(wait_for_thread_etc(thread_, 20'000, nullptr), B_TIMED_OUT);
  Close();
}

TEST_F(QtKitTest, ABusyWindowShowsTheBusyPointerUntilItIsIdleAgain) {
  SmallDialog* dialog = Open("Busy");
  auto shape = []() {
    return qt::FindWindowWidget("Busy")->cursor().shape();
  };
  // The arrow is checked first, so that the busy pointer seen later must come from 'BUSY'.
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::ArrowCursor; }));
  dialog->PostMessage(FourCharCode("BUSY"));
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::BusyCursor; }));
  dialog->PostMessage(FourCharCode("IDLE"));
  EXPECT_TRUE(OnDisplayUntil([&]() { return shape() == Qt::ArrowCursor; }));
  Close();
}

// A status text is a progress bar while a long piece of work goes on: a screen reader reads the
// share done as its value; then it is the status text again.
TEST_F(QtKitTest, AStatusIsAProgressBarWithTheShareDoneAsItsValueWhileWorkGoesOn) {
  SmallDialog* dialog = Open("Progress");
  auto read = []() {
    return QAccessible::queryAccessibleInterface(ViewOf<QWidget>("Progress", "panel_mensaje"));
  };
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QAccessibleInterface* status = read();
                  ASSERT_NE(status, nullptr);
                  EXPECT_EQ(status->role(), QAccessible::StatusBar);
                  EXPECT_EQ(status->valueInterface(), nullptr);
                  EXPECT_EQ(status->childCount(), 0);
                },
                TIMEOUT),
            B_OK);
  dialog->PostMessage(FourCharCode("PROG"));
  ASSERT_TRUE(OnDisplayUntil([&]() {
    QAccessibleInterface* status = read();
    return status->role() == QAccessible::ProgressBar && status->valueInterface() != nullptr &&
           status->valueInterface()->currentValue().toInt() == 42 &&
           status->valueInterface()->maximumValue().toInt() == 100 &&
           status->valueInterface()->minimumValue().toInt() == 0;
  }));
  dialog->PostMessage(FourCharCode("DONE"));
  ASSERT_TRUE(OnDisplayUntil([&]() {
    QAccessibleInterface* status = read();
    return status->role() == QAccessible::StatusBar && status->valueInterface() == nullptr;
  }));
  Close();
}

TEST_F(QtKitTest, AScreenshotOfASmallWindowIsNotBlank) {
  Open("Picture");
  QImage image;
  QSize size;
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  QWidget* window = qt::FindWindowWidget("Picture");
                  image = window->grab().toImage();
                  size = window->size();
                },
                TIMEOUT),
            B_OK);
  // Text, borders and the button make many shades and a fair number of dark pixels.
  qt_testing::ExpectPictureNotBlank(image, size, 201);
  Close();
}

// Go blocks until a button is pressed, so it runs on a thread of its own while this one plays the
// user. The two rounds differ in icon and in the button pressed.
TEST_F(QtKitTest, AnAlertIsAMessageBoxAndItsButtonEndsGo) {
  struct Case {
    alert_type type;
    QMessageBox::Icon icon;
    // The index of the button to press, which is also what Go must return.
    int press;
  };
  const Case cases[] = {{B_STOP_ALERT, QMessageBox::Critical, 0},
                        {B_INFO_ALERT, QMessageBox::Information, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // No button has the index -100, so the value cannot be mistaken for an answer from Go.
    std::atomic<int32> result{-100};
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
                    // The button is found by its text, so the test does not depend on the order in
                    // which the message box lists its buttons.
                    for (QAbstractButton* b : buttons) {
                      if (b->text() == (c.press == 0 ? "Ok" : "Other")) target = b;
                    }
                    ASSERT_NE(target, nullptr);
                    QTest::mouseClick(target, Qt::LeftButton);
                  },
                  TIMEOUT),
              B_OK);
    // Go has returned once the thread is joined, so the result is final when it is read.
    caller.join();
    EXPECT_EQ(result.load(), c.press);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    // The next round opens an alert with the same title, and its search must not find this box.
    EXPECT_TRUE(OnDisplayUntil([]() { return qt::FindAlertWidget("Quillbyte") == nullptr; }));
  }
}


TEST_F(QtKitTest, AnAlertClosedThroughItsTitleBarOrWithEscapeCountsAsItsLastButton) {
  struct Case {
    const char* how;
    // One to three labels in index order. The expected result is the index of the last, so three
    // labels give 2.
    std::vector<const char*> buttons;
    int32 result;
  };
  // Enter presses the default button, which is the last one too.
  const Case cases[] = {{"close box", {"Ok"}, 0},
                        {"close box", {"Zero", "One", "Two"}, 2},
                        {"Escape", {"Zero", "One", "Two"}, 2},
                        {"Enter", {"Zero", "One"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " with " + std::to_string(c.buttons.size()));
    std::atomic<int32> result{-100};
    std::thread caller([&]() {
      // Fills up to the three labels an alert takes: with "Ok" alone the other two are null. The
      // thread is joined before the round ends, so the references to the case stay valid.
      auto at = [&](size_t i) { return i < c.buttons.size() ? c.buttons[i] : nullptr; };
      auto* alert = new BAlert("Quillbyte", "Could not open file notes.txt", at(0), at(1), at(2),
                               B_WIDTH_AS_USUAL, B_STOP_ALERT);
      result.store(alert->Go());
    });
    ASSERT_TRUE(OnDisplayUntil([]() {
      QWidget* box = qt::FindAlertWidget("Quillbyte");
      return box != nullptr && box->isVisible();
    }));
    ASSERT_EQ(qt::RunOnDisplay(
                  [&]() {
                    QWidget* box = qt::FindAlertWidget("Quillbyte");
                    // The close event is turned down by the box and sent to the kit as a press of
                    // the last button, so Go gets an index and not a special value.
                    if (std::string(c.how) == "close box") box->close();
                    if (std::string(c.how) == "Escape") QTest::keyClick(box, Qt::Key_Escape);
                    if (std::string(c.how) == "Enter") QTest::keyClick(box, Qt::Key_Return);
                  },
                  TIMEOUT),
              B_OK);
    caller.join();
    EXPECT_EQ(result.load(), c.result);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    EXPECT_TRUE(OnDisplayUntil([]() { return qt::FindAlertWidget("Quillbyte") == nullptr; }));
  }
}

// Needs no window, only a running display, so it does without the fixture.
TEST(QtRunOnDisplay, AFunctionThatTimedOutNeverRuns) {
  ASSERT_NE(qb::display::Current(), nullptr) << "no Qt display";
  // The display's thread is kept busy past the caller's timeout; the caller's function, whose
  // state lives on the caller's stack, must not run once the caller has given up.
  std::atomic<bool> busy{true};
  // Tells the test that the Qt thread is inside the function below. Only then is it certain that a
  // second function has to wait.
  std::atomic<bool> blocking{false};
  std::thread hold([&]() {
    // This call began in time, so it returns only when the function ends, which happens when busy
    // is cleared.
    qt::RunOnDisplay(
        [&]() {
          blocking.store(true);
          while (busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        TIMEOUT);
  });
  while (!blocking.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Shared and captured by value, so the flag would still be there to set if the function did run
  // late. on_stack would be gone by then.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    // The block ends the life of on_stack before the Qt thread is released, as when a real caller
    // gives up and returns.
    int on_stack = 0;
    // The Qt thread is still held when these 20 milliseconds are over, so the function cannot have
    // begun.
    EXPECT_EQ(qt::RunOnDisplay(
                  [&on_stack, ran]() {
                    on_stack = 1;
                    ran->store(true);
                  },
                  20'000),
              B_TIMED_OUT);
    EXPECT_EQ(on_stack, 0);
  }
  // Cleared only after the timed-out call has returned. If its function were still in the queue it
  // would run now.
  busy.store(false);
  // Must come before the test ends, since the held function refers to busy and blocking on this
  // stack.
  hold.join();
  // Everything queued before this call has been handled once it returns.
  ASSERT_EQ(qt::RunOnDisplay([]() {}, TIMEOUT), B_OK);
  EXPECT_FALSE(ran->load());
}

}  // namespace

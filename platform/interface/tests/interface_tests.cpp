// The kit with the headless display, which the tests install: what windows, views, menus, alerts
// and their threads do as seen by their callers. Every wait has a deadline, so a hang fails the
// test instead of stopping it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/Message.h"
#include "platform/display/tests/HeadlessTesting.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Box.h"
#include "platform/interface/Button.h"
#include "platform/interface/CheckBox.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/StringView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/kernel/Threads.h"

using qb::display::ViewState;

namespace {

constexpr bigtime_t TIMEOUT = 5'000'000;
constexpr uint32 COMMAND = 0x434F4E56;  // FourCharCode("CONV")
constexpr uint32 CHOICE = 0x43414D42;   // FourCharCode("CAMB")
constexpr BRect FRAME(100, 100, 520, 310);

using headless_testing::Screen;

// What a window's thread saw: each message's copy and the thread it was handled on.
struct Journal {
  std::mutex lock;
  std::vector<BMessage> messages;
  std::vector<thread_id> threads;
  std::atomic<int> destroyed{0};
  std::atomic<thread_id> destroyed_on{0};
  // A 'HOLD' keeps the window's thread in its handler until released.
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};

  void Record(const BMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(message);
    threads.push_back(find_thread(nullptr));
  }
  std::vector<BMessage> Messages() {
    std::lock_guard<std::mutex> guard(lock);
    return messages;
  }
  std::vector<uint32> Whats() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint32> whats;
    for (const BMessage& recorded : messages) whats.push_back(recorded.what);
    return whats;
  }
};

class RecordingWindow : public BWindow {
 public:
  RecordingWindow(const char* title, Journal* journal)
      : BWindow(FRAME, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
                B_CURRENT_WORKSPACE),
        journal_(journal) {}
  ~RecordingWindow() override {
    journal_->destroyed_on.store(find_thread(nullptr));
    journal_->destroyed.fetch_add(1);
  }
  void MessageReceived(BMessage* message) override {
    journal_->Record(*message);
    const char* text = nullptr;
    if (message->what == FourCharCode("SETT") && message->FindString("text", &text) == B_OK) {
      char buffer[255] = {};
      std::strncpy(buffer, text, sizeof(buffer) - 1);
      static_cast<BStringView*>(FindView("mensaje1"))->SetText(buffer);
      std::memset(buffer, 'z', sizeof(buffer) - 1);
      return;
    }
    if (message->what == FourCharCode("HOLD")) {
      journal_->held.store(true);
      qb::kernel::NotifyWaiters();
      qb::kernel::WaitUntil([this]() { return journal_->released.load(); },
                            qb::kernel::DeadlineAfter(TIMEOUT));
      return;
    }
    if (message->what == FourCharCode("QUIT")) {
      Quit();
      // Still inside the handler: the window must be intact until it returns.
      after_quit_ = PostMessage(FourCharCode("LATE"));
      return;
    }
    BWindow::MessageReceived(message);
  }
  bool QuitRequested() override { return allow_close_; }
  void SetAllowClose(bool allow) { allow_close_ = allow; }
  status_t after_quit_ = B_OK;

 private:
  Journal* journal_;
  bool allow_close_ = true;
};

// Counts its own destruction, to check that the window destroys its view tree.
class CountedView : public BView {
 public:
  CountedView(const char* name, std::atomic<int>* count)
      : BView(BRect(0, 0, 10, 10), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
        count_(count) {}
  ~CountedView() override { count_->fetch_add(1); }

 private:
  std::atomic<int>* count_;
};

// A menu field that, like the dialog's choice control, makes itself the target of its items,
// records the chosen index and passes each choice on to its window.
class ChoiceField : public BMenuField {
 public:
  ChoiceField(const char* name, const std::vector<std::string>& labels, BWindow* window)
      : BMenuField(BRect(5, 20, 185, 40), name, "End of line style:",
                   new BMenu("Unknown", B_ITEMS_IN_COLUMN), true, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                   B_WILL_DRAW | B_NAVIGABLE),
        window_(window) {
    for (const std::string& label : labels) {
      auto* message = new BMessage(CHOICE);
      message->AddPointer("caja", this);
      Menu()->AddItem(new BMenuItem(label.c_str(), message, 0, 0));
    }
    Menu()->ItemAt(0)->SetMarked(true);
    Menu()->SetLabelFromMarked(true);
    SetDivider(100.0f);
  }
  void AttachedToWindow() override {
    Menu()->SetTargetForItems(this);
    BMenuField::AttachedToWindow();
  }
  void MessageReceived(BMessage* message) override {
    if (message->what != CHOICE) {
      BMenuField::MessageReceived(message);
      return;
    }
    void* source = nullptr;
    message->FindPointer("source", &source);
    chosen_ = Menu()->IndexOf(static_cast<BMenuItem*>(source));
    seen_source_ = source;
    window_->PostMessage(message);
  }
  std::atomic<int32> chosen_{-1};
  std::atomic<void*> seen_source_{nullptr};

 private:
  BWindow* window_;
};

std::vector<std::string> LineLabels() { return {"LF", "CRLF", "CR"}; }

// Builds a window, shows it and gives the headless display's token for it.
uint64 ShowAndFind(BWindow* window) {
  std::string title = window->Title();
  window->Show();
  return Screen()->WaitForWindow(title, TIMEOUT);
}

// Asks the window to quit by its token, which stays safe to use if the window is gone already.
void QuitAndWait(BWindow* window, uint64 token) {
  thread_id thread = window->Thread();
  qb::display::input::Close(token);
  ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

class KitTest : public headless_testing::HeadlessTest {};

// ---- windows and their threads ----

TEST_F(KitTest, PostedMessagesAreHandledInOrderOnTheWindowsOwnThread) {
  Journal journal;
  auto* window = new RecordingWindow("Order", &journal);
  thread_id thread = window->Thread();
  // Posted before the thread exists: they wait in the queue.
  for (int32 i = 0; i < 50; ++i) {
    BMessage message(FourCharCode("NUMB"));
    message.AddInt32("n", i);
    ASSERT_EQ(window->PostMessage(&message), B_OK);
  }
  uint64 token = ShowAndFind(window);
  ASSERT_NE(token, 0u);
  for (int32 i = 50; i < 200; ++i) {
    BMessage message(FourCharCode("NUMB"));
    message.AddInt32("n", i);
    ASSERT_EQ(window->PostMessage(&message), B_OK);
  }
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), 200u);
  for (int32 i = 0; i < 200; ++i) {
    int32 n = -1;
    seen[i].FindInt32("n", &n);
    ASSERT_EQ(n, i) << "message " << i << " out of order";
    ASSERT_EQ(journal.threads[i], thread);
  }
  EXPECT_NE(thread, find_thread(nullptr));
  QuitAndWait(window, token);
}

TEST_F(KitTest, MessagesFromManyThreadsKeepEachSendersOrder) {
  Journal journal;
  auto* window = new RecordingWindow("Senders", &journal);
  uint64 token = ShowAndFind(window);
  constexpr int SENDERS = 8;
  constexpr int EACH = 300;
  std::vector<std::thread> senders;
  for (int s = 0; s < SENDERS; ++s) {
    senders.emplace_back([window, s]() {
      for (int32 i = 0; i < EACH; ++i) {
        BMessage message(FourCharCode("NUMB"));
        message.AddInt32("sender", s);
        message.AddInt32("n", i);
        window->PostMessage(&message);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), static_cast<size_t>(SENDERS * EACH));
  std::vector<int32> next(SENDERS, 0);
  for (const BMessage& received : seen) {
    int32 sender = -1;
    int32 number = -1;
    received.FindInt32("sender", &sender);
    received.FindInt32("n", &number);
    ASSERT_GE(sender, 0);
    ASSERT_EQ(number, next[sender]) << "sender " << sender;
    ++next[sender];
  }
  QuitAndWait(window, token);
}

TEST_F(KitTest, PostMessageQueuesACopy) {
  Journal journal;
  auto* window = new RecordingWindow("Copy", &journal);
  uint64 token = ShowAndFind(window);
  BMessage message(FourCharCode("DATA"));
  message.AddInt32("value", 1);
  ASSERT_EQ(window->PostMessage(&message), B_OK);
  // Changing or dropping the caller's message after posting changes nothing that is queued.
  message.RemoveName("value");
  message.AddInt32("value", 2);
  message.what = FourCharCode("GONE");
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].what, FourCharCode("DATA"));
  int32 value = 0;
  EXPECT_EQ(seen[0].FindInt32("value", &value), B_OK);
  EXPECT_EQ(value, 1);
  QuitAndWait(window, token);
}

TEST_F(KitTest, QuitOnTheWindowsThreadDestroysItAfterTheHandlerAndDropsTheRest) {
  Journal journal;
  std::atomic<int> views_gone{0};
  auto* window = new RecordingWindow("Quitter", &journal);
  auto* outer = new CountedView("outer", &views_gone);
  outer->AddChild(new CountedView("inner", &views_gone));
  window->AddChild(outer);
  thread_id thread = window->Thread();
  uint64 token = ShowAndFind(window);
  // The window is held in a handler while the quit and a message behind it are queued, so both
  // are in its queue together; from the 'QUIT' on it is only reached by its token.
  ASSERT_EQ(window->PostMessage(FourCharCode("HOLD")), B_OK);
  ASSERT_TRUE(qb::kernel::WaitUntil([&]() { return journal.held.load(); },
                                    qb::kernel::DeadlineAfter(TIMEOUT)));
  ASSERT_EQ(window->PostMessage(FourCharCode("QUIT")), B_OK);
  // Queued behind the quit: never handled.
  ASSERT_EQ(qb_post_to_looper(token, BMessage(FourCharCode("NEVR"))), B_OK);
  journal.released.store(true);
  qb::kernel::NotifyWaiters();
  ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(journal.destroyed.load(), 1);
  EXPECT_EQ(journal.destroyed_on.load(), thread);
  EXPECT_EQ(views_gone.load(), 2);
  EXPECT_EQ(journal.Whats(), (std::vector<uint32>{FourCharCode("HOLD"), FourCharCode("QUIT")}));
  EXPECT_FALSE(Screen()->IsOpen(token));
  EXPECT_EQ(qb_post_to_looper(token, BMessage(FourCharCode("GONE"))), B_BAD_VALUE);
  // wait_for_thread on the id of a window that is long gone returns at once.
  bigtime_t start = system_time();
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
  EXPECT_LT(system_time() - start, 1'000'000);
}

// Keeps what PostMessage gave inside the handler after Quit, read when the window is destroyed.
class LateProbe : public RecordingWindow {
 public:
  LateProbe(Journal* journal, std::atomic<status_t>* late)
      : RecordingWindow("Probe", journal), late_(late) {}
  ~LateProbe() override { late_->store(after_quit_); }

 private:
  std::atomic<status_t>* late_;
};

TEST_F(KitTest, PostingAfterQuitInTheHandlerFails) {
  Journal journal;
  std::atomic<status_t> late{B_OK};
  auto* probe = new LateProbe(&journal, &late);
  thread_id thread = probe->Thread();
  ShowAndFind(probe);
  probe->PostMessage(FourCharCode("QUIT"));
  ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(late.load(), B_ERROR);
}

TEST_F(KitTest, AWindowNeverShownMayBeDeletedAndItsThreadCountsAsEnded) {
  Journal journal;
  std::atomic<int> views_gone{0};
  auto* window = new RecordingWindow("Never shown", &journal);
  window->AddChild(new CountedView("v", &views_gone));
  thread_id thread = window->Thread();
  EXPECT_EQ(wait_for_thread_etc(thread, 10'000, nullptr), B_TIMED_OUT);
  delete window;
  EXPECT_EQ(views_gone.load(), 1);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

TEST_F(KitTest, QuitFromAnotherThreadReturnsOnceTheWindowIsGone) {
  Journal journal;
  auto* window = new RecordingWindow("Remote", &journal);
  thread_id thread = window->Thread();
  ShowAndFind(window);
  window->Quit();
  EXPECT_EQ(journal.destroyed.load(), 1);
  EXPECT_EQ(journal.destroyed_on.load(), thread);
  EXPECT_EQ(wait_for_thread_etc(thread, 0, nullptr), B_OK);
}

TEST_F(KitTest, PostingTheMessageThatEndsTheWindowIsSafeWhileItQuitsAtOnce) {
  // The window may handle the message, quit and be destroyed while the post is still on its
  // way out of PostMessage; many rounds give that race its chances.
  for (int round = 0; round < 100; ++round) {
    Journal journal;
    auto* window = new RecordingWindow("Quits at once", &journal);
    thread_id thread = window->Thread();
    window->Show();
    ASSERT_EQ(window->PostMessage(FourCharCode("QUIT")), B_OK);
    ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
    ASSERT_EQ(journal.destroyed.load(), 1);
  }
}

TEST(KitDeathTest, DeletingAShownWindowStopsTheProcessWithAClearMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Screen();
        auto* window = new BWindow(FRAME, "Deleted", B_TITLED_WINDOW, B_NOT_RESIZABLE,
                                   B_CURRENT_WORKSPACE);
        window->Show();
        delete window;
      },
      "\"Deleted\" was deleted while its thread runs; a shown window must be ended with Quit");
}

// A window that, like the dialog whose first file cannot be opened, quits inside its own Show
// before its thread ever ran, and then calls the base Show as its last step.
class QuitInShowWindow : public RecordingWindow {
 public:
  QuitInShowWindow(Journal* journal, bool call_base)
      : RecordingWindow("Quit in Show", journal), call_base_(call_base) {}
  void Show() override {
    PostMessage(FourCharCode("IGNO"));  // queued for a thread that will never run
    Quit();
    quit_returned_ = true;  // members are still there after Quit
    if (call_base_) BWindow::Show();
  }
  bool quit_returned_ = false;

 private:
  bool call_base_;
};

TEST_F(KitTest, QuitDuringTheFirstShowEndsTheThreadAndShowDestroysTheWindow) {
  struct Case {
    const char* name;
    bool call_base;
  };
  const Case cases[] = {{"base Show called", true}, {"base Show skipped, then deleted", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    auto* window = new QuitInShowWindow(&journal, c.call_base);
    thread_id thread = window->Thread();
    window->Show();
    // The waiter of the add-on entry returns at once either way.
    EXPECT_EQ(wait_for_thread_etc(thread, 100'000, nullptr), B_OK);
    if (!c.call_base) {
      EXPECT_TRUE(window->quit_returned_);
      EXPECT_TRUE(window->IsQuitting());
      EXPECT_EQ(journal.destroyed.load(), 0);
      delete window;
    }
    EXPECT_EQ(journal.destroyed.load(), 1);
    EXPECT_TRUE(journal.Whats().empty());
    EXPECT_EQ(Screen()->FindWindow("Quit in Show"), 0u);
  }
}

TEST_F(KitTest, ThreadIdIsValidBeforeShowAndStaysValidAfterTheWindowHasGone) {
  Journal journal;
  auto* window = new RecordingWindow("Single directory", &journal);
  thread_id thread = window->Thread();
  ASSERT_GT(thread, 0);
  // The window quits as soon as its thread runs: the caller must not touch it after Show.
  window->PostMessage(FourCharCode("QUIT"));
  window->Show();
  status_t result = -99;
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, &result), B_OK);
  EXPECT_EQ(result, B_OK);
  EXPECT_EQ(journal.destroyed.load(), 1);
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
}

TEST_F(KitTest, ClosingTheWindowAsksQuitRequested) {
  struct Case {
    const char* name;
    bool allow;
  };
  const Case cases[] = {{"agrees", true}, {"refuses", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    auto* window = new RecordingWindow(c.name, &journal);
    window->SetAllowClose(c.allow);
    thread_id thread = window->Thread();
    uint64 token = ShowAndFind(window);
    ASSERT_EQ(Screen()->Close(token), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    EXPECT_EQ(Screen()->IsOpen(token), !c.allow);
    EXPECT_EQ(journal.destroyed.load(), c.allow ? 1 : 0);
    EXPECT_EQ(wait_for_thread_etc(thread, c.allow ? TIMEOUT : 50'000, nullptr),
              c.allow ? B_OK : B_TIMED_OUT);
    // Close requests are not messages for the window's handler.
    EXPECT_TRUE(journal.Whats().empty());
    if (!c.allow) {
      window->SetAllowClose(true);
      QuitAndWait(window, token);
    }
  }
}

// Passes a 'PASS' on to its partner a moment after it got it, until the count it carries runs
// out. The partner is set before either is shown.
class RelayWindow : public RecordingWindow {
 public:
  RelayWindow(const char* title, Journal* journal) : RecordingWindow(title, journal) {}
  void SetPartner(BWindow* partner) { partner_ = partner; }
  void MessageReceived(BMessage* message) override {
    RecordingWindow::MessageReceived(message);
    int32 left = 0;
    if (message->what != FourCharCode("PASS") || message->FindInt32("left", &left) != B_OK ||
        left == 0) {
      return;
    }
    snooze(2'000);
    BMessage next(FourCharCode("PASS"));
    next.AddInt32("left", left - 1);
    partner_->PostMessage(&next);
  }

 private:
  BWindow* partner_ = nullptr;
};

// Takes a moment to be destroyed once it has quit.
class SlowToGoWindow : public RecordingWindow {
 public:
  explicit SlowToGoWindow(Journal* journal) : RecordingWindow("Slow to go", journal) {}
  ~SlowToGoWindow() override { snooze(20'000); }
};

TEST_F(KitTest, WaitingForQuietWaitsForEveryMessagePassedOnAndForAWindowsEnd) {
  Journal first_journal;
  Journal second_journal;
  auto* first = new RelayWindow("Relay one", &first_journal);
  auto* second = new RelayWindow("Relay two", &second_journal);
  first->SetPartner(second);
  second->SetPartner(first);
  uint64 first_token = ShowAndFind(first);
  uint64 second_token = ShowAndFind(second);
  BMessage pass(FourCharCode("PASS"));
  pass.AddInt32("left", 20);
  ASSERT_EQ(first->PostMessage(&pass), B_OK);
  // Quiet only once the last of the 21 hops has been handled, never between two windows.
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(first_journal.Whats().size(), 11u);
  EXPECT_EQ(second_journal.Whats().size(), 10u);

  // A handler still in hand is work.
  ASSERT_EQ(first->PostMessage(FourCharCode("HOLD")), B_OK);
  ASSERT_TRUE(qb::kernel::WaitUntil([&]() { return first_journal.held.load(); },
                                    qb::kernel::DeadlineAfter(TIMEOUT)));
  EXPECT_EQ(Screen()->WaitUntilIdle(50'000), B_TIMED_OUT);
  first_journal.released.store(true);
  qb::kernel::NotifyWaiters();
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(first_journal.Whats().size(), 12u);
  QuitAndWait(first, first_token);
  QuitAndWait(second, second_token);

  // So is a window that has quit and is still being destroyed.
  Journal journal;
  auto* slow = new SlowToGoWindow(&journal);
  thread_id thread = slow->Thread();
  ShowAndFind(slow);
  ASSERT_EQ(slow->PostMessage(FourCharCode("QUIT")), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(journal.destroyed.load(), 1);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

// Turns the busy pointer on and off from its handlers; "WORK" keeps the thread busy until told.
class BusyWindow : public RecordingWindow {
 public:
  BusyWindow(Journal* journal, std::atomic<bool>* release)
      : RecordingWindow("Busy", journal), release_(release) {}
  void MessageReceived(BMessage* message) override {
    if (message->what == FourCharCode("BUSY")) SetBusy(true);
    if (message->what == FourCharCode("IDLE")) SetBusy(false);
    if (message->what == FourCharCode("WORK")) {
      SetBusy(true);
      while (!release_->load()) snooze(1'000);
      SetBusy(false);
    }
    RecordingWindow::MessageReceived(message);
  }

 private:
  std::atomic<bool>* release_;
};

TEST_F(KitTest, TheBusyPointerReachesTheDisplayWhileTheHandlerStillRuns) {
  Journal journal;
  std::atomic<bool> release{false};
  auto* window = new BusyWindow(&journal, &release);
  // Set before the first Show: the display learns of it with the window.
  window->SetBusy(true);
  EXPECT_TRUE(window->IsBusy());
  uint64 token = ShowAndFind(window);
  ASSERT_NE(token, 0u);
  EXPECT_TRUE(Screen()->IsBusy(token));
  ASSERT_EQ(qb_post_to_looper(token, BMessage(FourCharCode("IDLE"))), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_FALSE(Screen()->IsBusy(token));
  // Seen from outside while the window's thread is still inside its handler.
  ASSERT_EQ(qb_post_to_looper(token, BMessage(FourCharCode("WORK"))), B_OK);
  EXPECT_TRUE(qb::kernel::WaitUntil([&]() { return Screen()->IsBusy(token); },
                                    qb::kernel::DeadlineAfter(TIMEOUT)));
  release.store(true);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_FALSE(Screen()->IsBusy(token));
  EXPECT_EQ(Screen()->IsBusy(0), false) << "no window, no busy pointer";
  QuitAndWait(window, token);
}

// ---- views ----

TEST_F(KitTest, TheDisplayMirrorsTheViewTreeAndItsChanges) {
  Journal journal;
  auto* window = new RecordingWindow("Views", &journal);
  auto* main_box = new BBox(window->Bounds(), "vista_principal", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                            B_WILL_DRAW, B_PLAIN_BORDER);
  auto* panel = new BBox(BRect(10, 73, 205, 160), "panel_origen", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW, B_FANCY_BORDER);
  panel->SetLabel("Source format:");
  char text[32];
  std::strcpy(text, "first");
  auto* line = new BStringView(BRect(5, 5, 395, 20), "mensaje1", text);
  std::strcpy(text, "changed");  // the view copied the text
  main_box->AddChild(panel);
  panel->AddChild(line);
  window->AddChild(main_box);
  EXPECT_EQ(window->Bounds(), BRect(0, 0, 420, 210));
  EXPECT_EQ(window->FindView("mensaje1"), line);
  uint64 token = ShowAndFind(window);

  struct Case {
    const char* name;
    qb::display::ViewKind kind;
    BRect frame;
    const char* label;
    const char* text;
    int32 border;
    const char* parent;
  };
  const Case cases[] = {
      {"vista_principal", qb::display::ViewKind::BOX, BRect(0, 0, 420, 210), "", "", 0, nullptr},
      {"panel_origen", qb::display::ViewKind::BOX, BRect(10, 73, 205, 160), "Source format:", "",
       1, "vista_principal"},
      {"mensaje1", qb::display::ViewKind::STRING_VIEW, BRect(5, 5, 395, 20), "", "first", 0,
       "panel_origen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ViewState> view = Screen()->ReadView(token, c.name);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->kind, c.kind);
    EXPECT_EQ(view->frame, c.frame);
    EXPECT_EQ(view->label, c.label);
    EXPECT_EQ(view->text, c.text);
    EXPECT_EQ(view->border, c.border);
    uint64 parent = c.parent ? Screen()->ReadView(token, c.parent)->token : 0;
    EXPECT_EQ(view->parent, parent);
  }
  std::optional<qb::display::WindowState> state = Screen()->ReadWindow(token);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->frame, FRAME);
  EXPECT_EQ(state->type, B_TITLED_WINDOW);
  EXPECT_EQ(state->flags, 0x42u);

  // A change made on the window's thread reaches the display, and the caller's buffer may be
  // cleared at once.
  BMessage set(FourCharCode("SETT"));
  set.AddString("text", std::string(254, 'x').c_str());
  window->PostMessage(&set);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(Screen()->ReadView(token, "mensaje1")->text, std::string(254, 'x'));
  EXPECT_STREQ(line->Text(), std::string(254, 'x').c_str());
  QuitAndWait(window, token);
}

TEST_F(KitTest, AScreenReaderIsToldWhatEachViewIsAndHearsOfTheirChanges) {
  using qb::display::AccessibleRole;
  Journal journal;
  auto* window = new RecordingWindow("Accessible", &journal);
  window->SetAccessibleRole(AccessibleRole::ROLE_DIALOG);
  auto* status = new BBox(BRect(10, 10, 410, 63), "panel_mensaje", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                          B_WILL_DRAW, B_PLAIN_BORDER);
  status->AddChild(new BStringView(BRect(5, 5, 395, 20), "mensaje1", "first"));
  status->AddChild(new BStringView(BRect(6, 20, 395, 35), "mensaje2", "and second "));
  status->AddChild(new BStringView(BRect(5, 35, 395, 50), "mensaje3", ""));
  status->SetAccessibleRole(AccessibleRole::ROLE_TEXT);
  auto* group = new BBox(BRect(10, 73, 205, 160), "panel_origen", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW, B_FANCY_BORDER);
  group->SetLabel("Source format:");
  auto* inner = new BBox(BRect(0, 0, 190, 80), "sin_titulo", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW, B_NO_BORDER);
  auto* menu = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem("LF", new BMessage(CHOICE)));
  menu->AddItem(new BMenuItem("CRLF", new BMessage(CHOICE)));
  menu->SetLabelFromMarked(true);
  // Inside a box without a label inside the labelled one: the nearest label counts.
  inner->AddChild(new BMenuField(BRect(5, 20, 185, 40), "lineas_origen", "End of line style:",
                                 menu, true));
  group->AddChild(inner);
  // A field in no box; the label's French and Chinese colons go as the English one does.
  auto* alone = new BMenuField(BRect(5, 170, 185, 190), "suelto", "Codage\u00a0:",
                               new BMenu("Inconnu"), true);
  auto* chinese = new BMenuField(BRect(200, 170, 385, 190), "chino", "编码：", new BMenu("未知"), true);
  auto* button = new BButton(BRect(297, 175, 410, 195), "boton_cancel", "Cancel",
                             new BMessage(COMMAND));
  window->AddChild(status);
  window->AddChild(group);
  window->AddChild(alone);
  window->AddChild(chinese);
  window->AddChild(button);
  uint64 token = ShowAndFind(window);
  ASSERT_NE(token, 0u);
  EXPECT_EQ(Screen()->ReadWindow(token)->accessible_role, AccessibleRole::ROLE_DIALOG);

  struct Case {
    const char* view;
    AccessibleRole role;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"panel_mensaje", AccessibleRole::ROLE_TEXT, "first and second", ""},
      {"mensaje1", AccessibleRole::ROLE_NONE, "first", ""},
      {"mensaje3", AccessibleRole::ROLE_NONE, "", ""},
      {"panel_origen", AccessibleRole::ROLE_GROUPING, "Source format", ""},
      {"sin_titulo", AccessibleRole::ROLE_PANEL, "", ""},
      {"lineas_origen", AccessibleRole::ROLE_COMBO_BOX, "Source format, End of line style",
       "Unknown"},
      {"suelto", AccessibleRole::ROLE_COMBO_BOX, "Codage", "Inconnu"},
      {"chino", AccessibleRole::ROLE_COMBO_BOX, "编码", "未知"},
      {"boton_cancel", AccessibleRole::ROLE_BUTTON, "Cancel", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    std::optional<ViewState> view = Screen()->ReadView(token, c.view);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->accessible.role, c.role);
    EXPECT_EQ(view->accessible.name, c.name);
    EXPECT_EQ(view->accessible.value, c.value);
  }

  // A line of the text changes: the text read as one changes with it.
  BMessage set(FourCharCode("SETT"));
  set.AddString("text", "changed");
  window->PostMessage(&set);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(Screen()->ReadView(token, "panel_mensaje")->accessible.name, "changed and second");
  // A choice is the field's value; the box's new label is part of its name.
  ASSERT_EQ(Screen()->Pick(token, "lineas_origen", 1), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(Screen()->ReadView(token, "lineas_origen")->accessible.value, "CRLF");
  QuitAndWait(window, token);

  // Warning and stop alerts are alerts; the others dialogs.
  struct AlertCase {
    alert_type type;
    AccessibleRole role;
  };
  const AlertCase alert_cases[] = {{B_STOP_ALERT, AccessibleRole::ROLE_ALERT},
                                   {B_WARNING_ALERT, AccessibleRole::ROLE_ALERT},
                                   {B_INFO_ALERT, AccessibleRole::ROLE_DIALOG}};
  for (const AlertCase& c : alert_cases) {
    SCOPED_TRACE(c.type);
    (new BAlert("Quillbyte", "Text", "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL, c.type))->Show();
    std::vector<qb::display::AlertState> alerts;
    ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].accessible_role, c.role);
    ASSERT_EQ(Screen()->PressAlertButton(alerts[0].token, 0), B_OK);
    ASSERT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
  }
}

// Gives its box "panel_destino" a new label on 'LABL'.
class RelabellingWindow : public BWindow {
 public:
  RelabellingWindow()
      : BWindow(FRAME, "Relabelled", B_TITLED_WINDOW, B_NOT_RESIZABLE, B_CURRENT_WORKSPACE) {}
  void MessageReceived(BMessage* message) override {
    if (message->what != FourCharCode("LABL")) {
      BWindow::MessageReceived(message);
      return;
    }
    static_cast<BBox*>(FindView("panel_destino"))->SetLabel("Zielformat:");
  }
};

TEST_F(KitTest, ANewBoxLabelReachesTheNamesOfTheFieldsInside) {
  auto* window = new RelabellingWindow;
  auto* group = new BBox(BRect(10, 73, 205, 160), "panel_destino", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                         B_WILL_DRAW, B_FANCY_BORDER);
  group->SetLabel("Target format:");
  group->AddChild(new BMenuField(BRect(5, 55, 185, 75), "codepage_destino", "Codepage:",
                                 new BMenu("Unknown"), true));
  window->AddChild(group);
  uint64 token = ShowAndFind(window);
  ASSERT_NE(token, 0u);
  EXPECT_EQ(Screen()->ReadWindow(token)->accessible_role, qb::display::AccessibleRole::ROLE_WINDOW);
  EXPECT_EQ(Screen()->ReadView(token, "codepage_destino")->accessible.name,
            "Target format, Codepage");
  window->PostMessage(FourCharCode("LABL"));
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(Screen()->ReadView(token, "codepage_destino")->accessible.name,
            "Zielformat, Codepage");
  QuitAndWait(window, token);
}

TEST_F(KitTest, AButtonClickReachesMessageReceivedAsACopyOfItsMessage) {
  Journal journal;
  auto* window = new RecordingWindow("Click", &journal);
  auto* message = new BMessage(COMMAND);
  message->AddInt32("tag", 7);
  auto* button = new BButton(BRect(10, 175, 124, 195), "boton_convert", "Convert", message,
                             B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
  window->AddChild(button);
  uint64 token = ShowAndFind(window);
  ASSERT_EQ(Screen()->Click(token, "boton_convert"), B_OK);
  ASSERT_EQ(Screen()->Click(token, "boton_convert"), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), 2u);
  for (const BMessage& received : seen) {
    EXPECT_EQ(received.what, COMMAND);
    int32 tag = 0;
    EXPECT_EQ(received.FindInt32("tag", &tag), B_OK);
    EXPECT_EQ(tag, 7);
    void* source = nullptr;
    EXPECT_EQ(received.FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, button);
  }
  // The button keeps its own message as it was: only copies travel.
  EXPECT_EQ(button->Message(), message);
  EXPECT_FALSE(message->HasField("source"));
  EXPECT_EQ(Screen()->Click(token, "no_such_button"), B_BAD_VALUE);
  QuitAndWait(window, token);
}

TEST_F(KitTest, ACheckBoxClickTurnsItOverBeforeItsMessageIsSent) {
  Journal journal;
  auto* window = new RecordingWindow("Tick", &journal);
  auto* box = new BCheckBox(BRect(10, 203, 410, 221), "casilla", "Same for the &remaining files",
                            new BMessage(COMMAND));
  window->AddChild(box);
  uint64 token = ShowAndFind(window);
  std::optional<qb::display::ViewState> shown = Screen()->ReadView(token, "casilla");
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->kind, qb::display::ViewKind::CHECK_BOX);
  EXPECT_EQ(shown->value, B_CONTROL_OFF);
  // The mark of the mnemonic is neither shown nor read; it names the "r".
  EXPECT_EQ(shown->label, "Same for the remaining files");
  EXPECT_EQ(shown->mnemonic, 13);
  EXPECT_EQ(shown->accessible.role, qb::display::AccessibleRole::ROLE_CHECK_BOX);
  EXPECT_EQ(shown->accessible.name, "Same for the remaining files");
  EXPECT_NE(shown->flags & B_NAVIGABLE, 0u) << "not reached by Tab";
  for (int32 expected : {B_CONTROL_ON, B_CONTROL_OFF}) {
    SCOPED_TRACE(expected);
    ASSERT_EQ(Screen()->Click(token, "casilla"), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    EXPECT_EQ(Screen()->ReadView(token, "casilla")->value, expected);
  }
  // Each click sent one message.
  EXPECT_EQ(journal.Messages().size(), 2u);
  QuitAndWait(window, token);
}

// Disables or enables the button from the window's thread, as the dialog does.
class SwitchWindow : public RecordingWindow {
 public:
  SwitchWindow(const char* title, Journal* journal) : RecordingWindow(title, journal) {}
  void MessageReceived(BMessage* message) override {
    if (message->what == FourCharCode("ENAB") || message->what == FourCharCode("DISA")) {
      static_cast<BButton*>(FindView("boton"))->SetEnabled(message->what == FourCharCode("ENAB"));
      return;
    }
    RecordingWindow::MessageReceived(message);
  }
};

TEST_F(KitTest, EnterInvokesOnlyAnEnabledDefaultButton) {
  struct Case {
    const char* name;
    bool make_default;
    bool enabled;
    size_t invoked;
  };
  const Case cases[] = {
      {"enabled default", true, true, 1},
      {"disabled default", true, false, 0},
      {"enabled, not default", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    auto* window = new SwitchWindow(c.name, &journal);
    auto* button = new BButton(BRect(10, 175, 124, 195), "boton", "Convert",
                               new BMessage(COMMAND));
    window->AddChild(button);
    if (c.make_default) window->SetDefaultButton(button);
    if (!c.enabled) button->SetEnabled(false);
    uint64 token = ShowAndFind(window);
    EXPECT_EQ(Screen()->DefaultButton(token), c.make_default ? "boton" : "");
    ASSERT_EQ(Screen()->PressEnter(token), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    EXPECT_EQ(journal.Whats().size(), c.invoked);
    EXPECT_EQ(Screen()->ReadView(token, "boton")->enabled, c.enabled);
    QuitAndWait(window, token);
  }
}

TEST_F(KitTest, ADefaultButtonEnabledLaterAnswersEnterAndDisabledAgainDoesNot) {
  Journal journal;
  auto* window = new SwitchWindow("Later", &journal);
  auto* button = new BButton(BRect(10, 175, 124, 195), "boton", "Convert", new BMessage(COMMAND));
  window->AddChild(button);
  button->SetEnabled(false);
  window->SetDefaultButton(button);
  uint64 token = ShowAndFind(window);
  // Enter, enable, Enter, disable, Enter: handled in this order on the window's thread.
  Screen()->PressEnter(token);
  window->PostMessage(FourCharCode("ENAB"));
  Screen()->PressEnter(token);
  window->PostMessage(FourCharCode("DISA"));
  Screen()->PressEnter(token);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(journal.Whats(), std::vector<uint32>{COMMAND});
  // A click that reaches a disabled button (say, queued before it was disabled) does nothing.
  ASSERT_EQ(qb::display::input::Click(token, button->Token()), B_OK);
  EXPECT_EQ(Screen()->Click(token, "boton"), B_NOT_ALLOWED);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(journal.Whats().size(), 1u);
  QuitAndWait(window, token);
}

// ---- menus ----

TEST_F(KitTest, AMenuItemsMessageReachesItsTargetWithSourceSetToTheItem) {
  Journal journal;
  auto* window = new RecordingWindow("Menu target", &journal);
  auto* field = new ChoiceField("lineas_origen", LineLabels(), window);
  auto* other = new ChoiceField("lineas_destino", LineLabels(), window);
  other->MoveTo(5, 55);
  window->AddChild(field);
  window->AddChild(other);
  uint64 token = ShowAndFind(window);
  ASSERT_EQ(Screen()->Pick(token, "lineas_origen", 2), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(field->chosen_.load(), 2);
  EXPECT_EQ(field->seen_source_.load(), field->Menu()->ItemAt(2));
  EXPECT_EQ(other->chosen_.load(), -1);
  // The field passed the message on: the window has it with both pointers.
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].what, CHOICE);
  void* caja = nullptr;
  void* source = nullptr;
  EXPECT_EQ(seen[0].FindPointer("caja", &caja), B_OK);
  EXPECT_EQ(seen[0].FindPointer("source", &source), B_OK);
  EXPECT_EQ(caja, field);
  EXPECT_EQ(source, field->Menu()->ItemAt(2));
  // The item's own message is untouched.
  EXPECT_FALSE(field->Menu()->ItemAt(2)->Message()->HasField("source"));
  EXPECT_EQ(Screen()->Pick(token, "lineas_origen", 3), B_BAD_INDEX);
  QuitAndWait(window, token);
}

TEST_F(KitTest, WithoutATargetAMenuItemsMessageGoesToTheWindow) {
  Journal journal;
  auto* window = new RecordingWindow("Menu window", &journal);
  auto* menu = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem("UTF-8", new BMessage(CHOICE)));
  menu->AddItem(new BMenuItem("ISO-8859-1", new BMessage(CHOICE)));
  auto* field = new BMenuField(BRect(5, 55, 185, 75), "codepage", "Codepage:", menu, true);
  window->AddChild(field);
  uint64 token = ShowAndFind(window);
  ASSERT_EQ(Screen()->Pick(token, "codepage", 1), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  std::vector<BMessage> seen = journal.Messages();
  ASSERT_EQ(seen.size(), 1u);
  void* source = nullptr;
  seen[0].FindPointer("source", &source);
  EXPECT_EQ(source, menu->ItemAt(1));
  int32 index = -1;
  EXPECT_EQ(seen[0].FindInt32("index", &index), B_OK);
  EXPECT_EQ(index, 1);
  // Not in radio mode: the pick marks nothing and the field still reads the menu's name.
  EXPECT_EQ(Screen()->ReadView(token, "codepage")->MarkedItem(), -1);
  EXPECT_EQ(Screen()->ReadView(token, "codepage")->text, "Unknown");
  QuitAndWait(window, token);
}

// Drives a ChoiceField from the window's thread the way the dialog does.
class MenuWindow : public RecordingWindow {
 public:
  MenuWindow(const char* title, Journal* journal) : RecordingWindow(title, journal) {
    field = new ChoiceField("lineas_origen", LineLabels(), this);
    AddChild(field);
  }
  void MessageReceived(BMessage* message) override {
    int32 index = -1;
    switch (message->what) {
      case FourCharCode("MARK"):
        message->FindInt32("index", &index);
        field->Menu()->ItemAt(index)->SetMarked(true);
        return;
      case FourCharCode("UNKN"):
        field->MenuItem()->SetLabel("Unknown");
        return;
      default:
        RecordingWindow::MessageReceived(message);
    }
  }
  ChoiceField* field;
};

TEST_F(KitTest, LabelFromMarkedKeepsOneMarkAndTheFieldFollowsIt) {
  struct Step {
    const char* action;  // "pick", "mark" (from code), "unknown" (MenuItem label)
    int32 index;
    int32 marked;
    const char* reads;
    size_t messages;  // at the window so far
  };
  // Starts with item 0 marked before the label followed the mark: the field reads the title.
  const Step steps[] = {
      {"pick", 1, 1, "CRLF", 1},
      {"pick", 2, 2, "CR", 2},
      {"pick", 2, 2, "CR", 3},            // the chosen item picked again is reported again
      {"mark", 0, 0, "LF", 3},            // from code: no message
      {"unknown", -1, 0, "Unknown", 3},   // the mark stays while the field reads Unknown
      {"mark", 0, 0, "LF", 3},            // marking the marked item again restores the label
      {"unknown", -1, 0, "Unknown", 3},
      {"pick", 0, 0, "LF", 4},            // so does picking it
  };
  Journal journal;
  auto* window = new MenuWindow("Label from marked", &journal);
  uint64 token = ShowAndFind(window);
  std::optional<ViewState> start = Screen()->ReadView(token, "lineas_origen");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->text, "Unknown");
  EXPECT_EQ(start->MarkedItem(), 0);
  EXPECT_EQ(start->label, "End of line style:");
  EXPECT_EQ(start->divider, 100.0f);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + std::to_string(s.index));
    if (std::strcmp(s.action, "pick") == 0) {
      ASSERT_EQ(Screen()->Pick(token, "lineas_origen", s.index), B_OK);
    } else if (std::strcmp(s.action, "mark") == 0) {
      BMessage mark(FourCharCode("MARK"));
      mark.AddInt32("index", s.index);
      window->PostMessage(&mark);
    } else {
      window->PostMessage(FourCharCode("UNKN"));
    }
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    std::optional<ViewState> view = Screen()->ReadView(token, "lineas_origen");
    ASSERT_TRUE(view.has_value());
    int marks = 0;
    for (const auto& item : view->items) marks += item.marked ? 1 : 0;
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(view->MarkedItem(), s.marked);
    EXPECT_EQ(view->text, s.reads);
    EXPECT_EQ(journal.Whats().size(), s.messages);
  }
  QuitAndWait(window, token);
}

TEST(BMenuTest, ItemsKeepTheirPlacesAndTheMenuOwnsThem) {
  auto* menu = new BMenu("Unknown", B_ITEMS_IN_COLUMN);
  BMenuItem* items[3];
  const char* labels[3] = {"LF", "CRLF", "CR"};
  for (int i = 0; i < 3; ++i) {
    items[i] = new BMenuItem(labels[i], new BMessage(CHOICE), 0, 0);
    ASSERT_TRUE(menu->AddItem(items[i]));
  }
  EXPECT_FALSE(menu->AddItem(items[0])) << "an item is in one menu at most";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu->IndexOf(items[i]), i);
    EXPECT_EQ(menu->ItemAt(i), items[i]);
    EXPECT_EQ(items[i]->Menu(), menu);
  }
  EXPECT_EQ(menu->ItemAt(3), nullptr);
  BMenuItem stranger("x", nullptr);
  EXPECT_EQ(menu->IndexOf(&stranger), -1);
  BMenuField field(BRect(5, 20, 185, 40), "f", "Label:", menu, true);
  EXPECT_EQ(field.Menu(), menu);
  EXPECT_STREQ(field.MenuItem()->Label(), "Unknown");
  menu->SetLabelFromMarked(true);
  items[1]->SetMarked(true);
  EXPECT_STREQ(field.MenuItem()->Label(), "CRLF");
  items[2]->SetMarked(true);
  EXPECT_FALSE(items[1]->IsMarked());
  EXPECT_EQ(menu->FindMarkedIndex(), 2);
  // Relabelling the marked item shows on the field at once.
  items[2]->SetLabel("Mac");
  EXPECT_STREQ(field.MenuItem()->Label(), "Mac");
}

// ---- alerts ----

TEST_F(KitTest, GoReturnsThePressedIndexAndTheAlertDestroysItself) {
  struct Case {
    int32 press;
  };
  const Case cases[] = {{0}, {1}, {2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    std::atomic<int32> result{-100};
    std::atomic<bool> returned{false};
    std::thread caller([&]() {
      auto* alert = new BAlert("Quill Byte", "Pick one", "Zero", "One", "Two", B_WIDTH_AS_USUAL,
                               B_OFFSET_SPACING, B_INFO_ALERT);
      result.store(alert->Go());
      returned.store(true);
    });
    std::vector<qb::display::AlertState> alerts;
    ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Quill Byte");
    EXPECT_EQ(alerts[0].text, "Pick one");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Zero", "One", "Two"}));
    EXPECT_EQ(alerts[0].type, B_INFO_ALERT);
    snooze(20'000);
    EXPECT_FALSE(returned.load()) << "Go returned before a button was pressed";
    EXPECT_EQ(Screen()->PressAlertButton(alerts[0].token, 3), B_BAD_INDEX);
    ASSERT_EQ(Screen()->PressAlertButton(alerts[0].token, c.press), B_OK);
    caller.join();
    EXPECT_EQ(result.load(), c.press);
    // Go returns with the alert destroyed.
    EXPECT_EQ(BAlert::CountOpen(), 0);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
  }
}

// Shows a stop alert without waiting and quits right after, as the dialog does on a failure.
class FailingWindow : public RecordingWindow {
 public:
  explicit FailingWindow(Journal* journal) : RecordingWindow("Failing", journal) {}
  void MessageReceived(BMessage* message) override {
    if (message->what != FourCharCode("FAIL")) {
      RecordingWindow::MessageReceived(message);
      return;
    }
    char text[255] = {};
    std::strcpy(text, "Could not open file notes.txt");
    auto* alert = new BAlert("Quillbyte", text, "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL,
                             B_STOP_ALERT);
    bigtime_t start = system_time();
    alert->Show();
    show_took_ = system_time() - start;
    std::memset(text, 0, sizeof(text));  // the alert has its own copy
    Quit();
  }
  static std::atomic<bigtime_t> show_took_;
};
std::atomic<bigtime_t> FailingWindow::show_took_{0};

TEST_F(KitTest, ShowReturnsAtOnceAndTheAlertOutlivesTheWindowThatShowedIt) {
  Journal journal;
  auto* window = new FailingWindow(&journal);
  thread_id thread = window->Thread();
  ShowAndFind(window);
  window->PostMessage(FourCharCode("FAIL"));
  ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_LT(FailingWindow::show_took_.load(), 1'000'000);
  std::vector<qb::display::AlertState> alerts;
  ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
  EXPECT_EQ(alerts[0].text, "Could not open file notes.txt");
  EXPECT_EQ(alerts[0].type, B_STOP_ALERT);
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(BAlert::CountOpen(), 1);
  EXPECT_EQ(BAlert::WaitUntilNoneOpen(20'000), B_TIMED_OUT);
  std::thread presser([&]() {
    snooze(20'000);
    Screen()->PressAlertButton(alerts[0].token, 0);
  });
  // The host's last wait: returns once the alert has been answered and destroyed.
  EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
  presser.join();
  EXPECT_EQ(BAlert::CountOpen(), 0);
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
}

TEST_F(KitTest, AnAlertWithoutButtonsStillGetsOneToCloseIt) {
  auto* alert = new BAlert("Quill Byte", "text", nullptr);
  EXPECT_EQ(alert->CountButtons(), 1);
  EXPECT_STREQ(alert->ButtonLabel(0), "OK");
  EXPECT_EQ(alert->ButtonLabel(1), nullptr);
  alert->Show();
  std::vector<qb::display::AlertState> alerts;
  ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
  ASSERT_EQ(Screen()->PressAlertButton(alerts[0].token, 0), B_OK);
  EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
}

}  // namespace

/*
 * Shows an alert as a modal window and carries the index of the pressed button back to a thread
 * blocked in Go. Go and the window share a small heap state: a press arrives as an INPUT_ALERT
 * message, which fills that state, wakes the waiters and quits the window. Go returns only when
 * the window's thread has ended too. A process-wide count goes up in Publish and down after
 * destruction, and WaitUntilNoneOpen sleeps until it is zero.
 */
#include "platform/interface/Alert.h"

#include <atomic>
#include <cstdio>

#include "platform/interface/Display.h"
#include "platform/interface/Input.h"
#include "platform/kernel/Threads.h"

namespace {

std::atomic<int32> g_open_alerts{0};

BRect AlertFrame() { return BRect(100, 100, 410, 175); }

}  // namespace

// Go and the alert each hold this through a shared_ptr, so it outlives whichever lets go first. A
// result still at -1 means that no button was pressed.
struct BAlert::GoState {
  std::atomic<bool> done{false};
  std::atomic<int32> result{-1};
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : BAlert(title, text, button0, button1, button2, width, B_EVEN_SPACING, type) {}

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, button_spacing spacing, alert_type type)
    : BWindow(AlertFrame(), title, B_MODAL_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      text_(text ? text : ""),
      type_(type),
      width_(width),
      spacing_(spacing) {
  buttons_.push_back(button0 ? button0 : "OK");
  if (button1 != nullptr) buttons_.push_back(button1);
  // A third label without a second is dropped, so indexes have no gaps: "Yes", null, "No" gives
  // one button, index 0.
  if (button1 != nullptr && button2 != nullptr) buttons_.push_back(button2);
}

BAlert::~BAlert() {
  // A Go that is still waiting (the alert could not be shown for want of a screen) gets -1.
  if (go_ != nullptr && !go_->done.load()) {
    go_->done.store(true);
    qb::kernel::NotifyWaiters();
  }
}

void BAlert::SetOwner(const BWindow* window) { owner_ = window != nullptr ? window->Token() : 0; }

const char* BAlert::ButtonLabel(int32 index) const {
  if (index < 0 || index >= CountButtons()) return nullptr;
  return buttons_[index].c_str();
}

int32 BAlert::Go() {
  std::shared_ptr<GoState> go = std::make_shared<GoState>();
  // Set before Show, because a press can arrive on the alert's thread as soon as it is up.
  go_ = go;
  thread_id thread = Thread();
  Show();
  // From here on the alert may be gone: only the shared state and the thread id are looked at.
  // Its thread ends after it has been destroyed, so Go returns with the alert gone.
  qb::kernel::WaitUntil(
      [&go, thread]() { return go->done.load() && qb::kernel::HasEnded(thread); },
      B_INFINITE_TIMEOUT);
  return go->result.load();
}

void BAlert::DispatchMessage(BMessage* message, BHandler* handler) {
  if (handler != this || message->what != qb::display::INPUT_ALERT) {
    BWindow::DispatchMessage(message, handler);
    return;
  }
  int32 index = -1;
  // A missing or out-of-range index leaves the alert open: with two buttons, 2 is ignored.
  if (message->FindInt32("index", &index) != B_OK || index < 0 || index >= CountButtons()) return;
  if (go_ != nullptr) {
    // The result goes in before done, so a waiter that sees done reads the index and not -1.
    go_->result.store(index);
    go_->done.store(true);
    qb::kernel::NotifyWaiters();
  }
  Quit();
}

void BAlert::Publish(qb::display::Display* display) {
  qb::display::AlertState state;
  state.token = Token();
  state.title = Title();
  state.text = text_;
  // Labels and mnemonics stay parallel: "&Save" adds "Save" to one list and 0 to the other.
  for (const std::string& label : buttons_) {
    qb::display::MarkedLabel marked = qb::display::ParseMnemonic(label);
    state.buttons.push_back(marked.text);
    state.mnemonics.push_back(marked.mnemonic);
  }
  state.type = type_;
  state.owner = owner_;
  state.accessible_role = type_ == B_WARNING_ALERT || type_ == B_STOP_ALERT
                              ? qb::display::AccessibleRole::ROLE_ALERT
                              : qb::display::AccessibleRole::ROLE_DIALOG;
  // Counted before the display hears of the alert, so the count is already up when the user can
  // answer it.
  g_open_alerts.fetch_add(1);
  SetAfterDestroyed([]() {
    g_open_alerts.fetch_sub(1);
    qb::kernel::NotifyWaiters();
  });
  display->AlertOpened(state);
}

void BAlert::Unpublish(qb::display::Display* display) { display->AlertClosed(Token()); }

void BAlert::ReportNoScreen() const {
  std::fprintf(stderr, "Quill Byte: there is no screen to show this alert on:\n  %s: %s\n",
               Title(), text_.c_str());
}

int32 BAlert::CountOpen() { return g_open_alerts.load(); }

status_t BAlert::WaitUntilNoneOpen(bigtime_t timeout) {
  bool none = qb::kernel::WaitUntil([]() { return g_open_alerts.load() == 0; },
                                    qb::kernel::DeadlineAfter(timeout));
  return none ? B_OK : B_TIMED_OUT;
}

// The display without a screen, for tests: it mirrors every window, view and alert as the kit
// reports them, and gives a test the user's eyes (read what is shown) and hands (click, pick,
// Enter, close, press an alert's button). Every wait takes a timeout so that a hung test fails
// instead of hanging. Safe to use from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/interface/Display.h"

namespace qb::display::headless {

class HeadlessDisplay : public Display {
 public:
  HeadlessDisplay() = default;
  ~HeadlessDisplay() override = default;

  void WindowOpened(const WindowState& window) override;
  void WindowHidden(uint64 window, bool hidden) override;
  void WindowTitleChanged(uint64 window, const std::string& title) override;
  void WindowClosed(uint64 window) override;
  void ViewAdded(uint64 window, const ViewState& view) override;
  void ViewChanged(uint64 window, const ViewState& view) override;
  void ViewRemoved(uint64 window, uint64 view) override;
  void DefaultButtonChanged(uint64 window, uint64 button) override;
  void WindowBusyChanged(uint64 window, bool busy) override;
  void AlertOpened(const AlertState& alert) override;
  void AlertClosed(uint64 alert) override;
  void Announce(uint64 window, const std::string& text) override;
  void Notify(const std::string& summary, const std::string& body) override;
  // 0 unless a test gives one: the hands of a test click at once, and a second click is its own.
  bigtime_t DoubleClickInterval() const override { return double_click_interval_.load(); }
  void SetDoubleClickInterval(bigtime_t interval) { double_click_interval_.store(interval); }

  // Eyes. A window is found by its token, or by title among the open ones (the one opened
  // first); 0 when there is none.
  uint64 FindWindow(const std::string& title) const;
  bool IsOpen(uint64 window) const;
  bool IsHidden(uint64 window) const;
  // Whether the open window shows the busy pointer.
  bool IsBusy(uint64 window) const;
  std::vector<std::string> WindowTitles() const;
  std::optional<WindowState> ReadWindow(uint64 window) const;
  // The view of that name in the open window (the first in tree order).
  std::optional<ViewState> ReadView(uint64 window, const std::string& name) const;
  // The name of the window's default button; empty for none.
  std::string DefaultButton(uint64 window) const;
  std::vector<AlertState> OpenAlerts() const;
  // What the window has announced to assistive technology, oldest first, also once it has
  // closed.
  std::vector<std::string> Announcements(uint64 window) const;
  struct Notification {
    std::string summary;
    std::string body;
  };
  // Desktop notifications sent so far, oldest first.
  std::vector<Notification> Notifications() const;
  // The name of the view that has the keyboard focus in the window; empty for none.
  std::string FocusedView(uint64 window) const;
  // How many windows have been opened so far, and how many of them closed again.
  int32 CountOpened() const;
  int32 CountClosed() const;

  // Hands. B_BAD_VALUE when the window or view is not there or not of the right kind;
  // B_NOT_ALLOWED for a disabled button or field, which a user cannot operate either.
  status_t Click(uint64 window, const std::string& button);  // a button or a check box
  status_t Pick(uint64 window, const std::string& field, int32 index);
  // Gives the keyboard focus to the view of that name, as Tab would; B_NOT_ALLOWED when it is
  // disabled or Tab does not reach it.
  status_t Focus(uint64 window, const std::string& view);
  // Enter where the focus is (see Focus; on no view before any is given).
  status_t PressEnter(uint64 window);
  status_t Close(uint64 window);
  status_t PressAlertButton(uint64 alert, int32 index);

  // Waiting. Each gives B_TIMED_OUT when the timeout passes first.
  // Until no window has a message queued or in hand and none is being destroyed.
  status_t WaitUntilIdle(bigtime_t timeout);
  // The token of the open window with that title, once there is one; 0 at the timeout.
  uint64 WaitForWindow(const std::string& title, bigtime_t timeout);
  status_t WaitForWindowClosed(uint64 window, bigtime_t timeout);
  // Until at least count alerts are open; they are stored in *alerts when not null.
  status_t WaitForAlerts(size_t count, bigtime_t timeout, std::vector<AlertState>* alerts);
  // Until a view of the window satisfies the condition (which must not block).
  status_t WaitForView(uint64 window, const std::string& name,
                       const std::function<bool(const ViewState&)>& condition, bigtime_t timeout);

 private:
  std::atomic<bigtime_t> double_click_interval_{0};
  struct Window {
    WindowState state;
    bool hidden = false;
    bool busy = false;
    int64 order = 0;
    uint64 focus = 0;
  };

  const ViewState* FindViewLocked(const Window& window, const std::string& name) const;
  void Changed();

  mutable std::mutex lock_;
  std::map<uint64, Window> windows_;
  std::vector<AlertState> alerts_;
  std::map<uint64, std::vector<std::string>> announcements_;
  std::vector<Notification> notifications_;
  int64 next_order_ = 0;
  int32 closed_ = 0;
};

// The process's display as a headless one: installs it when no display has been installed or
// chosen yet, else gives the headless display already installed. Null when another kind of
// display, or none, is in use.
HeadlessDisplay* InstallHeadless();

}  // namespace qb::display::headless

/*
 * Keeps a record of windows, their views and alerts under one mutex, lock_. Reports change that
 * record and then wake waiting threads through Changed, while the reading methods hand out copies
 * that stay usable after the lock is released. The methods that act as the user look a window,
 * view or alert up by token or name, check that the action is possible, and pass tokens on to the
 * input functions without holding the lock. Apart from Focus they leave the record alone: the
 * effect of a click shows only once later reports arrive, which is what the waiting methods are
 * for. Those run the reading methods again as their conditions until one holds or the deadline
 * passes.
 */
#include "platform/display/headless/HeadlessDisplay.h"

#include <algorithm>

#include "platform/app/KitState.h"
#include "platform/interface/DisplayConstants.h"
#include "platform/kernel/Threads.h"

namespace qb::display::headless {

// Call it with lock_ released: the conditions that waiters run take lock_ themselves, and
// std::mutex cannot be locked twice by one thread.
void HeadlessDisplay::Changed() { qb::kernel::NotifyWaiters(); }

void HeadlessDisplay::WindowOpened(const WindowState& window) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Makes the entry on first sight of the token. If the token is already there, its state and
    // order are replaced, while hidden, busy and focus keep their values.
    Window& w = windows_[window.token];
    w.state = window;
    w.order = next_order_++;
  }
  Changed();
}

void HeadlessDisplay::WindowHidden(uint64 window, bool hidden) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.hidden = hidden;
  }
  Changed();
}

void HeadlessDisplay::WindowTitleChanged(uint64 window, const std::string& title) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.state.title = title;
  }
  Changed();
}

void HeadlessDisplay::WindowClosed(uint64 window) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // erase returns 0 for an unknown token, so a repeated report is not counted twice. The
    // window's announcements sit in a map of their own and outlive it.
    if (windows_.erase(window) > 0) ++closed_;
  }
  Changed();
}

void HeadlessDisplay::ViewAdded(uint64 window, const ViewState& view) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    // Appending keeps the views in the order reported, which decides both which of two views with
    // one name is found first and whether ViewRemoved meets parents before their children.
    if (it != windows_.end()) it->second.state.views.push_back(view);
  }
  Changed();
}

void HeadlessDisplay::ViewChanged(uint64 window, const ViewState& view) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    for (ViewState& v : it->second.state.views) {
      // Replaces the whole state in place, so the view keeps its position in the list. A token
      // that is not in the list changes nothing.
      if (v.token == view.token) v = view;
    }
  }
  Changed();
}

// Collects the removed subtree in a single pass. With views 1, 2 (parent 1), 3 (parent 2) and 4
// (parent 1), removing 2 drops 2, then 3 because its parent is already in gone, and keeps 1 and 4.
// A child listed ahead of its parent would be missed.
void HeadlessDisplay::ViewRemoved(uint64 window, uint64 view) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    std::vector<ViewState>& views = it->second.state.views;
    // The view goes with every view under it; parents come before children in the list.
    std::vector<uint64> gone{view};
    std::vector<ViewState> kept;
    for (const ViewState& v : views) {
      bool under = std::find(gone.begin(), gone.end(), v.token) != gone.end() ||
                   std::find(gone.begin(), gone.end(), v.parent) != gone.end();
      if (under) {
        gone.push_back(v.token);
      } else {
        kept.push_back(v);
      }
    }
    views = std::move(kept);
  }
  Changed();
}

void HeadlessDisplay::DefaultButtonChanged(uint64 window, uint64 button) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.state.default_button = button;
  }
  Changed();
}

void HeadlessDisplay::WindowBusyChanged(uint64 window, bool busy) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it != windows_.end()) it->second.busy = busy;
  }
  Changed();
}

void HeadlessDisplay::AlertOpened(const AlertState& alert) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    alerts_.push_back(alert);
  }
  Changed();
}

void HeadlessDisplay::AlertClosed(uint64 alert) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    alerts_.erase(std::remove_if(alerts_.begin(), alerts_.end(),
                                 [alert](const AlertState& a) { return a.token == alert; }),
                  alerts_.end());
  }
  Changed();
}

uint64 HeadlessDisplay::FindWindow(const std::string& title) const {
  std::lock_guard<std::mutex> guard(lock_);
  uint64 found = 0;
  int64 order = 0;
  // The map runs in token order, not opening order, so the order fields must be compared. If token
  // 5 has order 2 and token 9 has order 0 under the same title, 5 is taken first and then replaced
  // by 9.
  for (const auto& [token, w] : windows_) {
    if (w.state.title != title) continue;
    if (found == 0 || w.order < order) {
      found = token;
      order = w.order;
    }
  }
  return found;
}

bool HeadlessDisplay::IsOpen(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  return windows_.count(window) > 0;
}

bool HeadlessDisplay::IsHidden(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.hidden;
}

bool HeadlessDisplay::IsBusy(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.busy;
}

std::vector<std::string> HeadlessDisplay::WindowTitles() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> titles;
  // Titles come in token order, and windows that share a title each add an entry.
  for (const auto& [token, w] : windows_) titles.push_back(w.state.title);
  return titles;
}

std::optional<WindowState> HeadlessDisplay::ReadWindow(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second.state;
}

// The pointer leads into the window's own list, so it is good only while the caller holds lock_;
// copy what is needed before releasing it.
const ViewState* HeadlessDisplay::FindViewLocked(const Window& window,
                                                 const std::string& name) const {
  for (const ViewState& v : window.state.views) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

std::optional<ViewState> HeadlessDisplay::ReadView(uint64 window, const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  const ViewState* v = FindViewLocked(it->second, name);
  if (v == nullptr) return std::nullopt;
  return *v;
}

std::string HeadlessDisplay::DefaultButton(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return "";
  for (const ViewState& v : it->second.state.views) {
    if (v.token == it->second.state.default_button) return v.name;
  }
  return "";
}

std::vector<AlertState> HeadlessDisplay::OpenAlerts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return alerts_;
}

int32 HeadlessDisplay::CountOpened() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Orders are handed out from 0 upwards, so the next one equals the number of openings: after
  // orders 0, 1 and 2 it is 3.
  return static_cast<int32>(next_order_);
}

int32 HeadlessDisplay::CountClosed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

status_t HeadlessDisplay::Click(uint64 window, const std::string& button) {
  uint64 view = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return B_BAD_VALUE;
    const ViewState* v = FindViewLocked(it->second, button);
    // The kind is checked before the enabled flag, so a disabled view that is neither a button nor
    // a check box gives B_BAD_VALUE, not B_NOT_ALLOWED.
    if (v == nullptr || (v->kind != ViewKind::BUTTON && v->kind != ViewKind::CHECK_BOX))
      return B_BAD_VALUE;
    if (!v->enabled) return B_NOT_ALLOWED;
    view = v->token;
  }
  // Sent after the block has released lock_, so that a report caused by the click can take it.
  // Only the token is carried out, since the pointer to the view is no longer protected here.
  return input::Click(window, view);
}

status_t HeadlessDisplay::Pick(uint64 window, const std::string& field, int32 index) {
  uint64 view = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return B_BAD_VALUE;
    const ViewState* v = FindViewLocked(it->second, field);
    if (v == nullptr || v->kind != ViewKind::MENU_FIELD) return B_BAD_VALUE;
    // Must come before items[index] is read below. With three items, 0 to 2 pass and 3 gives
    // B_BAD_INDEX, even when the field itself is disabled.
    if (index < 0 || index >= static_cast<int32>(v->items.size())) return B_BAD_INDEX;
    if (!v->enabled || !v->items[index].enabled) return B_NOT_ALLOWED;
    view = v->token;
  }
  return input::Pick(window, view, index);
}

status_t HeadlessDisplay::Focus(uint64 window, const std::string& view) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return B_BAD_VALUE;
  const ViewState* found = FindViewLocked(it->second, view);
  if (found == nullptr) return B_BAD_VALUE;
  if (!found->enabled || !(found->flags & B_NAVIGABLE)) return B_NOT_ALLOWED;
  // Focus is only noted here and nothing is sent to the window; PressEnter passes the token along
  // later.
  it->second.focus = found->token;
  return B_OK;
}

std::string HeadlessDisplay::FocusedView(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return "";
  for (const ViewState& v : it->second.state.views) {
    // Focus is held as a token, so a renamed view is reported under its new name, and one that has
    // been removed gives an empty string.
    if (v.token == it->second.focus) return v.name;
  }
  return "";
}

status_t HeadlessDisplay::PressEnter(uint64 window) {
  uint64 focus = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return B_BAD_VALUE;
    focus = it->second.focus;
  }
  // The focus is 0 when Focus has not yet succeeded for this window.
  return input::Enter(window, focus);
}

void HeadlessDisplay::Announce(uint64 window, const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Makes the list on first use, without asking whether the window is open.
    announcements_[window].push_back(text);
  }
  Changed();
}

void HeadlessDisplay::Notify(const std::string& summary, const std::string& body) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    notifications_.push_back({summary, body});
  }
  Changed();
}

std::vector<std::string> HeadlessDisplay::Announcements(uint64 window) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = announcements_.find(window);
  // Looks up with find because operator[] would insert an entry, which a const method cannot do.
  return it == announcements_.end() ? std::vector<std::string>() : it->second;
}

std::vector<HeadlessDisplay::Notification> HeadlessDisplay::Notifications() const {
  std::lock_guard<std::mutex> guard(lock_);
  return notifications_;
}

status_t HeadlessDisplay::Close(uint64 window) {
  // IsOpen takes and releases lock_ itself, so it must not be held here.
  if (!IsOpen(window)) return B_BAD_VALUE;
  return input::Close(window);
}

status_t HeadlessDisplay::PressAlertButton(uint64 alert, int32 index) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [alert](const AlertState& a) { return a.token == alert; });
    if (it == alerts_.end()) return B_BAD_VALUE;
    if (index < 0 || index >= static_cast<int32>(it->buttons.size())) return B_BAD_INDEX;
  }
  return input::PressAlertButton(alert, index);
}

status_t HeadlessDisplay::WaitUntilIdle(bigtime_t timeout) {
  return qb::kit::WaitUntilIdle(timeout);
}

uint64 HeadlessDisplay::WaitForWindow(const std::string& title, bigtime_t timeout) {
  uint64 found = 0;
  qb::kernel::WaitUntil(
      [&]() {
        // Each check overwrites found, so it is still 0 at the end if no check saw the window.
        found = FindWindow(title);
        return found != 0;
      },
      qb::kernel::DeadlineAfter(timeout));
  return found;
}

status_t HeadlessDisplay::WaitForWindowClosed(uint64 window, bigtime_t timeout) {
  // A token that was never opened also counts as closed.
  bool closed = qb::kernel::WaitUntil([&]() { return !IsOpen(window); },
                                      qb::kernel::DeadlineAfter(timeout));
  return closed ? B_OK : B_TIMED_OUT;
}

status_t HeadlessDisplay::WaitForAlerts(size_t count, bigtime_t timeout,
                                        std::vector<AlertState>* alerts) {
  std::vector<AlertState> open;
  bool enough = qb::kernel::WaitUntil(
      [&]() {
        open = OpenAlerts();
        return open.size() >= count;
      },
      qb::kernel::DeadlineAfter(timeout));
  // Filled on a timeout too, with the alerts seen by the last check, so a caller can tell what was
  // open instead.
  if (alerts != nullptr) *alerts = open;
  return enough ? B_OK : B_TIMED_OUT;
}

status_t HeadlessDisplay::WaitForView(uint64 window, const std::string& name,
                                      const std::function<bool(const ViewState&)>& condition,
                                      bigtime_t timeout) {
  bool met = qb::kernel::WaitUntil(
      [&]() {
        std::optional<ViewState> view = ReadView(window, name);
        // A missing window or view counts as not yet met, so the wait may begin before the view
        // exists. The condition gets a copy, after ReadView has released lock_.
        return view.has_value() && condition(*view);
      },
      qb::kernel::DeadlineAfter(timeout));
  return met ? B_OK : B_TIMED_OUT;
}

HeadlessDisplay* InstallHeadless() {
  auto* display = new HeadlessDisplay;
  // On success the installed display must stay alive, so it is not deleted. Otherwise the new one
  // is discarded, and the cast gives null if the current display is of another kind or there is
  // none.
  if (Install(display) == B_OK) return display;
  delete display;
  return dynamic_cast<HeadlessDisplay*>(Current());
}

}  // namespace qb::display::headless

// BWindow: a window with its own thread and message queue, and the tree of views it shows.
//
// Threads. The window is built, and its views added and set, on any one thread before the
// first Show. The first Show tells the display of the window and starts the window's thread;
// from then on the window and its views are used only on that thread, where messages are
// handled one at a time in the order posted. PostMessage may be called from any thread and
// queues a copy. Nothing of the kit needs a lock from its caller.
//
// Quitting. Quit on the window's thread (from a handler) returns; once that handler returns
// the window is destroyed on its thread with its views and the messages still queued, and then
// its thread ends. Quit on another thread returns once the window has been destroyed. Quit
// before the first Show (the window's thread never ran) marks the window's thread ended at
// once; the window is destroyed by the following Show, which shows nothing, or by delete.
// After Quit a caller may still, and only: on the window's own thread, finish the handler in
// hand (members are intact until it returns, but PostMessage to the window fails); on the
// building thread before the first Show, call Show (which then destroys the window) or delete
// it; and anywhere, wait_for_thread on the id that Thread() gave. Take Thread() before Show:
// once the window's thread runs the window may be gone at any moment. Deleting a window that
// has been shown stops the process with a message saying so: a shown window ends by Quit only.
//
// A close request from the title bar is a B_QUIT_REQUESTED; QuitRequested (true in the base)
// decides whether the window quits.
#pragma once

#include <string>

#include "platform/app/Looper.h"
#include "platform/interface/DisplayConstants.h"
#include "platform/interface/Rect.h"
#include "platform/interface/View.h"

class BButton;

namespace qb::display {
class Display;
}

class BWindow : public BLooper {
 public:
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  // The first call shows the window and starts its thread; later calls undo Hide. With no
  // screen the window cannot be shown: a message goes to standard error and the window quits.
  virtual void Show();
  virtual void Hide();
  bool IsHidden() const { return hidden_; }
  void Quit() override;

  void DispatchMessage(BMessage* message, BHandler* handler) override;
  // The end of the handler chain: drops what reaches it.
  void MessageReceived(BMessage* message) override;

  // Adds a view at the top of the window's tree; the window owns it from then on.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;

  // The frame on screen, and the same size at (0, 0).
  BRect Frame() const { return frame_; }
  BRect Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }
  const char* Title() const { return title_.c_str(); }
  void SetTitle(const char* title);
  window_type Type() const { return type_; }
  uint32 Flags() const { return flags_; }
  uint32 Workspaces() const { return workspaces_; }

  // The button that Enter invokes while it is enabled and the focus is on no other button; null
  // for none. The button must be in
  // this window's tree.
  void SetDefaultButton(BButton* button);
  BButton* DefaultButton() const { return default_button_; }

  // Marks the window as at work in a long handler (a busy pointer over it), or no longer. Set on
  // the window's thread; the display learns of it at once, also while the handler still runs.
  void SetBusy(bool busy);
  bool IsBusy() const { return busy_; }

  // Tells assistive technology something the user should hear now about the window (what it
  // shows after a change the user did not make with the focus). Before the window is first
  // shown, the last text given is told when it is.
  void Announce(const char* text);

  // What assistive technology is told the window is: ROLE_WINDOW (the default) or ROLE_DIALOG,
  // a window that asks something of the user. Set before the window is first shown.
  void SetAccessibleRole(qb::display::AccessibleRole role) { accessible_role_ = role; }
  qb::display::AccessibleRole AccessibleRole() const { return accessible_role_; }

 protected:
  void LoopEnded() override;
  // Tells the display of the window when it is first shown; an alert shows itself differently.
  virtual void Publish(qb::display::Display* display);
  virtual void Unpublish(qb::display::Display* display);
  qb::display::Display* ShownOn() const { return display_; }
  // Tells the user on standard error that the window could not be shown for want of a screen.
  virtual void ReportNoScreen() const;

 private:
  friend class BView;
  void ViewAttached(BView* view);
  void ViewDetaching(BView* view);
  void ViewChanged(const BView* view);
  BView* FindToken(uint64 token) const;

  BRect frame_;
  std::string title_;
  window_type type_;
  uint32 flags_;
  uint32 workspaces_;
  bool hidden_ = true;
  bool busy_ = false;
  bool tearing_down_ = false;
  qb::display::AccessibleRole accessible_role_ = qb::display::AccessibleRole::ROLE_WINDOW;
  BView* top_view_;
  BButton* default_button_ = nullptr;
  std::string announcement_;  // to tell when the window is shown
  qb::display::Display* display_ = nullptr;
};

// The desktop's double-click interval, as the process's display knows it: how soon after a click
// a second one makes a double click, in microseconds (0 where the display has none, or there is
// no display).
status_t get_click_speed(bigtime_t* interval);

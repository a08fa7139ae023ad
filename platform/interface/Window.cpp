/*
 * Owns a tree of views under a hidden top view and links it to the display. Until Show finds a
 * display, changes are only stored; Publish then sends the whole window, and later changes go out
 * one by one while display_ is set. Input comes back as messages that name a view by its token,
 * which DispatchMessage looks up in the tree. When the loop ends, the display is told that the
 * window is closed and display_ is cleared, so nothing more is sent.
 */
#include "platform/interface/Window.h"

#include <cstdio>

#include "platform/interface/Button.h"
#include "platform/interface/Display.h"
#include "platform/interface/Input.h"
#include "platform/interface/MenuField.h"

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
                 uint32 workspace)
    : BLooper(title),
      frame_(frame),
      title_(title ? title : ""),
      type_(type),
      flags_(flags),
      workspaces_(workspace),
      top_view_(new BView(Bounds(), "", B_FOLLOW_ALL_SIDES, 0)) {
  top_view_->is_top_ = true;
  top_view_->SetNextHandler(this);
  // Attached at once, so views added before Show already have their window and get
  // AttachedToWindow when they are added.
  top_view_->AttachTo(this);
}

BWindow::~BWindow() {
  // Before anything of the window is taken apart: a shown window is ended only by Quit.
  CheckDeletable();
  // Keeps ViewDetaching and ViewChanged quiet while the tree is deleted. The tree goes here, in
  // the destructor's body, because detaching the views calls RemoveHandler on this window, whose
  // BLooper part must still exist.
  tearing_down_ = true;
  display_ = nullptr;
  default_button_ = nullptr;
  delete top_view_;
  top_view_ = nullptr;
}

void BWindow::Show() {
  if (IsRunning()) {
    if (!hidden_) return;
    hidden_ = false;
    if (display_ != nullptr) display_->WindowHidden(Token(), false);
    return;
  }
  if (IsQuitting()) {
    Run();  // destroys the window instead of starting it
    return;
  }
  qb::display::Display* display = qb::display::Current();
  if (display == nullptr) {
    ReportNoScreen();
    // Quitting first makes Run destroy the window, as in the branch above.
    BLooper::Quit();
    Run();
    return;
  }
  hidden_ = false;
  display_ = display;
  // Publishing comes before Run because it walks the view tree, which belongs to the window's own
  // thread once the loop runs.
  Publish(display);
  Run();
}

void BWindow::ReportNoScreen() const {
  std::fprintf(stderr, "Quill Byte: cannot show the window \"%s\": there is no screen.\n",
               title_.c_str());
}

void BWindow::Hide() {
  if (hidden_) return;
  hidden_ = true;
  if (display_ != nullptr) display_->WindowHidden(Token(), true);
}

void BWindow::Quit() { BLooper::Quit(); }

void BWindow::Publish(qb::display::Display* display) {
  qb::display::WindowState state;
  state.token = Token();
  state.frame = frame_;
  state.title = title_;
  state.type = type_;
  state.flags = flags_;
  state.default_button = default_button_ ? default_button_->Token() : 0;
  state.accessible_role = accessible_role_;
  // Starts at the top view's children, since the display never sees the top view; their parent
  // token is 0.
  for (const BView* child : top_view_->children_) child->CollectStates(&state.views);
  display->WindowOpened(state);
  // Busy state and announcement may have been set before there was a display, and can be sent only
  // once it knows the window. The announcement is then cleared so that it is told once.
  if (busy_) display->WindowBusyChanged(Token(), true);
  if (!announcement_.empty()) display->Announce(Token(), announcement_);
  announcement_.clear();
}

void BWindow::Unpublish(qb::display::Display* display) { display->WindowClosed(Token()); }

void BWindow::LoopEnded() {
  if (display_ != nullptr) Unpublish(display_);
  display_ = nullptr;
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
  if (handler == this) {
    int64 token = 0;
    int32 index = -1;
    switch (message->what) {
      case qb::display::INPUT_CLICK: {
        message->FindInt64("view", &token);
        // The view may have gone since the display sent the click; a token not found, or one of a
        // view that is not a control, gives null here and the click is dropped.
        auto* control = dynamic_cast<BControl*>(FindToken(static_cast<uint64>(token)));
        if (control != nullptr && control->IsEnabled()) control->Clicked();
        return;
      }
      case qb::display::INPUT_PICK: {
        message->FindInt64("view", &token);
        // Without an "index" the value stays -1, which is no item, and Pick ignores it.
        message->FindInt32("index", &index);
        auto* field = dynamic_cast<BMenuField*>(FindToken(static_cast<uint64>(token)));
        if (field != nullptr) field->Pick(index);
        return;
      }
      case qb::display::INPUT_ENTER: {
        // Enter presses the button that has the focus, as Space does, never the default button
        // over it: with the focus on Skip, Enter must not convert. Elsewhere (a menu field) it
        // is the default button's.
        message->FindInt64("focus", &token);
        BView* focused = token != 0 ? FindToken(static_cast<uint64>(token)) : nullptr;
        if (auto* button = dynamic_cast<BButton*>(focused)) {
          // The return below is outside this test, so Enter on a focused but disabled button does
          // nothing.
          if (button->IsEnabled()) button->Invoke();
          return;
        }
        if (default_button_ != nullptr && default_button_->IsEnabled()) default_button_->Invoke();
        return;
      }
      default:
        break;
    }
  }
  BLooper::DispatchMessage(message, handler);
}

void BWindow::MessageReceived(BMessage* /*message*/) {}

void BWindow::AddChild(BView* child, BView* before) { top_view_->AddChild(child, before); }

bool BWindow::RemoveChild(BView* child) { return top_view_->RemoveChild(child); }

int32 BWindow::CountChildren() const { return top_view_->CountChildren(); }

BView* BWindow::ChildAt(int32 index) const { return top_view_->ChildAt(index); }

BView* BWindow::FindView(const char* name) const {
  // Searches below the top view, whose own name is empty and would otherwise match a search for
  // "".
  for (BView* child : top_view_->children_) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void BWindow::SetTitle(const char* title) {
  title_ = title ? title : "";
  SetName(title_.c_str());
  if (display_ != nullptr) display_->WindowTitleChanged(Token(), title_);
}

void BWindow::SetDefaultButton(BButton* button) {
  // A button must already be in this window's tree to become the default; null clears it.
  if (button != nullptr && button->Window() != this) return;
  default_button_ = button;
  if (display_ != nullptr) display_->DefaultButtonChanged(Token(), button ? button->Token() : 0);
}

void BWindow::Announce(const char* text) {
  if (text == nullptr || *text == '\0') return;
  if (display_ == nullptr) {
    // Only the latest text is kept; an earlier one still waiting is overwritten.
    announcement_ = text;  // told when the window is shown
    return;
  }
  display_->Announce(Token(), text);
}

void BWindow::SetBusy(bool busy) {
  // Only a real change is sent; before Show it is just stored, and Publish passes it on.
  if (busy == busy_) return;
  busy_ = busy;
  if (display_ != nullptr) display_->WindowBusyChanged(Token(), busy);
}

void BWindow::ViewAttached(BView* view) {
  if (display_ == nullptr) return;
  std::vector<qb::display::ViewState> states;
  view->CollectStates(&states);
  for (const qb::display::ViewState& state : states) display_->ViewAdded(Token(), state);
}

void BWindow::ViewDetaching(BView* view) {
  if (tearing_down_) return;
  // The default button may be the leaving view or lie anywhere under it. It is dropped then, or
  // Enter would still invoke a button no longer in the window, perhaps already deleted.
  if (default_button_ != nullptr &&
      (static_cast<BView*>(default_button_) == view ||
       view->FindToken(default_button_->Token()) != nullptr)) {
    SetDefaultButton(nullptr);
  }
  if (display_ != nullptr) display_->ViewRemoved(Token(), view->Token());
}

void BWindow::ViewChanged(const BView* view) {
  if (display_ == nullptr || tearing_down_ || view->is_top_) return;
  // Sends the view's full state each time, not just the part that changed.
  display_->ViewChanged(Token(), view->State());
}

BView* BWindow::FindToken(uint64 token) const { return top_view_->FindToken(token); }

status_t get_click_speed(bigtime_t* interval) {
  if (interval == nullptr) return B_BAD_VALUE;
  const qb::display::Display* display = qb::display::Current();
  *interval = display != nullptr ? display->DoubleClickInterval() : 0;
  return B_OK;
}

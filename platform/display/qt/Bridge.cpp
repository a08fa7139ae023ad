/*
 * Applies the kit's display calls to the Qt widgets and keeps three maps by token: windows, the
 * views in them, and alerts. A view's entry holds its window's token, so a pass over one window's
 * views filters the whole view map. Opening a window registers it first, then makes its views,
 * fits the window to their texts, marks the default button and only then shows it and places the
 * focus. Later changes look their token up again. Input runs the other way: a pick in a view goes
 * to the kit by token, and a focus change anywhere in the application moves the default mark.
 */
#include "platform/display/qt/Bridge.h"

#include <QApplication>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <iterator>

#include "platform/display/qt/Accessibility.h"
#include "platform/display/qt/Alerts.h"
#include "platform/display/qt/Focus.h"
#include "platform/display/qt/Fonts.h"
#include "platform/display/qt/KitValues.h"
#include "platform/display/qt/Widgets.h"
#include "platform/interface/DisplayConstants.h"

namespace qb::display::qt {
namespace {

// A window has a close box when it is titled (or a document window) and not B_NOT_CLOSABLE;
// Escape then does what the close box does.
bool HasCloseBox(const WindowState& state) {
  if (state.flags & B_NOT_CLOSABLE) return false;
  return state.type == B_TITLED_WINDOW || state.type == B_DOCUMENT_WINDOW;
}

Qt::WindowFlags WindowFlagsOf(const WindowState& state, bool close_box) {
  // CustomizeWindowHint turns off Qt's default title bar hints, so a window gets just the buttons
  // added here.
  Qt::WindowFlags flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (close_box) flags |= Qt::WindowCloseButtonHint;
  if (!(state.flags & B_NOT_MINIMIZABLE)) flags |= Qt::WindowMinimizeButtonHint;
  // Either flag is enough to drop the maximize button, since maximizing is a resize too.
  if (!(state.flags & B_NOT_ZOOMABLE) && !(state.flags & B_NOT_RESIZABLE)) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  return flags;
}

}  // namespace

Bridge::Bridge() {
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The focus is null when the application loses it to another one; the marks then stay as they
    // are.
    if (now == nullptr) return;
    auto* window = dynamic_cast<KitWindow*>(now->window());
    if (window != nullptr && windows_.count(window->token()) != 0) ShowDefault(window);
  });
}

Bridge::~Bridge() {
  for (auto& [token, window] : windows_) delete window;
  for (auto& [token, box] : alerts_) delete box;
}

void Bridge::OpenWindow(const WindowState& state) {
  bool close_box = HasCloseBox(state);
  auto* window = new KitWindow(state.token, close_box);
  // Set before the window is shown, because changing the flags of a visible widget hides it.
  window->setWindowFlags(WindowFlagsOf(state, close_box));
  window->setWindowTitle(QString::fromStdString(state.title));
  QRect geometry = Geometry(state.frame);
  window->setGeometry(geometry);
  window->setProperty("qb_token", QVariant::fromValue<qulonglong>(state.token));
  SetRole(window, state.accessible_role);
  icon_.ShowOn(window);
  // Registered before its views are made: AddView looks the window up by token and makes nothing
  // without it.
  windows_[state.token] = window;
  // A parent has to come before its children in this list, since AddView skips a view whose parent
  // it does not find.
  for (const ViewState& view : state.views) AddView(state.token, view);
  // These pointers stay good because a std::map does not move its entries when others are added.
  std::vector<ViewWidgets*> views;
  for (auto& [token, widgets] : views_) {
    if (widgets.window == state.token) views.push_back(&widgets);
  }
  // Grown from the kit's size until its texts fit the desktop's font; never resizable by hand.
  window->set_kit_size(state.frame.Width(), state.frame.Height());
  // FitWindow reads this to choose between a fixed size and a plain resize, so it is set first.
  window->set_fixed_size(state.flags & B_NOT_RESIZABLE);
  FitWindow(window, views, state.frame.Width(), state.frame.Height());
  SetDefault(state.token, state.default_button);
  OrderFocus(window);
  window->show();
  window->raise();
  window->activateWindow();
  if (QWidget* first = FirstFocusable(window)) first->setFocus(Qt::ActiveWindowFocusReason);
}

void Bridge::HideWindow(uint64 token, bool hidden) {
  auto it = windows_.find(token);
  if (it == windows_.end()) return;
  it->second->setVisible(!hidden);
  if (!hidden) it->second->activateWindow();
}

void Bridge::SetBusy(uint64 token, bool busy) {
  auto it = windows_.find(token);
  if (it == windows_.end()) return;
  if (busy) {
    // Child widgets without a cursor of their own show the window's.
    it->second->setCursor(Qt::BusyCursor);
  } else {
    it->second->unsetCursor();
  }
}

void Bridge::RetitleWindow(uint64 token, const std::string& title) {
  auto it = windows_.find(token);
  if (it != windows_.end()) it->second->setWindowTitle(QString::fromStdString(title));
}

void Bridge::CloseWindow(uint64 token) {
  auto it = windows_.find(token);
  if (it == windows_.end()) return;
  for (auto view = views_.begin(); view != views_.end();) {
    view = view->second.window == token ? views_.erase(view) : std::next(view);
  }
  // An alert that belongs to the window outlives it on its own, as alerts do.
  for (auto& [alert_token, box] : alerts_) {
    if (box->parentWidget() != it->second) continue;
    // Done before the window is disposed of, so the box is no longer its child by then. Changing
    // the parent hides a widget, hence the show after it.
    box->setParent(nullptr, box->windowFlags());
    box->show();
  }
  it->second->Dispose();
  windows_.erase(it);
}

void Bridge::AddLateView(uint64 window_token, const ViewState& state) {
  ViewWidgets* widgets = AddView(window_token, state);
  if (widgets == nullptr) return;
  // The new view takes the factors the window already has; the window is not grown for it here.
  FitFont(*widgets);
  OrderFocus(windows_.at(window_token));
}

void Bridge::ChangeView(const ViewState& state) {
  auto it = views_.find(state.token);
  if (it == views_.end()) return;
  // Read before the state is applied, because Qt moves the focus away from a widget as it is
  // disabled.
  const bool had_focus = it->second.reader != nullptr && it->second.reader->hasFocus();
  ApplyView(it->second, state);
  auto window = windows_.find(it->second.window);
  if (had_focus && !state.enabled && window != windows_.end()) {
    // A button disabled under the focus (Skip on the last file) hands the focus to the window's
    // first field rather than to the next button, where Enter would press Cancel unasked.
    if (QWidget* first = FirstFocusable(window->second)) first->setFocus(Qt::OtherFocusReason);
  }
  if (window != windows_.end() && !StillFits(it->second, window->second)) Refit(window->second);
}

void Bridge::Refit(KitWindow* window) {
  std::vector<ViewWidgets*> views;
  for (auto& [token, widgets] : views_) {
    if (widgets.window == window->token()) views.push_back(&widgets);
  }
  // The factors apply to the kit's size, not the size on screen. A kit width of 300 is 301 pixels,
  // and 361 at a factor of 1.2; starting from 361 would scale it twice.
  FitWindow(window, views, window->kit_width(), window->kit_height());
}

void Bridge::RemoveView(uint64 token) {
  auto it = views_.find(token);
  if (it == views_.end()) return;
  // Kept apart from the entry, which the loop below erases.
  QWidget* outer = it->second.outer;
  // Views under it go with their widgets, which are children of outer.
  for (auto view = views_.begin(); view != views_.end();) {
    // A widget is not its own ancestor to Qt, so the view itself needs the first test.
    bool under = view->second.outer == outer || outer->isAncestorOf(view->second.outer);
    view = under ? views_.erase(view) : std::next(view);
  }
  outer->hide();
  // Deleted once control is back in the event loop, so a handler of the widget that is still
  // running can finish.
  outer->deleteLater();
}

void Bridge::SetDefault(uint64 window_token, uint64 button_token) {
  auto window = windows_.find(window_token);
  if (window == windows_.end()) return;
  window->second->set_default_button(button_token);
  ShowDefault(window->second);
}

void Bridge::ShowDefault(KitWindow* window) {
  uint64 focused = ViewTokenOf(window->focusWidget());
  auto focused_view = views_.find(focused);
  const bool on_button =
      focused_view != views_.end() && focused_view->second.kind == ViewKind::BUTTON;
  // With default button 7, focus on button 9 marks 9; focus on a text field marks 7 again.
  const uint64 pressed = on_button ? focused : window->default_button();
  for (auto& [token, widgets] : views_) {
    if (widgets.window != window->token() || widgets.kind != ViewKind::BUTTON) continue;
    const bool shown = token == pressed;
    if (widgets.button->isDefault() != shown) widgets.button->setDefault(shown);
  }
}

void Bridge::OpenAlert(const AlertState& state) {
  // An owner that is not open gives a null pointer, and the alert is then modal to nothing.
  auto owner = windows_.find(state.owner);
  alerts_[state.token] =
      OpenAlertBox(state, icon_, owner != windows_.end() ? owner->second : nullptr);
}

void Bridge::Announce(uint64 window_token, const std::string& text) {
  auto window = windows_.find(window_token);
  if (window != windows_.end()) window->second->Announce(QString::fromStdString(text));
}

void Bridge::CloseAlert(uint64 token) {
  auto it = alerts_.find(token);
  if (it == alerts_.end()) return;
  // Fetched first, while the box is still there to be asked.
  QWidget* owner = it->second->parentWidget();
  it->second->Dispose();
  alerts_.erase(it);
  // The window the alert belonged to takes the keyboard again, as a dialog's owner does.
  if (owner != nullptr && owner->isVisible()) owner->activateWindow();
}

QWidget* Bridge::WindowByTitle(const std::string& title) const {
  // The map runs in token order, so of several windows with the same title the one with the lowest
  // token is found.
  for (const auto& [token, window] : windows_) {
    if (window->windowTitle().toStdString() == title) return window;
  }
  return nullptr;
}

QWidget* Bridge::AlertByTitle(const std::string& title) const {
  for (const auto& [token, box] : alerts_) {
    if (box->windowTitle().toStdString() == title) return box;
  }
  return nullptr;
}

ViewWidgets* Bridge::AddView(uint64 window_token, const ViewState& state) {
  auto window = windows_.find(window_token);
  if (window == windows_.end()) return nullptr;
  QWidget* parent = window->second;
  // Parent token 0 puts the view directly in the window.
  if (state.parent != 0) {
    auto parent_view = views_.find(state.parent);
    if (parent_view == views_.end()) return nullptr;
    parent = parent_view->second.outer;
  }
  uint64 token = state.token;
  // Holds the token rather than the entry, so Picked finds the view anew each time and drops a
  // pick for one that has been removed.
  auto picked = [this, token](int32 index) { Picked(token, index); };
  return &(views_[token] = MakeView(window_token, parent, state, picked));
}

void Bridge::FitFont(ViewWidgets& widgets) {
  auto window = windows_.find(widgets.window);
  if (window != windows_.end()) FitView(widgets, window->second);
}

void Bridge::Picked(uint64 token, int32 index) {
  auto it = views_.find(token);
  if (it == views_.end()) return;
  input::Pick(it->second.window, token, index);
  ShowMarks(it->second);
}

}  // namespace qb::display::qt

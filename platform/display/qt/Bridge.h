// The Qt thread's side of the Qt display: the windows, views and alerts the kit has told of, by
// token, and what each of the display's calls does to them. It lives on the Qt thread and every
// call runs there; a call for a token it does not hold (a window that has closed meanwhile) does
// nothing.
#pragma once

#include <QObject>

#include <map>
#include <string>
#include <vector>

#include "platform/display/qt/Icon.h"
#include "platform/display/qt/Views.h"
#include "platform/interface/Display.h"

class QWidget;

namespace qb::display::qt {

class KitAlert;
class KitWindow;

class Bridge : public QObject {
 public:
  Bridge();
  ~Bridge() override;

  void OpenWindow(const WindowState& state);
  void HideWindow(uint64 token, bool hidden);
  void SetBusy(uint64 token, bool busy);
  void RetitleWindow(uint64 token, const std::string& title);
  void CloseWindow(uint64 token);
  // A view added to a window that is on screen already.
  void AddLateView(uint64 window_token, const ViewState& state);
  void ChangeView(const ViewState& state);
  // The view and the views under it.
  void RemoveView(uint64 token);
  void SetDefault(uint64 window_token, uint64 button_token);
  void OpenAlert(const AlertState& state);
  void CloseAlert(uint64 token);
  // Tells a screen reader the text about the window, once, without moving the focus.
  void Announce(uint64 window_token, const std::string& text);

  QWidget* WindowByTitle(const std::string& title) const;
  QWidget* AlertByTitle(const std::string& title) const;

 private:
  // Makes the view's widgets in its window, under its parent's; nothing when either is gone.
  ViewWidgets* AddView(uint64 window_token, const ViewState& state);
  void FitFont(ViewWidgets& widgets);
  void Picked(uint64 token, int32 index);
  // The button that Enter presses shows as the default one: the focused button, else the
  // kit's default button.
  void ShowDefault(KitWindow* window);
  // Fits the window again to the texts its views show now (it only grows).
  void Refit(KitWindow* window);

  std::map<uint64, KitWindow*> windows_;
  std::map<uint64, ViewWidgets> views_;
  std::map<uint64, KitAlert*> alerts_;
  ProcessIcon icon_;
};

}  // namespace qb::display::qt

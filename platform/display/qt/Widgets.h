// The widget classes of the Qt display: windows and alerts whose closing is the kit's decision,
// and a menu field's menu and pop-up button, which the keyboard works as people expect. Each
// posts the user's input to the kit (qb::display::input); none keeps any kit state beyond the
// token it posts for.
#pragma once

#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "platform/support/SupportDefs.h"

class QKeyEvent;

namespace qb::display::qt {

// A widget whose closing is the kit's decision: its close box only asks the kit (CloseAsked),
// and Dispose, once the kit has decided, closes it for good.
template <class Widget>
class KitClosed : public Widget {
 public:
  using Widget::Widget;
  void Dispose() {
    disposed_ = true;
    this->hide();
    this->deleteLater();
  }

 protected:
  virtual void CloseAsked() = 0;
  void closeEvent(QCloseEvent* event) override {
    if (disposed_) {
      event->accept();
      return;
    }
    event->ignore();
    CloseAsked();
  }

 private:
  bool disposed_ = false;
};

// The kit's token of the view a widget shows (the property "qb_view" of the widget or of the
// nearest widget above it that has one), 0 for none.
uint64 ViewTokenOf(const QWidget* widget);

// A kit window. Enter, when the focused widget leaves it alone, tells the kit where the focus
// is, and the kit presses a focused button or else the default button; Escape does what the
// close box does when the window has one.
class KitWindow : public KitClosed<QWidget> {
 public:
  KitWindow(uint64 token, bool close_box) : token_(token), close_box_(close_box) {}
  uint64 token() const { return token_; }
  // The kit's default button, the one that shows as default while the focus is on no other
  // button (0 for none).
  uint64 default_button() const { return default_button_; }
  void set_default_button(uint64 button) { default_button_ = button; }
  // Has a screen reader read the text once, as a notification of the window that appears
  // without taking the focus.
  void Announce(const QString& text);
  // How far the window is grown across and down from the kit's units to fit its texts at the
  // desktop's font, chosen when it opens (1 before).
  double scale_x() const { return scale_x_; }
  double scale_y() const { return scale_y_; }
  void set_scale(double across, double down) {
    scale_x_ = across;
    scale_y_ = down;
  }
  // The window's size in the kit's units, as a BRect's width and height.
  float kit_width() const { return kit_width_; }
  float kit_height() const { return kit_height_; }
  void set_kit_size(float width, float height) {
    kit_width_ = width;
    kit_height_ = height;
  }
  // Not resizable by hand: the window's size is only ever the one fitted to its texts.
  bool fixed_size() const { return fixed_size_; }
  void set_fixed_size(bool fixed) { fixed_size_ = fixed; }

 protected:
  // The close box only asks the window to quit.
  void CloseAsked() override;
  // Reached by the keys that the focused widget leaves alone.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  uint64 token_;
  bool close_box_;
  uint64 default_button_ = 0;
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  float kit_width_ = 0;
  float kit_height_ = 0;
  bool fixed_size_ = false;
  QWidget* announcer_ = nullptr;
};

// A kit button. Enter is left to its window, which tells the kit that the focus is on it.
class KitButton : public QPushButton {
 public:
  explicit KitButton(QWidget* parent) : QPushButton(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// An alert's message box. Closing it through its title bar (or Escape) counts as pressing its
// last button, so that the kit always learns that the alert is done.
class KitAlert : public KitClosed<QMessageBox> {
 public:
  KitAlert(uint64 token, QMessageBox::Icon icon, const QString& title, const QString& text,
           QWidget* owner)
      : KitClosed<QMessageBox>(icon, title, text, QMessageBox::NoButton, owner),
        token_(token) {}
  void set_last(int32 last) { last_ = last; }

 protected:
  void CloseAsked() override;

 private:
  uint64 token_;
  int32 last_ = 0;
};

// A menu field's menu. Besides the arrows and Enter, Home and End go to the first and the last
// item, and a letter or digit to the next item after the active one whose label starts with it
// (round to the top again), as in a long list of code pages.
class KitMenu : public QMenu {
 public:
  using QMenu::QMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A menu field's pop-up button. Its menu opens without blocking: QPushButton would run a menu it
// holds with exec(), a nested event loop that holds the whole display until the menu closes. A
// click, Space, or an arrow key opens it with the marked item under the pointer and active, so
// that the arrow keys walk on from there and Enter picks; F4 and Alt+Down open it too, as a
// combo box's do.
class PopupButton : public QPushButton {
 public:
  explicit PopupButton(QWidget* parent) : QPushButton(parent) {}

  void AttachMenu(QMenu* menu);
  void Open();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qb::display::qt

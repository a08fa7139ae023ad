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

// A kit window. Enter, when the focused widget leaves it alone, asks for the default button;
// Escape does what the close box does when the window has one.
class KitWindow : public KitClosed<QWidget> {
 public:
  KitWindow(uint64 token, bool close_box) : token_(token), close_box_(close_box) {}
  uint64 token() const { return token_; }
  // The pixel size of the window's texts, chosen when it opens (0 before).
  int pixels() const { return pixels_; }
  void set_pixels(int pixels) { pixels_ = pixels; }

 protected:
  // The close box only asks the window to quit.
  void CloseAsked() override;
  // Reached by the keys that the focused widget leaves alone.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  uint64 token_;
  bool close_box_;
  int pixels_ = 0;
};

// An alert's message box. Closing it through its title bar (or Escape) counts as pressing its
// last button, so that the kit always learns that the alert is done.
class KitAlert : public KitClosed<QMessageBox> {
 public:
  KitAlert(uint64 token, QMessageBox::Icon icon, const QString& title, const QString& text)
      : KitClosed<QMessageBox>(icon, title, text, QMessageBox::NoButton), token_(token) {}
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
// that the arrow keys walk on from there and Enter picks.
class PopupButton : public QPushButton {
 public:
  explicit PopupButton(QWidget* parent) : QPushButton(parent) {}

  void AttachMenu(QMenu* menu);
  void Open();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qb::display::qt

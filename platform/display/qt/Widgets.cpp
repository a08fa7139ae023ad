/*
 * Turns the keys and close requests that reach windows, alerts and menu fields into calls to the
 * kit, and passes on to Qt's classes what it leaves alone. Windows and alerts post with their
 * token and stay open until the kit disposes of them. A menu field's button opens its menu without
 * blocking, and the menu handles keys itself until it hides.
 */
#include "platform/display/qt/Widgets.h"

#include <QAction>
#include <QKeyEvent>
#include <QList>
#include <QPoint>

#include "platform/interface/Display.h"

namespace qb::display::qt {

void KitWindow::CloseAsked() { input::Close(token_); }

void KitWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    input::Enter(token_);
    return;
  }
  if (event->key() == Qt::Key_Escape && close_box_) {
    input::Close(token_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void KitAlert::CloseAsked() { input::PressAlertButton(token_, last_); }

void KitMenu::keyPressEvent(QKeyEvent* event) {
  QList<QAction*> items;
  for (QAction* action : actions()) {
    if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
      items.push_back(action);
    }
  }
  // Shift and the keypad flag do not count as held, so capitals and keypad digits still search.
  const Qt::KeyboardModifiers held =
      event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (!items.isEmpty() && held == Qt::NoModifier) {
    if (event->key() == Qt::Key_Home) {
      setActiveAction(items.front());
      return;
    }
    if (event->key() == Qt::Key_End) {
      setActiveAction(items.back());
      return;
    }
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0].isLetterOrNumber()) {
      // With no active item this is -1 and the search starts at item 0. With item 2 of 3 active it
      // tries 0, 1, then 2 itself.
      const qsizetype at = items.indexOf(activeAction());
      for (qsizetype step = 1; step <= items.size(); ++step) {
        QAction* next = items[(at + step + items.size()) % items.size()];
        if (next->text().startsWith(typed, Qt::CaseInsensitive)) {
          setActiveAction(next);
          return;
        }
      }
      return;
    }
  }
  QMenu::keyPressEvent(event);
}

void PopupButton::AttachMenu(QMenu* menu) {
  setMenu(menu);
  // Must follow setMenu, which connects the blocking handler, and precede our own connection,
  // which it would drop too.
  QObject::disconnect(this, SIGNAL(pressed()), nullptr, nullptr);
  QObject::connect(this, &QPushButton::pressed, this, [this]() { Open(); });
  QObject::connect(menu, &QMenu::aboutToHide, this, [this]() { setDown(false); });
}

void PopupButton::Open() {
  QMenu* popup = menu();
  if (popup == nullptr || popup->isVisible() || !isEnabled()) return;
  QAction* marked = nullptr;
  for (QAction* action : popup->actions()) {
    if (action->isChecked()) marked = action;
  }
  setDown(true);
  if (marked != nullptr) {
    popup->popup(mapToGlobal(QPoint(0, 0)), marked);
    popup->setActiveAction(marked);
  } else {
    popup->popup(mapToGlobal(QPoint(0, height())));
  }
}

void PopupButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    Open();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace qb::display::qt

/*
 * Turns keys and close requests on the Qt widgets into calls of qb::display::input that carry the
 * window's or alert's token. Enter travels upwards: a button ignores it, Qt offers the ignored
 * event to the parent, and the window reports it with the view that has the focus. The menu and
 * its pop-up button handle their keys here, moving the active item or opening the menu.
 */
#include "platform/display/qt/Widgets.h"

#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QList>
#include <QPoint>
#include <QTimer>
#include <QVariant>

#include "platform/interface/Display.h"

namespace qb::display::qt {

namespace {

constexpr int ANNOUNCEMENT_DELAY_MS = 700;

bool IsEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

uint64 ViewTokenOf(const QWidget* widget) {
  // Stops at the window itself, so a window's owner, also reachable through parentWidget(), never
  // lends its token.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    QVariant token = widget->property("qb_view");
    if (token.isValid()) return token.toULongLong();
    if (widget->isWindow()) break;
  }
  return 0;
}

void KitWindow::CloseAsked() { input::Close(token_); }

void KitWindow::Announce(const QString& text) {
  if (announcer_ == nullptr) {
    // A pixel that draws nothing and takes no input or focus; only its showing is told.
    announcer_ = new QWidget(this);
    announcer_->setObjectName(QStringLiteral("qb_announcement"));
    announcer_->setGeometry(0, 0, 1, 1);
    announcer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    announcer_->setFocusPolicy(Qt::NoFocus);
    announcer_->setProperty("qb_role", static_cast<int>(QAccessible::Notification));
  }
  // Told a moment later, once a screen reader has said where the focus is (a window that has
  // just opened, a key just pressed), so that the one does not cut the other off; a later text
  // given meanwhile replaces it.
  announcer_->setProperty("qb_pending", text);
  // Each call starts its own timer, and the first to fire takes the latest text: with calls at 0
  // and 300 ms, the second text is told at 700 ms and the timer at 1000 ms finds nothing. As
  // context object, the announcer cancels the timer when destroyed.
  QTimer::singleShot(ANNOUNCEMENT_DELAY_MS, announcer_, [notice = announcer_]() {
    const QString pending = notice->property("qb_pending").toString();
    if (pending.isEmpty()) return;
    notice->setProperty("qb_pending", QString());
    // Hidden first, since show() on a visible widget does nothing.
    notice->hide();
    notice->setAccessibleName(pending);
    notice->show();
  });
}

void KitWindow::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    input::Enter(token_, ViewTokenOf(focusWidget()));
    return;
  }
  if (event->key() == Qt::Key_Escape && close_box_) {
    input::Close(token_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void KitButton::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    event->ignore();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void KitAlert::CloseAsked() { input::PressAlertButton(token_, last_); }

void KitMenu::keyPressEvent(QKeyEvent* event) {
  QList<QAction*> items;
  for (QAction* action : actions()) {
    if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
      items.push_back(action);
    }
  }
  // Shift and the keypad flag don't count, so a capital letter or a keypad digit still searches,
  // while Ctrl or Alt combinations go to QMenu.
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
      // With no active item this is -1, so step 1 of 4 items gives (-1 + 1 + 4) % 4 = 0, the
      // first. The last step comes back to the active item itself.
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
  // Must come after setMenu(), which makes the connection that runs the menu blocking, and before
  // the next line, because it drops every connection of pressed().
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
    // Places the menu so that the marked item lies over the button; without a mark it opens below.
    popup->popup(mapToGlobal(QPoint(0, 0)), marked);
    popup->setActiveAction(marked);
  } else {
    popup->popup(mapToGlobal(QPoint(0, height())));
  }
}

void PopupButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_F4) {
    Open();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace qb::display::qt

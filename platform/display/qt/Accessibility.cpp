#include "platform/display/qt/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1Char>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace qb::display::qt {
namespace {

// What a screen reader is told of a widget whose role the kit gives (the property "qb_role"):
// the role, the name set with setAccessibleName, the value in the property "qb_value" (a
// choice's), for a text read as one no parts of its own, and for a modal window that it is. A choice's value is also its text,
// which is where a screen reader reads what a combo box shows ("End of line style, combo box,
// CRLF"); while the property "qb_progress" is 0 or more the widget is a progress bar with that
// value.
class KitAccessible : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleValueInterface {
 public:
  KitAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::Role role() const override {
    if (Progress() >= 0) return QAccessible::ProgressBar;
    QVariant role = widget()->property("qb_role");
    return role.isValid() ? static_cast<QAccessible::Role>(role.toInt())
                          : QAccessibleWidget::role();
  }
  // A window modal to another (an alert of the dialog's) says so: the window behind it takes
  // no input meanwhile.
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (widget()->isWindow() && widget()->windowModality() != Qt::NonModal) state.modal = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      if (Progress() >= 0) return QString::number(Progress()) + QLatin1Char('%');
      return Value();
    }
    return QAccessibleWidget::text(kind);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface && role() == QAccessible::ComboBox) {
      return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::ValueInterface && Progress() >= 0) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }
  int childCount() const override {
    return IsText() ? 0 : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    return IsText() ? nullptr : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return IsText() ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  // A choice opens its menu as a click does.
  QStringList actionNames() const override {
    if (role() != QAccessible::ComboBox) return QAccessibleWidget::actionNames();
    return {showMenuAction(), pressAction()};
  }
  void doAction(const QString& action) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (role() == QAccessible::ComboBox && button != nullptr &&
        (action == showMenuAction() || action == pressAction())) {
      button->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  // QAccessibleTextInterface: a choice's value, read only, with no caret and no selection.
  void selection(int /*index*/, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int /*start*/, int /*end*/) override {}
  void removeSelection(int /*index*/) override {}
  void setSelection(int /*index*/, int /*start*/, int /*end*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*position*/) override {}
  QString text(int start, int end) const override {
    const QString value = Value();
    start = std::clamp(start, 0, static_cast<int>(value.size()));
    end = end < 0 ? static_cast<int>(value.size())
                  : std::clamp(end, start, static_cast<int>(value.size()));
    return value.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Value().size()); }
  QRect characterRect(int /*offset*/) const override { return QRect(); }
  int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
  void scrollToSubstring(int /*start*/, int /*end*/) override {}
  QString attributes(int /*offset*/, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }

  // QAccessibleValueInterface: the share done of a long piece of work.
  QVariant currentValue() const override { return Progress(); }
  void setCurrentValue(const QVariant& /*value*/) override {}
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  QString Value() const { return widget()->property("qb_value").toString(); }
  int Progress() const {
    QVariant progress = widget()->property("qb_progress");
    return progress.isValid() ? progress.toInt() : -1;
  }
  // A text read as one, whose lines are not presented on their own.
  bool IsText() const {
    return role() == QAccessible::StaticText || role() == QAccessible::StatusBar;
  }
};

QAccessibleInterface* KitAccessibleFactory(const QString& /*key*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  QVariant role = widget->property("qb_role");
  if (!role.isValid()) return nullptr;
  return new KitAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

// The roles a screen reader is given for the kit's. The kit's others (none, a panel, a button)
// are left to the widget's own, which is right for them.
struct RoleRow {
  AccessibleRole role;
  QAccessible::Role qt_role;
};
constexpr RoleRow QT_ROLES[] = {
    {AccessibleRole::ROLE_WINDOW, QAccessible::Window},
    {AccessibleRole::ROLE_DIALOG, QAccessible::Dialog},
    {AccessibleRole::ROLE_ALERT, QAccessible::AlertMessage},
    {AccessibleRole::ROLE_TEXT, QAccessible::StaticText},
    {AccessibleRole::ROLE_STATUS, QAccessible::StatusBar},
    {AccessibleRole::ROLE_COMBO_BOX, QAccessible::ComboBox},
    {AccessibleRole::ROLE_GROUPING, QAccessible::Grouping},
};

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(&KitAccessibleFactory); }

void SetRole(QWidget* widget, AccessibleRole role) {
  for (const RoleRow& row : QT_ROLES) {
    if (row.role == role) widget->setProperty("qb_role", static_cast<int>(row.qt_role));
  }
}

void SetAccessibleTexts(QWidget* widget, const Accessible& accessible, bool has_value) {
  const QString name = QString::fromStdString(accessible.name);
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
  const QVariant progress = widget->property("qb_progress");
  const int was = progress.isValid() ? progress.toInt() : -1;
  if (accessible.progress != was) {
    widget->setProperty("qb_progress", accessible.progress >= 0 ? QVariant(accessible.progress)
                                                                 : QVariant());
    if (accessible.progress >= 0) {
      QAccessibleValueChangeEvent changed(widget, accessible.progress);
      QAccessible::updateAccessibility(&changed);
    }
  }
  if (!has_value) return;
  const QString value = QString::fromStdString(accessible.value);
  const QString old_value = widget->property("qb_value").toString();
  if (old_value == value) return;
  widget->setProperty("qb_value", value);
  QAccessibleValueChangeEvent changed(widget, value);
  QAccessible::updateAccessibility(&changed);
  // The same change as the text a screen reader reads the choice by.
  QAccessibleTextUpdateEvent text_changed(widget, 0, old_value, value);
  QAccessible::updateAccessibility(&text_changed);
}

}  // namespace qb::display::qt

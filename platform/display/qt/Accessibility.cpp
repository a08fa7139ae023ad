#include "platform/display/qt/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace qb::display::qt {
namespace {

// What a screen reader is told of a widget whose role the kit gives (the property "qb_role"):
// the role, the name set with setAccessibleName, the value in the property "qb_value" (a
// choice's), and for a text read as one no parts of its own.
class KitAccessible : public QAccessibleWidget {
 public:
  KitAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property("qb_value").toString();
    return QAccessibleWidget::text(kind);
  }
  int childCount() const override {
    return role() == QAccessible::StaticText ? 0 : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    return role() == QAccessible::StaticText ? nullptr : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return role() == QAccessible::StaticText ? -1 : QAccessibleWidget::indexOfChild(child);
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
};

QAccessibleInterface* KitAccessibleFactory(const QString& /*key*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  QVariant role = widget->property("qb_role");
  if (!role.isValid()) return nullptr;
  return new KitAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

// The role a screen reader is given for the kit's; -1 where the widget's own is right.
int QtRole(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::ROLE_WINDOW:
      return QAccessible::Window;
    case AccessibleRole::ROLE_DIALOG:
      return QAccessible::Dialog;
    case AccessibleRole::ROLE_ALERT:
      return QAccessible::AlertMessage;
    case AccessibleRole::ROLE_TEXT:
      return QAccessible::StaticText;
    case AccessibleRole::ROLE_COMBO_BOX:
      return QAccessible::ComboBox;
    case AccessibleRole::ROLE_GROUPING:
      return QAccessible::Grouping;
    case AccessibleRole::ROLE_NONE:
    case AccessibleRole::ROLE_PANEL:
    case AccessibleRole::ROLE_BUTTON:
      break;
  }
  return -1;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(&KitAccessibleFactory); }

void SetRole(QWidget* widget, AccessibleRole role) {
  int qt_role = QtRole(role);
  if (qt_role >= 0) widget->setProperty("qb_role", qt_role);
}

void SetAccessibleTexts(QWidget* widget, const Accessible& accessible, bool has_value) {
  const QString name = QString::fromStdString(accessible.name);
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
  if (!has_value) return;
  const QString value = QString::fromStdString(accessible.value);
  if (widget->property("qb_value").toString() == value) return;
  widget->setProperty("qb_value", value);
  QAccessibleValueChangeEvent changed(widget, value);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace qb::display::qt

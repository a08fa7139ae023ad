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
  if (!has_value) return;
  const QString value = QString::fromStdString(accessible.value);
  if (widget->property("qb_value").toString() == value) return;
  widget->setProperty("qb_value", value);
  QAccessibleValueChangeEvent changed(widget, value);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace qb::display::qt

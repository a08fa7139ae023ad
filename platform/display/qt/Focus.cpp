#include "platform/display/qt/Focus.h"

#include <QObject>
#include <QWidget>

#include <vector>

namespace qb::display::qt {
namespace {

// Every widget under parent that Tab reaches, in tree order; other windows are not walked into.
void CollectFocusable(QWidget* parent, std::vector<QWidget*>* chain) {
  for (QObject* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || widget->isWindow()) continue;
    if (widget->focusPolicy() & Qt::TabFocus) chain->push_back(widget);
    CollectFocusable(widget, chain);
  }
}

}  // namespace

void OrderFocus(QWidget* window) {
  std::vector<QWidget*> chain;
  CollectFocusable(window, &chain);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QWidget* FirstFocusable(QWidget* window) {
  std::vector<QWidget*> chain;
  CollectFocusable(window, &chain);
  for (QWidget* widget : chain) {
    if (widget->isEnabled()) return widget;
  }
  return nullptr;
}

}  // namespace qb::display::qt

// The keyboard focus in a window of the Qt display: Tab walks the window's navigable views in
// the order of the view tree, and a window that opens gives the focus to the first of them that
// is enabled. Qt thread only.
#pragma once

class QWidget;

namespace qb::display::qt {

// Sets the window's tab order to the order of its widget tree; again after a view is added.
void OrderFocus(QWidget* window);

// The first widget of the window, in tree order, that Tab reaches and that is enabled; null
// when there is none.
QWidget* FirstFocusable(QWidget* window);

}  // namespace qb::display::qt

// A kit view as Qt widgets: one make and one apply for each kind of view, chosen from one table,
// and what each kind needs to fit its texts. Qt thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/interface/Display.h"

class QActionGroup;
class QCheckBox;
class QFontMetrics;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace qb::display::qt {

// The widgets that show one view, and the state the kit last told of it.
struct ViewWidgets {
  uint64 window = 0;
  ViewKind kind = ViewKind::PLAIN;
  QWidget* outer = nullptr;       // the view's frame; every other widget of it is inside
  QWidget* reader = nullptr;      // the one a screen reader reads and the keyboard reaches
  QLabel* label = nullptr;        // string view text, menu field label
  QPushButton* button = nullptr;  // button, menu field pop-up
  QCheckBox* check = nullptr;     // check box
  QMenu* menu = nullptr;
  QActionGroup* group = nullptr;
  std::vector<std::string> item_labels;
  // What choosing item index of the menu does (the menu's items are made anew when their labels
  // change, and each is told it).
  std::function<void(int32 index)> picked;
  ViewState state;  // as the kit last told it
  // The window's growth from the kit's units, across and down (Fonts.h).
  double scale_x = 1.0;
  double scale_y = 1.0;
};

// Makes the widgets of the view in state under parent, as its kind does, and shows the state.
// Its items, when it has a menu, call picked with their index when chosen.
ViewWidgets MakeView(uint64 window, QWidget* parent, const ViewState& state,
                     std::function<void(int32 index)> picked);

// Shows a later state of the view.
void ApplyView(ViewWidgets& widgets, const ViewState& state);

// A menu field's marks as the kit last told them, never what Qt's own check toggling made of a
// pick.
void ShowMarks(ViewWidgets& widgets);

// Whether the view's texts fit their places in a font with these metrics; a string view's with
// a long shortenable part as only its first and last characters.
bool TextsFit(const ViewWidgets& widgets, const QFontMetrics& metrics);


}  // namespace qb::display::qt

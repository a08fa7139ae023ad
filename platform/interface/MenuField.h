// BMenuField: a label followed, from the divider on, by a pop-up menu whose current text is
// the label of MenuItem(), the item that shows the choice on the field. The field owns the menu
// and, through it, the items. When the user picks an item it is marked (in radio mode, and so
// when the label follows the marked item) and then invoked.
#pragma once

#include <string>

#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/View.h"

class BMenuField : public BView {
 public:
  // The field starts reading the menu's name. fixedSize keeps the menu part at the width the
  // frame gives it, whatever the text.
  BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, bool fixedSize,
             uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
             uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
             uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
             uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BMenuField() override;

  void AttachedToWindow() override;
  void MessageReceived(BMessage* message) override;

  BMenu* Menu() const { return menu_; }
  // Its label is what the field reads; setting it changes the text, not the marks.
  BMenuItem* MenuItem() const { return menu_item_; }

  void SetLabel(const char* label);
  const char* Label() const { return label_.c_str(); }
  void SetDivider(float divider);
  float Divider() const { return divider_; }
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  bool IsFixedSize() const { return fixed_size_; }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  friend class BWindow;
  friend class BMenu;
  friend class BMenuItem;
  // The user's choice of item index; ignored when the field or the item is disabled or there
  // is no such item.
  void Pick(int32 index);
  void MenuChanged() { StateChanged(); }

  BMenu* menu_;
  BMenuItem* menu_item_;
  std::string label_;
  float divider_ = 0;
  bool fixed_size_ = true;
  bool enabled_ = true;
};

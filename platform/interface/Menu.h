// BMenu: an ordered list of items that it owns. In a menu field the menu pops up from the
// field; SetLabelFromMarked(true) makes the field show the label of the marked item from then on
// and lets one item at most be marked. Switching it on leaves the field's text as it is until
// an item is marked.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class BHandler;
class BMenuItem;
class BMenuField;

enum menu_layout {
  B_ITEMS_IN_ROW = 0,
  B_ITEMS_IN_COLUMN = 1,
  B_ITEMS_IN_MATRIX = 2,
};

class BMenu {
 public:
  explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  // Deletes the items.
  virtual ~BMenu();
  BMenu(const BMenu&) = delete;
  BMenu& operator=(const BMenu&) = delete;

  // Adds the item at the end (or at index), and owns it from then on. False for a null item,
  // one that is in a menu already, or an index past the end.
  bool AddItem(BMenuItem* item);
  bool AddItem(BMenuItem* item, int32 index);
  // Adds a separator line (a BSeparatorItem) at the end.
  bool AddSeparatorItem();
  // Takes the item out without deleting it; the caller owns it again.
  BMenuItem* RemoveItem(int32 index);
  bool RemoveItem(BMenuItem* item);

  BMenuItem* ItemAt(int32 index) const;
  // The item's place, or -1 when it is not in this menu.
  int32 IndexOf(const BMenuItem* item) const;
  int32 CountItems() const { return static_cast<int32>(items_.size()); }
  BMenuItem* FindMarked() const;
  int32 FindMarkedIndex() const;

  void SetLabelFromMarked(bool on);
  bool IsLabelFromMarked() const { return label_from_marked_; }
  // Picking an item marks it and unmarks the others.
  void SetRadioMode(bool on);
  bool IsRadioMode() const { return radio_mode_; }
  // Sets the target of every item now in the menu; B_OK.
  status_t SetTargetForItems(BHandler* target);

  const char* Name() const { return name_.c_str(); }
  menu_layout Layout() const { return layout_; }
  // The field the menu pops up from; null for none.
  BMenuField* Field() const { return field_; }

 private:
  friend class BMenuItem;
  friend class BMenuField;
  void ItemMarked(BMenuItem* item);
  void Changed();

  std::string name_;
  menu_layout layout_;
  std::vector<BMenuItem*> items_;
  bool label_from_marked_ = false;
  bool radio_mode_ = false;
  BMenuField* field_ = nullptr;
};

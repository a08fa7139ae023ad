/*
 * Keeps an ordered list of owned items and the rules for marking them. An item's menu_ pointer is
 * set while it is in the list and cleared when it leaves, which is how AddItem refuses an item
 * that already has a menu. Changes to the list are passed on to the field, when there is one.
 */
#include "platform/interface/Menu.h"

#include <algorithm>

#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/Window.h"

BMenu::BMenu(const char* name, menu_layout layout) : name_(name ? name : ""), layout_(layout) {}

BMenu::~BMenu() {
  // The list is emptied first and each item unlinked before its delete, so an item being destroyed
  // no longer points to this menu or appears in it.
  std::vector<BMenuItem*> items = std::move(items_);
  for (BMenuItem* item : items) {
    item->menu_ = nullptr;
    delete item;
  }
}

bool BMenu::AddItem(BMenuItem* item) { return AddItem(item, CountItems()); }

bool BMenu::AddSeparatorItem() { return AddItem(new BSeparatorItem()); }

bool BMenu::AddItem(BMenuItem* item, int32 index) {
  // An index equal to the count is allowed and appends.
  if (item == nullptr || item->menu_ != nullptr || index < 0 || index > CountItems()) return false;
  items_.insert(items_.begin() + index, item);
  item->menu_ = this;
  Changed();
  return true;
}

BMenuItem* BMenu::RemoveItem(int32 index) {
  if (index < 0 || index >= CountItems()) return nullptr;
  BMenuItem* item = items_[index];
  items_.erase(items_.begin() + index);
  item->menu_ = nullptr;
  Changed();
  return item;
}

bool BMenu::RemoveItem(BMenuItem* item) {
  int32 index = IndexOf(item);
  return index >= 0 && RemoveItem(index) != nullptr;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
  if (index < 0 || index >= CountItems()) return nullptr;
  return items_[index];
}

int32 BMenu::IndexOf(const BMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32>(it - items_.begin());
}

BMenuItem* BMenu::FindMarked() const { return ItemAt(FindMarkedIndex()); }

int32 BMenu::FindMarkedIndex() const {
  for (int32 i = 0; i < CountItems(); ++i) {
    if (items_[i]->marked_) return i;
  }
  return -1;
}

void BMenu::SetLabelFromMarked(bool on) {
  label_from_marked_ = on;
  if (on) SetRadioMode(true);
}

void BMenu::SetRadioMode(bool on) {
  radio_mode_ = on;
  // Showing the marked label needs radio mode, so switching radio mode off ends both, just as
  // SetLabelFromMarked(true) switches both on.
  if (!on) label_from_marked_ = false;
  if (!on) return;
  // From now on one item at most carries the mark: the first marked one keeps it.
  bool seen = false;
  bool changed = false;
  // With marks on items 1 and 3, item 1 keeps its mark and item 3 loses it.
  for (BMenuItem* item : items_) {
    if (!item->marked_) continue;
    if (seen) {
      item->marked_ = false;
      changed = true;
    }
    seen = true;
  }
  if (changed) Changed();
}

status_t BMenu::SetTargetForItems(BHandler* target) {
  for (BMenuItem* item : items_) item->SetTarget(target);
  return B_OK;
}

// Clears the other marks directly in radio mode, then copies the label to the field's own item,
// which is the text the field shows. It does not call Changed itself.
void BMenu::ItemMarked(BMenuItem* item) {
  if (radio_mode_) {
    for (BMenuItem* other : items_) {
      if (other != item) other->marked_ = false;
    }
  }
  if (label_from_marked_ && field_ != nullptr) field_->menu_item_->label_ = item->label_;
}

void BMenu::Changed() {
  if (field_ != nullptr) field_->MenuChanged();
}

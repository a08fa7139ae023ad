/*
 * Setters store their value in the item and report it through Changed, which tells the field when
 * the item shows a field's choice, and otherwise the menu. Invoke sends a copy of the message and
 * falls back to the field's window as target. The separator overrides marking, enabling and
 * invoking so that they have no effect.
 */
#include "platform/interface/MenuItem.h"

#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr),
      label_(label ? label : ""),
      shortcut_(shortcut),
      modifiers_(modifiers) {}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr), label_(submenu ? submenu->Name() : ""), submenu_(submenu) {}

void BMenuItem::SetLabel(const char* label) {
  label_ = label ? label : "";
  // The field reads its own item's label, so a marked item's new text is copied there; label_ is
  // written directly, leaving the one Changed below to report it.
  if (menu_ != nullptr && menu_->label_from_marked_ && marked_ && menu_->field_ != nullptr) {
    menu_->field_->menu_item_->label_ = label_;
  }
  Changed();
}

void BMenuItem::SetMarked(bool mark) {
  marked_ = mark;
  if (mark && menu_ != nullptr) menu_->ItemMarked(this);
  Changed();
}

void BMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed();
}

void BMenuItem::SetNote(const char* note) {
  note_ = note ? note : "";
  Changed();
}

char BMenuItem::Shortcut(uint32* modifiers) const {
  if (modifiers != nullptr) *modifiers = modifiers_;
  return shortcut_;
}

status_t BMenuItem::Invoke(BMessage* message) {
  const BMessage* base = message ? message : Message();
  if (base == nullptr) return B_BAD_VALUE;
  BMessage copy(*base);
  copy.AddInt64("when", system_time());
  copy.AddPointer("source", this);
  // The index is -1 for an item that is in no menu.
  copy.AddInt32("index", menu_ ? menu_->IndexOf(this) : -1);
  BHandler* target = Target();
  // Window() is null while the field is in no window, and Deliver then gets a null target.
  if (target == nullptr && menu_ != nullptr && menu_->field_ != nullptr) {
    target = menu_->field_->Window();
  }
  return Deliver(&copy, target);
}

void BMenuItem::Changed() {
  if (field_ != nullptr) {
    field_->MenuChanged();
    return;
  }
  if (menu_ != nullptr) menu_->Changed();
}

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
  separator_ = true;
  // The override below ignores its argument, so the base setter is called by name to turn enabled_
  // off.
  BMenuItem::SetEnabled(false);
}

void BSeparatorItem::SetMarked(bool /*mark*/) {}

void BSeparatorItem::SetEnabled(bool /*enabled*/) {}

status_t BSeparatorItem::Invoke(BMessage* /*message*/) { return B_NOT_ALLOWED; }

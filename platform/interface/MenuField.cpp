/*
 * Joins a label with a pop-up menu and owns both the menu and the item that stands for it, whose
 * label is the text the field shows. Picks go to the chosen item, and Describe copies the whole
 * menu into the state for the display.
 */
#include "platform/interface/MenuField.h"

#include <utility>

#include "platform/interface/Window.h"

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       bool fixedSize, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      menu_(menu ? menu : new BMenu("")),
      menu_item_(new BMenuItem(menu_)),
      label_(label ? label : ""),
      fixed_size_(fixedSize) {
  // These back links let the menu report its changes and update the shown label. A null menu was
  // replaced by an empty one, so menu_ can be used without a check.
  menu_->field_ = this;
  menu_item_->field_ = this;
}

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       uint32 resizingMode, uint32 flags)
    : BMenuField(frame, name, label, menu, true, resizingMode, flags) {}

BMenuField::~BMenuField() {
  // Each link is cleared before the delete, so neither destructor can reach back into a field that
  // is half gone.
  menu_item_->field_ = nullptr;
  delete menu_item_;
  menu_->field_ = nullptr;
  delete menu_;
}

void BMenuField::AttachedToWindow() { BView::AttachedToWindow(); }

void BMenuField::MessageReceived(BMessage* message) { BView::MessageReceived(message); }

void BMenuField::SetLabel(const char* label) {
  label_ = label ? label : "";
  StateChanged();
}

void BMenuField::SetDivider(float divider) {
  divider_ = divider;
  StateChanged();
}

void BMenuField::SetEnabled(bool enabled) {
  enabled_ = enabled;
  StateChanged();
}

void BMenuField::Pick(int32 index) {
  BMenuItem* item = menu_->ItemAt(index);
  if (!enabled_ || item == nullptr || !item->IsEnabled()) return;
  // The mark is set before the item is invoked, so it is already in place when the message goes
  // out.
  if (menu_->IsRadioMode()) item->SetMarked(true);
  item->Invoke();
}

void BMenuField::Describe(qb::display::ViewState* state) const {
  BView::Describe(state);
  state->kind = qb::display::ViewKind::MENU_FIELD;
  qb::display::MarkedLabel marked = qb::display::ParseMnemonic(label_);
  state->label = std::move(marked.text);
  state->mnemonic = marked.mnemonic;
  state->text = menu_item_->Label();
  state->enabled = enabled_;
  state->divider = divider_;
  state->items.reserve(menu_->CountItems());
  // Separators are included, so a position in this list is the index that Pick expects.
  for (int32 i = 0; i < menu_->CountItems(); ++i) {
    const BMenuItem* item = menu_->ItemAt(i);
    state->items.push_back(
        {item->Label(), item->IsMarked(), item->IsEnabled(), item->Note(), item->IsSeparator()});
  }
}

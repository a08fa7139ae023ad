#include "platform/interface/CheckBox.h"

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

void BCheckBox::Clicked() {
  SetValue(Value() == B_CONTROL_ON ? B_CONTROL_OFF : B_CONTROL_ON);
  Invoke();
}

void BCheckBox::Describe(qb::display::ViewState* state) const {
  BControl::Describe(state);
  state->kind = qb::display::ViewKind::CHECK_BOX;
  state->value = Value();
  // The label's mnemonic is read by BControl, as for every control.
}

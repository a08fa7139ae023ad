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
  // The label's mark of its mnemonic: "&" before the character, "&&" for an "&" of the text.
  if (state->mnemonic >= 0) return;
  std::string text;
  for (size_t i = 0; i < state->label.size(); ++i) {
    if (state->label[i] == '&' && i + 1 < state->label.size()) {
      ++i;
      if (state->label[i] != '&' && state->mnemonic < 0)
        state->mnemonic = static_cast<int32>(text.size());
    }
    text += state->label[i];
  }
  state->label = text;
}

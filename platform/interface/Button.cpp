/*
 * Adds default-button handling to BControl, with the window holding the choice so that no flag is
 * kept here.
 */
#include "platform/interface/Button.h"

#include "platform/interface/Window.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

void BButton::MakeDefault(bool flag) {
  // Without a window the request is dropped, not remembered.
  if (Window() == nullptr) return;
  if (flag) {
    Window()->SetDefaultButton(this);
  } else if (IsDefault()) {
    // Reached only when this button is the default, so another button's default status is left
    // alone.
    Window()->SetDefaultButton(nullptr);
  }
}

bool BButton::IsDefault() const { return Window() != nullptr && Window()->DefaultButton() == this; }

void BButton::Describe(qb::display::ViewState* state) const {
  BControl::Describe(state);
  state->kind = qb::display::ViewKind::BUTTON;
}

/*
 * Keeps a control's label, enabled state and value, reporting changes through StateChanged, and
 * turns an Invoke into a message delivered to the target or else the window.
 */
#include "platform/interface/Control.h"

#include <utility>

#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      BInvoker(message, nullptr),
      label_(label ? label : "") {}

void BControl::SetLabel(const char* label) {
  label_ = label ? label : "";
  StateChanged();
}

void BControl::SetEnabled(bool enabled) {
  // An unchanged state is not reported again; SetLabel and SetValue report every call.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  StateChanged();
}

void BControl::SetValue(int32 value) {
  value_ = value;
  StateChanged();
}

status_t BControl::Invoke(BMessage* message) {
  const BMessage* base = message ? message : Message();
  if (base == nullptr) return B_BAD_VALUE;
  // The fields go into a copy, so the control's own message does not gather another "when" and
  // "source" with each Invoke.
  BMessage copy(*base);
  copy.AddInt64("when", system_time());
  copy.AddPointer("source", this);
  BHandler* target = Target() ? Target() : static_cast<BHandler*>(Window());
  return Deliver(&copy, target);
}

void BControl::Describe(qb::display::ViewState* state) const {
  BView::Describe(state);
  qb::display::MarkedLabel marked = qb::display::ParseMnemonic(label_);
  state->label = std::move(marked.text);
  state->mnemonic = marked.mnemonic;
  state->enabled = enabled_;
}

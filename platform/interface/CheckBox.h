// BCheckBox: a box the user ticks or clears, with its label beside it. Its value is
// B_CONTROL_ON (1) when ticked and B_CONTROL_OFF (0) when not; a click while it is enabled
// turns it over and then sends a copy of its message, like a button's. An "&" in the label marks
// the character after it as the box's mnemonic ("&&" is an "&" of the text).
#pragma once

#include "platform/interface/Control.h"

constexpr int32 B_CONTROL_OFF = 0;
constexpr int32 B_CONTROL_ON = 1;

class BCheckBox : public BControl {
 public:
  BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BCheckBox() override = default;

  void Clicked() override;

 protected:
  void Describe(qb::display::ViewState* state) const override;
};

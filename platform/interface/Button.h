// BButton: a push button. It owns its message; a click (or Enter, for the window's default
// button) while it is enabled sends a copy to its window, or to its target when one is set.
#pragma once

#include "platform/interface/Control.h"

class BButton : public BControl {
 public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message,
          uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
          uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
  ~BButton() override = default;

  // Makes the button its window's default button (or no longer, with false).
  void MakeDefault(bool flag);
  bool IsDefault() const;

 protected:
  void Describe(qb::display::ViewState* state) const override;
};

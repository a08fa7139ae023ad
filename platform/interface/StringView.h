// BStringView: one line of text that the user reads but cannot change.
#pragma once

#include <string>

#include "platform/interface/View.h"

class BStringView : public BView {
 public:
  BStringView(BRect frame, const char* name, const char* text,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
  ~BStringView() override = default;

  // Copies the text (null is the empty text); the caller's buffer may go at once.
  void SetText(const char* text);
  const char* Text() const { return text_.c_str(); }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  std::string text_;
};

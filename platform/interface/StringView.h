// BStringView: one line of text that the user reads but cannot change.
#pragma once

#include <string>

#include "platform/interface/View.h"

class BStringView : public BView {
 public:
  BStringView(BRect frame, const char* name, const char* text,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
  ~BStringView() override = default;

  // Copies the text (null is the empty text); the caller's buffer may go at once. The text has no
  // shortenable part, unless given with one: the bytes [start, start + length) (a name), which
  // a display shortens in its middle when the whole text does not fit its place, keeping the
  // rest whole.
  void SetText(const char* text);
  void SetText(const char* text, int32 shortenable_start, int32 shortenable_length);
  const char* Text() const { return text_.c_str(); }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  std::string text_;
  int32 shortenable_start_ = -1;
  int32 shortenable_length_ = 0;
};

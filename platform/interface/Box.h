// BBox: a rectangle that groups the views inside it, drawn with a plain border or a fancy one
// that carries a label.
#pragma once

#include <string>

#include "platform/interface/View.h"

class BBox : public BView {
 public:
  BBox(BRect frame, const char* name = nullptr,
       uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
       uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS, border_style border = B_FANCY_BORDER);
  ~BBox() override = default;

  // Copies the label; null removes it.
  void SetLabel(const char* label);
  const char* Label() const { return label_.empty() ? nullptr : label_.c_str(); }
  void SetBorder(border_style border);
  border_style Border() const { return border_; }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  std::string label_;
  border_style border_;
};

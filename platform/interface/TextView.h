// BTextView: lines of text that the user reads but cannot change, with stretches of it marked
// to stand out. A display shows as many lines as its frame holds and cuts a line too long for it
// with "…"; a screen reader reads it as one text, named by the box it is in.
#pragma once

#include <string>
#include <vector>

#include "platform/interface/View.h"

class BTextView : public BView {
 public:
  BTextView(BRect frame, const char* name, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW);
  ~BTextView() override = default;

  // Copies the text (lines with LF between them; null is the empty text) and its marks, in
  // bytes of the text, in order and not overlapping; marks that reach past the text are cut to
  // it.
  void SetText(const char* text, std::vector<qb::display::TextMark> marks = {});
  const char* Text() const { return text_.c_str(); }
  const std::vector<qb::display::TextMark>& Marks() const { return marks_; }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  std::string text_;
  std::vector<qb::display::TextMark> marks_;
};

/*
 * Keeps a text and the marks that fall inside it, and copies both into the state the display gets.
 */
#include "platform/interface/TextView.h"

#include <utility>

BTextView::BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags) {}

void BTextView::SetText(const char* text, std::vector<qb::display::TextMark> marks) {
  text_ = text ? text : "";
  marks_.clear();
  const auto size = static_cast<int64>(text_.size());
  for (qb::display::TextMark& mark : marks) {
    // In 10 bytes of text, a mark at 8 of length 5 is cut to 2, and one at 10 is dropped. The sum
    // is 64-bit, so it cannot overflow.
    if (mark.offset < 0 || mark.length <= 0 || mark.offset >= size) continue;
    if (mark.offset + static_cast<int64>(mark.length) > size)
      mark.length = static_cast<int32>(size - mark.offset);
    marks_.push_back(mark);
  }
  StateChanged();
}

void BTextView::Describe(qb::display::ViewState* state) const {
  BView::Describe(state);
  state->kind = qb::display::ViewKind::TEXT_VIEW;
  state->text = text_;
  state->marks = marks_;
}

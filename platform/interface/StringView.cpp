/*
 * Keeps a line of text with an optional byte range that may be shortened, and copies both into the
 * state the display gets.
 */
#include "platform/interface/StringView.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), text_(text ? text : "") {}

void BStringView::SetText(const char* text) { SetText(text, -1, 0); }

void BStringView::SetText(const char* text, int32 shortenable_start, int32 shortenable_length) {
  text_ = text ? text : "";
  // A range not wholly inside the text is dropped, not cut: in 10 bytes, start 5 with length 5 is
  // kept, while length 6 gives -1 and 0. Adding in size_t keeps large int32 values from
  // overflowing.
  const bool inside = shortenable_start >= 0 && shortenable_length > 0 &&
                      static_cast<size_t>(shortenable_start) + shortenable_length <= text_.size();
  shortenable_start_ = inside ? shortenable_start : -1;
  shortenable_length_ = inside ? shortenable_length : 0;
  StateChanged();
}

void BStringView::Describe(qb::display::ViewState* state) const {
  BView::Describe(state);
  state->kind = qb::display::ViewKind::STRING_VIEW;
  state->text = text_;
  state->shorten_start = shortenable_start_;
  state->shorten_length = shortenable_length_;
}

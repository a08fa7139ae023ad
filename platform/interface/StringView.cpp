/*
 * Keeps its own copy of the text and lays it over the base view's description; a new text is
 * reported through StateChanged.
 */
#include "platform/interface/StringView.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), text_(text ? text : "") {}

void BStringView::SetText(const char* text) {
  text_ = text ? text : "";
  StateChanged();
}

void BStringView::Describe(qb::display::ViewState* state) const {
  BView::Describe(state);
  state->kind = qb::display::ViewKind::STRING_VIEW;
  state->text = text_;
}

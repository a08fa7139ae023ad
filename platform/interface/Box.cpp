/*
 * Adds a label and a border style to BView, each setter storing its value and calling StateChanged
 * so that Describe can report it.
 */
#include "platform/interface/Box.h"

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), border_(border) {}

void BBox::SetLabel(const char* label) {
  label_ = label ? label : "";
  StateChanged();
}

void BBox::SetBorder(border_style border) {
  border_ = border;
  StateChanged();
}

void BBox::Describe(qb::display::ViewState* state) const {
  // The base goes first so that the box's own kind and label are set last.
  BView::Describe(state);
  state->kind = qb::display::ViewKind::BOX;
  state->label = label_;
  state->border = border_;
}

/*
 * Keeps the tree of views and turns each view into the state that the display is told of.
 * Attaching and detaching walk a subtree and set its window; while a view has one, each setter
 * ends in StateChanged, which has the window send the view's state again. State first lets
 * Describe fill in what the view shows and then derives the accessible role, name and value from
 * that. Because those names can draw on labels above and texts below, a change in one view also
 * reports the others that depend on it.
 */
#include "platform/interface/View.h"

#include <algorithm>
#include <cstring>

#include "platform/app/KitState.h"
#include "platform/interface/Window.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name),
      token_(qb::kit::NewToken()),
      frame_(frame),
      resizing_mode_(resizingMode),
      flags_(flags) {}

BView::~BView() {
  // RemoveChild also detaches the subtree from the window. The second branch is for a view with a
  // window but no parent, as a window's top view is.
  if (parent_ != nullptr) {
    parent_->RemoveChild(this);
  } else if (window_ != nullptr) {
    DetachFromWindow();
  }
  // The list is emptied and each parent_ cleared first, so that a child's destructor does not call
  // RemoveChild on the view being destroyed.
  std::vector<BView*> children = std::move(children_);
  for (BView* child : children) {
    child->parent_ = nullptr;
    delete child;
  }
}

void BView::AttachedToWindow() {}
void BView::DetachedFromWindow() {}

void BView::AddChild(BView* child, BView* before) {
  if (child == nullptr || child == this || child->parent_ != nullptr) return;
  // A null before, or one that is not a child here, is not found, so the child goes at the end.
  auto at = std::find(children_.begin(), children_.end(), before);
  children_.insert(at, child);
  child->parent_ = this;
  child->SetNextHandler(this);
  if (window_ != nullptr) {
    // The hooks run before the window collects the states, so what they set is already in what the
    // display is told.
    child->AttachTo(window_);
    window_->ViewAttached(child);
  }
}

bool BView::RemoveChild(BView* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (child == nullptr || it == children_.end()) return false;
  if (child->window_ != nullptr) {
    // The window is told first, while the child still has its window_ and its place in the tree;
    // one call covers the whole subtree.
    child->window_->ViewDetaching(child);
    child->DetachFromWindow();
  }
  children_.erase(it);
  child->parent_ = nullptr;
  child->SetNextHandler(nullptr);
  return true;
}

bool BView::RemoveSelf() { return parent_ != nullptr && parent_->RemoveChild(this); }

BView* BView::ChildAt(int32 index) const {
  if (index < 0 || index >= CountChildren()) return nullptr;
  return children_[index];
}

BView* BView::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  if (std::strcmp(Name(), name) == 0) return const_cast<BView*>(this);
  for (BView* child : children_) {
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void BView::MoveTo(float x, float y) {
  frame_.OffsetTo(x, y);
  StateChanged();
}

void BView::ResizeTo(float width, float height) {
  // Sizes follow Width(), one less than the pixels covered: a width of 99 from left 10 gives right
  // 109, which is 100 pixels.
  frame_.right = frame_.left + width;
  frame_.bottom = frame_.top + height;
  StateChanged();
}

void BView::SetAccessibleRole(qb::display::AccessibleRole role) {
  accessible_role_ = role;
  // Kept as a flag because descendants look for it through ReadingText, and DescribeAccessible
  // then builds this view's name from their texts.
  reads_as_text_ = role == qb::display::AccessibleRole::ROLE_TEXT ||
                   role == qb::display::AccessibleRole::ROLE_STATUS;
  StateChanged();
}

void BView::SetAccessibleProgress(int32 percent) {
  // Any negative value becomes -1, for no progress, and anything above 100 becomes 100; 0 stays a
  // real progress value.
  percent = percent < 0 ? -1 : (percent > 100 ? 100 : percent);
  if (percent == accessible_progress_) return;
  accessible_progress_ = percent;
  StateChanged();
}

qb::display::ViewState BView::State() const {
  qb::display::ViewState state;
  // The order matters: DescribeAccessible reads the kind, label, mnemonic and text that Describe
  // fills in.
  Describe(&state);
  DescribeAccessible(&state);
  return state;
}

namespace {

// A label as a name: without the colon and spaces that end it on screen ("Codepage:", the
// French "Codage :", the Chinese full-width "编码：").
std::string AsName(const std::string& label) {
  std::string name = label;
  // Each round drops one ending, so mixed ones go too: "Codage :" loses the colon, then the space.
  // The longer endings are compared as UTF-8 bytes, and a label of nothing but endings becomes
  // empty.
  for (;;) {
    if (!name.empty() && (name.back() == ':' || name.back() == ' ')) {
      name.pop_back();
    } else if (name.size() >= 2 && name.compare(name.size() - 2, 2, "\xC2\xA0") == 0) {
      name.resize(name.size() - 2);  // no-break space
    } else if (name.size() >= 3 && name.compare(name.size() - 3, 3, "\xEF\xBC\x9A") == 0) {
      name.resize(name.size() - 3);  // full-width colon
    } else {
      return name;
    }
  }
}

// A label as it is read: a mnemonic shown apart in parentheses after the text, as in East
// Asian labels ("変換(C)"), is not read.
std::string WithoutMnemonicMark(const std::string& label, int32 mnemonic) {
  // The mnemonic is a byte index and needs a byte on each side. In "変換(C)" the two characters take
  // 6 bytes, so C is at 7 between parentheses at 6 and 8, and "変換" is left.
  if (mnemonic < 1 || static_cast<size_t>(mnemonic) + 1 >= label.size()) return label;
  const size_t at = static_cast<size_t>(mnemonic);
  if (label[at - 1] != '(' || label[at + 1] != ')') return label;
  std::string text = label.substr(0, at - 1) + label.substr(at + 2);
  while (!text.empty() && text.back() == ' ' && at - 1 == text.size()) text.pop_back();
  return text;
}

}  // namespace

void BView::DescribeAccessible(qb::display::ViewState* state) const {
  using qb::display::AccessibleRole;
  using qb::display::ViewKind;
  qb::display::Accessible& accessible = state->accessible;
  switch (state->kind) {
    case ViewKind::BOX:
      accessible.role =
          state->label.empty() ? AccessibleRole::ROLE_PANEL : AccessibleRole::ROLE_GROUPING;
      accessible.name = AsName(state->label);
      break;
    case ViewKind::STRING_VIEW:
      // Inside a view that reads as one text, the string is already part of that view's name, so
      // it gets no role of its own.
      accessible.role =
          ReadingText() != nullptr ? AccessibleRole::ROLE_NONE : AccessibleRole::ROLE_TEXT;
      accessible.name = state->text;
      break;
    case ViewKind::BUTTON:
      accessible.role = AccessibleRole::ROLE_BUTTON;
      accessible.name = WithoutMnemonicMark(state->label, state->mnemonic);
      break;
    case ViewKind::MENU_FIELD: {
      accessible.role = AccessibleRole::ROLE_COMBO_BOX;
      accessible.name = AsName(WithoutMnemonicMark(state->label, state->mnemonic));
      // Finds the nearest box above that has a label, passing over unlabelled ones. Describe is
      // enough here, since just the kind and label are needed. A field without a label of its own
      // takes the group's name alone.
      for (const BView* up = parent_; up != nullptr; up = up->parent_) {
        qb::display::ViewState above;
        up->Describe(&above);
        if (above.kind != ViewKind::BOX || above.label.empty()) continue;
        std::string group = AsName(above.label);
        accessible.name = accessible.name.empty() ? group : group + ", " + accessible.name;
        break;
      }
      accessible.value = state->text;
      break;
    }
    case ViewKind::TEXT_VIEW:
      // Read as a text named by the box it is in, whose value is its lines.
      accessible.role = AccessibleRole::ROLE_TEXT;
      // The same search as for a menu field, but the box's label is the whole name, which stays
      // empty when no labelled box is above.
      for (const BView* up = parent_; up != nullptr; up = up->parent_) {
        qb::display::ViewState above;
        up->Describe(&above);
        if (above.kind != ViewKind::BOX || above.label.empty()) continue;
        accessible.name = AsName(above.label);
        break;
      }
      accessible.value = state->text;
      break;
    case ViewKind::CHECK_BOX:
      accessible.role = AccessibleRole::ROLE_CHECK_BOX;
      accessible.name = WithoutMnemonicMark(state->label, state->mnemonic);
      break;
    case ViewKind::PLAIN:
      accessible.role = AccessibleRole::ROLE_PANEL;
      break;
  }
  // A role set by the caller wins over the one chosen from the kind; the name and value found
  // above stay.
  if (accessible_role_) accessible.role = *accessible_role_;
  accessible.progress = accessible_progress_;
  // Replaces the name from the switch with the texts of the string views below.
  if (reads_as_text_) {
    accessible.name.clear();
    for (const BView* child : children_) child->CollectTexts(&accessible.name);
  }
}

const BView* BView::ReadingText() const {
  // Starts at the parent, so a view that reads as text does not find itself, and StateChanged does
  // not report it twice.
  for (const BView* up = parent_; up != nullptr; up = up->parent_) {
    if (up->reads_as_text_) return up;
  }
  return nullptr;
}

void BView::CollectTexts(std::string* text) const {
  qb::display::ViewState state;
  Describe(&state);
  if (state.kind == qb::display::ViewKind::STRING_VIEW) {
    // Lines that end in a space, or are empty, add no second space.
    std::string line = state.text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) {
      // The space goes between texts only: "Copying " and "3 of 9" become "Copying 3 of 9".
      if (!text->empty()) text->push_back(' ');
      text->append(line);
    }
  }
  for (const BView* child : children_) child->CollectTexts(text);
}

void BView::Describe(qb::display::ViewState* state) const {
  state->token = token_;
  // A view right under the window's own top view is at the top as the display sees it.
  state->parent = (parent_ != nullptr && !parent_->is_top_) ? parent_->token_ : 0;
  state->kind = qb::display::ViewKind::PLAIN;
  state->name = Name();
  state->frame = frame_;
  state->flags = flags_;
}

void BView::StateChanged() const {
  if (window_ == nullptr) return;
  window_->ViewChanged(this);
  // The text view's name is put together from its descendants, so it must be sent again when one
  // of them changes.
  if (const BView* text = ReadingText()) window_->ViewChanged(text);
  // A box's label is part of the names of the menu fields and text views inside it.
  for (const BView* child : children_) child->LabelAboveChanged();
}

void BView::LabelAboveChanged() const {
  qb::display::ViewState state;
  Describe(&state);
  if (state.kind == qb::display::ViewKind::MENU_FIELD ||
      state.kind == qb::display::ViewKind::TEXT_VIEW) {
    window_->ViewChanged(this);
  }
  for (const BView* child : children_) child->LabelAboveChanged();
}

void BView::AttachTo(BWindow* window) {
  // Set before the hook runs, so that AttachedToWindow can already use Window().
  window_ = window;
  window->AddHandler(this);
  AttachedToWindow();
  for (BView* child : children_) child->AttachTo(window);
}

void BView::DetachFromWindow() {
  for (BView* child : children_) child->DetachFromWindow();
  // The hook runs while window_ is still set, so it can still reach the window.
  DetachedFromWindow();
  if (window_ != nullptr) window_->RemoveHandler(this);
  window_ = nullptr;
}

void BView::CollectStates(std::vector<qb::display::ViewState>* states) const {
  // A parent's state comes before its children's, so the display knows a parent's token before a
  // child refers to it.
  states->push_back(State());
  for (const BView* child : children_) child->CollectStates(states);
}

BView* BView::FindToken(uint64 token) const {
  if (token_ == token) return const_cast<BView*>(this);
  for (const BView* child : children_) {
    if (BView* found = child->FindToken(token)) return found;
  }
  return nullptr;
}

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
  if (parent_ != nullptr) {
    parent_->RemoveChild(this);
  } else if (window_ != nullptr) {
    DetachFromWindow();
  }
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
  auto at = std::find(children_.begin(), children_.end(), before);
  children_.insert(at, child);
  child->parent_ = this;
  child->SetNextHandler(this);
  if (window_ != nullptr) {
    child->AttachTo(window_);
    window_->ViewAttached(child);
  }
}

bool BView::RemoveChild(BView* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (child == nullptr || it == children_.end()) return false;
  if (child->window_ != nullptr) {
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
  frame_.right = frame_.left + width;
  frame_.bottom = frame_.top + height;
  StateChanged();
}

qb::display::ViewState BView::State() const {
  qb::display::ViewState state;
  Describe(&state);
  return state;
}

void BView::Describe(qb::display::ViewState* state) const {
  state->token = token_;
  // A view right under the window's own top view is at the top as the display sees it.
  state->parent = (parent_ != nullptr && !parent_->is_top_) ? parent_->token_ : 0;
  state->kind = qb::display::ViewKind::kPlain;
  state->name = Name();
  state->frame = frame_;
  state->flags = flags_;
}

void BView::StateChanged() const {
  if (window_ != nullptr) window_->ViewChanged(this);
}

void BView::AttachTo(BWindow* window) {
  window_ = window;
  window->AddHandler(this);
  AttachedToWindow();
  for (BView* child : children_) child->AttachTo(window);
}

void BView::DetachFromWindow() {
  for (BView* child : children_) child->DetachFromWindow();
  DetachedFromWindow();
  if (window_ != nullptr) window_->RemoveHandler(this);
  window_ = nullptr;
}

void BView::CollectStates(std::vector<qb::display::ViewState>* states) const {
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

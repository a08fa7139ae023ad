// BView: a rectangle in a window's view tree, with a name by which it can be found. A parent
// owns its children: deleting a view deletes them, and a window deletes its whole tree when it
// is destroyed. A view is built on any thread; once its window is shown it is used only on the
// window's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/interface/Display.h"
#include "platform/interface/DisplayConstants.h"
#include "platform/interface/Rect.h"

class BWindow;

class BView : public BHandler {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  // Deletes the children. A view still in a tree is taken out of it first.
  ~BView() override;

  // Called on the thread that attaches the view (the window's, or the builder's before Show)
  // once the view has become part of a window's tree; parents before their children.
  virtual void AttachedToWindow();
  // Called before the view leaves a window's tree; children before their parents.
  virtual void DetachedFromWindow();

  // Adds child (which must have no parent) at the end, or before `before`; the view then owns it.
  void AddChild(BView* child, BView* before = nullptr);
  // Takes child out without deleting it; the caller owns it again. False when not a child.
  bool RemoveChild(BView* child);
  bool RemoveSelf();
  int32 CountChildren() const { return static_cast<int32>(children_.size()); }
  BView* ChildAt(int32 index) const;
  BView* Parent() const { return parent_; }
  BWindow* Window() const { return window_; }
  // This view or the first descendant with the name, depth first; null when there is none.
  BView* FindView(const char* name) const;

  BRect Frame() const { return frame_; }
  BRect Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }
  void MoveTo(float x, float y);
  void ResizeTo(float width, float height);
  uint32 ResizingMode() const { return resizing_mode_; }
  uint32 Flags() const { return flags_; }

  // What assistive technology is told of the view. By default it follows the view's kind: a box
  // with a label is a grouping named by it, a string view a text, a button a button named by its
  // label, a menu field a choice named by its label after the label of the box it is in
  // ("Source format, End of line style", colons dropped) whose value is what it reads, a text
  // view a text named by the label of the box it is in whose value is its lines. ROLE_TEXT (and
  // ROLE_STATUS) makes a view with string views inside it one text, their texts in order, and
  // they are then not presented on their own.
  void SetAccessibleRole(qb::display::AccessibleRole role);
  // Makes the view a progress bar for assistive technology, at percent (0 to 100) done, while
  // a long piece of work it tells of goes on; -1 makes it what it was again.
  void SetAccessibleProgress(int32 percent);

  // The kit's id for this view, by which the display addresses it.
  uint64 Token() const { return token_; }
  // The view as the display is told of it.
  qb::display::ViewState State() const;

 protected:
  // Fills in what this kind of view shows; kinds call the base first.
  virtual void Describe(qb::display::ViewState* state) const;
  // Tells the display that what this view shows has changed, when its window is on screen; also
  // of a text it is read in, and of the views whose accessible name it is part of.
  void StateChanged() const;

 private:
  friend class BWindow;
  void AttachTo(BWindow* window);
  void DetachFromWindow();
  void CollectStates(std::vector<qb::display::ViewState>* states) const;
  void DescribeAccessible(qb::display::ViewState* state) const;
  // The nearest view above this one that reads as one text; null for none.
  const BView* ReadingText() const;
  void CollectTexts(std::string* text) const;
  // Tells the display of the menu fields and text views at and under this view, whose names
  // hold a box label.
  void LabelAboveChanged() const;
  BView* FindToken(uint64 token) const;

  uint64 token_;
  BRect frame_;
  uint32 resizing_mode_;
  uint32 flags_;
  BView* parent_ = nullptr;
  BWindow* window_ = nullptr;
  bool is_top_ = false;  // the window's own root, which the display never sees
  bool reads_as_text_ = false;
  std::optional<qb::display::AccessibleRole> accessible_role_;
  int32 accessible_progress_ = -1;
  std::vector<BView*> children_;
};

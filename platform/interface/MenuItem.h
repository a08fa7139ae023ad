// BMenuItem: one choice of a menu. It owns its message; when chosen it sends a copy, with
// "when" (int64), "source" (pointer: the item) and "index" (int32: its place in the menu)
// added, to its target, or to the window of the menu's field when no target is set.
#pragma once

#include <string>

#include "platform/app/Invoker.h"

class BMenu;
class BMenuField;

class BMenuItem : public BInvoker {
 public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  // An item that opens a submenu; it does not own the submenu.
  explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
  ~BMenuItem() override = default;

  // Copies the label.
  virtual void SetLabel(const char* label);
  const char* Label() const { return label_.c_str(); }
  // Marking an item of a menu whose label follows the marked item (or in radio mode) makes it
  // the only marked one, and puts its label on the field, also when it was marked already.
  virtual void SetMarked(bool mark);
  bool IsMarked() const { return marked_; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  // A short note shown as a second column after the label (copied; null or "" for none). It is
  // not part of the label, so a field that shows the marked item's label never shows it.
  void SetNote(const char* note);
  const char* Note() const { return note_.c_str(); }
  char Shortcut(uint32* modifiers = nullptr) const;
  // A separator line (BSeparatorItem) rather than a choice.
  bool IsSeparator() const { return separator_; }

  // The menu the item is in, and the submenu it opens; null for none.
  BMenu* Menu() const { return menu_; }
  BMenu* Submenu() const { return submenu_; }

  status_t Invoke(BMessage* message = nullptr) override;

 protected:
  bool separator_ = false;

 private:
  friend class BMenu;
  friend class BMenuField;
  void Changed();

  std::string label_;
  std::string note_;
  char shortcut_ = 0;
  uint32 modifiers_ = 0;
  bool marked_ = false;
  bool enabled_ = true;
  BMenu* menu_ = nullptr;
  BMenu* submenu_ = nullptr;
  BMenuField* field_ = nullptr;  // for the item that shows a field's choice
};

// BSeparatorItem: a line between groups of a menu's items. It has no label and no message, is
// never enabled and never marked, and invoking it sends nothing.
class BSeparatorItem : public BMenuItem {
 public:
  BSeparatorItem();
  void SetMarked(bool mark) override;
  void SetEnabled(bool enabled) override;
  status_t Invoke(BMessage* message = nullptr) override;
};

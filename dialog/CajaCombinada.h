// CajaCombinada: the dialog's choice control, a labelled pop-up menu field over a fixed list of
// labels. It keeps the index of the chosen item (-1 for none, when the field reads "Unknown")
// and passes every pick of the user on to its window as a 'CAMB' message whose pointer field
// "caja" names the control, also a pick of the item already chosen. The index is recorded
// before the message goes on, so the window's handler already reads the new choice. A choice
// set from code (SetElementoElegido) sends nothing.
#pragma once

#include "platform/interface/Menu.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/Window.h"

constexpr uint32 COMMAND_CHOICE = FourCharCode("CAMB");

class CajaCombinada : public BMenuField {
 public:
  // items holds count labels (at least one); divider is where the menu part begins, in pixels
  // from the field's left edge. Choices are passed on to window, which the control does not own.
  // With separator_before from 1 to count - 1, a separator line stands in the menu before that
  // item; the items keep their indices, the separator has none.
  CajaCombinada(const char* label, const char* const* items, int count, const BRect& frame,
                int divider, const char* name, BWindow* window, int separator_before = -1);
  ~CajaCombinada() override;

  int GetElementoElegido() const;
  // index is -1 or an existing item's. -1 makes the field read "Unknown" and unmarks every item;
  // any other marks that item alone and puts its label on the field.
  void SetElementoElegido(int index);

  // Puts note (copied; "" for none) beside item index as a second column; the item's label and
  // place stay as they are.
  void SetNota(int index, const char* note);

  void AttachedToWindow() override;
  void MessageReceived(BMessage* message) override;

 private:
  // The menu's item of choice `index`, past the separator; and the choice of a menu item.
  BMenuItem* ItemOf(int index) const;
  int IndexOfItem(const BMenuItem* item) const;

  BWindow* ventana;
  BMenu* menu;
  int32 elemento_elegido;
  int separator_before_;
};

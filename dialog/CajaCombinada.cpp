/*
 * Builds the pop-up menu and converts between callers' item indices and menu places, which differ
 * by one after the optional separator. A pick comes from the menu item to MessageReceived, which
 * finds the item's index, stores it and posts the same message to the window. The items get the
 * control as their target only when it is attached to a window.
 */
#include "dialog/CajaCombinada.h"

#include "platform/interface/MenuItem.h"
#include "platform/locale/Translation.h"

using qb::locale::Translate;

CajaCombinada::CajaCombinada(const char* label, const char* const* items, int count,
                             const BRect& frame, int divider, const char* name, BWindow* window,
                             int separator_before)
    : BMenuField(frame, name, label, new BMenu(Translate("Unknown"), B_ITEMS_IN_COLUMN), true,
                 B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
      ventana(window),
      menu(Menu()),
      elemento_elegido(-1),
      separator_before_(separator_before > 0 && separator_before < count ? separator_before
                                                                         : -1) {
  for (int i = 0; i < count; ++i) {
    // The separator takes place i itself, so this item and those after it stand one place beyond
    // their index.
    if (i == separator_before_) menu->AddSeparatorItem();
    auto* message = new BMessage(COMMAND_CHOICE);
    message->AddPointer("caja", this);
    menu->AddItem(new BMenuItem(items[i], message, 0, 0));
  }
  // Nothing marked: the field reads the menu's title, "Unknown", and holds no choice.
  menu->SetLabelFromMarked(true);
  SetDivider(static_cast<float>(divider));
}

CajaCombinada::~CajaCombinada() = default;

int CajaCombinada::GetElementoElegido() const { return elemento_elegido; }

void CajaCombinada::SetElementoElegido(int index) {
  elemento_elegido = index;
  if (index == -1) {
    // No hidden choice: a field that reads "Unknown" has no item marked.
    if (BMenuItem* marked = menu->FindMarked()) marked->SetMarked(false);
    MenuItem()->SetLabel(Translate("Unknown"));
    return;
  }
  if (BMenuItem* item = ItemOf(index)) item->SetMarked(true);
}

// With separator_before_ 3, index 2 is at place 2 and index 3 at place 4; a negative index gives
// null.
BMenuItem* CajaCombinada::ItemOf(int index) const {
  if (index < 0) return nullptr;
  return menu->ItemAt(separator_before_ >= 0 && index >= separator_before_ ? index + 1 : index);
}

// Reverses ItemOf: with the separator at place 3, place 4 gives index 3, while places before it,
// and a negative one, pass unchanged.
int CajaCombinada::IndexOfItem(const BMenuItem* item) const {
  const int place = menu->IndexOf(item);
  return separator_before_ >= 0 && place > separator_before_ ? place - 1 : place;
}

void CajaCombinada::SetNota(int index, const char* note) {
  if (BMenuItem* item = ItemOf(index)) item->SetNote(note);
}

void CajaCombinada::AttachedToWindow() {
  menu->SetTargetForItems(this);
  BMenuField::AttachedToWindow();
}

void CajaCombinada::MessageReceived(BMessage* message) {
  if (message->what != COMMAND_CHOICE) {
    BMenuField::MessageReceived(message);
    return;
  }
  void* source = nullptr;
  message->FindPointer("source", &source);
  elemento_elegido = IndexOfItem(static_cast<BMenuItem*>(source));
  ventana->PostMessage(message);
}

#include "dialog/CajaCombinada.h"

#include "platform/interface/MenuItem.h"
#include "platform/locale/Translation.h"

using qb::locale::Translate;

CajaCombinada::CajaCombinada(const char* label, const char* const* items, int count,
                             const BRect& frame, int divider, const char* name, BWindow* window)
    : BMenuField(frame, name, label, new BMenu(Translate("Unknown"), B_ITEMS_IN_COLUMN), true,
                 B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
      ventana(window),
      menu(Menu()),
      elemento_elegido(-1) {
  for (int i = 0; i < count; ++i) {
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
  if (BMenuItem* item = menu->ItemAt(index)) item->SetMarked(true);
}

void CajaCombinada::SetNota(int index, const char* note) {
  if (BMenuItem* item = menu->ItemAt(index)) item->SetNote(note);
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
  elemento_elegido = menu->IndexOf(static_cast<BMenuItem*>(source));
  ventana->PostMessage(message);
}

#include "host/AddOn.h"

#include "dialog/Dialogo.h"
#include "platform/interface/Alert.h"
#include "platform/kernel/OS.h"
#include "platform/locale/Translation.h"
#include "platform/support/List.h"

extern "C" [[gnu::visibility("default")]] void process_refs(entry_ref /*directory*/,
                                                            BMessage* message, void* /*reserved*/) {
  BList list(20);
  entry_ref ref;
  for (int32 index = 0; message != nullptr && message->FindRef("refs", index, &ref) == B_OK;
       ++index) {
    list.AddItem(new entry_ref(ref));
  }
  if (list.IsEmpty()) {
    (new BAlert("Quillbyte",
                qb::locale::Translate("Please select at least one file before proceed."),
                qb::locale::Translate("Ok"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))
        ->Show();
    return;
  }

  // The dialog owns the references from here on.
  auto* dialog = new Dialogo(list);
  // Taken before showing: once its thread runs the window may end, and be gone, at any moment.
  const thread_id window_thread = dialog->Thread();
  if (!dialog->ShowAndReport()) return;
  status_t exit_status = B_OK;
  wait_for_thread(window_thread, &exit_status);
}

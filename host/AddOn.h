// The add-on entry by which the file manager hands the add-on a selection.
#pragma once

#include "platform/app/Message.h"
#include "platform/storage/Entry.h"

// Builds the conversion dialog over the message's "refs", in their order, and returns when the
// dialog has ended: at once when nothing is selected (after showing a notice it does not wait
// for) or when the first file cannot be opened; otherwise when the window's thread has ended.
// directory, the folder the selection was made in, and reserved are not used.
extern "C" void process_refs(entry_ref directory, BMessage* message, void* reserved);

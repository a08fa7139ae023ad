// Which display this process has. The kit names no display of its own: whoever starts the
// process installs one, once, before the first use (a program's main installs the Qt display,
// tests the headless one); the application object then starts it. The display itself is the
// interface in platform/interface/Display.h.
#pragma once

#include "platform/support/SupportDefs.h"

namespace qb::display {

class Display;

// Starts a display: on the calling thread, which must be the process's main thread and then runs
// it whenever it waits in the kit, or on a thread of its own. Null, with the reason on standard
// error, when it cannot start (no screen).
using Starter = Display* (*)(bool on_calling_thread);

// Makes display the process's display, ready as it is; it is never destroyed. B_NOT_ALLOWED when
// a display was installed or chosen already, B_BAD_VALUE for null.
status_t Install(Display* display);
// Makes start the way the process's display comes to be: the first Current() calls it. Errors as
// for Install.
status_t Install(Starter start);

// The display of this process: the one installed, started on first use. Null when it cannot
// start, and null when nothing was installed: windows and alerts then fail to show, and the
// reason is written once to standard error. on_calling_thread is handed to the starter on
// first use; the application object asks for it on the process's main thread.
Display* Current(bool on_calling_thread = false);
// Whether the calling thread is the one that runs the display.
bool IsDisplayThread();
// Ends a display that runs on a thread of its own and waits for that thread. A process whose
// display has a thread of its own calls it before it ends: the process's static objects must
// not be destroyed under a running display. Afterwards windows and alerts fail to show as with
// no screen. Does nothing for a display on the main thread or for one without a thread.
void Shutdown();

}  // namespace qb::display

// The display a program shows its windows on, installed by the program's main before it makes
// the application object: the headless display when QB_DISPLAY=headless (as tests run the
// programs), else the Qt display.
#pragma once

#include "platform/support/SupportDefs.h"

namespace qb::display {

// B_NOT_ALLOWED when another display was installed or chosen already; a headless one installed
// before (by a watcher loaded into the program) is taken as it is.
status_t InstallProgramDisplay();

}  // namespace qb::display

/*
 * Picks the program's display from the environment and installs it, reporting success for a
 * headless display already in place but passing on Qt's own status.
 */
#include "platform/display/ProgramDisplay.h"

#include <cstdlib>
#include <cstring>

#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/display/qt/QtDisplay.h"

namespace qb::display {

status_t InstallProgramDisplay() {
  const char* which = std::getenv("QB_DISPLAY");
  if (which != nullptr && std::strcmp(which, "headless") == 0) {
    return headless::InstallHeadless() != nullptr ? B_OK : B_NOT_ALLOWED;
  }
  return qt::Install();
}

}  // namespace qb::display

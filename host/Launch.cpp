// Started on its own, the image only tells the user how to install it as an add-on. Its main
// installs the display the notice is shown on; as an add-on the image uses its host's.
#include <clocale>

#include "platform/app/Application.h"
#include "platform/display/ProgramDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/locale/Translation.h"

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// In a sanitizer build glibc's gettext hangs on its own lock in the image run as a program (a
// shared object, which the sanitizer's runtime cannot start before everything else as it does
// in a program): the sanitizer builds' notice stays in English.
const char* Translate(const char* english) { return english; }
#else
using qb::locale::Translate;
#endif

}  // namespace

int main() {
  // The user's language for the notice, as any program takes it from the environment.
  std::setlocale(LC_ALL, "");
  qb::display::InstallProgramDisplay();
  new BApplication("application/x-kestrelworks-Quillbyte");
  (new BAlert("Quill Byte",
              Translate("Please view the readme file for information on how to install Quillbyte"),
              Translate("OK"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT))
      ->Go();
  if (be_app != nullptr) delete be_app;
  return 0;
}

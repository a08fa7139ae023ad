// Started on its own, the image only tells the user how to install it as an add-on. Its main
// installs the display the notice is shown on; as an add-on the image uses its host's.
#include <clocale>

#include "platform/app/Application.h"
#include "platform/display/ProgramDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/locale/Translation.h"

int main() {
  // The user's language for the notice, as any program takes it from the environment.
  std::setlocale(LC_ALL, "");
  qb::display::InstallProgramDisplay();
  new BApplication("application/x-kestrelworks-Quillbyte");
  using qb::locale::Translate;
  (new BAlert("Quill Byte",
              Translate("Please view the readme file for information on how to install Quillbyte"),
              Translate("OK"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT))
      ->Go();
  if (be_app != nullptr) delete be_app;
  return 0;
}

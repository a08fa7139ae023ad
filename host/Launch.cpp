// Started on its own, the image only tells the user how to install it as an add-on. Its main
// installs the display the notice is shown on; as an add-on the image uses its host's.
#include "platform/app/Application.h"
#include "platform/display/ProgramDisplay.h"
#include "platform/interface/Alert.h"

int main() {
  qb::display::InstallProgramDisplay();
  new BApplication("application/x-kestrelworks-Quillbyte");
  (new BAlert("Quill Byte",
              "Please view the readme file for information on how to install Quillbyte", "OK",
              nullptr, nullptr, B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT))
      ->Go();
  if (be_app != nullptr) delete be_app;
  return 0;
}

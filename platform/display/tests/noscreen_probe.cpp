// Run by the display's tests without a screen: installs the Qt display (unless asked for
// --no-display), makes the application object, shows a window and an alert, and ends. It must
// end normally, having said on standard error why nothing was shown.
#include <cstdio>
#include <cstring>

#include "platform/app/Application.h"
#include "platform/display/qt/QtDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--no-display") != 0) qb::display::qt::Install();
  auto* app = new BApplication("application/x-kestrelworks-Quillbyte");
  auto* window = new BWindow(BRect(100, 100, 520, 310), "Quill Byte", B_TITLED_WINDOW,
                             B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE);
  thread_id thread = window->Thread();
  window->Show();
  status_t waited = wait_for_thread_etc(thread, 5'000'000, nullptr);
  int32 pressed = (new BAlert("Quill Byte", "Please view the readme file", "OK"))->Go();
  delete app;
  std::printf("waited=%d pressed=%d\n", static_cast<int>(waited), static_cast<int>(pressed));
  return 0;
}

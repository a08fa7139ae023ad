// An add-on that writes to standard output what it was given, one NUL-terminated record each:
// "folder PATH", then "ref PATH" per "refs" entry in order, then "returned". With
// QB_PROBE_ALERT set it first shows an alert without waiting, and a thread of its own presses
// the alert's button a little later, writing "pressing" just before; the host must still be
// there to see it.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/app/Message.h"
#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"

namespace {

void Record(const std::string& text) {
  std::string record = text + '\0';
  const char* data = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, data, left);
    if (n < 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

std::string PathOf(const entry_ref& ref) {
  return ref.directory_path == "/" ? "/" + ref.name : ref.directory_path + "/" + ref.name;
}

int32 PressLater(void*) {
  snooze(500'000);
  qb::display::headless::HeadlessDisplay* screen = qb::display::headless::InstallHeadless();
  std::vector<qb::display::AlertState> alerts;
  if (screen == nullptr || screen->WaitForAlerts(1, 10'000'000, &alerts) != B_OK) return 1;
  Record("pressing");
  screen->PressAlertButton(alerts[0].token, 0);
  return 0;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] void process_refs(entry_ref directory,
                                                            BMessage* message, void*) {
  Record("folder " + PathOf(directory));
  entry_ref ref;
  for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; ++i) Record("ref " + PathOf(ref));
  if (std::getenv("QB_PROBE_ALERT") != nullptr) {
    (new BAlert("Probe", "shown without waiting", "Ok"))->Show();
    resume_thread(spawn_thread(PressLater, "press later", B_NORMAL_PRIORITY, nullptr));
  }
  Record("returned");
}

int main() { return 0; }

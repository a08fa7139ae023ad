// Loaded into a program with LD_PRELOAD, with the headless display: waits for the first alert
// the program shows, writes down every open alert and window as NUL-terminated records to the
// file named by QB_ALERT_RECORD ("alert", title, text, type, then its buttons; "windows", the
// number opened), then presses the first alert's first button, as a user would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/headless/HeadlessDisplay.h"

namespace {

void Watch(std::string record_path) {
  qb::display::headless::HeadlessDisplay* screen = qb::display::headless::InstallHeadless();
  std::vector<qb::display::AlertState> alerts;
  if (screen == nullptr || screen->WaitForAlerts(1, 30'000'000, &alerts) != B_OK) return;
  std::string record;
  auto add = [&](const std::string& field) { record += field + '\0'; };
  for (const qb::display::AlertState& alert : alerts) {
    add("alert");
    add(alert.title);
    add(alert.text);
    add(std::to_string(alert.type));
    for (const std::string& button : alert.buttons) add(button);
  }
  add("windows");
  add(std::to_string(screen->CountOpened()));
  int fd = open(record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t ignored = write(fd, record.data(), record.size());
    (void)ignored;
    close(fd);
  }
  screen->PressAlertButton(alerts[0].token, 0);
}

[[gnu::constructor]] void StartWatching() {
  const char* record = std::getenv("QB_ALERT_RECORD");
  if (record == nullptr) return;
  std::thread(Watch, std::string(record)).detach();
}

}  // namespace

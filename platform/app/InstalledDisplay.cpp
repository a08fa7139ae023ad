/*
 * Settles once which display the process uses: Install records a ready display or a starter, and
 * the first Current fixes the choice, even when nothing was installed. Everything lives in one
 * Choice behind its lock. Current holds that lock while the starter runs, so simultaneous first
 * callers get the same display, and a starter must not call back into Install, Current or
 * Shutdown.
 */
#include "platform/app/InstalledDisplay.h"

#include <cstdio>
#include <mutex>

#include "platform/kernel/Threads.h"

namespace qb::display {
namespace {

struct Choice {
  std::mutex lock;
  bool installed = false;
  bool chosen = false;
  Starter start = nullptr;
  Display* display = nullptr;
};

Choice& choice() {
  static Choice* c = new Choice;  // the display outlives static destruction
  return *c;
}

status_t InstallLocked(Choice& c) {
  if (c.installed || c.chosen) return B_NOT_ALLOWED;
  c.installed = true;
  return B_OK;
}

}  // namespace

status_t Install(Display* display) {
  if (display == nullptr) return B_BAD_VALUE;
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (status_t status = InstallLocked(c); status != B_OK) return status;
  c.display = display;
  c.chosen = true;
  return B_OK;
}

status_t Install(Starter start) {
  if (start == nullptr) return B_BAD_VALUE;
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (status_t status = InstallLocked(c); status != B_OK) return status;
  c.start = start;
  return B_OK;
}

Display* Current(bool on_calling_thread) {
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.chosen) return c.display;
  // Set before the start, so that a failed or missing starter is not tried again and the message
  // below appears once.
  c.chosen = true;
  if (c.start == nullptr) {
    std::fprintf(stderr,
                 "Quill Byte: no display was installed in this process; windows and alerts "
                 "cannot be shown.\n");
    return nullptr;
  }
  c.display = c.start(on_calling_thread);
  return c.display;
}

bool IsDisplayThread() { return qb::kernel::OnPumpThread(); }

void Shutdown() {
  Choice& c = choice();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.display == nullptr || !qb::kernel::StopPumpThread()) return;
  // chosen stays true, so a later Current returns null instead of starting another display.
  c.display = nullptr;
}

}  // namespace qb::display

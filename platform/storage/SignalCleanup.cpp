#include "platform/storage/SignalCleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace storage_internal {
namespace {

// The handler only reads slots that are marked in use, each of which holds a directory
// descriptor and a name that stay valid until the slot is released, and calls nothing but
// unlinkat, sigaction, sigprocmask and raise.
constexpr int SLOTS = 32;
constexpr size_t NAME_ROOM = 96;

struct Slot {
  std::atomic<bool> in_use{false};
  std::atomic<bool> taken{false};  // claimed by a thread that is filling it in
  int dir_fd = AT_FDCWD;
  char name[NAME_ROOM] = {};
};

Slot g_slots[SLOTS];
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
std::once_flag g_handlers_once;

void OnTerminatingSignal(int signal) {
  const int saved = errno;
  for (Slot& slot : g_slots) {
    if (slot.in_use.load(std::memory_order_acquire)) ::unlinkat(slot.dir_fd, slot.name, 0);
  }
  // The handler was installed with SA_RESETHAND, so the disposition is the default again: the
  // signal, raised anew and let through, ends the process with its usual status.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  errno = saved;
}

// Installed only for the signals whose disposition is the default one (ending the process): a
// host that ignores or handles one of them keeps it as it is.
void InstallHandlers() {
  for (int signal : SIGNALS) {
    struct sigaction ours = {};
    ours.sa_handler = OnTerminatingSignal;
    sigemptyset(&ours.sa_mask);
    for (int other : SIGNALS) sigaddset(&ours.sa_mask, other);
    ours.sa_flags = SA_RESETHAND | SA_RESTART;
    struct sigaction previous = {};
    if (::sigaction(signal, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    if (::sigaction(signal, &ours, &previous) != 0) continue;
    // Someone else installed a disposition in between: theirs stays.
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
      ::sigaction(signal, &previous, nullptr);
    }
  }
}

}  // namespace

int RegisterSignalCleanup(int dir_fd, const std::string& name) {
  if (name.size() >= NAME_ROOM) return -1;
  std::call_once(g_handlers_once, InstallHandlers);
  for (int i = 0; i < SLOTS; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true)) continue;
    g_slots[i].dir_fd = dir_fd;
    std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
    g_slots[i].in_use.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ReleaseSignalCleanup(int mark) {
  if (mark < 0) return;
  g_slots[mark].in_use.store(false, std::memory_order_release);
  g_slots[mark].taken.store(false, std::memory_order_release);
}

}  // namespace storage_internal

#include "platform/app/Application.h"

#include <unistd.h>

#include "platform/app/InstalledDisplay.h"
#include "platform/kernel/Threads.h"

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature)
    : BHandler(signature), signature_(signature ? signature : "") {
  if (be_app != nullptr || signature == nullptr) {
    status_ = B_BAD_VALUE;
    return;
  }
  be_app = this;
  qb::display::Current(getpid() == gettid());
}

BApplication::~BApplication() {
  if (be_app != this) return;
  be_app = nullptr;
  // A display on a thread of its own must end before the process's static objects do.
  qb::display::Shutdown();
}

thread_id BApplication::Run() {
  qb::kernel::WaitUntil([this]() { return quit_.load(); }, B_INFINITE_TIMEOUT);
  return find_thread(nullptr);
}

void BApplication::Quit() {
  quit_.store(true);
  qb::kernel::NotifyWaiters();
}

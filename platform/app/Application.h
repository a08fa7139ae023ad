// BApplication: the program's application object, reached through be_app. Making it starts
// the display that was installed (platform/app/InstalledDisplay.h): on the process's main
// thread the display then runs on that thread whenever it waits in the kit (Run, BAlert::Go,
// wait_for_thread, BAlert::WaitUntilNoneOpen); on any other thread the display gets a thread of
// its own. With no screen, or no display installed, the reason goes to standard error once and
// windows and alerts fail to show, without a crash. Only one may exist at a time.
#pragma once

#include <atomic>
#include <string>

#include "platform/app/Handler.h"

class BApplication : public BHandler {
 public:
  explicit BApplication(const char* signature);
  // be_app is null afterwards. A display on the main thread stays until the process ends; one
  // on a thread of its own is shut down (qb::display::Shutdown).
  ~BApplication() override;

  // Runs the display on the calling thread until Quit is called, from any thread. On a thread
  // that is not the display's it just waits for Quit.
  thread_id Run();
  void Quit();
  // B_OK when the object was made with a signature and no other application object existed.
  status_t InitCheck() const { return status_; }
  const char* Signature() const { return signature_.c_str(); }

 private:
  std::string signature_;
  status_t status_ = B_OK;
  std::atomic<bool> quit_{false};
};

extern BApplication* be_app;

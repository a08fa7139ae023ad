// BHandler: something that messages can be addressed to. A handler belongs to at most one looper,
// whose thread calls its MessageReceived. What a handler does not handle it passes to its next
// handler (a view's parent view, the window for a top-level view); the chain ends at the window.
#pragma once

#include <string>

#include "platform/app/Message.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();
  BHandler(const BHandler&) = delete;
  BHandler& operator=(const BHandler&) = delete;

  // Called on the looper's thread for each message addressed to this handler. The message
  // belongs to the caller and lives until the call returns. The base passes it to
  // NextHandler(), or drops it when there is none.
  virtual void MessageReceived(BMessage* message);

  // The looper the handler belongs to, or null.
  BLooper* Looper() const { return looper_; }
  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name) { name_ = name ? name : ""; }
  BHandler* NextHandler() const { return next_handler_; }
  void SetNextHandler(BHandler* handler) { next_handler_ = handler; }

 private:
  friend class BLooper;
  std::string name_;
  BLooper* looper_ = nullptr;
  BHandler* next_handler_ = nullptr;
};

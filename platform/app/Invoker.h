// BInvoker: a command message and the handler it is sent to. The invoker owns its message and
// deletes it when it is replaced or the invoker goes; Invoke sends a copy.
#pragma once

#include "platform/app/Handler.h"
#include "platform/app/Message.h"

class BInvoker {
 public:
  BInvoker() = default;
  BInvoker(BMessage* message, BHandler* target) : message_(message), target_(target) {}
  virtual ~BInvoker() { delete message_; }
  BInvoker(const BInvoker&) = delete;
  BInvoker& operator=(const BInvoker&) = delete;

  // Takes the message over (null for none); the previous one is deleted.
  virtual status_t SetMessage(BMessage* message) {
    if (message != message_) delete message_;
    message_ = message;
    return B_OK;
  }
  BMessage* Message() const { return message_; }
  uint32 Command() const { return message_ ? message_->what : 0; }

  // The handler that receives the copies; null lets the owner choose (a control's window).
  virtual status_t SetTarget(BHandler* target) {
    target_ = target;
    return B_OK;
  }
  BHandler* Target() const { return target_; }

  // Sends a copy of message, or of Message() when null, to the target.
  virtual status_t Invoke(BMessage* message = nullptr);

 protected:
  // Posts a copy of message to handler's looper, for handler. B_BAD_VALUE when there is no
  // message, no handler, or the handler belongs to no looper.
  static status_t Deliver(const BMessage* message, BHandler* handler);

 private:
  BMessage* message_ = nullptr;
  BHandler* target_ = nullptr;
};

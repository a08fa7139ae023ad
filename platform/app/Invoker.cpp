#include "platform/app/Invoker.h"

#include "platform/app/Looper.h"

status_t BInvoker::Invoke(BMessage* message) {
  return Deliver(message ? message : message_, target_);
}

status_t BInvoker::Deliver(const BMessage* message, BHandler* handler) {
  if (message == nullptr || handler == nullptr || handler->Looper() == nullptr) return B_BAD_VALUE;
  // PostMessage queues its own copy; the message is not changed.
  return handler->Looper()->PostMessage(const_cast<BMessage*>(message), handler);
}

/*
 * Takes a dying handler off its looper's list and passes unhandled messages on to the next
 * handler.
 */
#include "platform/app/Handler.h"

#include "platform/app/Looper.h"

BHandler::BHandler(const char* name) : name_(name ? name : "") {}

BHandler::~BHandler() {
  if (looper_ != nullptr && looper_ != this) looper_->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage* message) {
  if (next_handler_ != nullptr) next_handler_->MessageReceived(message);
}

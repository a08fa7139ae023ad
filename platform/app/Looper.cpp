#include "platform/app/Looper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/app/KitState.h"
#include "platform/kernel/Threads.h"

namespace {

// The most messages whose room the loop keeps between two batches.
constexpr size_t KEPT_CAPACITY = 1024;

}  // namespace

BLooper::BLooper(const char* name)
    : BHandler(name),
      token_(qb::kit::NewToken()),
      thread_(qb::kernel::ReserveThread(name)) {
  handlers_.push_back(this);
  // A looper is its own handler; it is never removed from itself.
  BHandler::looper_ = this;
  qb::kit::Register(token_, this);
}

void BLooper::CheckDeletable() const {
  if (!started_.load() || destroyed_by_loop_) return;
  std::fprintf(stderr,
               "Quill Byte: the window or looper \"%s\" was deleted while its thread runs; "
               "a shown window must be ended with Quit(), which destroys it on its own thread.\n",
               Name());
  std::abort();
}

BLooper::~BLooper() {
  CheckDeletable();
  // First out of the registry: from here on no post by token reaches the looper.
  qb::kit::Unregister(token_);
  std::vector<Envelope> dropped;
  bool was_busy;
  {
    std::lock_guard<std::mutex> guard(lock_);
    accepting_ = false;
    dropped.swap(queue_);
    was_busy = busy_;
    busy_ = false;
    for (BHandler* handler : handlers_) {
      if (handler != this) handler->looper_ = nullptr;
    }
    handlers_.clear();
  }
  BHandler::looper_ = nullptr;
  if (!started_.load()) qb::kernel::EndThread(thread_, B_OK);
  dropped.clear();
  if (was_busy) qb::kit::AddWork(-1);
}

status_t BLooper::EnqueueLocked(Envelope&& envelope) {
  if (!accepting_) return B_ERROR;
  // Counted before the loop can see the message, so that the count never reaches zero with it
  // still on its way.
  if (!busy_) {
    busy_ = true;
    qb::kit::AddWork(1);
  }
  const bool was_empty = queue_.empty();
  queue_.push_back(std::move(envelope));
  // The loop waits only on an empty queue. Notified under the lock: once it is released the
  // looper may handle this message, quit and be destroyed before a notify outside the lock would
  // reach its condition variable.
  if (was_empty) queue_changed_.notify_one();
  return B_OK;
}

status_t BLooper::Enqueue(const BMessage& message, BHandler* handler) {
  Envelope envelope{message, handler};  // copied before the lock is taken
  std::lock_guard<std::mutex> guard(lock_);
  return EnqueueLocked(std::move(envelope));
}

status_t BLooper::PostMessage(uint32 what) { return PostMessage(what, nullptr); }

status_t BLooper::PostMessage(BMessage* message) { return PostMessage(message, nullptr); }

status_t BLooper::PostMessage(uint32 what, BHandler* handler) {
  BMessage message(what);
  return Enqueue(message, handler);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler) {
  if (message == nullptr) return B_BAD_VALUE;
  return Enqueue(*message, handler);
}

status_t qb_post_to_looper(uint64 token, const BMessage& message) {
  BLooper::Envelope envelope{message, nullptr};
  // The registry's lock is held until the message is queued: the looper cannot go meanwhile.
  qb::kit::FoundLooper found = qb::kit::Find(token);
  if (found.looper == nullptr) return B_BAD_VALUE;
  std::lock_guard<std::mutex> guard(found.looper->lock_);
  return found.looper->EnqueueLocked(std::move(envelope)) == B_OK ? B_OK : B_BAD_VALUE;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
  if (message->what == B_QUIT_REQUESTED && handler == this) {
    if (QuitRequested()) Quit();
    return;
  }
  handler->MessageReceived(message);
}

bool BLooper::QuitRequested() { return true; }

bool BLooper::IsQuitting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return quitting_ || quit_now_.load() || quit_pending_;
}

bool BLooper::IsOwnThread() const {
  return started_.load() && find_thread(nullptr) == thread_;
}

void BLooper::Quit() {
  std::unique_lock<std::mutex> guard(lock_);
  accepting_ = false;
  if (IsOwnThread()) {
    quitting_ = true;
    return;
  }
  if (!started_.load()) {
    quit_pending_ = true;
    guard.unlock();
    // No thread will ever run for this looper: whoever waits for it may go on.
    qb::kernel::EndThread(thread_, B_OK);
    return;
  }
  // Counted from here, so that waiting for quiet also waits for the end this asks for.
  if (!busy_) {
    busy_ = true;
    qb::kit::AddWork(1);
  }
  quit_now_.store(true);
  // Under the lock, as in EnqueueLocked: the looper may be gone as soon as it is released.
  queue_changed_.notify_one();
  thread_id thread = thread_;
  guard.unlock();
  wait_for_thread(thread, nullptr);
}

status_t BLooper::AddHandler(BHandler* handler) {
  if (handler == nullptr) return B_BAD_VALUE;
  if (handler->looper_ == this) return B_OK;
  if (handler->looper_ != nullptr) return B_BAD_VALUE;
  std::lock_guard<std::mutex> guard(lock_);
  handlers_.push_back(handler);
  handler->looper_ = this;
  return B_OK;
}

bool BLooper::RemoveHandler(BHandler* handler) {
  if (handler == nullptr || handler == this || handler->looper_ != this) return false;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  handler->looper_ = nullptr;
  return true;
}

bool BLooper::HasHandler(const BHandler* handler) const { return Knows(handler); }

bool BLooper::Knows(const BHandler* handler) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
}

thread_id BLooper::Run() {
  thread_id thread = thread_;
  if (started_.load()) return thread;
  bool pending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending = quit_pending_;
  }
  if (pending) {
    DestroyUnstarted();
    return thread;
  }
  started_.store(true);
  qb::kernel::StartReserved(thread, [this]() { return Loop(); });
  return thread;
}

void BLooper::DestroyUnstarted() {
  std::function<void()> after = std::move(after_destroyed_);
  delete this;
  if (after) after();
}

int32 BLooper::Loop() {
  // The messages taken out of the queue at once, handled in order without the lock; emptied
  // (its storage kept) before it is swapped with the queue again.
  std::vector<Envelope> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (queue_.empty() && !quit_now_.load()) {
        // Idle: the looper no longer counts as work. Given back outside the lock, which the
        // count's waiters must never wait for; a post meanwhile counts the looper again first.
        const bool was_busy = busy_;
        busy_ = false;
        guard.unlock();
        if (was_busy) qb::kit::AddWork(-1);
        guard.lock();
        queue_changed_.wait(guard, [this]() { return !queue_.empty() || quit_now_.load(); });
      }
      if (quit_now_.load()) break;
      batch.swap(queue_);
    }
    bool stop = false;
    for (Envelope& envelope : batch) {
      // Quit from another thread: not one message more.
      if (quit_now_.load()) {
        stop = true;
        break;
      }
      BHandler* handler = envelope.handler == nullptr ? this : envelope.handler;
      // A handler that left the looper after the message was posted gets nothing.
      if (handler == this || Knows(handler)) DispatchMessage(&envelope.message, handler);
      // Quit in the handler: what is still queued behind it is dropped.
      if (quitting_) {
        stop = true;
        break;
      }
    }
    batch.clear();
    // A burst's storage is not kept for the looper's whole life.
    if (batch.capacity() > KEPT_CAPACITY) batch = std::vector<Envelope>();
    if (stop) break;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    accepting_ = false;
    // The looper stays counted as work until it is destroyed, so that waiting for quiet also
    // waits for its end: a count it holds already becomes that one (busy_ is left false for the
    // destructor), else it takes one, an addition that may be made under the lock.
    if (!busy_) qb::kit::AddWork(1);
    busy_ = false;
  }
  qb::kit::Unregister(token_);
  LoopEnded();
  thread_id thread = thread_;
  std::function<void()> after = std::move(after_destroyed_);
  destroyed_by_loop_ = true;
  delete this;
  if (after) after();
  qb::kernel::EndThread(thread, B_OK);
  qb::kit::AddWork(-1);
  return B_OK;
}

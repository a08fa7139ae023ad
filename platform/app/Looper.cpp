#include "platform/app/Looper.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "platform/app/KitState.h"
#include "platform/kernel/Threads.h"

namespace qb::kit {
namespace {

struct State {
  std::mutex lock;
  std::unordered_map<uint64, BLooper*> loopers;
  int64 work = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: looper threads may outlive static destruction
  return *s;
}

std::atomic<uint64> g_next_token{1};

}  // namespace

std::mutex& Lock() { return state().lock; }
uint64 NewToken() { return g_next_token.fetch_add(1); }

void RegisterLocked(uint64 token, BLooper* looper) { state().loopers[token] = looper; }
void UnregisterLocked(uint64 token) { state().loopers.erase(token); }

BLooper* FindLocked(uint64 token) {
  auto it = state().loopers.find(token);
  return it == state().loopers.end() ? nullptr : it->second;
}

void AddWorkLocked(int64 amount) {
  // The caller calls NotifyWaiters once it has released the lock, where the count may have
  // reached zero: waiters look at it under the wait lock, which must not be taken under this one.
  state().work += amount;
}

status_t WaitUntilIdle(bigtime_t timeout) {
  auto idle = []() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().work == 0;
  };
  return qb::kernel::WaitUntil(idle, qb::kernel::DeadlineAfter(timeout)) ? B_OK : B_TIMED_OUT;
}

}  // namespace qb::kit

using qb::kit::Lock;

BLooper::BLooper(const char* name)
    : BHandler(name),
      token_(qb::kit::NewToken()),
      thread_(qb::kernel::ReserveThread(name)) {
  std::lock_guard<std::mutex> guard(Lock());
  qb::kit::RegisterLocked(token_, this);
  handlers_.push_back(this);
  // A looper is its own handler; it is never removed from itself.
  BHandler::looper_ = this;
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
  bool notify = false;
  {
    std::lock_guard<std::mutex> guard(Lock());
    qb::kit::UnregisterLocked(token_);
    accepting_ = false;
    if (!queue_.empty()) {
      qb::kit::AddWorkLocked(-static_cast<int64>(queue_.size()));
      queue_.clear();
      notify = true;
    }
    for (BHandler* handler : handlers_) {
      if (handler != this) handler->looper_ = nullptr;
    }
    handlers_.clear();
  }
  BHandler::looper_ = nullptr;
  if (!started_.load()) qb::kernel::EndThread(thread_, B_OK);
  if (notify) qb::kernel::NotifyWaiters();
}

status_t BLooper::Enqueue(const BMessage& message, BHandler* handler) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    if (!accepting_) return B_ERROR;
    queue_.push_back(Envelope{message, handler});
    qb::kit::AddWorkLocked(1);
    // Notified under the lock: once it is released the looper may handle this message, quit
    // and be destroyed before a notify outside the lock would reach its condition variable.
    queue_changed_.notify_one();
  }
  return B_OK;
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
  {
    std::lock_guard<std::mutex> guard(Lock());
    BLooper* looper = qb::kit::FindLocked(token);
    if (looper == nullptr || !looper->accepting_) return B_BAD_VALUE;
    looper->queue_.push_back(BLooper::Envelope{message, nullptr});
    qb::kit::AddWorkLocked(1);
    // Notified under the lock: once it is released the looper may be destroyed.
    looper->queue_changed_.notify_one();
  }
  return B_OK;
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
  std::lock_guard<std::mutex> guard(Lock());
  return quitting_ || quit_now_ || quit_pending_;
}

bool BLooper::IsOwnThread() const {
  return started_.load() && find_thread(nullptr) == thread_;
}

void BLooper::Quit() {
  std::unique_lock<std::mutex> guard(Lock());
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
  quit_now_ = true;
  queue_changed_.notify_one();
  thread_id thread = thread_;
  guard.unlock();
  wait_for_thread(thread, nullptr);
}

status_t BLooper::AddHandler(BHandler* handler) {
  if (handler == nullptr) return B_BAD_VALUE;
  if (handler->looper_ == this) return B_OK;
  if (handler->looper_ != nullptr) return B_BAD_VALUE;
  std::lock_guard<std::mutex> guard(Lock());
  handlers_.push_back(handler);
  handler->looper_ = this;
  return B_OK;
}

bool BLooper::RemoveHandler(BHandler* handler) {
  if (handler == nullptr || handler == this || handler->looper_ != this) return false;
  std::lock_guard<std::mutex> guard(Lock());
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  handler->looper_ = nullptr;
  return true;
}

bool BLooper::HasHandler(const BHandler* handler) const {
  std::lock_guard<std::mutex> guard(Lock());
  return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
}

thread_id BLooper::Run() {
  thread_id thread = thread_;
  if (started_.load()) return thread;
  bool pending;
  {
    std::lock_guard<std::mutex> guard(Lock());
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
  for (;;) {
    Envelope envelope{BMessage(), nullptr};
    {
      std::unique_lock<std::mutex> guard(Lock());
      queue_changed_.wait(guard, [this]() { return !queue_.empty() || quit_now_; });
      if (quit_now_) break;
      envelope = std::move(queue_.front());
      queue_.pop_front();
    }
    BHandler* handler = envelope.handler == nullptr ? this : envelope.handler;
    // A handler that left the looper after the message was posted gets nothing.
    bool known;
    {
      std::lock_guard<std::mutex> guard(Lock());
      known = std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
    }
    if (known) DispatchMessage(&envelope.message, handler);
    bool stop;
    bool quiet;
    {
      std::lock_guard<std::mutex> guard(Lock());
      // The looper stays counted as work until it is destroyed, so that waiting for quiet also
      // waits for its end.
      stop = quitting_;
      if (!stop) qb::kit::AddWorkLocked(-1);
      quiet = !stop && queue_.empty();
    }
    if (quiet) qb::kernel::NotifyWaiters();
    if (stop) break;
  }
  bool handled_last;
  {
    std::lock_guard<std::mutex> guard(Lock());
    accepting_ = false;
    qb::kit::UnregisterLocked(token_);
    // quit_now_ leaves the loop without a message in hand, quitting_ with one still counted.
    handled_last = quitting_;
    if (!handled_last) qb::kit::AddWorkLocked(1);
  }
  LoopEnded();
  thread_id thread = thread_;
  std::function<void()> after = std::move(after_destroyed_);
  destroyed_by_loop_ = true;
  delete this;
  if (after) after();
  qb::kernel::EndThread(thread, B_OK);
  {
    std::lock_guard<std::mutex> guard(Lock());
    qb::kit::AddWorkLocked(-1);
  }
  qb::kernel::NotifyWaiters();
  return B_OK;
}

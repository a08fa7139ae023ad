/*
 * Emulates the kernel kit's thread calls, waiting and clock on top of std::thread and POSIX. A
 * thread gets a numbered record first and starts later, through resume_thread or StartReserved,
 * which both end in Launch. When its body returns, MarkEnded stores the exit value and wakes the
 * waiters. Waiting goes through WaitUntil, which sleeps on one process-wide condition variable or,
 * on the pump's thread, runs the pump instead. Lock order is the waiting lock first, then the
 * registry lock.
 */
#include "platform/kernel/OS.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/kernel/Threads.h"

namespace qb::kernel {
namespace {

// RESERVED is started by StartReserved and SUSPENDED by resume_thread; both move to RUNNING.
// FOREIGN marks a thread that was not launched here but asked for its own id, so it cannot be
// waited for.
enum class ThreadState { RESERVED, SUSPENDED, RUNNING, ENDED, FOREIGN };

struct ThreadRecord {
  std::string name;
  ThreadState state = ThreadState::RESERVED;
  status_t exit_value = B_OK;
  // For spawn_thread threads until they start.
  thread_func func = nullptr;
  void* data = nullptr;
};

// Records are kept for the life of the process so that an id stays valid after its thread ends;
// a record is a few dozen bytes and a process makes few threads.
struct Registry {
  std::mutex lock;
  std::unordered_map<thread_id, ThreadRecord> threads;
  // Starts at 1 because 0 in t_self means that no id has been given yet.
  thread_id next_id = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may outlive static destruction
  return *r;
}

struct Waiting {
  std::mutex lock;
  std::condition_variable changed;
};

Waiting& waiting() {
  static Waiting* w = new Waiting;
  return *w;
}

std::atomic<Pump*> g_pump{nullptr};
thread_local thread_id t_self = 0;

thread_id NewRecord(const char* name, ThreadState state) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  thread_id id = r.next_id++;
  ThreadRecord& rec = r.threads[id];
  rec.name = name ? name : "";
  rec.state = state;
  return id;
}

void MarkEnded(thread_id id, status_t exit_value) {
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(id);
    if (it == r.threads.end()) return;
    it->second.state = ThreadState::ENDED;
    it->second.exit_value = exit_value;
  }
  // Called after the registry lock is released: NotifyWaiters takes the waiting lock, and a waiter
  // holding that lock may be asking for the registry lock.
  NotifyWaiters();
}

void Launch(thread_id id, std::function<int32()> body) {
  std::thread([id, body = std::move(body)]() mutable {
    t_self = id;
    int32 result = body();
    body = nullptr;  // whatever the body captured goes before waiters are told of the end
    MarkEnded(id, result);
  }).detach();
}

}  // namespace

void SetPump(Pump* pump) { g_pump.store(pump); }

bool StopPumpThread() {
  Pump* pump = g_pump.load();
  return pump != nullptr && pump->StopOwnThread();
}

bool OnPumpThread() {
  Pump* pump = g_pump.load();
  return pump != nullptr && pump->IsPumpThread();
}

// Turns a relative timeout into an absolute time, saturating to infinite where the sum would
// overflow. With now = 1000, a timeout of 500 gives 1500; zero gives 1000, so WaitUntil tests its
// condition once and then gives up.
bigtime_t DeadlineAfter(bigtime_t timeout) {
  if (timeout == B_INFINITE_TIMEOUT) return B_INFINITE_TIMEOUT;
  bigtime_t now = system_time();
  if (timeout > B_INFINITE_TIMEOUT - now) return B_INFINITE_TIMEOUT;
  return now + timeout;
}

// The condition runs with the waiting lock held on both paths, so it must not call NotifyWaiters
// or WaitUntil itself. The caller must change the state it tests before calling NotifyWaiters.
bool WaitUntil(const std::function<bool()>& done, bigtime_t deadline) {
  Pump* pump = g_pump.load();
  if (pump != nullptr && pump->IsPumpThread()) {
    auto checked = [&done]() {
      std::lock_guard<std::mutex> guard(waiting().lock);
      return done();
    };
    return pump->RunUntil(checked, deadline);
  }
  Waiting& w = waiting();
  std::unique_lock<std::mutex> guard(w.lock);
  if (deadline == B_INFINITE_TIMEOUT) {
    w.changed.wait(guard, done);
    return true;
  }
  // Wakeups are shared by all waiters and may be spurious, so the condition and the time left are
  // worked out afresh on each pass.
  while (!done()) {
    bigtime_t left = deadline - system_time();
    if (left <= 0) return false;
    w.changed.wait_for(guard, std::chrono::microseconds(left));
  }
  return true;
}

void NotifyWaiters() {
  {
    // Taking the lock, though nothing is changed under it, closes the gap between a waiter's
    // failed test and its sleep; without it the notification could fall in between and be lost.
    std::lock_guard<std::mutex> guard(waiting().lock);
  }
  waiting().changed.notify_all();
  Pump* pump = g_pump.load();
  if (pump != nullptr) pump->Wake();
}

thread_id ReserveThread(const char* name) { return NewRecord(name, ThreadState::RESERVED); }

status_t StartReserved(thread_id thread, std::function<int32()> body) {
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(thread);
    if (it == r.threads.end() || it->second.state != ThreadState::RESERVED) return B_BAD_THREAD_ID;
    // Changed under the same lock as the test, so of two racing calls only one launches the body.
    it->second.state = ThreadState::RUNNING;
  }
  Launch(thread, std::move(body));
  return B_OK;
}

// Also ends a reserved id that never ran a body, releasing those who wait on it.
void EndThread(thread_id thread, status_t status) { MarkEnded(thread, status); }

bool HasEnded(thread_id thread) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.threads.find(thread);
  return it != r.threads.end() && it->second.state == ThreadState::ENDED;
}

}  // namespace qb::kernel

using qb::kernel::ThreadState;

thread_id spawn_thread(thread_func func, const char* name, int32 /*priority*/, void* data) {
  if (func == nullptr) return B_BAD_VALUE;
  thread_id id = qb::kernel::NewRecord(name, ThreadState::SUSPENDED);
  auto& r = qb::kernel::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.threads[id].func = func;
  r.threads[id].data = data;
  return id;
}

status_t resume_thread(thread_id thread) {
  thread_func func = nullptr;
  void* data = nullptr;
  {
    auto& r = qb::kernel::registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(thread);
    if (it == r.threads.end() || it->second.state != ThreadState::SUSPENDED) {
      return B_BAD_THREAD_ID;
    }
    it->second.state = ThreadState::RUNNING;
    func = it->second.func;
    data = it->second.data;
  }
  // Launched from copies, after the registry lock is dropped.
  qb::kernel::Launch(thread, [func, data]() { return func(data); });
  return B_OK;
}

// Waiting on a suspended thread also starts it. The exit value is written only on success, and ids
// remain waitable after the end, so several callers can collect the same value.
status_t wait_for_thread_etc(thread_id thread, bigtime_t timeout, status_t* exit_value) {
  if (thread == find_thread(nullptr)) return B_DEADLOCK;
  auto& r = qb::kernel::registry();
  {
    std::unique_lock<std::mutex> guard(r.lock);
    auto it = r.threads.find(thread);
    if (it == r.threads.end() || it->second.state == ThreadState::FOREIGN) {
      return B_BAD_THREAD_ID;
    }
    bool suspended = it->second.state == ThreadState::SUSPENDED;
    guard.unlock();
    // The result can be ignored: if another caller resumed the thread first, this call fails and
    // the wait below still holds.
    if (suspended) resume_thread(thread);
  }
  status_t result = B_OK;
  auto ended = [&]() {
    std::lock_guard<std::mutex> guard(r.lock);
    const qb::kernel::ThreadRecord& rec = r.threads[thread];
    if (rec.state != ThreadState::ENDED) return false;
    result = rec.exit_value;
    return true;
  };
  if (!qb::kernel::WaitUntil(ended, qb::kernel::DeadlineAfter(timeout))) return B_TIMED_OUT;
  if (exit_value != nullptr) *exit_value = result;
  return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exit_value) {
  return wait_for_thread_etc(thread, B_INFINITE_TIMEOUT, exit_value);
}

thread_id find_thread(const char* name) {
  if (name != nullptr) return B_NAME_NOT_FOUND;
  // First call on a thread not launched here: register it and keep the id for later calls.
  if (qb::kernel::t_self == 0) {
    qb::kernel::t_self = qb::kernel::NewRecord("", ThreadState::FOREIGN);
  }
  return qb::kernel::t_self;
}

bigtime_t system_time() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole microseconds, rounded down: 3 s and 4,567,890 ns give 3,004,567.
  return static_cast<bigtime_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

status_t snooze(bigtime_t microseconds) {
  if (microseconds <= 0) return B_OK;
  struct timespec ts;
  ts.tv_sec = microseconds / 1000000;
  // For 2,500,000 microseconds this gives 2 s and 500,000,000 ns; the remainder keeps tv_nsec
  // below one second, as nanosleep requires.
  ts.tv_nsec = (microseconds % 1000000) * 1000;
  // nanosleep leaves the remaining time in ts when a signal interrupts it.
  while (nanosleep(&ts, &ts) != 0) {
    if (errno != EINTR) return -errno;
  }
  return B_OK;
}

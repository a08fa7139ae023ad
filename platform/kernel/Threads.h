// The kit's own side of the thread calls: ids reserved before a thread runs (a window has its id
// from construction on), and one way of blocking that every waiting call of the kit shares, so a
// wait on the display's own thread keeps the display running.
#pragma once

#include <functional>

#include "platform/kernel/OS.h"

namespace qb::kernel {

// What runs the screen: the kit asks it whether the calling thread is the display's own and, if
// so, has it run until a condition holds instead of blocking the thread.
class Pump {
 public:
  virtual ~Pump() = default;
  virtual bool IsPumpThread() const = 0;
  // Runs the display until done() holds (true) or the deadline, in system_time, passes (false).
  virtual bool RunUntil(const std::function<bool()>& done, bigtime_t deadline) = 0;
  // Makes a running RunUntil look at its condition again; callable from any thread.
  virtual void Wake() = 0;
  // Ends a pump that runs on a thread of its own and waits for that thread (true); false for a
  // pump on a thread it does not own, which goes on running.
  virtual bool StopOwnThread() { return false; }
};

// Installs the display's pump (null removes it). The pump must outlive every wait.
void SetPump(Pump* pump);
// True on the thread that runs the installed pump.
bool OnPumpThread();
// Stops the installed pump when it has a thread of its own (Pump::StopOwnThread); false when
// there is no pump or it runs on a thread it does not own.
bool StopPumpThread();

// Blocks until done() holds (true) or the deadline passes (false); B_INFINITE_TIMEOUT never
// passes. done() is evaluated under the kit's wait lock, so it must only take locks of its own
// state, never block. State changes that a waiter looks at are followed by NotifyWaiters().
bool WaitUntil(const std::function<bool()>& done, bigtime_t deadline);
// Wakes every WaitUntil so that each looks at its condition again.
void NotifyWaiters();
// now + timeout, saturating at B_INFINITE_TIMEOUT.
bigtime_t DeadlineAfter(bigtime_t timeout);

// A thread id that is given out now and whose thread starts later (or never).
thread_id ReserveThread(const char* name);
// Starts the reserved thread running body; the thread ends, and its waiters return with body's
// result, when body returns. B_BAD_THREAD_ID unless the id is reserved and not yet started.
status_t StartReserved(thread_id thread, std::function<int32()> body);
// Marks the thread ended now, so its waiters return with status: for a reserved thread that
// will never start, or a thread whose remaining work no waiter needs to see.
void EndThread(thread_id thread, status_t status);
// True once the thread has ended (false for unknown ids).
bool HasEnded(thread_id thread);

}  // namespace qb::kernel

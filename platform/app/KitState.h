// The kit's shared state: the loopers by token (the display addresses input by token, never by
// pointer) under a lock of their own, and the count of work not yet done (loopers with messages
// queued or in hand, loopers being destroyed) by which a caller can wait for quiet. Each looper
// guards its queue with a lock of its own; the registry's lock may be taken before a looper's,
// never while one is held.
#pragma once

#include <mutex>

#include "platform/support/SupportDefs.h"

class BLooper;

namespace qb::kit {

// A new id, unique among the process's loopers and views; never 0.
uint64 NewToken();

void Register(uint64 token, BLooper* looper);
void Unregister(uint64 token);

// The looper with a token, or null, found with the registry's lock held: while `held` is, the
// looper is not destroyed (it leaves the registry before it goes).
struct FoundLooper {
  std::unique_lock<std::mutex> held;
  BLooper* looper = nullptr;
};
FoundLooper Find(uint64 token);

// Adds to (or, negative, takes from) the outstanding work and wakes the waiters when it reaches
// zero. A looper counts one while it has messages queued or in hand, and one from the end of its
// loop until it has been destroyed, so the count is zero only when the whole kit is quiet. A
// negative amount is never added with a looper's lock held (it may notify, under the wait lock).
void AddWork(int64 amount);

// Blocks until no looper has a message queued or in hand and none is being destroyed, or the
// timeout passes (B_TIMED_OUT).
status_t WaitUntilIdle(bigtime_t timeout);

}  // namespace qb::kit

// The kit's shared state: one lock for every message queue, the loopers by token (the display
// addresses input by token, never by pointer), and the count of work not yet done by any looper
// (messages queued or in hand, loopers being destroyed) by which a caller can wait for quiet.
#pragma once

#include <mutex>

#include "platform/support/SupportDefs.h"

class BLooper;

namespace qb::kit {

std::mutex& Lock();
// A new id, unique among the process's loopers and views; never 0.
uint64 NewToken();

// Under Lock().
void RegisterLocked(uint64 token, BLooper* looper);
void UnregisterLocked(uint64 token);
BLooper* FindLocked(uint64 token);
// Adds to (or, negative, takes from) the outstanding work; wakes waiters when it reaches zero.
void AddWorkLocked(int64 amount);

// Blocks until no looper has a message queued or in hand and none is being destroyed, or the
// timeout passes (B_TIMED_OUT).
status_t WaitUntilIdle(bigtime_t timeout);

}  // namespace qb::kit

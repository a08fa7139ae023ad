// Threads by id. An id stays valid for the life of the process: wait_for_thread on a thread that
// has ended returns at once with its exit value, however long ago it ended, so a caller that
// holds a window's Thread() id may wait on it after the window is gone.
#pragma once

#include "platform/support/SupportDefs.h"

using thread_func = int32 (*)(void* data);

constexpr int32 B_NORMAL_PRIORITY = 10;
constexpr int32 B_DISPLAY_PRIORITY = 15;

// Makes a thread that runs func(data), suspended until resume_thread (or wait_for_thread)
// starts it. Gives the new id, or B_BAD_VALUE for a null func.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);

// Starts a suspended thread made by spawn_thread. B_BAD_THREAD_ID for an unknown id, or one that
// is not suspended.
status_t resume_thread(thread_id thread);

// Blocks until the thread has ended and stores its exit value in *exit_value (when not null).
// A suspended thread is started first. Returns at once for a thread that has already ended.
// B_BAD_THREAD_ID for an id never given out, B_DEADLOCK when a thread waits for itself. Called
// on the display's own thread it keeps the display running meanwhile.
status_t wait_for_thread(thread_id thread, status_t* exit_value);

// As wait_for_thread, giving up after timeout microseconds with B_TIMED_OUT.
status_t wait_for_thread_etc(thread_id thread, bigtime_t timeout, status_t* exit_value);

// The calling thread's id when name is null (any thread has one, also those the kit did not
// make); B_NAME_NOT_FOUND for a name, which the kit does not look up.
thread_id find_thread(const char* name);

// Microseconds on a monotonic clock.
bigtime_t system_time();

// Sleeps for the given microseconds.
status_t snooze(bigtime_t microseconds);

// Threads by id as their callers see them: suspended until started, ids that outlive their
// threads, and the errors for ids that are not there. Every wait has a deadline.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/kernel/OS.h"

namespace {

constexpr bigtime_t TIMEOUT = 5'000'000;

int32 ReturnData(void* data) {
  snooze(20'000);
  return static_cast<int32>(reinterpret_cast<intptr_t>(data));
}

TEST(ThreadTest, WaitForThreadStartsASuspendedThreadAndKeepsItsIdAfterItEnds) {
  thread_id thread = spawn_thread(ReturnData, "worker", B_NORMAL_PRIORITY,
                                  reinterpret_cast<void*>(intptr_t{42}));
  ASSERT_GT(thread, 0);
  status_t result = 0;
  ASSERT_EQ(wait_for_thread_etc(thread, TIMEOUT, &result), B_OK);
  EXPECT_EQ(result, 42);
  // Long after the end the id still answers, at once, with the same exit value.
  snooze(10'000);
  bigtime_t start = system_time();
  result = 0;
  EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
  EXPECT_EQ(result, 42);
  EXPECT_LT(system_time() - start, 1'000'000);
  EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
}

TEST(ThreadTest, UnknownIdsAndWaitingForOneselfAreErrors) {
  EXPECT_EQ(wait_for_thread(999'999, nullptr), B_BAD_THREAD_ID);
  EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_DEADLOCK);
  EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
  thread_id blocked = spawn_thread(
      [](void*) -> int32 {
        snooze(2'000'000);
        return 0;
      },
      "sleeper", B_NORMAL_PRIORITY, nullptr);
  ASSERT_EQ(resume_thread(blocked), B_OK);
  EXPECT_EQ(wait_for_thread_etc(blocked, 10'000, nullptr), B_TIMED_OUT);
}

}  // namespace

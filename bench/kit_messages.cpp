// Message throughput of a window's queue against a plain queue of the same messages: one
// mutex, one condition variable, a deque and a consumer thread. Both copy each BMessage in and
// hand it to a handler that reads one field. Runs alternate, side by side; medians are printed
// with their ratio. Usage: kit_bench [messages per run] [runs]
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

constexpr uint32 WHAT = FourCharCode("NUMB");

// Each message that reaches the hook is read for its field and counted; RunKit polls the count to
// learn when the last one has been handled.
class CountingWindow : public BWindow {
 public:
  CountingWindow()
      : BWindow(BRect(0, 0, 100, 100), "bench", B_TITLED_WINDOW, B_NOT_RESIZABLE,
                B_CURRENT_WORKSPACE) {}
  void MessageReceived(BMessage* message) override {
    int32 n = 0;
    message->FindInt32("n", &n);
    sum.fetch_add(n, std::memory_order_relaxed);
    // Release pairs with the acquire load in RunKit, so once the full count is seen, the relaxed
    // additions to `sum` before it are visible too.
    handled.fetch_add(1, std::memory_order_release);
  }
  std::atomic<int64> sum{0};
  std::atomic<int64> handled{0};
};

double RunKit(int32 count) {
  auto* window = new CountingWindow;
  // Kept before the quit request: a BWindow deletes itself when it quits, so the pointer cannot be
  // asked for its thread afterwards.
  thread_id thread = window->Thread();
  window->Show();
  BMessage message(WHAT);
  message.AddInt32("n", 1);
  message.AddPointer("caja", window);
  // The clock covers posting and handling together, from the first PostMessage to the last message
  // handled; the calls that show and close the window stay outside it.
  bigtime_t start = system_time();
  for (int32 i = 0; i < count; ++i) window->PostMessage(&message);
  while (window->handled.load(std::memory_order_acquire) < count) std::this_thread::yield();
  bigtime_t took = system_time() - start;
  window->PostMessage(B_QUIT_REQUESTED);
  wait_for_thread(thread, nullptr);
  return static_cast<double>(took);
}

double RunPlain(int32 count) {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<BMessage> queue;
  std::atomic<int64> sum{0};
  bool stop = false;
  std::thread consumer([&]() {
    for (;;) {
      BMessage message;
      {
        std::unique_lock<std::mutex> guard(lock);
        // With `stop` set the wait ends even on an empty queue, but the thread leaves only when
        // nothing is left, so messages queued before the stop are still handled.
        changed.wait(guard, [&]() { return !queue.empty() || stop; });
        if (queue.empty()) return;
        message = std::move(queue.front());
        queue.pop_front();
      }
      int32 n = 0;
      message.FindInt32("n", &n);
      sum.fetch_add(n, std::memory_order_relaxed);
    }
  });
  BMessage message(WHAT);
  message.AddInt32("n", 1);
  message.AddPointer("caja", &queue);
  bigtime_t start = system_time();
  // Each message adds 1 to `sum`, so the wait after this loop ends when `sum` reaches `count`,
  // with the last message read.
  for (int32 i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> guard(lock);
      queue.push_back(message);
    }
    changed.notify_one();
  }
  while (sum.load(std::memory_order_relaxed) < count) std::this_thread::yield();
  bigtime_t took = system_time() - start;
  {
    // Set under the lock: otherwise the consumer could find `stop` false, miss the notify that
    // follows and sleep on, and join would not return.
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  changed.notify_one();
  consumer.join();
  return static_cast<double>(took);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even number of values this is the upper of the middle two: 4 sorted values give index
  // 2, the third.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int32 count = argc > 1 ? std::atoi(argv[1]) : 200000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (qb::display::headless::InstallHeadless() == nullptr) {
    std::fprintf(stderr, "kit_bench: the headless display could not be installed\n");
    return 1;
  }
  std::vector<double> kit;
  std::vector<double> plain;
  for (int r = 0; r < runs; ++r) {
    kit.push_back(RunKit(count));
    plain.push_back(RunPlain(count));
  }
  double k = Median(kit);
  double p = Median(plain);
  std::printf("messages per run: %d, runs: %d\n", count, runs);
  // The times are in microseconds: 100000 for 200000 messages prints as 100.0 ms and 500
  // ns/message.
  std::printf("window queue:  median %.1f ms (%.0f ns/message)\n", k / 1000, k * 1000 / count);
  std::printf("plain queue:   median %.1f ms (%.0f ns/message)\n", p / 1000, p * 1000 / count);
  std::printf("ratio window/plain: %.2f\n", k / p);
  return 0;
}

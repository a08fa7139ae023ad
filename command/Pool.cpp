#include "command/Pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void RunPool(size_t count, int threads, const std::function<void(size_t item)>& work) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  auto take = [&] {
    for (size_t item = next.fetch_add(1); item < count; item = next.fetch_add(1)) work(item);
  };
  const size_t helpers = std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t k = 0; k < helpers; ++k) pool.emplace_back(take);
  take();
  for (std::thread& thread : pool) thread.join();
}

/*
 * Shares the items among threads through one atomic counter: each fetch_add hands out a different
 * index, so no lock is needed. The calling thread works too, and joins its helpers before the
 * shared state on its stack goes away.
 */
#include "command/Pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

struct Shared {
  size_t count;
  const std::function<void(size_t item)>* work;
  std::atomic<size_t> next{0};
};

void TakeItems(Shared* shared) {
  for (size_t item = shared->next.fetch_add(1); item < shared->count;
       item = shared->next.fetch_add(1)) {
    (*shared->work)(item);
  }
}

void* Helper(void* shared) {
  TakeItems(static_cast<Shared*>(shared));
  return nullptr;
}

}  // namespace

void RunPool(size_t count, int threads, const std::function<void(size_t item)>& work) {
  if (count == 0) return;
  Shared shared{count, &work};
  // One less than the threads wanted, since the caller is one: 3 items and 8 threads give 2
  // helpers.
  const size_t helpers = std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))) - 1;
  std::vector<pthread_t> pool;
  pool.reserve(helpers);
  for (size_t started = 0; started < helpers; ++started) {
    pthread_t thread;
    // Where the system gives fewer threads than asked, those it gave do the work.
    if (pthread_create(&thread, nullptr, Helper, &shared) != 0) break;
    pool.push_back(thread);
  }
  TakeItems(&shared);
  for (pthread_t thread : pool) pthread_join(thread, nullptr);
}

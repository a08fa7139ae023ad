#include "platform/app/KitState.h"

#include <atomic>
#include <unordered_map>

#include "platform/kernel/Threads.h"

namespace qb::kit {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<uint64, BLooper*> loopers;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: looper threads may outlive static destruction
  return *r;
}

std::atomic<uint64> g_next_token{1};
// Read by waiters without a lock: it only goes to zero through AddWork, which then notifies.
std::atomic<int64> g_work{0};

}  // namespace

uint64 NewToken() { return g_next_token.fetch_add(1); }

void Register(uint64 token, BLooper* looper) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.loopers[token] = looper;
}

void Unregister(uint64 token) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.loopers.erase(token);
}

FoundLooper Find(uint64 token) {
  Registry& r = registry();
  FoundLooper found{std::unique_lock<std::mutex>(r.lock), nullptr};
  auto it = r.loopers.find(token);
  if (it != r.loopers.end()) found.looper = it->second;
  return found;
}

void AddWork(int64 amount) {
  // A waiter that saw work left is either still looking (it holds the wait lock, which
  // NotifyWaiters takes) or already waiting, so the notice reaches it.
  if (g_work.fetch_add(amount) + amount == 0 && amount != 0) qb::kernel::NotifyWaiters();
}

status_t WaitUntilIdle(bigtime_t timeout) {
  auto idle = []() { return g_work.load() == 0; };
  return qb::kernel::WaitUntil(idle, qb::kernel::DeadlineAfter(timeout)) ? B_OK : B_TIMED_OUT;
}

}  // namespace qb::kit

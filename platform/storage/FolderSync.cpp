#include "platform/storage/FolderSync.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/storage/Posix.h"

namespace storage_internal {

// One folder's flushes: `asked` counts the callers so far, `flushed` how many of them the last
// ended flush covers (those that had asked when it began); `coming`, the tickets held, whose
// renames a flush about to begin waits for a little.
struct FolderFlushes {
  std::mutex mutex;
  std::condition_variable ended;
  uint64_t asked = 0;
  uint64_t flushed = 0;
  int coming = 0;
  bool flushing = false;
  status_t status = B_OK;
};

namespace {

// How long a flush waits at most for the renames still coming: short beside a flush under load
// (a millisecond or two), long enough for files begun together to arrive together.
constexpr auto GATHERING = std::chrono::milliseconds(4);

// The folders met in this process, kept for its life (one small entry per folder).
FolderFlushes& FolderNamed(const std::string& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<FolderFlushes>> folders;
  std::lock_guard lock(mutex);
  std::unique_ptr<FolderFlushes>& entry = folders[folder];
  if (!entry) entry = std::make_unique<FolderFlushes>();
  return *entry;
}

// One ticket less; with none left, a flush waiting for them begins. Called with the lock held.
void TicketGone(FolderFlushes& state) {
  if (--state.coming == 0) state.ended.notify_all();
}

}  // namespace

FolderTicket::FolderTicket(const std::string& folder) : folder_(&FolderNamed(folder)) {
  std::lock_guard lock(folder_->mutex);
  ++folder_->coming;
}

void FolderTicket::Leave() {
  if (folder_ == nullptr) return;
  std::lock_guard lock(folder_->mutex);
  TicketGone(*folder_);
  folder_ = nullptr;
}

// Runs `flush` for the callers of `state`: once for all that asked before it began.
template <typename Flush>
status_t Together(FolderFlushes& state, bool had_ticket, const Flush& flush) {
  std::unique_lock lock(state.mutex);
  if (had_ticket) TicketGone(state);
  const uint64_t mine = ++state.asked;
  const auto gathered_by = std::chrono::steady_clock::now() + GATHERING;
  while (state.flushed < mine) {
    if (state.flushing) {
      // A flush that began before this call, or after it: the next ended one says.
      state.ended.wait(lock);
      continue;
    }
    if (state.coming > 0 && std::chrono::steady_clock::now() < gathered_by) {
      // Renames still on their way: they arrive, or their time is up.
      state.ended.wait_until(lock, gathered_by);
      continue;
    }
    state.flushing = true;
    const uint64_t covers = state.asked;
    lock.unlock();
    const status_t status = flush();
    lock.lock();
    state.flushing = false;
    state.flushed = covers;
    state.status = status;
    state.ended.notify_all();
  }
  return state.status;
}

status_t SyncFolderTogether(int folder_fd, const std::string& folder, FolderTicket* ticket) {
  FolderFlushes& state = FolderNamed(folder);
  // A ticket of this folder is given up in the same step as the call is counted.
  const bool had_ticket = ticket != nullptr && ticket->folder_ == &state;
  if (had_ticket) ticket->folder_ = nullptr;
  return Together(state, had_ticket, [folder_fd] { return posix::Fsync(folder_fd); });
}

}  // namespace storage_internal

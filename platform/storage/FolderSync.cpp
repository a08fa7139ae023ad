#include "platform/storage/FolderSync.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/storage/Posix.h"

namespace storage_internal {

namespace {

// One folder's flushes: `asked` counts the callers so far, `flushed` how many of them the last
// ended flush covers (those that had asked when it began).
struct Folder {
  std::mutex mutex;
  std::condition_variable ended;
  uint64_t asked = 0;
  uint64_t flushed = 0;
  bool flushing = false;
  status_t status = B_OK;
};

// The folders met in this process, kept for its life (one small entry per folder).
Folder& FolderNamed(const std::string& folder) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Folder>> folders;
  std::lock_guard lock(mutex);
  std::unique_ptr<Folder>& entry = folders[folder];
  if (!entry) entry = std::make_unique<Folder>();
  return *entry;
}

}  // namespace

// Runs `flush` for the callers of `state`: once for all that asked before it began.
template <typename Flush>
status_t Together(Folder& state, const Flush& flush) {
  std::unique_lock lock(state.mutex);
  const uint64_t mine = ++state.asked;
  while (state.flushed < mine) {
    if (state.flushing) {
      // A flush that began before this call, or after it: the next ended one says.
      state.ended.wait(lock);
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

status_t SyncFolderTogether(int folder_fd, const std::string& folder) {
  return Together(FolderNamed(folder), [folder_fd] { return posix::Fsync(folder_fd); });
}

}  // namespace storage_internal


#include "platform/storage/Posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/storage/File.h"

namespace {
std::atomic<storage_testing::WriteFunction> g_write_function{nullptr};
std::atomic<storage_testing::ReadFunction> g_read_function{nullptr};
std::atomic<storage_testing::SyncFunction> g_sync_function{nullptr};
}  // namespace

namespace storage_testing {
void SetWriteFunction(WriteFunction function) { g_write_function.store(function); }
void SetReadFunction(ReadFunction function) { g_read_function.store(function); }
void SetSyncFunction(SyncFunction function) { g_sync_function.store(function); }
}  // namespace storage_testing

namespace posix {

int Open(const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path, flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

status_t Close(int fd) {
  // On Linux the descriptor is gone even when close reports EINTR: never retry.
  if (::close(fd) == 0 || errno == EINTR) return B_OK;
  return -errno;
}

ssize_t ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    storage_testing::ReadFunction hook = g_read_function.load();
    ssize_t n = hook ? hook(fd, buffer, size) : ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

ssize_t WriteAll(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    storage_testing::WriteFunction hook = g_write_function.load();
    ssize_t n = hook ? hook(fd, p + done, size - done) : ::write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) return -ENOSPC;  // no progress: treat as a full device rather than spin
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

status_t Fsync(int fd) {
  // A failed fsync is not retried: after EIO the kernel may have dropped the dirty pages, and a
  // second call could report success for data that never reached the disk. EINTR is the one
  // exception, since nothing was attempted then.
  for (;;) {
    storage_testing::SyncFunction hook = g_sync_function.load();
    int rc = hook ? hook(fd) : ::fsync(fd);
    if (rc == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

void StartWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

status_t Fstat(int fd, struct stat* st) {
  if (::fstat(fd, st) == 0) return B_OK;
  return -errno;
}

status_t Lstat(const char* path, struct stat* st) {
  if (::lstat(path, st) == 0) return B_OK;
  return -errno;
}

status_t Fchown(int fd, uid_t owner, gid_t group) {
  for (;;) {
    if (::fchown(fd, owner, group) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

status_t Fchmod(int fd, mode_t mode) {
  for (;;) {
    if (::fchmod(fd, mode) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

status_t Unlink(const char* path) {
  if (::unlink(path) == 0) return B_OK;
  return -errno;
}

}  // namespace posix

#include "platform/storage/Posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/storage/IoSeams.h"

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

namespace {

// A path too long for one system call (PATH_MAX and beyond) is resolved as the kernel would
// resolve it, one folder at a time, links followed: the folder that holds its last component,
// opened with O_PATH, and that component. Paths of any length so reach what they name.
class LongPath {
 public:
  LongPath(int dir_fd, const char* path) {
    if (path == nullptr || std::strlen(path) < PATH_MAX) return;
    const std::string whole = path;
    size_t start = 0;
    int at = dir_fd;
    if (whole[0] == '/') {
      folder_fd_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_fd_ < 0) {
        Failed(-errno);
        return;
      }
      at = folder_fd_;
      start = 1;
    }
    for (;;) {
      const size_t slash = whole.find('/', start);
      if (slash == std::string::npos) {
        leaf_ = whole.substr(start);
        break;
      }
      const std::string name = whole.substr(start, slash - start);
      start = slash + 1;
      if (name.empty() || name == ".") continue;
      const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) {
        Failed(-errno);
        return;
      }
      if (folder_fd_ >= 0) ::close(folder_fd_);
      folder_fd_ = at = next;
    }
    if (leaf_.empty()) leaf_ = ".";
    if (folder_fd_ < 0) folder_fd_ = ::openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
      Failed(-errno);
      return;
    }
    long_ = true;
  }
  ~LongPath() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }
  LongPath(const LongPath&) = delete;
  LongPath& operator=(const LongPath&) = delete;

  // Whether the path was too long for one call; then error() or folder() and leaf() say where
  // it leads.
  bool IsLong() const { return long_ || error_ != 0; }
  int error() const { return error_; }
  int folder() const { return folder_fd_; }
  const char* leaf() const { return leaf_.c_str(); }

 private:
  void Failed(int error) {
    error_ = error;
    if (folder_fd_ >= 0) ::close(folder_fd_);
    folder_fd_ = -1;
  }

  bool long_ = false;
  int error_ = 0;
  int folder_fd_ = -1;
  std::string leaf_;
};

}  // namespace

namespace posix {

int Open(const char* path, int flags, mode_t mode) {
  const LongPath long_path(AT_FDCWD, path);
  if (long_path.IsLong()) {
    if (long_path.error() != 0) return long_path.error();
    return Openat(long_path.folder(), long_path.leaf(), flags, mode);
  }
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

off_t CurrentOffset(int fd) {
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  return offset < 0 ? -errno : offset;
}

void DropCachedPages(int fd, off_t offset, off_t length) {
  ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

status_t Fstat(int fd, struct stat* st) {
  if (::fstat(fd, st) == 0) return B_OK;
  return -errno;
}

status_t Lstat(const char* path, struct stat* st) {
  return Fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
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

int Openat(int dir_fd, const char* name, int flags, mode_t mode) {
  const LongPath long_path(dir_fd, name);
  if (long_path.IsLong()) {
    if (long_path.error() != 0) return long_path.error();
    return Openat(long_path.folder(), long_path.leaf(), flags, mode);
  }
  for (;;) {
    int fd = ::openat(dir_fd, name, flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

status_t Fstatat(int dir_fd, const char* name, struct stat* st, int flags) {
  const LongPath long_path(dir_fd, name);
  if (long_path.IsLong()) {
    if (long_path.error() != 0) return long_path.error();
    return Fstatat(long_path.folder(), long_path.leaf(), st, flags);
  }
  if (::fstatat(dir_fd, name, st, flags) == 0) return B_OK;
  return -errno;
}

status_t Renameat(int from_dir_fd, const char* from, int to_dir_fd, const char* to) {
  for (;;) {
    if (::renameat(from_dir_fd, from, to_dir_fd, to) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

status_t RenameNoReplace(int from_dir_fd, const char* from, int to_dir_fd, const char* to) {
  for (;;) {
    if (::renameat2(from_dir_fd, from, to_dir_fd, to, RENAME_NOREPLACE) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

status_t Unlinkat(int dir_fd, const char* name) {
  if (::unlinkat(dir_fd, name, 0) == 0) return B_OK;
  return -errno;
}

status_t LinkDescriptor(int fd, int dir_fd, const char* name) {
  // Through /proc any user may name their own nameless file; linking the descriptor itself
  // needs a privilege, and is the way left where /proc is not mounted.
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (;;) {
    if (::linkat(AT_FDCWD, proc, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return B_OK;
    if (errno != EINTR) break;
  }
  if (errno != ENOENT) return -errno;
  for (;;) {
    if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace posix

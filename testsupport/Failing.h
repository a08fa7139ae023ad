// Stand-ins for write(2), read(2) and fsync(2) that fail from a given call on, for the seams
// through which tests make the storage fail: FailFrom(n) makes the n-th call from now (counting
// from 1) and every later one fail, writes with ENOSPC and reads and flushes with EIO; Calls()
// says how many calls were made since. ReadsOfAtMost(n) makes the reads before that give at most
// n bytes each, as a network or FUSE mount may, for the stand-ins of read(2) that take it.
// FailDirectoryFlush fails the flush of a directory only, and never counts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace test_support {

namespace failing_detail {
inline std::atomic<int> calls{0};
inline std::atomic<int> fail_from{1};
inline std::atomic<size_t> read_limit{static_cast<size_t>(-1)};

// Counts a call and says whether it fails, with errno set to error.
inline bool Fails(int error) {
  if (++calls < fail_from) return false;
  errno = error;
  return true;
}
}  // namespace failing_detail

inline void FailFrom(int call) {
  failing_detail::calls = 0;
  failing_detail::fail_from = call;
}
inline int Calls() { return failing_detail::calls; }
inline void ReadsOfAtMost(size_t bytes) { failing_detail::read_limit = bytes; }

inline ssize_t WriteFailingFrom(int fd, const void* data, size_t size) {
  return failing_detail::Fails(ENOSPC) ? -1 : ::write(fd, data, size);
}
inline ssize_t ReadFailingFrom(int fd, void* data, size_t size) {
  return failing_detail::Fails(EIO) ? -1 : ::read(fd, data, size);
}
// Short reads of at most ReadsOfAtMost bytes, then failures with EIO.
inline ssize_t ReadShortThenFailingFrom(int fd, void* data, size_t size) {
  if (failing_detail::Fails(EIO)) return -1;
  const size_t limit = failing_detail::read_limit;
  return ::read(fd, data, size < limit ? size : limit);
}
// Short reads of at most ReadsOfAtMost bytes, then the end of the file, however long it is.
inline ssize_t ReadShortThenEndingFrom(int fd, void* data, size_t size) {
  if (failing_detail::Fails(0)) return 0;
  const size_t limit = failing_detail::read_limit;
  return ::read(fd, data, size < limit ? size : limit);
}
inline int SyncFailingFrom(int fd) { return failing_detail::Fails(EIO) ? -1 : ::fsync(fd); }

// fsync(2) that fails with EIO for a directory and flushes anything else.
inline int FailDirectoryFlush(int fd) {
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

}  // namespace test_support

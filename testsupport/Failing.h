// Stand-ins for write(2), read(2) and fsync(2) that fail from a given call on, for the seams
// through which tests make the storage fail: FailFrom(n) makes the n-th call from now (counting
// from 1) and every later one fail, writes with ENOSPC and reads and flushes with EIO; Calls()
// says how many calls were made since.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace test_support {

namespace failing_detail {
inline std::atomic<int> calls{0};
inline std::atomic<int> fail_from{1};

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

inline ssize_t WriteFailingFrom(int fd, const void* data, size_t size) {
  return failing_detail::Fails(ENOSPC) ? -1 : ::write(fd, data, size);
}
inline ssize_t ReadFailingFrom(int fd, void* data, size_t size) {
  return failing_detail::Fails(EIO) ? -1 : ::read(fd, data, size);
}
inline int SyncFailingFrom(int fd) { return failing_detail::Fails(EIO) ? -1 : ::fsync(fd); }

}  // namespace test_support

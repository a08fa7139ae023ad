#include "platform/storage/ReadLease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace storage_internal {

bool TakeLease(int fd, bool* writers) {
  *writers = false;
  // A break is signalled to the holder, with SIGIO unless told otherwise, and SIGIO ends a
  // process. SIGURG is ignored unless a program asks for it.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
  *writers = errno == EAGAIN || errno == EBUSY;
  return false;
}

bool LeaseBroken(int fd) { return ::fcntl(fd, F_GETLEASE) != F_RDLCK; }

void GiveLeaseBack(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }

}  // namespace storage_internal

/*
 * Merges inode flags through ioctl, in one call where possible and otherwise bit by bit, reporting
 * no failure.
 */
#include "platform/storage/InodeFlagCarry.h"

#include <sys/ioctl.h>

namespace storage_internal {

int InodeFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

void CarryInodeFlags(int from, int fd, int mask) {
  int now = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) return;
  int want = (now & ~mask) | (from & mask);
  if (want == now || ::ioctl(fd, FS_IOC_SETFLAGS, &want) == 0) return;
  // One refused bit can fail the whole set, so each missing bit is tried alone, on top of those
  // accepted.
  for (int bit = 1; bit != 0; bit <<= 1) {
    if ((from & mask & bit) == 0 || (now & bit) != 0) continue;
    int one_more = now | bit;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &one_more) == 0) now = one_more;
  }
}

}  // namespace storage_internal

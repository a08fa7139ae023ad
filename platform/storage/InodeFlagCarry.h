// The inode flags (chattr) a new file carries over from the file it replaces: which of them go
// before its first byte is written and which before it gets a name, and the carrying itself, which
// leaves out what the file system cannot hold. Internal to platform/storage.
#pragma once

#include <linux/fs.h>

namespace storage_internal {

// The file's inode flags, 0 where the file system keeps none.
int InodeFlags(int fd);

// The flags a new file takes from the file before its first byte is written (copy-on-write and
// compression decide how the data is laid out), and those it takes before it gets a name.
constexpr int FLAGS_BEFORE_WRITING = FS_NOCOW_FL | FS_COMPR_FL | FS_NOCOMP_FL;
constexpr int FLAGS_BEFORE_NAMING =
    FS_NODUMP_FL | FS_NOATIME_FL | FS_SECRM_FL | FS_UNRM_FL | FS_SYNC_FL;

// Gives the file open at fd the flags of `mask` that `from` has. A flag that its file system
// cannot hold, or that this caller may not set, is left out, the others still given.
void CarryInodeFlags(int from, int fd, int mask);

}  // namespace storage_internal

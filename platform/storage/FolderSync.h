// The flush of a folder after a rename in it, shared by the renames that many threads of one
// process make in that folder at once: a caller returns once a flush of the folder that began
// after its own rename has ended, with that flush's status. So every rename is on the disk when
// its caller hears B_OK, as with a flush of its own, while one flush covers all the renames made
// in the folder by the time it begins.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

namespace storage_internal {

// Flushes the folder open at `folder_fd`, whose whole path without links is `folder`, or waits
// for a flush of it (through another caller's descriptor) that began after this call; the status
// of the last such flush.
status_t SyncFolderTogether(int folder_fd, const std::string& folder);

}  // namespace storage_internal

// Named temporary files that SIGINT, SIGTERM or SIGHUP remove before the process ends as the
// signal would have ended it. The handlers are installed once, at the first registration, and
// only for the signals whose disposition is still the default one: a program that handles or
// ignores one of them itself keeps it as it is. Internal to platform/storage.
#pragma once

#include <string>

namespace storage_internal {

// Marks `name`, relative to the folder open at dir_fd (or AT_FDCWD), for removal on a
// terminating signal. dir_fd must stay open until the mark is released. Returns the mark, or -1
// when the name is too long or no room is left (the file is then removed only on the usual ways
// out).
int RegisterSignalCleanup(int dir_fd, const std::string& name);

// Releases a mark that RegisterSignalCleanup gave; -1 is ignored.
void ReleaseSignalCleanup(int mark);

}  // namespace storage_internal

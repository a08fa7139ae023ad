// The seams through which tests make the storage layer's system calls fail: every read, write
// and fsync of file data, and every extended attribute copied, goes through the function set
// here. Declared apart from the files' classes so that the system calls' own wrappers
// (Posix.cpp) need nothing above them.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace storage_testing {
// Every write of file data goes through this function. Tests replace it to make writes fail (a
// full disk, say); nullptr restores the real write(2).
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
void SetWriteFunction(WriteFunction function);
// Likewise for every read(2) of file data and every fsync(2), files and directories alike. A
// replacement returns -1 with errno set to fail.
using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
void SetReadFunction(ReadFunction function);
using SyncFunction = int (*)(int fd);
void SetSyncFunction(SyncFunction function);
// Likewise for every fsetxattr(2) that copies an extended attribute.
using SetAttributeFunction = int (*)(int fd, const char* name, const void* value, size_t size,
                                     int flags);
void SetSetAttributeFunction(SetAttributeFunction function);
}  // namespace storage_testing

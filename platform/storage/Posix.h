// Thin wrappers over the system calls the storage layer uses: EINTR retried, errors returned
// as negative errno values. Open, Openat, Lstat and Fstatat take paths of any length: one too
// long for a single call is resolved a folder at a time, as the kernel would resolve it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/support/SupportDefs.h"

namespace posix {

int Open(const char* path, int flags, mode_t mode = 0);  // descriptor or -errno
status_t Close(int fd);
ssize_t ReadSome(int fd, void* buffer, size_t size);      // one read(2)
ssize_t WriteAll(int fd, const void* data, size_t size);  // all bytes, or -errno
status_t Fsync(int fd);                                   // never retried: see Posix.cpp
// Asks the kernel to start writing the file's dirty pages now, without waiting for them.
// Only a hint: errors surface at the next fsync.
void StartWriteback(int fd);
// The descriptor's file offset, or -errno.
off_t CurrentOffset(int fd);
// Tells the kernel that the clean cached pages of [offset, offset + length) will not be read
// again, so that it frees them now. Only a hint: dirty pages stay, and errors are ignored.
void DropCachedPages(int fd, off_t offset, off_t length);
status_t Fstat(int fd, struct stat* st);
status_t Lstat(const char* path, struct stat* st);
status_t Fchown(int fd, uid_t owner, gid_t group);
status_t Fchmod(int fd, mode_t mode);
status_t Unlink(const char* path);

// The same relative to an open directory (or AT_FDCWD), for callers that must not resolve a
// directory's path twice.
int Openat(int dir_fd, const char* name, int flags, mode_t mode = 0);  // descriptor or -errno
status_t Fstatat(int dir_fd, const char* name, struct stat* st, int flags);
status_t Renameat(int from_dir_fd, const char* from, int to_dir_fd, const char* to);
status_t Unlinkat(int dir_fd, const char* name);
// Moves an entry where no entry of that name is (RENAME_NOREPLACE); -EEXIST otherwise.
status_t RenameNoReplace(int from_dir_fd, const char* from, int to_dir_fd, const char* to);
// Gives the file open at fd, which has no name (O_TMPFILE), the name dir_fd/name.
status_t LinkDescriptor(int fd, int dir_fd, const char* name);

}  // namespace posix

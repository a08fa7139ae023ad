// What a file carries besides its content (owner, group, permission bits, extended attributes),
// copied from one open file onto another, and making a directory's entries durable.
#pragma once

#include <sys/stat.h>

#include "platform/support/SupportDefs.h"

// Gives the file open at fd the owner and group in st where the caller may set them (an owner
// or a group it may not give is left as it is), then st's permission bits, in that order so
// that no set-user-id or set-group-id bit is lost to the change of owner. Those two bits are
// only given when the owner and group were both carried over: a copy owned by someone else
// never becomes a set-id file of theirs. *ownership_kept (may be null) tells whether owner and
// group now match st. Fails only when the mode cannot be set.
status_t copy_owner_and_mode(int fd, const struct stat& st, bool* ownership_kept);

// Copies every extended attribute of the file open at from_fd onto the file open at to_fd.
// Attributes that the target file system does not support or that the caller may not set (a
// "trusted." or "security." one, say) are skipped; other failures (no room) are returned.
// A file system without extended attributes gives B_OK with nothing copied.
status_t copy_attributes(int from_fd, int to_fd);

// True when the file open at fd (read-only) is also open for writing somewhere else, by this or
// another process, as far as the system can tell: probed with a read lease that is taken and
// given back at once. Where no lease can be had (another user's file, a network file system),
// nothing can be told and the answer is false.
bool open_for_writing_elsewhere(int fd);

// Flushes the directory at path, so that entries renamed or created in it survive a crash.
// A failed fsync is reported and never retried.
status_t sync_directory(const char* path);

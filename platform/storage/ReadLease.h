// A read lease on a file, held while it is replaced: a writer that opens the file meanwhile is
// seen, and waits until the lease is given back. Internal to platform/storage.
#pragma once

namespace storage_internal {

// A read lease on the file open at fd (read-only): while it is held, another program that opens
// the file for writing, or truncates it, makes the kernel break it and waits until it is given
// back. False where none can be had (another user's file, a network file system) or where the
// file is open for writing already (*writers true then).
bool TakeLease(int fd, bool* writers);
// Whether a writer has come since the lease was taken: the kernel has begun to break it.
bool LeaseBroken(int fd);
void GiveLeaseBack(int fd);

}  // namespace storage_internal

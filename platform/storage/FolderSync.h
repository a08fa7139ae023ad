// The flush of a folder after a rename in it, shared by the renames that many threads of one
// process make in that folder at once: a caller returns once a flush of the folder that began
// after its own rename has ended, with that flush's status. So every rename is on the disk when
// its caller hears B_OK, as with a flush of its own, while one flush covers all the renames made
// in the folder by the time it begins.
//
// Replacements on their way to a rename in the folder say so (FolderTicket): a flush of it then
// waits a little (a few milliseconds at most) for those renames too, so that the files of a run
// converted in one folder at once share one flush of it rather than one each.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

namespace storage_internal {

struct FolderFlushes;

// A replacement in `folder` that may yet rename a file there and ask for the folder's flush,
// from its making until it asks (SyncFolderTogether with it) or ends.
class FolderTicket {
 public:
  FolderTicket() = default;
  explicit FolderTicket(const std::string& folder);
  ~FolderTicket() { Leave(); }
  FolderTicket(const FolderTicket&) = delete;
  FolderTicket& operator=(const FolderTicket&) = delete;

  // No rename of this replacement's is coming (any more).
  void Leave();

 private:
  friend status_t SyncFolderTogether(int, const std::string&, FolderTicket*);
  FolderFlushes* folder_ = nullptr;
};

// Flushes the folder open at `folder_fd`, whose whole path without links is `folder`, or waits
// for a flush of it (through another caller's descriptor) that began after this call; the status
// of the last such flush. `ticket`, when given, is this caller's, which it gives up here.
status_t SyncFolderTogether(int folder_fd, const std::string& folder,
                            FolderTicket* ticket = nullptr);

}  // namespace storage_internal

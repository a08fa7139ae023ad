// Replacing a file's content: the new content goes into a new file that no other program can see
// or replace, which takes the file's place in one rename once it is complete and flushed, with the
// file's owner, group, permission bits, extended attributes and the inode flags it can hold.
// Until then the file keeps its old content; whatever does not end in that rename leaves the file
// as it was and nothing behind.
//
// Where the new file is made: in /tmp when /tmp is on the file's own file system, beside the file
// otherwise, and beside it too when /tmp cannot take it (not writable, read-only, no room). It has
// no name while it is written where the file system allows that (O_TMPFILE): it is given its
// owner, group, mode and attributes, then a hidden name ".qb<unique>.tmp" beside the file just
// before the rename. Where a named file is needed after all ("/tmp/qb<unique>.tmp", or
// ".qb<unique>.tmp" beside the file), it is readable by its owner alone while it is written; one
// in /tmp moves beside the file under a hidden name before it is given the file's metadata.
// SIGINT, SIGTERM and SIGHUP remove a named new file before the process
// ends as the signal would have ended it; a program that handles or ignores those signals itself
// keeps its own disposition and nothing is installed for them.
//
// Every step after SetTo goes through the file's directory as it was opened there, whatever its
// path names by then.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/FolderSync.h"
#include "platform/storage/TemporaryFile.h"
#include "platform/storage/Trash.h"
#include "platform/support/SupportDefs.h"

// Why a replacement was refused, besides the system's own error codes. Each is a code that none
// of the system calls of a replacement gives, so that the system's own refusal is never read as
// one of these (a rename over a file that another is mounted on gives EBUSY, say).
// The file is marked immutable or append-only (chattr +i, +a): not even root may replace it.
constexpr status_t B_FILE_IMMUTABLE = -EMEDIUMTYPE;
// Another program holds the file open for writing.
constexpr status_t B_OPEN_FOR_WRITING = -ETXTBSY;
// The file was changed, replaced or opened for writing by another program since it was opened.
constexpr status_t B_CHANGED_MEANWHILE = -EREMCHG;
// The old text was to go into the Trash, and no Trash could take it (see SetOldText): the file
// was kept as it was.
constexpr status_t B_NO_TRASH = -ENOTRECOVERABLE;
// The caller neither owns the file nor may write it: replacing it would take it over.
constexpr status_t B_FILE_READ_ONLY = -EBADE;
// A new file of the caller's could not keep the file's owner or group.
constexpr status_t B_OWNER_NOT_KEPT = -EBADR;
// Not a failure: what a content function returns to keep the file as it is (see Replace).
constexpr status_t B_KEEP_FILE = 1;

class FileReplacement {
 public:
  // The step where a replacement failed first.
  enum Step {
    NO_FAILURE,
    OPENING,     // the file or its directory cannot be opened, or it is not a regular file
    CHECKING,    // the file may not be replaced by this caller, or is held open for writing
    CREATING,    // the new file cannot be created, neither in /tmp nor beside the file
    WRITING,     // making the new content (reading the file, writing the new one), flushing it
                 // or giving it its metadata failed
    COMMITTING,  // the file changed meanwhile, or the move failed
    CONFIRMING,  // the new content is in place, but flushing its directory failed
  };

  // How a replacement ended: B_OK with NO_FAILURE once the new content has taken the file's
  // place; B_KEEP_FILE with NO_FAILURE where the content function chose to keep the file;
  // otherwise the system's status and the step of the first failure.
  struct Outcome {
    status_t status = B_OK;
    Step step = NO_FAILURE;
  };

  // Makes the new content: handed the file, open for reading at its start, and the new, empty
  // file, open for writing. Returns B_OK once the content is complete, B_KEEP_FILE to leave the
  // file as it is, or the error that stopped it. It is called once more, with a new file beside
  // the file, where /tmp ran out of room in the first call or in the commit after it, and then
  // writes the whole content again.
  using ContentFunction = std::function<status_t(BFile& source, BFile& output)>;

  // Where the old text goes once the new text has taken the file's place.
  enum OldText {
    REMOVED,              // gone, as it goes in any replacement (the default)
    TRASHED_IF_POSSIBLE,  // into the Trash (Trash.h) where one can be used, removed otherwise
    TRASHED,              // into the Trash, or else the file is kept as it was (B_NO_TRASH)
  };

  FileReplacement() = default;
  // Discards whatever was made, unless it has taken the file's place.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the file of `entry` for reading, and its directory, resolving its absolute path
  // through descriptors (resolve_path): a symbolic link on it, the file's own or one in its
  // folders' path, is followed only when it belongs to the caller, to root or to the owner of
  // what it points to, and fails with B_LINK_NOT_TRUSTED otherwise. What is opened is checked to
  // be what the links led to. Every failure is at OPENING, an entry that names no place among them.
  Outcome SetTo(const BEntry& entry);

  // The file's size in bytes and its number of names (hard links) when it was opened.
  int64 SourceSize() const { return static_cast<int64>(source_stat_.st_size); }
  int64 SourceNames() const { return static_cast<int64>(source_stat_.st_nlink); }

  // Where Replace puts the old text; set before it. With the Trash, the Trash is found (and its
  // folders made) before the new file is made, and the old file's second name moves into it
  // with its info entry just before the new file is renamed over the file's name; where the
  // rename fails or the old file takes its name back, the entry leaves the Trash again. With
  // TRASHED, a Trash that cannot be found fails at CHECKING and one that cannot take the old
  // file (no second name on a file system without hard links, say) at COMMITTING, both with
  // B_NO_TRASH and the file as it was.
  void SetOldText(OldText old_text) { old_text_ = old_text; }
  // After Replace, where the old text was to go into the Trash: B_OK when it is there, otherwise
  // the system's reason why it could not go (B_NO_INIT before the rename was reached).
  status_t TrashStatus() const { return trash_status_; }
  // The Trash that holds it, and its name there ("files/NAME").
  const std::string& TrashFolder() const { return trash_.Folder(); }
  const std::string& TrashEntryName() const { return trash_.EntryName(); }

  // Replaces the opened file with what `make` writes: checks that this caller may replace it
  // (it is not marked immutable or append-only, B_FILE_IMMUTABLE; the caller owns it or may
  // write it, B_FILE_READ_ONLY; may write its directory, the system's error otherwise; and can
  // give a new file the file's owner and group, B_OWNER_NOT_KEPT; no other program holds it
  // open for writing, B_OPEN_FOR_WRITING), creates the new file, has `make` write it, and
  // commits it; where /tmp runs out of room on the way, it starts again beside the file, once.
  //
  // The commit flushes the new file, gives it the file's metadata and flushes it again, then,
  // holding a read lease on the file where one can be had, checks that the file is unchanged
  // since SetTo, gives the old file a second hidden name and renames the new file over the
  // file's name (which so never goes away: a folder watcher sees the file changed). When a writer
  // opened the file while the lease was held, the old file takes its name back through the
  // second name before the writer goes on (B_CHANGED_MEANWHILE); otherwise the second name is
  // removed. Every failure up to there leaves the file as it was and nothing behind. The one step
  // after the rename, flushing the directory, fails as CONFIRMING: the new content is in place
  // then, but may not survive a crash.
  Outcome Replace(const ContentFunction& make);

 private:
  enum Place { NOWHERE, IN_TMP, BESIDE };

  status_t Fail(Step step, status_t error);
  Outcome Ended(status_t status) const { return {status, failed_}; }
  // Opens the file at the absolute `path` and its directory (see SetTo).
  status_t Open(const char* path);
  status_t CheckReplaceable();
  // Finds the Trash where the old text is to go there.
  status_t FindTrash();
  // The old file's entry in the Trash goes again: it has its own name back, or never lost it.
  void LeaveTheTrash();
  status_t Create();
  status_t CreateIn(Place place);
  // Writes the content through `make` into the new file and commits it.
  status_t WriteAndCommit(const ContentFunction& make);
  // After writing or committing failed with `error`: whether that was no room in /tmp, where a
  // new file beside the file may do.
  bool RoomRanOutInTmp(status_t error) const;
  status_t StartAgainBeside();
  status_t Commit();
  // Gives the new file the file's metadata and a hidden name beside the file, in the order
  // that keeps it private (see Replace); where /tmp turns out to be another mount, once more
  // after the content is copied beside the file. *step says which step a failure was.
  status_t NameBeside(Step* step);
  status_t TryNameBeside(Step* step);
  status_t CopyBeside();
  // The file is still the one opened, with the same content and metadata; and, unless a lease
  // held on it says so already, not open for writing elsewhere.
  status_t CheckUnchanged(bool leased) const;
  status_t GiveMetadata();
  status_t OpenDirectoryForSync();
  status_t SyncDirectory();
  status_t TakeThePlace();

  int dir_fd_ = -1;
  std::string leaf_;
  std::string path_;  // the file's whole path without links
  BFile source_;
  struct stat source_stat_ = {};
  int source_flags_ = 0;  // its inode flags (chattr)
  // The directory opened for its flush after the rename, before the rename; or, where it may
  // not be read, the whole file system is flushed instead.
  int sync_dir_fd_ = -1;
  bool sync_whole_file_system_ = false;
  // Held from the opening to the flush of the directory: its flush, shared with the other
  // replacements in it, waits a little for this one's rename too.
  std::optional<storage_internal::FolderTicket> folder_ticket_;
  // The new file, and where it was made (beside the file once it has moved there by name).
  storage_internal::TemporaryFile new_file_;
  Place place_ = NOWHERE;
  Step failed_ = NO_FAILURE;
  OldText old_text_ = REMOVED;
  storage_internal::Trash trash_;
  status_t trash_status_ = B_NO_INIT;
};

// Gives the name of `other` the file that `converted` names, in place of the file it names now
// (`device`, `inode`: another name of the file before `converted` was replaced), in one rename:
// the two names become names of one file again. Both are resolved as SetTo resolves a file
// (links only under its rule). Fails with B_CHANGED_MEANWHILE where `other` names another file
// by then, and with the system's error where the new name cannot be linked (another file
// system, say); nothing is left behind then, and `other` is as it was. After the rename its
// folder is flushed; where that fails the status is B_UNCONFIRMED, with the name already given.
constexpr status_t B_UNCONFIRMED = -ESTRPIPE;
status_t give_name_of_file(const BEntry& converted, const BEntry& other, dev_t device,
                           ino_t inode);

namespace storage_testing {
// False makes every new file a named one, as where the file system cannot make nameless ones;
// true (the default) restores the usual way.
void SetNamelessFilesAllowed(bool allowed);
// False makes the replacement take the file's place as where the file system cannot give the
// old file a second name (a plain rename); true (the default) restores the usual way.
void SetSecondNamesAllowed(bool allowed);
// Called with the new file's descriptor at these moments of Replace's commit: just before a nameless file
// is given its name, and just before the rename that replaces the file (after the check that it
// is unchanged). nullptr (the default) calls nothing.
enum class ReplaceStep { BEFORE_NAMING, BEFORE_RENAME };
using ReplaceStepFunction = void (*)(ReplaceStep step, int new_file_fd);
void SetReplaceStepFunction(ReplaceStepFunction function);
}  // namespace storage_testing

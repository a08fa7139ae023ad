#include "platform/storage/Replacement.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/storage/FolderSync.h"
#include "platform/storage/InodeFlagCarry.h"
#include "platform/storage/Node.h"
#include "platform/storage/Posix.h"
#include "platform/storage/ReadLease.h"
#include "platform/storage/Resolve.h"

namespace {

using storage_internal::CarryInodeFlags;
using storage_internal::FLAGS_BEFORE_NAMING;
using storage_internal::FLAGS_BEFORE_WRITING;
using storage_internal::GiveLeaseBack;
using storage_internal::InodeFlags;
using storage_internal::LeaseBroken;
using storage_internal::TakeLease;
using storage_internal::TemporaryFile;

constexpr char TMP_DIRECTORY[] = "/tmp";
// The prefixes of a new file's names: in /tmp, and hidden beside the file.
constexpr char TMP_PREFIX[] = "qb";
constexpr char BESIDE_PREFIX[] = ".qb";

std::atomic<bool> g_nameless_allowed{true};
std::atomic<bool> g_second_names_allowed{true};
std::atomic<storage_testing::ReplaceStepFunction> g_step_function{nullptr};

void AtStep(storage_testing::ReplaceStep step, int fd) {
  if (storage_testing::ReplaceStepFunction function = g_step_function.load()) function(step, fd);
}

// The folder part of a whole path.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool SameVersion(const struct stat& was, const struct stat& now) {
  return was.st_dev == now.st_dev && was.st_ino == now.st_ino && was.st_size == now.st_size &&
         was.st_mtim.tv_sec == now.st_mtim.tv_sec && was.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         was.st_ctim.tv_sec == now.st_ctim.tv_sec && was.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// Whether a new file of this caller's can be given st's owner and group.
bool CanGiveOwnerAndGroup(const struct stat& st) {
  const uid_t euid = ::geteuid();
  if (euid == 0) return true;
  if (st.st_uid != euid) return false;
  if (st.st_gid == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == st.st_gid) return true;
  return false;
}

// Failures of /tmp that the file's own directory may not share.
bool TmpCannotTakeIt(status_t error) {
  return error == -ENOSPC || error == -EDQUOT || error == -EROFS || error == -EACCES ||
         error == -EPERM;
}

}  // namespace

namespace storage_testing {
void SetNamelessFilesAllowed(bool allowed) { g_nameless_allowed.store(allowed); }
void SetSecondNamesAllowed(bool allowed) { g_second_names_allowed.store(allowed); }
void SetReplaceStepFunction(ReplaceStepFunction function) { g_step_function.store(function); }
}  // namespace storage_testing

FileReplacement::~FileReplacement() {
  new_file_.Discard();
  if (sync_dir_fd_ >= 0) posix::Close(sync_dir_fd_);
  source_.Unset();
  if (dir_fd_ >= 0) posix::Close(dir_fd_);
}

status_t FileReplacement::Fail(Step step, status_t error) {
  if (failed_ == NO_FAILURE) failed_ = step;
  return error;
}

FileReplacement::Outcome FileReplacement::SetTo(const BEntry& entry) {
  // An entry that names no place in the file system (a link planted on the way to it, say) is
  // refused as it is.
  status_t status = entry.InitCheck();
  if (status == B_OK) status = Open(entry.AbsolutePath().c_str());
  // The first step of all: every failure here is the first.
  if (status != B_OK) failed_ = OPENING;
  return {status, failed_};
}

status_t FileReplacement::Open(const char* path) {
  if (path == nullptr || path[0] != '/' || dir_fd_ >= 0) return B_BAD_VALUE;
  ResolvedPath resolved;
  status_t status = resolve_path(path, &resolved);
  if (status != B_OK) return status;
  dir_fd_ = resolved.directory_fd;
  leaf_ = resolved.leaf;
  path_ = resolved.path;
  if (leaf_.empty()) return B_NOT_A_FILE;
  folder_ticket_.emplace(FolderOf(path_));
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; BFile refuses it right after.
  const int fd = posix::Openat(dir_fd_, leaf_.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd == -ELOOP ? B_NOT_A_FILE : fd;
  status = source_.Adopt(fd, B_READ_ONLY);
  if (status != B_OK) return status;
  // Its pages are of no use once its new text has taken its place.
  source_.DropPagesOnceRead();
  status = source_.GetStat(&source_stat_);
  if (status != B_OK) return status;
  source_flags_ = InodeFlags(fd);
  // What was opened must be what the links were checked against: an entry swapped since then
  // is not taken for it.
  if (source_stat_.st_dev != resolved.entry_stat.st_dev ||
      source_stat_.st_ino != resolved.entry_stat.st_ino) {
    return B_CHANGED_MEANWHILE;
  }
  return B_OK;
}

status_t FileReplacement::CheckReplaceable() {
  if (source_.InitCheck() != B_OK) return Fail(OPENING, B_NO_INIT);
  // Not even root may replace a file marked so; said before anything else, since the checks of
  // access below would take it for a want of permission.
  if ((InodeFlags(source_.FileDescriptor()) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    return Fail(CHECKING, B_FILE_IMMUTABLE);
  // The file is replaced, not written through: without this a user who may write the directory
  // but not the file could still rewrite it, and take it over. Its owner may, read-only or not:
  // they could make it writable anyway, and the new file keeps its mode.
  if (source_stat_.st_uid != ::geteuid() &&
      ::faccessat(dir_fd_, leaf_.c_str(), W_OK, AT_EACCESS) != 0)
    return Fail(CHECKING, errno == EACCES ? B_FILE_READ_ONLY : -errno);
  if (::faccessat(dir_fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) return Fail(CHECKING, -errno);
  // A directory marked append-only takes a new name but lets none be renamed or removed: the new
  // file could neither take the file's place nor go again. The system's own word for it is
  // EPERM, as the check above gives for an immutable directory. Where the directory cannot be
  // read for its flags, the rename itself says so later.
  const int directory = posix::Openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    const int directory_flags = InodeFlags(directory);
    posix::Close(directory);
    if ((directory_flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
      return Fail(CHECKING, -EPERM);
  }
  // A new file that could not keep the owner or group would hand the file over to this caller,
  // and would lose what only the owner can see: another program writing it.
  if (!CanGiveOwnerAndGroup(source_stat_)) return Fail(CHECKING, B_OWNER_NOT_KEPT);
  if (open_for_writing_elsewhere(source_.FileDescriptor()))
    return Fail(CHECKING, B_OPEN_FOR_WRITING);
  return B_OK;
}

void FileReplacement::LeaveTheTrash() {
  trash_.RemoveInfo();
  trash_status_ = B_NO_INIT;
}

status_t FileReplacement::FindTrash() {
  if (old_text_ == REMOVED) return B_OK;
  trash_status_ = trash_.Open(dir_fd_, path_);
  if (trash_status_ == B_OK) {
    // Known only once the old file is in it.
    trash_status_ = B_NO_INIT;
    return B_OK;
  }
  return old_text_ == TRASHED ? Fail(CHECKING, B_NO_TRASH) : B_OK;
}

status_t FileReplacement::Create() {
  if (source_.InitCheck() != B_OK || new_file_.IsOpen()) return Fail(CREATING, B_NO_INIT);
  struct stat tmp;
  const bool tmp_is_here = ::stat(TMP_DIRECTORY, &tmp) == 0 && S_ISDIR(tmp.st_mode) &&
                           tmp.st_dev == source_stat_.st_dev;
  if (tmp_is_here) {
    const status_t status = CreateIn(IN_TMP);
    if (status == B_OK || !TmpCannotTakeIt(status)) return status;
    // Not a failure of the replacement's: the file's own directory is the next place to try.
    failed_ = NO_FAILURE;
  }
  return CreateIn(BESIDE);
}

status_t FileReplacement::CreateIn(Place place) {
  TemporaryFile made;
  status_t status =
      place == IN_TMP ? made.Create(AT_FDCWD, TMP_DIRECTORY, TMP_PREFIX, g_nameless_allowed.load())
                    : made.Create(dir_fd_, ".", BESIDE_PREFIX, g_nameless_allowed.load());
  if (status != B_OK) return Fail(CREATING, status);
  const int fd = made.FileDescriptor();
  if (!made.Named()) {
    // Nobody can reach a nameless file: it gets the file's owner and group at once, before a
    // byte of it is written.
    struct stat st;
    status = posix::Fstat(fd, &st);
    if (status == B_OK && (st.st_uid != source_stat_.st_uid || st.st_gid != source_stat_.st_gid)) {
      status = posix::Fchown(fd, source_stat_.st_uid, source_stat_.st_gid);
    }
    if (status != B_OK) return Fail(CHECKING, status == -EPERM ? B_OWNER_NOT_KEPT : status);
  }
  CarryInodeFlags(source_flags_, fd, FLAGS_BEFORE_WRITING);
  new_file_ = std::move(made);
  place_ = place;
  return B_OK;
}

FileReplacement::Outcome FileReplacement::Replace(const ContentFunction& make) {
  if (source_.InitCheck() != B_OK) return Ended(Fail(OPENING, B_NO_INIT));
  status_t status = CheckReplaceable();
  if (status == B_OK) status = FindTrash();
  if (status == B_OK) status = Create();
  if (status == B_OK) status = WriteAndCommit(make);
  if (RoomRanOutInTmp(status)) {
    status = StartAgainBeside();
    if (status == B_OK) status = WriteAndCommit(make);
  }
  // No rename of this replacement's is coming any more: the folder's flush waits for it no longer.
  folder_ticket_.reset();
  if (status == B_KEEP_FILE) {
    new_file_.Discard();
    place_ = NOWHERE;
    return {B_KEEP_FILE, NO_FAILURE};
  }
  return Ended(status);
}

status_t FileReplacement::WriteAndCommit(const ContentFunction& make) {
  if (source_.Seek(0, SEEK_SET) != 0) return Fail(WRITING, B_ERROR);
  const status_t status = make(source_, new_file_.File());
  if (status == B_KEEP_FILE) return status;
  if (status != B_OK) return Fail(WRITING, status);
  return Commit();
}

bool FileReplacement::RoomRanOutInTmp(status_t error) const {
  return (error == -ENOSPC || error == -EDQUOT) && place_ == IN_TMP && !new_file_.Kept();
}

status_t FileReplacement::StartAgainBeside() {
  new_file_.Discard();
  place_ = NOWHERE;
  // Not a failure of the replacement's: the file's own directory is the next place to try.
  failed_ = NO_FAILURE;
  return CreateIn(BESIDE);
}

status_t FileReplacement::CheckUnchanged(bool leased) const {
  // Another program that wrote to it, replaced it or changed its metadata meanwhile must not
  // lose its work, and neither must one that would go on writing to the old file once the new
  // one has taken its name (a log being written, say).
  struct stat now;
  if (posix::Fstatat(dir_fd_, leaf_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != B_OK ||
      !SameVersion(source_stat_, now) ||
      (!leased && open_for_writing_elsewhere(source_.FileDescriptor()))) {
    return B_CHANGED_MEANWHILE;
  }
  return B_OK;
}

status_t FileReplacement::GiveMetadata() {
  // The content is complete before the mode is set: a write after it would clear set-id bits.
  // A change of owner clears a file capability, so the attributes come last.
  bool kept = false;
  const int fd = new_file_.FileDescriptor();
  status_t status = copy_owner_and_mode(fd, source_stat_, &kept);
  if (status != B_OK) return status;
  if (!kept) return B_OWNER_NOT_KEPT;
  status = copy_attributes(source_.FileDescriptor(), fd);
  if (status != B_OK) return status;
  CarryInodeFlags(source_flags_, fd, FLAGS_BEFORE_NAMING);
  return B_OK;
}

status_t FileReplacement::OpenDirectoryForSync() {
  if (sync_dir_fd_ >= 0 || sync_whole_file_system_) return B_OK;
  const int fd = posix::Openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -EACCES) {
    // A directory the caller may write but not read: the whole file system is flushed instead.
    sync_whole_file_system_ = true;
    return B_OK;
  }
  if (fd < 0) return fd;
  sync_dir_fd_ = fd;
  return B_OK;
}

status_t FileReplacement::SyncDirectory() {
  if (sync_whole_file_system_) {
    if (::syncfs(new_file_.FileDescriptor()) != 0) return -errno;
    return B_OK;
  }
  // Shared with the renames that other threads make in the folder meanwhile.
  return storage_internal::SyncFolderTogether(sync_dir_fd_, FolderOf(path_),
                                              folder_ticket_ ? &*folder_ticket_ : nullptr);
}

// The rename from /tmp would cross file systems: the content is copied into a new file beside
// the file, which then takes its place as if it had been made there.
status_t FileReplacement::CopyBeside() {
  TemporaryFile from = std::move(new_file_);
  place_ = NOWHERE;
  status_t status = CreateIn(BESIDE);
  if (status != B_OK) return status;
  BFile& source = from.File();
  BFile& copy = new_file_.File();
  if (source.Seek(0, SEEK_SET) != 0) status = B_ERROR;
  std::vector<char> block(FILE_BUFFER_SIZE);
  while (status == B_OK) {
    const ssize_t n = source.Read(block.data(), block.size());
    if (n < 0) status = static_cast<status_t>(n);
    if (n <= 0) break;
    const ssize_t written = copy.Write(block.data(), static_cast<size_t>(n));
    if (written != n) status = written < 0 ? static_cast<status_t>(written) : -EIO;
  }
  from.Discard();
  if (status == B_OK) status = copy.Flush();
  return status;
}

status_t FileReplacement::TryNameBeside(Step* step) {
  // A named file in /tmp has to stay private there: it moves beside the file under a hidden
  // name first, where it takes the file's metadata like any other new file.
  if (place_ == IN_TMP && new_file_.Named()) {
    *step = COMMITTING;
    const status_t status = new_file_.MoveTo(dir_fd_, BESIDE_PREFIX);
    if (status != B_OK) return status;
    place_ = BESIDE;
  }
  *step = WRITING;
  status_t status = GiveMetadata();
  if (status == B_OK) status = new_file_.File().Sync();
  if (status != B_OK || new_file_.Named()) return status;
  // A nameless file is reached by nobody until it has its metadata: only then is it named.
  *step = COMMITTING;
  AtStep(storage_testing::ReplaceStep::BEFORE_NAMING, new_file_.FileDescriptor());
  return new_file_.GiveName(dir_fd_, BESIDE_PREFIX);
}

status_t FileReplacement::NameBeside(Step* step) {
  status_t status = TryNameBeside(step);
  // /tmp on the file's file system but another mount of it (a bind mount, say): neither a
  // rename nor a link crosses that, and the content is copied.
  if (status == -EXDEV && place_ == IN_TMP) {
    *step = WRITING;
    status = CopyBeside();
    if (status == B_OK) status = TryNameBeside(step);
  }
  return status;
}

status_t FileReplacement::Commit() {
  if (!new_file_.IsOpen() || new_file_.Kept()) return Fail(COMMITTING, B_NO_INIT);
  status_t status = new_file_.File().Flush();
  if (status != B_OK) return Fail(WRITING, status);
  // Everything that can fail comes before the rename; after it only the flush of the directory
  // is left, whose failure is a step of its own.
  status = OpenDirectoryForSync();
  if (status != B_OK) return Fail(WRITING, status);
  Step step = WRITING;
  status = NameBeside(&step);
  if (status != B_OK) return Fail(step, status);
  status = TakeThePlace();
  if (status != B_OK) return Fail(COMMITTING, status);
  status = SyncDirectory();
  return status == B_OK ? B_OK : Fail(CONFIRMING, status);
}

status_t FileReplacement::TakeThePlace() {
  const int source_fd = source_.FileDescriptor();
  bool writers = false;
  // Held from the last check to after the rename: a writer that opens the file in between is
  // seen, and waits until the old file has its name back.
  const bool leased = TakeLease(source_fd, &writers);
  if (writers) return B_CHANGED_MEANWHILE;
  status_t status = CheckUnchanged(leased);
  if (status != B_OK) {
    if (leased) GiveLeaseBack(source_fd);
    return status;
  }
  AtStep(storage_testing::ReplaceStep::BEFORE_RENAME, new_file_.FileDescriptor());
  // The old file gets a second, hidden name, through which it can take its name back; the new
  // file then moves over the name, so that the name itself never goes away (a folder watcher,
  // such as a file manager's view, sees the file changed, not removed and another one made).
  storage_internal::SecondName old_name;
  const bool to_trash = trash_.IsOpen();
  if ((leased || to_trash) && g_second_names_allowed.load()) {
    const status_t linked = old_name.Link(source_fd, dir_fd_, BESIDE_PREFIX);
    if (to_trash) trash_status_ = linked;
  } else if (to_trash) {
    trash_status_ = -EOPNOTSUPP;
  }
  // The old file goes into the Trash while it still has its own name too: where anything after
  // fails, it is still there, and the entry leaves the Trash again.
  if (to_trash && old_name.Linked()) trash_status_ = trash_.Put(&old_name);
  if (old_text_ == TRASHED && trash_status_ != B_OK) {
    if (leased) GiveLeaseBack(source_fd);
    return B_NO_TRASH;
  }
  // Without a second name (a file system without hard links, or no lease to watch with) there
  // is no way back: the lease is checked up to a plain rename instead.
  if (leased && !old_name.Linked() && LeaseBroken(source_fd)) {
    status = B_CHANGED_MEANWHILE;
  } else {
    status = posix::Renameat(new_file_.Folder(), new_file_.Name().c_str(), dir_fd_, leaf_.c_str());
  }
  const bool trashed = to_trash && trash_status_ == B_OK;
  if (status == B_OK) {
    new_file_.Keep();
    if (leased && old_name.Linked() && LeaseBroken(source_fd)) {
      // The old file takes its name back before the writer, waiting on the lease, goes on; the
      // new file, replaced in turn, is gone with it.
      status = old_name.MoveTo(dir_fd_, leaf_.c_str());
      if (status == B_OK) {
        status = B_CHANGED_MEANWHILE;
        if (trashed) LeaveTheTrash();
      } else if (trashed) {
        // The new file stays in place and the old one in the Trash, where it can be restored.
        trash_.Keep(&old_name);
      } else {
        // The new file stays in place and the old one under the hidden name, never removed.
        old_name.Abandon();
      }
    } else if (trashed) {
      trash_.Keep(&old_name);
    }
  } else if (trashed) {
    // The old file keeps its own name: its entry in the Trash goes again with old_name.
    LeaveTheTrash();
  }
  if (leased) GiveLeaseBack(source_fd);
  return status;  // a second name left is removed with old_name, after the lease
}

status_t give_name_of_file(const BEntry& converted, const BEntry& other, dev_t device,
                           ino_t inode) {
  if (converted.InitCheck() != B_OK) return converted.InitCheck();
  if (other.InitCheck() != B_OK) return other.InitCheck();
  ResolvedPath from;
  status_t status = resolve_path(converted.AbsolutePath().c_str(), &from);
  if (status != B_OK) return status;
  ResolvedPath to;
  status = resolve_path(other.AbsolutePath().c_str(), &to);
  if (status != B_OK) {
    posix::Close(from.directory_fd);
    return status;
  }
  // The file as found, through a descriptor of its own, so that the name given is that of what
  // was checked.
  const int fd = from.leaf.empty() ? -ENOENT
                                   : posix::Openat(from.directory_fd, from.leaf.c_str(),
                                                   O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat file_stat = {};
  if (fd < 0) {
    status = fd;
  } else if (posix::Fstat(fd, &file_stat) != B_OK || !S_ISREG(file_stat.st_mode) ||
             file_stat.st_ino != from.entry_stat.st_ino) {
    status = B_CHANGED_MEANWHILE;
  } else if (to.leaf.empty() || !S_ISREG(to.entry_stat.st_mode) ||
             to.entry_stat.st_dev != device || to.entry_stat.st_ino != inode) {
    status = B_CHANGED_MEANWHILE;
  } else if (file_stat.st_dev != device) {
    status = -EXDEV;
  }
  if (status == B_OK) {
    storage_internal::SecondName name;
    status = name.Link(fd, to.directory_fd, BESIDE_PREFIX);
    struct stat now;
    if (status == B_OK &&
        (posix::Fstatat(to.directory_fd, to.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != B_OK ||
         now.st_dev != device || now.st_ino != inode)) {
      status = B_CHANGED_MEANWHILE;
    }
    if (status == B_OK) status = name.MoveTo(to.directory_fd, to.leaf.c_str());
    if (status == B_OK) {
      const int folder = posix::Openat(to.directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0 || posix::Fsync(folder) != B_OK) status = B_UNCONFIRMED;
      if (folder >= 0) posix::Close(folder);
    }
  }
  if (fd >= 0) posix::Close(fd);
  posix::Close(from.directory_fd);
  posix::Close(to.directory_fd);
  return status;
}

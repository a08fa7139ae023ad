/*
 * Turns a path or an entry_ref into one stored absolute path and runs the entry operations on it.
 * Both forms of SetTo end in the one taking a path, where the directory part is resolved and must
 * exist, while the leaf may name something not there yet. No descriptor is kept between calls, so
 * queries and changes see whatever lies at path_ at that moment. A failed SetTo leaves path_ empty
 * and its error in status_, which is checked before path_ is used.
 */
#include "platform/storage/Entry.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/storage/Path.h"
#include "platform/storage/Posix.h"
#include "platform/storage/Resolve.h"

namespace {

// The canonical absolute path of what an existing absolute path leads to. A link planted by
// another user on the way is not followed (B_LINK_NOT_TRUSTED).
status_t Canonical(const std::string& path, std::string* out, bool directory = false) {
  ResolvedPath resolved;
  const status_t status = resolve_path(path.c_str(), &resolved);
  if (status != B_OK) return status;
  // Only the path and the stat are wanted here; closing before the directory check keeps its early
  // return from leaking the descriptor.
  posix::Close(resolved.directory_fd);
  if (directory && !S_ISDIR(resolved.entry_stat.st_mode)) return -ENOTDIR;
  *out = resolved.path;
  return B_OK;
}

status_t CanonicalDirectory(const std::string& dir, std::string* out) {
  return Canonical(dir, out, true);
}

// The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
std::string Join(const std::string& dir, const std::string& leaf) {
  if (dir == "/") return "/" + leaf;
  return dir + "/" + leaf;
}

// Makes path absolute with a canonical directory part, keeping the leaf as it is so that a link
// stays a link.
status_t Absolute(const char* path, std::string* out) {
  if (path == nullptr || path[0] == '\0') return B_BAD_VALUE;
  std::string p = path;
  if (p[0] != '/') {
    // getcwd with a null buffer allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return -errno;
    p = std::string(cwd.get()) + "/" + p;
  }
  // "name/" names a directory: a file of that name is not what the caller asked for.
  const bool names_directory = p.size() > 1 && p.back() == '/';
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // stat follows links, so a link to a directory passes; a name that does not exist passes too.
  if (names_directory) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return -ENOTDIR;
  }
  if (p == "/") {
    *out = p;
    return B_OK;
  }
  size_t slash = p.rfind('/');
  std::string dir = slash == 0 ? "/" : p.substr(0, slash);
  std::string leaf = p.substr(slash + 1);
  // These leaves name a directory rather than an entry in one, so the whole path is resolved:
  // "/a/b/.." becomes "/a" when b is a plain directory.
  if (leaf == "." || leaf == "..") return CanonicalDirectory(p, out);
  if (leaf.size() > NAME_MAX) return -ENAMETOOLONG;
  std::string real_dir;
  status_t status = CanonicalDirectory(dir, &real_dir);
  if (status != B_OK) return status;
  *out = Join(real_dir, leaf);
  return B_OK;
}

}  // namespace

status_t get_ref_for_path(const char* path, entry_ref* ref) {
  BEntry entry(path, false);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  return entry.GetRef(ref);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) { SetTo(ref, traverse); }
BEntry::BEntry(const char* path, bool traverse) { SetTo(path, traverse); }

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
  if (ref == nullptr || ref->directory_path.empty() || ref->name.empty()) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  std::string path = Join(ref->directory_path, ref->name);
  return SetTo(path.c_str(), traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse) {
  Unset();
  std::string absolute;
  status_t status = Absolute(path, &absolute);
  if (status != B_OK) return status_ = status;
  // The directory part is already canonical, so only a link at the leaf needs resolving. A missing
  // leaf fails the lstat and is kept as it is.
  if (traverse) {
    struct stat st;
    if (posix::Lstat(absolute.c_str(), &st) == B_OK && S_ISLNK(st.st_mode)) {
      std::string real;
      status = Canonical(absolute, &real);
      if (status != B_OK) return status_ = status;
      absolute = real;
    }
  }
  path_ = absolute;
  return status_ = B_OK;
}

void BEntry::Unset() {
  path_.clear();
  status_ = B_NO_INIT;
}

status_t BEntry::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  return posix::Lstat(path_.c_str(), st);
}

// Uses lstat, so a dangling link exists; any failure of the lstat reads as false.
bool BEntry::Exists() const {
  struct stat st;
  return GetStat(&st) == B_OK;
}

bool BEntry::IsDirectory() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}

bool BEntry::IsSymLink() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}

status_t BEntry::GetName(char* name) const {
  if (name == nullptr) return B_BAD_VALUE;
  name[0] = '\0';
  if (status_ != B_OK) return status_;
  // An initialised path_ is absolute, so strrchr finds a slash.
  const char* leaf = path_ == "/" ? "/" : std::strrchr(path_.c_str(), '/') + 1;
  size_t len = std::strlen(leaf);
  if (len > B_FILE_NAME_LENGTH - 1) len = B_FILE_NAME_LENGTH - 1;
  std::memcpy(name, leaf, len);
  name[len] = '\0';
  return B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
  if (path == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) {
    path->Unset();
    return status_;
  }
  return path->SetTo(path_.c_str());
}

// For the root both directory and name become "/"; SetTo joins them to "//", which Absolute trims
// back to "/". On failure *ref is left untouched.
status_t BEntry::GetRef(entry_ref* ref) const {
  if (ref == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  size_t slash = path_.rfind('/');
  std::string dir = slash == 0 ? "/" : path_.substr(0, slash);
  struct stat st;
  const status_t status = posix::Fstatat(AT_FDCWD, dir.c_str(), &st, 0);
  if (status != B_OK) return status;
  ref->device = st.st_dev;
  ref->directory = st.st_ino;
  ref->directory_path = dir;
  ref->name = path_ == "/" ? "/" : path_.substr(slash + 1);
  return B_OK;
}

status_t BEntry::Rename(const char* path, bool clobber) {
  if (status_ != B_OK) return status_;
  std::string target;
  status_t status = Absolute(path, &target);
  if (status != B_OK) return status;
  // RENAME_NOREPLACE makes the existence check and the move one step, so an entry created in
  // between is not overwritten.
  int rc = clobber ? ::rename(path_.c_str(), target.c_str())
                   : ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(),
                                 RENAME_NOREPLACE);
  if (rc != 0) return -errno;
  // Updated only after success: a failed move leaves the object naming the old place.
  path_ = target;
  return B_OK;
}

status_t BEntry::Remove() {
  if (status_ != B_OK) return status_;
  if (::unlink(path_.c_str()) == 0) return B_OK;
  // Linux unlink reports EISDIR for a directory. If rmdir then fails, its own errno is returned,
  // such as ENOTEMPTY.
  if (errno == EISDIR && ::rmdir(path_.c_str()) == 0) return B_OK;
  return -errno;
}

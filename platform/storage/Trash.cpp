#include "platform/storage/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/storage/FolderSync.h"
#include "platform/storage/Posix.h"
#include "platform/storage/TemporaryFile.h"

namespace storage_internal {
namespace {

constexpr char INFO_SUFFIX[] = ".trashinfo";
constexpr size_t NAME_MAX_BYTES = 255;
// Names taken in the Trash already are skipped, this many times at most.
constexpr int MOST_NAME_ATTEMPTS = 1000;

// Which file system and which mount of it a descriptor is on. Two descriptors on the same file
// system but different mounts of it (a bind mount) cannot rename between them.
struct MountId {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t mount = 0;
  bool has_mount = false;
};

status_t MountOf(int fd, MountId* id) {
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) != 0) return -errno;
  id->device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
  id->inode = st.stx_ino;
  id->has_mount = (st.stx_mask & STATX_MNT_ID) != 0;
  id->mount = st.stx_mnt_id;
  return B_OK;
}

bool SameMount(const MountId& a, const MountId& b) {
  if (a.device != b.device) return false;
  return !a.has_mount || !b.has_mount || a.mount == b.mount;
}

// The folder that holds the home Trash: $XDG_DATA_HOME where it is an absolute path (a relative
// one is to be ignored), else ~/.local/share. Empty where there is no home.
std::string DataHome() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  std::string home;
  if (const char* from_environment = std::getenv("HOME"); from_environment != nullptr) {
    home = from_environment;
  }
  if (home.empty() || home[0] != '/') {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return "";
    }
    home = found->pw_dir;
  }
  return home + "/.local/share";
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The mount of the deepest folder of `path` that exists.
status_t MountOfNearest(const std::string& path, MountId* id) {
  std::vector<std::string> parts = Components(path);
  for (size_t count = parts.size() + 1; count-- > 0;) {
    std::string prefix;
    for (size_t i = 0; i < count; ++i) prefix += "/" + parts[i];
    if (prefix.empty()) prefix = "/";
    const int fd = posix::Open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    const status_t status = MountOf(fd, id);
    posix::Close(fd);
    return status;
  }
  return -ENOENT;
}

// Opens the folder `name` in the folder open at `at`, making it with mode 0700 where it is
// missing: it must be a folder of the caller's own and not a link.
int OwnFolder(int at, const char* name) {
  bool made = false;
  if (::mkdirat(at, name, 0700) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    return -errno;
  }
  // Made with the umask's say: the Trash is the user's alone whatever the umask.
  if (made && ::fchmodat(at, name, 0700, 0) != 0) return -errno;
  const int fd = posix::Openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat st;
  status_t status = posix::Fstat(fd, &st);
  if (status == B_OK && st.st_uid != ::geteuid()) status = -EPERM;
  if (status != B_OK) {
    posix::Close(fd);
    return status;
  }
  return fd;
}

// Opens (making them where missing) every folder of the absolute `path`, the last one with
// OwnFolder; the folders on the way may be links (a home whose .local is one, say).
int MakeFolders(const std::string& path) {
  // Mostly there already: opened at once, and made only where it is not.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const int parent = posix::Open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      const int fd = OwnFolder(parent, path.c_str() + slash + 1);
      posix::Close(parent);
      if (fd >= 0) return fd;
    }
  }
  int at = posix::Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return at;
  std::vector<std::string> parts = Components(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    int next;
    if (i + 1 == parts.size()) {
      next = OwnFolder(at, parts[i].c_str());
    } else {
      if (::mkdirat(at, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
        next = -errno;
      } else {
        next = posix::Openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
    }
    posix::Close(at);
    if (next < 0) return next;
    at = next;
  }
  return at;
}

std::string WithoutLast(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string EncodeTrashPath(const std::string& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += HEX[c >> 4];
      encoded += HEX[c & 0xF];
    }
  }
  return encoded;
}

std::string TrashName(const std::string& leaf, int attempt) {
  std::string stem = leaf;
  std::string extension;
  const size_t dot = leaf.rfind('.');
  // A dot at the start makes a hidden name, not an extension; a long tail is no extension either.
  if (dot != std::string::npos && dot > 0 && leaf.size() - dot <= 32) {
    stem = leaf.substr(0, dot);
    extension = leaf.substr(dot);
  }
  const std::string number = attempt == 0 ? "" : "." + std::to_string(attempt + 1);
  const size_t room = NAME_MAX_BYTES - (sizeof INFO_SUFFIX - 1);
  const size_t fixed = number.size() + extension.size();
  if (stem.size() + fixed > room) {
    size_t keep = room > fixed ? room - fixed : 0;
    // Never in the middle of a UTF-8 character: its continuation bytes go with it.
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
  }
  return stem + number + extension;
}

Trash::~Trash() {
  if (info_written_) RemoveInfo();
  Close();
}

void Trash::Close() {
  if (files_fd_ >= 0) posix::Close(files_fd_);
  if (info_fd_ >= 0) posix::Close(info_fd_);
  files_fd_ = -1;
  info_fd_ = -1;
}

status_t Trash::Open(int dir_fd, const std::string& path) {
  if (path.empty() || path[0] != '/' || path == "/") return B_BAD_VALUE;
  Close();
  const std::string folder_path = WithoutLast(path);
  const size_t slash = path.rfind('/');
  leaf_ = path.substr(slash + 1);
  MountId file_mount;
  status_t status = MountOf(dir_fd, &file_mount);
  if (status != B_OK) return status;

  int trash_fd = -1;
  const std::string data_home = DataHome();
  MountId home_mount;
  if (!data_home.empty() && MountOfNearest(data_home + "/Trash", &home_mount) == B_OK &&
      SameMount(home_mount, file_mount)) {
    trash_fd = MakeFolders(data_home + "/Trash");
    MountId made;
    if (trash_fd >= 0 && (MountOf(trash_fd, &made) != B_OK || !SameMount(made, file_mount))) {
      // A Trash of its own mount: the file could not be moved into it in one rename.
      posix::Close(trash_fd);
      trash_fd = -EXDEV;
    }
    if (trash_fd < 0) return trash_fd;
    folder_ = data_home + "/Trash";
    original_ = path;
  } else {
    // The top folder of the file's mount: up from its folder while the mount stays the same.
    int top = posix::Openat(dir_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return top;
    size_t levels = 0;
    for (;;) {
      const int parent = posix::Openat(top, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) break;
      MountId here, above;
      if (MountOf(top, &here) != B_OK || MountOf(parent, &above) != B_OK ||
          !SameMount(here, above) || (here.inode == above.inode && here.device == above.device)) {
        posix::Close(parent);
        break;
      }
      posix::Close(top);
      top = parent;
      ++levels;
    }
    std::vector<std::string> parts = Components(folder_path);
    if (levels > parts.size()) {
      posix::Close(top);
      return B_BAD_VALUE;
    }
    std::string top_path;
    for (size_t i = 0; i + levels < parts.size(); ++i) top_path += "/" + parts[i];
    std::string relative;
    for (size_t i = parts.size() - levels; i < parts.size(); ++i) relative += parts[i] + "/";
    original_ = relative + leaf_;
    const std::string uid = std::to_string(::geteuid());
    // "$topdir/.Trash", made by the administrator, is shared: only with the sticky bit, which
    // keeps each user's folder their own, and never through a link.
    struct stat shared;
    if (posix::Fstatat(top, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == B_OK &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
      const int shared_fd =
          posix::Openat(top, ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened;
      if (shared_fd >= 0 && posix::Fstat(shared_fd, &opened) == B_OK &&
          opened.st_ino == shared.st_ino && opened.st_dev == shared.st_dev &&
          (opened.st_mode & S_ISVTX) != 0) {
        trash_fd = OwnFolder(shared_fd, uid.c_str());
        if (trash_fd >= 0) folder_ = (top_path.empty() ? "" : top_path) + "/.Trash/" + uid;
      }
      if (shared_fd >= 0) posix::Close(shared_fd);
    }
    if (trash_fd < 0) {
      const std::string own = ".Trash-" + uid;
      trash_fd = OwnFolder(top, own.c_str());
      if (trash_fd >= 0) folder_ = top_path + "/" + own;
    }
    posix::Close(top);
    if (trash_fd < 0) return trash_fd;
  }
  const int files = OwnFolder(trash_fd, "files");
  const int info = files < 0 ? files : OwnFolder(trash_fd, "info");
  posix::Close(trash_fd);
  if (info < 0) {
    if (files >= 0) posix::Close(files);
    return info;
  }
  files_fd_ = files;
  info_fd_ = info;
  return B_OK;
}

std::string Trash::InfoText() const {
  const time_t now = ::time(nullptr);
  struct tm local;
  char date[32] = "";
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + EncodeTrashPath(original_) + "\nDeletionDate=" + date + "\n";
}

status_t Trash::Put(SecondName* second_name) {
  if (!IsOpen() || info_written_ || second_name == nullptr || !second_name->Linked())
    return B_NO_INIT;
  const std::string text = InfoText();
  status_t status = -EEXIST;
  for (int attempt = 0; attempt < MOST_NAME_ATTEMPTS && status == -EEXIST; ++attempt) {
    const std::string name = TrashName(leaf_, attempt);
    const std::string info = name + INFO_SUFFIX;
    // The info entry is made first and exclusively: two programs trashing files of one name at
    // once each get a name of their own.
    const int fd = posix::Openat(info_fd_, info.c_str(),
                                 O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      status = fd;
      continue;
    }
    const ssize_t written = posix::WriteAll(fd, text.data(), text.size());
    status = written == static_cast<ssize_t>(text.size()) ? B_OK
             : written < 0                                ? static_cast<status_t>(written)
                                                          : -EIO;
    // On the disk before the file can be found in the Trash: never an entry without its text.
    if (status == B_OK) status = posix::Fsync(fd);
    const status_t closed = posix::Close(fd);
    if (status == B_OK) status = closed;
    if (status == B_OK) status = second_name->MoveNoReplace(files_fd_, name);
    if (status != B_OK) {
      // A file of that name without an info entry is another's leftover: the next name.
      posix::Unlinkat(info_fd_, info.c_str());
      continue;
    }
    // Both entries on the disk before the caller's file is replaced, which may leave the old
    // text no other name; where that cannot be confirmed, the entry leaves the Trash again (the
    // second name goes back with the caller).
    status = SyncFolders();
    if (status != B_OK) {
      posix::Unlinkat(info_fd_, info.c_str());
      return status;
    }
    entry_name_ = name;
    info_written_ = true;
  }
  return status;
}

status_t Trash::SyncFolders() const {
  for (const auto& [fd, name] : {std::pair{files_fd_, "files"}, std::pair{info_fd_, "info"}}) {
    // The folders are held as O_PATH descriptors, which cannot be flushed.
    const int readable = posix::Openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return readable;
    const status_t status = SyncFolderTogether(readable, folder_ + "/" + name);
    posix::Close(readable);
    if (status != B_OK) return status;
  }
  return B_OK;
}

void Trash::Keep(SecondName* second_name) {
  if (!info_written_) return;
  info_written_ = false;
  if (second_name != nullptr) second_name->Abandon();
}

void Trash::RemoveInfo() {
  if (!info_written_) return;
  info_written_ = false;
  const std::string info = entry_name_ + INFO_SUFFIX;
  posix::Unlinkat(info_fd_, info.c_str());
}

}  // namespace storage_internal

#include "platform/storage/Resolve.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/storage/Posix.h"

namespace {

constexpr int MOST_LINKS = 40;

// Empty parts are kept: "/a/" gives "", "a" and "". The last one makes Step enter "a", so "/file/"
// fails with -ENOTDIR instead of resolving to the file.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    components.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

// Where a walk stands: the directory reached (O_PATH), the names that lead to it, and the entry
// found last in it, not yet known to be a directory that the walk goes on into (leaf_fd -1 when
// the walk stands on the directory itself).
struct Walk {
  int dir_fd = -1;
  std::vector<std::string> names;
  int leaf_fd = -1;
  std::string leaf;
  struct stat leaf_stat = {};
  // Counted over the whole walk, nested links included, so it also bounds how deep Step can call
  // itself.
  int links = 0;

  ~Walk() {
    if (leaf_fd >= 0) posix::Close(leaf_fd);
    if (dir_fd >= 0) posix::Close(dir_fd);
  }

  // Makes the entry found last the directory to go on from.
  status_t Enter() {
    if (leaf_fd < 0) return B_OK;
    if (!S_ISDIR(leaf_stat.st_mode)) return -ENOTDIR;
    posix::Close(dir_fd);
    dir_fd = leaf_fd;
    leaf_fd = -1;
    names.push_back(leaf);
    leaf.clear();
    return B_OK;
  }

  status_t StartAtRoot() {
    const int root = posix::Open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return root;
    if (leaf_fd >= 0) posix::Close(leaf_fd);
    leaf_fd = -1;
    leaf.clear();
    if (dir_fd >= 0) posix::Close(dir_fd);
    dir_fd = root;
    names.clear();
    return B_OK;
  }

  status_t Step(const std::string& name) {
    status_t status = Enter();
    if (status != B_OK || name.empty() || name == ".") return status;
    if (name == "..") {
      const int up = posix::Openat(dir_fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return up;
      posix::Close(dir_fd);
      dir_fd = up;
      if (!names.empty()) names.pop_back();
      return B_OK;
    }
    const int fd = posix::Openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fd;
    struct stat st;
    status = posix::Fstat(fd, &st);
    if (status != B_OK) {
      posix::Close(fd);
      return status;
    }
    if (!S_ISLNK(st.st_mode)) {
      leaf_fd = fd;
      leaf = name;
      leaf_stat = st;
      return B_OK;
    }
    // The link's own target, read through the descriptor of the very link that was checked.
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
    const int error = errno;
    posix::Close(fd);
    if (length < 0) return -error;
    if (static_cast<size_t>(length) >= target.size()) return -ENAMETOOLONG;
    if (++links > MOST_LINKS) return -ELOOP;
    target.resize(static_cast<size_t>(length));
    if (target.empty()) return -ENOENT;
    if (target[0] == '/') {
      status = StartAtRoot();
      if (status != B_OK) return status;
    }
    for (const std::string& part : Components(target)) {
      status = Step(part);
      if (status != B_OK) return status;
    }
    struct stat points_to = leaf_stat;
    if (leaf_fd < 0) {
      status = posix::Fstat(dir_fd, &points_to);
      if (status != B_OK) return status;
    }
    // Root's links are trusted too: root may replace any file anyway, and systems keep such links
    // on everyone's way (/home on image-based systems, /proc/self).
    if (st.st_uid != ::geteuid() && st.st_uid != 0 && st.st_uid != points_to.st_uid)
      return B_LINK_NOT_TRUSTED;
    return B_OK;
  }
};

// The folders resolved so far, by the path that named them (all but its last component), each
// with a descriptor of its own (O_PATH) and the names that lead to it without links.
class FolderCache {
 public:
  static constexpr size_t MOST_FOLDERS = 512;

  // A walk standing on the folder `folder`, where it is kept.
  bool StartAt(const std::string& folder, Walk* walk) {
    if (!kept_.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mutex_);
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return false;
    const int fd = ::fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    walk->dir_fd = fd;
    walk->names = found->second.names;
    return true;
  }

  void Keep(const std::string& folder, const Walk& walk) {
    if (!kept_.load(std::memory_order_relaxed) || walk.dir_fd < 0) return;
    std::lock_guard lock(mutex_);
    if (folders_.count(folder) != 0) return;
    const int fd = ::fcntl(walk.dir_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    if (order_.size() >= MOST_FOLDERS) {
      const auto oldest = folders_.find(order_.front());
      posix::Close(oldest->second.fd);
      folders_.erase(oldest);
      order_.pop_front();
    }
    folders_.emplace(folder, Folder{fd, walk.names});
    order_.push_back(folder);
  }

  void SetKept(bool kept) {
    std::lock_guard lock(mutex_);
    kept_ = kept;
    if (kept) return;
    for (auto& [name, folder] : folders_) posix::Close(folder.fd);
    folders_.clear();
    order_.clear();
  }

 private:
  struct Folder {
    int fd;
    std::vector<std::string> names;
  };
  std::atomic<bool> kept_{false};
  std::mutex mutex_;
  std::unordered_map<std::string, Folder> folders_;
  std::deque<std::string> order_;
};

FolderCache& Cache() {
  static FolderCache cache;
  return cache;
}

}  // namespace

void set_folder_cache(bool kept) { Cache().SetKept(kept); }

status_t resolve_path(const char* path, ResolvedPath* out) {
  if (path == nullptr || path[0] != '/' || out == nullptr) return B_BAD_VALUE;
  Walk walk;
  status_t status = B_OK;
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  // The folder part, where the last component names an entry in it (not "." or "..").
  const std::string last = whole.substr(slash + 1);
  const bool in_folder = slash > 0 && !last.empty() && last != "." && last != "..";
  const std::string folder = in_folder ? whole.substr(0, slash) : std::string();
  if (in_folder && Cache().StartAt(folder, &walk)) {
    status = walk.Step(last);
    if (status != B_OK) return status;
  } else {
    status = walk.StartAtRoot();
    if (status != B_OK) return status;
    const std::vector<std::string> components = Components(whole);
    for (size_t i = 0; i < components.size(); ++i) {
      if (in_folder && i + 1 == components.size()) {
        // Standing on the folder: kept before its last entry is looked up.
        status = walk.Enter();
        if (status != B_OK) return status;
        Cache().Keep(folder, walk);
      }
      status = walk.Step(components[i]);
      if (status != B_OK) return status;
    }
  }
  ResolvedPath resolved;
  for (const std::string& name : walk.names) resolved.path += "/" + name;
  if (walk.leaf_fd >= 0) {
    resolved.path += "/" + walk.leaf;
    resolved.leaf = walk.leaf;
    resolved.entry_stat = walk.leaf_stat;
  } else {
    status = posix::Fstat(walk.dir_fd, &resolved.entry_stat);
    if (status != B_OK) return status;
  }
  if (resolved.path.empty()) resolved.path = "/";
  resolved.directory_fd = walk.dir_fd;
  walk.dir_fd = -1;
  *out = std::move(resolved);
  return B_OK;
}

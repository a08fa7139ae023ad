#include "platform/storage/Resolve.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/storage/Posix.h"

namespace {

constexpr int MOST_LINKS = 40;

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

}  // namespace

status_t resolve_path(const char* path, ResolvedPath* out) {
  if (path == nullptr || path[0] != '/' || out == nullptr) return B_BAD_VALUE;
  Walk walk;
  status_t status = walk.StartAtRoot();
  if (status != B_OK) return status;
  for (const std::string& part : Components(path)) {
    status = walk.Step(part);
    if (status != B_OK) return status;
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

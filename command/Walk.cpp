#include "command/Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/storage/Posix.h"

namespace {

std::string Joined(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// 0, or -1 with errno set.
int Stat(const char* path, struct stat* st, bool follow) {
  const status_t status = posix::Fstatat(AT_FDCWD, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (status == B_OK) return 0;
  errno = -status;
  return -1;
}

// The names in a folder other than "." and "..", in byte order; false with errno set when it
// cannot be read.
bool NamesIn(const std::string& folder, std::vector<std::string>* names) {
  const int fd = posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    errno = -fd;
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(entry->d_name);
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  if (saved != 0) return false;
  std::sort(names->begin(), names->end());
  return true;
}

void WalkFolder(const std::string& folder, WalkResult* result) {
  std::vector<std::string> names;
  if (!NamesIn(folder, &names)) {
    result->problems.push_back({folder, std::string("cannot be read: ") + std::strerror(errno)});
    return;
  }
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    const std::string path = Joined(folder, name.c_str());
    struct stat st;
    if (Stat(path.c_str(), &st, false) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(path);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // Followed only to a file: a link to a folder could lead round in a circle or out of the
      // tree.
      if (Stat(path.c_str(), &st, true) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    result->files.push_back({path, static_cast<int64_t>(st.st_size)});
  }
  for (const std::string& path : folders) WalkFolder(path, result);
}

}  // namespace

WalkResult Walk(const std::vector<std::string>& paths, bool recursive) {
  WalkResult result;
  for (const std::string& path : paths) {
    struct stat st;
    if (Stat(path.c_str(), &st, true) != 0) {
      // A link to nothing is listed, so that the conversion names it as it names any file that
      // cannot be opened.
      if (errno == ENOENT && Stat(path.c_str(), &st, false) == 0) {
        result.files.push_back({path, 0});
        continue;
      }
      result.problems.push_back({path, std::strerror(errno)});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      result.files.push_back({path, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0});
      continue;
    }
    if (!recursive) {
      result.problems.push_back({path, "is a folder (-r walks folders)"});
      continue;
    }
    WalkFolder(path, &result);
  }
  return result;
}

// Inode flags for tests: set and cleared with the chattr tool on the machine's own file system,
// read back with the system call that lsattr uses, and an immutable or append-only file made
// removable again however a test ends.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/Child.h"

namespace test_support {

inline constexpr char CHATTR[] = "/usr/bin/chattr";

// Runs chattr with `change` ("+d", "-i") on path: true when the file system took it; otherwise
// *why (may be null) holds what chattr said.
inline bool Chattr(const std::string& change, const std::string& path, std::string* why = nullptr) {
  if (::access(CHATTR, X_OK) != 0) {
    if (why != nullptr) *why = std::string(CHATTR) + " is not installed";
    return false;
  }
  test_child::Result result =
      test_child::Run({CHATTR, change, path}, test_child::Environment());
  if (result.exit_code == 0) return true;
  if (why != nullptr) *why = "chattr " + change + ": " + result.err;
  return false;
}

// The file's inode flags, or -1 when they cannot be read.
inline int InodeFlagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = 0;
  const int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  ::close(fd);
  return rc == 0 ? flags : -1;
}

// Clears +i and +a from the files when it goes, so that their scratch folder can be removed.
class FlagsCleared {
 public:
  explicit FlagsCleared(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~FlagsCleared() {
    for (const std::string& path : paths_) {
      if (::access(path.c_str(), F_OK) == 0) Chattr("-ia", path);
    }
  }
  FlagsCleared(const FlagsCleared&) = delete;
  FlagsCleared& operator=(const FlagsCleared&) = delete;

 private:
  std::vector<std::string> paths_;
};

}  // namespace test_support

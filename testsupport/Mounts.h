// Mounts for the tests of files on other file systems, of a small, full or read-only /tmp, and
// the questions such a test asks: where a file is, and on which file system.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace test_support {

// A small tmpfs mounted at `where` (made for it) for the life of the object.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& where, const char* size) : where_(where) {
    if (::mkdir(where.c_str(), 0755) != 0) return;
    std::string options = std::string("size=") + size + ",mode=0755";
    mounted_ = ::mount("none", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = errno;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  std::string why() const { return std::strerror(error_); }

 private:
  std::string where_;
  bool mounted_ = false;
  int error_ = 0;
};

// Runs body in a child process with a private view of the mounts, and returns its exit status;
// -1 when the child could not get one (no privilege, say) or died.
inline int InPrivateMounts(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(255);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(255);
    ::_exit(body() & 0xff);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

// Whether the file open at fd is (or, nameless, was made) in /tmp.
inline bool InTmp(int fd) {
  char link[64], target[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 5 && std::strncmp(target, "/tmp/", 5) == 0;
}

// Whether the path lies on the file system that holds /tmp.
inline bool OnTheFileSystemOfTmp(const std::string& path) {
  struct stat tmp, here;
  return ::stat("/tmp", &tmp) == 0 && ::stat(path.c_str(), &here) == 0 &&
         tmp.st_dev == here.st_dev;
}

}  // namespace test_support

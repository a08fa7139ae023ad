// Helpers for tests that work on real files: a scratch directory removed at the end (and a
// fixture that holds one), whole-file reads and writes, another program's append, the temporary
// files a process has left in /tmp, and running a piece of a test, or a copy of a program, as an
// unprivileged user.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

// The account that tests drop to when they must not be root (permission checks).
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Owners, groups and modes that a file keeps when it is copied or replaced: root's, another
// user's, with the set-user-id bit, with the set-group-id bit and another group, and readable by
// its owner alone. Giving a file to another owner needs root.
struct OwnerAndMode {
  mode_t mode;
  uid_t uid;
  gid_t gid;
};
inline constexpr OwnerAndMode OWNERS_AND_MODES[] = {
    {0644, 0, 0},
    {0640, NOBODY, NOGROUP},
    {04755, NOBODY, NOGROUP},
    {02750, 0, NOGROUP},
    {02640, 0, NOGROUP},
    {0400, NOBODY, 0},
};

class ScratchDir {
 public:
  explicit ScratchDir(const char* base = "/tmp") {
    std::string pattern = std::string(base) + "/quillbyte-test.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Make everything removable again whatever a test did to the permissions.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string File(const std::string& leaf) const { return path_ + "/" + leaf; }
  // Writes a file of that leaf name holding content, and returns its path.
  std::string Put(const std::string& leaf, const std::string& content) const;

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

inline std::string ScratchDir::Put(const std::string& leaf, const std::string& content) const {
  const std::string path = File(leaf);
  EXPECT_TRUE(WriteFile(path, content)) << path;
  return path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends text to the file at path through a descriptor of its own, as another program would
// while the file is being converted; a failure fails the test.
inline void AppendAsAnotherProgram(const std::string& path, const std::string& text) {
  const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (other < 0) {
    ADD_FAILURE() << "could not open " << path;
    return;
  }
  if (::write(other, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ADD_FAILURE() << "could not append";
  ::close(other);
}

// Names in dir that begin with prefix and end with suffix.
inline std::set<std::string> Entries(const std::string& dir, const std::string& prefix,
                                     const std::string& suffix) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() >= prefix.size() + suffix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.insert(name);
    }
  }
  ::closedir(d);
  return names;
}

// Whether the file system of the file at path keeps user extended attributes.
inline bool SupportsUserAttributes(const std::string& path) {
  if (::setxattr(path.c_str(), "user.qb-probe", "1", 1, 0) != 0) return false;
  ::removexattr(path.c_str(), "user.qb-probe");
  return true;
}

// The "qb*.tmp" files in /tmp made by process pid (their unique part starts with the pid),
// so that tests running side by side never see each other's.
inline std::set<std::string> TemporariesOf(pid_t pid) {
  return Entries("/tmp", "qb" + std::to_string(pid) + "-", ".tmp");
}

// Runs body in a child process as NOBODY and returns its exit status (0 to 255), or -1 when
// the child could not drop its privileges or died. body's result becomes the exit status.
// *child_pid (may be null) receives the child's pid, to look for its temporary files.
inline int RunAsNobody(const std::function<int()>& body, pid_t* child_pid = nullptr) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(255);
    if (::setresgid(NOGROUP, NOGROUP, NOGROUP) != 0) ::_exit(255);
    if (::setresuid(NOBODY, NOBODY, NOBODY) != 0) ::_exit(255);
    ::_exit(body() & 0xff);
  }
  if (child_pid != nullptr) *child_pid = pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

// A copy of the program at `program` in `folder`, executable by everyone, for a test that runs it
// as another user: the build may lie in a folder only its owner can enter (a home of mode 0700).
// "" when it could not be copied.
inline std::string CopyForEveryone(const std::string& program, const std::string& folder) {
  const std::string copy = folder + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error || ::chmod(copy.c_str(), 0755) != 0) return std::string();
  return copy;
}

// A test that works in a scratch directory of its own, made before each test and removed after
// it; a test whose directory could not be made fails at once.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()) << "no scratch directory in /tmp"; }
  std::string File(const std::string& leaf) const { return dir_.File(leaf); }

  ScratchDir dir_;
};

// How many of the pages of the file open at `fd` are in the page cache.
inline size_t CachedPages(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return 0;
  const auto size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return 0;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  size_t count = 0;
  if (::mincore(map, size, resident.data()) == 0) {
    for (unsigned char c : resident) count += c & 1;
  }
  ::munmap(map, size);
  return count;
}

inline size_t CachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const size_t count = CachedPages(fd);
  ::close(fd);
  return count;
}

// Whether the file system of the file at `path` drops cached pages when told to: a tmpfs, say,
// keeps them. The file's pages are dropped, or not, on the way.
inline bool DropsCachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fsync(fd);
  std::vector<char> bytes(1 << 16);
  while (::read(fd, bytes.data(), bytes.size()) > 0) {
  }
  const size_t before = CachedPages(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const size_t after = CachedPages(fd);
  ::close(fd);
  return before > 0 && after < before / 2;
}

}  // namespace test_support

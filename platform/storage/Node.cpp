#include "platform/storage/Node.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/storage/File.h"
#include "platform/storage/Posix.h"

namespace {
std::atomic<storage_testing::SetAttributeFunction> g_set_attribute{nullptr};
}

namespace storage_testing {
void SetSetAttributeFunction(SetAttributeFunction function) { g_set_attribute.store(function); }
}  // namespace storage_testing

namespace {

// The attribute could not be set for a reason that concerns that one attribute alone.
bool Skippable(status_t error) {
  return error == -ENOTSUP || error == -EOPNOTSUPP || error == -EPERM || error == -EACCES ||
         error == -EINVAL;
}

// Reads a size-probed list or value into *out, growing it while another program makes it
// larger between the probe and the read.
template <typename Get>
status_t ReadGrowing(Get get, std::vector<char>* out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = get(nullptr, 0);
    if (size < 0) return -errno;
    out->resize(static_cast<size_t>(size));
    if (size == 0) return B_OK;
    ssize_t got = get(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<size_t>(got));
      return B_OK;
    }
    if (errno != ERANGE) return -errno;
  }
  return -ERANGE;
}

}  // namespace

status_t copy_owner_and_mode(int fd, const struct stat& st, bool* ownership_kept) {
  struct stat now;
  status_t status = posix::Fstat(fd, &now);
  if (status != B_OK) return status;
  if (now.st_uid != st.st_uid || now.st_gid != st.st_gid) {
    // Owner and group together first; a user who may not give the file away may still give
    // it a group of theirs.
    if (posix::Fchown(fd, st.st_uid, st.st_gid) != B_OK)
      posix::Fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    status = posix::Fstat(fd, &now);
    if (status != B_OK) return status;
  }
  const bool kept = now.st_uid == st.st_uid && now.st_gid == st.st_gid;
  if (ownership_kept != nullptr) *ownership_kept = kept;
  mode_t mode = st.st_mode & 07777;
  if (!kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return posix::Fchmod(fd, mode);
}

status_t copy_attributes(int from_fd, int to_fd) {
  std::vector<char> names;
  status_t status = ReadGrowing(
      [&](char* buffer, size_t size) { return ::flistxattr(from_fd, buffer, size); }, &names);
  if (status == -ENOTSUP || status == -EOPNOTSUPP) return B_OK;
  if (status != B_OK) return status;
  std::vector<char> value;
  status_t result = B_OK;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    size_t length = 0;
    while (at + length < names.size() && name[length] != '\0') ++length;
    at += length + 1;
    if (length == 0 || at > names.size()) continue;
    status = ReadGrowing(
        [&](char* buffer, size_t size) { return ::fgetxattr(from_fd, name, buffer, size); },
        &value);
    // Removed meanwhile: nothing to copy.
    if (status == -ENODATA) continue;
    if (status == B_OK) {
      storage_testing::SetAttributeFunction hook = g_set_attribute.load();
      int rc = hook ? hook(to_fd, name, value.data(), value.size(), 0)
                    : ::fsetxattr(to_fd, name, value.data(), value.size(), 0);
      if (rc != 0) status = -errno;
    }
    if (status != B_OK && !Skippable(status) && result == B_OK) result = status;
  }
  return result;
}

bool open_for_writing_elsewhere(int fd) {
  // A writer that opens the file in the instant the lease is held makes the kernel signal the
  // holder, with SIGIO unless told otherwise, and SIGIO ends a process. SIGURG is ignored
  // unless a program asks for it.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

status_t sync_directory(const char* path) {
  if (path == nullptr || path[0] == '\0') return B_BAD_VALUE;
  int fd = posix::Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fd;
  status_t status = posix::Fsync(fd);
  posix::Close(fd);
  return status;
}

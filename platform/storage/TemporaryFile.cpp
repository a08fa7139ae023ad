#include "platform/storage/TemporaryFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <semaphore>
#include <utility>

#include "platform/storage/Posix.h"
#include "platform/storage/SignalCleanup.h"
#include "platform/storage/UniqueFile.h"

namespace storage_internal {
namespace {

constexpr char NAME_SUFFIX[] = ".tmp";
// Tries for a unique name before the last -EEXIST is taken for an answer.
constexpr int NAME_ATTEMPTS = 64;

// O_TMPFILE is not there: an old kernel or a file system without it.
bool NoNamelessFiles(status_t error) {
  // A missing folder also gives -ENOENT; Create then tries a named file, which fails with the same
  // error, so the caller still learns of it.
  return error == -EOPNOTSUPP || error == -EISDIR || error == -EINVAL || error == -ENOENT;
}

// Calls try_name with new unique names until one is not taken; the last name goes to *name.
template <typename TryName>
status_t WithUniqueName(const std::string& before, const char* prefix, std::string* name,
                        TryName try_name) {
  status_t status = -EEXIST;
  // Any result other than -EEXIST ends the loop, a descriptor from Openat included, so Create gets
  // its fd through this status.
  for (int attempt = 0; attempt < NAME_ATTEMPTS && status == -EEXIST; ++attempt) {
    *name = before + UniqueName(prefix, NAME_SUFFIX);
    status = try_name(name->c_str());
  }
  return status;
}

// Links the file open at fd under a new unique name "<prefix><unique>.tmp" in the folder open at
// dir_fd; the name goes to *name.
status_t LinkUnderUniqueName(int fd, int dir_fd, const char* prefix, std::string* name) {
  return WithUniqueName("", prefix, name, [&](const char* candidate) {
    return posix::LinkDescriptor(fd, dir_fd, candidate);
  });
}

// At most a few threads of the process make a new file at once. Making one is the kernel's
// search for a free inode, which on ext4 without a journal looks past every inode freed in the
// last minutes, each through one lock of the whole disk: threads of a run over many files that
// all search at once spend much of their time spinning on it (twice the processor time of a run
// whose threads take turns), while a few at a time keep the processors busy with the rest.
constexpr std::ptrdiff_t CREATING_AT_ONCE = 4;

// A semaphore that spins a little before it sleeps: a turn, held for some microseconds, passes
// to the next thread sooner than through a condition variable.
std::counting_semaphore<CREATING_AT_ONCE>& CreationTurns() {
  static std::counting_semaphore<CREATING_AT_ONCE> turns(CREATING_AT_ONCE);
  return turns;
}

class CreationTurn {
 public:
  CreationTurn() { CreationTurns().acquire(); }
  ~CreationTurn() { CreationTurns().release(); }
  CreationTurn(const CreationTurn&) = delete;
  CreationTurn& operator=(const CreationTurn&) = delete;
};

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      name_(std::move(other.name_)),
      signal_mark_(std::exchange(other.signal_mark_, -1)),
      kept_(std::exchange(other.kept_, false)) {
  // A moved-from string may keep its text, and other's destructor would then try to unlink the
  // name.
  other.name_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    name_ = std::move(other.name_);
    other.name_.clear();
    signal_mark_ = std::exchange(other.signal_mark_, -1);
    kept_ = std::exchange(other.kept_, false);
  }
  return *this;
}

status_t TemporaryFile::Create(int at, const char* folder, const char* prefix, bool nameless) {
  if (file_) return B_NO_INIT;
  const CreationTurn turn;
  int fd = -1;
  if (nameless) {
    fd = posix::Openat(at, folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && !NoNamelessFiles(fd)) return fd;
  }
  std::string name;
  if (fd < 0) {
    const std::string before = std::strcmp(folder, ".") == 0 ? "" : std::string(folder) + "/";
    fd = WithUniqueName(before, prefix, &name, [&](const char* candidate) {
      return posix::Openat(at, candidate, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC,
                           0600);
    });
    if (fd < 0) return fd;
    TakeName(at, name);
  }
  auto file = std::make_unique<BFile>();
  const status_t status = file->Adopt(fd, B_READ_WRITE);
  if (status != B_OK) {
    ReleaseName();
    return status;
  }
  file_ = std::move(file);
  folder_fd_ = at;
  return B_OK;
}

status_t TemporaryFile::GiveName(int dir_fd, const char* prefix) {
  if (!file_ || Named()) return B_NO_INIT;
  std::string name;
  const status_t status = LinkUnderUniqueName(file_->FileDescriptor(), dir_fd, prefix, &name);
  if (status != B_OK) return status;
  TakeName(dir_fd, name);
  return B_OK;
}

status_t TemporaryFile::MoveTo(int dir_fd, const char* prefix) {
  if (!file_ || !Named()) return B_NO_INIT;
  // A separate string, because name_ is the source of the rename while candidates are drawn and
  // must survive a failure.
  std::string name;
  const status_t status = WithUniqueName("", prefix, &name, [&](const char* candidate) {
    return posix::RenameNoReplace(folder_fd_, name_.c_str(), dir_fd, candidate);
  });
  if (status != B_OK) return status;
  ReleaseSignalCleanup(signal_mark_);
  signal_mark_ = -1;
  TakeName(dir_fd, name);
  return B_OK;
}

void TemporaryFile::Keep() {
  kept_ = true;
  ReleaseSignalCleanup(signal_mark_);
  signal_mark_ = -1;
}

void TemporaryFile::Discard() {
  if (file_) {
    file_->Unset();
    file_.reset();
  }
  // ReleaseName reads kept_ and folder_fd_, so both are reset only after it.
  ReleaseName();
  kept_ = false;
  folder_fd_ = -1;
}

void TemporaryFile::TakeName(int dir_fd, const std::string& name) {
  folder_fd_ = dir_fd;
  name_ = name;
  // The mark is -1 when no slot is free or the name is too long: 95 characters fit, 96 do not,
  // counting the folder part that Create puts in front.
  signal_mark_ = RegisterSignalCleanup(dir_fd, name);
}

void TemporaryFile::ReleaseName() {
  // Unlinked before the mark is released, so that a signal in between still finds the name
  // covered.
  if (Named() && !kept_) posix::Unlinkat(folder_fd_, name_.c_str());
  ReleaseSignalCleanup(signal_mark_);
  signal_mark_ = -1;
  name_.clear();
}

status_t SecondName::Link(int fd, int dir_fd, const char* prefix) {
  if (Linked()) return B_NO_INIT;
  const status_t status = LinkUnderUniqueName(fd, dir_fd, prefix, &name_);
  if (status != B_OK) {
    // WithUniqueName stores a candidate before trying it, so a failed one must be cleared or
    // Linked would report it as held.
    name_.clear();
    return status;
  }
  folder_fd_ = dir_fd;
  signal_mark_ = RegisterSignalCleanup(dir_fd, name_);
  return B_OK;
}

status_t SecondName::MoveTo(int dir_fd, const char* name) {
  if (!Linked()) return B_NO_INIT;
  const status_t status = posix::Renameat(folder_fd_, name_.c_str(), dir_fd, name);
  // After a failure the name stays held, so the destructor still removes it.
  if (status == B_OK) Release();
  return status;
}

status_t SecondName::MoveNoReplace(int dir_fd, const std::string& name) {
  if (!Linked()) return B_NO_INIT;
  const status_t status = posix::RenameNoReplace(folder_fd_, name_.c_str(), dir_fd, name.c_str());
  if (status != B_OK) return status;
  ReleaseSignalCleanup(signal_mark_);
  folder_fd_ = dir_fd;
  name_ = name;
  signal_mark_ = RegisterSignalCleanup(dir_fd, name_);
  return B_OK;
}

void SecondName::Abandon() { Release(); }

void SecondName::Remove() {
  if (Linked()) posix::Unlinkat(folder_fd_, name_.c_str());
  Release();
}

void SecondName::Release() {
  ReleaseSignalCleanup(signal_mark_);
  signal_mark_ = -1;
  name_.clear();
  folder_fd_ = -1;
}

}  // namespace storage_internal

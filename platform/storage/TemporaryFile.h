// One new file made to take another's place, in the manner of a file-output buffer: created in a
// folder, written, given its name when complete, then kept or discarded. It has no name while it
// is written where the file system allows that (O_TMPFILE); a named one is readable by its owner
// alone, and a terminating signal removes it (SignalCleanup.h). Whatever is not kept is
// discarded when it goes: closed, and its name removed. Internal to platform/storage.
#pragma once

#include <memory>
#include <string>

#include "platform/storage/File.h"
#include "platform/support/SupportDefs.h"

namespace storage_internal {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Discard(); }
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates an empty file, open for reading and writing, in `folder` (relative to `at`, or
  // absolute): a nameless one when `nameless` and the file system can make it, otherwise one
  // named "<folder>/<prefix><unique>.tmp" ("<prefix><unique>.tmp" for the folder "."), of mode
  // 0600. `at` must stay open while the file is. Fails with the system's error.
  status_t Create(int at, const char* folder, const char* prefix, bool nameless);

  bool IsOpen() const { return file_ != nullptr; }
  BFile& File() { return *file_; }
  int FileDescriptor() const { return file_ ? file_->FileDescriptor() : -1; }
  bool Named() const { return !name_.empty(); }
  // Whether it has taken another file's place (Keep).
  bool Kept() const { return kept_; }
  // Where its name is: the folder descriptor the name is relative to, and the name.
  int Folder() const { return folder_fd_; }
  const std::string& Name() const { return name_; }

  // Gives a nameless file a hidden name "<prefix><unique>.tmp" in the folder open at dir_fd.
  // -EXDEV where that folder is on another mount.
  status_t GiveName(int dir_fd, const char* prefix);
  // Moves a named file to a new hidden name "<prefix><unique>.tmp" in the folder open at dir_fd,
  // never over another file. -EXDEV where that folder is on another mount.
  status_t MoveTo(int dir_fd, const char* prefix);

  // It has taken another file's place under its name: the name is no longer removed. It stays
  // open until it is discarded.
  void Keep();
  // Closes it and, unless it was kept, removes its name.
  void Discard();

 private:
  // Takes `name` in dir_fd as its name, marked for removal on a terminating signal.
  void TakeName(int dir_fd, const std::string& name);
  void ReleaseName();

  std::unique_ptr<BFile> file_;
  int folder_fd_ = -1;
  std::string name_;
  int signal_mark_ = -1;
  bool kept_ = false;
};

// A second, hidden name "<prefix><unique>.tmp" for a file that has one already, held while
// another file takes the first: through it the file can take its name back. Marked for removal on
// a terminating signal like a named new file; removed when it goes, unless moved or abandoned.
class SecondName {
 public:
  SecondName() = default;
  ~SecondName() { Remove(); }
  SecondName(const SecondName&) = delete;
  SecondName& operator=(const SecondName&) = delete;

  // Links the file open at fd under a new hidden name in the folder open at dir_fd (which must
  // stay open while the name is held). Fails with the system's error, and holds no name then
  // (a file system without hard links, or a file this caller may not link).
  status_t Link(int fd, int dir_fd, const char* prefix);
  bool Linked() const { return !name_.empty(); }
  // Moves the file back to `name` in the folder open at dir_fd, over what has that name now.
  status_t MoveTo(int dir_fd, const char* name);
  // Moves the second name to `name` in the folder open at dir_fd (which must stay open while the
  // name is held), never over another entry (-EEXIST then): it is then the name held.
  status_t MoveNoReplace(int dir_fd, const std::string& name);
  // Leaves the name in place for good.
  void Abandon();
  void Remove();

 private:
  void Release();

  int folder_fd_ = -1;
  std::string name_;
  int signal_mark_ = -1;
};

}  // namespace storage_internal

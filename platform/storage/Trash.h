// The desktop's Trash, as the freedesktop.org Trash specification lays it out, for the old text of
// a replaced file: the old file's second name moves into the Trash of its own file system in one
// rename, never a copy, beside an info entry that names where it was and when it went, so that
// the desktop's own tools (file managers, `gio trash`) list it and restore it. Internal to
// platform/storage.
//
// Which Trash: the home Trash ($XDG_DATA_HOME/Trash, or ~/.local/share/Trash) for a file on the
// same mount as it; otherwise the top folder of the file's mount, where "$topdir/.Trash/$uid" is
// used when "$topdir/.Trash" is a folder with the sticky bit and not a link, and
// "$topdir/.Trash-$uid" (made with mode 0700) when it is not. A Trash folder, its "files" and its
// "info" are made where missing (mode 0700), and used only when they are folders of the caller's
// own and not links.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/support/SupportDefs.h"

namespace storage_internal {

class SecondName;

class Trash {
 public:
  Trash() = default;
  // Closes what it holds. An entry put in and neither kept nor taken back is taken back.
  ~Trash();
  Trash(const Trash&) = delete;
  Trash& operator=(const Trash&) = delete;

  // Finds the Trash for a file in the folder open at dir_fd (any descriptor of it, O_PATH will
  // do), whose whole path without links is `path`, making the folders the specification says are
  // made where they are missing. Fails with the system's error where none can be used (not
  // permitted, a read-only file system), or B_BAD_VALUE for a path that is not absolute.
  status_t Open(int dir_fd, const std::string& path);
  bool IsOpen() const { return files_fd_ >= 0; }
  // Where the Trash is ("…/Trash", "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid").
  const std::string& Folder() const { return folder_; }

  // Puts the file of the second name into the Trash: writes its info entry
  // "info/NAME.trashinfo" (created exclusively) first, then moves the second name to
  // "files/NAME" in one rename, never over another entry; NAME is the file's own leaf, or the
  // next free name "stem.2.ext", "stem.3.ext"… where it is taken. The second name then names the
  // file in the Trash. Where the move fails the info entry is removed again and the second name
  // stays where it was. The entry's text and both folders are flushed to the disk before it
  // returns B_OK; where a flush fails, the entry is taken out again and its error returned.
  // One entry at a time.
  status_t Put(SecondName* second_name);
  // The name the last entry has in the Trash ("files/NAME"); empty before one is put.
  const std::string& EntryName() const { return entry_name_; }
  // The entry stays in the Trash for good (the second name is left there).
  void Keep(SecondName* second_name);
  // Takes the entry's info back out, where the file itself went elsewhere again.
  void RemoveInfo();

 private:
  void Close();
  // The info entry's text for the file, at this moment.
  std::string InfoText() const;
  // Flushes the folders "files" and "info" (shared with other threads' flushes of them).
  status_t SyncFolders() const;

  int files_fd_ = -1;
  int info_fd_ = -1;
  std::string folder_;
  // The file's path as the info entry names it (absolute for the home Trash, relative to the
  // top folder otherwise), not yet percent-encoded, and its leaf.
  std::string original_;
  std::string leaf_;
  std::string entry_name_;
  bool info_written_ = false;
};

// The percent-encoding of a path for an info entry: every byte but ASCII letters, digits,
// "-", "_", ".", "~" and "/" becomes "%XX".
std::string EncodeTrashPath(const std::string& path);
// The name a file of leaf `leaf` takes in a Trash at its `attempt`th try (0 first): the leaf
// itself, then "stem.2.ext", "stem.3.ext"… (the extension from the last dot that is not the
// first character); shortened where needed so that NAME.trashinfo fits a file name.
std::string TrashName(const std::string& leaf, int attempt);

}  // namespace storage_internal

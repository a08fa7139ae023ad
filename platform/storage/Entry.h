// File-system entries: entry_ref names an entry by device, directory and leaf name (the form in
// which a selection is delivered), BEntry is an entry object for a reference or a path.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/support/SupportDefs.h"

class BPath;

// Longest leaf name, in bytes, without the terminating NUL. GetName's buffer holds 256 bytes.
constexpr int B_FILE_NAME_LENGTH = 256;

// A copyable reference to an entry. Besides the device and directory numbers it keeps the
// directory's absolute path, since Linux cannot turn a directory's inode back into a path.
struct entry_ref {
  dev_t device = 0;
  ino_t directory = 0;
  std::string name;
  std::string directory_path;

  bool operator==(const entry_ref& other) const = default;
};

// Fills *ref for the entry at path (absolute, or relative to the working directory). The
// directory must exist; the leaf itself need not. A link is referenced as itself.
status_t get_ref_for_path(const char* path, entry_ref* ref);

class BEntry {
 public:
  BEntry() = default;
  // With traverse false a symbolic link is the entry itself; with true, the entry it resolves to.
  BEntry(const entry_ref* ref, bool traverse = false);
  BEntry(const char* path, bool traverse = false);

  status_t SetTo(const entry_ref* ref, bool traverse = false);
  status_t SetTo(const char* path, bool traverse = false);
  void Unset();

  // 0 once the entry names a place in the file system (whether or not anything is there).
  status_t InitCheck() const { return status_; }
  bool Exists() const;
  bool IsDirectory() const;  // the entry itself, never a link's target
  bool IsSymLink() const;

  // Writes the leaf name, NUL-terminated, into a buffer of B_FILE_NAME_LENGTH bytes; never more.
  status_t GetName(char* name) const;
  status_t GetPath(BPath* path) const;
  status_t GetRef(entry_ref* ref) const;
  status_t GetStat(struct stat* st) const;  // lstat of the entry itself

  // Moves the entry to the absolute path. With clobber true an entry there is replaced
  // atomically; with false the move fails with B_FILE_EXISTS. Across file systems it fails with
  // -EXDEV and nothing moves.
  status_t Rename(const char* path, bool clobber = false);
  status_t Remove();

  // The entry's absolute path ("" when not initialised).
  const std::string& AbsolutePath() const { return path_; }

 private:
  std::string path_;
  status_t status_ = B_NO_INIT;
};

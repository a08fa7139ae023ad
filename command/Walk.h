// The files a command line names: each PATH as given, and with recursion every file found under
// a folder, as "PATH/name" (in byte order of the names, a folder's files before its subfolders'
// in the order met). Links to folders found in a folder are not followed (a folder given on the
// command line is walked even through a link); a link to a file is listed, and judged and
// converted as the file it points to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FoundFile {
  std::string path;  // as given, or as found under a folder given
  int64_t size = 0;  // its size when it was found (0 when unknown)
};

struct WalkProblem {
  std::string path;
  std::string reason;  // in plain words: "is a folder (-r walks folders)", "cannot be read: ..."
};

struct WalkResult {
  std::vector<FoundFile> files;
  std::vector<WalkProblem> problems;
};

// Lists the files of `paths`; folders are walked when `recursive`, and otherwise named as a
// problem. A PATH that does not exist is a problem too; so is a folder that cannot be read (what
// was found before it is kept). Entries inside folders that are neither files nor folders
// (devices, FIFOs, sockets, links to nothing) are left out; given as a PATH they are listed, and
// the conversion names them.
WalkResult Walk(const std::vector<std::string>& paths, bool recursive);

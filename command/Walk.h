// The files a command line names: each PATH as given, and with recursion every file found under
// a folder, as "PATH/name" (in byte order of the names, a folder's files before its subfolders'
// in the order met). A folder is walked through descriptors, one folder opened from the one
// above it, so that paths of any length are found.
//
// Inside a walked folder, as tree tools do: the folders of version control (.git, .hg, .svn,
// .bzr, _darcs, CVS) are never entered; hidden entries (names starting with a dot) are left out
// unless `hidden`; inside a git work tree, what git ignores (.gitignore files, .git/info/exclude,
// core.excludesFile) and what .gitattributes marks -text or binary is left out unless
// `no_ignore`, by git's own rules through libgit2; what an `exclude` glob matches is left out
// (fnmatch(3) on the name, or on the path below the PATH where the glob holds a slash). A link is
// passed over unless `follow_links`: then a link to a file is listed (the conversion follows it
// only under its link rule) and a link to a folder is walked, unless it leads back into a folder
// the walk is in. FIFOs, sockets, devices, links to nothing and links that lead round in a circle
// are passed over. Every entry left out is counted, and named for -v.
//
// Whatever is given as a PATH is taken as given: a version-control folder, a hidden or ignored
// one, a link to a file or folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct FoundFile {
  std::string path;  // as given, or as found under a folder given
  int64_t size = 0;  // its size when it was found (0 when unknown)
  // The file (through links) and how many names it had when it was found; 0 when unknown.
  dev_t device = 0;
  ino_t inode = 0;
  int64_t names = 0;
  // Its name: the folder that holds it (through links) and the leaf, so that two paths of one
  // name (through a link to it or to a folder of it) are told from two names of one file.
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  std::string leaf;
};

struct WalkProblem {
  std::string path;
  std::string reason;  // in plain words: "is a folder (-r walks folders)", "cannot be read: ..."
};

// Why an entry of a walked folder was left out.
enum class LeftOut {
  VERSION_CONTROL,  // .git, .hg, .svn, .bzr, _darcs, CVS
  HIDDEN,           // a name starting with a dot
  IGNORED,          // git ignores it, or .gitattributes marks it -text or binary
  EXCLUDED,         // an --exclude glob matches it
  LINK,             // a symbolic link, not followed
  NOT_A_FILE,       // a FIFO, socket, device, a link to nothing or round in a circle
};
constexpr int LEFT_OUT_KINDS = 6;

struct LeftOutEntry {
  std::string path;
  LeftOut kind;
  std::string why;  // in plain words, for -v: "ignored by git (--no-ignore walks it)", "a FIFO"
};

struct WalkResult {
  std::vector<FoundFile> files;
  std::vector<WalkProblem> problems;
  std::vector<LeftOutEntry> left_out;
};

struct WalkRules {
  bool recursive = false;
  bool hidden = false;        // --hidden
  bool no_ignore = false;     // --no-ignore
  bool follow_links = false;  // --follow-links
  std::vector<std::string> excludes;  // --exclude GLOB
};

// Lists the files of `paths`; folders are walked when `rules.recursive`, and otherwise named as a
// problem. A PATH that does not exist is a problem too; so is a folder that cannot be read (what
// was found before it is kept). Entries given as a PATH that are not files are listed, and the
// conversion names them.
WalkResult Walk(const std::vector<std::string>& paths, const WalkRules& rules);

// The line -v prints for an entry left out: "PATH: left out: hidden (--hidden walks it)",
// "PATH: link, not followed (...)", "PATH: passed over: not a regular file (a FIFO)".
std::string LeftOutLine(const LeftOutEntry& entry);

// "7 left out: 1 version control, 2 hidden, ...", the kinds that were met, or "" when none.
std::string LeftOutSummary(const std::vector<LeftOutEntry>& left_out);

// Resolving a path through descriptors, one component at a time, so that what is checked is what
// is opened: a symbolic link met on the way (in the directories' part or as the last component)
// is followed only when it belongs to the caller (the effective user), to root or to the owner of
// what it finally points to, the rule the kernel applies to links in sticky directories, applied
// everywhere. A link planted by anyone else fails the whole resolution with B_LINK_NOT_TRUSTED.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/support/SupportDefs.h"

// A symbolic link on the path belongs neither to the caller, nor to root, nor to the owner of what
// it points to.
constexpr status_t B_LINK_NOT_TRUSTED = -ENOLINK;

// Where an absolute path leads once every link on it has been followed.
struct ResolvedPath {
  // The directory that holds the final entry, opened with O_PATH; the caller closes it. Where
  // the path ends on a directory itself ("/", or "." or ".." last), it is that directory.
  int directory_fd = -1;
  // The final entry's name in that directory (never a link; empty where the path ends on the
  // directory itself), and the whole path without links, "." or "..".
  std::string leaf;
  std::string path;
  // The final entry as it was found (lstat of it through directory_fd).
  struct stat entry_stat = {};
};

// Resolves the absolute `path`: every directory on it must exist and be searchable, and the final
// entry must exist. At most 40 links are followed (-ELOOP beyond). On failure nothing is left
// open and *out is unchanged.
status_t resolve_path(const char* path, ResolvedPath* out);

// Whether resolve_path keeps, for the process, the folders it has resolved (at most a few
// hundred, the oldest let go first), so that another path in a folder already resolved is
// resolved from there: the folder as it was found, under the link rule, when first resolved,
// even where a component of its path has been replaced since. For a run over a tree that ends
// (the command); off by default, and turning it off lets every kept folder go.
void set_folder_cache(bool kept);

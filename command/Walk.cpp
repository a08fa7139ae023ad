#include "command/Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/storage/Posix.h"

namespace {

constexpr const char* VERSION_CONTROL_FOLDERS[] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

std::string Joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// 0, or -1 with errno set.
int Stat(int dir_fd, const char* path, struct stat* st, bool follow) {
  const status_t status = posix::Fstatat(dir_fd, path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (status == B_OK) return 0;
  errno = -status;
  return -1;
}

bool IsVersionControl(const std::string& name) {
  for (const char* folder : VERSION_CONTROL_FOLDERS)
    if (name == folder) return true;
  return false;
}

// What kind of entry that is not a file or folder is, in plain words.
const char* NotAFileWords(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The name of the file at `path` once links are followed: its folder and its leaf. Left unknown
// (0) where the path cannot be resolved here, as where it is too long for realpath(3).
void NameOf(const std::string& path, FoundFile* file) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    file->leaf = path;
    return;
  }
  const std::string real = resolved;
  std::free(resolved);
  const size_t slash = real.rfind('/');
  const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
  struct stat st;
  if (Stat(AT_FDCWD, folder.c_str(), &st, true) != 0) {
    file->leaf = path;
    return;
  }
  file->folder_device = st.st_dev;
  file->folder_inode = st.st_ino;
  file->leaf = real.substr(slash + 1);
}

FoundFile Found(const std::string& path, const struct stat& st) {
  FoundFile file;
  file.path = path;
  file.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.names = static_cast<int64_t>(st.st_nlink);
  return file;
}

// A git work tree's rules for the folders walked in it: the repository, and the walked folder's
// path relative to its work tree ("" at its top, otherwise ending in '/').
struct GitRules {
  git_repository* repository = nullptr;
  std::string prefix;
};

struct RepositoryCloser {
  void operator()(git_repository* repository) const { git_repository_free(repository); }
};

class Walker {
 public:
  Walker(const WalkRules& rules, WalkResult* result) : rules_(rules), result_(result) {}

  void WalkRoot(const std::string& path) {
    const int fd = posix::Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      result_->problems.push_back({path, std::string("cannot be read: ") + std::strerror(-fd)});
      return;
    }
    GitRules git;
    if (!rules_.no_ignore) git = RulesFor(path);
    ancestors_.clear();
    WalkFolder(fd, path, "", git);
    posix::Close(fd);
  }

 private:
  // The rules of the git work tree that `folder` lies in, where it lies in one and not inside
  // the repository's own folder (a .git named as a PATH is walked as a plain folder).
  GitRules RulesFor(const std::string& folder) {
    GitRules rules;
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return rules;
    std::string real = resolved;
    std::free(resolved);
    git_repository* repository = nullptr;
    if (git_repository_open_ext(&repository, real.c_str(), 0, nullptr) != 0) return rules;
    repositories_.emplace_back(repository);
    const char* work_tree = git_repository_workdir(repository);
    const char* git_folder = git_repository_path(repository);
    if (work_tree == nullptr) return rules;
    real += "/";
    if (git_folder != nullptr && real.starts_with(git_folder)) return rules;
    if (!real.starts_with(work_tree)) return rules;
    const std::string prefix = real.substr(std::strlen(work_tree));
    // A folder that git ignores as a whole (a build folder, say) and that is named as a PATH is
    // walked as given: git's rules would leave out all of it.
    int ignored = 0;
    if (!prefix.empty() &&
        git_ignore_path_is_ignored(&ignored, repository, prefix.c_str()) == 0 && ignored)
      return rules;
    rules.repository = repository;
    rules.prefix = prefix;
    return rules;
  }

  void Leave(const std::string& path, LeftOut kind, std::string why) {
    result_->left_out.push_back({path, kind, std::move(why)});
  }

  // Whether git's rules leave out the entry at `relative` (below the work tree's top).
  bool IgnoredByGit(const GitRules& git, const std::string& relative, bool folder,
                    std::string* why) {
    if (git.repository == nullptr) return false;
    int ignored = 0;
    const std::string asked = folder ? relative + "/" : relative;
    if (git_ignore_path_is_ignored(&ignored, git.repository, asked.c_str()) == 0 && ignored) {
      *why = "ignored by git";
      return true;
    }
    if (folder) return false;
    // "binary" is git's macro for "-diff -merge -text": one question covers both.
    const char* text = nullptr;
    if (git_attr_get(&text, git.repository, GIT_ATTR_CHECK_FILE_THEN_INDEX, relative.c_str(),
                     "text") == 0 &&
        git_attr_value(text) == GIT_ATTR_VALUE_FALSE) {
      *why = "marked -text or binary in .gitattributes";
      return true;
    }
    return false;
  }

  const std::string* ExcludedBy(const std::string& name, const std::string& below) const {
    for (const std::string& glob : rules_.excludes) {
      const bool on_path = glob.find('/') != std::string::npos;
      if (fnmatch(glob.c_str(), on_path ? below.c_str() : name.c_str(),
                  on_path ? FNM_PATHNAME : 0) == 0)
        return &glob;
    }
    return nullptr;
  }

  // The names in the folder open at `fd`, other than "." and "..", in byte order; false with
  // errno set when it cannot be read.
  static bool NamesIn(int fd, std::vector<std::string>* names) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
      const int saved = errno;
      ::close(own);
      errno = saved;
      return false;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names->push_back(entry->d_name);
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    if (saved != 0) return false;
    std::sort(names->begin(), names->end());
    return true;
  }

  // Walks the folder open at `fd`, found at `path`, `below` the PATH walked ("" for the PATH).
  void WalkFolder(int fd, const std::string& path, const std::string& below, GitRules git) {
    std::vector<std::string> names;
    if (!NamesIn(fd, &names)) {
      result_->problems.push_back({path, std::string("cannot be read: ") + std::strerror(errno)});
      return;
    }
    struct stat folder_stat;
    if (posix::Fstat(fd, &folder_stat) != B_OK) return;
    ancestors_.emplace_back(folder_stat.st_dev, folder_stat.st_ino);
    // A folder that holds a repository of its own follows that repository's rules.
    if (!below.empty() && git.repository != nullptr &&
        std::binary_search(names.begin(), names.end(), std::string(".git"))) {
      GitRules own = RulesFor(path);
      if (own.repository != nullptr) git = own;
    }
    std::vector<std::pair<std::string, bool>> folders;  // name, reached through a link
    for (const std::string& name : names) {
      const std::string entry_path = Joined(path, name);
      const std::string entry_below = below.empty() ? name : below + "/" + name;
      struct stat st;
      if (Stat(fd, name.c_str(), &st, false) != 0) continue;  // gone meanwhile
      const bool folder = S_ISDIR(st.st_mode);
      if (folder && IsVersionControl(name)) {
        Leave(entry_path, LeftOut::VERSION_CONTROL, "a folder of version control");
        continue;
      }
      if (!rules_.hidden && name[0] == '.') {
        Leave(entry_path, LeftOut::HIDDEN, "hidden (--hidden walks it)");
        continue;
      }
      if (const std::string* glob = ExcludedBy(name, entry_below)) {
        Leave(entry_path, LeftOut::EXCLUDED, "excluded by --exclude " + *glob);
        continue;
      }
      std::string why;
      if (IgnoredByGit(git, git.prefix + entry_below, folder, &why)) {
        Leave(entry_path, LeftOut::IGNORED, why + " (--no-ignore walks it)");
        continue;
      }
      if (folder) {
        folders.emplace_back(name, false);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (Stat(fd, name.c_str(), &target, true) != 0) {
          Leave(entry_path, LeftOut::NOT_A_FILE,
                errno == ELOOP ? "a link that leads round in a circle" : "a link to nothing");
          continue;
        }
        if (!rules_.follow_links) {
          Leave(entry_path, LeftOut::LINK, std::string());
          continue;
        }
        if (S_ISDIR(target.st_mode)) {
          folders.emplace_back(name, true);
          continue;
        }
        if (!S_ISREG(target.st_mode)) {
          Leave(entry_path, LeftOut::NOT_A_FILE,
                std::string("a link to ") + NotAFileWords(target.st_mode));
          continue;
        }
        FoundFile file = Found(entry_path, target);
        NameOf(entry_path, &file);
        result_->files.push_back(std::move(file));
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        Leave(entry_path, LeftOut::NOT_A_FILE, NotAFileWords(st.st_mode));
        continue;
      }
      FoundFile file = Found(entry_path, st);
      file.folder_device = folder_stat.st_dev;
      file.folder_inode = folder_stat.st_ino;
      file.leaf = name;
      result_->files.push_back(std::move(file));
    }
    for (const auto& [name, through_link] : folders) {
      const std::string entry_path = Joined(path, name);
      const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW);
      const int sub = posix::Openat(fd, name.c_str(), flags);
      if (sub < 0) {
        result_->problems.push_back(
            {entry_path, std::string("cannot be read: ") + std::strerror(-sub)});
        continue;
      }
      struct stat sub_stat;
      if (through_link && posix::Fstat(sub, &sub_stat) == B_OK &&
          std::find(ancestors_.begin(), ancestors_.end(),
                    std::make_pair(sub_stat.st_dev, sub_stat.st_ino)) != ancestors_.end()) {
        Leave(entry_path, LeftOut::NOT_A_FILE, "a link that leads round in a circle");
        posix::Close(sub);
        continue;
      }
      WalkFolder(sub, entry_path, below.empty() ? name : below + "/" + name, git);
      posix::Close(sub);
    }
    ancestors_.pop_back();
  }

  const WalkRules& rules_;
  WalkResult* result_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
  std::vector<std::unique_ptr<git_repository, RepositoryCloser>> repositories_;
};

// libgit2 set up for the walk's lifetime.
class GitLibrary {
 public:
  GitLibrary() {
    git_libgit2_init();
    // Only ignore and attribute rules are read, and no program of the repository's is run: a
    // repository of another user's (root converting a user's tree) is read as any other.
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
  }
  ~GitLibrary() { git_libgit2_shutdown(); }
  GitLibrary(const GitLibrary&) = delete;
  GitLibrary& operator=(const GitLibrary&) = delete;
};

}  // namespace

WalkResult Walk(const std::vector<std::string>& paths, const WalkRules& rules) {
  WalkResult result;
  const GitLibrary git;
  Walker walker(rules, &result);
  for (const std::string& path : paths) {
    struct stat st;
    if (Stat(AT_FDCWD, path.c_str(), &st, true) != 0) {
      // A link to nothing is listed, so that the conversion names it as it names any file that
      // cannot be opened.
      if (errno == ENOENT && Stat(AT_FDCWD, path.c_str(), &st, false) == 0) {
        result.files.push_back({path, 0});
        continue;
      }
      result.problems.push_back({path, std::strerror(errno)});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      FoundFile file = Found(path, st);
      NameOf(path, &file);
      result.files.push_back(std::move(file));
      continue;
    }
    if (!rules.recursive) {
      result.problems.push_back({path, "is a folder (-r walks folders)"});
      continue;
    }
    walker.WalkRoot(path);
  }
  return result;
}

std::string LeftOutLine(const LeftOutEntry& entry) {
  switch (entry.kind) {
    case LeftOut::LINK:
      return entry.path + ": link, not followed (--follow-links follows it)";
    case LeftOut::NOT_A_FILE:
      return entry.path + ": passed over: not a regular file (" + entry.why + ")";
    default:
      return entry.path + ": left out: " + entry.why;
  }
}

std::string LeftOutSummary(const std::vector<LeftOutEntry>& left_out) {
  if (left_out.empty()) return std::string();
  int64_t counts[LEFT_OUT_KINDS] = {};
  for (const LeftOutEntry& entry : left_out) ++counts[static_cast<int>(entry.kind)];
  const std::pair<const char*, const char*> words[LEFT_OUT_KINDS] = {
      {"version control", "version control"},
      {"hidden", "hidden"},
      {"ignored", "ignored"},
      {"excluded", "excluded"},
      {"link, not followed", "links, not followed"},
      {"not a regular file", "not regular files"},
  };
  std::string summary = std::to_string(left_out.size()) + " left out:";
  const char* separator = " ";
  for (int kind = 0; kind < LEFT_OUT_KINDS; ++kind) {
    if (counts[kind] == 0) continue;
    summary += separator + std::to_string(counts[kind]) + " " +
               (counts[kind] == 1 ? words[kind].first : words[kind].second);
    separator = "; ";
  }
  return summary;
}

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Trash.h"
#include "testsupport/Child.h"
#include "testsupport/DataHome.h"
#include "testsupport/Files.h"
#include "testsupport/Mounts.h"
#include "testsupport/StorageSeams.h"
#include "testsupport/Utf8.h"

using storage_internal::EncodeTrashPath;
using storage_internal::TrashName;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::SmallFileSystem;
using test_support::WriteFile;

namespace {

const std::string UID = std::to_string(::geteuid());

// Real text with every kind of byte a text file holds: a gettext catalog of Debian's in German,
// through msgunfmt, its line breaks made CR LF in its second half.
std::string RealText() {
  static const std::string text = [] {
    for (const char* catalog : {"/usr/share/locale/de/LC_MESSAGES/coreutils.mo",
                                "/usr/share/locale/de/LC_MESSAGES/apt.mo",
                                "/usr/share/locale/de/LC_MESSAGES/bash.mo"}) {
      if (::access(catalog, R_OK) != 0) continue;
      test_child::Result result =
          test_child::Run({"/usr/bin/msgunfmt", catalog}, test_child::Environment());
      if (result.exit_code != 0 || result.out.empty()) continue;
      std::string out = result.out.substr(0, 48 * 1024);
      std::string mixed = out.substr(0, out.size() / 2);
      for (size_t i = out.size() / 2; i < out.size(); ++i) {
        if (out[i] == '\n') mixed += '\r';
        mixed += out[i];
      }
      return mixed;
    }
    return std::string();
  }();
  return text;
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names = test_support::Entries(dir, "", "");
  names.erase(".");
  names.erase("..");
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What a replacement did with the old text.
struct Replaced {
  FileReplacement::Outcome outcome;
  status_t trash_status = B_NO_INIT;
  std::string folder;
  std::string name;
};

Replaced ReplaceWith(const std::string& path, const std::string& text,
                     FileReplacement::OldText old_text) {
  Replaced replaced;
  FileReplacement replacement;
  replacement.SetOldText(old_text);
  replaced.outcome = replacement.SetTo(BEntry(path.c_str()));
  if (replaced.outcome.status != B_OK) return replaced;
  replaced.outcome = replacement.Replace([&](BFile&, BFile& output) -> status_t {
    return output.Write(text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? B_OK
                                                                                        : B_ERROR;
  });
  replaced.trash_status = replacement.TrashStatus();
  replaced.folder = replacement.TrashFolder();
  replaced.name = replacement.TrashEntryName();
  return replaced;
}

// The info entry's text, with its date checked to be the local time of about now and then
// taken out.
std::string InfoWithoutDate(const std::string& info_path) {
  std::string info = ReadFile(info_path);
  const std::string key = "DeletionDate=";
  const size_t at = info.find(key);
  if (at == std::string::npos) return info;
  const size_t end = info.find('\n', at);
  const std::string date = info.substr(at + key.size(), end - at - key.size());
  struct tm parsed = {};
  const char* rest = ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &parsed);
  EXPECT_TRUE(rest != nullptr && *rest == '\0') << date;
  parsed.tm_isdst = -1;
  EXPECT_LE(std::labs(static_cast<long>(::mktime(&parsed) - ::time(nullptr))), 120L) << date;
  return info.substr(0, at + key.size()) + info.substr(end);
}

// A home of the test's own: $XDG_DATA_HOME points into a scratch folder while it lives.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(::mkdir(dir_.File("work").c_str(), 0755), 0);
  }
  std::string HomeTrash() const { return own_data_home_.Trash(); }

  test_support::StorageSeamReset reset_;
  ScratchDir dir_;
  test_support::OwnDataHome own_data_home_{dir_.File("data")};
  const std::string data_home_ = own_data_home_.path();
};

TEST(TrashNames, PathsArePercentEncodedAndTakenNamesGetTheNextNumber) {
  // Worked by hand from the specification's rule (URI escaping, "/" kept).
  struct Case {
    const char* path;
    const char* encoded;
  } paths[] = {
      {"/home/ana/notes.txt", "/home/ana/notes.txt"},
      {"/home/ana/two words 100%.txt", "/home/ana/two%20words%20100%25.txt"},
      {"/tmp/Gr\xC3\xB6\xC3\x9F" "e.txt", "/tmp/Gr%C3%B6%C3%9Fe.txt"},
      {"a+b#c?d&e=f;g", "a%2Bb%23c%3Fd%26e%3Df%3Bg"},
      {"x\ny\tz", "x%0Ay%09z"},
      {"\xFF\x80", "%FF%80"},
  };
  for (const Case& c : paths) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EncodeTrashPath(c.path), c.encoded);
  }
  struct Named {
    const char* leaf;
    int attempt;
    const char* name;
  } names[] = {
      {"notes.txt", 0, "notes.txt"},  {"notes.txt", 1, "notes.2.txt"},
      {"notes.txt", 9, "notes.10.txt"}, {"README", 1, "README.2"},
      {".bashrc", 1, ".bashrc.2"},    {"a.tar.gz", 1, "a.tar.2.gz"},
  };
  for (const Named& n : names) {
    SCOPED_TRACE(n.leaf);
    EXPECT_EQ(TrashName(n.leaf, n.attempt), n.name);
  }
  // A leaf of 255 bytes leaves no room for ".trashinfo": its stem is shortened, never inside a
  // character (two-byte "é" throughout).
  std::string long_leaf;
  while (long_leaf.size() < 250) long_leaf += "\xC3\xA9";
  long_leaf += ".txt";
  for (int attempt : {0, 1, 99}) {
    SCOPED_TRACE(attempt);
    const std::string name = TrashName(long_leaf, attempt);
    EXPECT_LE(name.size() + 10, 255u);
    EXPECT_EQ(name.compare(name.size() - 4, 4, ".txt"), 0);
    EXPECT_TRUE(test_support::IsValidUtf8(name.substr(0, name.size() - 4))) << name;
    EXPECT_NE(name, TrashName(long_leaf, attempt + 1));
  }
}

TEST_F(TrashTest, TheOldTextGoesIntoTheHomeTrashByteForByte) {
  const std::string old_text = RealText();
  if (old_text.empty()) GTEST_SKIP() << "no German gettext catalog to read real text from";
  const std::string path = dir_.File("work") + "/Notizen f\xC3\xBCr alle.txt";
  ASSERT_TRUE(WriteFile(path, old_text));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  const Replaced replaced = ReplaceWith(path, "new text\n", FileReplacement::TRASHED);
  ASSERT_EQ(replaced.outcome.status, B_OK);
  EXPECT_EQ(replaced.trash_status, B_OK);
  EXPECT_EQ(replaced.folder, HomeTrash());
  EXPECT_EQ(replaced.name, "Notizen f\xC3\xBCr alle.txt");
  EXPECT_EQ(ReadFile(path), "new text\n");
  // The old file itself, not a copy: its inode, mode and bytes.
  const std::string trashed = HomeTrash() + "/files/Notizen f\xC3\xBCr alle.txt";
  struct stat in_trash;
  ASSERT_EQ(::stat(trashed.c_str(), &in_trash), 0);
  EXPECT_EQ(in_trash.st_ino, before.st_ino);
  EXPECT_EQ(in_trash.st_nlink, 1u);
  EXPECT_EQ(in_trash.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadFile(trashed) == old_text) << "the old text changed in the Trash";
  EXPECT_EQ(InfoWithoutDate(HomeTrash() + "/info/Notizen f\xC3\xBCr alle.txt.trashinfo"),
            "[Trash Info]\nPath=" + dir_.File("work") +
                "/Notizen%20f%C3%BCr%20alle.txt\nDeletionDate=\n");
  for (const std::string& folder : {HomeTrash(), HomeTrash() + "/files", HomeTrash() + "/info"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModeOf(folder), 0700u);
  }
  EXPECT_TRUE(test_support::Entries(dir_.File("work"), ".qb", ".tmp").empty());
}

TEST_F(TrashTest, ANameTakenInTheTrashGetsTheNextFreeName) {
  const std::string path = dir_.File("work") + "/notes.txt";
  // Another program's leftover without an info entry takes the second name.
  ASSERT_EQ(::mkdir(data_home_.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(HomeTrash().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((HomeTrash() + "/files").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(HomeTrash() + "/files/notes.2.txt", "someone else's\n"));
  const char* expected[] = {"notes.txt", "notes.3.txt", "notes.4.txt"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string old_text = "version " + std::to_string(round) + "\r\n";
    ASSERT_TRUE(WriteFile(path, old_text));
    const Replaced replaced = ReplaceWith(path, "next\n", FileReplacement::TRASHED);
    ASSERT_EQ(replaced.outcome.status, B_OK);
    EXPECT_EQ(replaced.name, expected[round]);
    EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + expected[round]), old_text);
    EXPECT_EQ(InfoWithoutDate(HomeTrash() + "/info/" + expected[round] + ".trashinfo"),
              "[Trash Info]\nPath=" + path + "\nDeletionDate=\n");
  }
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/notes.2.txt"), "someone else's\n");
  EXPECT_EQ(Names(HomeTrash() + "/info"),
            (std::set<std::string>{"notes.txt.trashinfo", "notes.3.txt.trashinfo",
                                   "notes.4.txt.trashinfo"}));
}

TEST_F(TrashTest, WithoutTheTrashNothingGoesThereAndTheReplacementIsAsBefore) {
  const std::string path = dir_.File("work") + "/f";
  ASSERT_TRUE(WriteFile(path, "old\n"));
  const Replaced replaced = ReplaceWith(path, "new\n", FileReplacement::REMOVED);
  EXPECT_EQ(replaced.outcome.status, B_OK);
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(::access(HomeTrash().c_str(), F_OK), -1) << "a Trash was made without being asked";
}

// Where the old file can get no second name (as on a file system without hard links), it cannot
// move into the Trash: TRASHED keeps the file as it was, TRASHED_IF_POSSIBLE replaces it and
// says why nothing was kept.
// Replaces the file at path with both ways of wanting the Trash where no Trash will take its
// old text: TRASHED keeps the file as it was, failing at `held_at`, and TRASHED_IF_POSSIBLE
// replaces it and says why nothing was kept. `also` checks what else each case leaves.
void ExpectHeldBackOrReplaced(const std::string& path, FileReplacement::Step held_at,
                              const std::function<void()>& also) {
  for (FileReplacement::OldText old_text :
       {FileReplacement::TRASHED, FileReplacement::TRASHED_IF_POSSIBLE}) {
    const bool required = old_text == FileReplacement::TRASHED;
    SCOPED_TRACE(required ? "required" : "where possible");
    ASSERT_TRUE(WriteFile(path, "old\n"));
    const Replaced replaced = ReplaceWith(path, "new\n", old_text);
    EXPECT_EQ(replaced.outcome.status, required ? B_NO_TRASH : B_OK);
    EXPECT_EQ(replaced.outcome.step, required ? held_at : FileReplacement::NO_FAILURE);
    EXPECT_NE(replaced.trash_status, B_OK);
    EXPECT_EQ(ReadFile(path), required ? "old\n" : "new\n");
    also();
  }
}

// Where the old file can get no second name (as on a file system without hard links), it cannot
// move into the Trash.
TEST_F(TrashTest, AnOldFileWithoutASecondNameIsHeldBackOrReplacedAsAsked) {
  storage_testing::SetSecondNamesAllowed(false);
  ExpectHeldBackOrReplaced(dir_.File("work") + "/f", FileReplacement::COMMITTING, [&] {
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
    EXPECT_TRUE(test_support::Entries(dir_.File("work"), ".qb", ".tmp").empty());
  });
}

// Just before the rename the file's name is taken by a folder, so that the rename fails: the old
// file, already in the Trash under its second name, leaves it again with its info entry.
std::string g_path;
void FolderOverTheName(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME) return;
  if (::rename(g_path.c_str(), (g_path + ".moved").c_str()) != 0 || ::mkdir(g_path.c_str(), 0755))
    ADD_FAILURE() << "could not put a folder in the file's place";
}

TEST_F(TrashTest, AFailedRenameTakesTheEntryBackOutOfTheTrash) {
  g_path = dir_.File("work") + "/f";
  ASSERT_TRUE(WriteFile(g_path, "old\n"));
  storage_testing::SetReplaceStepFunction(FolderOverTheName);
  const Replaced replaced = ReplaceWith(g_path, "new\n", FileReplacement::TRASHED);
  storage_testing::SetReplaceStepFunction(nullptr);
  EXPECT_EQ(replaced.outcome.step, FileReplacement::COMMITTING);
  EXPECT_NE(replaced.outcome.status, B_OK);
  EXPECT_NE(replaced.trash_status, B_OK);
  EXPECT_EQ(ReadFile(g_path + ".moved"), "old\n");
  EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
  EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
  EXPECT_TRUE(test_support::Entries(dir_.File("work"), ".qb", ".tmp").empty());
}

// Every flush during a replacement into the Trash: the path flushed, and whether the replaced
// file still held its old text at that moment.
struct Flush {
  std::string path;
  bool before_the_rename;
};
std::vector<Flush> g_flushes;
std::string g_failing_flush;
int NoteTheFlush(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096] = {};
  const ssize_t size = ::readlink(link, target, sizeof target - 1);
  const std::string path = size > 0 ? std::string(target, static_cast<size_t>(size)) : "";
  g_flushes.push_back({path, ReadFile(g_path) == "old\n"});
  if (!g_failing_flush.empty() && path == g_failing_flush) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

// The info entry's text and both Trash folders are on the disk before the file's name moves to
// the new text, which leaves the old text no other name than its one in the Trash.
TEST_F(TrashTest, TheEntryIsOnTheDiskBeforeTheFileIsReplaced) {
  g_path = dir_.File("work") + "/f";
  ASSERT_TRUE(WriteFile(g_path, "old\n"));
  g_flushes.clear();
  g_failing_flush.clear();
  storage_testing::SetSyncFunction(NoteTheFlush);
  const Replaced replaced = ReplaceWith(g_path, "new\n", FileReplacement::TRASHED);
  storage_testing::SetSyncFunction(nullptr);
  ASSERT_EQ(replaced.outcome.status, B_OK);
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/f"), "old\n");
  for (const std::string& path :
       {HomeTrash() + "/info/f.trashinfo", HomeTrash() + "/files", HomeTrash() + "/info"}) {
    SCOPED_TRACE(path);
    bool flushed_before = false;
    for (const Flush& flush : g_flushes)
      if (flush.path == path && flush.before_the_rename) flushed_before = true;
    EXPECT_TRUE(flushed_before);
  }
}

// Where a Trash folder cannot be flushed, the entry leaves the Trash again: TRASHED keeps the
// file as it was, TRASHED_IF_POSSIBLE replaces it and says no copy was kept.
TEST_F(TrashTest, AFailedFlushOfTheTrashTakesTheEntryBackOut) {
  g_path = dir_.File("work") + "/f";
  g_failing_flush = HomeTrash() + "/files";
  storage_testing::SetSyncFunction(NoteTheFlush);
  ExpectHeldBackOrReplaced(g_path, FileReplacement::COMMITTING, [&] {
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
    EXPECT_TRUE(test_support::Entries(dir_.File("work"), ".qb", ".tmp").empty());
  });
  storage_testing::SetSyncFunction(nullptr);
  g_failing_flush.clear();
}

// On another file system the Trash is at its top folder: "$topdir/.Trash/$uid" where .Trash is a
// folder with the sticky bit and not a link, "$topdir/.Trash-$uid" otherwise; the info entry
// names the file relative to the top folder.
TEST_F(TrashTest, OnAnotherFileSystemTheTopFoldersTrashIsUsed) {
  struct Case {
    const char* name;
    // What the top folder holds before: nothing, a shared .Trash with or without the sticky
    // bit, or a link named .Trash to a sticky folder.
    enum { NONE, STICKY, NOT_STICKY, LINK } shared;
    const char* trash;  // where the old text goes, relative to the top folder
  } cases[] = {
      {"no .Trash", Case::NONE, ".Trash-$uid"},
      {"sticky .Trash", Case::STICKY, ".Trash/$uid"},
      {".Trash without the sticky bit", Case::NOT_STICKY, ".Trash-$uid"},
      {".Trash a link", Case::LINK, ".Trash-$uid"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = dir_.File("mnt" + std::to_string(round++));
    SmallFileSystem fs(top, "2m");
    if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.why();
    const std::string sticky_elsewhere = top + "/elsewhere";
    switch (c.shared) {
      case Case::NONE:
        break;
      case Case::STICKY:
        ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 01777), 0);
        break;
      case Case::NOT_STICKY:
        ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 0777), 0);
        break;
      case Case::LINK:
        ASSERT_EQ(::mkdir(sticky_elsewhere.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(sticky_elsewhere.c_str(), 01777), 0);
        ASSERT_EQ(::symlink("elsewhere", (top + "/.Trash").c_str()), 0);
        break;
    }
    ASSERT_EQ(::mkdir((top + "/sub").c_str(), 0755), 0);
    const std::string path = top + "/sub/a b.txt";
    const std::string old_text = "alt\r\n\xE4\xF6\xFC\r\n";
    ASSERT_TRUE(WriteFile(path, old_text));
    const Replaced replaced = ReplaceWith(path, "neu\n", FileReplacement::TRASHED);
    ASSERT_EQ(replaced.outcome.status, B_OK);
    std::string trash = c.trash;
    trash.replace(trash.find("$uid"), 4, UID);
    EXPECT_EQ(replaced.folder, top + "/" + trash);
    EXPECT_EQ(ReadFile(path), "neu\n");
    EXPECT_EQ(ReadFile(top + "/" + trash + "/files/a b.txt"), old_text);
    EXPECT_EQ(InfoWithoutDate(top + "/" + trash + "/info/a b.txt.trashinfo"),
              "[Trash Info]\nPath=sub/a%20b.txt\nDeletionDate=\n");
    EXPECT_EQ(ModeOf(top + "/" + trash), 0700u);
    // Nothing in the home Trash, and nothing made where the shared folder was refused.
    EXPECT_TRUE(Names(HomeTrash() + "/files").empty());
    if (c.shared == Case::NOT_STICKY) {
      EXPECT_TRUE(Names(top + "/.Trash").empty());
    }
    if (c.shared == Case::LINK) {
      EXPECT_TRUE(Names(sticky_elsewhere).empty());
    }
  }
}

// A top folder whose Trash cannot be used (its .Trash-$uid is a file, or another user's folder):
// the file is held back where the Trash is required, and replaced without it where it is wanted.
TEST_F(TrashTest, NoUsableTrashHoldsTheFileBackOrSaysSo) {
  struct Case {
    const char* name;
    bool folder_of_another_user;
  } cases[] = {{".Trash-$uid a file", false}, {".Trash-$uid another user's", true}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder_of_another_user && ::geteuid() != 0) continue;  // needs root to give it away
    const std::string top = dir_.File("top" + std::to_string(round++));
    SmallFileSystem fs(top, "2m");
    if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << fs.why();
    const std::string own = top + "/.Trash-" + UID;
    if (c.folder_of_another_user) {
      ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(::chown(own.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
    } else {
      ASSERT_TRUE(WriteFile(own, ""));
    }
    ExpectHeldBackOrReplaced(top + "/f.txt", FileReplacement::CHECKING, [&] {
      EXPECT_EQ(Names(top), (std::set<std::string>{".Trash-" + UID, "f.txt"}));
    });
  }
}

// `gio trash --list` writes the bytes of a path that are not printable ASCII as "\xNN".
std::string Unescaped(const std::string& listed) {
  std::string bytes;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] == '\\' && i + 3 < listed.size() && listed[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(listed.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += listed[i];
    }
  }
  return bytes;
}

// The desktop's own client lists what went into the Trash under the file's own path, and
// restores it there.
struct Gio {
  std::vector<std::string> env;
  test_child::Result Run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"/usr/bin/dbus-run-session", "--", "/usr/bin/gio", "trash"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_child::Run(argv, env, "", 60);
  }
  // The trash:// address that `gio trash --list` gives for the original path, or "".
  std::string Find(const std::string& original, std::string* listing) const {
    const test_child::Result listed = Run({"--list"});
    *listing = listed.out + listed.err;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      if (Unescaped(line.substr(tab + 1)) == original) return line.substr(0, tab);
    }
    return "";
  }
};

std::string WhyGioCannotList(const Gio& gio) {
  if (::access("/usr/bin/gio", X_OK) != 0 || ::access("/usr/bin/dbus-run-session", X_OK) != 0)
    return "gio or dbus-run-session is not installed (libglib2.0-bin, dbus-bin)";
  const test_child::Result listed = gio.Run({"--list"});
  if (listed.exit_code != 0)
    return "gio cannot list the Trash here (GVfs's trash backend, package gvfs): " + listed.err;
  return "";
}

TEST_F(TrashTest, GioListsTheOldFileUnderItsPathAndRestoresIt) {
  const std::string old_text = RealText();
  if (old_text.empty()) GTEST_SKIP() << "no German gettext catalog to read real text from";
  Gio gio{test_child::Environment({"XDG_DATA_HOME=" + data_home_})};
  const std::string why = WhyGioCannotList(gio);
  if (!why.empty()) GTEST_SKIP() << why;
  // GLib 2.74's --restore takes the path in the escaped form it lists it in, so a name beyond
  // ASCII is only listed here; the restored one has the characters that are percent-encoded.
  const std::string restored_path = dir_.File("work") + "/Brief an Anna (100%).txt";
  const std::string listed_path = dir_.File("work") + "/Notiz f\xC3\xBCr M\xC3\xBCller.txt";
  for (const std::string& path : {restored_path, listed_path}) {
    ASSERT_TRUE(WriteFile(path, old_text));
    ASSERT_EQ(ReplaceWith(path, "converted\n", FileReplacement::TRASHED).outcome.status, B_OK);
  }
  std::string listing;
  EXPECT_FALSE(gio.Find(listed_path, &listing).empty()) << "not listed under its path:\n"
                                                          << listing;
  const std::string address = gio.Find(restored_path, &listing);
  ASSERT_FALSE(address.empty()) << "not listed under its path:\n" << listing;
  // Over the converted file, as a user undoing the conversion does.
  const test_child::Result restored = gio.Run({"--restore", "--force", address});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(ReadFile(restored_path) == old_text) << "the restored text is not the old text";
  EXPECT_EQ(Names(HomeTrash() + "/files"),
            (std::set<std::string>{"Notiz f\xC3\xBCr M\xC3\xBCller.txt"}));
}

TEST_F(TrashTest, GioRestoresFromTheTopFoldersTrashOfAnotherFileSystem) {
  Gio gio{test_child::Environment({"XDG_DATA_HOME=" + data_home_})};
  const std::string why = WhyGioCannotList(gio);
  if (!why.empty()) GTEST_SKIP() << why;
  // GVfs lists no Trash on a tmpfs, which it takes for the system's own: a small ext4 image,
  // mounted in a view of the mounts of the test's own, which the D-Bus session and GVfs started
  // from it share.
  const std::string image = dir_.File("ext4.img");
  const std::string top = dir_.File("mnt");
  ASSERT_TRUE(WriteFile(image, ""));
  ASSERT_EQ(::truncate(image.c_str(), 8 << 20), 0);
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  const test_child::Result made =
      test_child::Run({"/usr/sbin/mkfs.ext4", "-q", "-F", image}, test_child::Environment());
  if (made.exit_code != 0) GTEST_SKIP() << "cannot make an ext4 image here: " << made.err;
  const int code = test_support::InPrivateMounts([&] {
    const test_child::Result mounted = test_child::Run(
        {"/usr/bin/mount", "-o", "loop", image, top}, test_child::Environment());
    if (mounted.exit_code != 0) return 200;
    const std::string path = top + "/Bericht.txt";
    const std::string old_text = "Zeile eins\r\nZeile zwei \xE4\r\n";
    if (!WriteFile(path, old_text)) return 1;
    const Replaced replaced = ReplaceWith(path, "converted\n", FileReplacement::TRASHED);
    if (replaced.outcome.status != B_OK || replaced.folder != top + "/.Trash-" + UID) return 2;
    std::string listing;
    const std::string address = gio.Find(path, &listing);
    if (address.empty()) {
      std::fprintf(stderr, "not listed under its path:\n%s\n", listing.c_str());
      return 3;
    }
    const test_child::Result restored = gio.Run({"--restore", "--force", address});
    if (restored.exit_code != 0) {
      std::fprintf(stderr, "%s\n", restored.err.c_str());
      return 4;
    }
    return ReadFile(path) == old_text ? 0 : 5;
  });
  if (code < 0 || code == 200) GTEST_SKIP() << "cannot loop-mount an image in a namespace here";
  EXPECT_EQ(code, 0) << "1 writing, 2 replacing, 3 listing, 4 restoring, 5 the restored text";
}

}  // namespace

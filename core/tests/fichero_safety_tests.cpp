// In-place conversion against what others do to the file: symbolic links planted or swapped in
// by another user, a writer that comes just before the rename, the flush after the rename
// failing (by a seam and by a limit on descriptors), and the file's inode flags.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/fichero.h"
#include "core/tests/InPlaceTest.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Replacement.h"
#include "testsupport/Failing.h"
#include "testsupport/DataHome.h"
#include "testsupport/Files.h"
#include "testsupport/InodeFlags.h"

using in_place_testing::CodePage;
using in_place_testing::Convert;
using in_place_testing::ExpectNoTemporaries;
using test_support::FailDirectoryFlush;
using test_support::NOBODY;
using test_support::NOGROUP;
using test_support::ReadFile;
using test_support::WriteFile;

namespace {

const int32_t UTF8 = CodePage("UTF-8");

constexpr char OLD[] = "a\nb\n";
constexpr char CONVERTED_TEXT[] = "a\r\nb\r\n";

// Converts LF to CR LF, and gives the result with the reason of a failure.
ConversionResult ConvertWithReason(const std::string& path, ConversionFailure* failure,
                                   ConversionObserver* observer = nullptr) {
  BEntry entry(path.c_str(), false);
  return ConvierteFichero(entry, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8, observer, failure);
}

// A symbolic link at `path` to `target`, owned by uid.
void LinkOwnedBy(const std::string& target, const std::string& path, uid_t uid) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), uid, uid == 0 ? 0 : NOGROUP), 0) << path;
}

class PlantedLinks : public in_place_testing::InPlaceTest {
 protected:
  void SetUp() override {
    InPlaceTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user's need root to be made";
    // A folder of the unprivileged user's, and root's files elsewhere (standing for
    // /etc/sudoers) that they must not get root to rewrite.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(theirs_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs_.c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(::mkdir(roots_.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(secret_, OLD));
    ASSERT_TRUE(WriteFile(roots_ + "/notes.txt", OLD));
  }

  // The root-owned files are exactly as they were.
  void ExpectRootsFilesUntouched(ino_t secret_inode) {
    EXPECT_EQ(ReadFile(secret_), OLD);
    EXPECT_EQ(ReadFile(roots_ + "/notes.txt"), OLD);
    struct stat st;
    ASSERT_EQ(::stat(secret_.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, secret_inode);
    ExpectNoTemporaries(dir_.path());
    ExpectNoTemporaries(theirs_);
    ExpectNoTemporaries(roots_);
  }

  ino_t SecretInode() {
    struct stat st;
    EXPECT_EQ(::stat(secret_.c_str(), &st), 0);
    return st.st_ino;
  }

  const std::string theirs_ = File("theirs");
  const std::string roots_ = File("roots");
  const std::string secret_ = File("roots/secret");
};

TEST_F(PlantedLinks, AnotherUsersLinkToRootsFileIsNotFollowed) {
  // A link of root's in the user's folder, to stand between theirs and the file.
  LinkOwnedBy(secret_, File("roots-link"), 0);
  struct Case {
    const char* name;
    const char* leaf;  // in the user's folder
    std::string target;
    const char* convert;  // the path converted, in the user's folder
  } cases[] = {
      {"the file's own name", "notes.txt", secret_, "notes.txt"},
      {"relative", "notes.txt", "../roots/secret", "notes.txt"},
      {"a folder on the way", "d", roots_, "d/notes.txt"},
      {"their link to root's link", "notes.txt", File("roots-link"), "notes.txt"},
  };
  const ino_t inode = SecretInode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = theirs_ + "/" + c.leaf;
    LinkOwnedBy(c.target, link, NOBODY);
    ConversionFailure failure;
    EXPECT_EQ(ConvertWithReason(theirs_ + "/" + c.convert, &failure), CONVERSION_ERROR_ORIGEN);
    EXPECT_EQ(ReasonOf(failure), FailureReason::PLANTED_LINK);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ExpectRootsFilesUntouched(inode);
    ASSERT_EQ(::unlink(link.c_str()), 0);
  }
}

TEST_F(PlantedLinks, AFileSwappedForALinkAfterItWasPresentedIsNotFollowed) {
  struct Case {
    const char* name;
    const char* presented;  // the path the entry was made for, in the user's folder
    const char* swapped;    // what is swapped for a link, in the user's folder
    std::string target;
  } cases[] = {
      {"the file", "notes.txt", "notes.txt", secret_},
      {"its folder", "sub/notes.txt", "sub", roots_},
  };
  const ino_t inode = SecretInode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::mkdir((theirs_ + "/sub").c_str(), 0755), 0);
    const std::string presented = theirs_ + "/" + c.presented;
    ASSERT_TRUE(WriteFile(presented, OLD));
    ASSERT_EQ(::chown(presented.c_str(), NOBODY, NOGROUP), 0);
    // The entry as the dialog holds it while the user chooses.
    BEntry entry(presented.c_str(), false);
    ASSERT_EQ(entry.InitCheck(), B_OK);
    const std::string swapped = theirs_ + "/" + c.swapped;
    std::filesystem::rename(swapped, theirs_ + "/genuine");
    LinkOwnedBy(c.target, swapped, NOBODY);
    ConversionFailure failure;
    EXPECT_EQ(ConvierteFichero(entry, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8, nullptr, &failure),
              CONVERSION_ERROR_ORIGEN);
    EXPECT_EQ(ReasonOf(failure), FailureReason::PLANTED_LINK);
    ExpectRootsFilesUntouched(inode);
    ASSERT_EQ(::unlink(swapped.c_str()), 0);
    std::filesystem::remove_all(theirs_ + "/genuine");
    std::filesystem::remove_all(theirs_ + "/sub");
  }
}

TEST_F(PlantedLinks, LinksOfTheUserOrOfTheTargetsOwnerAreFollowed) {
  // Root's own link in the user's folder, and the user's link to the user's own file.
  LinkOwnedBy(secret_, theirs_ + "/roots.txt", 0);
  const std::string own = theirs_ + "/own.txt";
  ASSERT_TRUE(WriteFile(own, OLD));
  ASSERT_EQ(::chown(own.c_str(), NOBODY, NOGROUP), 0);
  LinkOwnedBy("own.txt", theirs_ + "/to-own.txt", NOBODY);
  for (const std::string& link : {theirs_ + "/roots.txt", theirs_ + "/to-own.txt"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(Convert(link, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_CORRECTA);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(ReadFile(secret_), CONVERTED_TEXT);
  EXPECT_EQ(ReadFile(own), CONVERTED_TEXT);
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NOBODY);
}

// The user converting through links of their own, through root's links to their file and folder
// (as /home -> var/home on image-based systems), and through a third user's link to their file,
// which belongs neither to them, nor to root, nor to the file's owner.
TEST_F(PlantedLinks, TheUsersAndRootsLinksConvertAndAThirdUsersLinkDoesNot) {
  constexpr uid_t THIRD_USER = 4242;
  ASSERT_EQ(::mkdir((theirs_ + "/real").c_str(), 0755), 0);
  ASSERT_EQ(::chown((theirs_ + "/real").c_str(), NOBODY, NOGROUP), 0);
  const std::string file = theirs_ + "/real/notes.txt";
  LinkOwnedBy("real", theirs_ + "/folder-link", NOBODY);
  LinkOwnedBy("real/notes.txt", theirs_ + "/file-link", NOBODY);
  LinkOwnedBy(file, theirs_ + "/roots-link", 0);
  LinkOwnedBy(theirs_ + "/real", File("roots-folder-link"), 0);
  LinkOwnedBy(file, theirs_ + "/third-users-link", THIRD_USER);
  struct Case {
    std::string path;
    ConversionResult expected;
  } cases[] = {
      {theirs_ + "/folder-link/notes.txt", CONVERSION_CORRECTA},
      {theirs_ + "/file-link", CONVERSION_CORRECTA},
      {theirs_ + "/roots-link", CONVERSION_CORRECTA},
      {File("roots-folder-link/notes.txt"), CONVERSION_CORRECTA},
      {theirs_ + "/third-users-link", CONVERSION_ERROR_ORIGEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(WriteFile(file, OLD));
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOGROUP), 0);
    const std::string& path = c.path;
    pid_t child = 0;
    const int code = test_support::RunAsNobody(
        [&] { return Convert(path, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8); }, &child);
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(ReadFile(file), c.expected == CONVERSION_CORRECTA ? CONVERTED_TEXT : OLD);
    ExpectNoTemporaries(theirs_ + "/real", child);
  }
}

// ---------------------------------------------------------------------------------------------
// The reason a refusal carries, from the storage up.

class Reasons : public in_place_testing::InPlaceTest {
 protected:
  // A child process's result and reason, in one exit status.
  static int Encode(ConversionResult result, const ConversionFailure& failure) {
    return static_cast<int>(ReasonOf(failure)) * 10 + result;
  }
};

TEST_F(Reasons, RefusalsOfTheUserAndAReadOnlyFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user and mounting need root";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string theirs = File("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), NOBODY, NOGROUP), 0);
  struct Case {
    const char* name;
    std::string path;
    mode_t mode;
    uid_t uid;
    gid_t gid;
    ConversionFailure failure;
    FailureReason reason;
  } cases[] = {
      {"root's file, which the user may not write", path_, 0644, 0, 0,
       {B_FILE_READ_ONLY, FileReplacement::CHECKING}, FailureReason::READ_ONLY_FILE},
      {"a file anyone may write, in root's folder", File("open.txt"), 0666, 0, 0,
       {-EACCES, FileReplacement::CHECKING}, FailureReason::FOLDER_NOT_WRITABLE},
      {"the user's file in root's group", theirs + "/notes.txt", 0664, NOBODY, 0,
       {B_OWNER_NOT_KEPT, FileReplacement::CHECKING}, FailureReason::OWNER_NOT_KEPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(c.path, OLD));
    ASSERT_EQ(::chown(c.path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    const std::string& path = c.path;
    const int refused = test_support::RunAsNobody([&] {
      ConversionFailure failure;
      return Encode(ConvertWithReason(path, &failure), failure);
    });
    if (refused < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(refused, Encode(CONVERSION_ERROR_ESCRITURA, c.failure));
    EXPECT_EQ(ReasonOf(c.failure), c.reason);
    EXPECT_EQ(ReadFile(c.path), OLD);
  }

  // A file system mounted read-only, in a view of the mounts of the child's own.
  const std::string mount_point = File("ro");
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(255);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(255);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(255);
    const std::string file = mount_point + "/notes.txt";
    if (!WriteFile(file, OLD)) ::_exit(254);
    if (::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(255);
    ConversionFailure failure;
    const ConversionResult result = ConvertWithReason(file, &failure);
    if (ReadFile(file) != OLD) ::_exit(253);
    ::_exit(Encode(result, failure));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 255) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status),
            Encode(CONVERSION_ERROR_ESCRITURA, {-EROFS, FileReplacement::CHECKING}));
}

// One error means another thing at another step: a refusal at the opening is the file's (or a
// folder on its way), once the file has opened it is its folder's; a name refused is the file
// system's, except the name asked for at the start.
TEST(ReasonOf, TheStepTellsWhatTheErrorIsAbout) {
  struct Case {
    ConversionFailure failure;
    FailureReason reason;
  } cases[] = {
      {{-EACCES, FileReplacement::OPENING}, FailureReason::PERMISSION_DENIED},
      {{-EACCES, FileReplacement::CHECKING}, FailureReason::FOLDER_NOT_WRITABLE},
      {{-EACCES, FileReplacement::CREATING}, FailureReason::FOLDER_NOT_WRITABLE},
      {{-EPERM, FileReplacement::OPENING}, FailureReason::PERMISSION_DENIED},
      {{-EPERM, FileReplacement::CHECKING}, FailureReason::FOLDER_NOT_WRITABLE},
      {{-EPERM, FileReplacement::WRITING}, FailureReason::UNKNOWN},
      {{B_FILE_READ_ONLY, FileReplacement::CHECKING}, FailureReason::READ_ONLY_FILE},
      {{B_OWNER_NOT_KEPT, FileReplacement::CHECKING}, FailureReason::OWNER_NOT_KEPT},
      {{B_OWNER_NOT_KEPT, FileReplacement::WRITING}, FailureReason::OWNER_NOT_KEPT},
      {{-ENAMETOOLONG, FileReplacement::OPENING}, FailureReason::UNKNOWN},
      {{-ENAMETOOLONG, FileReplacement::CREATING}, FailureReason::NAME_REFUSED},
      {{-EINVAL, FileReplacement::COMMITTING}, FailureReason::NAME_REFUSED},
      {{-EINVAL, FileReplacement::WRITING}, FailureReason::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.failure.status) + " at step " +
                 std::to_string(static_cast<int>(c.failure.step)));
    EXPECT_EQ(ReasonOf(c.failure), c.reason);
  }
}

TEST_F(Reasons, TheSystemsOwnBusyIsNotTakenForAChangeMeanwhile) {
  // A file that another is mounted over (as a container's /etc/hosts is) cannot be renamed over:
  // the system says EBUSY, and nothing changed the file.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  ASSERT_TRUE(WriteFile(path_, OLD));
  const std::string other = File("other");
  ASSERT_TRUE(WriteFile(other, OLD));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(255);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(255);
    if (::mount(other.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(255);
    ConversionFailure failure;
    const ConversionResult result = ConvertWithReason(path_, &failure);
    if (ReadFile(path_) != OLD) ::_exit(253);
    if (failure.status != -EBUSY || failure.step != FileReplacement::COMMITTING) ::_exit(252);
    ::_exit(Encode(result, failure));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 255) GTEST_SKIP() << "cannot mount a file over another here";
  EXPECT_EQ(WEXITSTATUS(status), Encode(CONVERSION_ERROR_ESCRITURA,
                                        {-EBUSY, FileReplacement::COMMITTING}));
  EXPECT_NE(ReasonOf({-EBUSY, FileReplacement::COMMITTING}), FailureReason::CHANGED_MEANWHILE);
  EXPECT_EQ(ReasonOf({B_CHANGED_MEANWHILE, FileReplacement::COMMITTING}),
            FailureReason::CHANGED_MEANWHILE);
  EXPECT_EQ(ReadFile(path_), OLD);
  ExpectNothingLeft();
}

// ---------------------------------------------------------------------------------------------
// The flush after the rename: the only step left after it, with everything else done before.

class AfterTheRename : public in_place_testing::InPlaceTest {};

// Run in a child process with room for `spare` descriptors beyond those it has open: what
// happens is either nothing (1, 2 or 3, the file as it was) or the conversion (0, or 5 where
// only the directory's flush failed), never "could not write" with the file converted.
TEST_F(AfterTheRename, TooFewDescriptorsNeverGiveAWriteFailureForAConvertedFile) {
  bool converted_once = false;
  bool refused_once = false;
  for (bool nameless : {true, false}) {
    for (int spare = 0; spare <= 8; ++spare) {
      SCOPED_TRACE(std::string(nameless ? "nameless" : "named") + ", spare " +
                   std::to_string(spare));
      ASSERT_TRUE(WriteFile(path_, OLD));
      struct stat before;
      ASSERT_EQ(::stat(path_.c_str(), &before), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        storage_testing::SetNamelessFilesAllowed(nameless);
        int open_count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
          (void)entry;
          ++open_count;
        }
        // The iterator's own descriptor was counted, and is closed again.
        rlimit tight{static_cast<rlim_t>(open_count - 1 + spare),
                     static_cast<rlim_t>(open_count - 1 + spare)};
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) ::_exit(99);
        ::_exit(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8));
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const int result = WEXITSTATUS(status);
      struct stat after;
      ASSERT_EQ(::stat(path_.c_str(), &after), 0);
      if (result == CONVERSION_CORRECTA || result == CONVERSION_UNCONFIRMED) {
        EXPECT_EQ(ReadFile(path_), CONVERTED_TEXT);
        converted_once = true;
      } else {
        EXPECT_TRUE(result == CONVERSION_ERROR_ORIGEN || result == CONVERSION_ERROR_TEMPORAL ||
                    result == CONVERSION_ERROR_ESCRITURA)
            << result;
        EXPECT_EQ(ReadFile(path_), OLD);
        EXPECT_EQ(after.st_ino, before.st_ino);
        refused_once = true;
      }
      ExpectNoTemporaries(dir_.path(), pid);
    }
  }
  EXPECT_TRUE(converted_once) << "never enough descriptors to convert";
  EXPECT_TRUE(refused_once) << "never too few descriptors";
}

TEST_F(AfterTheRename, OwnerModeAttributesAndFlagsAreOnTheNewFileBeforeTheRename) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path_, OLD));
    ASSERT_EQ(::chown(path_.c_str(), NOBODY, NOGROUP), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 02640), 0);
    const bool attribute = ::setxattr(path_.c_str(), "user.comment", "kept", 4, 0) == 0;
    const bool flag = test_support::Chattr("+d", path_);
    storage_testing::SetNamelessFilesAllowed(nameless);
    // With the directory's flush failing, the new file is in place with nothing done after the
    // rename: whatever it carries was given before.
    storage_testing::SetSyncFunction(FailDirectoryFlush);
    EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_UNCONFIRMED);
    storage_testing::SetSyncFunction(nullptr);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(path_), CONVERTED_TEXT);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOGROUP);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    if (attribute) {
      char value[8] = {};
      EXPECT_EQ(::getxattr(path_.c_str(), "user.comment", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
    if (flag) {
      EXPECT_NE(test_support::InodeFlagsOf(path_) & FS_NODUMP_FL, 0);
      ASSERT_TRUE(test_support::Chattr("-d", path_));
    }
    ExpectNothingLeft();
  }
}

// ---------------------------------------------------------------------------------------------
// A writer that comes between the last check and the rename.

std::string g_appended_path;
ino_t g_appended_inode = 0;
std::thread g_writer;
std::atomic<bool> g_appended{false};
bool g_held_back = false;

// Whether the kernel is breaking a lease on the inode, which it does while an opener for writing
// waits for it (/proc/locks shows it "BREAKING").
bool LeaseBreaking(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(mark) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Just before the rename: another program opens the file to append a line, and the test waits
// until the kernel holds it back for the converter's lease or, without a lease, until the line is
// in.
void AppendBeforeTheRename(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME || g_writer.joinable()) return;
  g_writer = std::thread([] {
    const int fd = ::open(g_appended_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, "theirs\n", 7) != 7) ADD_FAILURE() << "could not append";
    ::close(fd);
    g_appended = true;
  });
  for (int waited = 0; waited < 10'000 && !g_held_back && !g_appended; ++waited) {
    g_held_back = LeaseBreaking(g_appended_inode);
    if (!g_held_back) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool LeasesWork(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool works = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  ::close(fd);
  return works;
}

TEST_F(AfterTheRename, ALineAppendedJustBeforeTheRenameIsKept) {
  ASSERT_TRUE(WriteFile(path_, OLD));
  if (!LeasesWork(path_)) GTEST_SKIP() << "no file leases on this file system";
  struct Case {
    const char* name;
    bool nameless;
    bool second_name;  // false: as on a file system without hard links
    bool trash;        // the old text was to go into the Trash, and leaves it again
  } cases[] = {{"nameless", true, true, false},
               {"named", false, true, false},
               {"plain rename", true, false, false},
               {"into the Trash", true, true, true}};
  // The Trash of a home of the test's own.
  const test_support::OwnDataHome own_data_home(path_ + ".data");
  const std::string data_home = own_data_home.path();
  const std::string trash_files = own_data_home.Trash() + "/files";
  struct ToTheTrash : ConversionObserver {
    FileReplacement::OldText WhereTheOldTextGoes() override { return FileReplacement::TRASHED; }
  } to_the_trash;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path_, OLD));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    g_appended_path = path_;
    g_appended_inode = st.st_ino;
    g_held_back = false;
    g_appended = false;
    storage_testing::SetNamelessFilesAllowed(c.nameless);
    storage_testing::SetSecondNamesAllowed(c.second_name);
    storage_testing::SetReplaceStepFunction(AppendBeforeTheRename);
    ConversionFailure failure;
    const ConversionResult result =
        ConvertWithReason(path_, &failure, c.trash ? &to_the_trash : nullptr);
    storage_testing::SetReplaceStepFunction(nullptr);
    if (g_writer.joinable()) g_writer.join();
    EXPECT_TRUE(g_held_back) << "the writer was never held back";
    EXPECT_EQ(result, CONVERSION_ERROR_ESCRITURA);
    EXPECT_EQ(ReasonOf(failure), FailureReason::CHANGED_MEANWHILE);
    EXPECT_EQ(ReadFile(path_), std::string(OLD) + "theirs\n");
    // The old file took its name back from the Trash, and its info entry went with it.
    EXPECT_EQ(::access(trash_files.c_str(), F_OK) == 0, c.trash);
    EXPECT_TRUE(test_support::Entries(trash_files, "f", "").empty());
    EXPECT_TRUE(test_support::Entries(data_home + "/Trash/info", "f", "").empty());
    ExpectNothingLeft();
  }
  std::error_code ignored;
  std::filesystem::remove_all(data_home, ignored);
}

// Where the old file cannot be given a second name, the new file still takes the file's place,
// on every path.
TEST_F(AfterTheRename, APlainRenameWhereNoSecondNameCanBeGiven) {
  storage_testing::SetSecondNamesAllowed(false);
  for (bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    ASSERT_TRUE(WriteFile(path_, OLD));
    storage_testing::SetNamelessFilesAllowed(nameless);
    EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_CORRECTA);
    EXPECT_EQ(ReadFile(path_), CONVERTED_TEXT);
    ExpectNothingLeft();
  }
}

// ---------------------------------------------------------------------------------------------
// Inode flags, set with chattr on the machine's own file system.

class InodeFlags : public in_place_testing::InPlaceTest {};

TEST_F(InodeFlags, FlagsTheNewFileCanHoldGoWithIt) {
  struct Case {
    const char* change;
    int flag;
  } cases[] = {
      {"+d", FS_NODUMP_FL}, {"+A", FS_NOATIME_FL}, {"+s", FS_SECRM_FL},
      {"+u", FS_UNRM_FL},   {"+S", FS_SYNC_FL},
  };
  std::string skipped;
  int carried = 0;
  for (bool nameless : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.change) + (nameless ? ", nameless" : ", named"));
      ASSERT_TRUE(WriteFile(path_, OLD));
      std::string why;
      if (!test_support::Chattr(c.change, path_, &why)) {
        skipped += " " + why;
        continue;
      }
      ASSERT_NE(test_support::InodeFlagsOf(path_) & c.flag, 0);
      struct stat before;
      ASSERT_EQ(::stat(path_.c_str(), &before), 0);
      storage_testing::SetNamelessFilesAllowed(nameless);
      EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_CORRECTA);
      struct stat after;
      ASSERT_EQ(::stat(path_.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);
      EXPECT_EQ(ReadFile(path_), CONVERTED_TEXT);
      EXPECT_NE(test_support::InodeFlagsOf(path_) & c.flag, 0) << "the flag was lost";
      ++carried;
      ASSERT_TRUE(test_support::Chattr(std::string("-") + (c.change + 1), path_));
      ExpectNothingLeft();
    }
  }
  if (carried == 0) GTEST_SKIP() << "this file system holds none of the flags:" << skipped;
  if (!skipped.empty()) std::printf("flags this file system cannot hold:%s\n", skipped.c_str());
}

TEST_F(InodeFlags, NoCopyOnWriteIsGivenBeforeTheFirstByte) {
  // Only an empty file takes +C, and only where data can be copied on write (btrfs).
  ASSERT_TRUE(WriteFile(path_, ""));
  std::string why;
  if (!test_support::Chattr("+C", path_, &why)) {
    GTEST_SKIP() << "this file system cannot hold +C (no copy-on-write): " << why;
  }
  ASSERT_TRUE(WriteFile(path_, OLD));
  EXPECT_EQ(Convert(path_, LINEAS_UNIX, LINEAS_WINDOWS, UTF8, UTF8), CONVERSION_CORRECTA);
  EXPECT_EQ(ReadFile(path_), CONVERTED_TEXT);
  EXPECT_NE(test_support::InodeFlagsOf(path_) & FS_NOCOW_FL, 0) << "+C was lost";
  ExpectNothingLeft();
}

// Counts the writes of file data, which a refusal must come before.
std::atomic<int> g_writes{0};
ssize_t CountingWrite(int fd, const void* data, size_t size) {
  ++g_writes;
  return ::write(fd, data, size);
}

TEST_F(InodeFlags, ImmutableAndAppendOnlyFilesAreRefusedBeforeAnythingIsWritten) {
  test_support::FlagsCleared cleared({path_});
  for (const char* change : {"+i", "+a"}) {
    SCOPED_TRACE(change);
    ASSERT_TRUE(WriteFile(path_, OLD));
    std::string why;
    if (!test_support::Chattr(change, path_, &why)) {
      GTEST_SKIP() << "this file system cannot hold " << change << ": " << why;
    }
    struct stat before;
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    g_writes = 0;
    storage_testing::SetWriteFunction(CountingWrite);
    ConversionFailure failure;
    EXPECT_EQ(ConvertWithReason(path_, &failure), CONVERSION_ERROR_ESCRITURA);
    storage_testing::SetWriteFunction(nullptr);
    EXPECT_EQ(g_writes, 0);
    EXPECT_EQ(failure.step, FileReplacement::CHECKING);
    EXPECT_EQ(ReasonOf(failure), FailureReason::IMMUTABLE);
    struct stat after;
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(ReadFile(path_), OLD);
    ExpectNothingLeft();
    ASSERT_TRUE(test_support::Chattr("-ia", path_));
  }
}

TEST_F(InodeFlags, AFolderMarkedImmutableOrAppendOnlyIsRefusedAndKeepsNothingOfOurs) {
  // Not even root may rename or remove a name in such a folder: a new file given a name there
  // could neither take the file's place nor be taken away again.
  test_support::FlagsCleared cleared({dir_.path()});
  for (const char* change : {"+i", "+a"}) {
    SCOPED_TRACE(change);
    ASSERT_TRUE(WriteFile(path_, OLD));
    std::string why;
    if (!test_support::Chattr(change, dir_.path(), &why)) {
      GTEST_SKIP() << "this file system cannot hold " << change << " on a folder: " << why;
    }
    for (bool nameless : {true, false}) {
      SCOPED_TRACE(nameless ? "nameless" : "named");
      storage_testing::SetNamelessFilesAllowed(nameless);
      ConversionFailure failure;
      EXPECT_EQ(ConvertWithReason(path_, &failure), CONVERSION_ERROR_ESCRITURA);
      EXPECT_EQ(failure.step, FileReplacement::CHECKING);
      EXPECT_EQ(ReasonOf(failure), FailureReason::FOLDER_NOT_WRITABLE);
      EXPECT_EQ(ReadFile(path_), OLD);
      ExpectNothingLeft();
    }
    ASSERT_TRUE(test_support::Chattr("-ia", dir_.path()));
  }
}

}  // namespace

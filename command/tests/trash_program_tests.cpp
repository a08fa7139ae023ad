// build/bin/quillbyte convert --trash on scratch trees: the old text of each converted file goes
// into the Trash of a home of the test's own ($XDG_DATA_HOME), and a file whose file system has
// no usable Trash is held back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_child::Result;
using test_support::ReadFile;
using test_support::WriteFile;

class QuillbyteTrashTest : public test_support::ScratchTest {
 protected:
  Result Quillbyte(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {QB_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    Result result =
        test_child::Run(argv, test_child::Environment({"XDG_DATA_HOME=" + data_home_}), "", 120);
    EXPECT_TRUE(result.started) << "cannot run " << QB_PROGRAM;
    return result;
  }
  std::string TrashFiles() const { return data_home_ + "/Trash/files/"; }

  std::string data_home_ = File("data");
};

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names = test_support::Entries(dir, "", "");
  names.erase(".");
  names.erase("..");
  return names;
}

TEST_F(QuillbyteTrashTest, EachConvertedFilesOldTextGoesIntoTheTrash) {
  ASSERT_EQ(::mkdir(File("tree").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(File("tree/sub").c_str(), 0755), 0);
  // Windows 1252 with CR LF ("café", "crème": é E9, è E8) and a file already right.
  const std::string one = "caf\xE9\r\ncr\xE8me\r\n";
  const std::string two = "line\r\nanother line\r\n";
  ASSERT_TRUE(WriteFile(File("tree/one.txt"), one));
  ASSERT_TRUE(WriteFile(File("tree/sub/one.txt"), two));
  ASSERT_TRUE(WriteFile(File("tree/right.txt"), "fine\n"));
  const Result run = Quillbyte({"convert", "-r", "-v", "--eol", "lf", "--from", "windows-1252",
                                "--to", "utf-8", "--trash", File("tree")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(File("tree/one.txt") + ": converted (CRLF to LF, Windows 1252 to "
                                                "UTF-8), the old text in the Trash\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(File("tree/one.txt")), "caf\xC3\xA9\ncr\xC3\xA8me\n");
  EXPECT_EQ(ReadFile(File("tree/sub/one.txt")), "line\nanother line\n");
  // Two files of one name: the second one in the Trash gets the next free name.
  EXPECT_EQ(Names(TrashFiles()), (std::set<std::string>{"one.txt", "one.2.txt"}));
  const std::set<std::string> old_texts = {ReadFile(TrashFiles() + "one.txt"),
                                           ReadFile(TrashFiles() + "one.2.txt")};
  EXPECT_EQ(old_texts, (std::set<std::string>{one, two}));
  EXPECT_EQ(Names(data_home_ + "/Trash/info"),
            (std::set<std::string>{"one.txt.trashinfo", "one.2.txt.trashinfo"}));
}

TEST_F(QuillbyteTrashTest, WithoutAUsableTrashTheFileIsHeldBack) {
  // A home whose data folder is a file: no Trash can be made there.
  ASSERT_TRUE(WriteFile(data_home_, "not a folder\n"));
  const std::string path = File("notes.txt");
  ASSERT_TRUE(WriteFile(path, "a\r\nb\r\n"));
  const Result held = Quillbyte({"convert", "--eol", "lf", "--trash", path});
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_EQ(held.err, "quillbyte: " + path +
                          ": held back, left as it was: no Trash on its file system can take its "
                          "old text (Not a directory)\n");
  EXPECT_NE(held.out.find("0 converted, 0 already right, 0 passed over (binary), 1 held back"),
            std::string::npos)
      << held.out;
  EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");
  EXPECT_TRUE(test_support::Entries(dir_.path(), ".qb", ".tmp").empty());
  // Without --trash the same file converts, the old text gone as always.
  const Result converted = Quillbyte({"convert", "--eol", "lf", path});
  EXPECT_EQ(converted.exit_code, 0) << converted.err;
  EXPECT_EQ(ReadFile(path), "a\nb\n");
}

}  // namespace

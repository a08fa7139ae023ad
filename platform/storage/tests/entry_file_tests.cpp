#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"
#include "platform/storage/tests/BlockReads.h"
#include "testsupport/Files.h"

using test_support::CachedPages;
using test_support::ReadFile;
using test_support::ScratchDir;

TEST(BEntry, LongestLeafNameWorksEverywhere) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string leaf(255, 'n');
  std::string path = dir.Put(leaf, "x\n");
  BEntry entry(path.c_str());
  ASSERT_EQ(entry.InitCheck(), B_OK);

  char name[B_FILE_NAME_LENGTH + 8];
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(entry.GetName(name), B_OK);
  EXPECT_EQ(std::string(name), leaf);
  // Nothing written past the 256 bytes that GetName owns.
  for (size_t i = B_FILE_NAME_LENGTH; i < sizeof name; ++i) EXPECT_EQ(name[i], '#');

  BPath p;
  ASSERT_EQ(entry.GetPath(&p), B_OK);
  EXPECT_EQ(std::string(p.Path()), path);
  EXPECT_STREQ(p.Leaf(), leaf.c_str());

  entry_ref ref;
  ASSERT_EQ(entry.GetRef(&ref), B_OK);
  EXPECT_EQ(ref.name, leaf);
  BEntry again(&ref);
  BFile file(&again, B_READ_ONLY);
  EXPECT_EQ(file.InitCheck(), B_OK);

  std::string renamed = dir.File(std::string(254, 'm') + "z");
  EXPECT_EQ(entry.Rename(renamed.c_str(), false), B_OK);
  EXPECT_EQ(ReadFile(renamed), "x\n");
  // A name over 255 bytes is refused, never truncated to another file's name.
  BEntry too_long(dir.File(std::string(256, 'n')).c_str());
  EXPECT_NE(too_long.InitCheck(), B_OK);
}

TEST(BEntry, RelativePathsLinksAndDirectories) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string target = dir.Put("t.txt", "t");
  std::string link = dir.File("l.txt");
  ASSERT_EQ(symlink("t.txt", link.c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);

  BEntry as_link(link.c_str(), false);
  EXPECT_TRUE(as_link.IsSymLink());
  EXPECT_EQ(as_link.AbsolutePath(), link);
  BEntry followed(link.c_str(), true);
  EXPECT_FALSE(followed.IsSymLink());
  EXPECT_EQ(followed.AbsolutePath(), target);

  EXPECT_TRUE(BEntry(dir.File("sub").c_str()).IsDirectory());
  EXPECT_TRUE(BEntry(dir.File("sub/").c_str()).IsDirectory());
  EXPECT_EQ(BEntry((target + "/").c_str()).InitCheck(), -ENOTDIR);
  EXPECT_FALSE(BEntry(target.c_str()).IsDirectory());

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  BEntry relative("sub/../t.txt");
  EXPECT_EQ(relative.AbsolutePath(), target);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(BEntry, RenameClobbersOnlyWhenAsked) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string from = dir.Put("a", "A");
  std::string to = dir.Put("b", "B");
  BEntry entry(from.c_str());
  EXPECT_EQ(entry.Rename(to.c_str(), false), B_FILE_EXISTS);
  EXPECT_EQ(ReadFile(from), "A");
  EXPECT_EQ(entry.Rename(to.c_str(), true), B_OK);
  EXPECT_EQ(ReadFile(to), "A");
  EXPECT_FALSE(BEntry(from.c_str()).Exists());
  EXPECT_EQ(entry.AbsolutePath(), to);
}

TEST(BFile, ReadsAreShortOnlyAtTheEnd) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string content;
  for (int i = 0; i < 700000; ++i) content.push_back(static_cast<char>(i * 7));
  std::string path = dir.Put("big", content);
  BEntry entry(path.c_str());
  BFile file(&entry, B_READ_ONLY);
  ASSERT_EQ(file.InitCheck(), B_OK);
  std::string got;
  // Mixed sizes, smaller and larger than the file's own buffer.
  const size_t sizes[] = {1024, 255, 300000, 1, 65536};
  char* buf = new char[300000];
  for (int round = 0;; ++round) {
    size_t want = sizes[round % 5];
    ssize_t n = file.Read(buf, want);
    ASSERT_GE(n, 0);
    got.append(buf, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < want) {
      EXPECT_EQ(file.Read(buf, 10), 0);
      break;
    }
  }
  delete[] buf;
  EXPECT_EQ(got, content);
}

namespace {

// What `file` reads from where it stands to its end, as a conversion reads it.
std::string ReadThrough(BFile* file) {
  std::string got;
  storage_tests::ReadThrough(file, &got);
  return got;
}

std::string ReadThrough(const std::string& path, bool drop_pages) {
  BFile file(path.c_str(), B_READ_ONLY);
  if (drop_pages) file.DropPagesOnceRead();
  return ReadThrough(&file);
}

}  // namespace

TEST(BFile, PagesReadOnceLeaveTheCacheAsTheStreamGoesOn) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string content;
  for (size_t i = 0; i < 16 * FILE_BUFFER_SIZE; ++i)
    content.push_back(static_cast<char>(i * 13 + i / 4099));
  const std::string path = dir.Put("big", content);
  if (!test_support::DropsCachedPages(path))
    GTEST_SKIP() << "the scratch file system keeps its pages";
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t all = content.size() / page;

  // Without being told, the file stays cached as it was read.
  ASSERT_EQ(ReadThrough(path, false), content);
  EXPECT_GE(CachedPages(path), all * 9 / 10);
  // Told, the pages of what has been read leave the cache as the stream goes on: at most a large
  // folio or two at the file's end may stay.
  ASSERT_EQ(ReadThrough(path, true), content);
  EXPECT_LE(CachedPages(path), 2 * FILE_BUFFER_SIZE / page);
  // The same again for a stream that goes back to its start and reads the file once more.
  BFile file(path.c_str(), B_READ_ONLY);
  file.DropPagesOnceRead();
  ASSERT_EQ(ReadThrough(&file), content);
  ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
  ASSERT_EQ(ReadThrough(&file), content);
  EXPECT_LE(CachedPages(path), 2 * FILE_BUFFER_SIZE / page);
}

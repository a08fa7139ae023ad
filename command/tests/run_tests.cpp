// RunConvert in this process, where the storage's seams can make it fail: a conversion whose
// new content is in place but whose flush of the folder failed afterwards is a converted file
// that the user is told of, never a failure that says the file was left as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command/Options.h"
#include "command/Run.h"
#include "platform/storage/File.h"
#include "testsupport/Failing.h"
#include "testsupport/Files.h"

namespace {

// What RunConvert printed on each stream, and what it returned.
struct Printed {
  int code = -1;
  std::string out;
  std::string err;
};

class RunInProcess : public test_support::ScratchTest {
 protected:
  void TearDown() override { storage_testing::SetSyncFunction(nullptr); }

  Printed Convert(const Options& options) {
    const std::string out = File("stdout.txt");
    const std::string err = File("stderr.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(STDOUT_FILENO);
    const int saved_err = ::dup(STDERR_FILENO);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Printed printed;
    if (saved_out < 0 || saved_err < 0 || out_fd < 0 || err_fd < 0) {
      ADD_FAILURE() << "cannot redirect the output";
      return printed;
    }
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    printed.code = RunConvert(options);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    for (int fd : {saved_out, saved_err, out_fd, err_fd}) ::close(fd);
    printed.out = test_support::ReadFile(out);
    printed.err = test_support::ReadFile(err);
    return printed;
  }
};

TEST_F(RunInProcess, AConversionWhoseFlushCouldNotBeConfirmedCountsAsConvertedAndSaysSo) {
  const std::string path = dir_.Put("notes.txt", "a\r\nb\r\n");
  const std::string summary =
      "1 converted, 0 already right, 0 passed over (binary), 0 held back, 0 failed\n";
  const struct Case {
    const char* flag;
    std::string out;
  } cases[] = {
      {nullptr, summary},
      {"--quiet", ""},
      {"--verbose", path + ": converted (CRLF to LF)\n" + summary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag ? c.flag : "neither quiet nor verbose");
    ASSERT_TRUE(test_support::WriteFile(path, "a\r\nb\r\n"));
    std::vector<std::string> words = {"quillbyte", "convert", "--eol", "lf", "--jobs", "1"};
    if (c.flag != nullptr) words.push_back(c.flag);
    words.push_back(path);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error))
        << error;
    // The new file's own flush passes; the folder's, after the rename, fails.
    test_support::FailFrom(2);
    storage_testing::SetSyncFunction(test_support::SyncFailingFrom);
    const Printed printed = Convert(options);
    storage_testing::SetSyncFunction(nullptr);
    EXPECT_EQ(test_support::Calls(), 2) << "the folder's flush was never reached";
    EXPECT_EQ(test_support::ReadFile(path), "a\nb\n");
    EXPECT_EQ(printed.code, EXIT_ALL_RIGHT);
    EXPECT_EQ(printed.err, "quillbyte: " + path +
                               ": converted, but the system could not confirm that the change "
                               "reached the disk; do not convert it again as if it held the old "
                               "text\n");
    EXPECT_EQ(printed.out, c.out);
  }
}

// The descriptors this process has open, by number.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> names;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return names;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != std::to_string(own)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The room in this process's table of descriptors, as the kernel reports it.
long DescriptorRoom() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// A conversion of many files at once makes room for their descriptors before it starts (the
// table then never grows under its threads), and leaves no descriptor of its own open.
TEST_F(RunInProcess, ManyFilesAtOnceHaveRoomForTheirDescriptorsAndLeaveNoneOpen) {
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // 1,000 files at once hold up to 6,600 descriptors, more than anything else here opens.
  if (limit.rlim_max < 8192) GTEST_SKIP() << "the hard limit of descriptors is below 8,192";
  ASSERT_LT(DescriptorRoom(), 6600) << "the table has room already: nothing would be shown";
  const std::string path = dir_.Put("notes.txt", "a\r\nb\r\n");
  std::vector<std::string> words = {"quillbyte", "convert", "-q", "--eol", "lf", "--jobs",
                                    "1000", path};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
  const std::vector<std::string> before = OpenDescriptors();
  const Printed printed = Convert(options);
  EXPECT_EQ(printed.code, EXIT_ALL_RIGHT) << printed.err;
  EXPECT_EQ(test_support::ReadFile(path), "a\nb\n");
  EXPECT_GE(DescriptorRoom(), 6600);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

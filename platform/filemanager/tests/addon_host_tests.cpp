// addon-host as a file manager's stand-in, run as a program over a probe add-on that writes
// down what it was given: the selection in order, every name as it was given, and the exit
// statuses and messages when it cannot run.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "testsupport/Files.h"

namespace {

using test_child::Environment;
using test_child::Records;


std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

TEST(AddonHostTest, HandsTheFilesInOrderAsGivenWithTheCurrentFolder) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string dir = RealPath(scratch.path());
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  // Names a file manager hands over unchanged: spaces, quotes, a newline, leading dashes.
  const std::vector<std::string> names = {
      "plain.txt", "with space.txt", "quote'and\"double.txt", "new\nline.txt",
      "-leading-dash.txt", "--", "$HOME and `tick`.txt"};
  for (const std::string& name : names) {
    ASSERT_TRUE(test_support::WriteFile(dir + "/" + name, "text\n")) << name;
  }
  struct Given {
    std::string argument;
    std::string passed;
  };
  std::vector<Given> given;
  for (const std::string& name : names) given.push_back({name, dir + "/" + name});
  given.push_back({dir + "/sub/absolute.txt", dir + "/sub/absolute.txt"});
  given.push_back({"sub/../plain.txt", dir + "/plain.txt"});
  given.push_back({"missing.txt", dir + "/missing.txt"});
  given.push_back({"no-such-folder/missing.txt", dir + "/no-such-folder/missing.txt"});
  given.push_back({"sub", dir + "/sub"});
  // A trailing slash on a file names a directory that is not there; kept for the add-on to
  // report, as is an empty name.
  given.push_back({"plain.txt/", dir + "/plain.txt/"});
  given.push_back({"", dir + "/"});

  std::vector<std::string> argv = {QB_ADDON_HOST, QB_PROBE_ADDON};
  std::vector<std::string> expected = {"folder " + dir};
  for (const Given& g : given) {
    argv.push_back(g.argument);
    expected.push_back("ref " + g.passed);
  }
  expected.push_back("returned");

  test_child::Result result = test_child::Run(argv, Environment({"QB_DISPLAY=headless"}), dir);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Records(result.out), expected);
}

TEST(AddonHostTest, NothingSelectedGivesAnEmptySelection) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string dir = RealPath(scratch.path());
  test_child::Result result =
      test_child::Run({QB_ADDON_HOST, QB_PROBE_ADDON}, Environment({"QB_DISPLAY=headless"}), dir);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Records(result.out), (std::vector<std::string>{"folder " + dir, "returned"}));
}

TEST(AddonHostTest, AnImageGivenByABareNameIsTheFileInTheCurrentFolder) {
  const std::string image = QB_PROBE_ADDON;
  const std::string folder = image.substr(0, image.rfind('/'));
  const std::string name = image.substr(image.rfind('/') + 1);
  test_child::Result result = test_child::Run({QB_ADDON_HOST, name, "a.txt"},
                                              Environment({"QB_DISPLAY=headless"}), folder);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Records(result.out),
            (std::vector<std::string>{"folder " + RealPath(folder),
                                      "ref " + RealPath(folder) + "/a.txt", "returned"}));
}

TEST(AddonHostTest, EndsOnlyOnceTheAlertsTheAddOnShowedAreClosed) {
  // The probe returns at once, leaving an alert open that its own thread presses half a second
  // later; the host must still be running then.
  test_child::Result result = test_child::Run({QB_ADDON_HOST, QB_PROBE_ADDON, "/nonexistent"},
                                  Environment({"QB_DISPLAY=headless", "QB_PROBE_ALERT=1"}));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> records = Records(result.out);
  ASSERT_GE(records.size(), 2u) << result.out;
  EXPECT_EQ(records[records.size() - 2], "returned");
  EXPECT_EQ(records.back(), "pressing");
}

TEST(AddonHostTest, SaysWhyItCannotRunAndExitsWithTwo) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string text_file = scratch.File("not-an-image");
  ASSERT_TRUE(test_support::WriteFile(text_file, "plain text, not an ELF file\n"));
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"no arguments", {QB_ADDON_HOST}, {"QB_DISPLAY=headless"}, {"usage: addon-host IMAGE"}},
      {"no such image",
       {QB_ADDON_HOST, scratch.File("missing"), "a.txt"},
       {"QB_DISPLAY=headless"},
       {"cannot load the add-on image", scratch.File("missing")}},
      {"not an image",
       {QB_ADDON_HOST, text_file, "a.txt"},
       {"QB_DISPLAY=headless"},
       {"cannot load the add-on image", text_file}},
      {"no entry",
       {QB_ADDON_HOST, QB_NO_ENTRY_ADDON, "a.txt"},
       {"QB_DISPLAY=headless"},
       {"is not an add-on: it has no entry named process_refs", QB_NO_ENTRY_ADDON}},
      {"no screen named", {QB_ADDON_HOST, QB_PROBE_ADDON, "a.txt"}, {}, {"xvfb-run -a addon-host"}},
      {"a screen that is not there",
       {QB_ADDON_HOST, QB_PROBE_ADDON, "a.txt"},
       {"DISPLAY=:87"},
       {"could not connect to the screen", "xvfb-run -a addon-host"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_child::Result result = test_child::Run(c.argv, Environment(c.env));
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 2);
    for (const std::string& text : c.says) {
      EXPECT_NE(result.err.find(text), std::string::npos) << text << " not in: " << result.err;
    }
    // The entry was never called.
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace

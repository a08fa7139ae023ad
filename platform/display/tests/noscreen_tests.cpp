// A program without a screen, or without a display installed at all: its windows and alerts fail
// to show with a clear message, and it ends normally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/Child.h"

namespace {

using test_child::Environment;

TEST(NoScreenTest, WindowsAndAlertsFailWithAClearMessageAndNoCrash) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {"nothing set", {}, {}, "there is no screen (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
      {"an X display that is not there", {}, {"DISPLAY=:87"}, "could not connect to the screen"},
      {"a Qt platform that cannot start", {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:88"},
       "could not connect to the screen"},
      // A screen is named, but the program installed no display to show anything on it.
      {"no display installed", {"--no-display"}, {"QT_QPA_PLATFORM=offscreen"},
       "no display was installed in this process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {QB_NOSCREEN_PROBE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Only the variables of the case say where a screen is.
    const test_child::Result r = test_child::Run(argv, Environment(c.env));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot show the window \"Quill Byte\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Please view the readme file"), std::string::npos) << r.err;
    // The window's thread counts as ended and Go gives -1: nothing waits forever.
    EXPECT_NE(r.out.find("waited=0 pressed=-1"), std::string::npos) << r.out;
  }
}

}  // namespace

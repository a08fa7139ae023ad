// What the tests that drive the kit through the headless display share: the display, installed
// on first use, as the user's eyes and hands, and a fixture after whose tests no window is busy
// and no alert is open. Every wait takes a generous deadline, so a hang fails the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/support/SupportDefs.h"

namespace headless_testing {

constexpr bigtime_t QUIET_TIMEOUT = 10'000'000;

// The process's display as a headless one; null when another kind was installed first.
inline qb::display::headless::HeadlessDisplay* Screen() {
  static qb::display::headless::HeadlessDisplay* screen =
      qb::display::headless::InstallHeadless();
  return screen;
}

// Every test starts with the headless display in use and ends with no window busy and no
// alert open.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Screen(), nullptr) << "the headless display is not in use"; }
  void TearDown() override {
    EXPECT_EQ(Screen()->WaitUntilIdle(QUIET_TIMEOUT), B_OK);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(QUIET_TIMEOUT), B_OK);
  }
};

}  // namespace headless_testing

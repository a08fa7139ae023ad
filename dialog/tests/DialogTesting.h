// What the dialog's headless tests share: the display as the user's eyes and hands, and the
// generous deadline every wait takes so that a hang fails instead of stopping the run.
#pragma once

#include <gtest/gtest.h>

#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/interface/Alert.h"
#include "platform/support/SupportDefs.h"

namespace dialog_testing {

constexpr bigtime_t kTimeout = 10'000'000;

inline qb::display::headless::HeadlessDisplay* Screen() {
  static qb::display::headless::HeadlessDisplay* screen =
      qb::display::headless::InstallHeadless();
  return screen;
}

// Every test starts and ends with no window busy and no alert open.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Screen(), nullptr) << "the headless display is not in use"; }
  void TearDown() override {
    EXPECT_EQ(Screen()->WaitUntilIdle(kTimeout), B_OK);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(kTimeout), B_OK);
  }
};

}  // namespace dialog_testing

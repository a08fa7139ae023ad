// What the dialog's tests share: the selection handed to a dialog, the headless display as the
// user's eyes and hands, and the generous deadline every wait takes so that a hang fails instead
// of stopping the run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/tests/HeadlessTesting.h"
#include "platform/storage/Entry.h"
#include "platform/support/List.h"
#include "platform/support/SupportDefs.h"

namespace dialog_testing {

constexpr bigtime_t TIMEOUT = 10'000'000;

// The selection as the add-on entry hands it to a dialog: a new entry_ref for each path, in order.
inline BList SelectionOf(const std::vector<std::string>& paths) {
  BList list(20);
  for (const std::string& path : paths) {
    auto* ref = new entry_ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), ref), B_OK) << path;
    list.AddItem(ref);
  }
  return list;
}

// The headless display and the fixture that every test of the kit on it uses.
using headless_testing::HeadlessTest;
using headless_testing::Screen;

}  // namespace dialog_testing

// The add-on entry, loaded from the image as a file manager loads it and called on a thread of
// its own, with the headless display as the user's eyes and hands. Every wait has a deadline,
// so a hang fails instead of stopping the run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/app/Message.h"
#include "platform/display/tests/HeadlessTesting.h"
#include "platform/interface/Alert.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "testsupport/Files.h"

namespace {

using qb::display::AlertState;
using qb::display::ViewState;
using headless_testing::Screen;

// In microseconds, so ten seconds.
constexpr bigtime_t TIMEOUT = 10'000'000;
using ProcessRefs = void (*)(entry_ref, BMessage*, void*);

// Loads the image once, on the first call, and keeps it loaded for all tests. Null when the image
// does not load or lacks the name; SetUp checks this before a test can call through it.
ProcessRefs Entry() {
  static void* image = dlopen(QB_IMAGE, RTLD_NOW | RTLD_LOCAL);
  return image ? reinterpret_cast<ProcessRefs>(dlsym(image, "process_refs")) : nullptr;
}

// process_refs on a thread of its own, as the file manager calls it.
class EntryCall {
 public:
  explicit EntryCall(const std::vector<std::string>& paths) : selection_(FourCharCode("RRCV")) {
    get_ref_for_path("/tmp", &folder_);
    for (const std::string& path : paths) {
      entry_ref ref;
      // A path whose last part does not exist is expected to give a reference too; the test with
      // the missing file relies on it. EXPECT is used because ASSERT cannot return from a
      // constructor.
      EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
      selection_.AddRef("refs", &ref);
    }
    // Started last, and spawned suspended until resumed, because Run reads folder_ and selection_
    // from the other thread.
    thread_ = spawn_thread(Run, "file manager", B_NORMAL_PRIORITY, this);
    resume_thread(thread_);
  }
  // The thread works on this object's members, so it is given time to end before they go.
  ~EntryCall() { wait_for_thread_etc(thread_, TIMEOUT, nullptr); }

  // Whether the entry returned within the timeout.
  bool Returned(bigtime_t timeout = TIMEOUT) {
    return wait_for_thread_etc(thread_, timeout, nullptr) == B_OK;
  }
  // Looks without waiting, for checks in the middle of a dialog.
  bool HasReturned() const { return returned_.load(); }

 private:
  static int32 Run(void* data) {
    auto* call = static_cast<EntryCall*>(data);
    Entry()(call->folder_, &call->selection_, nullptr);
    call->returned_.store(true);
    return 0;
  }

  entry_ref folder_;
  BMessage selection_;
  thread_id thread_ = -1;
  std::atomic<bool> returned_{false};
};

// Presses the button of each open alert, so that the next test starts with none.
void CloseAlerts() {
  // The entry does not wait for its "nothing selected" notice, so an alert can outlive the call
  // that showed it. Pressing only starts the closing; the wait below sees it through.
  for (const AlertState& alert : Screen()->OpenAlerts()) Screen()->PressAlertButton(alert.token, 0);
  BAlert::WaitUntilNoneOpen(TIMEOUT);
}

class EntryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Screen(), nullptr);
    ASSERT_NE(Entry(), nullptr) << dlerror();
    ASSERT_TRUE(scratch_.ok());
    // The screen is shared between tests, so WindowsOpened subtracts what was opened before this
    // one.
    opened_before_ = Screen()->CountOpened();
  }
  void TearDown() override { CloseAlerts(); }

  // Returns the path even when writing fails; the failed EXPECT still marks the test, and ASSERT
  // would not compile in a function that returns a value.
  std::string MakeFile(const std::string& name, const std::string& content) {
    std::string path = scratch_.File(name);
    EXPECT_TRUE(test_support::WriteFile(path, content));
    return path;
  }
  int32 WindowsOpened() const { return Screen()->CountOpened() - opened_before_; }

  test_support::ScratchDir scratch_;
  int32 opened_before_ = 0;
};

TEST_F(EntryTest, NothingSelectedShowsTheNoticeAndReturnsBeforeItIsDismissed) {
  EntryCall call({});
  // Nothing has pressed the alert yet, so a return here shows that the entry did not wait for an
  // answer. TearDown presses it.
  ASSERT_TRUE(call.Returned());
  std::vector<AlertState> alerts;
  ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Quillbyte");
  EXPECT_EQ(alerts[0].text, "Please select at least one file before proceed.");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Ok"});
  // The value of B_INFO_ALERT, which process_refs passes.
  EXPECT_EQ(alerts[0].type, 1);
  EXPECT_EQ(WindowsOpened(), 0);
}

TEST_F(EntryTest, ThreeFilesArePresentedInOrderAndTheEntryReturnsOnlyWhenTheDialogCloses) {
  const std::vector<std::string> names = {"first.txt", "second.txt", "third.txt"};
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(MakeFile(name, "one\ntwo\n"));
  EntryCall call(paths);
  uint64 window = Screen()->WaitForWindow("Quill Byte", TIMEOUT);
  ASSERT_NE(window, 0u);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Line 1 of the status, worked from its parts: "The file ", the name, the LF phrase.
    const std::string line = "The file " + names[i] + " appear to have BeOS/UNIX like lines ";
    // The dialog changes its text on its own thread some time after a click, so the test waits for
    // the exact line instead of reading it once. Seeing each name in turn proves the order.
    ASSERT_EQ(Screen()->WaitForView(window, "mensaje1",
                                    [&](const ViewState& v) { return v.text == line; }, TIMEOUT),
              B_OK);
    EXPECT_FALSE(call.HasReturned());
    // Skips only the first two files; the third stays on show, so that the cancel click below is
    // what ends the dialog.
    if (i + 1 < names.size()) {
      ASSERT_EQ(Screen()->Click(window, "boton_skip"), B_OK);
    }
  }
  // This wait is meant to run out, so it is kept to a fifth of a second instead of the full
  // timeout.
  EXPECT_FALSE(call.Returned(200'000));
  ASSERT_EQ(Screen()->Click(window, "boton_cancel"), B_OK);
  EXPECT_TRUE(call.Returned());
  EXPECT_FALSE(Screen()->IsOpen(window));
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
}

// The second file is readable, yet it must not bring up a window: failing on the first ends the
// whole call.
TEST_F(EntryTest, AFirstFileThatCannotBeOpenedShowsNoWindowAndReturnsAtOnce) {
  const std::string missing = scratch_.File("gone.txt");
  const std::string later = MakeFile("later.txt", "text\n");
  EntryCall call({missing, later});
  // Nobody presses anything: the entry must come back by itself.
  ASSERT_TRUE(call.Returned());
  std::vector<AlertState> alerts;
  ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
  EXPECT_EQ(alerts[0].title, "Quillbyte");
  EXPECT_EQ(alerts[0].text, "Could not open file gone.txt. The file does not exist.");
  EXPECT_EQ(alerts[0].type, 4);
  EXPECT_EQ(WindowsOpened(), 0);
}

TEST_F(EntryTest, FoldersOnlyShowTheNoticeAndTheEntryReturnsOnceItIsAnswered) {
  const std::string folder = scratch_.File("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A link to a folder has to count as a folder, not as a file to convert.
  const std::string link = scratch_.File("link");
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  EntryCall call({folder, link});
  std::vector<AlertState> alerts;
  ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
  EXPECT_EQ(alerts[0].title, "Quillbyte");
  EXPECT_EQ(alerts[0].text, "There is no file to convert in the selection, only folders.");
  EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(alerts[0].type, 1);
  // Unlike the notice for an empty selection, this one holds the entry back: it is still waiting
  // after a fifth of a second and returns only after the press.
  EXPECT_FALSE(call.Returned(200'000));
  ASSERT_EQ(Screen()->PressAlertButton(alerts[0].token, 0), B_OK);
  EXPECT_TRUE(call.Returned());
  EXPECT_EQ(WindowsOpened(), 0);
}

}  // namespace

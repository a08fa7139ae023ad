// Messages, the application object and the choice of the process's display as their callers
// see them. No display is installed here, except in the children that the death tests make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/app/Application.h"
#include "platform/app/InstalledDisplay.h"
#include "platform/app/Message.h"
#include "platform/display/headless/HeadlessDisplay.h"
#include "platform/kernel/OS.h"

namespace {

constexpr uint32 CHOICE = 0x43414D42;  // FourCharCode("CAMB")

// ---- messages ----

TEST(BMessageTest, RefsByIndexEndWithAnErrorPastTheLast) {
  entry_ref first_ref;
  first_ref.name = "a.txt";
  first_ref.directory_path = "/tmp";
  // Differs from the first ref in its name alone, so the lookups below tell the two apart by that.
  entry_ref second_ref = first_ref;
  second_ref.name = "b.txt";
  BMessage message(FourCharCode("REFS"));
  ASSERT_EQ(message.AddRef("refs", &first_ref), B_OK);
  ASSERT_EQ(message.AddRef("refs", &second_ref), B_OK);

  struct Case {
    const char* name;
    int32 index;
    status_t status;
    // Null where the lookup must fail and leave the output as it was.
    const char* leaf;
  };
  const Case cases[] = {
      {"refs", 0, B_OK, "a.txt"},          {"refs", 1, B_OK, "b.txt"},
      {"refs", 2, B_BAD_INDEX, nullptr},   {"refs", -1, B_BAD_INDEX, nullptr},
      {"other", 0, B_NAME_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "]");
    entry_ref found;
    // A marker value: if a failing FindRef wrote to its output, the comparison below would show
    // it.
    found.name = "untouched";
    EXPECT_EQ(message.FindRef(c.name, c.index, &found), c.status);
    EXPECT_EQ(found.name, c.leaf ? c.leaf : "untouched");
  }
  // The form without an index must read the same value as index 0.
  entry_ref first;
  EXPECT_EQ(message.FindRef("refs", &first), B_OK);
  EXPECT_EQ(first, first_ref);
}

TEST(BMessageTest, FieldsKeepTheirTypeAndCopiesAreIndependent) {
  int target = 0;
  BMessage message(CHOICE);
  ASSERT_EQ(message.AddPointer("caja", &target), B_OK);
  // The name already holds a pointer, so another type is refused and the field stays a pointer
  // field.
  EXPECT_EQ(message.AddInt32("caja", 3), B_BAD_TYPE);
  int32 wrong = 7;
  EXPECT_EQ(message.FindInt32("caja", &wrong), B_BAD_TYPE);
  EXPECT_EQ(wrong, 7);

  // The copy gets a second pointer and another code. The original must still end after index 0,
  // which shows that the two share no field storage.
  BMessage copy(message);
  copy.AddPointer("caja", nullptr);
  copy.what = 1;
  void* found = nullptr;
  EXPECT_EQ(message.FindPointer("caja", &found), B_OK);
  EXPECT_EQ(found, &target);
  EXPECT_EQ(message.FindPointer("caja", 1, &found), B_BAD_INDEX);
  EXPECT_EQ(copy.FindPointer("caja", 1, &found), B_OK);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(message.what, CHOICE);
}

// ---- application ----

TEST(KitTest, TheApplicationObjectIsBeAppUntilDeleted) {
  ASSERT_EQ(be_app, nullptr);
  auto* app = new BApplication("application/x-kestrelworks-Quillbyte");
  EXPECT_EQ(be_app, app);
  EXPECT_EQ(app->InitCheck(), B_OK);
  // A second application object reports its failure through InitCheck and must not take be_app
  // over. It is still alive when be_app is checked for null at the end.
  BApplication second("application/x-other");
  EXPECT_EQ(second.InitCheck(), B_BAD_VALUE);
  EXPECT_EQ(be_app, app);
  // Quit comes from another thread while this one is in Run. The pause is 10 ms, as snooze counts
  // in microseconds.
  std::thread quitter([app]() {
    snooze(10'000);
    app->Quit();
  });
  app->Run();
  // Joined before the delete, so the other thread is done with app by then.
  quitter.join();
  delete app;
  EXPECT_EQ(be_app, nullptr);
}

// ---- the process's display ----

TEST(InstalledDisplayDeathTest, WithNothingInstalledThereIsNoDisplayAndTheReasonIsTold) {
  // In this style the child runs the test program anew, so it starts with no display installed or
  // looked up, whatever the tests before did in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The checks run in the child, whose failed expectations would not count in the parent. They are
  // gathered in booleans instead and reported by the exit code: 0 when all hold.
  EXPECT_EXIT(
      {
        bool refused =
            qb::display::Install(static_cast<qb::display::Display*>(nullptr)) == B_BAD_VALUE &&
            qb::display::Install(static_cast<qb::display::Starter>(nullptr)) == B_BAD_VALUE;
        bool none = qb::display::Current(true) == nullptr && qb::display::Current() == nullptr;
        // Too late once the first use has found nothing; the starter is never called.
        bool late = qb::display::Install([](bool) -> qb::display::Display* {
                      // Ends the child by a signal rather than with code 0, so the test fails if
                      // the starter is ever called.
                      std::abort();
                    }) == B_NOT_ALLOWED;
        bool safe = qb::display::Current() == nullptr && !qb::display::IsDisplayThread();
        qb::display::Shutdown();
        std::exit(refused && none && late && safe ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "no display was installed in this process");
}

// What StartHeadless leaves behind for the checks. The children start the program anew, so each of
// them begins with null, zero and false.
qb::display::Display* g_started = nullptr;
int g_starts = 0;
bool g_asked_for_calling_thread = false;

qb::display::Display* StartHeadless(bool on_calling_thread) {
  ++g_starts;
  g_asked_for_calling_thread = on_calling_thread;
  g_started = new qb::display::headless::HeadlessDisplay;
  return g_started;
}

// The two uses ask for different threads, true and then false. The flag must still be true after
// the second, since the starter may not run again to overwrite it.
TEST(InstalledDisplayDeathTest, AStarterRunsOnceAtTheFirstUseWithTheThreadThatUseAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool installed = qb::display::Install(&StartHeadless) == B_OK;
        bool not_yet = g_starts == 0;
        bool again = qb::display::Install(&StartHeadless) == B_NOT_ALLOWED;
        qb::display::Display* first = qb::display::Current(true);
        qb::display::Display* second = qb::display::Current(false);
        bool once = g_starts == 1 && g_asked_for_calling_thread && first == g_started &&
                    second == g_started && first != nullptr;
        std::exit(installed && not_yet && again && once ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Nothing looks up the display before the application object is made. The start count is tested
// ahead of Current in the same condition, because Current would itself start the display and hide
// a constructor that did not.
TEST(InstalledDisplayDeathTest, TheApplicationObjectStartsTheInstalledDisplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qb::display::Install(&StartHeadless);
        auto* app = new BApplication("application/x-kestrelworks-Quillbyte");
        bool started = g_starts == 1 && qb::display::Current() == g_started;
        delete app;
        // The headless display has no thread of its own: it stays after the application object.
        bool stays = qb::display::Current() == g_started;
        std::exit(started && stays ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

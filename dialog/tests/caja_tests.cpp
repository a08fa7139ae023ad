// CajaCombinada in a window of its own, through the headless display: what the user's picks
// record and pass on, and what a choice set from code shows.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/codigos.h"
#include "dialog/CajaCombinada.h"
#include "dialog/tests/DialogTesting.h"
#include "platform/app/Looper.h"
#include "platform/interface/Window.h"

using dialog_testing::TIMEOUT;
using dialog_testing::Screen;
using qb::display::ViewState;

namespace {

constexpr uint32 SET_CHOICE = FourCharCode("SETE");    // "index": SetElementoElegido on the thread
constexpr uint32 NOT_A_CHOICE = FourCharCode("OTHR");  // a message that is not a choice

// What reached the window: each message's code, its "caja", and the chosen index of each
// control at that moment.
struct Seen {
  uint32 what;
  void* caja;
  int lines_index;
  int codepage_index;
};

class ChoiceWindow : public BWindow {
 public:
  ChoiceWindow()
      : BWindow(BRect(100, 100, 520, 310), "Choices", B_TITLED_WINDOW,
                B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE) {
    lines = new CajaCombinada("End of line style:", TiposLineasStr, LINE_STYLE_COUNT,
                              BRect(5, 20, 185, 40), 100, "lineas_origen", this);
    codepages = new CajaCombinada("Codepage:", JuegosCaracteresStr, CODE_PAGE_COUNT,
                                  BRect(5, 55, 185, 75), 70, "codepage_origen", this,
                                  ORIGINAL_CODE_PAGE_COUNT);
    AddChild(lines);
    AddChild(codepages);
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == SET_CHOICE) {
      int32 index = -2;
      message->FindInt32("index", &index);
      void* target = nullptr;
      message->FindPointer("target", &target);
      static_cast<CajaCombinada*>(target)->SetElementoElegido(index);
      return;
    }
    void* caja = nullptr;
    message->FindPointer("caja", &caja);
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(
        {message->what, caja, lines->GetElementoElegido(), codepages->GetElementoElegido()});
  }
  std::vector<Seen> TakeSeen() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Seen> seen;
    seen.swap(seen_);
    return seen;
  }
  CajaCombinada* lines;
  CajaCombinada* codepages;

 private:
  std::mutex lock_;
  std::vector<Seen> seen_;
};

class CajaCombinadaTest : public dialog_testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    window_ = new ChoiceWindow;
    thread_ = window_->Thread();
    window_->Show();
    token_ = Screen()->WaitForWindow("Choices", TIMEOUT);
    ASSERT_NE(token_, 0u);
  }
  void TearDown() override {
    qb_post_to_looper(token_, BMessage(B_QUIT_REQUESTED));
    EXPECT_EQ(wait_for_thread_etc(thread_, TIMEOUT, nullptr), B_OK);
    HeadlessTest::TearDown();
  }
  ViewState Read(const char* name) {
    std::optional<ViewState> view = Screen()->ReadView(token_, name);
    EXPECT_TRUE(view.has_value());
    return view.value_or(ViewState{});
  }
  void Pick(const char* name, int32 index) {
    ASSERT_EQ(Screen()->Pick(token_, name, index), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  void Set(CajaCombinada* caja, int32 index) {
    BMessage message(SET_CHOICE);
    message.AddInt32("index", index);
    message.AddPointer("target", caja);
    ASSERT_EQ(qb_post_to_looper(token_, message), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  ChoiceWindow* window_ = nullptr;
  thread_id thread_ = 0;
  uint64 token_ = 0;
};

TEST_F(CajaCombinadaTest, BuiltWithItsLabelItemsAndDividerAndNoChoice) {
  struct Case {
    const char* name;
    const char* label;
    float divider;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"lineas_origen", "End of line style:", 100.0f, {"LF", "CRLF", "CR"}},
      {"codepage_origen", "Codepage:", 70.0f,
       {"UTF-8", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
        "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "Mac Roman",
        "MS-DOS 437", "MS-DOS 866", "Windows 1251", "Windows 1252", "UNICODE", "JIS", "S-JIS",
        "EUC Japanese", "EUC Korean", "KOI8-R", "", "Windows 1250", "Windows 1253", "Windows 1254",
        "Windows 1257", "ISO-8859-15", "MS-DOS 850", "GB18030", "Big5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState view = Read(c.name);
    EXPECT_EQ(view.kind, qb::display::ViewKind::MENU_FIELD);
    EXPECT_EQ(view.label, c.label);
    EXPECT_EQ(view.divider, c.divider);
    std::vector<std::string> labels;
    for (const auto& item : view.items) labels.push_back(item.label);
    EXPECT_EQ(labels, c.items);
    // Nothing is chosen and nothing marked; the field reads the menu's title.
    EXPECT_EQ(view.MarkedItem(), -1);
    EXPECT_EQ(view.text, "Unknown");
  }
  EXPECT_EQ(window_->lines->GetElementoElegido(), -1);
  EXPECT_EQ(window_->codepages->GetElementoElegido(), -1);
  EXPECT_EQ(window_->lines->Menu()->Name(), std::string("Unknown"));
  EXPECT_EQ(window_->lines->Menu()->Layout(), B_ITEMS_IN_COLUMN);
  EXPECT_TRUE(window_->lines->IsFixedSize());
  EXPECT_EQ(window_->lines->ResizingMode(), 0x1212u);
  EXPECT_EQ(window_->lines->Flags(), 0x22000000u);
}

// Each step in turn on the line-style control; the window's record shows what was passed on
// and the index the control held when the window handled it.
TEST_F(CajaCombinadaTest, EveryPickIsRecordedFirstAndPassedOnButChoicesFromCodeAreNot) {
  struct Step {
    const char* what;  // "pick" by the user, "set" from code
    int32 index;
    int chosen;        // GetElementoElegido afterwards
    int32 marked;      // the marked item afterwards, -1 for none
    const char* reads;
    bool passed_on;
  };
  const Step steps[] = {
      {"pick", 0, 0, 0, "LF", true},          // the first item, on a fresh control
      {"pick", 0, 0, 0, "LF", true},          // the item already chosen, again
      {"set", 2, 2, 2, "CR", false},
      {"pick", 1, 1, 1, "CRLF", true},
      {"set", -1, -1, -1, "Unknown", false},  // no mark left behind the "Unknown"
      {"pick", 1, 1, 1, "CRLF", true},        // picking the last choice again brings it back
      {"set", -1, -1, -1, "Unknown", false},
      {"set", 1, 1, 1, "CRLF", false},        // so does setting it
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.what) + " " + std::to_string(step.index));
    if (std::string(step.what) == "pick") {
      Pick("lineas_origen", step.index);
    } else {
      Set(window_->lines, step.index);
    }
    EXPECT_EQ(window_->lines->GetElementoElegido(), step.chosen);
    ViewState view = Read("lineas_origen");
    EXPECT_EQ(view.MarkedItem(), step.marked);
    int marks = 0;
    for (const auto& item : view.items) marks += item.marked ? 1 : 0;
    EXPECT_EQ(marks, step.marked < 0 ? 0 : 1);
    EXPECT_EQ(view.text, step.reads);
    std::vector<Seen> seen = window_->TakeSeen();
    ASSERT_EQ(seen.size(), step.passed_on ? 1u : 0u);
    if (step.passed_on) {
      EXPECT_EQ(seen[0].what, FourCharCode("CAMB"));
      EXPECT_EQ(seen[0].caja, window_->lines);
      EXPECT_EQ(seen[0].lines_index, step.chosen) << "recorded before the window handled it";
    }
  }
  // The other control was never touched.
  EXPECT_EQ(window_->codepages->GetElementoElegido(), -1);
}

// The code pages added after the first 22 stand below a separator line: the separator cannot be
// picked, and the items after it keep the indices of their labels.
TEST_F(CajaCombinadaTest, ItemsBelowTheSeparatorKeepTheirIndices) {
  const ViewState view = Read("codepage_origen");
  ASSERT_EQ(view.items.size(), static_cast<size_t>(CODE_PAGE_COUNT) + 1);
  for (size_t i = 0; i < view.items.size(); ++i)
    EXPECT_EQ(view.items[i].separator, i == static_cast<size_t>(ORIGINAL_CODE_PAGE_COUNT)) << i;
  EXPECT_FALSE(view.items[ORIGINAL_CODE_PAGE_COUNT].enabled);
  EXPECT_EQ(Screen()->Pick(token_, "codepage_origen", ORIGINAL_CODE_PAGE_COUNT), B_NOT_ALLOWED);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_TRUE(window_->TakeSeen().empty());
  EXPECT_EQ(window_->codepages->GetElementoElegido(), -1);
  // The item after the separator is choice 22, "Windows 1250"; the last is "Big5".
  Pick("codepage_origen", ORIGINAL_CODE_PAGE_COUNT + 1);
  EXPECT_EQ(window_->codepages->GetElementoElegido(), ORIGINAL_CODE_PAGE_COUNT);
  EXPECT_EQ(Read("codepage_origen").text, "Windows 1250");
  ASSERT_EQ(window_->TakeSeen().size(), 1u);
  Set(window_->codepages, CODE_PAGE_COUNT - 1);
  EXPECT_EQ(Read("codepage_origen").text, "Big5");
  EXPECT_EQ(Read("codepage_origen").MarkedItem(), CODE_PAGE_COUNT);
  Set(window_->codepages, 21);
  EXPECT_EQ(Read("codepage_origen").text, "KOI8-R");
  EXPECT_EQ(Read("codepage_origen").MarkedItem(), 21);
}

TEST_F(CajaCombinadaTest, AChoiceNamesTheControlItWasMadeInAndNoOther) {
  Pick("codepage_origen", 21);
  Pick("lineas_origen", 2);
  std::vector<Seen> seen = window_->TakeSeen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caja, window_->codepages);
  EXPECT_EQ(seen[0].codepage_index, 21);
  EXPECT_EQ(seen[0].lines_index, -1);
  EXPECT_EQ(seen[1].caja, window_->lines);
  EXPECT_EQ(seen[1].lines_index, 2);
  EXPECT_EQ(Read("codepage_origen").text, "KOI8-R");
}

TEST_F(CajaCombinadaTest, OtherMessagesGoOnAsForAPlainMenuField) {
  Pick("lineas_origen", 1);
  window_->TakeSeen();
  BMessage other(NOT_A_CHOICE);
  other.AddPointer("caja", window_->codepages);
  ASSERT_EQ(window_->PostMessage(&other, window_->lines), B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  // Up the handler chain to the window, unchanged, and the choice untouched.
  std::vector<Seen> seen = window_->TakeSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].what, NOT_A_CHOICE);
  EXPECT_EQ(seen[0].caja, window_->codepages);
  EXPECT_EQ(window_->lines->GetElementoElegido(), 1);
}

}  // namespace

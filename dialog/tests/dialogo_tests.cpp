// A real Dialogo over real files, through the headless display, driven as a person would: read
// the status lines and menus, pick, click, press Enter, close, answer the alerts; and after each
// flow the files' bytes. Expected bytes are worked out by hand (é is C3 A9 in UTF-8, E9 in
// ISO-8859-1).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/codigos.h"
#include "dialog/CajaCombinada.h"
#include "dialog/Dialogo.h"
#include "dialog/tests/DialogTesting.h"
#include "platform/app/Looper.h"
#include "platform/kernel/OS.h"
#include "platform/kernel/Threads.h"
#include "platform/storage/File.h"
#include "testsupport/DataHome.h"
#include "testsupport/Failing.h"
#include "testsupport/Files.h"
#include "testsupport/InodeFlags.h"
#include "testsupport/Language.h"
#include "testsupport/StorageSeams.h"
#include "testsupport/Utf8.h"

using dialog_testing::TIMEOUT;
using dialog_testing::Screen;
using dialog_testing::SelectionOf;
using qb::display::AlertState;
using qb::display::ViewKind;
using qb::display::ViewState;
using test_support::FailDirectoryFlush;
using test_support::IsValidUtf8;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::WriteFile;

namespace {

const std::string ELLIPSIS = "\xE2\x80\xA6";
// ChooseFormats' source code page when the test leaves the menu as presenting the file set it.
constexpr int32 LEFT_AS_PRESET = -1;

class DialogoTest : public dialog_testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override {
    // A flow that failed half-way still leaves no window and no alert behind.
    if (thread_ != 0 && wait_for_thread_etc(thread_, 0, nullptr) != B_OK) {
      qb_post_to_looper(token_, BMessage(B_QUIT_REQUESTED));
      EXPECT_EQ(wait_for_thread_etc(thread_, TIMEOUT, nullptr), B_OK);
    }
    for (const AlertState& alert : Screen()->OpenAlerts()) {
      Screen()->PressAlertButton(alert.token, 0);
    }
    EXPECT_TRUE(test_support::TemporariesOf(::getpid()).empty());
    EXPECT_TRUE(test_support::Entries(dir_.path(), ".qb", ".tmp").empty());
    HeadlessTest::TearDown();
  }

  std::string File(const std::string& leaf, const std::string& content) {
    return dir_.Put(leaf, content);
  }
  std::string Directory(const std::string& leaf) {
    std::string path = dir_.File(leaf);
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
    return path;
  }

  // Builds the dialog over the paths, as the add-on entry does, and shows it (through Show
  // itself when via_show, which gives no answer). True when it was shown; then token_ is its
  // window once the display has it (0 if it has closed already).
  bool Open(const std::vector<std::string>& paths, bool via_show = false) {
    dialog_ = new Dialogo(SelectionOf(paths));
    thread_ = dialog_->Thread();
    opened_before_ = Screen()->CountOpened();
    if (via_show) {
      dialog_->Show();
    } else if (!dialog_->ShowAndReport()) {
      dialog_ = nullptr;
      return false;
    }
    token_ = Screen()->WaitForWindow("Quill Byte", TIMEOUT);
    EXPECT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    return true;
  }
  void OpenAndExpectShown(const std::vector<std::string>& paths, bool via_show = false) {
    ASSERT_TRUE(Open(paths, via_show));
    ASSERT_NE(token_, 0u);
  }

  // Presents the file at path with "later.txt" ("later\n") queued after it, and makes the usual
  // picks: CR LF and UTF-8 from UTF-8. The later file's path: a failure must leave it alone.
  std::string OpenBeforeALaterFile(const std::string& path) {
    const std::string later = File("later.txt", "later\n");
    OpenAndExpectShown({path, later});
    ChooseFormats(1, 0, 0);
    return later;
  }

  ViewState View(const char* name) {
    std::optional<ViewState> view = Screen()->ReadView(token_, name);
    EXPECT_TRUE(view.has_value()) << name;
    return view.value_or(ViewState{});
  }
  std::string Text(const char* name) { return View(name).text; }
  bool Enabled(const char* name) { return View(name).enabled; }
  // The chosen index of a menu; read while the window's thread is idle.
  int Chosen(const char* name) {
    EXPECT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    return static_cast<CajaCombinada*>(dialog_->FindView(name))->GetElementoElegido();
  }
  void Pick(const char* name, int32 index) {
    ASSERT_EQ(Screen()->Pick(token_, name, index), B_OK) << name;
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  // The usual opening picks of a flow: the target line style and code page (menu rows), then
  // the source code page where the test gives one (sniffing leaves it open for ASCII text).
  void ChooseFormats(int32 target_lines, int32 target_code_page,
                     int32 source_code_page = LEFT_AS_PRESET) {
    Pick("lineas_destino", target_lines);
    Pick("codepage_destino", target_code_page);
    if (source_code_page != LEFT_AS_PRESET) Pick("codepage_origen", source_code_page);
  }
  void Click(const char* name) {
    ASSERT_EQ(Screen()->Click(token_, name), B_OK) << name;
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  void Enter() {
    ASSERT_EQ(Screen()->PressEnter(token_), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  void Post(const BMessage& message) {
    ASSERT_EQ(qb_post_to_looper(token_, message), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  bool Ended() {
    bool ended = wait_for_thread_etc(thread_, TIMEOUT, nullptr) == B_OK;
    if (ended) dialog_ = nullptr;
    return ended;
  }
  bool StillOpen() { return Screen()->IsOpen(token_); }
  // Waits for exactly one alert and gives it; nothing, with a failure, for none or several.
  std::optional<AlertState> TheOneAlert() {
    std::vector<AlertState> alerts;
    EXPECT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
    if (alerts.size() != 1) {
      ADD_FAILURE() << alerts.size() << " alerts";
      return std::nullopt;
    }
    return alerts[0];
  }
  // Waits for exactly one alert, answers it with its one button and gives what it showed.
  AlertState AnswerTheAlert() {
    const std::optional<AlertState> alert = TheOneAlert();
    if (!alert) return AlertState{};
    EXPECT_EQ(Screen()->PressAlertButton(alert->token, 0), B_OK);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    return *alert;
  }
  void ExpectStopAlert(const AlertState& alert, const std::string& text) {
    EXPECT_EQ(alert.title, "Quillbyte");
    EXPECT_EQ(alert.text, text);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Ok"});
    EXPECT_EQ(alert.type, B_STOP_ALERT);
  }

  ScratchDir dir_;
  Dialogo* dialog_ = nullptr;
  thread_id thread_ = 0;
  uint64 token_ = 0;
  int32 opened_before_ = 0;
};

// ---- the window ----

TEST_F(DialogoTest, BuiltWithItsViewsInPlaceAndShownWithThem) {
  const std::string path = File("notes.txt", "one\ntwo\n");
  auto* dialog = new Dialogo(SelectionOf({path}));
  // Built, not shown: nothing presented yet.
  EXPECT_STREQ(dialog->Title(), "Quill Byte");
  // The window grows below the buttons by the row of the check box and the preview box.
  EXPECT_EQ(dialog->Frame(), BRect(100, 100, 520, 455));
  EXPECT_EQ(dialog->Type(), B_TITLED_WINDOW);
  EXPECT_EQ(dialog->Flags(), 0x42u);
  EXPECT_EQ(dialog->Workspaces(), 0u);
  EXPECT_STREQ(static_cast<BStringView*>(dialog->FindView("mensaje1"))->Text(), "");
  EXPECT_STREQ(static_cast<BStringView*>(dialog->FindView("mensaje2"))->Text(), "");
  EXPECT_FALSE(static_cast<BButton*>(dialog->FindView("boton_convert"))->IsEnabled());
  EXPECT_TRUE(static_cast<BButton*>(dialog->FindView("boton_skip"))->IsEnabled());
  EXPECT_EQ(dialog->DefaultButton(), dialog->FindView("boton_convert"));
  struct Settings {
    const char* name;
    uint32 flags;
  };
  const Settings settings[] = {
      {"vista_principal", 0x20000000}, {"panel_mensaje", 0x20000000}, {"panel_origen", 0x20000000},
      {"panel_destino", 0x20000000},   {"mensaje1", 0x20000000},      {"mensaje2", 0x20000000},
      {"mensaje3", 0x20000000},        {"lineas_origen", 0x22000000}, {"codepage_destino", 0x22000000},
      {"boton_convert", 0x22000000},   {"boton_skip", 0x22000000},    {"boton_cancel", 0x22000000},
      {"check_remaining", 0x22000000},
  };
  for (const Settings& setting : settings) {
    SCOPED_TRACE(setting.name);
    BView* view = dialog->FindView(setting.name);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ResizingMode(), 0x1212u);
    EXPECT_EQ(view->Flags(), setting.flags);
  }
  delete dialog;  // never shown: it may simply go, with its queue

  OpenAndExpectShown({path});
  std::optional<qb::display::WindowState> window = Screen()->ReadWindow(token_);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->frame, BRect(100, 100, 520, 455));
  EXPECT_EQ(window->flags, 0x42u);
  EXPECT_EQ(window->type, 1);
  EXPECT_EQ(Screen()->DefaultButton(token_), "boton_convert");
  // The tree in its order, each view after its parent, where the layout table puts it.
  struct Expected {
    const char* name;
    ViewKind kind;
    const char* parent;
    BRect frame;
    const char* label;
    int32 border;
  };
  const Expected expected[] = {
      {"vista_principal", ViewKind::BOX, nullptr, BRect(0, 0, 420, 355), "", 0},
      {"panel_mensaje", ViewKind::BOX, "vista_principal", BRect(10, 10, 410, 63), "", 0},
      {"mensaje1", ViewKind::STRING_VIEW, "panel_mensaje", BRect(5, 5, 395, 20), "", 0},
      {"mensaje2", ViewKind::STRING_VIEW, "panel_mensaje", BRect(6, 20, 395, 35), "", 0},
      {"mensaje3", ViewKind::STRING_VIEW, "panel_mensaje", BRect(5, 35, 395, 50), "", 0},
      {"panel_origen", ViewKind::BOX, "vista_principal", BRect(10, 73, 205, 160),
       "Source format:", 1},
      {"lineas_origen", ViewKind::MENU_FIELD, "panel_origen", BRect(5, 20, 185, 40),
       "End of line style:", 0},
      {"codepage_origen", ViewKind::MENU_FIELD, "panel_origen", BRect(5, 55, 185, 75),
       "Codepage:", 0},
      {"panel_destino", ViewKind::BOX, "vista_principal", BRect(215, 73, 410, 160),
       "Target format:", 1},
      {"lineas_destino", ViewKind::MENU_FIELD, "panel_destino", BRect(5, 20, 185, 40),
       "End of line style:", 0},
      {"codepage_destino", ViewKind::MENU_FIELD, "panel_destino", BRect(5, 55, 185, 75),
       "Codepage:", 0},
      {"boton_convert", ViewKind::BUTTON, "vista_principal", BRect(10, 175, 124, 195), "Convert",
       0},
      {"boton_skip", ViewKind::BUTTON, "vista_principal", BRect(154, 175, 267, 195), "Skip", 0},
      {"boton_cancel", ViewKind::BUTTON, "vista_principal", BRect(297, 175, 410, 195), "Cancel",
       0},
      {"check_remaining", ViewKind::CHECK_BOX, "vista_principal", BRect(10, 203, 410, 221),
       "Same for the remaining files", 0},
      // Below the check box's row, as wide as the message box.
      {"panel_preview", ViewKind::BOX, "vista_principal", BRect(10, 228, 410, 345), "Preview", 1},
      {"preview_lines", ViewKind::TEXT_VIEW, "panel_preview", BRect(8, 18, 392, 93), "", 0},
      {"preview_lost", ViewKind::STRING_VIEW, "panel_preview", BRect(8, 96, 392, 111), "", 0},
  };
  ASSERT_EQ(window->views.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const ViewState& view = window->views[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(view.name, e.name);
    EXPECT_EQ(view.kind, e.kind);
    EXPECT_EQ(view.frame, e.frame);
    EXPECT_EQ(view.label, e.label);
    EXPECT_EQ(view.border, e.border);
    EXPECT_EQ(view.parent, e.parent ? View(e.parent).token : 0u);
  }
  EXPECT_EQ(Text("mensaje3"), "Set correct source and target option before convert.");
  EXPECT_EQ(View("lineas_origen").divider, 100.0f);
  EXPECT_EQ(View("codepage_destino").divider, 70.0f);
  EXPECT_FALSE(Enabled("boton_convert"));
  EXPECT_TRUE(Enabled("boton_cancel"));
  // The one file is the last: it can be converted or cancelled, not skipped.
  EXPECT_FALSE(Enabled("boton_skip"));
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
}

// ---- one file from presenting to converting ----

TEST_F(DialogoTest, OneFilePresetPickedAndConverted) {
  struct Choice {
    const char* menu;
    int32 index;
  };
  struct Case {
    const char* name;
    const char* leaf;
    std::string content;
    const char* line1;
    const char* line2;
    const char* reads_lines;     // lineas_origen after presenting
    int chosen_lines;
    const char* reads_codepage;  // codepage_origen after presenting
    int chosen_codepage;
    std::vector<Choice> picks;   // Convert becomes enabled at the last one and not before
    bool by_enter;
    std::string expected;
    bool untouched;  // equal settings: the file is not even rewritten
  };
  const Case cases[] = {
      {"LF, all ASCII: three choices", "lf.txt", "one\ntwo\n",
       "The file lf.txt appear to have BeOS/UNIX like lines ",
       "and codepage could not been determined.", "LF", 0, "Unknown", -1,
       {{"lineas_destino", 1}, {"codepage_destino", 0}, {"codepage_origen", 0}}, true,
       "one\r\ntwo\r\n", false},
      {"CR LF, two-byte UTF-8: both sources preset", "crlf.txt", "caf\xC3\xA9\r\nb\r\n",
       "The file crlf.txt appear to have Windows like lines ", "and codepage appear to be UTF-8.",
       "CRLF", 1, "UTF-8", 0, {{"lineas_destino", 0}, {"codepage_destino", 1}}, false,
       "caf\xE9\nb\n", false},
      // Bytes by Python's codecs ("latin-1", "mac_roman", "utf-8").
      // Messages of coreutils' French catalog, enough of them that only one text reads.
      {"not UTF-8, the code page detected: the field names it", "latin.txt",
       "descendre dans le r\xE9pertoire prot\xE9g\xE9 en \xE9" "criture ? aucun fichier n'a "
       "\xE9t\xE9 v\xE9rifi\xE9 ; l'op\xE9rateur de classe d'\xE9quivalence doit \xEAtre un "
       "caract\xE8re simple ; impossible d'afficher un r\xE9pertoire d\xE9j\xE0 affich\xE9\n",
       "The file latin.txt appear to have BeOS/UNIX like lines ",
       "and codepage appear to be ISO-8859-1.", "LF", 0, "ISO-8859-1", 1,
       {{"codepage_destino", 0}, {"lineas_destino", 0}}, true,
       "descendre dans le r\xC3\xA9pertoire prot\xC3\xA9g\xC3\xA9 en \xC3\xA9" "criture ? aucun "
       "fichier n'a \xC3\xA9t\xC3\xA9 v\xC3\xA9rifi\xC3\xA9 ; l'op\xC3\xA9rateur de classe "
       "d'\xC3\xA9quivalence doit \xC3\xAAtre un caract\xC3\xA8re simple ; impossible d'afficher "
       "un r\xC3\xA9pertoire d\xC3\xA9j\xC3\xA0 affich\xC3\xA9\n",
       false},
      // Only Mac Roman reads it as letters in words: the others read its quotes and accents
      // as signs between letters ("J\xC3\x95" "ai \xC5\xBDt\xC5\xBD" in Windows 1252).
      {"not UTF-8, Mac Roman told by its quotes and accents", "letter.txt",
       "J\xD5" "ai \x8Et\x8E ravie d\xD5" "apprendre ta venue \x88 No\x91l.\n",
       "The file letter.txt appear to have BeOS/UNIX like lines ",
       "and codepage appear to be Mac Roman.", "LF", 0, "Mac Roman", 11,
       {{"codepage_destino", 0}, {"lineas_destino", 0}}, true,
       "J\xE2\x80\x99" "ai \xC3\xA9t\xC3\xA9 ravie d\xE2\x80\x99" "apprendre ta venue \xC3\xA0 "
       "No\xC3\xABl.\n",
       false},
      // Two letters that ISO-8859-1 reads "caf\xC3\xA9 na\xC3\xAFve" and ISO-8859-2
      // "caf\xC3\xA9 na\xC4\x8Fve": too few to be sure of either.
      {"not UTF-8, no code page sure: nothing preset, Convert waits", "cafe.txt",
       "caf\xE9 na\xEFve\n", "The file cafe.txt appear to have BeOS/UNIX like lines ",
       "and codepage definitely is not UTF-8.", "LF", 0, "Unknown", -1,
       {{"codepage_destino", 0}, {"lineas_destino", 0}, {"codepage_origen", 1}}, true,
       "caf\xC3\xA9 na\xC3\xAFve\n", false},
      {"CR", "mac.txt", "a\rb\r", "The file mac.txt appear to have Macintosh like lines ",
       "and codepage could not been determined.", "CR", 2, "Unknown", -1,
       {{"codepage_origen", 0}, {"lineas_destino", 0}, {"codepage_destino", 0}}, false, "a\nb\n",
       false},
      {"no line break: the user chooses the source line style", "oneline.txt",
       "caf\xC3\xA9 au lait", "The file oneline.txt has no line break: a single line of text.",
       "and codepage appear to be UTF-8.", "Unknown", -1, "UTF-8", 0,
       {{"lineas_destino", 0}, {"codepage_destino", 1}, {"lineas_origen", 2}}, true,
       "caf\xE9 au lait", false},
      // The first two picks enable Convert already; the later ones change what it does.
      {"choosing twice uses the last choice", "twice.txt", "a\r\n\xC3\xA9\r\n",
       "The file twice.txt appear to have Windows like lines ", "and codepage appear to be UTF-8.",
       "CRLF", 1, "UTF-8", 0,
       {{"lineas_destino", 0}, {"codepage_destino", 1}, {"lineas_destino", 2},
        {"codepage_destino", 0}},
       true, "a\r\xC3\xA9\r", false},
      {"equal settings: nothing is rewritten", "same.txt", "\xC3\xA9\n",
       "The file same.txt appear to have BeOS/UNIX like lines ", "and codepage appear to be UTF-8.",
       "LF", 0, "UTF-8", 0, {{"lineas_destino", 0}, {"codepage_destino", 0}}, false, "\xC3\xA9\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(c.leaf, c.content);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    OpenAndExpectShown({path});
    EXPECT_EQ(Text("mensaje1"), c.line1);
    EXPECT_EQ(Text("mensaje2"), c.line2);
    EXPECT_EQ(Text("lineas_origen"), c.reads_lines);
    EXPECT_EQ(Chosen("lineas_origen"), c.chosen_lines);
    EXPECT_EQ(Text("codepage_origen"), c.reads_codepage);
    EXPECT_EQ(Chosen("codepage_origen"), c.chosen_codepage);
    EXPECT_EQ(Text("lineas_destino"), "Unknown");
    EXPECT_EQ(Text("codepage_destino"), "Unknown");
    EXPECT_FALSE(Enabled("boton_skip"));
    // Count the picks that come before Convert is enabled: all but those after the first
    // time all four menus hold a choice.
    bool enabled_seen = false;
    for (size_t i = 0; i < c.picks.size(); ++i) {
      SCOPED_TRACE(std::string(c.picks[i].menu) + " " + std::to_string(c.picks[i].index));
      if (!enabled_seen) {
        // Enter and a click on the disabled button do nothing yet.
        Enter();
        EXPECT_EQ(Screen()->Click(token_, "boton_convert"), B_NOT_ALLOWED);
        EXPECT_TRUE(StillOpen());
        EXPECT_EQ(ReadFile(path), c.content);
      }
      Pick(c.picks[i].menu, c.picks[i].index);
      EXPECT_EQ(Chosen(c.picks[i].menu), c.picks[i].index);
      bool all_chosen = true;
      for (const char* menu :
           {"lineas_origen", "codepage_origen", "lineas_destino", "codepage_destino"}) {
        all_chosen = all_chosen && Chosen(menu) >= 0;
      }
      EXPECT_EQ(Enabled("boton_convert"), all_chosen);
      enabled_seen = enabled_seen || all_chosen;
    }
    ASSERT_TRUE(Enabled("boton_convert"));
    if (c.by_enter) {
      Enter();
    } else {
      Click("boton_convert");
    }
    // The last file done, the window closes by itself, without a word.
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
    EXPECT_EQ(ReadFile(path), c.expected);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.untouched);
  }
}

// ---- walking through several files ----

TEST_F(DialogoTest, TwoFilesTheTargetsResetAndTheSecondCannotBeSkipped) {
  struct Case {
    const char* name;
    bool convert_first;
    const char* end_second;  // "boton_cancel" or the close box
  };
  const Case cases[] = {{"convert, then cancel", true, "boton_cancel"},
                        {"skip, then close", false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = File("first.txt", "a\nb\n");
    const std::string second = File("second.txt", "c\r\n\xC3\xA9\r\n");
    OpenAndExpectShown({first, second});
    EXPECT_EQ(Text("mensaje1"), "The file first.txt appear to have BeOS/UNIX like lines ");
    EXPECT_TRUE(Enabled("boton_skip"));
    if (c.convert_first) {
      ChooseFormats(1, 0, 0);
      Enter();
    } else {
      Click("boton_skip");
    }
    EXPECT_TRUE(StillOpen());
    EXPECT_EQ(ReadFile(first), c.convert_first ? "a\r\nb\r\n" : "a\nb\n");
    // The second file on show, with its own report, the targets read Unknown again and Convert
    // waits for both of them, even where the same items are wanted.
    EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have Windows like lines ");
    EXPECT_EQ(Text("mensaje2"), "and codepage appear to be UTF-8.");
    EXPECT_EQ(Text("mensaje3"), "Set correct source and target option before convert.");
    EXPECT_EQ(Text("lineas_origen"), "CRLF");
    EXPECT_EQ(Text("codepage_origen"), "UTF-8");
    EXPECT_EQ(Text("lineas_destino"), "Unknown");
    EXPECT_EQ(Text("codepage_destino"), "Unknown");
    EXPECT_EQ(Chosen("lineas_destino"), -1);
    EXPECT_FALSE(Enabled("boton_convert"));
    EXPECT_FALSE(Enabled("boton_skip"));
    Pick("lineas_destino", 1);
    EXPECT_FALSE(Enabled("boton_convert"));
    Pick("codepage_destino", 0);
    EXPECT_TRUE(Enabled("boton_convert"));
    if (c.end_second != nullptr) {
      Click(c.end_second);
    } else {
      ASSERT_EQ(Screen()->Close(token_), B_OK);
    }
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
    EXPECT_EQ(ReadFile(second), "c\r\n\xC3\xA9\r\n");
  }
}

// A click within the desktop's double-click interval after a file was shown is the second click
// of a double click begun on the file before: it does nothing for the file now on show.
TEST_F(DialogoTest, ADoubleClickIsOneClick) {
  // A short interval where a click must count, long after the file was shown, and a long one
  // where it must not, so that a slow machine cannot turn one into the other.
  constexpr bigtime_t SHORT = 50'000;
  constexpr bigtime_t LONG = 30'000'000;
  struct IntervalGiven {
    ~IntervalGiven() { Screen()->SetDoubleClickInterval(0); }
  } given;
  const std::string first = File("first.txt", "a\n");
  const std::string second = File("second.txt", "b\n");
  const std::string third = File("third.txt", "c\n");
  OpenAndExpectShown({first, second, third});
  Screen()->SetDoubleClickInterval(SHORT);
  snooze(2 * SHORT);
  Click("boton_skip");
  EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have BeOS/UNIX like lines ");
  // The second click of the double click, and a Convert, come within the interval after the
  // second file was shown: neither does anything for it.
  Screen()->SetDoubleClickInterval(LONG);
  Click("boton_skip");
  EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have BeOS/UNIX like lines ");
  ChooseFormats(1, 0, 0);
  Click("boton_convert");
  EXPECT_EQ(ReadFile(second), "b\n") << "converted within the double-click interval";
  // Once the interval has passed, a click counts.
  Screen()->SetDoubleClickInterval(SHORT);
  snooze(2 * SHORT);
  Click("boton_convert");
  EXPECT_EQ(ReadFile(second), "b\r\n");
  EXPECT_EQ(Text("mensaje1"), "The file third.txt appear to have BeOS/UNIX like lines ");
  EXPECT_EQ(ReadFile(first), "a\n");
}

TEST_F(DialogoTest, CancelAndCloseLeaveTheFileOnShowAndEveryLaterFileUntouched) {
  for (const char* how : {"cancel", "close"}) {
    SCOPED_TRACE(how);
    const std::string lf_file = File("a.txt", "a\n");
    const std::string crlf_file = File("b.txt", "b\r\n");
    const std::string cr_file = File("c.txt", "c\r");
    OpenAndExpectShown({lf_file, crlf_file, cr_file});
    ChooseFormats(1, 0, 0);
    ASSERT_TRUE(Enabled("boton_convert"));
    if (std::string(how) == "cancel") {
      Click("boton_cancel");
    } else {
      ASSERT_EQ(Screen()->Close(token_), B_OK);
    }
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadFile(lf_file), "a\n");
    EXPECT_EQ(ReadFile(crlf_file), "b\r\n");
    EXPECT_EQ(ReadFile(cr_file), "c\r");
  }
}

TEST_F(DialogoTest, DirectoriesAndLinksToThemArePassedOverWithoutAWord) {
  struct Case {
    const char* name;
    std::vector<std::string> order;  // "dir", "dir-link" (a link to it) or a file leaf
    const char* shown;               // the file on show first
    bool skip_enabled;
    bool via_show;
  };
  const Case cases[] = {
      {"in the middle", {"a.txt", "dir", "b.txt"}, "a.txt", true, false},
      {"at the end", {"a.txt", "dir"}, "a.txt", true, false},
      {"first, shown through Show", {"dir", "b.txt"}, "b.txt", false, true},
      {"a link in the middle", {"a.txt", "dir-link", "b.txt"}, "a.txt", true, false},
      {"a link first", {"dir-link", "b.txt"}, "b.txt", false, false},
      {"a link and a folder first", {"dir-link", "dir", "a.txt", "b.txt"}, "a.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkdir(dir.File("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.File("dir").c_str(), dir.File("dir-link").c_str()), 0);
    ASSERT_TRUE(WriteFile(dir.File("a.txt"), "a\n"));
    ASSERT_TRUE(WriteFile(dir.File("b.txt"), "b\n"));
    std::vector<std::string> paths;
    for (const std::string& leaf : c.order) paths.push_back(dir.File(leaf));
    OpenAndExpectShown(paths, c.via_show);
    EXPECT_EQ(Text("mensaje1"),
              std::string("The file ") + c.shown + " appear to have BeOS/UNIX like lines ");
    EXPECT_EQ(Enabled("boton_skip"), c.skip_enabled);
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
    Click(c.skip_enabled ? "boton_skip" : "boton_cancel");
    if (c.order.back() == "b.txt" && c.skip_enabled) {
      EXPECT_TRUE(StillOpen());
      EXPECT_EQ(Text("mensaje1"), "The file b.txt appear to have BeOS/UNIX like lines ");
      EXPECT_FALSE(Enabled("boton_skip"));
      Click("boton_cancel");
    }
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
    EXPECT_EQ(ReadFile(dir.File("a.txt")), "a\n");
    EXPECT_EQ(ReadFile(dir.File("b.txt")), "b\n");
  }
}

TEST_F(DialogoTest, FoldersOnlyTellTheUserAndWaitForTheirAnswerWithoutAWindow) {
  const std::string folder = Directory("folder");
  const std::string other = Directory("other");
  const std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
  const std::vector<std::vector<std::string>> selections = {{folder}, {link}, {folder, link, other}};
  for (const std::vector<std::string>& selection : selections) {
    SCOPED_TRACE(selection.size());
    auto* dialog = new Dialogo(SelectionOf(selection));
    const thread_id window_thread = dialog->Thread();
    const int32 opened_before = Screen()->CountOpened();
    std::atomic<int> shown{-1};
    // ShowAndReport waits for the notice, so it runs where a file manager would call it.
    std::thread presenting([&]() { shown = dialog->ShowAndReport() ? 1 : 0; });
    // However the checks end, the notice is answered and the thread joined.
    struct Joined {
      std::thread& thread;
      ~Joined() {
        for (const AlertState& alert : Screen()->OpenAlerts()) {
          Screen()->PressAlertButton(alert.token, 0);
        }
        if (thread.joinable()) thread.join();
      }
    } joined{presenting};
    std::vector<AlertState> alerts;
    EXPECT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
    ASSERT_EQ(alerts.size(), 1u) << "no notice";
    EXPECT_EQ(alerts[0].title, "Quillbyte");
    EXPECT_EQ(alerts[0].text, "There is no file to convert in the selection, only folders.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Ok"});
    EXPECT_EQ(alerts[0].type, B_INFO_ALERT);
    // Still waiting for the user.
    snooze(100'000);
    EXPECT_EQ(shown.load(), -1);
    EXPECT_EQ(Screen()->PressAlertButton(alerts[0].token, 0), B_OK);
    presenting.join();
    EXPECT_EQ(shown.load(), 0);
    EXPECT_EQ(wait_for_thread_etc(window_thread, TIMEOUT, nullptr), B_OK);
    EXPECT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    EXPECT_EQ(Screen()->CountOpened(), opened_before);
    EXPECT_EQ(Screen()->FindWindow("Quill Byte"), 0u);
  }
}

// ---- files that cannot be read ----

TEST_F(DialogoTest, AFileThatCannotBeOpenedInItsTurnEndsTheDialog) {
  struct Case {
    const char* name;
    const char* leaf;  // of the second entry
    void (*spoil)(const std::string& path);
    const char* reason;
  };
  const Case cases[] = {
      {"vanished", "gone.txt", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); },
       ". The file does not exist."},
      {"a FIFO now", "fifo.txt",
       [](const std::string& p) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
       },
       ". It is not a regular file."},
      {"a device", "null", nullptr, ". It is not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = File("first.txt", "a\n");
    const std::string second =
        c.spoil ? File(c.leaf, "b\n") : std::string("/dev/") + c.leaf;
    const std::string third = File("third.txt", "c\n");
    OpenAndExpectShown({first, second, third});
    if (c.spoil) c.spoil(second);
    Click("boton_skip");
    ExpectStopAlert(AnswerTheAlert(), std::string("Could not open file ") + c.leaf + c.reason);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadFile(first), "a\n");
    EXPECT_EQ(ReadFile(third), "c\n");
    if (c.spoil) ::unlink(second.c_str());
  }
}

TEST_F(DialogoTest, AFirstFileThatCannotBeOpenedEndsTheDialogBeforeItIsShown) {
  const std::string later = File("later.txt", "x\n");
  EXPECT_FALSE(Open({dir_.File("missing.txt"), later}));
  ExpectStopAlert(AnswerTheAlert(), "Could not open file missing.txt. The file does not exist.");
  // No window, and the thread that never ran counts as ended: the entry's wait returns at once.
  EXPECT_EQ(wait_for_thread_etc(thread_, 0, nullptr), B_OK);
  EXPECT_EQ(Screen()->CountOpened(), opened_before_);
  EXPECT_EQ(ReadFile(later), "x\n");
}

// ---- what conversion failures show ----

std::string g_path;
std::atomic<bool> g_appended{false};

ssize_t FullDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

ssize_t AppendMeanwhile(int fd, const void* data, size_t size) {
  if (!g_appended.exchange(true)) test_support::AppendAsAnotherProgram(g_path, "theirs");
  return ::write(fd, data, size);
}

TEST_F(DialogoTest, WriteFailuresAndAConcurrentWriterAreReportedAndLeaveTheFile) {
  test_support::StorageSeamReset reset;
  struct Case {
    const char* name;
    storage_testing::WriteFunction write;
    std::string after;
    const char* alert;
  };
  const Case cases[] = {
      {"full disk", FullDisk, "one\ntwo\n",
       "Could not write file notes.txt. There is no room left on the disk."},
      {"another program appends", AppendMeanwhile, "one\ntwo\ntheirs",
       "Could not write file notes.txt. Another program changed the file meanwhile."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_path = File("notes.txt", "one\ntwo\n");
    g_appended = false;
    const std::string later = OpenBeforeALaterFile(g_path);
    storage_testing::SetWriteFunction(c.write);
    Enter();
    ExpectStopAlert(AnswerTheAlert(), c.alert);
    storage_testing::SetWriteFunction(nullptr);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadFile(g_path), c.after);
    EXPECT_EQ(ReadFile(later), "later\n");
  }
}

TEST_F(DialogoTest, AFileGoneBeforeConvertGivesTheOpenAlert) {
  const std::string path = File("notes.txt", "one\n");
  const std::string later = OpenBeforeALaterFile(path);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  Click("boton_convert");
  ExpectStopAlert(AnswerTheAlert(), "Could not open file notes.txt. The file does not exist.");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(later), "later\n");
}

// The reasons a user can meet here as root: a file marked immutable, and links of another
// user's on the way to a file of root's.
TEST_F(DialogoTest, FailuresSayWhyInTheAlert) {
  const std::string path = File("notes.txt", "one\ntwo\n");
  test_support::FlagsCleared cleared({path});
  std::string why;
  if (!test_support::Chattr("+i", path, &why)) GTEST_SKIP() << "no immutable files here: " << why;
  const std::string later = OpenBeforeALaterFile(path);
  Enter();
  ExpectStopAlert(AnswerTheAlert(),
                  "Could not write file notes.txt. The file is marked immutable or append-only.");
  EXPECT_TRUE(Ended());
  ASSERT_TRUE(test_support::Chattr("-i", path));
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
  EXPECT_EQ(ReadFile(later), "later\n");
}

TEST_F(DialogoTest, ALinkPlantedByAnotherUserIsNamedInTheAlert) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user's need root to be made";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string theirs = Directory("theirs");
  ASSERT_EQ(::chown(theirs.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  const std::string roots = Directory("roots");
  const std::string secret = File("roots/notes.txt", "one\ntwo\n");
  const std::string later = File("later.txt", "later\n");
  const std::string link = theirs + "/notes.txt";
  const std::string folder_link = theirs + "/d";
  for (const std::string& planted : {link, folder_link}) {
    ASSERT_EQ(::symlink(planted == link ? secret.c_str() : roots.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), test_support::NOBODY, test_support::NOGROUP), 0);
  }
  const std::string alert =
      "Could not open file notes.txt. A symbolic link on its way belongs to another user.";
  // The file's own name: shown (it reads as a text file), but not converted.
  OpenAndExpectShown({link, later});
  ChooseFormats(1, 0, 0);
  Enter();
  ExpectStopAlert(AnswerTheAlert(), alert);
  EXPECT_TRUE(Ended());
  // A folder on its way: as a file manager hands it over, never shown.
  BList list(2);
  list.AddItem(new entry_ref{0, 0, "notes.txt", folder_link});
  dialog_ = new Dialogo(list);
  thread_ = dialog_->Thread();
  EXPECT_FALSE(dialog_->ShowAndReport());
  dialog_ = nullptr;
  ExpectStopAlert(AnswerTheAlert(), alert);
  EXPECT_EQ(ReadFile(secret), "one\ntwo\n");
  EXPECT_EQ(ReadFile(later), "later\n");
}

TEST_F(DialogoTest, AConversionThatCouldNotBeConfirmedSaysSoAndGoesOn) {
  const std::string path = File("notes.txt", "one\ntwo\n");
  const std::string later = OpenBeforeALaterFile(path);
  storage_testing::SetSyncFunction(FailDirectoryFlush);
  Enter();
  std::vector<AlertState> alerts;
  status_t waited = Screen()->WaitForAlerts(1, TIMEOUT, &alerts);
  storage_testing::SetSyncFunction(nullptr);
  ASSERT_EQ(waited, B_OK);
  AlertState alert = AnswerTheAlert();
  EXPECT_EQ(alert.title, "Quillbyte");
  EXPECT_EQ(alert.text,
            "File notes.txt was converted, but the system could not confirm that the change "
            "reached the disk.");
  EXPECT_EQ(alert.buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(alert.type, B_WARNING_ALERT);
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
  // On to the next file, as after any conversion.
  EXPECT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_TRUE(StillOpen());
  EXPECT_NE(Text("mensaje1").find("later.txt"), std::string::npos) << Text("mensaje1");
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(later), "later\n");
}

TEST_F(DialogoTest, NoRoomForTheTemporaryFileGivesTheTemporaryAlert) {
  const std::string path = File("notes.txt", "one\ntwo\n");
  OpenAndExpectShown({path});
  ChooseFormats(1, 0, 0);
  // Room for two more descriptors only, the two lowest free: the file and its directory open,
  // the temporary file cannot. Same code pages, so no converter is loaded meanwhile.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ASSERT_GT(next, lowest);
  ::close(lowest);
  ::close(next);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(next + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  Screen()->Click(token_, "boton_convert");
  std::vector<AlertState> alerts;
  status_t waited = Screen()->WaitForAlerts(1, TIMEOUT, &alerts);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(waited, B_OK);
  ExpectStopAlert(AnswerTheAlert(), "Could not open temporal file /tmp/qb.tmp");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(path), "one\ntwo\n");
}

// ---- commands that come at the wrong moment ----

TEST_F(DialogoTest, ConvertWithoutFourChoicesAndStaleChoicesAreIgnored) {
  const std::string first = File("first.txt", "a\r\n\xC3\xA9\r\n");
  const std::string second = File("second.txt", "b\r\n\xC3\xA9\r\n");
  OpenAndExpectShown({first, second});
  // A 'CONV' while the targets hold no choice: nothing converted, dropped or presented.
  Post(BMessage(COMMAND_CONVERT));
  EXPECT_TRUE(StillOpen());
  EXPECT_EQ(Text("mensaje1"), "The file first.txt appear to have Windows like lines ");
  EXPECT_EQ(ReadFile(first), "a\r\n\xC3\xA9\r\n");

  ChooseFormats(0, 0);
  Click("boton_convert");
  EXPECT_EQ(ReadFile(first), "a\n\xC3\xA9\n");
  EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have Windows like lines ");

  // A choice for the target line style that was queued before the menus were reset, and
  // choices that name no menu of this dialog: none counts.
  // The pointer as the control puts it into its items' messages.
  auto* lines_target = static_cast<CajaCombinada*>(dialog_->FindView("lineas_destino"));
  BMessage stale(COMMAND_CHOICE);
  stale.AddPointer("caja", lines_target);
  Post(stale);
  Post(BMessage(COMMAND_CHOICE));
  BMessage stranger(COMMAND_CHOICE);
  stranger.AddPointer("caja", &stale);
  Post(stranger);
  EXPECT_EQ(Text("lineas_destino"), "Unknown");
  Pick("codepage_destino", 0);
  EXPECT_FALSE(Enabled("boton_convert")) << "Convert enabled while a target reads Unknown";
  Post(BMessage(COMMAND_CONVERT));
  EXPECT_TRUE(StillOpen());
  EXPECT_EQ(ReadFile(second), "b\r\n\xC3\xA9\r\n");
  Pick("lineas_destino", 2);
  EXPECT_TRUE(Enabled("boton_convert"));
  Enter();
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(second), "b\r\xC3\xA9\r");
}

// ---- long names ----

TEST_F(DialogoTest, ALeafNameOf255BytesIsShortenedInTheStatusLineAndTheAlert) {
  std::string leaf;
  while (leaf.size() + 2 <= 254) leaf += "\xC3\xA9";
  leaf += "x";
  ASSERT_EQ(leaf.size(), 255u);
  const std::string path = File(leaf, "a\n");
  ASSERT_EQ(ReadFile(path), "a\n") << "the file system takes no name of 255 bytes";
  OpenAndExpectShown({path});
  const std::string line1 = Text("mensaje1");
  const std::string phrase = " appear to have BeOS/UNIX like lines ";
  EXPECT_LE(line1.size(), 254u);
  EXPECT_TRUE(IsValidUtf8(line1));
  EXPECT_EQ(line1.compare(0, 9, "The file "), 0);
  EXPECT_EQ(line1.substr(line1.size() - phrase.size()), phrase);
  EXPECT_NE(line1.find(ELLIPSIS), std::string::npos);
  ChooseFormats(1, 0, 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  Enter();
  AlertState alert = AnswerTheAlert();
  EXPECT_LE(alert.text.size(), 254u);
  EXPECT_TRUE(IsValidUtf8(alert.text));
  EXPECT_EQ(alert.text.compare(0, 20, "Could not open file "), 0);
  // The name is what is shortened; the reason after it stays whole.
  const std::string reason = ". The file does not exist.";
  ASSERT_GT(alert.text.size(), 20 + ELLIPSIS.size() + reason.size());
  EXPECT_EQ(alert.text.substr(alert.text.size() - reason.size()), reason);
  const size_t kept = alert.text.size() - 20 - ELLIPSIS.size() - reason.size();
  EXPECT_EQ(alert.text.substr(20 + kept, ELLIPSIS.size()), ELLIPSIS);
  EXPECT_EQ(leaf.compare(0, kept, alert.text, 20, kept), 0);
  EXPECT_TRUE(Ended());
}

// ---- a long conversion ----

// Reads come in small pieces, each after a pause, until the test has seen the progress: a
// conversion of a few MiB that takes about a second.
std::atomic<bool> g_slow{false};
std::atomic<int> g_slow_reads{0};

ssize_t SlowRead(int fd, void* buffer, size_t size) {
  if (g_slow.load()) {
    g_slow_reads.fetch_add(1);
    snooze(30'000);
    size = std::min<size_t>(size, 64 * 1024);
  }
  return ::read(fd, buffer, size);
}

TEST_F(DialogoTest, ALongConversionShowsItsProgressAndABusyPointer) {
  test_support::StorageSeamReset reset;
  std::string content;
  for (int i = 0; i < 2 * 1024 * 1024 / 16; ++i) content += std::string(15, 'x') + "\n";
  ASSERT_EQ(content.size(), 2u * 1024 * 1024);
  const std::string big = File("big.txt", content);
  const std::string next = File("next.txt", "next\n");
  OpenAndExpectShown({big, next});
  ChooseFormats(1, 0, 0);
  EXPECT_FALSE(Screen()->IsBusy(token_));
  storage_testing::SetReadFunction(SlowRead);
  g_slow = true;
  ASSERT_EQ(Screen()->PressEnter(token_), B_OK);
  // Seen while the window's thread is still converting.
  // A screen reader reads the share done as the status text's progress value, the same share
  // as the line shows.
  std::string progress;
  int32 spoken = -1;
  bool seen = qb::kernel::WaitUntil(
      [&]() {
        std::optional<ViewState> line = Screen()->ReadView(token_, "mensaje2");
        std::optional<ViewState> status = Screen()->ReadView(token_, "panel_mensaje");
        if (!line || !status || line->text.rfind("Converting: ", 0) != 0) return false;
        int shown = -1;
        if (std::sscanf(line->text.c_str(), "Converting: %d%% done", &shown) != 1) return false;
        if (status->accessible.progress != shown) return false;
        progress = line->text;
        spoken = status->accessible.progress;
        return Screen()->IsBusy(token_);
      },
      qb::kernel::DeadlineAfter(TIMEOUT));
  g_slow = false;
  ASSERT_TRUE(seen) << "no progress shown; last line: " << Text("mensaje2");
  EXPECT_GT(g_slow_reads.load(), 0);
  int percent = -1;
  ASSERT_EQ(std::sscanf(progress.c_str(), "Converting: %d%% done", &percent), 1) << progress;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  // The next file's presentation takes the line back, and the pointer is normal again.
  ASSERT_EQ(Screen()->WaitForView(
                token_, "mensaje1",
                [](const ViewState& v) {
                  return v.text == "The file next.txt appear to have BeOS/UNIX like lines ";
                },
                TIMEOUT),
            B_OK);
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(Text("mensaje2"), "and codepage could not been determined.");
  EXPECT_FALSE(Screen()->IsBusy(token_));
  EXPECT_GE(spoken, 0);
  // A text again once the conversion is done.
  EXPECT_EQ(View("panel_mensaje").accessible.progress, -1);
  EXPECT_EQ(View("panel_mensaje").accessible.role, qb::display::AccessibleRole::ROLE_STATUS);
  std::string expected;
  for (int i = 0; i < 2 * 1024 * 1024 / 16; ++i) expected += std::string(15, 'x') + "\r\n";
  EXPECT_TRUE(ReadFile(big) == expected);
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

TEST_F(DialogoTest, AShortConversionShowsNoProgress) {
  const std::string path = File("short.txt", "a\nb\n");
  const std::string next = File("next.txt", "n\n");
  OpenAndExpectShown({path, next});
  ChooseFormats(2, 0, 0);
  Enter();
  EXPECT_EQ(ReadFile(path), "a\rb\r");
  EXPECT_EQ(Text("mensaje1"), "The file next.txt appear to have BeOS/UNIX like lines ");
  EXPECT_FALSE(Screen()->IsBusy(token_));
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

// ---- the keyboard, and what a screen reader hears ----

// Enter presses the button that has the focus, as GTK's and Qt's own dialogs do; on a menu it
// is Convert's, the default button, while Convert is enabled.
TEST_F(DialogoTest, EnterPressesTheFocusedButtonAndOnAMenuConvert) {
  struct Case {
    const char* name;
    const char* focus;
    bool choose;  // the two target menus chosen first, so that Convert is enabled
    bool converted;
    bool moved_on;  // the second file on show
    bool ended;
  };
  const Case cases[] = {
      {"Skip", "boton_skip", true, false, true, false},
      {"Cancel", "boton_cancel", true, false, false, true},
      {"Convert", "boton_convert", true, true, true, false},
      {"a menu, with Convert enabled", "lineas_destino", true, true, true, false},
      {"a menu, with Convert disabled", "codepage_origen", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = File("first.txt", "a\nb\n");
    const std::string second = File("second.txt", "c\n");
    OpenAndExpectShown({first, second});
    if (c.choose) ChooseFormats(1, 0, 0);
    ASSERT_EQ(Screen()->Focus(token_, c.focus), B_OK);
    EXPECT_EQ(Screen()->FocusedView(token_), c.focus);
    Enter();
    EXPECT_EQ(ReadFile(first), c.converted ? "a\r\nb\r\n" : "a\nb\n");
    if (c.ended) {
      EXPECT_TRUE(Ended());
      continue;
    }
    EXPECT_EQ(Text("mensaje1").find(c.moved_on ? "second.txt" : "first.txt"), 9u)
        << Text("mensaje1");
    Click("boton_cancel");
    EXPECT_TRUE(Ended());
  }
  // A disabled button takes no focus, as on a screen.
  const std::string only = File("only.txt", "a\n");
  OpenAndExpectShown({only});
  EXPECT_EQ(Screen()->Focus(token_, "boton_convert"), B_NOT_ALLOWED);
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

// Each file presented is told once, with its place and its status, wherever the focus is; a
// choice in a menu tells nothing more. After the last file the desktop says what was done.
TEST_F(DialogoTest, EachFileIsAnnouncedAndTheEndIsANotification) {
  const std::string first = File("first.txt", "a\nb\n");
  const std::string folder = Directory("folder");
  const std::string second = File("second.txt", "caf\xC3\xA9\r\n");
  const std::string third = File("third.txt", "c\n");
  const size_t notified = Screen()->Notifications().size();
  OpenAndExpectShown({first, folder, second, third});
  EXPECT_EQ(Screen()->Announcements(token_),
            std::vector<std::string>{
                "first.txt, 1 of 4. The file first.txt appear to have BeOS/UNIX like lines and "
                "codepage could not been determined. Set correct source and target option "
                "before convert."});
  ChooseFormats(1, 0, 0);
  EXPECT_EQ(Screen()->Announcements(token_).size(), 1u);
  Click("boton_convert");
  // The folder is passed over without a word; the second file is skipped.
  Click("boton_skip");
  ChooseFormats(0, 0, 0);
  Click("boton_convert");
  const std::vector<std::string> told = Screen()->Announcements(token_);
  EXPECT_TRUE(Ended());
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[1],
            "second.txt, 3 of 4. The file second.txt appear to have Windows like lines and "
            "codepage appear to be UTF-8. Set correct source and target option before convert.");
  EXPECT_EQ(told[2].rfind("third.txt, 4 of 4. The file third.txt ", 0), 0u) << told[2];
  using Notification = qb::display::headless::HeadlessDisplay::Notification;
  const std::vector<Notification> notifications = Screen()->Notifications();
  ASSERT_EQ(notifications.size(), notified + 1);
  EXPECT_EQ(notifications.back().summary, "2 files converted, 1 skipped");
  EXPECT_EQ(notifications.back().body, "");

  // Cancel is no end of the work: nothing is notified.
  const std::string again = File("again.txt", "a\n");
  OpenAndExpectShown({again});
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(Screen()->Notifications().size(), notified + 1);
}

// A long name is marked as the part of status line 1 that a display may shorten in its middle,
// so that the verdict after it stays readable.
TEST_F(DialogoTest, TheNameIsTheShortenablePartOfTheFirstStatusLine) {
  const std::string name = std::string(120, 'n') + ".txt";
  const std::string path = File(name, "a\nb\n");
  OpenAndExpectShown({path});
  const ViewState line = View("mensaje1");
  EXPECT_EQ(line.text, "The file " + name + " appear to have BeOS/UNIX like lines ");
  EXPECT_EQ(line.shorten_start, 9);
  EXPECT_EQ(line.shorten_length, static_cast<int32>(name.size()));
  // The other lines have no such part.
  EXPECT_EQ(View("mensaje2").shorten_start, -1);
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

// ---- a conversion that would lose something asks first ----

// Expected bytes worked by hand: € is E2 82 AC in UTF-8, 20AC in UTF-16 and has no ISO-8859-1
// form; é is C3 A9 in UTF-8, E9 in Windows 1252 and UTF-16 00E9; ï is EF in Windows 1252.
class LossWarningTest : public DialogoTest {
 protected:
  // Waits for the one alert, checks that it is the warning with its two buttons, and gives it.
  AlertState Warning() {
    const std::optional<AlertState> alert = TheOneAlert();
    if (!alert) return AlertState{};
    EXPECT_EQ(alert->title, "Quillbyte");
    EXPECT_EQ(alert->type, B_WARNING_ALERT);
    // The last button is the one that Enter, Escape and the close box give.
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Convert anyway", "Keep file"}));
    // Alt+A and Alt+K; the dialog's own warning, modal to it.
    EXPECT_EQ(alert->mnemonics, (std::vector<int32>{8, 0}));
    EXPECT_EQ(alert->owner, token_);
    return *alert;
  }
  // Clicks Convert and gives the warning it brings up; the click is not waited for, since the
  // window's thread waits on the warning.
  AlertState ConvertUntilWarned() {
    if (Screen()->Click(token_, "boton_convert") != B_OK) {
      ADD_FAILURE() << "Convert could not be clicked";
      return AlertState{};
    }
    return Warning();
  }
  void Answer(const AlertState& alert, const char* button) {
    const int32 index = std::string(button) == "Keep file" ? 1 : 0;
    ASSERT_EQ(alert.buttons.at(static_cast<size_t>(index)), button);
    ASSERT_EQ(Screen()->PressAlertButton(alert.token, index), B_OK);
    ASSERT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  }
  void ExpectNoTemporaries() {
    EXPECT_TRUE(test_support::TemporariesOf(::getpid()).empty());
    EXPECT_TRUE(test_support::Entries(dir_.path(), ".qb", ".tmp").empty());
  }
};

// The character a view's or a button's mnemonic names, folded to lower case where a keyboard
// gives the same key for both (Latin and Cyrillic letters), as a UTF-8 sequence.
std::string MnemonicKey(const std::string& label, int32 mnemonic) {
  if (mnemonic < 0 || static_cast<size_t>(mnemonic) >= label.size()) return "";
  const auto at = static_cast<size_t>(mnemonic);
  const auto lead = static_cast<unsigned char>(label[at]);
  if (lead < 0x80) return std::string(1, static_cast<char>(std::tolower(lead)));
  const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::string key = label.substr(at, size);
  // А to Я (D0 90 to D0 AF) and Ё (D0 81) to а to я and ё.
  if (key.size() == 2 && key[0] == '\xD0') {
    const auto second = static_cast<unsigned char>(key[1]);
    if (second >= 0x90 && second <= 0x9F) key[1] = static_cast<char>(second + 0x20);
    if (second >= 0xA0 && second <= 0xAF) {
      key = std::string("\xD1") + static_cast<char>(second - 0x20);
    }
    if (second == 0x81) key = "\xD1\x91";
  }
  return key;
}

// Every button and menu label of the dialog, and each button of its warning, has an Alt letter
// in every language of the catalogs, and no two in one window share one.
TEST_F(LossWarningTest, EachWindowsMnemonicsArePresentAndDifferInEveryLanguage) {
  std::vector<std::string> languages{"en"};
  std::ifstream linguas(QB_LINGUAS);
  ASSERT_TRUE(linguas.good()) << QB_LINGUAS;
  for (std::string line; std::getline(linguas, line);) {
    if (!line.empty() && line[0] != '#') languages.push_back(line);
  }
  ASSERT_EQ(languages.size(), 11u);
  for (const std::string& code : languages) {
    SCOPED_TRACE(code);
    test_support::ScopedLanguage language(code.c_str());
    const std::string path = File("notes-" + code + ".txt", "one\ntwo \xE2\x82\xAC\n");
    OpenAndExpectShown({path});
    std::set<std::string> keys;
    for (const char* name : {"boton_convert", "boton_skip", "boton_cancel", "lineas_origen",
                             "codepage_origen", "lineas_destino", "codepage_destino",
                             "check_remaining"}) {
      SCOPED_TRACE(name);
      const ViewState view = View(name);
      const std::string key = MnemonicKey(view.label, view.mnemonic);
      EXPECT_FALSE(key.empty()) << view.label;
      EXPECT_TRUE(keys.insert(key).second) << "Alt+" << key << " twice, again on " << view.label;
      // The mark is not shown, and not read.
      EXPECT_EQ(view.label.find('&'), std::string::npos) << view.label;
      EXPECT_EQ(view.accessible.name.find('('), std::string::npos) << view.accessible.name;
    }
    ChooseFormats(0, 1);
    ASSERT_EQ(Screen()->Click(token_, "boton_convert"), B_OK);
    const AlertState warning = TheOneAlert().value_or(AlertState{});
    ASSERT_EQ(warning.buttons.size(), 2u);
    ASSERT_EQ(warning.mnemonics.size(), 2u);
    const std::string first = MnemonicKey(warning.buttons[0], warning.mnemonics[0]);
    const std::string second = MnemonicKey(warning.buttons[1], warning.mnemonics[1]);
    EXPECT_FALSE(first.empty()) << warning.buttons[0];
    EXPECT_FALSE(second.empty()) << warning.buttons[1];
    EXPECT_NE(first, second) << warning.buttons[0] << " / " << warning.buttons[1];
    ASSERT_EQ(Screen()->PressAlertButton(warning.token, 1), B_OK);
    ASSERT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    Click("boton_cancel");
    ASSERT_TRUE(Ended());
  }
}

TEST_F(LossWarningTest, CharactersOutsideTheTargetKeepThenAnotherTargetConverts) {
  const std::string content = "one\ntwo \xE2\x82\xAC\nthree \xE2\x82\xAC\n";
  const std::string path = File("notes.txt", content);
  OpenAndExpectShown({path});
  EXPECT_EQ(Text("codepage_origen"), "UTF-8");
  ChooseFormats(0, 1);
  const AlertState alert = ConvertUntilWarned();
  // The characters named first, then counted; a no-break space (C2 A0) keeps the character
  // and its count on one line of the warning.
  EXPECT_EQ(alert.text,
            "Not in ISO-8859-1: \xE2\x82\xAC\xC2\xA0\xC3\x97" "2. 2 characters of \"notes.txt\" have no "
            "equivalent in ISO-8859-1 and would be replaced, the first on line 2.");
  // Nothing replaced while the question is open.
  EXPECT_EQ(ReadFile(path), content);
  Answer(alert, "Keep file");
  EXPECT_EQ(ReadFile(path), content);
  ExpectNoTemporaries();
  // The same file on show, the four choices as they were, Convert still enabled.
  EXPECT_TRUE(StillOpen());
  EXPECT_EQ(Text("mensaje1"), "The file notes.txt appear to have BeOS/UNIX like lines ");
  EXPECT_EQ(Text("mensaje2"), "and codepage appear to be UTF-8.");
  EXPECT_EQ(Text("lineas_origen"), "LF");
  EXPECT_EQ(Text("codepage_origen"), "UTF-8");
  EXPECT_EQ(Text("lineas_destino"), "LF");
  EXPECT_EQ(Text("codepage_destino"), "ISO-8859-1");
  EXPECT_TRUE(Enabled("boton_convert"));
  EXPECT_FALSE(Screen()->IsBusy(token_));

  // Another target that holds every character: no question, and the dialog goes on (ends).
  Pick("codepage_destino", 16);
  EXPECT_EQ(Text("codepage_destino"), "UNICODE");
  Click("boton_convert");
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
  EXPECT_EQ(ReadFile(path),
            std::string("\xFF\xFE" "o\0n\0e\0\n\0t\0w\0o\0 \0\xAC\x20\n\0t\0h\0r\0e\0e\0 \0\xAC\x20"
                        "\n\0",
                        38));
}

TEST_F(LossWarningTest, TwoSkipsQueuedForOneFileSkipOnlyThatFile) {
  const std::string notes = File("notes.txt", "two \xE2\x82\xAC\n");
  const std::string second = File("second.txt", "b\n");
  const std::string third = File("third.txt", "c\n");
  OpenAndExpectShown({notes, second, third});
  ChooseFormats(0, 1);
  ASSERT_EQ(Screen()->Click(token_, "boton_convert"), B_OK);
  // While the warning holds the window's thread, Skip is clicked twice: both clicks wait in the
  // queue, and both are for notes.txt.
  const AlertState alert = Warning();
  ASSERT_EQ(Screen()->Click(token_, "boton_skip"), B_OK);
  ASSERT_EQ(Screen()->Click(token_, "boton_skip"), B_OK);
  Answer(alert, "Keep file");
  EXPECT_TRUE(StillOpen());
  EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have BeOS/UNIX like lines ");
  EXPECT_TRUE(Enabled("boton_skip"));

  // A Convert sent for notes.txt that arrives while second.txt is on show, with four choices:
  // nothing is converted, dropped or presented.
  Pick("codepage_origen", 0);
  ChooseFormats(1, 0);
  ASSERT_TRUE(Enabled("boton_convert"));
  BMessage late(COMMAND_CONVERT);
  late.AddInt32("file", 0);
  Post(late);
  EXPECT_TRUE(StillOpen());
  EXPECT_EQ(Text("mensaje1"), "The file second.txt appear to have BeOS/UNIX like lines ");
  EXPECT_EQ(ReadFile(second), "b\n");
  // Its own Convert converts it and moves on to the third.
  Enter();
  EXPECT_EQ(ReadFile(second), "b\r\n");
  EXPECT_EQ(Text("mensaje1"), "The file third.txt appear to have BeOS/UNIX like lines ");
  EXPECT_FALSE(Enabled("boton_skip"));
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(notes), "two \xE2\x82\xAC\n");
  EXPECT_EQ(ReadFile(third), "c\n");
}

TEST_F(LossWarningTest, AWrongSourceCodePageIsNamedAndConvertAnywayMovesOn) {
  const std::string latin = File("latin.txt", "caf\xE9\nna\xEFve\n");
  const std::string next = File("next.txt", "caf\xC3\xA9\n");
  OpenAndExpectShown({latin, next});
  // Two letters are too few to tell ISO-8859-1 ("na\xC3\xAFve") from ISO-8859-2 ("na\xC4\x8Fve").
  EXPECT_EQ(Text("codepage_origen"), "Unknown");
  Pick("codepage_origen", 0);  // UTF-8, wrongly
  ChooseFormats(1, 15);
  ASSERT_EQ(Screen()->PressEnter(token_), B_OK);
  const AlertState alert = Warning();
  EXPECT_EQ(alert.text,
            "\"latin.txt\" has 2 bytes that are not valid UTF-8, the first on line 1, so its "
            "code page may not be UTF-8.");
  Answer(alert, "Convert anyway");
  EXPECT_EQ(ReadFile(latin), "caf\x1A\r\nna\x1Ave\r\n");
  ExpectNoTemporaries();
  // On to the next file, which converts without a question: nothing would be lost.
  EXPECT_EQ(Text("mensaje1"), "The file next.txt appear to have BeOS/UNIX like lines ");
  EXPECT_EQ(Text("codepage_destino"), "Unknown");
  ChooseFormats(2, 15);
  Click("boton_convert");
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
  EXPECT_EQ(ReadFile(next), "caf\xE9\r");
}

TEST_F(LossWarningTest, AProgramKeptStaysByteForByteAsItWas) {
  const std::string program = ReadFile("/proc/self/exe").substr(0, 300000);
  ASSERT_EQ(program.size(), 300000u);
  const std::string path = File("program", program);
  OpenAndExpectShown({path});
  Pick("lineas_origen", 0);
  Pick("codepage_origen", 1);
  ChooseFormats(1, 0);
  const AlertState alert = ConvertUntilWarned();
  EXPECT_EQ(alert.text,
            "\"program\" contains NUL bytes and looks like a binary file, which converting would "
            "damage.");
  Answer(alert, "Keep file");
  EXPECT_TRUE(ReadFile(path) == program);
  ExpectNoTemporaries();
  EXPECT_TRUE(StillOpen());
  EXPECT_TRUE(Enabled("boton_convert"));
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(ReadFile(path) == program);
}

TEST_F(LossWarningTest, AFileWithAnotherNameAsksFirst) {
  const std::string path = File("notes.txt", "one\ntwo\n");
  const std::string other = dir_.File("link.txt");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  OpenAndExpectShown({path});
  ChooseFormats(1, 0, 0);
  for (const char* button : {"Keep file", "Convert anyway"}) {
    SCOPED_TRACE(button);
    const AlertState alert = ConvertUntilWarned();
    EXPECT_EQ(alert.text,
              "\"notes.txt\" has another name (a hard link), which would keep the old text.");
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    Answer(alert, button);
    ExpectNoTemporaries();
    EXPECT_EQ(ReadFile(other), "one\ntwo\n");
  }
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
  ASSERT_EQ(::unlink(other.c_str()), 0);
}

TEST_F(LossWarningTest, AUtf16FileWithAMarkPresetsUnicodeAndConvertsExactly) {
  struct Case {
    const char* name;
    std::string content;
  };
  // "café\r\nnaïve €\r\n" in UTF-16, each byte order with its mark.
  const Case cases[] = {
      {"little-endian", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0n\0a\0\xEF\0v\0e\0 \0"
                                    "\xAC\x20\r\0\n\0",
                                    32)},
      {"big-endian", std::string("\xFE\xFF\0c\0a\0f\0\xE9\0\r\0\n\0n\0a\0\xEF\0v\0e\0 "
                                 "\x20\xAC\0\r\0\n",
                                 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("u16.txt", c.content);
    OpenAndExpectShown({path});
    EXPECT_EQ(Text("mensaje1"), "The file u16.txt appear to have Windows like lines ");
    EXPECT_EQ(Text("mensaje2"), "and codepage definitely is not UTF-8.");
    EXPECT_EQ(Text("lineas_origen"), "CRLF");
    EXPECT_EQ(Text("codepage_origen"), "UNICODE");
    EXPECT_EQ(Chosen("codepage_origen"), 16);
    ChooseFormats(0, 0);
    Click("boton_convert");
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Screen()->OpenAlerts().empty());
    EXPECT_EQ(ReadFile(path), "caf\xC3\xA9\nna\xC3\xAFve \xE2\x82\xAC\n");
  }
}

}  // namespace

// ---- in the user's language ----

// The dialog in German and in Japanese, as the headless display sees it: every text in the
// language, the status line with a long name still fitted into its 254 bytes and cut at a
// character boundary, the warning's sentence ordered as the language does, and a screen
// reader's names in the language too. Expected texts are written out by hand from po/.
TEST_F(LossWarningTest, TheDialogSpeaksGermanAndJapaneseAndItsTextsFit) {
  struct Language {
    const char* code;
    std::string name;  // a leaf name too long for status line 1 in any language
    const char* line1_end;
    const char* line2;
    const char* hint;
    const char* source_box;
    const char* line_field;
    const char* unknown;
    std::vector<std::string> buttons;
    const char* choice_name;
    const char* warning;
    std::vector<std::string> warning_buttons;
  };
  std::string japanese_name;
  // Characters of 3 bytes each, up to the longest leaf name there is.
  while (japanese_name.size() + 15 + 4 <= 255) japanese_name += "変換テスト";
  japanese_name += ".txt";
  const Language languages[] = {
      {"de", std::string(240, 'n') + ".txt", " hat anscheinend Zeilenenden wie BeOS/UNIX ",
       "und die Kodierung ist anscheinend UTF-8.",
       "Vor dem Umwandeln Quelle und Ziel richtig einstellen.", "Quellformat:", "Zeilenende:",
       "Unbekannt", {"Umwandeln", "Überspringen", "Abbrechen"}, "Zielformat, Kodierung",
       // Each named character kept whole with its line: no-break spaces (C2 A0) inside.
       "Nicht in ISO-8859-1: €\xC2\xA0(Zeile\xC2\xA0" "2). 1 Zeichen von „notes.txt“ hat keine "
       "Entsprechung in "
       "ISO-8859-1 und würde ersetzt, das erste in Zeile 2.",
       {"Trotzdem umwandeln", "Datei behalten"}},
      {"ja", japanese_name, " の改行は BeOS/UNIX 形式のようで、", "文字コードは UTF-8 のようです。",
       "変換する前に変換元と変換先を正しく設定してください。", "変換元の形式:", "改行コード(E):", "不明",
       {"変換(C)", "スキップ(S)", "キャンセル(A)"}, "変換先の形式, 文字コード",
       "ISO-8859-1 にない文字: €（2\xC2\xA0行目）。 「notes.txt」の 1 文字は ISO-8859-1 にないため置き換え"
       "られます (最初は 2 行目)。",
       {"それでも変換(A)", "ファイルを残す(K)"}},
  };
  for (const Language& expected : languages) {
    SCOPED_TRACE(expected.code);
    test_support::ScopedLanguage language(expected.code);
    const std::string long_file = File(expected.name, "caf\xC3\xA9\nau lait\n");
    const std::string lossy = File("notes.txt", "one\ntwo \xE2\x82\xAC\n");
    OpenAndExpectShown({long_file, lossy});

    const std::string line1 = Text("mensaje1");
    EXPECT_LE(line1.size(), 254u);
    EXPECT_TRUE(IsValidUtf8(line1));
    EXPECT_NE(line1.find(ELLIPSIS + expected.line1_end), std::string::npos) << line1;
    EXPECT_EQ(line1.find(expected.name), std::string::npos);
    EXPECT_EQ(Text("mensaje2"), expected.line2);
    EXPECT_EQ(Text("mensaje3"), expected.hint);
    EXPECT_EQ(View("panel_origen").label, expected.source_box);
    EXPECT_EQ(View("lineas_origen").label, expected.line_field);
    EXPECT_EQ(Text("lineas_destino"), expected.unknown);
    EXPECT_EQ(View("boton_convert").label, expected.buttons[0]);
    EXPECT_EQ(View("boton_skip").label, expected.buttons[1]);
    EXPECT_EQ(View("boton_cancel").label, expected.buttons[2]);
    EXPECT_EQ(View("codepage_destino").accessible.name, expected.choice_name);
    EXPECT_EQ(View("codepage_destino").accessible.value, expected.unknown);
    // The status text as one, as a screen reader reads it.
    EXPECT_EQ(View("panel_mensaje").accessible.name,
              line1.substr(0, line1.find_last_not_of(' ') + 1) + " " + expected.line2 + " " +
                  expected.hint);

    Click("boton_skip");
    ChooseFormats(0, 1);
    ASSERT_EQ(Screen()->Click(token_, "boton_convert"), B_OK);
    std::vector<AlertState> alerts;
    ASSERT_EQ(Screen()->WaitForAlerts(1, TIMEOUT, &alerts), B_OK);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, expected.warning);
    EXPECT_EQ(alerts[0].buttons, expected.warning_buttons);
    EXPECT_EQ(alerts[0].accessible_role, qb::display::AccessibleRole::ROLE_ALERT);
    ASSERT_EQ(Screen()->PressAlertButton(alerts[0].token, 1), B_OK);
    ASSERT_EQ(BAlert::WaitUntilNoneOpen(TIMEOUT), B_OK);
    ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
    Click("boton_cancel");
    ASSERT_TRUE(Ended());
    EXPECT_EQ(ReadFile(lossy), "one\ntwo \xE2\x82\xAC\n");
    ASSERT_EQ(::unlink(long_file.c_str()), 0);
    ASSERT_EQ(::unlink(lossy.c_str()), 0);
  }
}

namespace {

// The marked items of a menu field as the display shows it.
int Marks(const ViewState& view) {
  int marks = 0;
  for (const auto& item : view.items) marks += item.marked ? 1 : 0;
  return marks;
}

}  // namespace

// A field that reads "Unknown" has nothing marked behind it, also after a file whose menus held
// choices; a choice the user makes is marked.
TEST_F(DialogoTest, AMenuThatReadsUnknownHasNoItemMarked) {
  const std::string first = File("first.txt", "caf\xC3\xA9\r\nb\r\n");
  // Pure ASCII, no line break: nothing can be preset.
  const std::string second = File("second.txt", "no line break here");
  OpenAndExpectShown({first, second});
  EXPECT_EQ(View("codepage_origen").MarkedItem(), 0);
  EXPECT_EQ(View("lineas_origen").MarkedItem(), 1);
  for (const char* menu : {"lineas_destino", "codepage_destino"}) {
    SCOPED_TRACE(menu);
    EXPECT_EQ(Text(menu), "Unknown");
    EXPECT_EQ(Marks(View(menu)), 0);
  }
  ChooseFormats(2, 21);
  EXPECT_EQ(View("lineas_destino").MarkedItem(), 2);
  EXPECT_EQ(View("codepage_destino").MarkedItem(), 21);
  Click("boton_skip");
  EXPECT_EQ(Text("mensaje1"), "The file second.txt has no line break: a single line of text.");
  for (const char* menu : {"lineas_origen", "codepage_origen", "lineas_destino", "codepage_destino"}) {
    SCOPED_TRACE(menu);
    EXPECT_EQ(Text(menu), "Unknown");
    EXPECT_EQ(Chosen(menu), -1);
    EXPECT_EQ(Marks(View(menu)), 0) << "no hidden choice of the file before";
  }
}

TEST_F(DialogoTest, TheStatusLinesNameMixedLineEndsBinaryFilesAndDetectedCodePages) {
  struct Case {
    const char* name;
    const char* leaf;
    std::string content;
    const char* line1;
    const char* line2;
    const char* line3;
    const char* reads_lines;
    const char* reads_codepage;
  };
  const Case cases[] = {
      {"mixed", "mixed.txt", "a\r\nb\r\nc\r\nd\ne\r\n",
       "The file mixed.txt appear to have Windows like lines ",
       "and codepage could not been determined.", "Mixed line ends: 4 CR LF, 1 LF.", "CRLF",
       "Unknown"},
      {"one kind", "plain.txt", "a\nb\n", "The file plain.txt appear to have BeOS/UNIX like lines ",
       "and codepage could not been determined.",
       "Set correct source and target option before convert.", "LF", "Unknown"},
      {"binary", "image.png",
       std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29),
       "The file image.png looks like a binary file (contains NUL bytes).",
       "No source line style preset; make sure it is text.",
       "Set correct source and target option before convert.", "Unknown", "Unknown"},
      // By Python's codecs: "Дорогие друзья, ждём вас в субботу." in KOI8-R.
      {"detected", "letter.txt",
       "\xe4\xcf\xd2\xcf\xc7\xc9\xc5 \xc4\xd2\xd5\xda\xd8\xd1, \xd6\xc4\xa3\xcd \xd7\xc1\xd3 "
       "\xd7 \xd3\xd5\xc2\xc2\xcf\xd4\xd5.\n",
       "The file letter.txt appear to have BeOS/UNIX like lines ",
       "and codepage appear to be KOI8-R.",
       "Set correct source and target option before convert.", "LF", "KOI8-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAndExpectShown({File(c.leaf, c.content)});
    EXPECT_EQ(Text("mensaje1"), c.line1);
    EXPECT_EQ(Text("mensaje2"), c.line2);
    EXPECT_EQ(Text("mensaje3"), c.line3);
    EXPECT_EQ(Text("lineas_origen"), c.reads_lines);
    EXPECT_EQ(Text("codepage_origen"), c.reads_codepage);
    Click("boton_cancel");
    ASSERT_TRUE(Ended());
  }
}

// Bytes by Python's codecs: cp1252 for the prices, utf-8 for the notes.
TEST_F(LossWarningTest, ControlCharactersFromTheSourceAreAskedAboutAndKeptAsTheyWere) {
  const std::string content =
      "Product;Price\n\x93" "Deluxe\x94 coffee maker \x96 steel;49,99 \x80\n";
  const std::string path = File("prices.csv", content);
  OpenAndExpectShown({path});
  Pick("codepage_origen", 1);  // ISO-8859-1, wrongly
  ChooseFormats(0, 0);
  ASSERT_TRUE(Enabled("boton_convert"));
  AlertState alert = ConvertUntilWarned();
  EXPECT_EQ(alert.text,
            "4 bytes of \"prices.csv\" would become control characters, the first on line 2, so "
            "its code page is probably not ISO-8859-1.");
  Answer(alert, "Keep file");
  EXPECT_EQ(ReadFile(path), content);
  ExpectNoTemporaries();
  // The right page converts without a question.
  Pick("codepage_origen", 15);
  Click("boton_convert");
  EXPECT_TRUE(Ended());
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
  EXPECT_EQ(ReadFile(path),
            "Product;Price\n\xE2\x80\x9C" "Deluxe\xE2\x80\x9D coffee maker \xE2\x80\x93 steel;"
            "49,99 \xE2\x82\xAC\n");
}

TEST_F(LossWarningTest, ASourceAlreadyInUtf8IsAskedAboutBeforeItIsEncodedTwice) {
  const std::string content = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n";
  const std::string path = File("notes.txt", content);
  OpenAndExpectShown({path});
  EXPECT_EQ(Text("codepage_origen"), "UTF-8");
  Pick("codepage_origen", 15);  // Windows 1252, wrongly
  ChooseFormats(1, 0);
  AlertState alert = ConvertUntilWarned();
  EXPECT_EQ(alert.text,
            "\"notes.txt\" is already valid UTF-8, so reading it as Windows 1252 would encode it "
            "twice.");
  Answer(alert, "Keep file");
  EXPECT_EQ(ReadFile(path), content);
  // Asked again, and converted anyway: every byte read as Windows 1252 (é = C3 A9 becomes
  // "Ã©", C3 83 C2 A9 in UTF-8).
  alert = ConvertUntilWarned();
  Answer(alert, "Convert anyway");
  EXPECT_TRUE(Ended());
  EXPECT_EQ(ReadFile(path),
            "caf\xC3\x83\xC2\xA9 cr\xC3\x83\xC2\xA8me br\xC3\x83\xC2\xBBl\xC3\x83\xC2\xA9" "e\r\n");
}

// Files larger than the judgement's window whose later stretch holds what the window did not
// show: the presets come from the window, and the conversion reads every byte, so that the
// warning names what lies beyond it and "Keep file" leaves the file as it was. Windows 1252 and
// UTF-8 worked by hand: é E9 / C3 A9, è E8 / C3 A8, û FB / C3 BB.
TEST_F(LossWarningTest, WhatLiesPastTheWindowIsAskedAbout) {
  const std::string line = "Name,City,Notes about the order and its delivery\n";
  std::string start;
  while (start.size() < 300 * 1024) start += line;
  const int64_t start_lines = static_cast<int64_t>(start.size() / line.size());
  const std::string latin = "caf\xE9 cr\xE8me br\xFBl\xE9" "e\n";
  const std::string utf8 = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n";
  const std::string lines = std::to_string(start_lines + 1);
  const struct {
    const char* leaf;
    std::string content;
    const char* preset;  // the source code page preset from the window
    std::string warning;
  } cases[] = {
      {"late latin.csv", start + latin, "Unknown",
       "\"late latin.csv\" has 4 bytes that are not valid UTF-8, the first on line " + lines +
           ", so its code page may not be UTF-8."},
      {"utf-8, late latin.log", utf8 + start + latin, "UTF-8",
       "\"utf-8, late latin.log\" has 4 bytes that are not valid UTF-8, the first on line " +
           std::to_string(start_lines + 2) + ", so its code page may not be UTF-8."},
      {"late nul.txt", start + std::string("x\0y\n", 4), "Unknown",
       "\"late nul.txt\" contains NUL bytes and looks like a binary file, which converting "
       "would damage."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    const std::string path = File(c.leaf, c.content);
    OpenAndExpectShown({path});
    EXPECT_EQ(Text("lineas_origen"), "LF");
    EXPECT_EQ(Text("codepage_origen"), c.preset);
    Pick("codepage_origen", 0);
    ChooseFormats(1, 0);
    const AlertState alert = ConvertUntilWarned();
    EXPECT_EQ(alert.text, c.warning);
    Answer(alert, "Keep file");
    EXPECT_TRUE(ReadFile(path) == c.content);
    ExpectNoTemporaries();
    Click("boton_cancel");
    EXPECT_TRUE(Ended());
  }
}

// ---- the same choices for the remaining files, and the old texts in the Trash ----

namespace {

// A Trash of the test's own: $XDG_DATA_HOME points into the scratch folder while it lives.
class RunTest : public DialogoTest {
 protected:
  std::set<std::string> InTheTrash() const {
    std::set<std::string> names = test_support::Entries(data_home_ + "/Trash/files", "", "");
    names.erase(".");
    names.erase("..");
    return names;
  }
  std::string Trashed(const std::string& leaf) const {
    return ReadFile(data_home_ + "/Trash/files/" + leaf);
  }
  // Ticks "Same for the remaining files" and reads it back.
  void Tick() {
    Click("check_remaining");
    EXPECT_EQ(View("check_remaining").value, B_CONTROL_ON);
  }

  test_support::OwnDataHome own_data_home_{dir_.File("data")};
  const std::string data_home_ = own_data_home_.path();
};

// German and French lines in UTF-8 with CR LF (ä C3 A4, é C3 A9), and the same as UTF-16 LE
// with its mark (Python's codecs: "utf-16-le", FF FE before it).
const std::string GERMAN = "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen\r\nsch\xC3\xB6n\r\n";
const std::string FRENCH_LINES = "caf\xC3\xA9 cr\xC3\xA8me\r\nd\xC3\xA9j\xC3\xA0 vu\r\n";
const std::string UTF16_LINES = std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0", 14);

// The first status line at each file's rename, as the user saw it while the file was converted.
uint64 g_window_watched = 0;
std::vector<std::string> g_first_lines;
void NoteTheFirstLine(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME) return;
  std::optional<ViewState> line = Screen()->ReadView(g_window_watched, "mensaje1");
  g_first_lines.push_back(line ? line->text : "");
}

TEST_F(RunTest, FiveFilesTheFourthInAnotherCodePageStopsTheRunThere) {
  test_support::StorageSeamReset reset;
  const std::vector<std::string> paths = {
      File("a.txt", GERMAN), File("b.txt", FRENCH_LINES), File("c.txt", GERMAN + FRENCH_LINES),
      File("d.txt", UTF16_LINES), File("e.txt", FRENCH_LINES)};
  // A folder among them is passed over, and counts for nothing.
  std::vector<std::string> selection = paths;
  selection.insert(selection.begin() + 2, Directory("folder"));
  OpenAndExpectShown(selection);
  EXPECT_FALSE(View("check_remaining").value);
  // CR LF and UTF-8 are preset: LF and UTF-8 are chosen, for this file and the rest.
  ChooseFormats(0, 0);
  Tick();
  g_window_watched = token_;
  g_first_lines.clear();
  storage_testing::SetReplaceStepFunction(NoteTheFirstLine);
  Click("boton_convert");
  storage_testing::SetReplaceStepFunction(nullptr);
  ASSERT_TRUE(StillOpen());
  // "file N of M" and the name while each remaining file is converted; the file on show counts
  // in M as the first, the folder not at all.
  EXPECT_EQ(g_first_lines,
            (std::vector<std::string>{"The file a.txt appear to have Windows like lines ",
                                      "Converting file 2 of 5: b.txt",
                                      "Converting file 3 of 5: c.txt"}));
  const auto lf = [](std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  EXPECT_EQ(ReadFile(paths[0]), lf(GERMAN));
  EXPECT_EQ(ReadFile(paths[1]), lf(FRENCH_LINES));
  EXPECT_EQ(ReadFile(paths[2]), lf(GERMAN + FRENCH_LINES));
  // The fourth, a UTF-16 text, is shown as usual, its sources preset from it, the targets open.
  EXPECT_EQ(ReadFile(paths[3]), UTF16_LINES);
  EXPECT_EQ(ReadFile(paths[4]), FRENCH_LINES);
  EXPECT_NE(Text("mensaje1").find("d.txt"), std::string::npos) << Text("mensaje1");
  EXPECT_EQ(View("codepage_origen").text, "UNICODE");
  EXPECT_EQ(View("codepage_destino").text, "Unknown");
  EXPECT_FALSE(Enabled("boton_convert"));
  EXPECT_TRUE(Enabled("boton_skip"));
  EXPECT_EQ(View("check_remaining").value, B_CONTROL_OFF);
  EXPECT_EQ(Text("mensaje3"),
            "3 files were converted with the same choices; this one waits for yours.");
  // Every old text in the Trash, byte for byte.
  EXPECT_EQ(InTheTrash(), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Trashed("a.txt"), GERMAN);
  EXPECT_EQ(Trashed("c.txt"), GERMAN + FRENCH_LINES);
  // The rest goes on as usual, one file at a time.
  Click("boton_skip");
  EXPECT_NE(Text("mensaje1").find("e.txt"), std::string::npos);
  EXPECT_EQ(Text("mensaje3"), "Set correct source and target option before convert.");
}

TEST_F(RunTest, AFileThatWouldLoseCharactersStopsTheRunWithoutAWarning) {
  // To ISO-8859-1: the euro sign (E2 82 AC) of the third file has no place there.
  const std::vector<std::string> paths = {File("one.txt", FRENCH_LINES),
                                          File("two.txt", FRENCH_LINES),
                                          File("three.txt", "5 \xE2\x82\xAC le caf\xC3\xA9\r\n")};
  OpenAndExpectShown(paths);
  ChooseFormats(1, 1);
  Tick();
  Click("boton_convert");
  EXPECT_TRUE(Screen()->OpenAlerts().empty());
  const std::string latin1 = "caf\xE9 cr\xE8me\r\nd\xE9j\xE0 vu\r\n";
  EXPECT_EQ(ReadFile(paths[0]), latin1);
  EXPECT_EQ(ReadFile(paths[1]), latin1);
  EXPECT_EQ(ReadFile(paths[2]), "5 \xE2\x82\xAC le caf\xC3\xA9\r\n");
  EXPECT_NE(Text("mensaje1").find("three.txt"), std::string::npos);
  EXPECT_EQ(View("check_remaining").value, B_CONTROL_OFF);
  EXPECT_EQ(Text("mensaje3"),
            "2 files were converted with the same choices; this one waits for yours.");
  // Shown as usual: Convert with the same choices asks first.
  ChooseFormats(1, 1);
  ASSERT_EQ(Screen()->Click(token_, "boton_convert"), B_OK);
  const std::optional<AlertState> alert = TheOneAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->type, B_WARNING_ALERT);
  EXPECT_NE(alert->text.find("three.txt"), std::string::npos) << alert->text;
  ASSERT_EQ(Screen()->PressAlertButton(alert->token, 1), B_OK);  // "Keep file"
  ASSERT_EQ(Screen()->WaitUntilIdle(TIMEOUT), B_OK);
  EXPECT_EQ(ReadFile(paths[2]), "5 \xE2\x82\xAC le caf\xC3\xA9\r\n");
}

// Cancel, or the box cleared, clicked while the first file is being replaced: the click waits in
// the window's queue until that file is done.
uint64 g_window_clicked = 0;
const char* g_clicked = "";
void ClickWhileReplacing(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME || g_window_clicked == 0) return;
  EXPECT_EQ(Screen()->Click(g_window_clicked, g_clicked), B_OK);
  g_window_clicked = 0;
}

TEST_F(RunTest, CancelOrClearingTheBoxStopsTheRunAfterTheFileInHand) {
  for (const char* clicked : {"boton_cancel", "check_remaining"}) {
    SCOPED_TRACE(clicked);
    test_support::StorageSeamReset reset;
    const std::vector<std::string> paths = {File("first.txt", FRENCH_LINES),
                                            File("next.txt", FRENCH_LINES),
                                            File("last.txt", FRENCH_LINES)};
    OpenAndExpectShown(paths);
    ChooseFormats(0, 0);
    Tick();
    g_window_clicked = token_;
    g_clicked = clicked;
    storage_testing::SetReplaceStepFunction(ClickWhileReplacing);
    Click("boton_convert");
    storage_testing::SetReplaceStepFunction(nullptr);
    ASSERT_TRUE(StillOpen()) << "stopping the run does not end the dialog";
    EXPECT_EQ(ReadFile(paths[0]), "caf\xC3\xA9 cr\xC3\xA8me\nd\xC3\xA9j\xC3\xA0 vu\n");
    EXPECT_EQ(ReadFile(paths[1]), FRENCH_LINES);
    EXPECT_EQ(ReadFile(paths[2]), FRENCH_LINES);
    EXPECT_NE(Text("mensaje1").find("next.txt"), std::string::npos);
    EXPECT_EQ(View("check_remaining").value, B_CONTROL_OFF);
    EXPECT_EQ(Text("mensaje3"),
              "1 file was converted with the same choices; this one waits for yours.");
    // Out of a run, Cancel ends the dialog as always.
    Click("boton_cancel");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(ReadFile(paths[1]), FRENCH_LINES);
  }
}

// The four menus while each remaining file is converted, as the user saw them.
std::vector<std::string> g_menus_seen;
void NoteTheMenus(storage_testing::ReplaceStep step, int) {
  if (step != storage_testing::ReplaceStep::BEFORE_RENAME) return;
  std::string seen;
  for (const char* menu : {"lineas_origen", "codepage_origen", "lineas_destino",
                           "codepage_destino"}) {
    std::optional<ViewState> view = Screen()->ReadView(g_window_watched, menu);
    if (!seen.empty()) seen += ", ";
    seen += view ? view->text + (view->enabled ? "" : " (disabled)") : "?";
  }
  g_menus_seen.push_back(seen);
}

// While a run goes on, its four menus hold the run's choices, which no pick can change, and
// after the run they are the user's again.
TEST_F(RunTest, TheMenusShowTheRunsChoicesWhileItGoesOn) {
  test_support::StorageSeamReset reset;
  const std::vector<std::string> paths = {File("first.txt", FRENCH_LINES),
                                          File("next.txt", FRENCH_LINES),
                                          File("other.txt", UTF16_LINES)};
  OpenAndExpectShown(paths);
  ChooseFormats(0, 0);
  Tick();
  g_window_watched = token_;
  g_menus_seen.clear();
  storage_testing::SetReplaceStepFunction(NoteTheMenus);
  Click("boton_convert");
  storage_testing::SetReplaceStepFunction(nullptr);
  ASSERT_TRUE(StillOpen());
  EXPECT_EQ(g_menus_seen,
            (std::vector<std::string>{
                "CRLF, UTF-8, LF, UTF-8",
                "CRLF (disabled), UTF-8 (disabled), LF (disabled), UTF-8 (disabled)"}));
  EXPECT_EQ(ReadFile(paths[1]), "caf\xC3\xA9 cr\xC3\xA8me\nd\xC3\xA9j\xC3\xA0 vu\n");
  // The run stopped at the UTF-16 text: its menus are enabled and wait for its choices.
  EXPECT_NE(Text("mensaje1").find("other.txt"), std::string::npos) << Text("mensaje1");
  for (const char* menu : {"lineas_origen", "codepage_origen", "lineas_destino",
                           "codepage_destino"}) {
    SCOPED_TRACE(menu);
    EXPECT_TRUE(Enabled(menu));
  }
  EXPECT_EQ(Text("codepage_origen"), "UNICODE");
  EXPECT_EQ(Text("codepage_destino"), "Unknown");
  ChooseFormats(0, 0);
  EXPECT_TRUE(Enabled("boton_convert"));
}

TEST_F(RunTest, SkipWithTheBoxTickedSkipsOneFileOnly) {
  const std::vector<std::string> paths = {File("first.txt", FRENCH_LINES),
                                          File("second.txt", FRENCH_LINES),
                                          File("third.txt", FRENCH_LINES)};
  OpenAndExpectShown(paths);
  ChooseFormats(0, 0);
  Tick();
  Click("boton_skip");
  EXPECT_NE(Text("mensaje1").find("second.txt"), std::string::npos);
  for (const std::string& path : paths) EXPECT_EQ(ReadFile(path), FRENCH_LINES) << path;
  EXPECT_TRUE(InTheTrash().empty());
  // The targets wait for this file's choices; the box stays as the user left it.
  EXPECT_FALSE(Enabled("boton_convert"));
  EXPECT_EQ(View("check_remaining").value, B_CONTROL_ON);
  // On the last file there are no remaining ones.
  Click("boton_skip");
  EXPECT_FALSE(Enabled("check_remaining"));
}

// A file whose code page the judgement leaves open agrees only where it reads cleanly in the
// run's source: a Catalan message in ISO-8859-1 among Russian texts in Windows 1251 (Debian's
// catalogs, by the iconv command) would read there as Cyrillic letters inside Latin words, and
// would lose nothing on the way to UTF-8 that the conversion could count.
TEST_F(RunTest, AFileLeftOpenThatDoesNotReadCleanlyInTheRunsSourceStopsTheRun) {
  const std::string golden = std::string(QB_GOLDEN_DIR) + "/real/";
  const std::string russian = ReadFile(golden + "Windows_1251-readme.txt");
  const std::string russian_line = ReadFile(golden + "Windows_1251-line.txt");
  const std::string catalan = ReadFile(golden + "ISO-8859-1-line.txt");
  const std::string plain = "Only ASCII here, as every page reads it.\n";
  ASSERT_FALSE(russian.empty());
  ASSERT_FALSE(catalan.empty());
  const std::vector<std::string> paths = {File("a.txt", russian), File("b.txt", russian_line),
                                          File("c.txt", plain), File("d.txt", catalan),
                                          File("e.txt", russian)};
  OpenAndExpectShown(paths);
  ASSERT_EQ(Text("codepage_origen"), "Windows 1251");
  ChooseFormats(0, 0);
  Tick();
  Click("boton_convert");
  ASSERT_TRUE(StillOpen());
  EXPECT_NE(ReadFile(paths[0]), russian);
  EXPECT_NE(ReadFile(paths[1]), russian_line);
  // An ASCII text reads alike in every page: it agrees, and stays as it was.
  EXPECT_EQ(ReadFile(paths[2]), plain);
  EXPECT_EQ(ReadFile(paths[3]), catalan);
  EXPECT_EQ(ReadFile(paths[4]), russian);
  EXPECT_NE(Text("mensaje1").find("d.txt"), std::string::npos) << Text("mensaje1");
  EXPECT_EQ(View("check_remaining").value, B_CONTROL_OFF);
  EXPECT_EQ(Text("mensaje3"),
            "3 files were converted with the same choices; this one waits for yours.");
}

TEST_F(RunTest, WithoutAUsableTrashTheFileIsConvertedAndTheStatusSaysNoCopyWasKept) {
  // A home whose data folder is a file: no Trash can be made there.
  ASSERT_TRUE(WriteFile(data_home_, "not a folder\n"));
  const std::string first = File("first.txt", FRENCH_LINES);
  const std::string second = File("second.txt", FRENCH_LINES);
  OpenAndExpectShown({first, second});
  ChooseFormats(0, 0);
  Click("boton_convert");
  EXPECT_EQ(ReadFile(first), "caf\xC3\xA9 cr\xC3\xA8me\nd\xC3\xA9j\xC3\xA0 vu\n");
  EXPECT_EQ(Text("mensaje3"),
            "No copy of the old text of 1 file was kept: no Trash can be used on its file system.");
  // After the last file, a warning says it, since no status line is left.
  ChooseFormats(0, 0);
  Click("boton_convert");
  const AlertState alert = AnswerTheAlert();
  EXPECT_EQ(alert.type, B_WARNING_ALERT);
  EXPECT_EQ(alert.text,
            "No copy of the old text of 1 file was kept: no Trash can be used on its file system.");
  EXPECT_TRUE(Ended());
}

}  // namespace

// ---- the preview ----

// The preview box as the menus read the file: redrawn at once on a source change, the most
// likely page labelled so while none is chosen, the characters a target lacks marked and named,
// one line for ASCII and nothing for a binary file. The Windows 1251 and Mac Roman texts are
// tests' golden pages written by Python's codecs; the KOI8-R reading of the same bytes is what
// Python's koi8_r codec gives.
TEST_F(DialogoTest, ThePreviewFollowsTheCodePageMenus) {
  const std::string russian =
      "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, \xC8\xE2\xE0\xED!\nok\n";  // cp1251
  OpenAndExpectShown({File("letter.txt", russian)});
  // The judgement's proposal, or the most likely page, labelled as a candidate until chosen.
  const int preset = Chosen("codepage_origen");
  if (preset < 0) {
    EXPECT_NE(View("panel_preview").label.find("the most likely candidate"), std::string::npos);
  }
  Pick("codepage_origen", 14);  // Windows 1251
  EXPECT_EQ(View("panel_preview").label, "Preview in Windows 1251");
  EXPECT_EQ(Text("preview_lines"), "1  Здравствуйте, Иван!");
  EXPECT_EQ(View("preview_lines").accessible.name, "Preview in Windows 1251");
  EXPECT_EQ(View("preview_lines").accessible.value, "1  Здравствуйте, Иван!");
  EXPECT_EQ(View("preview_lines").accessible.role, qb::display::AccessibleRole::ROLE_TEXT);
  // The line number is subdued, nothing else marked.
  EXPECT_EQ(View("preview_lines").marks,
            (std::vector<qb::display::TextMark>{{0, 1, qb::display::TextMarkStyle::SUBDUED}}));
  Pick("codepage_origen", 21);  // KOI8-R
  EXPECT_EQ(View("panel_preview").label, "Preview in KOI8-R");
  EXPECT_EQ(Text("preview_lines"), "1  гДПЮБЯРБСИРЕ, хБЮМ!");
  // A target that has no Cyrillic: each letter marked where it stands and named under it.
  Pick("codepage_origen", 14);
  Pick("codepage_destino", 1);  // ISO-8859-1
  const ViewState lines = View("preview_lines");
  ASSERT_EQ(lines.marks.size(), 3u);
  EXPECT_EQ(lines.marks[1].style, qb::display::TextMarkStyle::EMPHASIS);
  EXPECT_EQ(lines.text.substr(static_cast<size_t>(lines.marks[1].offset),
                              static_cast<size_t>(lines.marks[1].length)),
            "Здравствуйте");
  EXPECT_EQ(lines.text.substr(static_cast<size_t>(lines.marks[2].offset),
                              static_cast<size_t>(lines.marks[2].length)),
            "Иван");
  EXPECT_EQ(Text("preview_lost"),
            "Not in ISO-8859-1: З (line 1), д (line 1), р (line 1), а ×2, в ×3, с (line 1), т ×2, "
            "…");
  Pick("codepage_destino", 0);  // UTF-8 holds them all
  EXPECT_EQ(Text("preview_lost"), "");
}

TEST_F(DialogoTest, ThePreviewOfAsciiAndOfABinaryFile) {
  OpenAndExpectShown({File("plain.txt", "just ASCII\n"),
                      File("image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16))});
  EXPECT_EQ(View("panel_preview").label, "Preview");
  EXPECT_EQ(Text("preview_lines"), "Only ASCII characters: every code page reads them alike");
  EXPECT_EQ(View("preview_lines").accessible.value,
            "Only ASCII characters: every code page reads them alike");
  Click("boton_skip");
  EXPECT_EQ(View("panel_preview").label, "Preview");
  EXPECT_EQ(Text("preview_lines"), "");
  EXPECT_EQ(Text("preview_lost"), "");
}

// The source menu's notes: the pages that read the file cleanly, with the one whose text they
// share; the items' labels and order stay.
// Line numbers of one and of two digits end in one column, so that the texts begin in one: the
// shorter ones are led by a figure space (E2 80 87), as wide as a digit, and subdued with them.
// Debian's text in Windows 1252 holds bytes beyond ASCII on lines 4, 8, 9, 10 and 14.
TEST_F(DialogoTest, ThePreviewsLineNumbersEndInOneColumn) {
  const std::string readme =
      ReadFile(std::string(QB_GOLDEN_DIR) + "/real/Windows_1252-readme.txt");
  ASSERT_FALSE(readme.empty());
  OpenAndExpectShown({File("readme.txt", readme)});
  Pick("codepage_origen", 15);  // Windows 1252
  const ViewState lines = View("preview_lines");
  const std::string figure = "\xE2\x80\x87";
  const std::vector<std::string> numbers = {figure + "4", figure + "8", figure + "9", "10", "14"};
  size_t start = 0;
  size_t mark = 0;
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_EQ(lines.text.substr(start, number.size() + 2), number + "  ");
    while (mark < lines.marks.size() && lines.marks[mark].offset < static_cast<int32>(start))
      ++mark;
    ASSERT_LT(mark, lines.marks.size());
    EXPECT_EQ(lines.marks[mark], (qb::display::TextMark{static_cast<int32>(start),
                                                        static_cast<int32>(number.size()),
                                                        qb::display::TextMarkStyle::SUBDUED}));
    const size_t end = lines.text.find('\n', start);
    start = end == std::string::npos ? lines.text.size() : end + 1;
  }
  EXPECT_EQ(start, lines.text.size());
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

TEST_F(DialogoTest, TheSourceMenuNotesThePagesThatReadTheFileCleanly) {
  const std::string page = ReadFile(std::string(QB_GOLDEN_DIR) + "/pages/11.txt");  // Mac Roman
  OpenAndExpectShown({File("lettre.txt", page)});
  // The preview reads it in Mac Roman: the page preset, or while none is, the one page that
  // reads it cleanly, labelled as the most likely until a source is chosen.
  const int preset = Chosen("codepage_origen");
  EXPECT_TRUE(preset == -1 || preset == 11) << preset;
  EXPECT_EQ(View("panel_preview").label,
            preset == -1 ? "Preview in Mac Roman, the most likely candidate"
                         : "Preview in Mac Roman");
  EXPECT_EQ(Text("preview_lines").substr(0, Text("preview_lines").find('\n')),
            "1  Chère Hélène,");
  const ViewState menu = View("codepage_origen");
  // The added pages below a separator.
  ASSERT_EQ(menu.items.size(), static_cast<size_t>(CODE_PAGE_COUNT) + 1);
  EXPECT_TRUE(menu.items[ORIGINAL_CODE_PAGE_COUNT].separator);
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    SCOPED_TRACE(row);
    const auto& item = menu.items[row < ORIGINAL_CODE_PAGE_COUNT ? row : row + 1];
    EXPECT_EQ(item.label, JuegosCaracteresStr[row]);
    EXPECT_EQ(item.note, row == 11 ? "reads cleanly" : "");
  }
  // Latin letters that three pages read alike: each is marked, and the later ones say whose
  // text they share.
  Click("boton_cancel");
  ASSERT_TRUE(Ended());
  OpenAndExpectShown({File("chere.txt", "Ch\xE8re H\xE9l\xE8ne, \xE0 bient\xF4t.\n")});
  const ViewState latin = View("codepage_origen");
  EXPECT_EQ(latin.items[1].note, "reads cleanly");
  EXPECT_EQ(latin.items[9].note, "reads cleanly, same text as ISO-8859-1");
  EXPECT_EQ(latin.items[15].note, "reads cleanly, same text as ISO-8859-1");
  EXPECT_EQ(latin.items[14].note, "");  // Windows 1251
}

// A selection is judged together: short notes in Windows 1251 (Debian's Russian catalogs, by
// Python's codecs), each too thin to tell its page alone, are preset the page that a readme of
// the same selection was confidently judged in; without the readme nothing is preset.
TEST_F(DialogoTest, ShortNotesOfOneSelectionAreJudgedTogether) {
  const std::string readme =
      test_support::ReadFile(std::string(QB_GOLDEN_DIR) + "/real/Windows_1251-readme.txt");
  ASSERT_FALSE(readme.empty());
  const std::string first =
      File("note1.txt", "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 SQLite3\n");
  const std::string second =
      File("note2.txt", "%d \xEE\xE1\xFA\xE5\xEA\xF2 (%s)\n");
  const std::string together = File("readme.txt", readme);
  OpenAndExpectShown({first, second, together});
  for (const char* leaf : {"note1.txt", "note2.txt", "readme.txt"}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(Text("mensaje1"), std::string("The file ") + leaf +
                                    " appear to have BeOS/UNIX like lines ");
    EXPECT_EQ(Text("codepage_origen"), "Windows 1251");
    if (std::string(leaf) != "readme.txt") Click("boton_skip");
  }
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

TEST_F(DialogoTest, ShortNotesAloneAreNotPresetAPage) {
  const std::string first =
      File("note1.txt", "\xC1\xE0\xE7\xE0 \xE4\xE0\xED\xED\xFB\xF5 SQLite3\n");
  const std::string second =
      File("note2.txt", "%d \xEE\xE1\xFA\xE5\xEA\xF2 (%s)\n");
  OpenAndExpectShown({first, second});
  EXPECT_EQ(Text("codepage_origen"), "Unknown");
  Click("boton_skip");
  EXPECT_EQ(Text("codepage_origen"), "Unknown");
  Click("boton_cancel");
  EXPECT_TRUE(Ended());
}

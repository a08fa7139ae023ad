// What the kit needs from a screen. The kit keeps every window and view as plain objects of its
// own and tells the display of each change as a copy of the new state, from whichever kit
// thread made the change; the display never reaches back into kit objects. User input goes back
// through the functions below, which address windows and views by token and post to the
// window's queue, so input for a window that has gone is dropped. The kit names no display of
// its own: whoever starts the process installs one (platform/app/InstalledDisplay.h).
#pragma once

#include <string>
#include <vector>

#include "platform/app/InstalledDisplay.h"
#include "platform/interface/Rect.h"
#include "platform/support/SupportDefs.h"

namespace qb::display {

enum class ViewKind { PLAIN, BOX, STRING_VIEW, BUTTON, MENU_FIELD, TEXT_VIEW, CHECK_BOX };

// What assistive technology (a screen reader, over the desktop's accessibility bus) is told a
// window, view or alert is. ROLE_NONE: not presented on its own, as a line of a text read as
// one. ROLE_STATUS: a text that says how things stand (a status bar), read when asked for or
// announced, never again on its own when the focus comes back to its window. (The prefix keeps
// the names clear of the C library's GROUPING and curses' TEXT macros.)
enum class AccessibleRole {
  ROLE_NONE, ROLE_WINDOW, ROLE_DIALOG, ROLE_ALERT, ROLE_PANEL, ROLE_GROUPING, ROLE_TEXT,
  ROLE_BUTTON, ROLE_COMBO_BOX, ROLE_CHECK_BOX, ROLE_STATUS
};

// A view as assistive technology presents it: its role, the name it is read by, and for a
// choice its value (what it reads, "Unknown" among them).
struct Accessible {
  AccessibleRole role = AccessibleRole::ROLE_PANEL;
  std::string name;
  std::string value;
  // The share done, 0 to 100, of a view that shows how a long piece of work goes, which is then
  // presented as a progress bar with that value; -1 for none.
  int32 progress = -1;
  bool operator==(const Accessible&) const = default;
};

struct MenuItemState {
  std::string label;
  bool marked = false;
  bool enabled = true;
  std::string note;  // a second column after the label, shown smaller; empty for none
  bool separator = false;  // a line between groups of items: no label, never picked
  bool operator==(const MenuItemState&) const = default;
};

// How a stretch of a text view's text stands out: EMPHASIS in the desktop's accent colour and
// underlined (it reads in a dark theme too), SUBDUED in its colour for text of less weight.
enum class TextMarkStyle : uint8 { EMPHASIS, SUBDUED };

// A marked stretch of a text view's text, in bytes of its UTF-8.
struct TextMark {
  int32 offset = 0;
  int32 length = 0;
  TextMarkStyle style = TextMarkStyle::EMPHASIS;
  bool operator==(const TextMark&) const = default;
};

// One view as the user would see it. Fields that a kind does not use stay at their defaults.
struct ViewState {
  uint64 token = 0;
  uint64 parent = 0;  // 0 for a view at the top of its window
  ViewKind kind = ViewKind::PLAIN;
  std::string name;
  BRect frame;         // in the parent's coordinates
  uint32 flags = 0;    // the view's flags: B_NAVIGABLE views take the keyboard focus by Tab
  std::string label;   // box label, button label, menu field label, check box label
  // The byte offset in label of the character that Alt with it reaches the view by (a button's
  // press, a menu field's focus), -1 for none; given in the label as "&" before it.
  int32 mnemonic = -1;
  std::string text;    // string view text; text view lines (LF between); what a menu field reads
  // The part of a string view's text (bytes from shorten_start, shorten_length of them; -1 for
  // none) that is shortened in its middle when the text does not fit: a name.
  int32 shorten_start = -1;
  int32 shorten_length = 0;
  bool enabled = true;
  int32 border = 0;    // box: B_PLAIN_BORDER 0, B_FANCY_BORDER 1, B_NO_BORDER 2
  float divider = 0;   // menu field: where the menu part begins
  int32 value = 0;     // check box: 1 ticked, 0 not
  std::vector<MenuItemState> items;  // menu field's items, in order
  std::vector<TextMark> marks;       // text view: its marked stretches, in order
  Accessible accessible;
  bool operator==(const ViewState&) const = default;
  // Index of the first marked item, or -1.
  int32 MarkedItem() const;
};

struct WindowState {
  uint64 token = 0;
  BRect frame;  // on screen
  std::string title;
  int32 type = 0;
  uint32 flags = 0;
  uint64 default_button = 0;  // token, 0 for none
  std::vector<ViewState> views;  // every view, each after its parent
  AccessibleRole accessible_role = AccessibleRole::ROLE_WINDOW;  // or ROLE_DIALOG
};

struct AlertState {
  uint64 token = 0;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  // For each button, the byte offset of its mnemonic in its label, -1 for none.
  std::vector<int32> mnemonics;
  int32 type = 0;  // B_INFO_ALERT 1, B_STOP_ALERT 4, ...
  // The window the alert belongs to (0 for none): shown centred over it, kept above it and
  // modal to it, so that the window takes no input while the alert is up.
  uint64 owner = 0;
  // ROLE_ALERT for a warning or a stop alert, which a screen reader reads out at once;
  // ROLE_DIALOG else.
  AccessibleRole accessible_role = AccessibleRole::ROLE_DIALOG;
};

class Display {
 public:
  virtual ~Display() = default;

  // A window is shown for the first time, with all its views.
  virtual void WindowOpened(const WindowState& window) = 0;
  virtual void WindowHidden(uint64 window, bool hidden) = 0;
  virtual void WindowTitleChanged(uint64 window, const std::string& title) = 0;
  // The window has quit; input for it is no longer taken.
  virtual void WindowClosed(uint64 window) = 0;
  virtual void ViewAdded(uint64 window, const ViewState& view) = 0;
  virtual void ViewChanged(uint64 window, const ViewState& view) = 0;
  virtual void ViewRemoved(uint64 window, uint64 view) = 0;
  virtual void DefaultButtonChanged(uint64 window, uint64 button) = 0;
  // The window is at work and takes no input meanwhile (busy) or no longer; a display shows it
  // with a busy pointer over the window. A display that cannot show it ignores it.
  virtual void WindowBusyChanged(uint64 /*window*/, bool /*busy*/) {}
  virtual void AlertOpened(const AlertState& alert) = 0;
  virtual void AlertClosed(uint64 alert) = 0;
  // Something the user should hear now about the window, such as what it shows after a change
  // the user did not make with the focus (a screen reader reads it once, without moving the
  // focus). A display without assistive technology ignores it.
  virtual void Announce(uint64 /*window*/, const std::string& /*text*/) {}
  // A desktop notification (summary and body) where the desktop runs a notification service;
  // nothing where it does not.
  virtual void Notify(const std::string& /*summary*/, const std::string& /*body*/) {}
  // The desktop's double-click interval: how soon after a click a second one makes a double
  // click, in microseconds; 0 where the display has none. Called from any thread.
  virtual bigtime_t DoubleClickInterval() const { return 0; }
};

// A label as the kit's views take it, with "&" before the character that is its mnemonic
// ("&Convert", "Convert &anyway"; "&&" is an "&" of the text): the text without the marks, and
// the byte offset of the mnemonic in it, -1 for none.
struct MarkedLabel {
  std::string text;
  int32 mnemonic = -1;
};
MarkedLabel ParseMnemonic(const std::string& label);

// Sends a desktop notification through the process's display; nothing without one.
void SendNotification(const std::string& summary, const std::string& body);

// The process's icon: width by height indices into the system palette (255 transparent), rows
// from the top. Windows and alerts opened after it is given show it as their window icon; it may
// be given before the display starts.
struct IconImage {
  int32 width = 0;
  int32 height = 0;
  std::vector<uint8> pixels;
};
void SetApplicationIcon(const uint8* pixels, int32 width, int32 height);
// The icon last given, and a number that changes with each; an empty image before any.
IconImage ApplicationIcon(uint64* generation = nullptr);

// The user's hands. Each posts to the window's queue; what it does is decided there, against the
// window's state at that moment (a disabled button ignores the click). B_BAD_VALUE when the
// window is gone.
namespace input {
status_t Click(uint64 window, uint64 view);
// Chooses item index of the menu field's menu.
status_t Pick(uint64 window, uint64 field, int32 index);
// Enter, with the keyboard focus on the view focused (0 for none): a focused button is pressed
// when it is enabled; elsewhere the window's default button is invoked when it is enabled.
status_t Enter(uint64 window, uint64 focused = 0);
// The close box: asks the window to quit.
status_t Close(uint64 window);
status_t PressAlertButton(uint64 alert, int32 index);
}  // namespace input

}  // namespace qb::display

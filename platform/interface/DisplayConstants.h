// The kit's constants that a display reads in the states it is told of: window types and flags,
// view flags, box borders and alert types. They stand here on their own so that a display
// implementation needs no window or view header to read them.
#pragma once

#include "platform/support/SupportDefs.h"

enum window_type {
  B_UNTYPED_WINDOW = 0,
  B_TITLED_WINDOW = 1,
  B_MODAL_WINDOW = 3,
  B_DOCUMENT_WINDOW = 11,
  B_BORDERED_WINDOW = 20,
};

// Window flags.
constexpr uint32 B_NOT_MOVABLE = 0x00000001;
constexpr uint32 B_NOT_RESIZABLE = 0x00000002;
constexpr uint32 B_NOT_CLOSABLE = 0x00000020;
constexpr uint32 B_NOT_ZOOMABLE = 0x00000040;
constexpr uint32 B_NOT_MINIMIZABLE = 0x00004000;

constexpr uint32 B_CURRENT_WORKSPACE = 0;

// Resizing modes: how a view follows its parent's edges.
constexpr uint32 B_FOLLOW_NONE = 0;
constexpr uint32 B_FOLLOW_LEFT = 0x0202;
constexpr uint32 B_FOLLOW_TOP = 0x1010;
constexpr uint32 B_FOLLOW_ALL_SIDES = 0x1234;

// View flags.
constexpr uint32 B_WILL_DRAW = 0x20000000;
constexpr uint32 B_FRAME_EVENTS = 0x04000000;
constexpr uint32 B_NAVIGABLE = 0x02000000;

enum border_style {
  B_PLAIN_BORDER = 0,
  B_FANCY_BORDER = 1,
  B_NO_BORDER = 2,
};

enum alert_type {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT = 1,
  B_IDEA_ALERT = 2,
  B_WARNING_ALERT = 3,
  B_STOP_ALERT = 4,
};

// The display for people: Qt 6 Widgets. The Qt thread owns every widget; the kit's threads only
// queue calls to it, and the widgets' signals post the user's input back to the windows'
// queues. Windows keep the arrangement the kit gives, in the desktop's style, palette and font,
// each grown from the kit's size until its texts fit that font (Fonts.h). The keyboard works as
// people expect: a window takes the focus when it opens, Tab walks its navigable views in tree
// order, Enter presses the focused button or else asks for the default button (the one drawn as
// default is always the one Enter presses), Alt with a label's underlined letter presses its
// button or focuses its field, Escape does what the close box does, and a focused menu field
// opens with a click, Space, an arrow key, F4 or Alt+Down, is walked with the arrows and picked
// from with Enter. An alert closed through its title bar (or with Escape) counts as its last
// button; an alert that belongs to a window is modal to it and centred over it. Runs on Wayland, X11
// (Xvfb too) and offscreen (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <functional>
#include <string>

#include "platform/interface/Display.h"

class QWidget;

namespace qb::display::qt {

// Makes the Qt display the process's display (qb::display::Install). It starts on first use,
// on the calling thread when the first user asks for that (the application object made on the
// process's main thread does), else on a thread of its own; with no screen to connect to it
// does not start, and says why on standard error. B_NOT_ALLOWED when a display was installed
// or chosen already.
status_t Install();

// For tests and tools that look at the widgets. Each runs on the Qt thread.
// Runs fn on the Qt thread and returns when it has run (B_OK) or the timeout has passed
// (B_TIMED_OUT); after a timeout fn never runs, so it may point into the caller's stack. Once
// fn has begun before the timeout the call waits for its end and gives B_OK. fn runs at once
// when called on the Qt thread. B_NO_INIT without a running Qt display.
status_t RunOnDisplay(const std::function<void()>& fn, bigtime_t timeout);
// Qt thread only: the top-level widget of the open window with that title, or null; and the
// widget that shows the view with that name in it (a menu field's holds a QLabel named "label"
// and a QPushButton named "popup" with the menu).
QWidget* FindWindowWidget(const std::string& title);
QWidget* FindViewWidget(QWidget* window, const std::string& name);
// Qt thread only: the message box of the open alert with that title, or null.
QWidget* FindAlertWidget(const std::string& title);

}  // namespace qb::display::qt

// An alert of the kit as a message box of the Qt display: its icon after the alert's type, its
// buttons in order, the last one the default (Enter) and what closing it counts as (Escape, the
// close box). Qt thread only.
#pragma once

#include "platform/interface/Display.h"

class QWidget;

namespace qb::display::qt {

class KitAlert;
class ProcessIcon;

// Makes the message box of the alert and shows it on top with the process's icon; each button
// pressed is told to the kit by its index. With an owner (the widget of the window it belongs
// to) it is that window's: transient for it, centred over it and modal to it; without one it is
// modal to nothing.
KitAlert* OpenAlertBox(const AlertState& state, ProcessIcon& icon, QWidget* owner);

}  // namespace qb::display::qt

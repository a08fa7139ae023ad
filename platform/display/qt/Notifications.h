// Desktop notifications of the Qt display, through the freedesktop.org notification service on
// the session bus. Qt thread only.
#pragma once

#include <string>

namespace qb::display::qt {

// Shows summary and body as a desktop notification with the program's name, when a notification
// service runs on the session bus; nothing (and no wait) when there is no session bus or no
// service has the name, which is never started for it. Waits at most a second for the answer,
// so that a notification sent just before the process ends still reaches the service.
void SendDesktopNotification(const std::string& summary, const std::string& body);

}  // namespace qb::display::qt

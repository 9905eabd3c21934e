// Desktop notifications: org.freedesktop.Notifications on the session bus.
//
// Stand-in for the platform's user-notification centre. There is no
// authorisation step: a session with a notification server shows what it is
// given. No session bus (a service, a test, a console login) means no
// notification, which is a failure value, not an error. Each call opens its
// own bus connection, so it is callable from any thread; it blocks while the
// server answers (at most a few seconds).
#pragma once

#include <string>

namespace DesktopNotifications {

// Shows a notification with `title` and `body` from `appName`; true when the
// notification server accepted it.
bool deliver(const std::string& appName, const std::string& title, const std::string& body);

}  // namespace DesktopNotifications

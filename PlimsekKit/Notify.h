// Posting a user notification (title and body) to the desktop.
//
// Stateless; callable from any thread.
#pragma once

#include <string>

namespace Notify {

// Starts the delivery in the background and returns at once; the outcome is dropped.
void post(const std::string& title, const std::string& body);

// Hands the notification to the desktop's notification server and waits for
// its answer; true when it was accepted, false when there is no session bus,
// no server, or the server refused it.
bool send(const std::string& title, const std::string& body);

}  // namespace Notify
